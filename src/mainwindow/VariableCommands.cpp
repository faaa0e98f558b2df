/*
 * Carries out the commands on cases and variables: adding, deleting, converting, renaming,
 * relabelling and finding duplicates. The work is done on the case table and on the variable
 * descriptors in KMisc::NVar, which have to agree with the table's fields. A change of structure
 * therefore rewrites the table, reads the descriptors again through rereadStructure and only then
 * puts back links or saves properties. Where a loop over the cases switches the controls off, it
 * switches them on again when it fails as well. The duplicate functions form a chain in which
 * DuplicateSearch carries the record numbers and keys from the search to the marking or the
 * deletion.
 */
#include "mainwindow/VariableCommands.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/NumberFormat.h"

namespace MainUnit {

namespace {

// This field is kept apart from the user's variables: EditableVariableNames leaves it out and
// AddCase ignores an entry for it.
const QString kRecordId = QStringLiteral("R3C_N0");

bool isString(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}
bool isInteger(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}
bool isFloat(TFieldType t) {
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}
// Documents and images share these types, so the type alone does not tell them apart;
// fastdb::IsDocVar and fastdb::IsImageVar do.
bool isBlob(TFieldType t) {
    return t == ftBlob || t == ftGraphic;
}
bool isMemo(TFieldType t) {
    return t == ftMemo || t == ftWideMemo;
}

// Throws when there is no table, so the commands can use the reference at once without a test of
// their own.
TAdsTable& caseTable() {
    TAdsTable* t = CaseHost().Table1();
    if (!t) throw kv::rt::Exception(QStringLiteral("No case table is open"));
    return *t;
}

// An empty log function is allowed; the command then runs without leaving an entry.
void logIt(const LogCommand& log, const QString& code, const QString& options, const QString& details, int category) {
    if (log) log(code, options, details, category);
}

// The structure and labels of the case table as it now stands.
void rereadStructure() {
    // The table has to be open for its fields to be read, and the variables come before the labels
    // because the labels hang on their descriptors.
    TAdsTable& t = caseTable();
    if (!t.Active()) t.Open();
    KMisc::ReadStructure(t);
    KMisc::ReadValueLabels();
}

QString lineLabel(const QString& line) {
    return KMisc::TheLabel(line);
}
// A label line has the form 3 = 'Good', which gives "3". A line without an equals sign counts as a
// value as a whole.
QString lineValue(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    return eq < 0 ? line.trimmed() : line.left(eq).trimmed();
}
// A deleted label keeps its line, with an asterisk before the text, as in 3 = '*Good'. The code 3
// thus stays taken, but the label is no longer listed.
bool deletedLabel(const QString& line) {
    return lineLabel(line).startsWith(u'*');
}

// Gives null for a number outside NVar, such as the -1 that LinkToVar uses for no link; the
// callers then do nothing.
KMisc::VariableInfo* varAt(int varNo) {
    if (varNo < 0 || varNo >= int(KMisc::NVar.size())) return nullptr;
    return KMisc::NVar[size_t(varNo)].get();
}

// A field's value as the text a key compares: exact, with null and empty alike.
QString keyText(TField& f) {
    return f.IsNull() ? QString() : f.AsString();
}

}  // namespace

// Stores a typed text in a field of whatever type, or returns false. Numbers and dates are parsed
// before the field is touched, so a text that cannot be read leaves the old value. Exceptions from
// the field also end in false. The caller brings the table into an editing state beforehand and
// posts afterwards, as AddCase does.
bool WriteTypedValue(TField& field, int varNo, const QString& text) {
    const TFieldType type = field.DataType();
    try {
        // Only the exact text "True" gives true; an empty text clears the field, and any other
        // text, "true" included, gives false.
        if (type == ftBoolean) {
            if (text.isEmpty())
                field.Clear();
            else
                field.SetAsBoolean(text == QStringLiteral("True"));
        } else if (isInteger(type)) {
            if (text.trimmed().isEmpty()) {
                field.Clear();
            } else {
                int n = 0;
                if (!kv::rt::TryStrToInt(KMisc::LabelToValue(varNo, text.trimmed()).trimmed(), n)) return false;
                field.SetAsInteger(n);
            }
        } else if (isFloat(type)) {
            if (text.trimmed().isEmpty()) {
                field.Clear();
            } else {
                double d = 0;
                if (!kv::rt::TryStrToFloat(text.trimmed(), d)) return false;
                field.SetAsFloat(d);
            }
        } else if (type == ftDate || type == ftDateTime) {
            if (text.trimmed().isEmpty()) {
                field.Clear();
            } else {
                kv::rt::TDateTime when = 0;
                const bool ok = type == ftDate ? kv::rt::TryStrToDate(text.trimmed(), when)
                                               : kv::rt::TryStrToDateTime(text.trimmed(), when);
                if (!ok) return false;
                field.SetAsDateTime(QDateTime(kv::rt::DateTimeToQDate(when), kv::rt::DateTimeToQTime(when)));
            }
        } else if (isString(type)) {
            // Strings are cut to the field's size but not trimmed, and an empty text is stored as
            // a string instead of clearing the field.
            field.SetAsString(text.left(field.Size()));
        } else {
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Adding a case -------------------------------------------------------------------------

QString NewCaseTextFile(const QString& tempFolder, const QString& variable) {
    // Whoever writes the text of a new case and AddCase, which picks it up, meet through this
    // name. Memo texts carry the .rtf ending too, although AddCase reads them as plain lines.
    return QDir(tempFolder).filePath(variable + QStringLiteral(".rtf"));
}

// Adds one case and returns its record number. A field that cannot be filled does not stop the
// others, and the case is posted all the same; documentFailed tells the caller that at least one
// text file was there but could not be read.
NewCaseResult AddCase(TAdsTable& table, const std::vector<NewCaseEntry>& entries, const QString& tempFolder,
                      const std::map<QString, QString>& images,
                      const std::function<QString(const QString& file)>& storeImage, const LogCommand& log) {
    NewCaseResult result;
    logIt(log, QStringLiteral("RAD"), QString(), QString(), 4);
    table.Append();
    // Starting from null in each field means that a variable without an entry, or with one that
    // fails, ends up empty.
    for (int i = 0; i < table.FieldCount(); ++i) table.Fields()[i]->Clear();
    std::vector<QString> storedFiles;
    for (const NewCaseEntry& e : entries) {
        TField* f = table.FindField(e.variable);
        if (!f || e.variable == kRecordId) continue;
        // The descriptors in NVar run in field order, so the field's index serves as the variable
        // number for the label lookup.
        const int varNo = f->Index();
        const TFieldType type = f->DataType();
        try {
            // A variable with a picture in images takes the image branch below, even when it
            // counts as a document variable.
            if (isBlob(type) && fastdb::IsDocVar(table, e.variable) && !images.count(e.variable)) {
                const QString file = NewCaseTextFile(tempFolder, e.variable);
                // No file means that no text was entered: the field stays null and this is not
                // counted as a failure.
                if (!QFileInfo::exists(file)) continue;
                QFile in(file);
                if (!in.open(QIODevice::ReadOnly)) {
                    result.documentFailed = true;
                    continue;
                }
                f->SetAsVariant(in.readAll());
                storedFiles.push_back(file);
            } else if (isBlob(type)) {
                const auto it = images.find(e.variable);
                if (it == images.end() || !storeImage) continue;
                // The case holds only the reference that storeImage returns, not the picture
                // itself. PackImageStore later reads these references to learn which pictures are
                // in use.
                const QString ref = storeImage(it->second);
                if (!ref.isEmpty()) f->SetAsVariant(ref.toLatin1());
            } else if (isMemo(type)) {
                const QString file = NewCaseTextFile(tempFolder, e.variable);
                if (!QFileInfo::exists(file)) continue;
                QStringList lines;
                try {
                    KMisc::RobustLoadFromFile(lines, file);
                } catch (const std::exception&) {
                    result.documentFailed = true;
                    continue;
                }
                f->SetAsString(lines.join(QStringLiteral("\r\n")));
                storedFiles.push_back(file);
            } else {
                // The answer is not needed here: a number or date that cannot be read leaves the
                // field null.
                WriteTypedValue(*f, varNo, e.text);
            }
        } catch (const std::exception&) {
            // One field that cannot be stored leaves the rest of the case.
        }
    }
    table.Post();
    // Read straight after Post, while the table still stands on the new case.
    result.record = table.AdsGetRecordNum();
    // The texts are removed only once the case holding them is stored.
    for (const QString& file : storedFiles) QFile::remove(file);
    KMisc::ProjectModified = true;
    return result;
}

// ---- Deleting cases -----------------------------------------------------------------------

int DeleteCases(TAdsTable& table, const std::vector<quint32>& records, const LogCommand& log) {
    int count = 0;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        for (quint32 r : records) {
            table.AdsGotoRecord(r);
            // A jump to a record that is gone can end on another case. Comparing the number keeps
            // that case from being deleted in its place, and the record is not counted.
            if (table.Eof() || table.AdsGetRecordNum() != r) continue;
            table.Delete();
            ++count;
        }
    } catch (...) {
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    CaseHost().SetFastBrowsing(false);
    logIt(log, QStringLiteral("RDE"), QString::number(count) + QStringLiteral(" cases deleted"), QString(), 4);
    // Packing waits until the loop is over. It drops the deleted rows from a dBASE table and
    // closes the gaps, which renumbers the rows behind them, and the numbers in records would then
    // point to other cases.
    table.PackTable();
    CaseHost().Table1EnableControls();
    KMisc::ProjectModified = true;
    return count;
}

// ---- Deleting and reordering variables --------------------------------------------------------

QStringList EditableVariableNames(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        const QString n = table.Fields()[i]->FieldName();
        if (n != kRecordId) names << n;
    }
    return names;
}

DeletedVariables DeleteVariables(const QStringList& names, const LogCommand& log) {
    DeletedVariables what;
    if (names.isEmpty()) return what;
    TAdsTable& t = caseTable();
    logIt(log, QStringLiteral("VDE"), names.join(u' '), QString(), 3);
    // The kinds of the variables are noted now because their fields no longer exist after the
    // restructuring.
    for (const QString& n : names) {
        TField* f = t.FindField(n);
        if (!f || !isBlob(f->DataType())) continue;
        if (fastdb::IsImageVar(t, n))
            what.image = true;
        else
            what.document = true;
    }
    // Links to borrowed labels are kept by variable number, and a deleted field shifts the numbers
    // behind it: with variable 2 gone, a link to 5 has to become 4. GetLinkedVar therefore comes
    // before the rewrite and ResetLinkedVar after the structure is read again, while
    // ForgetLinkedVar ends the matter on failure.
    KMisc::GetLinkedVar();
    try {
        const bool wasActive = t.Active();
        t.Close();
        try {
            const QString file = t.FileName();
            // The three texts name the fields to add, to delete and to change, in this order; here
            // only the second is used.
            t.Restructure(QString(), names.join(u';'), QString(), {},
                          [&] { fastdb::JournalStructureForRewrite(file); });
        } catch (...) {
            // After a failure the table goes back to being open or closed as it was found; after a
            // success it is always opened, since rereading needs it.
            if (wasActive) t.Open();
            throw;
        }
        t.Open();
    } catch (...) {
        KMisc::ForgetLinkedVar();
        throw;
    }
    rereadStructure();
    KMisc::ResetLinkedVar();
    // The journal goes only once the table, the descriptors and the links agree again.
    QFile::remove(fastdb::StructureJournalPath(t.FileName()));
    KMisc::SaveValueLabels();
    return what;
}

// Deletes the pictures that no case refers to and returns their number. The first pass collects
// the keys found in the image variables, the second walks the store and drops each row whose key
// is not among them.
int PackImageStore(TAdsTable& cases, TDataSet& images) {
    std::set<qint64> used;
    QStringList imageVars;
    for (int i = 0; i < cases.FieldCount(); ++i) {
        TField* f = cases.Fields()[i];
        if (isBlob(f->DataType()) && fastdb::IsImageVar(cases, f->FieldName())) imageVars << f->FieldName();
    }
    // Record numbers start at 1, so 0 can stand for having no place to return to.
    const quint32 was = cases.Active() && !cases.Eof() ? cases.AdsGetRecordNum() : 0;
    const bool filtered = cases.Filtered();
    // A case hidden by the filter still owns its pictures; with the filter left on they would be
    // taken for unused and deleted.
    cases.SetFiltered(false);
    for (cases.First(); !cases.Eof(); cases.Next())
        for (const QString& n : imageVars) {
            // The key is the part before the first tab, with or without its prefix: "IMG=1234", a
            // tab and a caption give 1234. A text that is no number adds no key.
            QString ref = cases.FieldByName(n)->AsString().section(u'\t', 0, 0).trimmed();
            if (ref.startsWith(QStringLiteral("IMG="))) ref = ref.mid(4);
            bool ok = false;
            const qint64 key = ref.trimmed().toLongLong(&ok);
            if (ok) used.insert(key);
        }
    cases.SetFiltered(filtered);
    if (was) cases.AdsGotoRecord(was);
    if (!images.Active()) images.Open();
    int dropped = 0;
    images.First();
    while (!images.Eof()) {
        const qint64 key = images.FieldByName(QStringLiteral("MMRandomKey"))->AsLargeInt();
        if (used.count(key)) {
            images.Next();
            continue;
        }
        // There is no Next here because the table stands on the following row after a deletion;
        // moving on would skip that row.
        images.Delete();
        ++dropped;
    }
    return dropped;
}

void ReorderVariables(const QStringList& order, const LogCommand& log) {
    logIt(log, QStringLiteral("VRE"), QString(), QString(), 3);
    // Moving fields changes the variable numbers just as deleting does, so the links go through
    // the same steps as in DeleteVariables.
    KMisc::GetLinkedVar();
    try {
        fastdb::ReorderDbaseFields(order);
    } catch (...) {
        KMisc::ForgetLinkedVar();
        throw;
    }
    rereadStructure();
    KMisc::ResetLinkedVar();
    QFile::remove(fastdb::StructureJournalPath(caseTable().FileName()));
}

// The index to is the place the item has afterwards: moving 0 to 2 in A, B, C gives B, C, A. False
// means that nothing changed, be it for a bad index or for an item already in place.
bool MoveListItem(QStringList& items, int from, int to) {
    if (from < 0 || from >= items.size() || to < 0 || to >= items.size() || from == to) return false;
    items.move(from, to);
    return true;
}

// ---- Filename -> Document -------------------------------------------------------------------

bool DocumentFound(const QString& fileName, const QString& projectFolder) {
    const QString f = fileName.trimmed();
    if (f.isEmpty()) return false;
    const QString ext = QFileInfo(f).suffix().toUpper();
    // The dots on both sides force a match of the whole ending: "DO" is looked for as ".DO." and
    // is not found, although ".DOC." begins with the same letters.
    if (ext.isEmpty() || !QStringLiteral(".DOCX.DOC.TXT.PDF.HTM.HTML.RTF.").contains(u'.' + ext + u'.')) return false;
    // The name is tried as it stands first and under the project folder second; FilenameToDocument
    // follows the same order when it builds the path.
    if (QFileInfo(f).isFile()) return true;
    return !projectFolder.isEmpty() && QFileInfo(QDir(projectFolder).filePath(f)).isFile();
}

DocVarName CheckDocVarName(TAdsTable& table, QString& name) {
    if (!KMisc::ValidVarName(name)) return DocVarName::Invalid;
    TField* f = table.FindField(name);
    if (!f) return DocVarName::Ok;
    // An existing blob field can take the documents as it is, because FilenameToDocument creates a
    // field only when the name is free.
    return isBlob(f->DataType()) ? DocVarName::Overwrite : DocVarName::WrongType;
}

// Fills target with the converted contents of the files named in source and returns the number of
// cases stored. A case whose file is not found, or whose conversion comes back empty, keeps what
// it had in target.
int FilenameToDocument(const QString& source, const QString& target, const QString& projectFolder,
                       const std::function<QByteArray(const QString& file)>& convert) {
    TAdsTable& t = caseTable();
    if (!t.FindField(target)) {
        t.Close();
        try {
            t.Restructure(target + QStringLiteral(",BINARY,10"), QString(), QString());
        } catch (...) {
            t.Open();
            throw;
        }
        t.Open();
        rereadStructure();
        // A new binary field could hold an image just as well, so it is marked as a document, and
        // this mark is what SaveStructure then keeps.
        KMisc::SetAsDocument(target, QString());
        KMisc::SaveStructure();
    }
    int stored = 0;
    // The fields are looked up only now, since closing and reopening the table above can replace
    // the field objects.
    TField* src = t.FindField(source);
    TField* dst = t.FindField(target);
    if (!src || !dst) return 0;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    const quint32 was = t.Active() && !t.Eof() ? t.AdsGetRecordNum() : 0;
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            QString file = src->AsString().trimmed();
            if (!DocumentFound(file, projectFolder)) continue;
            if (!QFileInfo(file).isFile()) file = QDir(projectFolder).filePath(file);
            const QByteArray rtf = convert(file);
            if (rtf.isEmpty()) continue;
            t.Edit();
            dst->SetAsVariant(rtf);
            t.Post();
            ++stored;
        }
    } catch (...) {
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    if (was) t.AdsGotoRecord(was);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    if (stored) KMisc::ProjectModified = true;
    return stored;
}

// ---- The Transform submenu ---------------------------------------------------------------------

namespace {
// One conversion under its two names, that of the main menu and that of the pop-up. An empty name
// means that this menu has no such item.
struct TransformItem {
    const char* menu;
    const char* popup;
};
// The conversions in menu order; "Nominal -> Date" and "Nominal -> Date && Time" exist in the
// pop-up only.
const TransformItem kItems[] = {
    {"asNominal", "IntoNominal"},           {"asDocument", "intoDocument"},
    {"StringNumeric2", "StringNumeric1"},   {"StringDate1", "StringDate2"},
    {"StringDateTime1", "StringDateTime2"}, {"asInteger", "intoInteger"},
    {"asString2", "intoString2"},           {"AsNominal2", "IntoNominal2"},
    {"asFloat", "intoFloat"},               {"AsString3", "intoString3"},
    {"AsNominal3", "IntoNominal3"},         {"asString", "intoString"},
    {"", "NominalDate1"},                   {"", "NominalDateTime1"},
    {"DateString2", "DateString1"},         {"DateNominal2", "DateNominal1"},
    {"DocumentToString", "DocumentToString2"}, {"FilenameDocument1", "FilenameDocuments1"},
    {"Binning2", "Binning1"},               {"TransformDate2", "TransformDate1"},
};
}  // namespace

QStringList TransformItemNames(bool popup) {
    QStringList names;
    for (const TransformItem& i : kItems) {
        const char* n = popup ? i.popup : i.menu;
        if (*n) names << QString::fromLatin1(n);
    }
    return names;
}

// Works out the submenu for one variable. The shown items and the enabled state are set
// independently: a read-only variable still gets the list for its type, but with enabled false.
TransformMenu TransformMenuFor(const TransformInput& in) {
    TransformMenu m;
    m.caption = QStringLiteral("Transform ") + in.name;
    const TFieldType t = in.type;
    // A Boolean variable or an image has no conversions, so the submenu is disabled for it.
    const bool convertible = isString(t) || isInteger(t) || isFloat(t) || t == ftDate || t == ftDateTime ||
                             isMemo(t) || (isBlob(t) && in.documentVariable);
    m.enabled = convertible && !in.readOnly && in.mayModifyVariables;
    auto show = [&](const char* menuName, const char* popupName) {
        const char* n = in.popup ? popupName : menuName;
        if (*n) m.shown.insert(QString::fromLatin1(n));
    };
    // This item is shown for each type. It is not in kItems, so TransformItemNames does not list
    // it.
    show("ComputeNumber2", "ComputeNumber1");
    if (isString(t)) {
        show("asDocument", "intoDocument");
        show("asNominal", "IntoNominal");
        show("StringNumeric2", "StringNumeric1");
        show("StringDate1", "StringDate2");
        show("StringDateTime1", "StringDateTime2");
        m.recodeEnabled = true;
        if (in.documentFound) show("FilenameDocument1", "FilenameDocuments1");
    } else if (isInteger(t) && in.hasLabels) {
        // An integer with labels is a nominal variable and has to be tested before the plain
        // integers, which get other items. The two date conversions below have no main menu name,
        // so show adds them for the pop-up only.
        show("asString", "intoString");
        show("", "NominalDate1");
        show("", "NominalDateTime1");
        m.recodeEnabled = true;
    } else if (isInteger(t)) {
        show("asFloat", "intoFloat");
        show("AsString3", "intoString3");
        show("AsNominal3", "IntoNominal3");
        show("Binning2", "Binning1");
        m.recodeEnabled = true;
    } else if (isFloat(t)) {
        show("asInteger", "intoInteger");
        show("asString2", "intoString2");
        show("AsNominal2", "IntoNominal2");
        show("Binning2", "Binning1");
        m.recodeEnabled = true;
    } else if (t == ftDate) {
        show("DateString2", "DateString1");
        show("DateNominal2", "DateNominal1");
        show("TransformDate2", "TransformDate1");
    } else if (t == ftDateTime) {
        show("DateString2", "DateString1");
        show("TransformDate2", "TransformDate1");
    } else if (isBlob(t)) {
        // Images reach this branch too, but for them enabled is already false.
        show("DocumentToString", "DocumentToString2");
    } else if (isMemo(t)) {
        show("asDocument", "intoDocument");
    }
    return m;
}

// ---- The variable editor ------------------------------------------------------------------------

QStringList ShownLabels(const QStringList& labelLines) {
    QStringList out;
    for (const QString& line : labelLines)
        if (!deletedLabel(line)) out << lineLabel(line);
    return out;
}

// Brings the stored label lines into agreement with an edited list. Labels no longer listed are
// marked as deleted, listed ones that are unknown are added, and the codes of the others stay as
// they are.
void SaveLabelList(int labelVarNo, const QStringList& listed) {
    KMisc::VariableInfo* v = varAt(labelVarNo);
    if (!v) return;
    for (QString& line : v->ValueLabel) {
        if (deletedLabel(line)) continue;
        const QString label = lineLabel(line);
        const bool kept = std::any_of(listed.begin(), listed.end(),
                                      [&](const QString& l) { return l.compare(label, Qt::CaseInsensitive) == 0; });
        // The asterisk goes right behind the opening quote, turning 3 = 'Good' into 3 = '*Good',
        // which is the form deletedLabel looks for.
        const qsizetype q = line.indexOf(u'\'');
        if (!kept && q >= 0) line.insert(q + 1, u'*');
    }
    // LabelToValue hands back a text it does not know, so an unchanged answer marks the label as
    // new.
    for (const QString& l : listed)
        if (KMisc::LabelToValue(labelVarNo, l) == l) KMisc::AddNewLabel(labelVarNo, l);
}

// Changes the text of a label and keeps its code: 3 = 'Good' becomes 3 = 'Fine'. The cases need no
// change because they hold the code 3. Everything behind the first quote is replaced.
void EditLabel(int labelVarNo, const QString& oldLabel, const QString& newLabel) {
    KMisc::VariableInfo* v = varAt(labelVarNo);
    if (!v) return;
    for (QString& line : v->ValueLabel) {
        if (lineLabel(line) != oldLabel) continue;
        const qsizetype q = line.indexOf(u'\'');
        if (q < 0) continue;
        line = line.left(q + 1) + newLabel + u'\'';
    }
}

void FixMissing(std::array<QString, 3>& e, std::array<int, 3>& l) {
    if (e[1].isEmpty() && !e[2].isEmpty()) std::swap(e[1], e[2]);
    if (e[0].isEmpty() && !e[1].isEmpty()) std::swap(e[0], e[1]);
    if (l[1] <= 0 && l[2] > 0) {
        l[1] = l[2];
        l[2] = 0;
    }
    if (l[0] <= 0 && l[1] > 0) {
        l[0] = l[1];
        l[1] = 0;
    }
}

bool MissingKeyAccepted(const QString& typeText, QChar key, int caret, QChar decimalSeparator) {
    // The two texts are those VariableTypeText gives and have to be changed together. For all
    // other types, nominal ones included, any key is accepted.
    const bool integer = typeText == QStringLiteral("Integer");
    if (!integer && typeText != QStringLiteral("Floating point")) return true;
    if (key == u'\b') return true;
    if (key == u'-') return caret == 0;
    // QChar::isDigit also accepts the digits of other scripts, hence the limit to ASCII.
    if (key.isDigit() && key.unicode() < 128) return true;
    if (key == u'.' || key == decimalSeparator) return !integer;
    return false;
}

QString VariableTypeText(TAdsTable& table, const QString& name) {
    TField* f = table.FindField(name);
    if (!f) return QStringLiteral("Unknown");
    const TFieldType t = f->DataType();
    if (t == ftString || t == ftFixedChar) return QStringLiteral("String (%1)").arg(f->Size());
    if (t == ftWideString || t == ftFixedWideChar) return QStringLiteral("Unicode string (%1)").arg(f->Size());
    if (isInteger(t))
        return KMisc::AnyLabel(KMisc::GetVarNo(name)) ? QStringLiteral("Nominal/Ordinal") : QStringLiteral("Integer");
    if (t == ftBoolean) return QStringLiteral("Boolean");
    if (isFloat(t)) return QStringLiteral("Floating point");
    if (t == ftDate) return QStringLiteral("Date");
    // Qt menus and labels show a doubled ampersand as a single one; a lone one would mark a
    // shortcut key.
    if (t == ftDateTime) return QStringLiteral("Date && Time");
    if (isBlob(t)) return fastdb::IsDocVar(table, name) ? QStringLiteral("Document") : QStringLiteral("Image");
    if (isMemo(t)) return QStringLiteral("Plain text");
    return QStringLiteral("Unknown");
}

// Returns false with nothing changed when the new name is empty, the same as before or already
// taken. Otherwise the field, its descriptor, the labels and the caller's description template all
// move to the new name.
bool RenameVariable(const QString& oldName, const QString& newName, QString& descriptionTemplate,
                    const LogCommand& log) {
    if (newName == oldName || newName.isEmpty()) return false;
    TAdsTable& t = caseTable();
    if (t.FindField(newName)) {
        KMisc::ErrorMessage(QStringLiteral("Variable name already exists!"));
        return false;
    }
    const QString definition = fastdb::GetFieldStr(oldName);
    // A rename keeps every field in its place, so the borrowed-label links, kept by number, hold.
    fastdb::RenameField(t.FileName(), oldName, newName, definition);
    KMisc::SetLpjOption(QStringLiteral("OPERATIONS"), oldName, newName);
    logIt(log, QStringLiteral("VRN"),
          KMisc::Bold(QStringLiteral("Rename: ")) + oldName + QStringLiteral("\r\n") +
              KMisc::Bold(QStringLiteral("Into: ")) + newName,
          oldName + u'\t' + newName, 3);
    // The template names variables in braces, so {AGE} becomes {YEARS} while a plain AGE in the
    // text is left alone.
    descriptionTemplate.replace(u'{' + oldName + u'}', u'{' + newName + u'}', Qt::CaseInsensitive);
    // The descriptor keeps its properties under the new name before the structure is read again.
    if (KMisc::VariableInfo* v = KMisc::GetVar(oldName)) v->Name = newName;
    KMisc::SaveStructure();
    // By now the saved structure carries the new name, so the journal has served its purpose.
    QFile::remove(fastdb::StructureJournalPath(t.FileName()));
    rereadStructure();
    KMisc::SaveValueLabels();
    return true;
}

bool ResizeStringVariable(const QString& name, int size) {
    TAdsTable& t = caseTable();
    TField* f = t.FindField(name);
    if (!f || size < 1 || size == f->Size()) return false;
    // The definition lists the old name, the new name, the type and the size; giving the same name
    // twice changes the field without renaming it.
    fastdb::ChangeField(name + u',' + name + u',' + KMisc::StringFieldType + u',' + QString::number(size));
    rereadStructure();
    // Set after the structure is read again, so that the width lands in the current descriptor,
    // and saved right after.
    if (KMisc::VariableInfo* v = KMisc::GetVar(name)) v->DisplayWidth = quint32(size);
    KMisc::SaveStructure();
    return true;
}

void MemoToDocument(const QString& name) {
    TAdsTable& t = caseTable();
    if (!t.FindField(name)) return;
    const bool wasActive = t.Active();
    const QString dbf = t.FileName();
    auto reopen = [&] {
        if (wasActive && !t.Active()) t.Open();
    };
    // The table is closed before its files are copied, so that the copies do not miss changes
    // still held by the open table.
    t.Close();
    try {
        // The copies are what the user falls back on, so nothing changes without them.
        for (const QString& ext : {QStringLiteral(".DBF"), QStringLiteral(".FPT")}) {
            const QString from = KMisc::CompanionFile(dbf, ext);
            // The copy of DATA.DBF is named DATA.~DBF, and the memo file follows the same pattern.
            const QString to = KMisc::CompanionFile(dbf, QStringLiteral(".~") + ext.mid(1));
            if (!QFileInfo::exists(from)) continue;
            // QFile::copy refuses to overwrite, so the copy of an earlier conversion has to go
            // first.
            QFile::remove(to);
            if (!QFile::copy(from, to)) throw kv::rt::EInOutError(QStringLiteral("Cannot write file \"%1\"").arg(to));
        }
        t.Restructure(QString(), QString(), name + u',' + name + QStringLiteral(",binary,10,2"));
    } catch (...) {
        try {
            reopen();
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    reopen();
    rereadStructure();
    // The field is binary now, and only this mark makes it a document instead of an image.
    KMisc::SetAsDocument(name, QString());
    KMisc::SaveStructure();
}

// ---- Reordering value labels ----------------------------------------------------------------

std::vector<int> LabelSharers(int ownerNo) {
    // Returns the owner together with the variables that borrow its labels, in ascending order.
    // ReorderLabels has to recode all of them, since the same code stands for the same label in
    // each.
    std::vector<int> out;
    for (int i = 0; i < int(KMisc::NVar.size()); ++i)
        if (i == ownerNo || KMisc::NVar[size_t(i)]->LinkToVar == ownerNo) out.push_back(i);
    return out;
}

QString LabelRecodeJournalPath(TAdsTable& table) {
    return fastdb::LabelJournalPath(table.FileName());
}

bool RecoverLabelRecode(TAdsTable& table) {
    return fastdb::RecoverLabelJournal(table.FileName());
}

// Puts the labels of a variable in a new order and recodes the cases to match. Renumber hands out
// the codes 1 to n in the new order; KeepCodes deals the existing codes out again. With A, B, C
// under 5, 7, 9 and the new order C, A, B, renumbering gives C 1, A 2, B 3, while keeping the
// codes gives C 5, A 7, B 9. The returned mode tells which was used.
LabelOrderMode ReorderLabels(TAdsTable& table, int ownerNo, const QStringList& newOrder) {
    KMisc::VariableInfo* owner = varAt(ownerNo);
    if (!owner) return LabelOrderMode::Renumber;
    // An edit still open is stored first, so that its value is among those scanned and recoded.
    if (table.State() != dsBrowse) table.Post();
    // Old order: the codes and labels of the lines not deleted.
    QStringList codes, labels;
    for (const QString& line : owner->ValueLabel)
        if (!deletedLabel(line)) {
            codes << lineValue(line);
            labels << lineLabel(line);
        }
    const int n = int(labels.size());
    // p(i): new place of old label i. Labels missing from newOrder keep their old places.
    std::vector<int> place(size_t(n), -1);
    QStringList ordered;
    for (const QString& l : newOrder)
        if (labels.contains(l) && !ordered.contains(l)) ordered << l;
    for (const QString& l : labels)
        if (!ordered.contains(l)) ordered << l;
    // For old labels A, B, C and the new order C, A, B the places are 1, 2, 0.
    for (int i = 0; i < n; ++i) place[size_t(i)] = int(ordered.indexOf(labels[i]));

    const std::vector<int> sharers = LabelSharers(ownerNo);
    std::vector<TField*> fields;
    std::vector<int> fieldNos;
    for (int v : sharers)
        if (TField* f = table.FindField(KMisc::NVar[size_t(v)]->Name)) {
            fields.push_back(f);
            // ReplaceFieldValues addresses a field by its number in the table's core, so these
            // numbers are kept beside the field objects.
            fieldNos.push_back(table.Core().fieldNo(f->FieldName()));
        }
    const QString sysMissF = kv::rt::FloatToStr(KMisc::SysMiss);
    const QString sysMissI = QString::number(KMisc::MissingInt);

    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    const quint32 was = !table.Eof() ? table.AdsGetRecordNum() : 0;
    const bool filtered = table.Filtered();
    // Runs on success and on failure alike. The filter is put back before the jump, so that the
    // return to the old case comes last.
    auto restore = [&] {
        table.SetFiltered(filtered);
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        if (was) table.AdsGotoRecord(was);
    };
    LabelOrderMode mode = LabelOrderMode::Renumber;
    QStringList newLines;
    const QString journal = LabelRecodeJournalPath(table);
    try {
        // Cases hidden by the filter have to be recoded too; otherwise their old codes would stand
        // for other labels afterwards.
        table.SetFiltered(false);
        table.AdsSetIndexByOrder(0);
        for (table.First(); !table.Eof() && mode == LabelOrderMode::Renumber; table.Next())
            for (TField* f : fields) {
                const QString v = keyText(*f);
                // One value that is neither a live code nor a missing-value mark is enough to rule
                // out renumbering. With codes 1, 2, 7 and a stray 3 in the data, the new code 3
                // would give that stray value a label. The first pass settles this for all fields
                // before any code is worked out.
                if (!codes.contains(v) && v != sysMissF && v != sysMissI) {
                    mode = LabelOrderMode::KeepCodes;
                    break;
                }
            }
        // The new codes are gathered first and written as one new table swapped in whole, so
        // that a process killed half way leaves no case recoded under the old labels.
        std::map<std::pair<quint32, int>, QByteArray> recoded;
        for (table.First(); !table.Eof(); table.Next())
            for (size_t k = 0; k < fields.size(); ++k) {
                const QString old = keyText(*fields[k]);
                const int i = int(codes.indexOf(old));
                if (i < 0) continue;
                const int p = place[size_t(i)];
                const QString code = mode == LabelOrderMode::Renumber ? QString::number(p + 1) : codes[p];
                // Only codes that change are gathered; when none does, the table is not rewritten
                // and just the label lines are saved.
                if (code != old) recoded[{table.AdsGetRecordNum(), fieldNos[k]}] = code.toUtf8();
            }
        for (int k = 0; k < n; ++k)
            newLines << (mode == LabelOrderMode::Renumber ? QString::number(k + 1) : codes[k]) + QStringLiteral(" = '") +
                            ordered[k] + u'\'';
        if (!recoded.empty()) {
            // The label file as it will be, for the journal.
            const QStringList oldLines = owner->ValueLabel;
            // ValueLabelFileLines builds its text from the descriptors, so the new lines are put
            // in for this one call and taken out again, because the table does not hold the new
            // codes yet.
            owner->ValueLabel = newLines;
            const QStringList fileLines = KMisc::ValueLabelFileLines();
            owner->ValueLabel = oldLines;
            try {
                table.ReplaceFieldValues(
                    [&](quint32 record, int field) -> const QByteArray* {
                        // A null answer leaves the stored value as it is.
                        const auto it = recoded.find({record, field});
                        return it == recoded.end() ? nullptr : &it->second;
                    },
                    [&] { fastdb::WriteSwapJournal(journal, kv::dbf::DbfTable::rewritePath(table.FileName()), fileLines); },
                    fieldNos);
            } catch (...) {
                // A failure while the files were being swapped may still have put the new table
                // in place: the journal tells, and then the new labels stand. A swap left pending
                // keeps its journal for the next opening.
                if (QFileInfo::exists(kv::dbf::DbfTable::rewritePath(table.FileName())) || !RecoverLabelRecode(table))
                    throw;
            }
        }
        owner->ValueLabel = newLines;
        owner->ValueLabel2.Clear();
        KMisc::SaveValueLabels();
        // The journal is deleted only after the labels are saved; before that it is the record of
        // labels that match the new table.
        QFile::remove(journal);
    } catch (...) {
        if (table.State() != dsBrowse) table.Cancel();
        restore();
        throw;
    }
    restore();
    KMisc::ProjectModified = true;
    return mode;
}

// ---- Duplicates ---------------------------------------------------------------------------------

QString DocumentKeyPart(const QString& plainText) {
    // Blanks, tabs and line breaks are left out of the digest, so two texts that differ only in
    // layout get the same one. The first ten characters are put in front as they stand, so a
    // difference in spacing there still keeps the keys apart.
    QString compact;
    compact.reserve(plainText.size());
    for (QChar c : plainText)
        if (c.unicode() > 32) compact += c;
    const QByteArray digest = QCryptographicHash::hash(compact.toUtf8(), QCryptographicHash::Sha256).toHex();
    return plainText.left(10) + u'-' + QString::fromLatin1(digest);
}

// Builds the text by which two cases are compared. The marking and the deletion build it again, so
// they need the same variables and the same plainText as the search; otherwise the keys do not
// match.
QString DuplicateKey(TAdsTable& table, const QStringList& variables,
                     const std::function<QString(TField&)>& plainText) {
    QString key;
    for (const QString& name : variables) {
        TField* f = table.FindField(name);
        if (!f) {
            key += u'\t';
            continue;
        }
        const TFieldType t = f->DataType();
        if ((isBlob(t) || isMemo(t)) && plainText)
            key += DocumentKeyPart(plainText(*f));
        else
            key += keyText(*f);
        // The tab after each part keeps neighbours apart: "ab" with "c" and "a" with "bc" would
        // otherwise both read "abc". A variable that is missing adds an empty part.
        key += u'\t';
    }
    return key;
}

// The numbers match the labels that WriteDuplicateIndicator gives the variable and the limits in
// DuplicateFilter.
int DuplicateSearch::Indicator(quint32 record) const {
    if (duplicates.count(record)) return 3;
    if (primaries.count(record)) return 2;
    return 1;
}

int DuplicateSearch::GroupOf(const QString& key) const {
    // The group number is the place of the key's first entry in the sorted list, so the numbers
    // can have gaps: with the keys A, A, B group A is 0 and B is 2. The search needs keys to be
    // sorted, as FindDuplicates leaves it.
    auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(key, quint32(0)));
    return int(it - keys.begin());
}

// Takes a whole group out of the result: its cases count as unique from then on and
// DeleteDuplicates passes them by. The list keys stays complete, so the group numbers do not
// shift.
void DuplicateSearch::Keep(const QString& key) {
    for (const auto& [k, r] : keys)
        if (k == key) {
            duplicates.erase(r);
            primaries.erase(r);
        }
    duplicateKeys.erase(key);
}

DuplicateSearch FindDuplicates(TAdsTable& table, const QStringList& variables,
                               const std::function<QString(TField&)>& plainText) {
    DuplicateSearch s;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    const quint32 was = !table.Eof() ? table.AdsGetRecordNum() : 0;
    try {
        for (table.First(); !table.Eof(); table.Next())
            s.keys.emplace_back(DuplicateKey(table, variables, plainText), table.AdsGetRecordNum());
    } catch (...) {
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    if (was) table.AdsGotoRecord(was);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    // Sorting by key and record number makes the lowest record of a group its primary.
    std::sort(s.keys.begin(), s.keys.end());
    // For records 4, 9 and 12 with one key, the first step makes 9 a duplicate and 4 the primary.
    // The second adds 12 and does not make 9 a primary, because it is a duplicate already. The key
    // stays tied to 4, since emplace does not replace an entry.
    for (size_t i = 1; i < s.keys.size(); ++i)
        if (s.keys[i].first == s.keys[i - 1].first) {
            s.duplicates.insert(s.keys[i].second);
            if (!s.duplicates.count(s.keys[i - 1].second)) s.primaries.insert(s.keys[i - 1].second);
            s.duplicateKeys.emplace(s.keys[i].first, s.keys[i - 1].second);
        }
    return s;
}

// Writes the indicator, and the group number when index is given, into the cases, creating the
// variables that do not exist yet.
void WriteDuplicateIndicator(const DuplicateSearch& search, const QStringList& variables, const QString& indicator,
                             const QString& index, const std::function<QString(TField&)>& plainText) {
    TAdsTable& t = caseTable();
    QStringList missing;
    for (const QString& n : {indicator, index})
        if (!n.isEmpty() && !t.FindField(n)) missing << n + QStringLiteral(",Integer,4,NULL");
    if (!missing.isEmpty()) {
        KMisc::GetLinkedVar();
        t.Close();
        try {
            t.Restructure(missing.join(u';'), QString(), QString());
        } catch (...) {
            KMisc::ForgetLinkedVar();
            t.Open();
            throw;
        }
        t.Open();
        rereadStructure();
        KMisc::ResetLinkedVar();
    }
    const int ind = KMisc::GetVarNo(indicator);
    if (KMisc::VariableInfo* v = varAt(ind)) {
        // The variable gets labels of its own: a link to another variable's labels is cut, and
        // labels it had before are replaced.
        v->LinkToVar = -1;
        v->ValueLabel = QStringList{QStringLiteral("1 = 'Unique'"), QStringLiteral("2 = 'Primary'"),
                                    QStringLiteral("3 = 'Duplicate'")};
    }
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
    TField* fi = t.FindField(indicator);
    TField* fx = index.isEmpty() ? nullptr : t.FindField(index);
    if (!fi) return;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            const quint32 r = t.AdsGetRecordNum();
            t.Edit();
            fi->SetAsInteger(search.Indicator(r));
            if (fx) fx->SetAsInteger(search.GroupOf(DuplicateKey(t, variables, plainText)));
            t.Post();
        }
    } catch (...) {
        // An edit cut short by the failure is dropped before the controls come back.
        if (t.State() != dsBrowse) t.Cancel();
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    t.First();
    KMisc::ProjectModified = true;
}

int DeleteDuplicates(TAdsTable& table, const DuplicateSearch& search, const QStringList& variables,
                     const std::function<QString(TField&)>& plainText, const std::function<void(quint32)>& notIdentical) {
    int deleted = 0;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        // Goes from the highest record number down and packs only after the loop, so that the
        // numbers still to be visited keep pointing to their cases.
        for (auto it = search.duplicates.rbegin(); it != search.duplicates.rend(); ++it) {
            table.AdsGotoRecord(*it);
            if (table.Eof()) continue;
            // The key is built afresh because the case may have been changed since the search. It
            // is deleted only if its present key still belongs to a group of duplicates; otherwise
            // it stays and is reported.
            if (search.duplicateKeys.count(DuplicateKey(table, variables, plainText))) {
                table.Delete();
                ++deleted;
            } else if (notIdentical) {
                notIdentical(*it);
            }
        }
        // Packing renumbers the records, so the search result no longer fits the table afterwards.
        if (deleted) table.PackTable();
    } catch (...) {
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    table.First();
    if (deleted) KMisc::ProjectModified = true;
    return deleted;
}

QString DuplicateFilter(const QString& indicator, int choice) {
    // With the indicator's values 1 to 3, choice 1 shows the duplicates alone, choice 2 the unique
    // and primary cases, and any other choice the primaries together with their duplicates.
    switch (choice) {
        case 1:
            return u'(' + indicator + QStringLiteral(">2)");
        case 2:
            return u'(' + indicator + QStringLiteral("<3)");
        default:
            return u'(' + indicator + QStringLiteral(">1)");
    }
}

}  // namespace MainUnit
