/*
 * Holds the logic behind defining variables and making a blank project from them, or adding them
 * to the open one. AddVariable checks an entry and turns it into a grid row whose shown type and
 * extra text carry all that is needed later. DefineFields translates the rows into field
 * definitions gathered in fastdb, and SaveStructData then writes descriptions, labels, links and
 * decimals into the descriptors. That order is fixed, because a descriptor can only be found once
 * its field has been created. DataTypeof is the link between the shown type text and the type
 * codes both steps switch on.
 */
#include "import/data/NewFile.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/NewProjectServices.h"
#include "platform/dataimport/ForeignVariables.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/Exceptions.h"

#include <QFileInfo>
#include <QSet>

#include <exception>

namespace NewFile {

bool CreationMode = false;

namespace {

// Only plain A to Z count, so accented capitals are refused in names.
bool isUpperLetter(QChar c) {
    return c >= u'A' && c <= u'Z';
}

// The field a row makes, by its type code.
void defineField(const VarRow& row) {
    // Codes 0 to 7 are positions in DataTypeList; 10 to 12 are the worked-out forms Integer, Float
    // and String.
    switch (DataTypeof(row.shownType)) {
        // A nominal variable is stored as an integer code, just like a plain integer; its labels
        // are kept in the descriptor.
        case 0:
        case 10: fastdb::CreateField(row.name, QStringLiteral("I"), 4, 0); break;
        case 2: fastdb::CreateField(row.name, QStringLiteral("D"), 10, 0); break;
        case 3: fastdb::CreateField(row.name, QStringLiteral("Z"), 10, 0); break;
        case 4: fastdb::CreateField(row.name, QStringLiteral("L"), 1, 0); break;
        case 6: fastdb::CreateField(row.name, QStringLiteral("T"), 10, 0); break;
        case 7: fastdb::CreateField(row.name, QStringLiteral("G"), 4, 0); break;
        // For floats the extra text holds the number of decimals, for strings in the next case the
        // length.
        case 11: fastdb::CreateField(row.name, QStringLiteral("B"), 10, row.extra.toInt()); break;
        case 12: fastdb::CreateField(row.name, KMisc::StringFieldType, row.extra.toInt(), 0); break;
        // Reached by "Numeric" and "Short String" as well, since AddVariable replaces them with
        // Integer, Float or String before a row is stored.
        default: break;  // no field
    }
}

}  // namespace

QStringList VariableGrid::names() const {
    QStringList n;
    for (const VarRow& r : rows)
        if (!r.empty()) n << r.name;
    return n;
}

const QStringList& DataTypeList() {
    // The position in this list is the type code used in the switches of defineField and
    // SaveStructData, so reordering or inserting entries changes what gets created.
    static const QStringList list = {"Nominal/Ordinal", "Numeric",  "Date",     "Date & Time",
                                     "Boolean",         "Short String", "Document", "Image"};
    return list;
}

const QStringList& ReservedWords() {
    // Kept in upper case because the check is an exact comparison with a name that AddVariable has
    // already put in upper case.
    static const QStringList words = {
        "YEAR",    "DATE",      "NUM",    "RECNO",  "ADD",      "INTO",     "ALL",     "IS",     "ALTER",
        "JOIN",    "AND",       "LEFT",   "ANY",    "LIKE",     "AS",       "MAX",     "ASC",    "MIN",
        "AVG",     "NOT",       "BETWEEN", "NULL",  "BY",       "ON",       "COLUMN",  "OR",     "CONSTRAINT",
        "ORDER",   "COUNT",     "OUTPUT", "CREATE", "OUTER",    "DEFAULT",  "PROCEDURE", "DELETE", "SELECT",
        "DESC",    "SET",       "DISTINCT", "SQL",  "DROP",     "SUM",      "EXECUTE", "TABLE",  "EXISTS",
        "TRUE",    "FALSE",     "UNION",  "FROM",   "UNIQUE",   "GROUP",    "UPDATE",  "HAVING", "USER",
        "IN",      "VALUES",    "INDEX",  "VIEW",   "INNER",    "WHERE",    "INSERT"};
    return words;
}

int DataTypeof(const QString& shownType) {
    // The exact list comes first: "Short String" gives 5 here and would otherwise give 12 through
    // the test for "String" below.
    const qsizetype i = DataTypeList().indexOf(shownType);
    if (i >= 0) return int(i);
    if (shownType == QStringLiteral("Integer")) return 10;
    // The shown text carries a size, as in "Float (2)" or "String (20)", so only part of it can be
    // compared.
    if (shownType.contains(QStringLiteral("Float"))) return 11;
    if (shownType.contains(QStringLiteral("String"))) return 12;
    return -1;
}

QString AllValues(const QStringList& values) {
    return values.join(QStringLiteral("\r\n"));
}

void StringToValueList(const QString& text, QStringList& labels) {
    // The added line break ends the last value too, so the loop needs no special case for it.
    // "Yes" and "No" on two lines become "1 = 'Yes'" and "2 = 'No'". An empty text still gives one
    // label, "1 = ''".
    QString rest = text + QStringLiteral("\r\n");
    labels.clear();
    int n = 0;
    for (qsizetype p = rest.indexOf(QStringLiteral("\r\n")); p >= 0; p = rest.indexOf(QStringLiteral("\r\n"))) {
        labels << QString::number(++n) + QStringLiteral(" = '") + rest.left(p) + u'\'';
        rest.remove(0, p + 2);
    }
}

QString SToLabel(const QString& labelLine) {
    const qsizetype p = labelLine.indexOf(QStringLiteral(" = "));
    if (p < 0) return QString();
    // Skips the four characters of " = '" and then drops the closing quote: in "12 = 'Yes'" the
    // position is 2, the rest from 6 is "Yes'", and "Yes" remains. At most 254 characters come
    // back.
    QString s = labelLine.mid(p + 4, 255);
    s.chop(1);
    return s;
}

QStringList CleanValueLines(const QStringList& lines) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& line : lines) {
        const QString t = KMisc::FSansBlanc(line);
        // Duplicates are found without regard to case and the first spelling stays: "Yes", "yes",
        // "No" leave "Yes" and "No". Codes are later numbered by position, so the order is kept.
        if (t.isEmpty() || seen.contains(t.toLower())) continue;
        seen.insert(t.toLower());
        out << t;
    }
    return out;
}

bool NameKeyAccepted(QChar key, bool atStart) {
    // Backspace, tab and return must pass, or the entry box could not be edited or left by
    // keyboard.
    if (key == u'\b' || key == u'\t' || key == u'\r') return true;
    const bool letter = (key >= u'A' && key <= u'Z') || (key >= u'a' && key <= u'z');
    if (letter || key == u'_') return true;
    return !atStart && key >= u'0' && key <= u'9';
}

QString CheckVariableName(const QString& name, const VariableGrid& grid, const QStringList& existingFields) {
    // Names in the grid are compared exactly, existing fields without regard to case.
    if (grid.names().contains(name) || existingFields.contains(name, Qt::CaseInsensitive))
        return QStringLiteral("Variable name already exists");
    // An empty name is illegal, and testing for it first protects the access to the first
    // character. The loop stops at the first bad character.
    bool legal = !name.isEmpty() && isUpperLetter(name[0]);
    for (qsizetype i = 1; legal && i < name.size(); ++i)
        legal = isUpperLetter(name[i]) || (name[i] >= u'0' && name[i] <= u'9') || name[i] == u'_';
    if (!legal) return QStringLiteral("Variable name contains illegal characters");
    if (ReservedWords().contains(name)) return name + QStringLiteral(" is a reserved word. Please use another name!");
    return QString();
}

bool CanAdd(const NewVariable& v) {
    if (v.name.isEmpty() || !DataTypeList().contains(v.dataType)) return false;
    // A nominal variable needs either its own values or a variable to link to; the other types can
    // be added without values.
    return !(v.dataType == DataTypeList()[0] && v.values.isEmpty() && v.linkToVar.trimmed().isEmpty());
}

bool AddVariable(VariableGrid& grid, const NewVariable& v, const QStringList& existingFields) {
    // The entry box forces upper case and ten characters.
    const QString name = v.name.toUpper().left(10);
    const QString reason = CheckVariableName(name, grid, existingFields);
    if (!reason.isEmpty()) {
        KMisc::hvShowMessage(reason);
        return false;
    }
    VarRow row;
    row.name = name;
    row.description = v.description;
    if (v.dataType == QStringLiteral("Nominal/Ordinal")) {
        row.shownType = v.dataType;
        // A link wins over typed values. The leading "@" is how SaveStructData tells the two apart
        // later.
        row.extra = v.linkToVar.trimmed().isEmpty() ? AllValues(v.values) : u'@' + v.linkToVar.trimmed();
    } else if (v.dataType == QStringLiteral("Numeric")) {
        if (v.isFloat) {
            // Two decimals give the shown type "Float (2)" and the extra text "2"; DataTypeof
            // reads the first, defineField and SaveStructData the second.
            row.shownType = QStringLiteral("Float (%1)").arg(v.decimals);
            row.extra = QString::number(v.decimals);
        } else {
            row.shownType = QStringLiteral("Integer");
        }
    } else if (v.dataType == QStringLiteral("Short String")) {
        row.shownType = QStringLiteral("String (%1)").arg(v.stringLength);
        row.extra = QString::number(v.stringLength);
    } else {
        row.shownType = v.dataType;
    }
    // A grid with a single empty row counts as empty, so the first variable takes that row's place
    // instead of following it.
    if (grid.rows.size() == 1 && grid.rows[0].empty())
        grid.rows[0] = row;
    else
        grid.rows.push_back(row);
    return true;
}

void MoveUp(VariableGrid& grid, int index) {
    // The first row and indexes outside the grid are ignored, so a call without a valid selection
    // does nothing.
    if (index >= 1 && index < int(grid.rows.size())) std::swap(grid.rows[size_t(index)], grid.rows[size_t(index - 1)]);
}

void MoveDown(VariableGrid& grid, int index) {
    if (index >= 0 && index + 1 < int(grid.rows.size())) std::swap(grid.rows[size_t(index)], grid.rows[size_t(index + 1)]);
}

void Remove(VariableGrid& grid, int index) {
    if (index >= 0 && index < int(grid.rows.size())) grid.rows.erase(grid.rows.begin() + index);
}

ButtonState UpdateButton(const VariableGrid& grid, int index) {
    // An empty grid gives -1 here, and with a selection of -1 all four states come out false.
    const int last = int(grid.rows.size()) - 1;
    const bool firstNamed = !grid.rows.empty() && !grid.rows[0].empty();
    return {index > 0, index < last, index >= 0 && firstNamed, !grid.rows.empty() && firstNamed};
}

void DefineFields(const VariableGrid& grid, bool withCaseId) {
    // The case id is defined first and only for a new table; adding to an open project leaves it
    // out.
    if (withCaseId) fastdb::CreateField(QStringLiteral("R3C_N0"), QStringLiteral("C"), 12, 0);
    for (const VarRow& row : grid.rows)
        if (!row.empty()) defineField(row);
}

void SaveStructData(const VariableGrid& grid) {
    for (const VarRow& row : grid.rows) {
        if (row.empty()) continue;
        KMisc::VariableInfo* v = KMisc::GetVar(row.name);
        // A row whose field has no descriptor is passed over without a message.
        if (!v) continue;
        v->Description = row.description;
        switch (DataTypeof(row.shownType)) {
            case 0:
                // Ten characters after the "@" are enough, as names are cut to that length. The
                // linked variable must already have a descriptor for its number to be found.
                if (row.extra.startsWith(u'@'))
                    v->LinkToVar = KMisc::GetVarNo(row.extra.mid(1, 10));
                else
                    StringToValueList(row.extra, v->ValueLabel);
                break;
            case 7: v->Decimal = 10; break;
            case 11: v->Decimal = quint8(row.extra.toInt()); break;
            default: break;
        }
    }
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
}

bool CreateBlankTable(const VariableGrid& grid, const QString& tableFile) {
    // Starts a fresh set of definitions; the fields from DefineFields are collected after it and
    // used by CreateExec.
    fastdb::CreateNewTable(0);
    DefineFields(grid, true);
    try {
        TAdsTable table;
        if (!fastdb::CreateExec(table, tableFile, false)) {
            fastdb::DataFieldDefs.clear();
            return false;
        }
        // Lives until the end of the try block, so the descriptors are filled and saved while it
        // is in force.
        kv::dataimport::ForeignVariables scope(tableFile);
        SaveStructData(grid);
    } catch (const std::exception& e) {
        // By now the table object has been destroyed by leaving the try block. The definitions are
        // cleared so they do not reach the next table, and the partly made files are deleted.
        fastdb::DataFieldDefs.clear();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

bool CreateBlankProject(const VariableGrid& grid, const QString& projectFile) {
    // Checked before anything is written, so no table is left in the working folder when the
    // services are absent.
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return false;
    }
    const QString table = KMisc::TempPath + QStringLiteral("KVDProj.dbf");
    if (!CreateBlankTable(grid, table)) return false;
    if (!services->OpenTheFile(table)) return false;
    const QFileInfo p(projectFile);
    // Whatever extension was given is replaced: "study.txt" becomes "study.hprj". Only the last
    // suffix goes, so "a.b.txt" becomes "a.b.hprj".
    const QString package = p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(".hprj");
    // The table opened from the working folder becomes the project saved under the chosen name.
    return services->SaveKDPFile(package);
}

QString VadLogText(const VariableGrid& grid) {
    return grid.names().join(u' ');
}

bool AddVariablesToOpenProject(const VariableGrid& grid) {
    TAdsTable* table = CaseHost().Table1();
    if (!table || grid.names().isEmpty()) return false;
    fastdb::CreateNewTable(0);
    DefineFields(grid, false);
    // The definitions are copied before the shared string is cleared; the restructuring below
    // works from the copy.
    const QString defs = fastdb::DataFieldDefs;
    fastdb::DataFieldDefs.clear();
    // The log entry is written before the change, so an attempt that fails afterwards is logged
    // too.
    if (NewProjectServices* services = ProjectServices()) services->KeepLog(QStringLiteral("VAD"), VadLogText(grid), 3);
    // Both ways out below must enable the controls again, the one through the catch included.
    CaseHost().Table1DisableControls();
    try {
        KMisc::RestructureCaseTable(*table, defs, QString());
        fastdb::ClearNewVar(defs);
        // Has to follow the restructuring, which creates the fields whose descriptors are looked
        // up here.
        SaveStructData(grid);
    } catch (const std::exception& e) {
        CaseHost().Table1EnableControls();
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
        return false;
    }
    CaseHost().Table1EnableControls();
    return true;
}

void ResetNewFile() {
    CreationMode = false;
}

}  // namespace NewFile
