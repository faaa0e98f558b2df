/*
 * Builds the case list as a flat vector of nodes, group headings and cases with levels, from the
 * records of a table. LoadCaseList derives the sort expression from the grouping variables,
 * applies the index and filter, then visits the records in order and adds a heading whenever a
 * group text changes. Records are read straight from the file when every shown field allows it,
 * and through the data set otherwise. The result depends on sorted records, since headings come
 * from comparing neighbours. The remaining functions describe single records and find or step
 * between cases.
 */
#include "mainwindow/CaseList.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <QElapsedTimer>

#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "mainwindow/CaseListScan.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"

namespace MainUnit {

namespace {

void replaceAnyCase(QString& text, const QString& placeholder, const QString& value) {
    text.replace(placeholder, value, Qt::CaseInsensitive);
}

bool isNone(const QString& variable) {
    return variable.isEmpty() || variable == kNone;
}

// The display text of a grouping value. Records arrive sorted by their group values, so the
// value of one record is nearly always that of the one before: its text is made once per run.
struct GroupLabel {
    QString value, text;
    // Tells a first call from a repeated empty value: value starts out empty, so an empty first
    // group would otherwise get an empty text without its label being looked up. The variable
    // number is not remembered, so each variable needs its own GroupLabel.
    bool known = false;
    const QString& of(int varNo, const QString& v) {
        if (!known || v != value) {
            text = KMisc::SortValueOrLabel(varNo, v);
            value = v;
            known = true;
        }
        return text;
    }
};

}  // namespace

// With record 12 and AGE showing 30, "Case #{CASENUM} {AGE}" becomes "Case #12 30". Only the names
// in descVars are filled in, so a placeholder for any other variable stays in the text.
QString CaseDescription(const QString& descriptionTemplate, quint32 recordNumber, const QStringList& descVars,
                        const std::function<QString(const QString& variable)>& displayText) {
    QString text = descriptionTemplate;
    if (text.contains(QLatin1String("{CASENUM}")))
        replaceAnyCase(text, QStringLiteral("{CASENUM}"), QString::number(recordNumber));
    for (const QString& name : descVars)
        replaceAnyCase(text, u'{' + name + u'}', displayText(name));
    return text;
}

QString CurrentCaseDescription(TAdsTable& table, const QString& descriptionTemplate, const QStringList& descVars) {
    return CaseDescription(descriptionTemplate, table.AdsGetRecordNum(), descVars, [&](const QString& name) {
        TField* field = table.FindField(name);
        // A variable without a field in the table gives an empty text, so its placeholder
        // disappears from the description.
        return field ? KMisc::SortValueOrLabel(name, field->AsString()) : QString();
    });
}

QString RecordDescription(TAdsTable& table, quint32 record, const QString& descriptionTemplate,
                          const QStringList& descVars) {
    kv::dbf::DbfTable& core = table.Core();
    // Record numbers run from 1 to the record count. The Active test comes first so that the file
    // is asked for its count only while the table is open.
    if (!table.Active() || record < 1 || record > core.file()->recordCount()) return QString();
    return CaseDescription(descriptionTemplate, record, descVars, [&](const QString& name) {
        TField* field = table.FindField(name);
        if (!field) return QString();
        // Prefers the raw reader that the one-pass list uses. Fields without one fall back to the
        // file's own text, where null and a read error both give an empty description value.
        if (const auto reader = RawFieldText::For(table, *field))
            return KMisc::SortValueOrLabel(name, reader->text(core, record));
        try {
            const kv::dbf::DbfFile& file = *core.file();
            const char* rec = file.record(record);
            // Field numbers count from 1, while the core's fields are indexed from 0.
            const kv::dbf::DbfField& f = core.field(field->FieldNo() - 1);
            return KMisc::SortValueOrLabel(name, file.isNull(rec, f) ? QString() : file.text(rec, f));
        } catch (const std::exception&) {
            return QString();
        }
    });
}

bool VarInDescription(const QString& variable, const QString& descriptionTemplate) {
    return !variable.isEmpty() && descriptionTemplate.contains(u'{' + variable + u'}', Qt::CaseSensitive);
}

// Turns each listed type into text so that two keys can be joined with +. Strings are padded to
// 100 characters, or "AB" with "C" and "A" with "BC" would give the same joined key and mix two
// groups. DTOS writes year, month and day in that order, so dates sort by time.
QString GroupKeyTerm(const QString& name, TFieldType type) {
    switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
        return QStringLiteral("PADR(TRIM(") + name + QStringLiteral("),100)");
    case ftSmallint:
    case ftInteger:
    case ftBoolean:
    case ftFloat:
        return QStringLiteral("STR(") + name + u')';
    case ftDate:
        return QStringLiteral("DTOS(") + name + u')';
    case ftDateTime:
        return QStringLiteral("TTOC(") + name + QStringLiteral(",1)");
    default:
        return name;
    }
}

QString CaseIndexExpression(TAdsTable& table, const QString& primary, const QString& secondary) {
    // Without a usable primary variable the list is in record order, and a secondary one is
    // ignored. A text DEPT with a date ADMIT gives PADR(TRIM(DEPT),100)+DTOS(ADMIT).
    TField* first = isNone(primary) ? nullptr : table.FindField(primary);
    if (!first) return QStringLiteral("RECNO()");
    QString expression = GroupKeyTerm(first->FieldName(), first->DataType());
    if (TField* second = isNone(secondary) ? nullptr : table.FindField(secondary))
        expression += u'+' + GroupKeyTerm(second->FieldName(), second->DataType());
    return expression;
}

QString CasesCaption(bool filtered, int listed, int total) {
    if (!filtered) return QStringLiteral(" CASES:");
    return QStringLiteral(" CASES: (Filtered: %1/%2)").arg(listed).arg(total);
}

// Each tab-separated name in the condition answers one marker in the expression, and a leading #
// asks for an uncoded field. With NOTES and #REPORT as the condition, "@1 AND @2" keeps the
// records whose NOTES is coded and whose REPORT is not. The returned total counts all records
// walked, not just those kept.
int ApplyCustomFilter(TAdsTable& table, const QString& indexExpression, const QString& expression,
                      const QString& condition) {
    struct Item {
        TField* field = nullptr;
        bool wantCoded = true;
    };
    std::vector<Item> items;
    for (const QString& part : condition.split(u'\t', Qt::SkipEmptyParts)) {
        // Names after the fourth are ignored, so only the markers @1 to @4 are replaced.
        if (items.size() == 4) break;
        const bool uncoded = part.startsWith(u'#');
        items.push_back({table.FindField(uncoded ? part.mid(1) : part), !uncoded});
    }
    table.AdsCloseAllIndexes();
    table.AdsCreateIndex(QStringLiteral("MAIN"), indexExpression, true);
    int total = 0;
    for (table.First(); !table.Eof(); table.Next()) {
        ++total;
        QString test = expression;
        for (size_t n = 0; n < items.size(); ++n) {
            // A name that is no field counts as uncoded, which makes its marker TRUE when the
            // condition asks for uncoded.
            const bool coded = items[n].field && items[n].field->AsString().contains(QLatin1String("bkmkstart"));
            test.replace(u'@' + QString::number(n + 1),
                         coded == items[n].wantCoded ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                         Qt::CaseInsensitive);
        }
        // The custom index holds only the keys added here, and that is how the other records stay
        // out of the list.
        if (table.AdsEvalLogicalExpr(test)) table.AdsAddCustomKey();
    }
    table.AdsSetIndexByOrder(1);
    return total;
}

namespace {

// Sorts the table for the list (rebuilding the index when asked) and applies the filter: an
// expression, or a condition list read through a custom index. An invalid filter is told to the
// user and the full list is shown.
void ApplyIndexAndFilter(TAdsTable& table, const CaseListRequest& request, CaseListResult& result) {
    if (request.rebuildIndex) {
        try {
            table.AdsCloseAllIndexes();
            table.AdsCreateIndex(QStringLiteral("MAIN"), result.indexExpression);
            table.AdsSetIndexByOrder(1);
        } catch (const std::exception&) {
            // A failed index is reported, but loading goes on in whatever order the table then
            // has.
            KMisc::hvShowMessage(QStringLiteral("Cannot create index: ") + result.indexExpression);
        }
    }
    // Filtering is switched off while the filter text changes, and the total is counted before it
    // is switched on again.
    table.SetFiltered(false);
    try {
        if (!request.filterCondition.isEmpty()) {
            // The custom index replaces the sort index; only its records are seen.
            table.SetFilter(QString());
            result.total = ApplyCustomFilter(table, result.indexExpression, request.filterExpression,
                                             request.filterCondition);
        } else {
            table.SetFilter(request.filterExpression);
            result.total = int(table.AdsGetRecordCount(false));
            table.SetFiltered(true);
        }
        // Reached only if the filter was accepted, so a refused one leaves the caption in its
        // unfiltered form.
        result.filtered = !request.filterExpression.isEmpty();
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("Current filter condition is not valid!"));
        result.filterInvalid = true;
        // The recovery has its own handler, so a failure in it still lets the total be counted and
        // the list be built.
        try {
            table.SetFiltered(false);
            table.SetFilter(QString());
            if (!request.filterCondition.isEmpty()) {
                // The condition list took the sort index away: the full list is sorted again.
                table.AdsCloseAllIndexes();
                table.AdsCreateIndex(QStringLiteral("MAIN"), result.indexExpression);
                table.AdsSetIndexByOrder(1);
            }
        } catch (const std::exception&) {
        }
        result.total = int(table.AdsGetRecordCount(false));
    }
}

// The records of the list in the table's own order, read straight from the file, when every
// field the list shows can be read that way (their readers are set up); nothing otherwise.
std::optional<std::vector<quint32>> OnePassOrder(TAdsTable& table, const std::vector<TField*>& shown,
                                                 std::vector<std::pair<TField*, RawFieldText>>& readers) {
    for (TField* field : shown) {
        // A missing field shows as empty text and needs no reader, so it does not rule out the
        // one-pass read.
        if (!field) continue;
        const bool known = std::any_of(readers.begin(), readers.end(), [&](const auto& r) { return r.first == field; });
        if (known) continue;
        const auto reader = RawFieldText::For(table, *field);
        // A single field without a raw reader gives up the one-pass read for the whole list.
        if (!reader) return std::nullopt;
        readers.emplace_back(field, *reader);
    }
    return VisibleRecordsInCurrentOrder(table.Core());
}

}  // namespace

CaseListResult LoadCaseList(TAdsTable& table, const CaseListRequest& request,
                            const std::function<void(double)>& progress) {
    CaseListResult result;
    if (!table.Active()) {
        result.caption = CasesCaption(false, 0, 0);
        return result;
    }
    result.indexExpression = CaseIndexExpression(table, request.primary, request.secondary);
    // Paired with EnableControls after the handler below. A return added between the two would
    // leave the controls disabled.
    table.DisableControls();
    try {
        ApplyIndexAndFilter(table, request, result);

        TField* primary = isNone(request.primary) ? nullptr : table.FindField(request.primary);
        // A secondary variable counts only under a primary one, which matches the sort expression.
        TField* secondary = primary && !isNone(request.secondary) ? table.FindField(request.secondary) : nullptr;
        const int primaryNo = primary ? KMisc::GetVarNo(primary->FieldName()) : -1;
        const int secondaryNo = secondary ? KMisc::GetVarNo(secondary->FieldName()) : -1;
        // Fields are looked up once: the walk reads the same fields of every record.
        std::vector<std::pair<QString, TField*>> descFields;
        for (const QString& name : request.descVars) descFields.emplace_back(name, table.FindField(name));
        const QString descriptionTemplate = u' ' + request.descriptionTemplate;
        const bool grouped = request.tree && primary;

        // The lower bound of 1 keeps the percentage below from dividing by zero.
        const double n = qMax(1.0, double(table.AdsGetRecordCount(false)));
        QElapsedTimer sinceReport;
        sinceReport.start();
        QString primaryText, secondaryText;
        bool havePrimary = false, haveSecondary = false;
        GroupLabel primaryLabel, secondaryLabel;
        // One case of the list: fieldText gives a field's text (AsString) in this record.
        auto addCase = [&](quint32 record, const auto& fieldText) {
            CaseNode node;
            node.record = record;
            node.text = CaseDescription(descriptionTemplate, node.record, request.descVars, [&](const QString& name) {
                for (const auto& [fieldName, field] : descFields)
                    if (fieldName == name) return field ? KMisc::SortValueOrLabel(name, fieldText(field)) : QString();
                return QString();
            });
            ++result.listed;
            // Progress is reported at most about twice a second, however many records there are.
            if (progress && sinceReport.elapsed() > 500) {
                progress(result.listed / n * 100);
                sinceReport.restart();
            }
            if (grouped) {
                const QString p = primaryLabel.of(primaryNo, fieldText(primary));
                // Display texts are compared, not stored values, so neighbouring values with the
                // same label share one heading.
                if (!havePrimary || p != primaryText) {
                    result.nodes.push_back({p, 0, false, 0});
                    primaryText = p;
                    havePrimary = true;
                    // A new primary group forgets the secondary text. For Boston/Male followed by
                    // Paris/Male, Paris therefore gets its own Male heading, and the second case
                    // does not end up directly under Paris.
                    haveSecondary = false;
                }
                node.level = 1;
                if (secondary) {
                    const QString s = secondaryLabel.of(secondaryNo, fieldText(secondary));
                    if (!haveSecondary || s != secondaryText) {
                        result.nodes.push_back({s, 1, false, 0});
                        secondaryText = s;
                        haveSecondary = true;
                    }
                    node.level = 2;
                }
            }
            result.nodes.push_back(std::move(node));
        };

        // The one-pass read follows the table's own order and needs to read every field the
        // list shows straight from the file; otherwise (or when the data set filters records
        // itself) the data set is walked.
        std::vector<std::pair<TField*, RawFieldText>> readers;
        std::optional<std::vector<quint32>> order;
        if (request.read == CaseListRead::OnePass && !(table.Filtered() && table.OnFilterRecord())) {
            std::vector<TField*> shown;
            for (const auto& [name, field] : descFields) shown.push_back(field);
            // The secondary field may be null here, and OnePassOrder skips it.
            if (grouped) shown.insert(shown.end(), {primary, secondary});
            order = OnePassOrder(table, shown, readers);
        }
        if (order) {
            result.onePass = true;
            kv::dbf::DbfTable& core = table.Core();
            for (const quint32 record : *order)
                addCase(record, [&](TField* field) {
                    for (const auto& [f, reader] : readers)
                        if (f == field) return reader.text(core, record);
                    return QString();
                });
        } else {
            // The data set walk moves the table's cursor, so each field's text has to be read
            // before Next.
            for (table.First(); !table.Eof(); table.Next())
                addCase(table.AdsGetRecordNum(), [](TField* field) { return field->AsString(); });
        }
        // Puts the table on its first record whichever way the list was read.
        table.First();
    } catch (const std::exception&) {
        // The list keeps what was built; the table is left as it stands.
    }
    table.EnableControls();
    result.caption = CasesCaption(result.filtered, result.listed, result.total);
    return result;
}

// The search starts after from, so -1 begins at the first node, and smaller values are treated as
// -1. Headings are passed over, and -1 is returned when no case follows.
int NextCaseNode(const std::vector<CaseNode>& nodes, int from) {
    for (int i = qMax(-1, from) + 1; i < int(nodes.size()); ++i)
        if (nodes[i].isCase) return i;
    return -1;
}

int PriorCaseNode(const std::vector<CaseNode>& nodes, int from) {
    // A from beyond the end is brought back to the node count, so the search can start at the last
    // node.
    for (int i = qMin(from, int(nodes.size())) - 1; i >= 0; --i)
        if (nodes[i].isCase) return i;
    return -1;
}

int NodeOfRecord(const std::vector<CaseNode>& nodes, quint32 record) {
    // The case test comes first because headings also carry a record value, which must not be
    // taken for a match.
    for (int i = 0; i < int(nodes.size()); ++i)
        if (nodes[i].isCase && nodes[i].record == record) return i;
    return -1;
}

// Moves at least once, even when the current position is not empty. From 3, with 4 and 5 empty, it
// stops at 6.
void StepToNonEmpty(const std::function<void()>& step, const std::function<quint32()>& position,
                    const std::function<bool()>& nonEmpty) {
    quint32 last = position();
    do {
        step();
        const quint32 now = position();
        // An unchanged position means that the step could go no further. Without this test the
        // loop would not end when all remaining positions are empty; as it is, it stops on the
        // last one reached, which may be empty.
        if (now == last) return;
        last = now;
    } while (!nonEmpty());
}

}  // namespace MainUnit
