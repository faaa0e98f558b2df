/*
 * Finds the first readable number in each text of a string variable and writes the results to a
 * numeric field, new or in place. Run settles the target, copies all texts out of the table,
 * converts them with ExtractNumber, which draws tokens from GetNextToken, and passes one complete
 * change to ApplyWithUndo. KMisc::SysMiss is the signal for "no number" between the parser and
 * Run. CanRun and DropLeadingDigits deal with the typed name before a run.
 */
#include "statistics/StringToNumeric.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CaseTableChange.h"

#include <cmath>
#include <utility>
#include <vector>

namespace StringToNumericFrm {

namespace {

// Dollar, percent, euro, cent, pound and yen signs. They are taken only from the ends of a token;
// one in the middle stays and makes the token harder to read as a number.
const QString kStripped = QStringLiteral("$%\u20AC\u00A2\u00A3\u00A5");

// Covers the blank and the control characters such as tab, CR and LF, but not the no-break space.
bool IsTrimmed(QChar c) {
    return c == u' ' || c.unicode() < 32;
}

QString TrimControls(const QString& text) {
    int a = 0;
    int b = int(text.size());
    while (a < b && IsTrimmed(text[a])) ++a;
    while (b > a && IsTrimmed(text[b - 1])) --b;
    return text.mid(a, b - a);
}

bool IsStringField(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar;
}

}  // namespace

// Consumes the text as it goes: " 12 kg" gives "12" and leaves "kg", the next call gives "kg" and
// leaves nothing, and the third returns false with an empty token. Only a blank separates tokens,
// so "12", a tab and "34" stay one token.
bool GetNextToken(QString& text, QString& token) {
    text = TrimControls(text);
    if (text.isEmpty()) {
        token.clear();
        return false;
    }
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0) {
        token = text;
        text.clear();
    } else {
        token = TrimControls(text.left(blank));
        text.remove(0, blank + 1);
    }
    return true;
}

// With a decimal point set, "about $1,5 kg" goes like this: "about" does not read and has no comma
// to swap, "$1,5" loses its sign, and if "1,5" does not read it is tried as "1.5", which is
// returned. "kg" is not looked at.
double ExtractNumber(const QString& text, const kv::rt::TFormatSettings& fs) {
    QString rest = text;
    QString token;
    while (GetNextToken(rest, token)) {
        while (!token.isEmpty() && kStripped.contains(token.front())) token.remove(0, 1);
        while (!token.isEmpty() && kStripped.contains(token.back())) token.chop(1);
        // A token made only of signs is skipped, so "$ 12" still yields 12.
        if (token.isEmpty()) continue;
        double v = 0;
        // The finite test keeps an infinity or NaN from being taken as a number; the search then
        // goes on.
        if (kv::rt::TryStrToFloat(token, v, fs) && std::isfinite(v)) return v;
        QString swapped = token;
        const QChar from = fs.DecimalSeparator == u'.' ? u',' : u'.';
        const QChar to = fs.DecimalSeparator == u'.' ? u'.' : u',';
        const qsizetype at = swapped.indexOf(from);
        if (at >= 0) {
            swapped[at] = to;
            if (kv::rt::TryStrToFloat(swapped, v, fs) && std::isfinite(v)) return v;
        }
    }
    return KMisc::SysMiss;
}

// Blanks uncovered by a removed digit go too, so the loop can reach a digit behind them: "2 3abc"
// becomes "3abc", then "abc".
QString DropLeadingDigits(const QString& name) {
    QString n = name;
    while (!n.isEmpty() && n.front().isDigit()) n = n.mid(1).trimmed();
    return n;
}

// Refuses the source's own name in any letter case. The spelling rules for a name are left to Run.
bool CanRun(bool overwrite, const QString& newName, const QString& source) {
    return overwrite || (!newName.isEmpty() && newName.compare(source, Qt::CaseInsensitive) != 0);
}

// For example ("V1", true, 3) gives "V1,I,4,NULL,(3)".
QString TargetDefinition(const QString& name, bool integer, int position) {
    QString d = name + (integer ? QStringLiteral(",I,4,NULL") : QStringLiteral(",DOUBLE,4,2,NULL"));
    if (position > 0) d += QStringLiteral(",(") + QString::number(position) + u')';
    return d;
}

TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo,
             const kv::rt::TFormatSettings& fs, const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.source);
    if (!source || !IsStringField(source->DataType())) {
        out.result = srNotString;
        return out;
    }
    const QString sourceName = source->FieldName();
    QString target = sourceName;
    CaseTableChange::TChange change;
    if (!request.overwrite) {
        target = request.newName;
        if (!KMisc::ValidVarName(target) || target.isEmpty() || target[0] < u'A' || target[0] > u'Z') {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = srInvalidName;
            return out;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + target)) {
                out.result = srDeclined;
                return out;
            }
            change.dropList = existing->FieldName();
            change.addList = TargetDefinition(target, request.integer, existing->FieldNo());
        } else {
            change.addList = TargetDefinition(target, request.integer);
        }
    } else {
        // In place this is a change of the field, not a drop and add: the old name comes first,
        // then the new definition, as in "V1,V1,I,4,NULL". No position is given.
        change.changeList = sourceName + u',' + TargetDefinition(sourceName, request.integer);
    }
    out.target = target;

    // Every case, whatever the filter: the field changes its type for all of them.
    std::vector<std::pair<quint32, QString>> texts;
    {
        const CaseTableChange::TAllCasesPass allCases(table);
        for (table.First(); !table.Eof(); table.Next())
            texts.emplace_back(table.AdsGetRecordNum(), table.FieldByName(sourceName)->AsString());
    }

    int lostTexts = 0;
    for (const auto& [record, text] : texts) {
        const double v = ExtractNumber(text, fs);
        QVariant value;
        if (v == KMisc::SysMiss) {
            ++out.failed;
            // Blank texts count as failed but not as lost, since nothing in them disappears.
            if (!text.trimmed().isEmpty()) ++lostTexts;
        } else {
            ++out.found;
            // nearbyint follows the current rounding mode, by default halves to the even
            // neighbour: 2.5 becomes 2 and 3.5 becomes 4.
            value = request.integer ? QVariant(double(std::nearbyint(v))) : QVariant(v);
        }
        change.values[record].insert(target, value);
    }
    if (request.overwrite) {
        const int total = out.found + out.failed;
        // 95 numbers and 5 blank texts pass without a question; 85 numbers and 15 blanks ask
        // because 85 <= 90; a single lost text asks at any share.
        if (out.found <= 0.9 * total || lostTexts > 0) {
            const QString question =
                QStringLiteral("%1 number(s) found out of %2 string.").arg(out.found).arg(total) +
                QStringLiteral("\nThe texts that hold no number are lost. Do you want to continue?");
            if (!KMisc::Confirmer(question)) {
                out.result = srDeclined;
                return out;
            }
        }
    }
    if (const auto applied = CaseTableChange::ApplyWithUndo(
            dm, change, progress, undo, QStringLiteral("String -> Numeric ") + sourceName);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? srStopped : srFailed;
        return out;
    }
    return out;
}

}  // namespace StringToNumericFrm
