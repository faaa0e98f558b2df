#include "import/data/NewImport.h"

#include "core/CaseTableHost.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/FieldKinds.h"
#include "import/data/PlainRtf.h"
#include "import/data/StataObj2.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <exception>

namespace NewImport {

QString FixVarName(const QString& upperName, int position, QStringList& used) {
    QString name = upperName;
    if (name.isEmpty()) name = QStringLiteral("VAR%1").arg(position);
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || u == u'_')) c = u'_';
    }
    while (name.contains(QStringLiteral("__"))) name.replace(QStringLiteral("__"), QStringLiteral("_"));
    if (!(name.at(0) >= u'A' && name.at(0) <= u'Z')) name = (QStringLiteral("V_") + name).left(10);
    name.replace(QStringLiteral("__"), QStringLiteral("_"));
    name = name.left(10);
    // A clash keeps what earlier attempts appended, so a third NAME becomes NAME23.
    int counter = 2;
    while (used.contains(name)) {
        if (name.size() > 8) name = name.left(8);
        name += QString::number(counter++);
    }
    used << name;
    return name;
}

namespace {

void addImportedVariable(const QString& name, const QString& letter, TFieldType type, int length,
                         const QString& description) {
    KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, 0);
    v->Description = description;
    if (letter == u"T") v->Decimal = 1;  // a document variable
    fastdb::CreateField(name, letter, length, 0);
}

QString oneLine(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
}

QDateTime stataDay(double days) {
    return QDateTime(QDate(1960, 1, 1).addDays(qint64(std::floor(days))), QTime(0, 0));
}

// The case table's variables: the record key, then one per Stata variable with its description
// and labels (a list shared by several variables is copied to each). Returns which variables are
// kept whole as documents.
std::vector<bool> DefineStataVariables(TStataObj& st) {
    addImportedVariable(QStringLiteral("R3C_N0"), QStringLiteral("C"), KMisc::DefaultStringType(), 12, QString());
    // The widest string field of the project's string type.
    const int stringLimit = KMisc::StringFieldType == u"NVARCHAR" ? 127 : 254;
    QStringList used;
    std::vector<bool> asDocument(size_t(st.varCount()), false);
    for (int i = 0; i < st.varCount(); ++i) {
        asDocument[size_t(i)] = st.varInfo(i).kind == skLongString ||
                                (st.varInfo(i).kind == skString && st.varInfo(i).size > stringLimit);
        const TVarInfo& v = st.varInfo(i);
        const QString name = FixVarName(v.name.toUpper(), i + 1, used);
        QString description = oneLine(v.label);
        if (description.isEmpty() && name != v.name.toUpper()) description = v.name;
        switch (v.kind) {
            case skString:
                if (v.size <= stringLimit) {
                    addImportedVariable(name, KMisc::StringFieldType, KMisc::DefaultStringType(), std::max(1, v.size),
                                        description);
                    break;
                }
                // Wider than a string field can be: kept whole as a document.
                [[fallthrough]];
            case skLongString:
                addImportedVariable(name, QStringLiteral("T"), ftBlob, 10, description);
                break;
            case skByte:
            case skLong:
            case skInt:
                addImportedVariable(name, QStringLiteral("I"), ftInteger, 4, description);
                break;
            case skFloat:
            case skDouble:
                addImportedVariable(name, QStringLiteral("B"), ftFloat, 10, description);
                break;
            default:
                addImportedVariable(name, QStringLiteral("D"), ftDate, 10, description);
                break;
        }
        // A list shared by several variables is copied to each of them.
        const auto list = st.labelLists().constFind(v.valueLabelName);
        if (!v.valueLabelName.isEmpty() && list != st.labelLists().constEnd())
            for (const VLabels& e : list.value())
                KMisc::TempVar->ValueLabel << QString::number(e.value) + QStringLiteral(" = '") + oneLine(e.label) + u'\'';
    }
    return asDocument;
}

// Stata variable i of the current observation into field f; a missing value leaves it empty,
// and so does a value the field refuses.
void StoreStataValue(TStataObj& st, int i, TField& f, bool asDocument) {
    try {
        if (asDocument) {
            const QString text = st.ReadVarAsString(i, false);
            if (!text.isEmpty()) f.SetAsVariant(PlainTextToRtf(text));
            return;
        }
        switch (st.varInfo(i).kind) {
            case skString:
                f.SetAsString(st.ReadVarAsString(i, false));
                break;
            case skLongString: {
                const QString text = st.ReadVarAsString(i, false);
                if (!text.isEmpty()) f.SetAsVariant(PlainTextToRtf(text));
                break;
            }
            case skByte:
            case skLong:
            case skInt: {
                const qint32 value = st.ReadVarAsInteger(i, false);
                if (value != TStataObj::kIntMissing) f.SetAsInteger(value);
                break;
            }
            case skFloat:
            case skDouble: {
                const double value = st.ReadVarAsFloat(i, false);
                if (value != TStataObj::kRealMissing) f.SetAsFloat(value);
                break;
            }
            case skDate: {
                const double days = st.ReadVarAsFloat(i, false);
                if (days != TStataObj::kRealMissing) f.SetAsDateTime(stataDay(days));
                break;
            }
            case skDateTime: {
                // The date part: the case table has no field that keeps the time too.
                const double ms = st.ReadVarAsFloat(i, false);
                if (ms != TStataObj::kRealMissing) f.SetAsDateTime(stataDay(ms / 86400000.0));
                break;
            }
            default:
                break;
        }
    } catch (const std::exception&) {
        // A value the field refuses leaves that variable empty in this case.
    }
}

}  // namespace

bool ImportStata(const QString& dataFile, const QString& remaining) {
    TStataObj st;
    QStringList problems;
    st.setMessageHandler([&problems](const QString& m) { problems << m; });
    if (!st.OpenStataFile(dataFile)) {
        KMisc::ErrorMessage(problems.isEmpty() ? QStringLiteral("Invalid file or version.") : problems.join(u'\n'));
        return false;
    }
    // The new project stores Unicode strings.
    KMisc::LegacyAnsiProject = false;
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");

    const QString tableFile = remaining + QStringLiteral(".dbf");
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    const std::vector<bool> asDocument = DefineStataVariables(st);

    TAdsTable table;
    bool made = false;
    try {
        made = fastdb::CreateExec(table, tableFile, false);
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what()));
    }
    // The structure and label files are written even when the table could not be made.
    fastdb::SaveNewTableDescriptors(tableFile);
    if (!made) {
        fastdb::CreateNewTable(0);
        return false;
    }

    CaseHost().Table1DisableControls();
    try {
        table.DatabaseName = QFileInfo(tableFile).absolutePath();
        table.TableName = QFileInfo(tableFile).fileName();
        table.Open();
        TField* id = table.FieldByName(QStringLiteral("R3C_N0"));
        for (st.First(); !st.Eof(); st.Next()) {
            table.Append();
            id->SetAsString(KMisc::RandomKey());
            for (int i = 0; i < st.varCount(); ++i) {
                TField* f = table.Fields()[i + 1];
                StoreStataValue(st, i, *f, asDocument[size_t(i)]);
            }
            table.Post();
        }
        table.Close();
    } catch (const std::exception& e) {
        table.Close();
        CaseHost().Table1EnableControls();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ErrorMessage(QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what()));
        return false;
    }
    CaseHost().Table1EnableControls();
    if (!problems.isEmpty()) KMisc::hvShowMessage(problems.join(u'\n'));
    return true;
}

using namespace FieldKinds;

namespace {

// The variable just added gets its value labels: "value = 'label'" lines. A label of a value that is
// not a whole number has no place in a Stata list and is left out.
void ExportValueLabels(TStataObj& st, const KMisc::VariableInfo& v) {
    const QString varName = st.varInfo(st.varCount() - 1).name;
    const QString list = varName + QStringLiteral("_Label");
    bool any = false;
    for (const QString& line : v.ValueLabel) {
        const qsizetype blank = line.indexOf(u' ');
        const qsizetype quote = line.indexOf(u'\'');
        if (blank <= 0 || quote < 0) continue;
        bool whole = false;
        const qint32 value = line.left(blank).toInt(&whole);
        if (!whole) continue;
        QString text = line.mid(quote + 1);
        text.chop(1);
        st.AddLabel(list, value, text);
        any = true;
    }
    if (any) st.AssociateLabelList(varName, list);
}

// Field f of the current case into Stata variable var; an unreadable value is written as missing.
void SaveStataValue(TStataObj& st, int var, TField& f, quint8 code) {
    try {
        if (f.IsNull()) return;
        const TFieldType t = f.DataType();
        if (IsString(t)) {
            st.SaveAsString(var, f.AsString());
        } else if (IsInteger(t) || t == ftCurrency || t == ftBCD) {
            st.SaveAsInteger(var, qint64(std::llround(f.AsFloat())));
        } else if (t == ftBoolean) {
            st.SaveAsInteger(var, f.AsBoolean() ? 1 : 0);
        } else if (t == ftFloat) {
            st.SaveAsDouble(var, f.AsFloat());
        } else if (t == ftDate) {
            st.SaveAsDate(var, f.AsDateTime());
        } else if (t == ftBlob) {
            const QByteArray bytes = f.AsVariant().toByteArray();
            QString text = bytes.startsWith("{\\rtf") ? KMisc::RTFtoText(bytes) : QString::fromUtf8(bytes);
            // Paragraphs end in CR LF, as in the program's other plain-text exports.
            text = text.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
            text.replace(u'\n', u'\r').replace(QStringLiteral("\r"), QStringLiteral("\r\n"));
            if (code == TStataObj::kFormat113) text = text.left(244);
            st.SaveAsString(var, text);
        }
    } catch (const std::exception&) {
        // An unreadable value is written as missing.
    }
}

}  // namespace

bool ExportToStata(TAdsTable& table, const QString& fileName, int versionCode, QString* message, QStringList* notes) {
    const quint8 code = versionCode == 13   ? TStataObj::kRelease117
                        : versionCode == 14 ? TStataObj::kRelease118
                                            : TStataObj::kFormat113;
    TStataObj st;
    QStringList said;
    st.setMessageHandler([&said](const QString& m) { said << m; });
    auto fail = [&](const QString& fallback) {
        if (message) *message = said.isEmpty() ? fallback : said.join(u'\n');
        if (notes) *notes = said;
        return false;
    };
    if (!st.CreateStataFile(fileName, code))
        return fail(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(fileName)));

    // Per exported variable: its field and kind, and the field's variable number.
    struct Column {
        int field;
        quint8 kind;
    };
    std::vector<Column> columns;
    const int fieldCount = table.Fields().Count();
    for (int f = 1; f < fieldCount; ++f) {
        TField* field = table.Fields()[f];
        const KMisc::VariableInfo* v = KMisc::GetVar(field->FieldName());
        const QString label = v ? v->Description : QString();
        const TFieldType t = field->DataType();
        bool added = false;
        quint8 kind = skDouble;
        if (IsString(t)) {
            kind = skString;
            added = st.AddVariable(field->FieldName(), label, std::max(1, field->Size()), skString);
        } else if (IsInteger(t) || t == ftCurrency || t == ftBCD) {
            kind = skLong;
            added = st.AddVariable(field->FieldName(), label, 0, skLong);
        } else if (t == ftBoolean) {
            kind = skByte;
            added = st.AddVariable(field->FieldName(), label, 0, skByte);
        } else if (t == ftFloat) {
            kind = skDouble;
            added = st.AddVariable(field->FieldName(), label, v ? v->Decimal : 0, skDouble);
        } else if (t == ftDate) {
            kind = skDate;
            added = st.AddVariable(field->FieldName(), label, 0, skDate);
        } else if (t == ftBlob) {
            kind = code == TStataObj::kFormat113 ? skString : skLongString;
            added = kind == skString ? st.AddVariable(field->FieldName(), label, 244, skString)
                                     : st.AddVariable(field->FieldName(), label, skLongString);
        } else {
            continue;  // date-times, memos and the like have no Stata kind here
        }
        if (!added) return fail(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(fileName)));
        columns.push_back({f, kind});

        if (v && !v->ValueLabel.isEmpty()) ExportValueLabels(st, *v);
    }
    if (!st.StoreHeader(0)) return fail(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(fileName)));

    CaseHost().Table1DisableControls();
    QElapsedTimer timer;
    timer.start();
    const qint64 total = std::max<qint64>(1, table.RecordCount());
    qint64 done = 0;
    bool ok = true;
    try {
        for (table.First(); !table.Eof(); table.Next()) {
            st.Append();
            for (size_t c = 0; c < columns.size(); ++c) {
                const int var = int(c);
                TField* f = table.Fields()[columns[c].field];
                SaveStataValue(st, var, *f, code);
            }
            if (!st.Post(true)) {
                ok = false;
                break;
            }
            if (++done, timer.elapsed() >= 500) {
                timer.restart();
                KMisc::SetGaugeDlg(QString::number(done), 100.0 * double(done) / double(total), false);
            }
        }
    } catch (const std::exception& e) {
        said << QString::fromUtf8(e.what());
        ok = false;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    CaseHost().Table1EnableControls();
    if (ok) ok = st.FinalizeStataFile(true);
    st.CloseStataFile();
    if (!ok) return fail(QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(fileName)));
    if (notes) *notes = said;
    return true;
}

}  // namespace NewImport
