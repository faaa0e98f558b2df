/*
 * Turns the rich text of a document variable into plain text and stores it in a string or memo
 * field. Run checks the request, settles the width (FindMaxSize or the user's limit), describes
 * the fields to drop and add with TargetDefinition, collects PlainText of every case, and only
 * then hands the whole change to CaseTableChange. Each refusal returns before that last call, so
 * the table is untouched until all values are ready.
 */
#include "statistics/DocToStr.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscRichText.h"
#include "core/KMiscText.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "statistics/CaseTableChange.h"

#include <algorithm>

namespace Doctostr {

namespace {

// A null field gives false, so the result of FindField can be passed straight in. The type is
// tested first, and IsDocVar is asked only about blob and graphic fields.
bool IsDocumentField(TAdsTable& table, TField* f) {
    return f && (f->DataType() == ftBlob || f->DataType() == ftGraphic) &&
           fastdb::IsDocVar(table, f->FieldName());
}

QString StringType() {
    return KMisc::StringFieldType.isEmpty() ? QStringLiteral("CHAR") : KMisc::StringFieldType;
}

// The widest string the project's string type holds; wider texts go into a memo.
int WidestString() {
    return StringType().compare(QStringLiteral("NVARCHAR"), Qt::CaseInsensitive) == 0 ? 127 : 254;
}

}  // namespace

// Empty input, a width below 1 and bytes that do not load all give an empty string. The cut comes
// after the cleaning, so the width counts characters of the cleaned text.
QString PlainText(const QByteArray& stored, int width) {
    if (stored.isEmpty() || width <= 0) return QString();
    richtext::RichText memo;
    if (!memo.LoadFromBytes(stored)) return QString();
    int words = 0;
    QString text = KMisc::CleanText(memo.Text(), words, u' ', true);
    if (text.size() > width) text.truncate(width);
    return text;
}

int FindMaxSize(TDM& dm, const QString& variable, const std::function<void(int)>& progress) {
    TAdsTable& table = dm.Table1;
    TField* f = table.FindField(variable);
    if (!f) return 1;
    int width = 1;
    int read = 0;
    {
        // The guard lives only for this block, so the case filter is set aside just for the scan.
        const CaseTableChange::TAllCasesPass allCases(table);
        for (table.First(); !table.Eof() && width < kAutoSizeLimit; table.Next()) {
            if (progress) progress(++read);
            if (f->IsNull()) continue;
            width = std::max(width, int(KMisc::RTFtoText(f->AsVariant().toByteArray()).size()));
        }
    }
    // The text that ends the scan may overshoot: widths of 900 and then 1500 stop the loop at
    // 1500, which is cut back to 1000 here.
    return std::min(width, kAutoSizeLimit);
}

// With string type CHAR, NOTES at width 80 and position 5 gives "NOTES,CHAR,80,(5)"; width 300
// exceeds 254 and gives "NOTES,MEMO,(5)".
QString TargetDefinition(const QString& name, int width, int position) {
    QString d = width <= WidestString() ? name + u',' + StringType() + u',' + QString::number(width)
                                        : name + QStringLiteral(",MEMO");
    if (position > 0) d += QStringLiteral(",(") + QString::number(position) + u')';
    return d;
}

TOutcome Run(TDM& dm, const TRequest& request, CaseTableChange::TUndoSnapshot* undo,
             const std::function<bool(int)>& progress) {
    TOutcome out;
    TAdsTable& table = dm.Table1;
    TField* source = table.FindField(request.source);
    if (!IsDocumentField(table, source)) {
        out.result = dsNotDocument;
        return out;
    }
    const QString sourceName = source->FieldName();
    QString target = sourceName;
    if (!request.overwrite) {
        target = request.newName;
        // The emptiness test must stay ahead of target[0]. Only a capital A to Z is accepted as
        // the first character.
        if (!KMisc::ValidVarName(target) || target.isEmpty() || target[0] < u'A' || target[0] > u'Z') {
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = dsInvalidName;
            return out;
        }
    }
    // A requested length outside the range is pulled in without a message: 0 becomes 1 and 9000
    // becomes 5000.
    const int width =
        request.autoSize ? FindMaxSize(dm, sourceName) : std::clamp(request.maxLength, 1, kMaxLength);
    out.width = width;
    CaseTableChange::TChange change;
    // The same name is both dropped and added, and the old field number keeps the new field in the
    // document's place.
    if (request.overwrite) {
        change.dropList = sourceName;
        change.addList = TargetDefinition(sourceName, width, source->FieldNo());
    } else if (TField* existing = table.FindField(target)) {
        if (existing->FieldName().compare(sourceName, Qt::CaseInsensitive) == 0) {
            // Writing the document's text over the document itself is the in-place conversion.
            KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
            out.result = dsInvalidName;
            return out;
        }
        if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + target)) {
            out.result = dsDeclined;
            return out;
        }
        // The table's own spelling replaces the typed one, so the drop list, the definition and
        // the values below all use one name.
        target = existing->FieldName();
        change.dropList = target;
        change.addList = TargetDefinition(target, width, existing->FieldNo());
    } else {
        change.addList = TargetDefinition(target, width);
    }
    out.target = target;

    // Every case: the field is made (or changes its type) for all of them.
    {
        const CaseTableChange::TAllCasesPass allCases(table);
        TField* f = table.FieldByName(sourceName);
        // Values are keyed by record number, not by their place in this pass. A null document
        // still gets an entry, with an empty text.
        for (table.First(); !table.Eof(); table.Next())
            change.values[table.AdsGetRecordNum()].insert(
                target, f->IsNull() ? QString() : PlainText(f->AsVariant().toByteArray(), width));
    }

    // Any outcome but Done or Stopped is reported as dsFailed; on Done the result keeps its
    // initial dsDone.
    if (const auto applied = CaseTableChange::ApplyWithUndo(
            dm, change, progress, undo, QStringLiteral("Document -> String ") + sourceName);
        applied != CaseTableChange::TApplied::Done) {
        out.result = applied == CaseTableChange::TApplied::Stopped ? dsStopped : dsFailed;
        return out;
    }
    return out;
}

}  // namespace Doctostr
