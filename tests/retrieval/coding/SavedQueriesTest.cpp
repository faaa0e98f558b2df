/*
 * Checks the store of saved queries, which keeps them as lines of tab-separated fields: type,
 * name, date, coder, description and content. The store reaches its data through three functions,
 * here bound to a record in memory and the path of a legacy file. Adding a query changes only the
 * list of lines until Save writes it, while renaming, editing and deleting go straight to the
 * record.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "retrieval/coding/SavedQueries.h"
#include "support/TempDir.h"

namespace saved_queries_test {

using namespace QueryFrm;

namespace {

// The record of the miscellaneous data, and the legacy file beside the working case table.
class Storage : public kvtest::TempDirTest {
protected:
    // No value means that there is no record yet, which sends the store to the legacy file; an
    // empty string is a record without queries.
    std::optional<QString> record;
    int writes = 0;
    QString legacy;
    // The functions refer to this fixture, so the store sees later changes of the record and must
    // not outlive the test.
    QueryStore store() {
        return QueryStore(QueryStorage{[this] { return record; },
                                            [this](const QString& c) {
                                                record = c;
                                                ++writes;
                                            },
                                            [this] { return legacy; }});
    }
};

TEST_F(Storage, LegacyFileIsMigratedOnceAndRecordWinsAfterwards) {
    legacy = path("KVDProj.qry");
    QFile f(legacy);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("T\tOld \xc3\xa9\t45000,5\tAnn\t\tcontent\r\nC\tMine\t45000\tBob\t\tx\r\n");  // UTF-8, decimal comma
    f.close();
    QueryStore s = store();
    s.GetQueryTypes();
    EXPECT_EQ(ExistingQueryTypes, "TC");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, QString::fromUtf8("T\tOld \xc3\xa9\t45000,5\tAnn\t\tcontent\r\nC\tMine\t45000\tBob\t\tx\r\n"));
    EXPECT_EQ(writes, 1);
    // Later reads take the record and leave the file alone.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opening for writing has emptied the file, so a store that read it again would find this one
    // line instead of two.
    f.write("X\tOther\t1\tA\t\tc\r\n");
    f.close();
    EXPECT_EQ(s.Load().size(), 2);
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(QFile::exists(legacy)) << "the legacy file is not deleted";
}

TEST_F(Storage, NeitherRecordNorFileGivesAnEmptyStoreAndWritesNothing) {
    QueryStore s = store();
    s.GetQueryTypes();
    EXPECT_EQ(ExistingQueryTypes, "");
    EXPECT_EQ(writes, 0) << "opening a project must not mark it changed";
    QStringList lines = s.Load();
    QueryStore::Add(lines, u'F', "Filter", 1, "A", "", "x");
    s.Save(lines);
    s.GetQueryTypes();
    EXPECT_EQ(ExistingQueryTypes, "F");
}

TEST_F(Storage, RoundTripOfLinesAndTheirCommands) {
    record = QString();
    QueryStore s = store();
    QStringList lines = s.Load();
    QueryStore::Add(lines, u'T', "First", 45000.25, "Ann", "a\r\nb", QString("w") + QChar(30) + "x");
    QueryStore::Add(lines, u'C', "First", 45001, "Ann", "", "c");
    s.Save(lines);
    lines = s.Load();
    ASSERT_EQ(lines.size(), 2);
    const QueryLine t = SplitLine(lines[0]);
    EXPECT_EQ(t.type, u'T');
    // Each line of the description is closed by a dagger, the last one too, so decoding gives back
    // one more line end than was put in.
    EXPECT_EQ(t.description, QString("a") + QChar(0x2020) + "b" + QChar(0x2020));
    EXPECT_EQ(DecodeDescription(t.description), "a\r\nb\r\n");
    EXPECT_EQ(QueryStore::Content(lines, u'T', "First"), QString("w") + QChar(30) + "x");
    EXPECT_EQ(QueryStore::Content(lines, u'C', "First"), "c") << "types do not meet";
    EXPECT_TRUE(record->endsWith("\r\n"));

    EXPECT_TRUE(s.Rename(u'T', "First", "Renamed"));
    EXPECT_TRUE(s.EditDescription(u'T', "Renamed", "one\ttab"));
    lines = s.Load();
    EXPECT_EQ(SplitLine(lines[0]).name, "Renamed");
    // A tab would split the description into two fields, so it is stored as another character.
    EXPECT_EQ(SplitLine(lines[0]).description, QString("one") + QChar(0x1A) + "tab");
    EXPECT_TRUE(s.Delete(u'C', "First"));
    EXPECT_FALSE(s.Delete(u'C', "First"));
    EXPECT_EQ(s.Load().size(), 1);
}

TEST(SavedQueryNames, ProposedNameCountsTheTypesQueries) {
    const QStringList lines = {"T\ta\t1\tA\t\tx", "C\tb\t1\tA\t\tx", "T\tc\t1\tA\t\tx"};
    EXPECT_EQ(QueryStore::ProposedName(lines, u'T'), "Text Retrieval #3");
    EXPECT_EQ(QueryStore::ProposedName(lines, u'C'), "Coding Retrieval #2");
    EXPECT_EQ(QueryStore::ProposedName(lines, u'F'), "Filtering #1");
    EXPECT_EQ(QueryStore::Find(lines, u'T', "C", Qt::CaseInsensitive), 2);
    EXPECT_EQ(QueryStore::Find(lines, u'T', "C", Qt::CaseSensitive), -1);
    // Each type is listed once, in order of first appearance, and the empty line leaves a blank.
    EXPECT_EQ(QueryStore::QueryTypes({"T\ta", "", "C\tb", "T\tc"}), "T C");
}

}  // namespace

}  // namespace saved_queries_test
