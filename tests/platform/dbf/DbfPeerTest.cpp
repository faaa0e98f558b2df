#include "DbfTestUtil.h"
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace dbf_peer_test {

using namespace kv::dbf;

namespace {

// The three records both directions use: a full one, a deleted one with a long memo, and one
// whose nullable fields are all NULL. Nullable fields come first because python3-dbf numbers
// null flags by field position, which agrees with the format only in that layout.
struct PeerRecord {
    QJsonObject values;  // field name -> value as the peer script prints it; null for NULL
    bool deleted;
};

std::vector<PeerRecord> peerRecords() {
    QJsonObject full{{"NAME", QString::fromUtf8("Grüße")},
                     {"AGE", 42},
                     {"SCORE", 3.25},
                     {"OK", true},
                     {"BORN", "1969-07-20"},
                     {"SEEN", "2024-02-29 23:59:58"},
                     {"KEY", "ABCDEFGHIJ"},
                     {"NOTE", QString::fromUtf8("first memo\r\nwith two lines é")}};
    QJsonObject removed{{"NAME", "deleted one"}, {"AGE", -7},
                        {"SCORE", -0.5},         {"OK", false},
                        {"BORN", "2000-01-01"},  {"SEEN", "2000-01-01 00:00:01"},
                        {"KEY", "KLMNOPQRST"},   {"NOTE", QString(3000, u'x')}};
    QJsonObject nulls{{"NAME", QJsonValue::Null},  {"AGE", QJsonValue::Null},
                      {"SCORE", QJsonValue::Null}, {"OK", QJsonValue::Null},
                      {"BORN", QJsonValue::Null},  {"SEEN", QJsonValue::Null},
                      {"KEY", "UVWXYZ0123"},       {"NOTE", ""}};
    return {{full, false}, {removed, true}, {nulls, false}};
}

const char* kNullable[] = {"NAME", "AGE", "SCORE", "OK", "BORN", "SEEN"};

// Our reading of the current record in the peer script's terms.
QJsonValue ourValue(DbfTable& t, const QString& name) {
    const int i = t.fieldNo(name);
    if (t.field(i).nullable() && t.evalLogical(QStringLiteral("ISNULL(%1)").arg(name)))
        return QJsonValue::Null;
    switch (t.dataType(i)) {
        case 3:
            return static_cast<int>(t.asInteger(i));
        case 6:
            return t.asFloat(i);
        case 5:
            return t.asBoolean(i);
        case 9:
            return t.asDate(i).toString(Qt::ISODate);
        case 11:
            return t.asDateTime(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        default:
            return t.asString(i);
    }
}

class DbfPeerTest : public kvtest::TempDirTest {
protected:
    QJsonArray peerRead(const QString& table, const char* module) {
        QString error;
        const QString out = kvtest::dbf::runPython(
            QString::fromUtf8(readFile(kvtest::fixturePath(QStringLiteral("dbf/read_with_peer.py")))),
            {table, QString::fromLatin1(module)}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return QJsonDocument::fromJson(out.toUtf8()).array();
    }
};

TEST_F(DbfPeerTest, ReadsVisualFoxProTablesWrittenByPythonDbf) {
    DbfTable t;
    t.open(kvtest::fixturePath(QStringLiteral("dbf/peer_vfp.dbf")), OpenMode::ReadOnly);
    ASSERT_EQ(t.recordCount(false), 3u);
    const auto expected = peerRecords();
    for (quint32 r = 1; r <= 3; ++r) {
        t.gotoRecord(r);
        SCOPED_TRACE(r);
        EXPECT_EQ(t.deleted(), expected[r - 1].deleted);
        for (auto it = expected[r - 1].values.begin(); it != expected[r - 1].values.end(); ++it)
            EXPECT_EQ(ourValue(t, it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(t.recordCount(true), 2u) << "the deleted record is hidden";
}

TEST_F(DbfPeerTest, TablesWeWriteAreReadByThePeers) {
    // Both peers are in the package list: a missing one is a failure, not a reason to skip.
    const bool haveRead = kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"));
    const bool haveDbf = kvtest::dbf::pythonHasModule(QStringLiteral("dbf"));
    ASSERT_TRUE(haveRead) << "python3-dbfread is not installed";
    ASSERT_TRUE(haveDbf) << "python3-dbf is not installed";
    const QString file = path("ours.dbf");
    DbfTable::createTable(
        file, QStringLiteral("NAME,CHAR,20,0,NULL;AGE,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
                             "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;SEEN,TIMESTAMP,8,NULL;"
                             "KEY,C,12;NOTE,MEMO,10;DOC,BINARY,10;PIC,IMAGE,10;WNAME,NVARCHAR,10"));
    const auto records = peerRecords();
    {
        DbfTable t;
        t.open(file);
        for (const PeerRecord& rec : records) {
            t.append();
            for (auto it = rec.values.begin(); it != rec.values.end(); ++it) {
                const int i = t.fieldNo(it.key());
                const QJsonValue v = it.value();
                if (v.isNull()) continue;  // fresh records start NULL
                switch (t.dataType(i)) {
                    case 3:
                        t.setInteger(i, v.toInt());
                        break;
                    case 6:
                        t.setFloat(i, v.toDouble());
                        break;
                    case 5:
                        t.setBoolean(i, v.toBool());
                        break;
                    case 9:
                        t.setDate(i, QDate::fromString(v.toString(), Qt::ISODate));
                        break;
                    case 11:
                        t.setDateTime(
                            i, QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                        break;
                    default:
                        t.setString(i, v.toString());
                }
            }
            t.setBytes(t.fieldNo("DOC"), "{\\rtf1 doc}");
            t.setString(t.fieldNo("PIC"), "IMG=77");
            t.setString(t.fieldNo("WNAME"), QString::fromUtf8("東京"));
            t.post();
            if (rec.deleted) t.deleteRecord();
        }
    }

    for (const char* module : {"dbfread", "dbf"}) {
        if ((QByteArray(module) == "dbf" && !haveDbf) || (QByteArray(module) == "dbfread" && !haveRead))
            continue;
        SCOPED_TRACE(module);
        const QJsonArray rows = peerRead(file, module);
        ASSERT_EQ(rows.size(), 3);
        // dbfread lists live records before deleted ones.
        const bool dbfread = QByteArray(module) == "dbfread";
        const int order[] = {0, dbfread ? 2 : 1, dbfread ? 1 : 2};
        for (int k = 0; k < 3; ++k) {
            const PeerRecord& want = records[order[k]];
            const QJsonObject got = rows[k].toObject();
            SCOPED_TRACE(k);
            EXPECT_EQ(got.value("_DELETED").toBool(), want.deleted);
            for (auto it = want.values.begin(); it != want.values.end(); ++it) {
                if (dbfread && it.value().isNull()) continue;  // dbfread does not read null flags
                // An empty memo is stored as "no block", which dbfread reports as None.
                if (it.key() == u"NOTE" && it.value() == QJsonValue("") && got.value(it.key()).isNull())
                    continue;
                EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
            }
            if (dbfread) {  // python3-dbf 0.96 fails on every binary memo, whoever wrote it
                EXPECT_EQ(got.value("DOC").toString(), "{\\rtf1 doc}");
                EXPECT_EQ(got.value("PIC").toString(), "IMG=77");
            }
            if (dbfread) {
                // The null flags byte as the format defines it: one bit per nullable field in order.
                int bits = 0;
                for (size_t b = 0; b < std::size(kNullable); ++b)
                    if (want.values.value(QLatin1String(kNullable[b])).isNull()) bits |= 1 << b;
                EXPECT_EQ(got.value("_NULLFLAGS").toString(), QString(QChar(bits)));
            }
        }
    }
}

}  // namespace

}  // namespace dbf_peer_test
