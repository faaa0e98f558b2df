// Tables written by other programs, made at test time by the programs themselves: GDAL's
// ogr2ogr (NULL numbers as asterisks, NULL dates as zeros, years below 1000 padded with blanks)
// and python3-dbf (character fields with the binary flag). Both are in the package list, so a
// missing one is a failure, not a skip.

#include "DbfTestUtil.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

namespace dbf_foreign_test {

using namespace kv::dbf;

namespace {

QByteArray readAll(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Counts the warnings that report a damaged table.
int gDamageWarnings = 0;
void countDamage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg && message.contains(QLatin1String("is damaged"))) ++gDamageWarnings;
}

class DbfForeignTest : public kvtest::TempDirTest {
protected:
    // A table written by ogr2ogr from a CSV file with its column types beside it.
    QString gdalTable() {
        const QString ogr = QStandardPaths::findExecutable(QStringLiteral("ogr2ogr"));
        if (ogr.isEmpty()) {
            ADD_FAILURE() << "ogr2ogr (gdal-bin) is not installed";
            return {};
        }
        writeAll(path("in.csv"), "ID,AMOUNT,WHEN,NAME\n"
                                 "1,12.5,2024/02/29,alpha\n"
                                 "2,,,beta\n"
                                 "3,7,0999/12/31,gamma\n"
                                 "4,-3.25,0050/01/02,\n");
        writeAll(path("in.csvt"), "\"Integer\",\"Real(10.2)\",\"Date\",\"String(10)\"\n");
        QProcess p;
        p.start(ogr, {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), path("gdal.dbf"), path("in.csv")});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            ADD_FAILURE() << "ogr2ogr failed: " << p.readAllStandardError().toStdString();
            return {};
        }
        return path("gdal.dbf");
    }
};

struct GdalRow {
    int id;
    bool amountNull;
    double amount;
    QDate when;  // invalid: NULL
    const char* name;
};
const GdalRow kGdalRows[] = {
    {1, false, 12.5, QDate(2024, 2, 29), "alpha"},
    {2, true, 0, QDate(), "beta"},
    {3, false, 7, QDate(999, 12, 31), "gamma"},
    {4, false, -3.25, QDate(50, 1, 2), ""},
};

TEST_F(DbfForeignTest, GdalNullsAndOldDatesReadValueByValue) {
    const QString file = gdalTable();
    ASSERT_FALSE(file.isEmpty());
    // The test is worth only as much as the fixture: make sure GDAL still writes the forms.
    const QByteArray raw = readAll(file);
    ASSERT_TRUE(raw.contains("**********")) << "GDAL no longer writes NULL numbers as asterisks";
    ASSERT_TRUE(raw.contains("00000000")) << "GDAL no longer writes NULL dates as zeros";
    ASSERT_TRUE(raw.contains(" 9991231")) << "GDAL no longer pads old years with blanks";

    DbfTable t;
    t.open(file, OpenMode::ReadOnly);
    ASSERT_EQ(t.recordCount(false), std::size(kGdalRows));
    const int amount = t.fieldNo(QStringLiteral("AMOUNT")), when = t.fieldNo(QStringLiteral("WHEN"));
    for (const GdalRow& row : kGdalRows) {
        SCOPED_TRACE(row.id);
        t.gotoRecord(static_cast<quint32>(row.id));
        EXPECT_EQ(t.asInteger(t.fieldNo(QStringLiteral("ID"))), row.id);
        EXPECT_EQ(t.isNull(amount), row.amountNull);
        if (!row.amountNull) {
            EXPECT_DOUBLE_EQ(t.asFloat(amount), row.amount);
        }
        EXPECT_EQ(t.isNull(when), !row.when.isValid());
        EXPECT_EQ(t.asDate(when), row.when);
        EXPECT_EQ(t.asString(t.fieldNo(QStringLiteral("NAME"))), QString::fromLatin1(row.name));
        // Expressions see the same NULLs.
        EXPECT_EQ(t.evalLogical(QStringLiteral("ISNULL(AMOUNT)")), row.amountNull);
        EXPECT_EQ(t.evalLogical(QStringLiteral("ISNULL(WHEN)")), !row.when.isValid());
    }
    t.setFilter(QStringLiteral("YEAR(WHEN) < 1000"));
    t.setFiltered(true);
    EXPECT_EQ(t.recordCount(true), 2u);

    // The data set scans the whole table the same way.
    TAdsTable a;
    a.TableName = file;
    a.ReadOnly = true;
    a.Exclusive = false;
    a.Open();
    int k = 0;
    for (a.First(); !a.Eof(); a.Next(), ++k) {
        const GdalRow& row = kGdalRows[k];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(a.FieldByName("AMOUNT")->IsNull(), row.amountNull);
        if (!row.amountNull) {
            EXPECT_DOUBLE_EQ(a.FieldByName("AMOUNT")->AsFloat(), row.amount);
        }
        EXPECT_EQ(a.FieldByName("WHEN")->IsNull(), !row.when.isValid());
        if (row.when.isValid()) {
            EXPECT_EQ(a.FieldByName("WHEN")->AsDateTime().date(), row.when);
        }
    }
    EXPECT_EQ(k, 4);
}

// A cell no reader can make sense of reads as NULL in a scan; the scan goes on and the damage is
// reported once, however many damaged cells the scan passes.
TEST_F(DbfForeignTest, DamagedCellsReadAsNullAndAreReportedOnce) {
    const QString file = gdalTable();
    ASSERT_FALSE(file.isEmpty());
    QByteArray d = readAll(file);
    const int headerLength = qFromLittleEndian<quint16>(d.constData() + 8);
    const int recordLength = qFromLittleEndian<quint16>(d.constData() + 10);
    // AMOUNT starts after the deletion byte and ID (9), WHEN after AMOUNT (10).
    d.replace(headerLength + 1 + 9, 10, "  12x.5?? ");                     // record 1: no number
    d.replace(headerLength + recordLength + 1 + 19, 8, "20241399");        // record 2: no date
    d.replace(headerLength + 2 * recordLength + 1 + 9, 10, "1e999999zz");  // record 3: no number
    writeAll(file, d);

    gDamageWarnings = 0;
    const QtMessageHandler old = qInstallMessageHandler(countDamage);
    TAdsTable a;
    a.TableName = file;
    a.ReadOnly = true;
    a.Exclusive = false;
    a.Open();
    QStringList names;
    QList<bool> amountNull, whenNull;
    for (a.First(); !a.Eof(); a.Next()) {
        names << a.FieldByName("NAME")->AsString();
        amountNull << a.FieldByName("AMOUNT")->IsNull();
        whenNull << a.FieldByName("WHEN")->IsNull();
    }
    // The filter reads the damaged cells too, and its scan goes on as well.
    DbfTable t;
    t.open(file, OpenMode::ReadOnly);
    t.setFilter(QStringLiteral("ISNULL(AMOUNT)"));
    t.setFiltered(true);
    const quint32 nullAmounts = t.recordCount(true);
    qInstallMessageHandler(old);

    EXPECT_EQ(names, QStringList({"alpha", "beta", "gamma", ""}));
    EXPECT_EQ(amountNull, QList<bool>({true, true, true, false}));
    EXPECT_EQ(whenNull, QList<bool>({false, true, false, false}));
    EXPECT_EQ(nullAmounts, 3u);
    EXPECT_TRUE(a.Core().file()->damage().contains(QLatin1String("record 1, field AMOUNT")))
        << a.Core().file()->damage().toStdString();
    EXPECT_EQ(gDamageWarnings, 2) << "once for each open table";
    // Reading the one value on its own still says what is wrong with it.
    t.setFiltered(false);
    t.gotoRecord(1);
    EXPECT_THROW(t.asFloat(t.fieldNo(QStringLiteral("AMOUNT"))), EDbfError);
}

// python3-dbf's binary character fields hold bytes exempt from code-page translation, not
// UTF-16: they read as 8-bit text, while our own Unicode fields carry a mark and stay Unicode.
TEST_F(DbfForeignTest, BinaryCharacterFieldsOfOtherProgramsReadAsBytes) {
    ASSERT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbf"))) << "python3-dbf is not installed";
    const QString file = path("bin.dbf");
    QString error;
    kvtest::dbf::runPython(QStringLiteral("import dbf, sys\n"
                                          "t = dbf.Table(sys.argv[1], 'KEY C(10) BINARY; NAME C(10); "
                                          "CODE C(4) BINARY', dbf_type='vfp', codepage='cp1252')\n"
                                          "t.open(dbf.READ_WRITE)\n"
                                          "t.append((b'ABCDEFGHIJ', 'plain', b'\\xe9t\\xe9!'))\n"
                                          "t.append((b'AB', 'two', b'WXYZ'))\n"
                                          "t.close()\n"),
                           {file}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();

    DbfTable t;
    t.open(file, OpenMode::ReadOnly);
    ASSERT_EQ(t.recordCount(false), 2u);
    const int key = t.fieldNo(QStringLiteral("KEY")), code = t.fieldNo(QStringLiteral("CODE"));
    EXPECT_EQ(t.dataType(key), 1) << "an 8-bit string, not a wide one";
    const struct {
        const char* key;
        const char* name;
        QString code;
    } rows[] = {{"ABCDEFGHIJ", "plain", QString::fromUtf8("été!")}, {"AB", "two", QStringLiteral("WXYZ")}};
    for (quint32 r = 1; r <= 2; ++r) {
        SCOPED_TRACE(r);
        t.gotoRecord(r);
        EXPECT_EQ(t.asString(key), QString::fromLatin1(rows[r - 1].key));
        EXPECT_EQ(t.asString(t.fieldNo(QStringLiteral("NAME"))), QString::fromLatin1(rows[r - 1].name));
        EXPECT_EQ(t.asString(code), rows[r - 1].code);
    }
    t.close();

    // Our Unicode field carries the mark in its descriptor, and python3-dbf sees no difference
    // in the rest of the descriptor from its own binary field.
    DbfTable::createTable(path("ours.dbf"), QStringLiteral("W,NCHAR,5;C,CHAR,10"));
    const QByteArray head = readAll(path("ours.dbf"));
    EXPECT_EQ(head.mid(32 + 24, 8), QByteArray("UTF-16LE"));
    EXPECT_EQ(static_cast<quint8>(head[32 + 18]) & kFlagBinary, kFlagBinary);
    EXPECT_EQ(head.mid(64 + 24, 8), QByteArray(8, '\0')) << "only the Unicode field is marked";
    DbfTable o;
    o.open(path("ours.dbf"));
    EXPECT_EQ(o.dataType(0), 24);
    o.append();
    o.setString(0, QString::fromUtf8("東京ab"));
    o.post();
    o.close();
    o.open(path("ours.dbf"), OpenMode::ReadOnly);
    EXPECT_EQ(o.asString(0), QString::fromUtf8("東京ab"));
}

}  // namespace

}  // namespace dbf_foreign_test
