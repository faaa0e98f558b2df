/*
 * Turns the text of each case, or the label behind its numeric code, into a date or date-and-time
 * value of the case table. Run checks the source and target first, describes the field change as a
 * drop and an add definition, then reads all records into a map of record number to value. Only
 * after that, and after any confirmation, does it hand the whole change to ApplyWithUndo, so an
 * earlier return leaves the fields as they were. The two global switches are set from a menu tag;
 * Run does not read them and takes the same choices from its request.
 */
#include "statistics/StringToDate.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"
#include "statistics/CaseTableChange.h"

#include <QDate>
#include <QDateTime>

#include <cmath>

namespace Stringtodate {

bool isStringToDateTime = false;
bool IsFromNominal = false;

namespace {

bool IsStringField(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}
// Value labels belong to numeric codes, so a run from labels takes these types where a run from
// text takes the string types.
bool IsNumberField(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftFloat ||
           t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}

}  // namespace

// Both switches are assigned on each call, so a tag such as 0 also clears what an earlier command
// left set; 101 sets both.
void SetSwitchesFromTag(int tag) {
    isStringToDateTime = tag == 1 || tag == 101;
    IsFromNominal = tag == 100 || tag == 101;
}

// For example ("D1", true, 3) gives "D1,TIMESTAMP,(3)", and ("D1", false, 0) gives "D1,DATE" with
// no position.
QString TargetDefinition(const QString& name, bool dateTime, int position) {
    QString d = name + (dateTime ? QStringLiteral(",TIMESTAMP") : QStringLiteral(",DATE"));
    if (position > 0) d += QStringLiteral(",(") + QString::number(position) + u')';
    return d;
}

TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo,
             const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.source);
    if (!source ||
        (request.fromNominal ? !IsNumberField(source->DataType()) : !IsStringField(source->DataType()))) {
        out.result = sdWrongSource;
        return out;
    }
    const QString sourceName = source->FieldName();
    QString target = sourceName;
    CaseTableChange::TChange change;
    if (!request.overwrite) {
        target = request.newName;
        // The first letter must be a capital A to Z, so "date1" is refused. The test for an empty
        // name stands before target[0], which needs at least one character.
        if (!KMisc::ValidVarName(target) || target.isEmpty() || target[0] < u'A' || target[0] > u'Z' ||
            target.compare(sourceName, Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = sdInvalidName;
            return out;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + target)) {
                out.result = sdDeclined;
                return out;
            }
            // The existing field's own spelling replaces the typed one, so the drop, the add and
            // the value map below all use the same name.
            target = existing->FieldName();
            change.dropList = target;
            change.addList = TargetDefinition(target, request.dateTime, existing->FieldNo());
        } else {
            change.addList = TargetDefinition(target, request.dateTime);
        }
    } else {
        // In place, the field is dropped and added again under its own name, with its old number
        // as the position so that it keeps its place.
        change.dropList = sourceName;
        change.addList = TargetDefinition(sourceName, request.dateTime, source->FieldNo());
    }
    // Set before the outcome is known: a declined, stopped or failed run also returns a target, so
    // callers must look at result first.
    out.target = target;

    // Every case, whatever the filter: the field is made (or changes its type) for all of them.
    int lostTexts = 0;
    {
        // The pass object lives only in this block, so it is gone before the confirmation and the
        // rewrite of the table.
        const CaseTableChange::TAllCasesPass allCases(table);
        TField* f = table.FieldByName(sourceName);
        for (table.First(); !table.Eof(); table.Next()) {
            QVariant value;
            QString text = f->IsNull() ? QString() : f->AsString().trimmed();
            if (request.fromNominal && !text.isEmpty())
                text = KMisc::SortValueOrLabel(sourceName, text).trimmed();
            if (!text.isEmpty()) {
                kv::rt::TDateTime d = 0;
                // A time of day alone ("3" read as 3 o'clock) is no date: its day would be day 0.
                if (ExtractDates::RobustStrToDate(text, d, request.order, fs) && std::floor(d) != 0) {
                    ++out.found;
                    if (request.dateTime)
                        value = kv::rt::DateTimeToQDateTime(d);
                    else
                        value = kv::rt::DateTimeToQDate(d);
                } else {
                    ++out.failed;
                    ++lostTexts;
                }
            }
            // Empty and unreadable cases are entered too, with an invalid QVariant as their value.
            change.values[table.AdsGetRecordNum()].insert(target, value);
        }
    }

    if (request.overwrite) {
        const int total = out.found + out.failed;
        // 95 dates out of 100 texts pass the 90 % test, but the 5 lost texts still bring the
        // question. When all texts are empty, 0 <= 0 asks as well.
        if (out.found <= 0.9 * total || lostTexts > 0) {
            const QString question =
                QStringLiteral("%1 date(s) found out of %2 strings.").arg(out.found).arg(total) +
                QStringLiteral("\nAre you sur you want to transform this string into a date?");
            if (!KMisc::Confirmer(question)) {
                out.result = sdDeclined;
                return out;
            }
        }
    }
    const QString what =
        (request.fromNominal ? QStringLiteral("Nominal -> Date") : QStringLiteral("String -> Date")) +
        (request.dateTime ? QStringLiteral(" && Time ") : QStringLiteral(" ")) + sourceName;
    if (const auto applied = CaseTableChange::ApplyWithUndo(dm, change, progress, undo, what);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? sdStopped : sdFailed;
        return out;
    }
    // In place the codes are gone: their labels describe nothing any more.
    if (request.overwrite && request.fromNominal) CaseTableChange::SetLabelLines(target, {});
    return out;
}

}  // namespace Stringtodate
