// The table files of older reference libraries: the field list of a definition file, records
// in one block and in linked blocks, deleted blocks, the null flags, and damaged files that
// must end in a message, never a crash, a read outside the file or a loop.

#include <QtEndian>

#include <gtest/gtest.h>

#include "import/references/EndNoteTables.h"
#include "platform/runtime/Exceptions.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include "EndNoteTableFiles.h"

namespace endnote_tables_test {

using namespace hvEndNoteFrm;
using namespace endnote_files;

// The separator of a record text's values.
const QString S = QStringLiteral("\x1D\x1E\x1F");

// Checks the table reader on definitions and data blocks built in memory, from naming the fields
// to joining records spread over several blocks. A definition has to be opened before the data,
// since its field types and flag bytes tell ReadRecord how to take a record apart. Opening the
// data only lists where records start; broken links and lengths come to light when a record is
// read, as an EInOutError. One ThvEndNote serves a whole test, and a new definition or data file
// replaces the one before.
TEST(EndNoteNames, VariableNamesFromColumnNames) {
    struct Case {
        const char* column;
        // Names already taken. A clash replaces the last character with a number, so SECONDARY is
        // followed by SECONDAR1 and SECONDAR2. The last case shows that letter case is ignored,
        // since "id" blocks ID.
        QStringList inUse;
        const char* expected;
    } cases[] = {
        {"secondary_title", {}, "SECONDARY"},
        {"secondary_author", {"SECONDARY"}, "SECONDAR1"},
        {"secondary_x", {"SECONDARY", "SECONDAR1"}, "SECONDAR2"},
        {"number_of_volumes", {}, "NUMBER_OF"},
        {"electronic_resource_number", {}, "ELECTRONIC"},
        {"custom_1", {}, "CUSTOM_1"},
        {"1st-name", {}, "ST_NAME"},
        {"a--b", {}, "A_B"},
        {"_", {}, ""},
        {"id", {"id"}, "I1"},
    };
    // Names are put in capitals and cut to ten characters before an underscore at the end is
    // dropped: number_of_volumes becomes NUMBER_OF_ and then NUMBER_OF. Leading digits go, and a
    // run of other characters becomes a single underscore.
    for (const Case& c : cases)
        EXPECT_EQ(ThvEndNote::FixFieldName(QString::fromUtf8(c.column), c.inUse), QString::fromUtf8(c.expected)) << c.column;
}

TEST(EndNoteNames, LabelsDescriptionsTokensAndBits) {
    EXPECT_EQ(ThvEndNote::GetReferenceLabel(14), QStringLiteral("Journal article"));
    // 40 and -1 lie outside the label codes 0 to 37 and fall back to the journal article.
    EXPECT_EQ(ThvEndNote::GetReferenceLabel(40), QStringLiteral("Journal article"));
    EXPECT_EQ(ThvEndNote::GetReferenceLabel(-1), QStringLiteral("Journal article"));
    EXPECT_EQ(ThvEndNote::GetReferenceLabel(16), QStringLiteral("Webpage"));
    EXPECT_EQ(ThvEndNote::GetReferenceLabel(37), QStringLiteral("Unpublished work"));
    ASSERT_EQ(HV_FIELD_DESC().size(), 54);
    EXPECT_EQ(HV_FIELD_DESC()[10], QStringLiteral("Number Of Volumes"));
    EXPECT_EQ(HV_FIELD_DESC()[25], QStringLiteral("ISBN"));
    EXPECT_EQ(HV_FIELD_DESC()[45], QStringLiteral("Link To PDF"));
    EXPECT_EQ(HV_FIELD_DESC()[53], QStringLiteral("Last Modified Date"));

    EXPECT_EQ(GetAllTokens(QStringLiteral("a") + S + QStringLiteral("b") + S + QStringLiteral("c"), 3),
              QStringList({"a", "b", "c"}));
    // The result has exactly as many entries as asked for: the last one takes all the remaining
    // text, separators included, and missing ones are filled with empty strings.
    EXPECT_EQ(GetAllTokens(QStringLiteral("a") + S + QStringLiteral("b") + S + QStringLiteral("c"), 2),
              QStringList({"a", QStringLiteral("b") + S + QStringLiteral("c")}));
    EXPECT_EQ(GetAllTokens(QStringLiteral("a"), 3), QStringList({"a", "", ""}));
    // The lowest bit comes first: 5 is 1 + 4, so positions 0 and 2 are set. Null flags number the
    // fields in the same order.
    EXPECT_EQ(ThvEndNote::IntToBin(5), QStringLiteral("10100000"));
}

class EndNoteTablesTest : public kvtest::TempDirTest {
protected:
    ThvEndNote table;
};

TEST_F(EndNoteTablesTest, TheDefinitionGivesNamesTypesAndDescriptionsByPosition) {
    std::vector<Column> columns;
    // Only the id is a number here, which is enough to tell FNumeric apart for positions 0 and 3.
    for (const QString& name : ColumnNames()) columns.push_back({name.toUtf8(), name == u"id" ? kLong : kTinyBlob});
    table.OpenFrmFile(writeFile(QStringLiteral("refs.frm"), frm(columns)));
    ASSERT_EQ(table.FieldCount(), 54);
    const auto& f = table.Fields();
    EXPECT_EQ(f[0].FName, QStringLiteral("ID"));
    EXPECT_TRUE(f[0].FNumeric);
    EXPECT_FALSE(f[3].FNumeric);
    EXPECT_EQ(f[1].FLabels.size(), 38);  // the reference type's labels, codes 0 to 37
    EXPECT_TRUE(f[2].FLabels.isEmpty());
    // The twentieth name comes after a skipped block of 48 bytes, as do the 39th and later.
    EXPECT_EQ(f[19].FOriginalName, QStringLiteral("abstract"));
    EXPECT_EQ(f[19].FName, QStringLiteral("ABSTRACT"));
    EXPECT_EQ(f[38].FName, QStringLiteral("REPRINT_ED"));
    EXPECT_EQ(f[53].FName, QStringLiteral("LAST_MODIF"));
    // Names are made in field order, so position 7 gets the plain SECONDARY and position 11, which
    // clashes with it, gets SECONDAR1.
    EXPECT_EQ(f[7].FName, QStringLiteral("SECONDARY"));
    EXPECT_EQ(f[11].FName, QStringLiteral("SECONDAR1"));
    EXPECT_EQ(f[10].FDescription, QStringLiteral("Number Of Volumes"));
    EXPECT_EQ(f[44].FName, QStringLiteral("ELECTRONIC"));
}

TEST_F(EndNoteTablesTest, NullFlagsLeaveFieldsOutOfTheRecord) {
    table.OpenFrmBytes(frm({{"id", kLong}, {"author", kTinyBlob}, {"year", kShort}, {"title", kMediumBlob}, {"kind", kTiny}}),
                       QStringLiteral("refs.frm"));
    // Five fields need five flag bits, which fit in one byte.
    ASSERT_EQ(table.FlagBytes(), 1);
    // Fields 1 and 3 are empty.
    const QByteArray data = flags({1, 3}, 1) + le32(7) + le16(1999) + char(200);
    table.OpenMydBytes(block1(data), QStringLiteral("refs.myd"));
    ASSERT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.ReadRecord(0), QStringLiteral("7") + S + "null" + S + "1999" + S + "null" + S + "200");
    // An index outside the records gives an empty string and no exception, on either side.
    EXPECT_EQ(table.ReadRecord(1), QString());
    EXPECT_EQ(table.ReadRecord(-1), QString());
    // The length is that of the longest text seen, 4 for "1999". A field that was empty throughout
    // reports 1, not the four letters of "null".
    EXPECT_EQ(table.Fields()[2].FLength, 4);
    EXPECT_EQ(table.Fields()[1].FLength, 1);
}

TEST_F(EndNoteTablesTest, LinkedRecordsAreReadAcrossTheirBlocksAndDeletedBlocksSkipped) {
    table.OpenFrmBytes(frm({{"id", kLong}, {"title", kMediumBlob}, {"note", kTinyBlob}}), QStringLiteral("refs.frm"));
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("ten chars%1").arg(i % 10);  // 300 bytes
    // The record takes 316 bytes: 1 flag byte, 4 for the id, 3 + 300 for the title and 1 + 7 for
    // the note, whose first letter is two bytes in UTF-8.
    const QByteArray record = flags({}, 1) + le32(42) + medium(text.toUtf8()) + tiny("Ü note");
    // Three blocks; the first boundary inside the 3-byte length, the second inside the text.
    const int cut1 = 1 + 4 + 2, cut2 = cut1 + 150;
    MydBuilder myd;
    const qint64 first = myd.linkedFirst(record.size(), record.left(cut1));
    myd.deleted(40);
    myd.block1(flags({}, 1) + le32(1) + medium("x") + tiny("y"));  // a whole record in between
    const qint64 middle = myd.linkedMiddle(record.mid(cut1, cut2 - cut1));
    myd.deleted(25);
    const qint64 last = myd.linkedLast(record.mid(cut2));
    // Links can be set only now, because a block's position is not known until it has been
    // appended.
    myd.link(first, middle);
    myd.link(middle, last);
    table.OpenMydFile(writeFile(QStringLiteral("refs.myd"), myd.bytes));
    ASSERT_EQ(table.RecordCount(), 2);  // deleted, middle and last blocks start no record
    EXPECT_EQ(table.ReadRecord(0), QStringLiteral("42") + S + text + S + QString::fromUtf8("Ü note"));
    EXPECT_EQ(table.ReadRecord(1), QStringLiteral("1") + S + "x" + S + "y");
    // The length is taken from the whole title after joining, not from the part in one block.
    EXPECT_EQ(table.Fields()[1].FLength, 300);
}

TEST_F(EndNoteTablesTest, AFieldStartingAtABlockBoundaryIsReadFromTheNextBlock) {
    table.OpenFrmBytes(frm({{"id", kLong}, {"year", kShort}, {"title", kTinyBlob}}), QStringLiteral("refs.frm"));
    const QByteArray record = flags({}, 1) + le32(5) + le16(2020) + tiny("Title");
    MydBuilder myd;
    // Seven bytes end exactly after the year, so even the title's length byte lies in the next
    // block. Type 6 uses 3-byte lengths, which moves the link to offset 7.
    const qint64 first = myd.linkedFirst(record.size(), record.left(1 + 4 + 2), 6);
    // Type 9 carries three unused bytes after its data, and they must not end up in the title.
    const qint64 last = myd.linkedLast(record.mid(7), 9);
    myd.link(first, last);
    table.OpenMydBytes(myd.bytes, QStringLiteral("refs.myd"));
    ASSERT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.ReadRecord(0), QStringLiteral("5") + S + "2020" + S + "Title");
}

TEST_F(EndNoteTablesTest, DamagedFilesAreReportedAndNeverReadOutsideThemselves) {
    const QByteArray definition = frm({{"id", kLong}, {"title", kMediumBlob}});
    const QByteArray record = flags({}, 1) + le32(1) + medium("abcdef");
    struct Case {
        const char* what;
        std::function<QByteArray()> myd;
    } cases[] = {
        {"a chain back to its own block",
         [&] {
             MydBuilder m;
             const qint64 a = m.linkedFirst(record.size(), record.left(6));
             const qint64 b = m.linkedMiddle(record.mid(6, 2));
             m.link(a, b);
             // The record has 14 bytes and the two blocks supply 6 + 2. Going round this block
             // three more times would supply the missing 6, so adding up lengths alone would not
             // reveal the loop.
             m.link(b, b);
             return m.bytes;
         }},
        {"a link past the end",
         [&] {
             MydBuilder m;
             const qint64 a = m.linkedFirst(record.size(), record.left(6));
             // The whole file is 19 bytes long, far short of this target.
             m.link(a, 1 << 30);
             return m.bytes;
         }},
        {"a record cut by the end of the file", [&] { return block1(record).left(8); }},
        {"a length past the record", [&] { return block1(flags({}, 1) + le32(1) + medium(QByteArray(10, 'a')).left(8)); }},
        {"a chain into a record's first block",
         [&] {
             MydBuilder m;
             const qint64 a = m.linkedFirst(record.size(), record.left(6));
             // The target is itself the start of a record and so cannot be a continuation,
             // although its position is valid.
             const qint64 b = m.block1(record);
             m.link(a, b);
             return m.bytes;
         }},
    };
    for (const Case& c : cases) {
        table.OpenFrmBytes(definition, QStringLiteral("refs.frm"));
        // Opening must succeed even on damaged data, so that the records that are intact can still
        // be reached.
        ASSERT_NO_THROW(table.OpenMydBytes(c.myd(), QStringLiteral("refs.myd"))) << c.what;
        ASSERT_GE(table.RecordCount(), 1) << c.what;
        try {
            table.ReadRecord(0);
            ADD_FAILURE() << c.what << " was read";
        } catch (const kv::rt::EInOutError& e) {
            // The message has to carry the name that was passed in, as that tells the user which
            // file is at fault.
            EXPECT_TRUE(e.Message().contains(QStringLiteral("refs.myd is damaged"))) << c.what << ": " << e.Message().toStdString();
        }
    }
    // Unknown block types are stepped over a byte at a time; a header cut by the end stops the scan.
    table.OpenMydBytes(QByteArray("\xF0\xF1", 2) + block1(record) + QByteArray("\x05\x00", 2), QStringLiteral("refs.myd"));
    ASSERT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.ReadRecord(0), QStringLiteral("1") + S + "abcdef");
}

TEST_F(EndNoteTablesTest, DamagedDefinitionsAreReported) {
    const QByteArray good = frm({{"id", kLong}, {"title", kMediumBlob}});
    QByteArray negative = good;
    // Offset 8450 holds the number of columns as a 16-bit value.
    qToLittleEndian<qint16>(-3, negative.data() + 8450);
    QByteArray longName = good;
    // Offset 8530 is the length byte of the first name. The definition ends at 8590, so a name of
    // 250 bytes would run past it.
    longName[8530] = char(250);
    // The cuts fall before the column count, inside the first name and inside the last column's
    // 17-byte type entry.
    const QByteArray cases[] = {good.left(100), good.left(8532), negative, longName, good.left(good.size() - 5)};
    for (const QByteArray& bytes : cases)
        EXPECT_THROW(table.OpenFrmBytes(bytes, QStringLiteral("refs.frm")), kv::rt::EInOutError) << bytes.size();
    EXPECT_THROW(table.OpenFrmFile(path(QStringLiteral("gone.frm"))), kv::rt::EInOutError);
    EXPECT_THROW(table.OpenMydFile(path(QStringLiteral("gone.myd"))), kv::rt::EInOutError);
}

}  // namespace endnote_tables_test
