/*
 * Writes the temporary tables, value labels and options files that the companion programs read,
 * builds their parameter strings, logs and re-reads the analysis choices, and finds the companion
 * executables. Both table writers follow one path: number the distinct names, delete the old
 * files, create and fill the table, write labels from the same numbered lists, then set the option
 * keys. Stored integers and label lines agree only because both come from the same list in the
 * same order. Exceptions raised while the table is written end up in HandOverResult::error. The
 * log functions form a pair, so wording changed in one must be changed in the other.
 */
#include "textmining/CompanionHandOver.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dbf/DbfTable.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <exception>
#include <vector>

namespace textmining {

namespace {

const QString kBase = QStringLiteral("KVDTemp");

QString optionsPath(const QString& folder) { return folder + kBase + QStringLiteral(".LPJ"); }
QString labelsPath(const QString& folder) { return folder + kBase + QStringLiteral(".VLB"); }

// The options file of a hand-over table, made as a bare case table's options file is made, then
// the keys the companion reads. A file left from an earlier run is kept.
void writeOptions(const QString& folder, int screen, bool fromStatistics) {
    const QString lpj = optionsPath(folder);
    if (!QFileInfo::exists(lpj)) {
        KMisc::SaveStringsToFile({QStringLiteral("[DATA]"), QStringLiteral("Single=0"), QString(),
                                  QStringLiteral("[OPTIONS]"), QStringLiteral("Description=Case #{CASENUM}"),
                                  QStringLiteral("Case Panel=33"), QStringLiteral("Variable Panel=33")},
                                 lpj, false);
    }
    // The two keys are merged into whatever the file already holds, so options kept from an
    // earlier run survive. The part before the slash is the section: "KVD/Screen" is key Screen in
    // [KVD].
    QSettings ini(lpj, QSettings::IniFormat);
    ini.setValue(QStringLiteral("KVD/Screen"), screen);
    if (fromStatistics) ini.setValue(QStringLiteral("Options/From Numbrix"), false);
    ini.sync();
}

kv::dbf::FieldSpec spec(const QString& name, kv::dbf::FieldKind kind, int width = 0) {
    kv::dbf::FieldSpec s;
    s.name = name;
    s.kind = kind;
    s.width = width;
    return s;
}

}  // namespace

QString HandOverTablePath(const QString& folder) { return folder + kBase + QStringLiteral(".dbf"); }

void DeleteHandOverFiles(const QString& folder, bool keepOptions) {
    fastdb::DeleteAllDataFiles(HandOverTablePath(folder), keepOptions);
}

QStringList NumberedNames(const QStringList& names) {
    QStringList out;
    for (const QString& n : names) {
        // Each name is inserted at its sorted place, which keeps the list ordered for the next
        // binary search. The search and the duplicate test must use the same case-blind
        // comparison, or duplicates would slip through. Example: "b", "A", "a" gives "A", "b", so
        // "a" is dropped and "b" has number 2. Names are not trimmed, and an empty name counts as
        // a name that sorts first.
        const auto at = std::lower_bound(out.begin(), out.end(), n, [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        if (at != out.end() && QString::compare(*at, n, Qt::CaseInsensitive) == 0) continue;
        out.insert(at, n);
    }
    return out;
}

int NameNumber(const QStringList& numbered, const QString& name) {
    for (int i = 0; i < numbered.size(); ++i)
        if (QString::compare(numbered.at(i), name, Qt::CaseInsensitive) == 0) return i + 1;
    return 0;
}

QStringList ValueLabelSection(const QString& name, const QStringList& labels, bool withRemain) {
    // The header count has to cover the Remain line as well. For CODE with labels A and B and
    // withRemain, the lines are "CODE", a tab and 3, then "0 = 'Remain'", "1 = 'A'" and "2 = 'B'".
    QStringList out{name + u'\t' + QString::number(labels.size() + (withRemain ? 1 : 0))};
    if (withRemain) out << QStringLiteral("0 = 'Remain'");
    for (int i = 0; i < labels.size(); ++i)
        out << QString::number(i + 1) + QStringLiteral(" = '") + labels.at(i) + u'\'';
    return out;
}

// --- Result grid -------------------------------------------------------------------------------

QList<HandOverColumn> GridHandOverColumns(const HandOverGrid& grid, int textColumn1, int textColumn2) {
    QList<HandOverColumn> out;
    if (grid.cells.isEmpty()) return out;
    // The title row alone sets the number of columns. A shorter data row reads as empty cells,
    // since value() returns an empty string beyond its end.
    const int columns = static_cast<int>(grid.cells.first().size());
    QStringList used;
    for (int c = 0; c < columns; ++c) {
        // A width below 1 counts as hidden. A column beyond the end of either list is treated as
        // visible.
        if (c < grid.widths.size() && grid.widths.at(c) < 1) continue;
        if (c < grid.hidden.size() && grid.hidden.at(c)) continue;
        HandOverColumn col;
        col.column = c;
        col.name = KMisc::FixVarName(grid.cells.first().value(c).trimmed());
        col.text = c == textColumn1 || c == textColumn2;
        if (!col.text) {
            QStringList cells;
            for (int r = 1; r < grid.cells.size(); ++r) cells << grid.cells.at(r).value(c);
            col.values = NumberedNames(cells);
            // A column with the same value in every row tells nothing apart, so it is left out.
            // The count ignores case: cells "x" and "X" are one value and drop the column, while
            // "x" and an empty cell are two and keep it. Text columns skip this test.
            if (col.values.size() < 2) continue;
        }
        out << col;
    }
    return out;
}

QString GridHandOverParameters(const QString& tablePath, const QList<HandOverColumn>& columns) {
    QString p = QStringLiteral(" \"") + tablePath + QStringLiteral("\" ");
    // Text columns come before the slash and numbered variables after it, whatever their order in
    // the grid. With variable V1, text column T and variable V2, the path is followed by "T / V1
    // V2 ".
    for (const HandOverColumn& c : columns)
        if (c.text) p += c.name + u' ';
    p += QStringLiteral("/ ");
    for (const HandOverColumn& c : columns)
        if (!c.text) p += c.name + u' ';
    return p;
}

QStringList GridValueLabels(const QList<HandOverColumn>& columns) {
    QStringList out;
    for (const HandOverColumn& c : columns) {
        if (c.text) continue;
        QStringList labels;
        // Trimming touches only the label shown. The numbers still rest on the untrimmed values,
        // so the order of c.values must be kept here for label i + 1 to describe the integer i + 1
        // in the table.
        for (const QString& v : c.values) labels << v.trimmed();
        out << ValueLabelSection(c.name, labels);
    }
    return out;
}

HandOverResult WriteGridHandOver(const HandOverGrid& grid, int textColumn1, int textColumn2, const QString& folder,
                                 int screen) {
    HandOverResult result;
    result.tablePath = HandOverTablePath(folder);
    // Old files go before the new table is created, while the options file stays so that
    // writeOptions can add to it.
    DeleteHandOverFiles(folder, true);
    const QList<HandOverColumn> columns = GridHandOverColumns(grid, textColumn1, textColumn2);
    result.parameters = GridHandOverParameters(result.tablePath, columns);
    std::vector<kv::dbf::FieldSpec> specs;
    // One field is made per column in the same order, so index f addresses both columns and table
    // fields in the loop below.
    for (const HandOverColumn& c : columns)
        specs.push_back(spec(c.name, c.text ? kv::dbf::FieldKind::BinaryMemo : kv::dbf::FieldKind::Integer));
    try {
        // Thrown inside the try so that an empty selection is reported like any other write
        // failure, and the options file is still written afterwards.
        if (specs.empty()) throw std::runtime_error("The grid has no column to hand over.");
        kv::dbf::DbfTable::createTable(result.tablePath, specs);
        kv::dbf::DbfTable table;
        table.open(result.tablePath);
        // An exception from writing the labels also ends the hand-over here, before any row is
        // appended. WriteSegmentHandOver treats its labels as optional instead.
        KMisc::SaveStringsToFile(GridValueLabels(columns), labelsPath(folder), false);
        // Row 0 holds the titles, so data starts at 1. Each cell is looked up in the list built
        // from these same rows, so its number is at least 1.
        for (int r = 1; r < grid.cells.size(); ++r) {
            table.append();
            for (int f = 0; f < columns.size(); ++f) {
                const HandOverColumn& c = columns.at(f);
                const QString cell = grid.cells.at(r).value(c.column);
                if (c.text)
                    table.setString(f, cell);
                else
                    table.setInteger(f, NameNumber(c.values, cell));
            }
            table.post();
            ++result.records;
        }
        table.close();
        result.tableWritten = true;
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
    }
    writeOptions(folder, screen, true);
    return result;
}

// --- Coded segments ----------------------------------------------------------------------------

namespace {

// No value means the kind has no matching field type, and WriteSegmentHandOver then creates no
// field for that variable.
std::optional<kv::dbf::FieldKind> copiedField(CopiedKind kind) {
    switch (kind) {
    case CopiedKind::Integer: return kv::dbf::FieldKind::Integer;
    case CopiedKind::Logical: return kv::dbf::FieldKind::Logical;
    case CopiedKind::Double: return kv::dbf::FieldKind::Double;
    case CopiedKind::Date: return kv::dbf::FieldKind::Date;
    case CopiedKind::DateTime: return kv::dbf::FieldKind::DateTime;
    case CopiedKind::Other: break;
    }
    return std::nullopt;
}

// A case value given as text into a field of its kind; text that does not read as the kind
// leaves the field empty rather than storing a wrong value.
void setCopied(kv::dbf::DbfTable& table, int field, CopiedKind kind, const QString& value) {
    const QString v = value.trimmed();
    // The field is cleared first, so the parsing branches below need only store a value on
    // success; a failed parse falls through with the field still null. This relies on the field
    // having been declared nullable.
    table.setNull(field);
    if (v.isEmpty()) return;
    bool ok = false;
    switch (kind) {
    case CopiedKind::Integer: {
        // Whole numbers only: "12" is stored, while "12.5" fails to parse and leaves the field
        // null.
        const qint64 n = v.toLongLong(&ok);
        if (ok) table.setInteger(field, n);
        break;
    }
    case CopiedKind::Double: {
        const double d = v.toDouble(&ok);
        if (ok) table.setFloat(field, d);
        break;
    }
    case CopiedKind::Logical:
        // T, true and Y in either case, and 1, are stored as true. Other non-blank text, such as
        // "F" or "0", is stored as false, so only a blank value leaves a logical field null.
        table.setBoolean(field, v.compare(QStringLiteral("T"), Qt::CaseInsensitive) == 0 ||
                                    v.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 ||
                                    v == QStringLiteral("1") || v.compare(QStringLiteral("Y"), Qt::CaseInsensitive) == 0);
        break;
    case CopiedKind::Date: {
        // An ISO calendar date takes ten characters, so a time following it is cut off before
        // parsing.
        const QDate d = QDate::fromString(v.left(10), Qt::ISODate);
        if (d.isValid()) table.setDate(field, d);
        break;
    }
    case CopiedKind::DateTime: {
        const QDateTime d = QDateTime::fromString(v, Qt::ISODate);
        if (d.isValid()) table.setDateTime(field, d);
        break;
    }
    case CopiedKind::Other: break;
    }
}

}  // namespace

HandOverResult WriteSegmentHandOver(const SegmentHandOver& handOver, const QString& folder, int screen) {
    HandOverResult result;
    result.tablePath = HandOverTablePath(folder);
    // Categories are numbered from the whole code tree rather than from the records, so a category
    // without segments still has its number and label.
    const QStringList categories = NumberedNames(handOver.categoryNames);
    QStringList descriptions;
    for (const SegmentRecord& r : handOver.records) descriptions << r.caseDescription;
    // Cases have no number of their own in the records; the number comes from the sorted
    // descriptions. Cases whose descriptions are equal apart from case therefore share one number.
    const QStringList cases = NumberedNames(descriptions);

    DeleteHandOverFiles(folder, true);
    // The order of these five fields is fixed by the literal indexes 0 to 4 used when records are
    // filled. Copied variables follow from index 5.
    std::vector<kv::dbf::FieldSpec> specs{spec(QStringLiteral("CATEGORY"), kv::dbf::FieldKind::Integer),
                                          spec(QStringLiteral("CODE"), kv::dbf::FieldKind::Integer),
                                          spec(handOver.caseWord, kv::dbf::FieldKind::Integer),
                                          spec(QStringLiteral("TEXTVAR"), kv::dbf::FieldKind::Integer),
                                          spec(QStringLiteral("SEGMENT"), kv::dbf::FieldKind::BinaryMemo)};
    // Field number per copied variable; -1 for a kind the table cannot hold.
    QList<int> copiedFields;
    // copiedFields stays parallel to handOver.copied, with an entry even for a variable that gets
    // no field. Kinds Integer, Other, Date give 5, -1, 6; skipping the middle entry would shift
    // later values into the wrong fields.
    for (const CopiedVariable& v : handOver.copied) {
        const auto kind = copiedField(v.kind);
        if (kind) {
            auto s = spec(v.name, *kind, *kind == kv::dbf::FieldKind::Logical ? 1 : 0);
            s.nullable = true;
            specs.push_back(s);
            copiedFields << static_cast<int>(specs.size()) - 1;
        } else {
            copiedFields << -1;
        }
    }
    try {
        kv::dbf::DbfTable::createTable(result.tablePath, specs);
        kv::dbf::DbfTable table;
        table.open(result.tablePath);
        for (const SegmentRecord& r : handOver.records) {
            table.append();
            // An empty category is normally absent from the numbered list and yields 0, the number
            // labelled Remain when remaining text is included.
            table.setInteger(0, NameNumber(categories, r.category));
            table.setInteger(1, r.code);
            table.setInteger(2, NameNumber(cases, r.caseDescription));
            table.setInteger(3, r.textVariable);
            table.setString(4, KMisc::AsciiOnly(r.text).trimmed());
            for (int i = 0; i < handOver.copied.size(); ++i) {
                if (copiedFields.at(i) < 0) continue;
                // A record with fewer copied values than variables yields an empty string here,
                // which setCopied stores as null.
                setCopied(table, copiedFields.at(i), handOver.copied.at(i).kind, r.copied.value(i));
            }
            table.post();
            ++result.records;
        }
        table.close();
        result.tableWritten = true;
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        // Rows posted before the failure are not reported, and the early return skips both labels
        // and options. The grid writer differs: it keeps its count and still writes the options.
        result.records = 0;
        return result;
    }
    // Labels are a help to the companion: a failure to write them leaves the table usable.
    try {
        // The lists passed here must be those that numbered the records: sorted for categories and
        // cases, in their given order for codes and document variables.
        QStringList labels = ValueLabelSection(QStringLiteral("CATEGORY"), categories, handOver.remainingText);
        labels << ValueLabelSection(QStringLiteral("CODE"), handOver.codes, handOver.remainingText);
        labels << ValueLabelSection(handOver.caseWord, cases);
        labels << ValueLabelSection(QStringLiteral("TEXTVAR"), handOver.textVariables);
        for (const CopiedVariable& v : handOver.copied) {
            if (v.labelLines.isEmpty()) continue;
            // The project's label lines are already in "1 = 'x'" form, so only the header with
            // their count is added.
            labels << v.name + u'\t' + QString::number(v.labelLines.size());
            labels << v.labelLines;
        }
        KMisc::SaveStringsToFile(labels, labelsPath(folder), handOver.legacyAnsi);
    } catch (const std::exception&) {
    }
    writeOptions(folder, screen, false);
    return result;
}

QString CaseTableParameters(const QString& tablePath, const QStringList& textVariables,
                            const QStringList& otherVariables) {
    // With text variables A and B and other variables C and D, the path is followed by "A B / C
    // D". Without other variables the slash is omitted too.
    QString p = QStringLiteral(" \"") + tablePath + QStringLiteral("\" ") + textVariables.join(u' ');
    if (!otherVariables.isEmpty()) p += QStringLiteral(" / ") + otherVariables.join(u' ');
    return p;
}

QString SegmentTableParameters(const QString& tablePath, const QStringList& additionalVariables) {
    return QStringLiteral(" \"") + tablePath + QStringLiteral("\" SEGMENT / CODE CATEGORY ") +
           additionalVariables.join(u' ');
}

// --- Content-analysis choices ------------------------------------------------------------------

namespace {

// These texts are both written to the log and compared when it is read back. Changing one makes
// ReadAnalysisLog misread logs stored with the earlier wording.
const QString kNothing = QStringLiteral("Nothing - descriptive analysis only");
const QString kWithCodes = QStringLiteral("Assigned codes or category");
const QString kRemaining = QStringLiteral("Include category for remaining text");

QString bold(const QString& label) { return QStringLiteral("<B>") + label + QStringLiteral("</B>"); }

// The value logged behind a bold label, up to the end of its line.
// The value after a label, as the log stores it (label in bold) or as the command log's Repeat
// hands it over (one option a line, bold marks removed).
QString loggedValue(const QString& logged, const QString& label) {
    // The bold form is tried first. For "<B>Variables:</B> [A B]" followed by CR LF, the mark
    // includes the blank, so "[A B]" is returned. On the last line there is no CR LF and the rest
    // of the text is taken.
    const QString mark = bold(label) + u' ';
    if (const qsizetype at = logged.indexOf(mark); at >= 0) {
        const qsizetype from = at + mark.size();
        const qsizetype end = logged.indexOf(QStringLiteral("\r\n"), from);
        return logged.mid(from, end < 0 ? -1 : end - from);
    }
    // Without bold marks the label must stand at the start of a line, so the same words inside a
    // value are not taken for it. An empty result stands for a missing label as well as an empty
    // value.
    for (const QString& line : logged.split(QStringLiteral("\r\n")))
        if (line.startsWith(label + u' ')) return line.mid(label.size() + 1);
    return QString();
}

}  // namespace

QString CheckListText(const QStringList& items, QChar delimiter) {
    return u'[' + items.join(delimiter) + u']';
}

QStringList CheckListItems(const QString& text, QChar delimiter) {
    // Each bracket is removed only when present, so "[A B]" and "A B" read alike. Skipping empty
    // parts makes "[]" give no items rather than one empty item. An item that contains the
    // delimiter comes back as several.
    QString inner = text.trimmed();
    if (inner.startsWith(u'[')) inner.remove(0, 1);
    if (inner.endsWith(u']')) inner.chop(1);
    return inner.split(delimiter, Qt::SkipEmptyParts);
}

QString AnalysisLogText(const AnalysisChoice& c) {
    const QString text = c.codedSegments
                             ? bold(QStringLiteral("Coded segments:")) + u' ' +
                                   (c.isNot ? QStringLiteral("is not") : QStringLiteral("is")) + u' ' +
                                   CheckListText(c.codes, u';')
                             : bold(QStringLiteral("Text to analyze:")) + QStringLiteral(" All text ");
    QString relation = c.withVariables ? CheckListText(c.otherVariables, u' ') : kNothing;
    // A relation with codes takes precedence over one with variables: the text built above is
    // replaced. The label of the extra line carries its colon and blank inside the bold marks, so
    // YES or NO follows the closing mark directly.
    if (c.withCodes)
        relation = kWithCodes + QStringLiteral("\r\n") + bold(kRemaining + QStringLiteral(": ")) +
                   (c.remainingText ? QStringLiteral("YES") : QStringLiteral("NO"));
    return bold(QStringLiteral("Variables:")) + u' ' + CheckListText(c.textVariables, u' ') + QStringLiteral("\r\n") +
           text + QStringLiteral("\r\n") + bold(QStringLiteral("In relation with:")) + u' ' + relation;
}

QString AnalysisLogText(const QStringList& textVariables, bool withVariables, const QStringList& otherVariables) {
    // The coded-segment and code-relation flags keep their false defaults, so this form logs "All
    // text" and either the variable list or the descriptive-only wording.
    AnalysisChoice c;
    c.textVariables = textVariables;
    c.withVariables = withVariables;
    c.otherVariables = otherVariables;
    return AnalysisLogText(c);
}

AnalysisChoice ReadAnalysisLog(const QString& logged) {
    AnalysisChoice c;
    c.textVariables = CheckListItems(loggedValue(logged, QStringLiteral("Variables:")), u' ');
    // A logged "All text" value settles the matter; the coded line is consulted only without it.
    // If that line has no list either, codedSegments stays false.
    if (loggedValue(logged, QStringLiteral("Text to analyze:")).isEmpty()) {
        // "is [A;B]" or "is not [A;B]": the part before the list chooses the operator.
        const QString coded = loggedValue(logged, QStringLiteral("Coded segments:"));
        const qsizetype list = coded.indexOf(u'[');
        if (list >= 0) {
            c.codedSegments = true;
            // For "is not [A;B]" the part before the bracket trims to "is not" and sets isNot. Any
            // other wording there is read as "is".
            c.isNot = coded.left(list).trimmed() == QLatin1String("is not");
            c.codes = CheckListItems(coded.mid(list), u';');
        }
    }
    const QString relation = loggedValue(logged, QStringLiteral("In relation with:"));
    c.withCodes = relation == kWithCodes;
    if (c.withCodes) {
        const QString mark = bold(kRemaining + QStringLiteral(": "));
        // The value is read straight after the mark, since this line, unlike the others, has no
        // blank between the label and its value.
        const qsizetype at = logged.indexOf(mark);
        c.remainingText = at >= 0 && logged.mid(at + mark.size(), 3) == QLatin1String("YES");
        return c;
    }
    // An unreadable log has an empty relation and so counts as related to nothing. A logged "[]"
    // still sets withVariables, with an empty list.
    c.withVariables = !relation.isEmpty() && relation != kNothing;
    if (c.withVariables) c.otherVariables = CheckListItems(relation, u' ');
    return c;
}

// --- Companions --------------------------------------------------------------------------------

QString CompanionProgram(Companion companion) {
    const bool text = companion == Companion::TextMining;
    QString path = KMisc::GetProgramOption(QStringLiteral("COMPANIONS"),
                                           text ? QStringLiteral("Lexmetra") : QStringLiteral("Numbrix"), QString());
    // The program-folder name is used only when no path is set. A configured path that is not an
    // executable file gives an empty result, without falling back to the usual file. ProgramPath
    // must end with a separator because the name is appended directly.
    if (path.isEmpty())
        path = KMisc::ProgramPath + (text ? QStringLiteral("Lexmetra.exe") : QStringLiteral("Numbrixw.exe"));
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

QString CompanionMissingHint(Companion companion) {
    return companion == Companion::TextMining
               ? QStringLiteral("Lexmetra is not installed: name its program under Companions in the settings")
               : QStringLiteral("Numbrix is not installed: name its program under Companions in the settings");
}

bool TextMiningNeedsUpdate(double version) { return version >= 70.0 && version < 71.03; }

// A version of 0 means the file carries no version information (every program file here), not
// an old program: only a known old version asks for the update.
bool StatisticsNeedsUpdate(double version) { return version > 0 && version < 27.99; }

}  // namespace textmining
