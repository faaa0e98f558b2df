// The support database of a project, used the way the project core uses it: one file opened
// multi-user under the name "MDB" with a shared handle, its five tables created from advanced
// definitions, records with large compressed and uncompressed BLOBs, searches and filters, and
// the same file read back by a second process.

#include "ComponentTestSupport.h"

#include "dbengine/engine/ProcessSupport.h"
#include "platform/dataset/Fields.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace support_database_test {

namespace {

// Checks one database file through a single long scenario: a static list of table specifications
// drives both the creation of the tables and the check of the definitions read back, so the two
// cannot drift apart. Records written through several table components then become the expected
// values for a second process that opens the file while the first still holds it. The order
// matters: tables must exist before rows are added, rows must be posted before the child is
// spawned, and a table is deleted only after the child has been waited for.
struct TFieldSpec {
    const char* Name;
    TZORAdvancedFieldType Type;
    // Length of the character fields, such as 3 for Command and 12 for RecordID; 0 for the other
    // types.
    qint32 Size;
    TCompressionAlgorithm Compression;
    // Compression mode passed along with the algorithm: 2 for the compressed fields of OUTPUT, 9
    // for those of the other tables, 0 together with caNone.
    quint8 Level;
};

// The order of Fields is the column order. The definitions are compared by position and
// AppendRecord assigns its values by position, so reordering a list breaks both.
struct TTableSpec {
    const char* Name;
    std::vector<TFieldSpec> Fields;
};

// The five tables exactly as the project creates them: no field required, no index.
const std::vector<TTableSpec>& SupportTables() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for both loops of the test.
    static const std::vector<TTableSpec> tables = {
        {"OUTPUT",
         {{"PageId", aftAutoIncInteger, 0, caNone, 0},
          {"PageDate", aftDateTime, 0, caNone, 0},
          {"PageInfo", aftWideMemo, 0, caZLIB, 2},
          {"PageType", aftInteger, 0, caNone, 0},
          {"PageContent", aftBlob, 0, caZLIB, 2},
          {"PageComment", aftBlob, 0, caZLIB, 2},
          {"PageRandomKey", aftInteger, 0, caZLIB, 2}}},
        {"MM",
         {{"MMId", aftAutoIncInteger, 0, caNone, 0},
          {"MMInfo", aftWideMemo, 0, caZLIB, 9},
          {"MMType", aftInteger, 0, caNone, 0},
          {"MMContent", aftBlob, 0, caZLIB, 9},
          {"MMRandomKey", aftInteger, 0, caNone, 0}}},
        {"LogT",
         {{"SessionNo", aftInteger, 0, caNone, 0},
          {"LogDate", aftDateTime, 0, caNone, 0},
          {"Command", aftWideChar, 3, caNone, 0},
          {"Options", aftWideMemo, 0, caZLIB, 9},
          {"Comment", aftWideMemo, 0, caZLIB, 9}}},
        {"Link",
         {{"RecordID", aftChar, 12, caNone, 0},
          {"BookmarkID", aftChar, 12, caNone, 0},
          {"Context", aftWideMemo, 0, caZLIB, 9}}},
        {"Miscdata",
         {{"Type", aftInteger, 0, caNone, 0},
          {"Info", aftWideMemo, 0, caNone, 0},
          {"Content", aftWideMemo, 0, caZLIB, 9}}},
    };
    return tables;
}

// Ten megabytes that compress somewhat, different for each seed.
QByteArray LargeValue(int Seed) {
    QByteArray bytes(10 * 1024 * 1024, '\0');
    // The seed only shifts the start value. That value must not be zero, because the shifts and
    // XORs below would then yield zero forever.
    quint32 x = 2463534242u + quint32(Seed);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A new random word comes every 64 bytes. In between, i & 24 picks one of its four bytes:
        // offsets 0 to 7 shift by 0, 8 to 15 by 8, and offset 32 starts again at 0. The block is
        // thus runs of eight equal characters, which is what makes it compressible.
        if ((i & 63) == 0) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        bytes[i] = char((x >> (i & 24)) % 37 + 'A');
    }
    return bytes;
}

// Each piece carries the length reached before it, so the pieces differ: the first holds 0 and is
// 25 characters long, the second holds 25. The non-ASCII letters would expose a lossy conversion
// of the wide text.
QString LargeText() {
    QString text;
    text.reserve(5 * 1024 * 1024);
    while (text.size() < 5 * 1024 * 1024) text += QStringLiteral("Gr\u00fc\u00dfe aus dem Projekt %1; ").arg(text.size());
    return text;
}

QByteArray Hash(const QByteArray& Bytes) { return QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256); }

class SupportDatabaseTest : public comptest::TComponentTest {
protected:
    // The switches are set before Open so that the connection is made with them. The caller owns
    // the result and must keep it as long as tables use the name "MDB".
    static std::unique_ptr<TZORDatabase> OpenMDB(const QString& File, TZORSession* Session = nullptr) {
        auto mdb = NewDatabase(QStringLiteral("MDB"), File, Session);
        mdb->SetMultiUser(true);
        mdb->SetHandleShared(true);
        mdb->Open();
        return mdb;
    }
};

TEST_F(SupportDatabaseTest, TheProjectsUseRunsEndToEndAcrossTwoProcesses) {
    CreateFile(db());
    auto mdb = OpenMDB(db());
    for (const TTableSpec& spec : SupportTables()) {
        auto table = NewTable(QStringLiteral("MDB"), QString::fromLatin1(spec.Name));
        EXPECT_FALSE(table->Exists());
        for (const TFieldSpec& f : spec.Fields)
            table->AdvFieldDefs().Add(QString::fromLatin1(f.Name), f.Type, f.Size, false, f.Compression, f.Level);
        table->CreateTable();
        EXPECT_TRUE(table->Exists());
        EXPECT_TRUE(mdb->TableExists(QString::fromLatin1(spec.Name)));
    }
    QStringList tables;
    mdb->GetTablesList(tables);
    EXPECT_EQ(tables.size(), 5);

    // The stored definitions read back as they were given.
    for (const TTableSpec& spec : SupportTables()) {
        SCOPED_TRACE(spec.Name);
        auto table = NewTable(QStringLiteral("MDB"), QString::fromLatin1(spec.Name));
        table->Open();
        // A fatal assertion, because the loop below indexes the definitions up to the length of
        // the specification and must not run past a shorter list.
        ASSERT_EQ(table->AdvFieldDefs().Count(), qint32(spec.Fields.size()));
        for (size_t i = 0; i < spec.Fields.size(); ++i) {
            const TZORAdvFieldDef* def = table->AdvFieldDefs()[qint32(i)];
            EXPECT_EQ(def->Name(), QString::fromLatin1(spec.Fields[i].Name));
            EXPECT_EQ(def->DataType(), spec.Fields[i].Type);
            EXPECT_FALSE(def->Required());
            // Compression is compared for BLOB and wide memo fields only. PageRandomKey, an
            // integer given caZLIB and 2, is therefore checked just for name, type and the
            // required flag.
            if (spec.Fields[i].Type == aftBlob || spec.Fields[i].Type == aftWideMemo) {
                EXPECT_EQ(def->BLOBCompressionAlgorithm(), spec.Fields[i].Compression);
                EXPECT_EQ(def->BLOBCompressionMode(), spec.Fields[i].Level);
            }
        }
        EXPECT_EQ(table->FieldDefs().Count(), qint32(spec.Fields.size()));
    }

    // A second component of the same name shares the connection.
    auto again = std::make_unique<TZORDatabase>();
    again->SetHandleShared(true);
    again->SetDatabaseName(QStringLiteral("MDB"));
    again->SetDatabaseFileName(db());
    again->Open();
    // Equal handles prove that no second connection was opened. The child's count of connections
    // further down relies on this too.
    EXPECT_EQ(again->Handle(), mdb->Handle());

    // A leap day with a fraction of a second: record 3 must come back as 08:30:03.250, so a lost
    // millisecond part or a shifted time zone would show.
    const QDateTime when(QDate(2024, 2, 29), QTime(8, 30, 0, 250), Qt::UTC);
    auto log = NewTable(QStringLiteral("MDB"), QStringLiteral("LogT"));
    log->Open();
    // Four values for five columns; Comment is given none.
    for (int i = 1; i <= 5; ++i)
        log->AppendRecord({i, when.addSecs(i), QStringLiteral("C%1").arg(i), QStringLiteral("options %1").arg(i)});
    log->SetFilter(QStringLiteral("SessionNo = 3"));
    log->SetFiltered(true);
    EXPECT_EQ(log->RecordCount(), 1);
    // Nothing calls First here, so switching the filter on must itself have moved the table to the
    // matching record.
    EXPECT_EQ(log->FieldByName(QStringLiteral("Command"))->AsString(), QStringLiteral("C3"));
    EXPECT_EQ(log->FieldByName(QStringLiteral("Options"))->AsString(), QStringLiteral("options 3"));
    EXPECT_EQ(log->FieldByName(QStringLiteral("LogDate"))->AsVariant().toDateTime(), when.addSecs(3));
    log->SetFiltered(false);
    EXPECT_EQ(log->RecordCount(), 5);

    auto links = NewTable(QStringLiteral("MDB"), QStringLiteral("Link"));
    links->Open();
    for (const char* id : {"R0000000001", "R0000000002", "R0000000003"})
        links->AppendRecord({QString::fromLatin1(id), QStringLiteral("B") + QString::fromLatin1(id + 1)});
    ASSERT_TRUE(links->Locate(QStringLiteral("RecordID"), QStringLiteral("R0000000002"), {}));
    // The identifier has 11 characters in a field of 12, so trimming keeps possible padding out of
    // the comparison.
    EXPECT_EQ(links->FieldByName(QStringLiteral("BookmarkID"))->AsString().trimmed(), QStringLiteral("B0000000002"));

    // Large values: a stream written piece by piece (ZLIB 2), a whole value (ZLIB 9) and
    // uncompressed wide text.
    const QByteArray page = LargeValue(1);
    const QByteArray image = LargeValue(2);
    const QString text = LargeText();
    auto output = NewTable(QStringLiteral("MDB"), QStringLiteral("OUTPUT"));
    output->Open();
    output->Append();
    output->FieldByName(QStringLiteral("PageType"))->SetAsInteger(7);
    {
        // The inner block destroys the stream before Post, so that writing is finished when the
        // record is stored. Ten writes of 1 MiB each make up the value.
        std::unique_ptr<QIODevice> s = output->CreateBlobStream(output->FieldByName(QStringLiteral("PageContent")), bmWrite);
        for (qsizetype at = 0; at < page.size(); at += 1 << 20) s->write(page.mid(at, 1 << 20));
    }
    output->Post();
    EXPECT_EQ(output->FieldByName(QStringLiteral("PageId"))->AsInteger(), 1);
    EXPECT_EQ(output->LastAutoincValue(QStringLiteral("PageId")), 1);
    auto mm = NewTable(QStringLiteral("MDB"), QStringLiteral("MM"));
    mm->Open();
    mm->Append();
    // The cast is unchecked and holds only because MMContent is created as aftBlob.
    static_cast<TBlobField*>(mm->FieldByName(QStringLiteral("MMContent")))->SetAsBytes(image);
    mm->Post();
    auto misc = NewTable(QStringLiteral("MDB"), QStringLiteral("Miscdata"));
    misc->Open();
    misc->AppendRecord({1, text});
    EXPECT_EQ(misc->FieldByName(QStringLiteral("Info"))->AsString(), text);

    // Another process opens the file while this one holds it, and finds everything.
    const QString file = db();
    // The child reports by number instead of by test expectations: 0 when everything was found,
    // otherwise 2 to 8 for the check that failed, such as 3 for a differing PageContent.
    pid_t child = proctest::Spawn([&] {
        // A session of its own lets the name "MDB" be used again for the child's connection. It is
        // declared first and so destroyed last, after the database and the tables that belong to
        // it.
        TZORSession reader;
        reader.SetSessionName(QStringLiteral("Reader"));
        auto theirs = NewDatabase(QStringLiteral("MDB"), file, &reader);
        theirs->SetMultiUser(true);
        theirs->Open();
        auto open = [&](const char* Name) {
            auto t = NewTable(QStringLiteral("MDB"), QString::fromLatin1(Name), QStringLiteral("Reader"));
            t->Open();
            return t;
        };
        auto out = open("OUTPUT");
        if (out->RecordCount() != 1) return 2;
        std::unique_ptr<QIODevice> s = out->CreateBlobStream(out->FieldByName(QStringLiteral("PageContent")), bmRead);
        if (Hash(s->readAll()) != Hash(page)) return 3;
        s.reset();
        auto m = open("MM");
        if (Hash(static_cast<TBlobField*>(m->FieldByName(QStringLiteral("MMContent")))->AsBytes()) != Hash(image))
            return 4;
        auto mi = open("Miscdata");
        if (mi->FieldByName(QStringLiteral("Info"))->AsString() != text) return 5;
        auto l = open("LogT");
        l->SetFilter(QStringLiteral("SessionNo = 3"));
        l->SetFiltered(true);
        if (l->RecordCount() != 1) return 6;
        auto k = open("Link");
        if (!k->Locate(QStringLiteral("RecordID"), QStringLiteral("R0000000003"), {})) return 7;
        // Two connections, although three database components are open: mdb and again share one
        // handle, and the reader adds the second.
        if (theirs->GetDBFileConnectionsCount() != 2) return 8;
        return 0;
    });
    proctest::TChildGuard guard(child);
    EXPECT_EQ(proctest::Wait(child), 0);

    // The table is closed before it is deleted, and the child has been waited for by then.
    misc->Close();
    misc->DeleteTable();
    EXPECT_FALSE(mdb->TableExists(QStringLiteral("Miscdata")));
    EXPECT_FALSE(misc->Exists());
}

}  // namespace

}  // namespace support_database_test
