/*
 * Brings records of another data file or project into the open case table. PrepareSource turns the
 * chosen file into a temporary table, OpenSource opens it, FindCommonFields works out which fields
 * the two tables share and which can serve as keys, and AppendCases copies the records across.
 * Duplicates are found by building a text key per record, on both sides with the project's field
 * types, and looking it up in a set. The conversion step works through global KMisc paths and
 * descriptors, so PrepareSource has to put them back before the project's own table is used again.
 * RecordMonitor stores the file and keys as project options.
 */
#include "import/data/JoinAdd.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "import/data/FieldKinds.h"
#include "import/data/ImportDispatch.h"
#include "import/data/PlainRtf.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

#include <cmath>
#include <exception>

namespace JoinAdd {

namespace {

using namespace FieldKinds;

// One key value in a form that compares equal exactly when the cases match.
QString keyText(TField* f, TFieldType projectType) {
    // A null gives the same empty key as a blank text, so a null and a blank value count as equal.
    if (f->IsNull()) return QString();
    if (IsDate(projectType)) {
        // Only the date part enters the key, so two values on the same day match whatever their
        // time of day.
        const QDateTime dt = f->AsDateTime();
        return dt.isValid() ? dt.date().toString(Qt::ISODate) : QString();
    }
    const QString text = f->AsString().trimmed();
    if (IsVNumeric(projectType)) {
        const double d = KMisc::RobustStrToFloat(text);
        // Seventeen significant digits keep different doubles apart, while "1.50" and "1.5" both
        // become "1.5". Text that is not a number keeps its wording behind a control character, so
        // it can equal the same text but not a formatted number.
        return d == KMisc::SysMiss ? u'\x01' + text : QString::number(d, 'g', 17);
    }
    return text;
}

// The types passed in are the project's for both tables; formatting each side by its own types
// would make equal values differ. The separator after each part keeps "AB" + "C" distinct from "A"
// + "BC".
QString keyOf(TAdsTable& table, const QStringList& keys, const std::vector<TFieldType>& types) {
    QString k;
    for (qsizetype i = 0; i < keys.size(); ++i) k += keyText(table.FieldByName(keys[i]), types[size_t(i)]) + u'\x1f';
    return k;
}

}  // namespace

bool IsConvertedFile(const QString& file) {
    // The dots on both sides force a whole-extension match: "xls" becomes ".XLS." and is found,
    // "xl" becomes ".XL." and is not. A file without an extension gives "..", which the length
    // test below turns away.
    const QString ext = u'.' + QFileInfo(file).suffix().toUpper() + u'.';
    return ext.size() > 2 && QStringLiteral(".XLS.XLSX.TAB.TSV.CSV.MDB.DTA.SAV.").contains(ext);
}

bool IsProjectTable(const QString& tableFile) {
    // Both paths are made absolute first, so a relative and a full path to one table compare
    // equal; letter case is ignored.
    return QFileInfo(tableFile).absoluteFilePath().compare(QFileInfo(KMisc::DbfFile).absoluteFilePath(),
                                                           Qt::CaseInsensitive) == 0;
}

bool OpenSource(TAdsTable& source, const QString& tableFile) {
    source.DatabaseName = QFileInfo(tableFile).absolutePath();
    source.TableName = QFileInfo(tableFile).fileName();
    try {
        source.Open();
    } catch (const std::exception&) {
        return false;
    }
    // Success is taken from the table's own state, since Open may return without throwing.
    return source.Active();
}

QString PrepareSource(const QString& file, const std::function<bool(const QString& file)>& convert) {
    const QString target = KMisc::TempPath2 + QStringLiteral("KVDProj.DBF");
    if (!QFileInfo(file).isFile()) {
        KMisc::ErrorMessage(QStringLiteral("Cannot read %1").arg(file));
        return QString();
    }
    if (!IsConvertedFile(file))
        return MainUnit::ExtractKDPTemp(file) ? KMisc::CompanionFile(target, QStringLiteral(".DBF")) : QString();

    // The conversion works as if a new project were made: the open project's settings and
    // descriptors are kept aside and put back.
    const QString tempPath = KMisc::TempPath, lpj = KMisc::LpjFile, dbf = KMisc::DbfFile;
    const QString projectFile = KMisc::ProjectFile, stringType = KMisc::StringFieldType;
    const bool legacy = KMisc::LegacyAnsiProject;
    // Redirects the importers' output to the second work folder. The old value must already be
    // saved above, because this overwrites it.
    KMisc::TempPath = KMisc::TempPath2;
    bool ok = false;
    try {
        // A missing callback counts as a failed conversion. An exception is reported and then
        // falls through, so the restoring below still runs.
        ok = convert && convert(file);
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
    }
    KMisc::TempPath = tempPath;
    KMisc::LpjFile = lpj;
    KMisc::DbfFile = dbf;
    KMisc::ProjectFile = projectFile;
    KMisc::StringFieldType = stringType;
    KMisc::LegacyAnsiProject = legacy;
    // Importers build their descriptors in the program's one list: read the project's again.
    if (TAdsTable* table = CaseHost().Table1(); table && table->Active()) {
        KMisc::ReadStructure(*table);
        KMisc::ReadValueLabels();
    }
    // Importers name the table in either letter case.
    const QString made = KMisc::CompanionFile(target, QStringLiteral(".DBF"));
    // A reported success is not enough: the table must also exist on disk, otherwise the result is
    // empty.
    return ok && QFileInfo::exists(made) ? made : QString();
}

CommonFields FindCommonFields(TAdsTable& project, TAdsTable& source, const QStringList& savedKeys) {
    CommonFields out;
    QStringList saved;
    // Walking the project's fields, not the source's, gives the names the project's order and
    // spelling.
    for (int v = 0; v < project.FieldCount(); ++v) {
        const QString name = project.Fields()[v]->FieldName();
        TField* s = source.FindField(name);
        if (!s) continue;
        out.common << name;
        // The field is already in the common list here, so memos and the case id are still copied
        // into new cases; they are only barred from being keys.
        if (IsBlobOrMemo(s->DataType()) || name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        if (savedKeys.contains(name, Qt::CaseInsensitive))
            saved << name;
        else
            out.candidates << name;
    }
    // The outer loop runs over the saved keys so that their order survives; the contains test
    // drops a key that was saved twice.
    for (const QString& k : savedKeys)
        for (const QString& s : saved)
            if (s.compare(k, Qt::CaseInsensitive) == 0 && !out.keys.contains(s)) out.keys << s;
    out.candidates.sort(Qt::CaseInsensitive);
    return out;
}

int AppendCases(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const CommonFields& fields,
                const QStringList& keys, const std::function<bool(int, double)>& progress) {
    std::vector<TFieldType> keyTypes;
    for (const QString& k : keys) keyTypes.push_back(project.FieldByName(k)->DataType());
    // Keys of the cases there are, and of those added, so a key twice in the source adds once.
    QSet<QString> known;
    // Without keys the set stays empty and is not consulted, so each source record is appended.
    if (!keys.isEmpty())
        for (project.First(); !project.Eof(); project.Next()) known.insert(keyOf(project, keys, keyTypes));

    struct Copy {
        TField* to;
        TField* from;
        int varNo;
    };
    std::vector<Copy> copies;
    // Fields and variable numbers are looked up once here instead of once per record. The field
    // pointers follow their table's current record, so the same list serves the whole loop.
    for (const QString& name : fields.common)
        copies.push_back({project.FieldByName(name), source.FieldByName(name), KMisc::GetVarNo(name)});
    TField* id = project.FindField(QStringLiteral("R3C_N0"));

    // At least 1, so the percentage below never divides by zero.
    const int total = std::max(1, source.RecordCount());
    int done = 0, added = 0;
    QElapsedTimer timer;
    timer.start();
    for (source.First(); !source.Eof(); source.Next()) {
        ++done;
        bool isNew = true;
        if (!keys.isEmpty()) {
            const QString k = keyOf(source, keys, keyTypes);
            isNew = !known.contains(k);
            if (isNew) known.insert(k);
        }
        if (isNew) {
            project.Append();
            for (const Copy& c : copies) {
                try {
                    const TFieldType to = c.to->DataType(), from = c.from->DataType();
                    if (c.from->IsNull()) continue;
                    // The order of these branches matters: memo targets come first, then labelled
                    // codes, because a labelled integer field would otherwise be caught by the
                    // plain numeric or text branches further down.
                    if (IsBlobOrMemo(to)) {
                        if (IsBlobOrMemo(from))
                            c.to->SetAsVariant(c.from->AsVariant());
                        else if (!c.from->AsString().trimmed().isEmpty())
                            c.to->SetAsVariant(PlainTextToRtf(c.from->AsString().trimmed()));
                    } else if ((IsInteger(to) || IsFloat(to)) && c.varNo >= 0 && KMisc::AnyLabel(c.varNo)) {
                        // The same code can mean different things in the two tables, so the label
                        // travels and AddNewLabel supplies the project's value for it. If the
                        // source has 2 for "Yes" and the project has 1, the text "Yes" is what
                        // gets passed on, not the 2.
                        const QString text = c.from->AsString().trimmed();
                        if (IsString(from)) {
                            if (!text.isEmpty()) c.to->SetAsString(KMisc::AddNewLabel(c.varNo, text));
                        } else if (IsInteger(from)) {
                            // Getting the text back unchanged is taken to mean that the code has
                            // no label; the bare code is then stored.
                            const QString label = KMisc::SecondValueOrLabel(source, sourceFile, c.from->FieldName(), text);
                            if (label != text) c.to->SetAsString(KMisc::AddNewLabel(c.varNo, label));
                            else if (!text.isEmpty()) c.to->SetAsString(text);
                        } else if (!text.isEmpty()) {
                            c.to->SetAsString(text);
                        }
                    } else if (IsInteger(to) && IsFloat(from)) {
                        // Half goes to the even neighbour.
                        c.to->SetAsFloat(std::nearbyint(c.from->AsFloat()));
                    } else if (IsBlobOrMemo(from)) {
                        // One line: the paragraph breaks go.
                        const QString text = KMisc::RTFtoText(c.from->AsVariant().toByteArray())
                                                 .remove(u'\r')
                                                 .remove(u'\n')
                                                 .trimmed();
                        if (!text.isEmpty()) c.to->SetAsString(text);
                    } else if (IsDate(to)) {
                        c.to->SetAsDateTime(c.from->AsDateTime());
                    } else {
                        // Trimming only decides whether there is anything to store; the value
                        // itself keeps its surrounding blanks.
                        const QString text = c.from->AsString();
                        if (!text.trimmed().isEmpty()) c.to->SetAsString(text);
                    }
                } catch (const std::exception&) {
                    // A value the field refuses leaves it empty; the case is still added.
                }
            }
            // A case id copied from the source stays; a random one is made only when the field is
            // still blank.
            if (id && id->AsString().trimmed().isEmpty()) id->SetAsString(KMisc::RandomKey());
            project.Post();
            ++added;
        }
        // This comes after Post, so stopping here leaves no half-filled case, and the cases added
        // so far remain and are counted.
        if (progress && timer.elapsed() >= 300) {
            timer.restart();
            if (!progress(done, 100.0 * done / total)) break;
        }
    }
    // Runs after a stop by the user as well, because the records already added may have brought
    // new labels with them.
    KMisc::SaveValueLabels();
    KMisc::ClearSecondVlb();
    return added;
}

QString ReportText(int added) {
    if (added <= 0) return QStringLiteral("No new cases have been added!");
    if (added == 1) return QStringLiteral("One new case added!");
    return QString::number(added) + QStringLiteral(" new cases have been added!");
}

void RecordMonitor(const QString& file, const QStringList& keys) {
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Source"),
                        NewFrm::MonitorSource(file, kv::rt::Now(), QFileInfo(file).size()));
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Monitor file"), file);
    // The keys are joined by tabs into one option value; with no keys the value is empty.
    KMisc::SetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Match"), keys.join(u'\t'));
}

}  // namespace JoinAdd
