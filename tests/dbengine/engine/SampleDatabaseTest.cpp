// A sample database with three tables of every field type, kept after the run for inspection:
// two indexes per table, NULLs, small and large BLOB values of every compression and deleted
// records. It must read back identical after reopening.

#include "dbengine/engine/ZORDiskTableData.h"

#include "LocalTableSupport.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace sample_database_test {

using localtest::AddField;
using localtest::AddIndex;
using localtest::Dump;
using localtest::NewSession;
using localtest::TTableCursor;

namespace {

// Static table specs drive both halves of one test. The first half creates a table per spec, fills
// it through a cursor with values drawn from a fixed-seed generator, deletes records and keeps a
// text dump under the table's name. After the session is torn down, a second session opens the
// same file, and its dumps must equal the kept ones, both in natural order and, once sorted,
// through each index. ValueFor and BlobFor share the one generator, so the order of tables, fields
// and rows decides every value that is written.
struct TFieldSpec {
    const char* Name;
    TZORAdvancedFieldType Type;
    qint32 Size;
    TZORCompressionAlgorithm Compression;
};

// Index1 and Index2 hold field names, which must match Name entries in Fields. The test creates
// them as the table name plus "_1" and "_2" and later selects them by those names.
struct TTableSpec {
    const char* Name;
    std::vector<TFieldSpec> Fields;
    QStringList Index1;
    QStringList Index2;
};

// Built once on first use and returned by reference, so the writing and the checking loop walk the
// same specs in the same order. Size is nonzero just for the types given a length here, and
// compression is set on BLOB-type fields alone.
const std::vector<TTableSpec>& Tables() {
    static const std::vector<TTableSpec> tables = {
        {"Numbers",
         {{"ID", aftAutoIncInteger, 0, acaNone},
          {"I8", aftShortint, 0, acaNone},
          {"I16", aftSmallint, 0, acaNone},
          {"I32", aftInteger, 0, acaNone},
          {"I64", aftLargeint, 0, acaNone},
          {"U8", aftByte, 0, acaNone},
          {"U16", aftWord, 0, acaNone},
          {"U32", aftCardinal, 0, acaNone},
          {"F32", aftSingle, 0, acaNone},
          {"F64", aftDouble, 0, acaNone},
          {"F80", aftExtended, 0, acaNone},
          {"Money", aftCurrency, 0, acaNone},
          {"Flag", aftBoolean, 0, acaNone},
          {"Raw", aftBlob, 0, acaNone},
          {"Packed", aftBlob, 0, acaZLIB}},
         {"I32"},
         {"Flag", "F64"}},
        {"Texts",
         {{"ID", aftAutoIncLargeint, 0, acaNone},
          {"C", aftChar, 12, acaNone},
          {"S", aftString, 40, acaNone},
          {"WC", aftWideChar, 12, acaNone},
          {"WS", aftWideString, 40, acaNone},
          {"Bytes", aftBytes, 8, acaNone},
          {"VarBytes", aftVarBytes, 16, acaNone},
          {"Guid", aftGuid, 38, acaNone},
          {"Memo", aftMemo, 0, acaBZIP},
          {"WideMemo", aftWideMemo, 0, acaPPM},
          {"Formatted", aftFormattedMemo, 0, acaZLIB}},
         {"S"},
         {"WS", "C"}},
        {"Events",
         {{"ID", aftAutoInc, 0, acaNone},
          {"A8", aftAutoIncShortint, 0, acaNone},
          {"A16", aftAutoIncSmallint, 0, acaNone},
          {"AU8", aftAutoIncByte, 0, acaNone},
          {"AU16", aftAutoIncWord, 0, acaNone},
          {"AU32", aftAutoIncCardinal, 0, acaNone},
          {"Day", aftDate, 0, acaNone},
          {"At", aftTime, 0, acaNone},
          {"When", aftDateTime, 0, acaNone},
          {"Stamp", aftTimeStamp, 0, acaNone},
          {"Picture", aftGraphic, 0, acaPPM},
          {"Notes", aftMemo, 0, acaNone},
          {"Log", aftBlob, 0, acaBZIP}},
         {"Day", "At"},
         {"When"}},
    };
    return tables;
}

// Takes exactly one draw per call and derives the value from r, 0 to 999, with factors that keep
// it inside the field's type. For r = 999 the 32-bit integer is 499002997 and the cardinal
// 3996000000, both still in range. Types without a case give an invalid QVariant; the caller sends
// BLOB types to BlobFor and skips autoincrement ones.
QVariant ValueFor(TZORAdvancedFieldType Type, int Row, std::mt19937& Random) {
    const int r = int(Random() % 1000);
    switch (Type) {
        case aftShortint: return QVariant(r % 200 - 100);
        case aftSmallint: return QVariant(r * 30 - 15000);
        case aftInteger: return QVariant(r * 1000003 - 500000000);
        case aftLargeint: return QVariant(qlonglong(r) * 123456789012LL);
        case aftByte: return QVariant(r % 256);
        case aftWord: return QVariant(r * 60);
        case aftCardinal: return QVariant(uint(r) * 4000000u);
        case aftSingle: return QVariant(double(r) / 8);
        case aftDouble: return QVariant(double(r) / 7);
        case aftExtended: return QVariant(double(r) / 3);
        case aftCurrency: return QVariant(double(r) / 4);
        case aftBoolean: return QVariant(r % 2 == 0);
        case aftChar: return QVariant(QStringLiteral("c%1").arg(r));
        case aftString: return QVariant(QStringLiteral("string %1 of row %2").arg(r).arg(Row));
        case aftWideChar: return QVariant(QStringLiteral("ü%1").arg(r));
        case aftWideString: return QVariant(QStringLiteral("Größe %1 – %2").arg(r).arg(Row));
        case aftBytes: return QVariant(QByteArray(8, char(r)));
        // Length runs from 1 to 16, so it never exceeds the declared size of 16 and is never
        // empty.
        case aftVarBytes: return QVariant(QByteArray(r % 16 + 1, char(r)));
        // Padding r to twelve digits keeps the text at the 38 characters declared for the field,
        // braces included.
        case aftGuid: return QVariant(QStringLiteral("{12345678-1234-1234-1234-%1}").arg(r, 12, 10, QLatin1Char('0')));
        // Days stop at 28, so each combination is a valid date in any month; r = 100 gives 17 May
        // 2010.
        case aftDate: return QVariant(QDate(2000 + r % 30, r % 12 + 1, r % 28 + 1));
        case aftTime: return QVariant(QTime(r % 24, r % 60, r % 60));
        case aftDateTime:
        case aftTimeStamp: return QVariant(QDateTime(QDate(1990 + r % 40, r % 12 + 1, r % 28 + 1), QTime(r % 24, r % 60)));
        default: return {};
    }
}

// Picks one of three size classes: 40 to 239 bytes, 3000 bytes, or 120000 plus 1000 per row, which
// reaches 149000 at row 29. The repeated text compresses well, while the random number in each
// line keeps the lines from being all alike.
QByteArray BlobFor(int Row, int Field, std::mt19937& Random) {
    const int kind = int(Random() % 3);
    const int size = kind == 0 ? 40 + int(Random() % 200) : kind == 1 ? 3000 : 120000 + Row * 1000;
    QByteArray out;
    while (out.size() < size) out += "row " + QByteArray::number(Row) + " field " + QByteArray::number(Field) + " " +
                                     QByteArray::number(int(Random() % 97)) + "\n";
    // The last line appended usually overshoots, so the cut makes the length exact and may end
    // mid-line.
    out.truncate(size);
    return out;
}

TEST(SampleDatabaseTest, SampleIsWrittenAndReadsBackIdentical) {
    ResetZORLocalSession();
    const QString folder = QStringLiteral(KV_ARTIFACTS_DIR "/engine");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/sample.sup");
    // The file stays on disk after a run, so an earlier copy has to go before the database is
    // created anew. A missing file is no error here, as the result is ignored.
    QFile::remove(file);
    localtest::CreateDatabase(file);

    std::map<QString, QStringList> written;
    {
        auto session = NewSession(file, false);
        session->SetConnected(true);
        // The fixed seed makes the sample repeatable. Adding a field or a draw shifts all values
        // that follow it.
        std::mt19937 random(20261214);
        for (const TTableSpec& spec : Tables()) {
            const QString name = QString::fromLatin1(spec.Name);
            TZORFieldDefs fields;
            for (const TFieldSpec& f : spec.Fields)
                AddField(fields, QString::fromLatin1(f.Name), f.Type, f.Size, f.Compression);
            TZORIndexDefs indexes;
            AddIndex(indexes, name + QStringLiteral("_1"), spec.Index1);
            AddIndex(indexes, name + QStringLiteral("_2"), spec.Index2);
            TTableCursor cursor(session.get(), name);
            cursor.Create(&fields, &indexes);
            cursor.Open();
            for (int row = 0; row < 30; ++row) {
                cursor.StartInsert();
                // Adding row and field index staggers the nulls: row 1 leaves out fields 4, 9 and
                // 14, row 2 fields 3, 8 and 13. A skipped field is simply not set and takes no
                // draw.
                for (size_t i = 0; i < spec.Fields.size(); ++i) {
                    const TFieldSpec& f = spec.Fields[i];
                    if (IsAutoincFieldType(f.Type)) continue;
                    // Every fifth value of a field is left null.
                    if ((row + int(i)) % 5 == 0) continue;
                    const QString fieldName = QString::fromLatin1(f.Name);
                    if (IsBLOBFieldType(f.Type)) {
                        cursor.SetBlob(fieldName, BlobFor(row, int(i), random));
                    } else if (f.Type == aftBytes || f.Type == aftVarBytes) {
                        // Byte fields go in as a variant built from pointer and length and tagged
                        // with the field's own base type. The named array keeps the buffer alive
                        // until the value has been set.
                        const QByteArray bytes = ValueFor(f.Type, row, random).toByteArray();
                        TZORVariant v;
                        v.SetData(bytes.constData(), qint32(bytes.size()),
                                  cursor.FieldDefs().GetDef(cursor.FieldNo(fieldName))->BaseFieldType(), true);
                        cursor.SetFieldValue(&v, cursor.FieldNo(fieldName), true);
                    } else
                        cursor.Set(fieldName, ValueFor(f.Type, row, random));
                }
                cursor.PostInsert();
            }
            // Some records go again.
            for (int id : {3, 11, 17, 29}) {
                // The numbers are positions in the table as it stands at that moment, not ID
                // values. Once the third record is gone, position 11 is the record that stood
                // twelfth before.
                int seen = 0;
                for (bool ok = cursor.First(); ok; ok = cursor.Next())
                    if (++seen == id) break;
                cursor.Delete();
            }
            written[name] = Dump(cursor);
            EXPECT_EQ(written[name].size(), 26);
            EXPECT_EQ(cursor.GetRecordCount(), 26);
        }
    }
    // The inner scope has already destroyed the cursors and the writing session, so the comparison
    // below runs on a newly opened session rather than on the one that wrote the data.
    ResetZORLocalSession();

    auto session = NewSession(file, false);
    session->SetConnected(true);
    QStringList tables;
    session->GetTablesList(tables);
    // The comparison is order-sensitive: the list must come back in creation order, which is not
    // alphabetical.
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Numbers"), QStringLiteral("Texts"), QStringLiteral("Events")}));
    for (const TTableSpec& spec : Tables()) {
        const QString name = QString::fromLatin1(spec.Name);
        SCOPED_TRACE(name.toStdString());
        TTableCursor cursor(session.get(), name);
        cursor.Open();
        EXPECT_EQ(cursor.IndexDefs().GetCount(), 2);
        EXPECT_EQ(cursor.FieldDefs().GetCount(), qint32(spec.Fields.size()));
        // Taken before an index is selected, so it has the same record order as the dump made
        // while writing.
        const QStringList back = Dump(cursor);
        EXPECT_EQ(back, written[name]);
        // Both indexes list the same records.
        for (const QString& index : {name + QStringLiteral("_1"), name + QStringLiteral("_2")}) {
            cursor.SetIndexName(index);
            // An index changes the order of the records, so both lists are sorted first. A record
            // missing from the index or listed twice still shows up as a difference.
            QStringList viaIndex = Dump(cursor);
            viaIndex.sort();
            QStringList sorted = back;
            sorted.sort();
            EXPECT_EQ(viaIndex, sorted) << index.toStdString();
        }
        // Some null values of every kind are there.
        EXPECT_GT(back.join(QLatin1Char('\n')).count(QStringLiteral("NULL")), 20);
    }
    // The cursors hold a plain pointer to the session, and their loop scope has ended by now, so
    // it can be released before the local session state is reset.
    session.reset();
    ResetZORLocalSession();
    EXPECT_TRUE(QFile::exists(file));
}

}  // namespace

}  // namespace sample_database_test
