/*
 * Recodes a date variable into periods, in place or in another variable. Run checks the request
 * and the target name, works out which field has to be added or rebuilt, and reads the cases once
 * to collect the new values and their labels. Only then does it hand the collected change to
 * ApplyWithUndo, and the value labels are set last, once the change has gone through.
 */
#include "statistics/TransformDate.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/DateTime.h"
#include "statistics/CaseTableChange.h"
#include "statistics/DatePeriods.h"

#include <QDateTime>

#include <set>

namespace TransformDateFrm {

// -1 is no period kind; Run turns down a request whose kind is negative.
int ChosenKind = -1;

void ResetTransformDate() {
    ChosenKind = -1;
}

// For the other kinds Run stores the codes and leaves the label lines alone.
bool KindHasLabels(int kind) {
    return kind == TDatePeriods::pkWeekdays || kind == TDatePeriods::pkMonths ||
           kind == TDatePeriods::pkMonthsYears || kind == TDatePeriods::pkQuartersYears;
}

// Each check or refused question returns before the change reaches ApplyWithUndo, with the reason
// in result.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo,
             const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.source);
    const bool weeks = request.kind == TDatePeriods::pkWeeks;
    // Hours need a time of day, which a plain date field does not hold.
    if (!source || (source->DataType() != ftDate && source->DataType() != ftDateTime) || request.kind < 0 ||
        (request.kind == TDatePeriods::pkHours && source->DataType() != ftDateTime)) {
        out.result = tdWrongSource;
        return out;
    }
    const QString sourceName = source->FieldName();
    const bool dateTime = source->DataType() == ftDateTime;
    // Weeks are stored as a date, the other kinds as an integer code.
    const QString definition = weeks ? QStringLiteral("Date,4,NULL") : QStringLiteral("Integer,4,NULL");
    CaseTableChange::TChange change;
    QString target = sourceName;
    if (request.overwrite) {
        if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to replace ") + sourceName + u'?')) {
            out.result = tdDeclined;
            return out;
        }
        // The period replaces the date at the variable's own place.
        if (!weeks) {
            // The old field is dropped and one of the same name is added at its field number: a
            // VISIT with number 3 gives "VISIT,Integer,4,NULL,(3)". Weeks need no such step, since
            // their dates go into the existing field.
            change.dropList = sourceName;
            change.addList = sourceName + u',' + definition + QStringLiteral(",(") +
                             QString::number(source->FieldNo()) + u')';
        }
    } else {
        target = request.newName.trimmed().toUpper();
        QString checked = target;
        if (target.isEmpty() || !KMisc::ValidVarName(checked) || !target[0].isLetter()) {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = tdInvalidName;
            return out;
        }
        // Writing over the source is possible only through the overwrite request, which asks its
        // own question.
        if (target.compare(sourceName, Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("Conflict in variable names"));
            out.result = tdConflict;
            return out;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + existing->FieldName())) {
                out.result = tdDeclined;
                return out;
            }
            target = existing->FieldName();
            const TFieldType t = existing->DataType();
            // A field that already has the right type keeps its place and definition and only gets
            // new values; one of another type is rebuilt at its old position.
            const bool fits = weeks ? t == ftDate : t == ftInteger;
            if (!fits) {
                change.dropList = target;
                change.addList = target + u',' + definition + QStringLiteral(",(") +
                                 QString::number(existing->FieldNo()) + u')';
            }
        } else {
            change.addList = target + u',' + definition;
        }
    }
    out.target = target;

    TDatePeriods periods(fs);
    periods.PeriodKind = request.kind;
    std::set<QString> entries;  // "code<TAB>label", sorted and distinct
    {
        // The enclosing block ends this pass object before the change is applied below.
        const CaseTableChange::TAllCasesPass allCases(table);
        TField* f = table.FieldByName(sourceName);
        for (table.First(); !table.Eof(); table.Next()) {
            QVariant value;
            if (!f->IsNull()) {
                const QDateTime d = f->AsDateTime();
                if (d.isValid()) {
                    const kv::rt::TDateTime v = kv::rt::QDateTimeToDateTime(d);
                    // DateToPeriod takes text, so the date is written with the same settings that
                    // periods was built with.
                    const QString text = dateTime ? kv::rt::DateTimeToStr(v, fs) : kv::rt::DateToStr(v, fs);
                    const QString code = periods.DateToPeriod(text);
                    if (!code.isEmpty()) {
                        entries.insert(code + u'\t' + periods.DateLabel(code));
                        if (weeks) {
                            kv::rt::TDateTime start = 0;
                            // For weeks the code is itself the text of a date and is turned back
                            // into one; if that fails the value stays null.
                            if (kv::rt::TryStrToDate(code, start, fs)) value = kv::rt::DateTimeToQDate(start);
                        } else {
                            value = code;
                        }
                    }
                }
            }
            // Each case gets an entry, with a null value where the date is empty, invalid or gives
            // no period, so that an overwritten field does not keep its earlier value there.
            change.values[table.AdsGetRecordNum()].insert(target, value);
        }
    }

    // Labels follow only a finished change, so a stopped or failed one returns without touching
    // them.
    if (const auto applied = CaseTableChange::ApplyWithUndo(
            dm, change, progress, undo, QStringLiteral("Date transformation ") + sourceName);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? tdStopped : tdFailed;
        return out;
    }
    if (KindHasLabels(request.kind)) {
        QStringList lines;
        // The part before the first tab is the code and all the rest the label. The lines come in
        // text order, in which 10 stands before 2.
        for (const QString& e : entries)
            lines << CaseTableChange::LabelLine(e.section(u'\t', 0, 0), e.section(u'\t', 1));
        CaseTableChange::SetLabelLines(target, lines);
    }
    return out;
}

}  // namespace TransformDateFrm
