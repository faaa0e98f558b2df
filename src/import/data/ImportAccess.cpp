/*
 * Builds a case table from one table of an Access file and copies its rows across.
 * ImportAccessTable reads the field list, Createfile turns it into definitions through
 * FieldForType and ProjectFieldName, and the mapping it fills then steers each row's values
 * through setValue. The fastdb definition calls share state outside this unit, so CreateNewTable,
 * CreateField and CreateExec have to run in that order. A read or creation failure ends as a
 * message to the user and a false result.
 */
#include "import/data/ImportAccess.h"

#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/PlainRtf.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <exception>

namespace ImportAccess {

FieldPlan FieldForType(int typeCode, int size) {
    FieldPlan p;
    p.made = true;
    switch (typeCode) {
        case 1:
            p.letter = QStringLiteral("L");
            p.length = 1;
            break;
        case 2: case 3: case 4:
            p.letter = QStringLiteral("I");
            p.length = 4;
            break;
        case 5: case 6: case 7: case 20:
            p.letter = QStringLiteral("B");
            p.length = 10;
            p.decimals = 2;
            break;
        case 8:
            p.letter = QStringLiteral("D");
            p.length = 10;
            break;
        case 10:
            // A size of 0 still gives length 1. A size of 255 skips the break and falls into the
            // "T" case below, where the size no longer counts.
            if (size <= 250) {
                p.letter = KMisc::StringFieldType;
                p.length = std::max(1, size);
                break;
            }
            [[fallthrough]];
        case 12:
            p.letter = QStringLiteral("T");
            p.length = 10;
            break;
        case 11: case 15:
            p.made = false;
            break;
        default:
            p.made = false;
            p.unrecognized = true;
            break;
    }
    return p;
}

QStringList OfferedTables(const QStringList& tableNames) {
    QStringList out;
    for (const QString& n : tableNames)
        if (!n.startsWith(QStringLiteral("MSys"))) out << n;
    return out;
}

QString ProjectFieldName(const QString& accessName, int position) {
    // The cut comes before the stripping, so dropped characters are not made up from the rest of
    // the name: "2nd Address Line" is cut to "2ND ADDRES", loses the "2" and ends as "ND_ADDRES",
    // nine characters.
    QString s = accessName.toUpper().left(10);
    while (!s.isEmpty() && !(s.at(0) >= u'A' && s.at(0) <= u'Z')) s.remove(0, 1);
    for (QChar& c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))) c = u'_';
    return s.isEmpty() ? QStringLiteral("FIELD%1").arg(position) : s;
}

bool Createfile(const std::vector<kv::access::FieldInfo>& fields, const QString& tableFile, QStringList& mapping) {
    mapping.clear();
    fastdb::CreateNewTable(0);
    fastdb::CreateField(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, 0);
    KMisc::StopRequested = false;
    int position = 0;
    for (const kv::access::FieldInfo& f : fields) {
        // Skipped fields are counted too, so a fallback name such as FIELD3 tells the place in the
        // Access table, not the place among the fields made.
        ++position;
        if (KMisc::StopRequested) break;
        const FieldPlan p = FieldForType(f.type, f.size);
        if (p.unrecognized) {
            KMisc::hvShowMessage(f.name + QStringLiteral("  Data type unrecognized: ") + QString::number(f.type));
            continue;
        }
        if (!p.made) continue;
        const QString name = ProjectFieldName(f.name, position);
        // The project name holds just A-Z, 0-9 and "_", so the first "=" is the separator even
        // when the Access name contains one; ImportAccessTable splits there.
        mapping << name + u'=' + f.name;
        fastdb::CreateField(name, p.letter, p.length, p.decimals);
    }
    TAdsTable table;
    bool ok = false;
    try {
        ok = fastdb::CreateExec(table, tableFile, false);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        fastdb::CreateNewTable(0);
        KMisc::hvShowMessage(QStringLiteral("Not successful"));
    }
    return ok;
}

namespace {

// Converts by the type of the target field. Empty text, and a number or date that does not parse,
// sets nothing, so a missing value is not turned into a zero.
void setValue(TField* f, const QString& text) {
    if (text.isEmpty()) return;
    switch (f->DataType()) {
        case ftBoolean: {
            const QString t = text.trimmed().toLower();
            f->SetAsBoolean(t == u"1" || t == u"-1" || t == u"true" || t == u"yes");
            break;
        }
        case ftInteger:
        case ftSmallint:
        case ftLargeint: {
            bool ok = false;
            // toInt works in 32 bits, so 3000000000 is left out even for an ftLargeint field, and
            // so is "12.5".
            const int v = text.trimmed().toInt(&ok);
            if (ok) f->SetAsInteger(v);
            break;
        }
        case ftFloat:
        case ftCurrency: {
            bool ok = false;
            const double v = text.trimmed().toDouble(&ok);
            if (ok) f->SetAsFloat(v);
            break;
        }
        case ftDate: {
            const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // Without the full date and time form, the first ten characters are read as an ISO
            // date: "2021-03-04T10:15" gives 2021-03-04.
            const QDate date = dt.isValid() ? dt.date() : QDate::fromString(text.trimmed().left(10), Qt::ISODate);
            if (date.isValid()) f->SetAsVariant(date);
            break;
        }
        case ftBlob:
            f->SetAsVariant(PlainTextToRtf(text));
            break;
        default:
            f->SetAsString(text);
            break;
    }
}

}  // namespace

bool ImportAccessTable(const QString& mdbFile, const QString& table, const QString& baseName) {
    const QString tableFile = baseName + QStringLiteral(".DBF");
    try {
        kv::access::MdbDatabase db(mdbFile);
        const std::vector<kv::access::FieldInfo> fields = db.fields(table);
        QStringList mapping;
        // Createfile has already told the user, so this return shows no second message.
        if (!Createfile(fields, tableFile, mapping)) return false;
        // Access field position for each project field.
        QHash<QString, int> column;
        // Rows are indexed by Access position, which differs from the mapping's once a field is
        // left out: if the second field is skipped, the third is the second mapping entry but
        // still reads values[2].
        for (int i = 0; i < int(fields.size()); ++i) column.insert(fields[size_t(i)].name, i);
        TAdsTable t;
        t.DatabaseName = QFileInfo(tableFile).absolutePath();
        t.TableName = QFileInfo(tableFile).fileName();
        t.Open();
        try {
            db.readRows(table, -1, [&](const QStringList& values) {
                t.Append();
                for (const QString& m : mapping) {
                    const QString project = m.section(u'=', 0, 0);
                    const int i = column.value(m.section(u'=', 1), -1);
                    if (i < 0 || i >= values.size()) continue;
                    try {
                        setValue(t.FieldByName(project), values[i]);
                    } catch (const std::exception&) {
                        // A value the field refuses leaves it empty in this case.
                    }
                }
                t.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
                t.Post();
                return true;
            });
        } catch (...) {
            // The outer handlers delete the table's files, so the table has to be closed before
            // the exception reaches them.
            t.Close();
            throw;
        }
        t.Close();
        return true;
    } catch (const kv::access::EAccessError& e) {
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::hvShowMessage(e.message());
    } catch (const std::exception& e) {
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::hvShowMessage(QStringLiteral("Not successful") + u'\n' + QString::fromUtf8(e.what()));
    }
    return false;
}

}  // namespace ImportAccess
