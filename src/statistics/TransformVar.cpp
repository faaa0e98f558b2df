/*
 * Converts one field of the case table into another kind by building a complete change description
 * and handing it over to be applied at the end. Run checks that the source suits the kind, lets
 * PlanTarget choose which field is changed, dropped or added, and reads the source while it still
 * has its old type. For nominal targets the distinct texts are then put in order, and that order
 * fixes the codes written to the cases and the labels attached later. Labels are touched after the
 * table was rewritten, so a run that ends early leaves them alone.
 */
#include "statistics/TransformVar.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CaseTableChange.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TransformVarFrm {

namespace {

bool TvIsString(TFieldType t) {
    return t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar;
}
bool TvIsInteger(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint || t == ftAutoInc;
}
bool TvIsFloat(TFieldType t) {
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd;
}
bool TvIsDate(TFieldType t) {
    return t == ftDate || t == ftDateTime;
}

// Whether the source field fits the conversion the menu item promises.
bool SourceFits(int kind, TFieldType t, bool labelled) {
    // The kind alone is not enough, because a caption may be applied to a variable of the wrong
    // type. An unknown caption gives kind 0, which lands in the default branch and is refused.
    switch (kind) {
        case tkInteger:
        case tkRealString:
            return TvIsFloat(t);
        case tkFloat:
        case tkIntegerString:
            return TvIsInteger(t);
        case tkNominal:
            return TvIsString(t) || TvIsFloat(t) || TvIsInteger(t) || TvIsDate(t);
        case tkLabelString:
            return TvIsInteger(t) && labelled;
        case tkDocument:
            return TvIsString(t);
        case tkDateString:
            return TvIsDate(t);
        default:
            return false;
    }
}

// The label lines of a variable: its own, or those of the variable it borrows them from.
QStringList TvLabelLines(const QString& name) {
    // Follows a link to another variable one step, not along a chain. A link index outside NVar
    // falls back to the variable's own lines, and an unknown name gives an empty list.
    const int no = KMisc::GetVarNo(name);
    if (no < 0) return {};
    const KMisc::VariableInfo* v = KMisc::NVar[size_t(no)].get();
    if (v->LinkToVar >= 0 && size_t(v->LinkToVar) < KMisc::NVar.size())
        return KMisc::NVar[size_t(v->LinkToVar)]->ValueLabel;
    return v->ValueLabel;
}

// One case as read from the source. A null field leaves missing at true and the rest at defaults;
// number is filled for real and integer sources, day for dates, and text for whatever is not
// missing.
struct TvCase {
    quint32 record = 0;
    bool missing = true;
    QString text;  // the field's text, trimmed
    double number = 0;
    qint64 day = 0;  // dates: the moment, for chronological order
};

// Passes plain text through the rich text class and returns it as RTF, which is what the binary
// document field stores.
QByteArray TvDocument(const QString& text) {
    richtext::RichText editor;
    editor.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8);
    return editor.SaveToRtf();
}

}  // namespace

// The caption must match exactly, letter case and spacing included. "Nominal -> String" gives 4,
// which writes label texts, while "Integer -> String" gives 7, which writes the digits.
int KindOfCaption(const QString& caption) {
    static const QHash<QString, int> kTvCaptions{
        {QStringLiteral("String -> Nominal/Ordinal"), 3}, {QStringLiteral("String -> Document"), 5},
        {QStringLiteral("Real -> Integer"), 1},           {QStringLiteral("Real -> String"), 6},
        {QStringLiteral("Real -> Nominal/Ordinal"), 3},   {QStringLiteral("Integer -> Real"), 2},
        {QStringLiteral("Integer -> String"), 7},         {QStringLiteral("Integer -> Nominal/Ordinal"), 3},
        {QStringLiteral("Nominal -> String"), 4},         {QStringLiteral("Date -> String"), 8},
        {QStringLiteral("Date -> Nominal/Ordinal"), 3}};
    return kTvCaptions.value(caption, 0);
}

QString KindName(int kind) {
    switch (kind) {
        case tkInteger:
            return QStringLiteral("Integer");
        case tkFloat:
            return QStringLiteral("Float");
        case tkNominal:
            return QStringLiteral("Nominal/Ordinal");
        case tkDocument:
            return QStringLiteral("Document");
        default:
            return QStringLiteral("String");
    }
}

QString FieldDefinition(int kind, const QString& stringType, int labelWidth) {
    switch (kind) {
        case tkInteger:
        case tkNominal:
            return QStringLiteral("INTEGER,4,NULL");
        case tkFloat:
            return QStringLiteral("DOUBLE,8,2,NULL");
        case tkDocument:
            return QStringLiteral("BINARY,10");
        default: {
            // A label line "1 = 'Yes'" has 9 characters; taking off the 4 of "1 = " leaves 5,
            // enough for the label and its quotes. The clamp keeps the width between 4 and 254, so
            // a line of 300 characters gives 254. Without labels the width is 22.
            const int width = labelWidth > 0 ? std::clamp(labelWidth - 4, 4, 254) : 22;
            return stringType + u',' + QString::number(width);
        }
    }
}

QString ValueToString(const QStringList& labelLines, const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QString();
    const double v = KMisc::RobustStrToFloat(t);
    // SysMiss comes back both for text that is no number and for the missing number itself, so a
    // second conversion has to tell the two apart.
    if (v == KMisc::SysMiss) {
        // Either no number (returned unchanged) or the missing number itself.
        bool number = false;
        t.toDouble(&number);
        return number ? QString() : text;
    }
    if (v == double(KMisc::MissingInt)) return QString();
    // The " = " belongs to the search text: without it code 1 would also match the line of code
    // 10. The code must be spelled as in the line, so "1.0" does not find "1 = 'Yes'".
    const QString head = t + QStringLiteral(" = ");
    for (const QString& line : labelLines)
        if (line.startsWith(head)) return KMisc::TheLabel(line);
    return text;
}

namespace {

// Where the transformed values go: the source itself (changed in place, or re-made where a date
// takes integer codes) or a new variable named by the request, which the user may let replace one
// of that name. Anything but trDone ends the run (the user was told why).
TResult PlanTarget(TAdsTable& table, const TRequest& request, TField& source, bool overwrite,
                   const QString& definition, QString& target, CaseTableChange::TChange& change) {
    const QString sourceName = source.FieldName();
    const TFieldType type = source.DataType();
    const int kind = request.kind;
    if (!overwrite) {
        target = request.newName.trimmed().toUpper();
        QString checked = target;
        // The empty test comes first because target[0] must not be read from an empty string. The
        // name check gets a copy, so target keeps the upper-case name whatever happens to the
        // argument.
        if (target.isEmpty() || !KMisc::ValidVarName(checked) || !target[0].isLetter()) {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            return trInvalidName;
        }
        if (target.compare(sourceName, Qt::CaseInsensitive) == 0) {
            // The source's values would be read from the field being replaced.
            KMisc::hvShowMessage(QStringLiteral("Conflict in variable names"));
            return trInvalidName;
        }
        if (TField* existing = table.FindField(target)) {
            if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + existing->FieldName())) {
                return trDeclined;
            }
            // The existing field's own spelling is taken over, and the field is put on the drop
            // list as well as the add list, so its old definition and values do not survive.
            target = existing->FieldName();
            change.dropList = target;
        }
        change.addList = target + u',' + definition;
    } else if (kind == tkNominal && TvIsDate(type)) {
        // A date field cannot take integer codes in place: it becomes a floating-point field at
        // the same position.
        change.dropList = sourceName;
        // The number in parentheses is the field's present position: a date field BIRTH in fifth
        // place gives "BIRTH,DOUBLE,8,2,NULL,(5)".
        change.addList =
            sourceName + QStringLiteral(",DOUBLE,8,2,NULL,(") + QString::number(source.FieldNo()) + u')';
    } else {
        // The name appears twice because the field keeps it, for example "AGE,AGE,INTEGER,4,NULL"
        // for a real variable AGE that becomes an integer.
        change.changeList = sourceName + u',' + sourceName + u',' + definition;
    }
    return trDone;
}

// Every case (in place) or the cases the filter shows (new variable), with the source's value; the
// current case and the filter are as they were afterwards.
std::vector<TvCase> ReadSourceCases(TAdsTable& table, const QString& sourceName, TFieldType type, bool overwrite) {
    std::vector<TvCase> cases;
    const bool filtered = table.Filtered();
    // Zero means there is no case to go back to, as with a closed table or one standing at its
    // end.
    const quint32 current = table.Active() && !table.Eof() ? table.AdsGetRecordNum() : 0;
    // Changing the field affects hidden cases too, so their values have to be collected as well.
    // For a new variable the filter stays on, and hidden cases get no entry in the change.
    if (overwrite) table.SetFiltered(false);
    try {
        TField* f = table.FieldByName(sourceName);
        for (table.First(); !table.Eof(); table.Next()) {
            TvCase c;
            // The record number ties the value to its case later on; the position in the vector
            // would not do, since filtered cases are skipped.
            c.record = table.AdsGetRecordNum();
            if (!f->IsNull()) {
                if (TvIsFloat(type)) {
                    c.number = f->AsFloat();
                    c.missing = c.number == KMisc::SysMiss;
                } else if (TvIsInteger(type)) {
                    c.number = f->AsInteger();
                    c.missing = int(c.number) == KMisc::MissingInt;
                } else if (TvIsDate(type)) {
                    const QDateTime d = f->AsDateTime();
                    c.missing = !d.isValid();
                    c.day = d.isValid() ? d.toMSecsSinceEpoch() : 0;
                } else {
                    c.missing = false;
                }
                if (!c.missing) c.text = f->AsString().trimmed();
            }
            cases.push_back(std::move(c));
        }
    } catch (...) {
        // The filter has to be put back on this path as well, otherwise a read error would leave
        // the user with all cases showing.
        table.SetFiltered(filtered);
        throw;
    }
    table.SetFiltered(filtered);
    if (current) {
        try {
            // Failing to return to the old case is tolerated: the values have been read by now and
            // the conversion does not depend on the current position.
            table.AdsGotoRecord(current);
        } catch (const std::exception&) {
        }
    }
    return cases;
}

// The distinct texts of the cases (letter case ignored), in the order that gives their codes:
// by the source's numbers or dates where the source is replaced, alphabetical otherwise.
QStringList NominalCodes(const std::vector<TvCase>& cases, TFieldType type, bool overwrite) {
    QStringList codes;
    QHash<QString, const TvCase*> first;
    for (const TvCase& c : cases)
        if (!c.text.isEmpty() && !first.contains(c.text.toLower())) {
            // The map points into the cases vector, so that vector must not change while the codes
            // are sorted. The first spelling met represents the text: "Yes", "no", "YES" gives the
            // two entries "Yes" and "no".
            first.insert(c.text.toLower(), &c);
            codes << c.text;
        }
    auto alphabetical = [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    // The texts 9 and 10 get codes 1 and 2 when a numeric source is replaced, but 2 and 1 when a
    // new variable is made, because "10" precedes "9" alphabetically.
    if (overwrite && !TvIsString(type)) {
        std::stable_sort(codes.begin(), codes.end(), [&](const QString& a, const QString& b) {
            const TvCase* ca = first.value(a.toLower());
            const TvCase* cb = first.value(b.toLower());
            return TvIsDate(type) ? ca->day < cb->day : ca->number < cb->number;
        });
    } else {
        std::stable_sort(codes.begin(), codes.end(), alphabetical);
    }
    return codes;
}

// One case's value in the target variable; null where the source's is missing.
QVariant TransformedValue(const TRequest& request, const TvCase& c, const QHash<QString, int>& codeOf,
                          const QStringList& labels, int decimals) {
    // Stays an invalid QVariant, the null of the target field, unless a branch below sets it.
    QVariant value;
    if (!c.missing) {
        switch (request.kind) {
            case tkInteger:
                // Truncating turns 2.7 into 2 and -2.7 into -2. Under the default rounding mode
                // nearbyint gives 2 for 2.5 and 4 for 3.5.
                value = request.truncate ? std::trunc(c.number) : std::nearbyint(c.number);
                break;
            case tkFloat:
                value = c.number;
                break;
            case tkNominal:
                // The key is lowered just as Run does when it fills codeOf. A blank text has no
                // code and stays null; looking it up would write 0.
                if (!c.text.isEmpty()) value = codeOf.value(c.text.toLower());
                break;
            case tkLabelString:
                value = ValueToString(labels, c.text);
                break;
            case tkDocument:
                if (!c.text.isEmpty()) value = TvDocument(c.text);
                break;
            case tkRealString:
                value = kv::rt::FloatToStrF(c.number, kv::rt::ffFixed, 20, decimals);
                break;
            case tkIntegerString:
                // Going through qint64 keeps all digits: formatting the double directly would turn
                // 1234567 into "1.23457e+06".
                value = QString::number(qint64(c.number));
                break;
            case tkDateString:
                value = c.text;
                break;
            default:
                break;
        }
    }
    return value;
}

}  // namespace

// The order of the steps matters: questions to the user come before the cases are read, reading
// comes before the table is rewritten, and labels come last. The source's name and type are copied
// at the start, since later steps need them after its field may have been replaced.
TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo,
             const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.source);
    const int kind = request.kind;
    if (!source) {
        out.result = trWrongSource;
        return out;
    }
    const QString sourceName = source->FieldName();
    const TFieldType type = source->DataType();
    const int varNo = KMisc::GetVarNo(sourceName);
    const bool labelled = TvIsInteger(type) && varNo >= 0 && KMisc::AnyLabel(varNo);
    if (!SourceFits(kind, type, labelled)) {
        out.result = trWrongSource;
        return out;
    }
    // A request to overwrite is ignored for the kinds that may not do so; they then need a valid
    // newName.
    const bool overwrite = request.overwrite && MayOverwrite(kind);
    const QStringList labels = labelled ? TvLabelLines(sourceName) : QStringList();
    int labelWidth = 0;
    // Only the kinds that write text of a given width use this. Elsewhere it stays 0, which
    // FieldDefinition takes as no labels.
    if (labelled && (kind == tkLabelString || kind >= tkRealString))
        for (const QString& l : labels) labelWidth = std::max(labelWidth, int(l.size()));
    const QString definition = FieldDefinition(kind, KMisc::StringFieldType, labelWidth);

    QString target = sourceName;
    CaseTableChange::TChange change;
    if (const TResult planned = PlanTarget(table, request, *source, overwrite, definition, target, change);
        planned != trDone) {
        out.result = planned;
        return out;
    }
    out.target = target;

    const std::vector<TvCase> cases = ReadSourceCases(table, sourceName, type, overwrite);
    int decimals = 2;
    if (varNo >= 0) decimals = KMisc::NVar[size_t(varNo)]->Decimal;

    // Kind 3: the distinct texts (letter case ignored) and their order, which gives the codes.
    QStringList codes;
    QHash<QString, int> codeOf;
    if (kind == tkNominal) {
        codes = NominalCodes(cases, type, overwrite);
        // The callback edits the list in place, so it has to run before codes are numbered. When
        // it returns false, the table has not been touched yet.
        if (TvIsString(type) && request.reorder && !request.reorder(codes)) {
            out.result = trDeclined;
            return out;
        }
        // Codes start at 1 and follow the final order, so "no", "Yes" gives no = 1 and Yes = 2.
        for (int i = 0; i < codes.size(); ++i) codeOf.insert(codes[i].toLower(), i + 1);
    }

    // Missing cases are entered too, with a null value, so that in a changed field the old missing
    // number is not simply carried over.
    for (const TvCase& c : cases)
        change.values[c.record].insert(target, TransformedValue(request, c, codeOf, labels, decimals));

    if (overwrite) {
        dm.KeepLog(QStringLiteral("VTR"),
                   KMisc::Bold(QStringLiteral("Overwrite: ")) + sourceName + QStringLiteral("\r\n") +
                       KMisc::Bold(QStringLiteral("Type: ")) + request.caption,
                   QString(), 3);
    } else {
        dm.KeepLog(QStringLiteral("VTR"),
                   KMisc::Bold(QStringLiteral("Transform ")) + sourceName + QStringLiteral("\r\n") +
                       KMisc::Bold(QStringLiteral("Into: ")) + target + QStringLiteral("\r\n") +
                       KMisc::Bold(QStringLiteral("Type: ")) + request.caption,
                   QString(), 3);
    }

    if (const auto applied =
            CaseTableChange::ApplyWithUndo(dm, change, progress, undo, request.caption + u' ' + sourceName);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? trStopped : trFailed;
        return out;
    }
    // The list is the one codeOf was numbered from, which keeps labels and stored codes in step.
    if (kind == tkNominal) {
        CaseTableChange::SetCodeLabels(target, codes);
    } else if (kind == tkLabelString && overwrite) {
        // The field now holds the label texts themselves, so the labels of its former integer
        // codes are replaced by an empty list.
        CaseTableChange::SetCodeLabels(target, {});
    }
    return out;
}

}  // namespace TransformVarFrm
