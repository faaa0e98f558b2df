#include "document/DocumentEditing.h"

#include <exception>

#include <QElapsedTimer>

#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/ParagraphRepair.h"
#include "mainwindow/MainRights.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace MainUnit {

namespace {

bool isBinaryType(TFieldType type) {
    return type == ftBlob || type == ftGraphic || type == ftTypedBinary;
}
bool isMemoType(TFieldType type) {
    return type == ftMemo || type == ftWideMemo || type == ftFmtMemo;
}

QByteArray storedBytes(TField& field) {
    if (auto* blob = dynamic_cast<TBlobField*>(&field)) return blob->AsBytes();
    return field.AsString().toUtf8();
}

}  // namespace

DocVarKind KindOfDocVar(TAdsTable& table, const QString& variable) {
    TField* field = table.FindField(variable);
    if (!field) return DocVarKind::None;
    if (isMemoType(field->DataType())) return DocVarKind::Memo;
    if (!isBinaryType(field->DataType())) return DocVarKind::None;
    return fastdb::IsImageVar(table, field->FieldName()) ? DocVarKind::Image : DocVarKind::Document;
}

QStringList DocumentVariables(TAdsTable& table) {
    QStringList names;
    for (int i = 0; i < table.FieldCount(); ++i) {
        TField* field = table.Fields()[i];
        if (isBinaryType(field->DataType()) || isMemoType(field->DataType())) names << field->FieldName();
    }
    return names;
}

bool DocumentEditable(const QString& rights, bool variableReadOnly) {
    return HasRight(rights, 4) && !variableReadOnly;
}

bool DocumentReadonly(const QString& variable) {
    const KMisc::VariableInfo* v = KMisc::GetVar(variable);
    return v && v->ReadOnly;
}

void LoadDocument(TAdsTable& table, const QString& variable, richtext::RichText& editor) {
    TField* field = table.FindField(variable);
    if (!field || table.IsEmpty()) {
        editor.Clear();
    } else if (isMemoType(field->DataType())) {
        editor.LoadFromBytes(storedBytes(*field), richtext::LoadFormat::Ansi);
    } else {
        editor.LoadFromBytes(storedBytes(*field), richtext::LoadFormat::Auto);
    }
    editor.SetModified(false);
}

void StoreDocument(TAdsTable& table, const QString& variable, richtext::RichText& editor) {
    TField* field = table.FindField(variable);
    if (!field) return;
    const QByteArray bytes = isMemoType(field->DataType()) ? editor.SaveToAnsi() : editor.SaveToRtf();
    const quint32 record = table.AdsGetRecordNum();
    table.Edit();
    if (auto* blob = dynamic_cast<TBlobField*>(field))
        blob->SetAsBytes(bytes);
    else
        field->SetAsString(QString::fromUtf8(bytes));
    table.Post();
    // The case stays current even when the filter no longer passes it.
    if (record > 0 && table.AdsGetRecordNum() != record) table.AdsGotoRecord(record);
    editor.SetModified(false);
}

QString LoadMemoTraceLine(quint32 record, const QString& previous, const QString& now, bool memoModified,
                          bool editMode) {
    const auto flag = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    return QStringLiteral("Load Memo\tRecordNum: %1\tPrevious DOC: %2\tNew DOC: %3\tMemoModified: %4\tEditMode: %5")
        .arg(record)
        .arg(previous, now, flag(memoModified), flag(editMode));
}

bool DeleteAnyBookmarks(richtext::RichText& editor) {
    int start = editor.SelStart();
    int end = start + editor.SelLength();
    if (end <= start) return false;
    QStringList doomed;
    QVector<int> markers;
    for (const richtext::BookmarkSpan& b : editor.Bookmarks()) {
        const bool startsIn = b.startMarker >= start && b.startMarker < end;
        const bool endsIn = b.endMarker >= start && b.endMarker < end;
        if (!startsIn && !endsIn) continue;
        doomed << b.name;
        markers << b.startMarker << b.endMarker;
    }
    // Every marker removed before or inside the selection moves its ends.
    int newStart = start, newEnd = end;
    for (int pos : markers) {
        if (pos < start) {
            --newStart;
            --newEnd;
        } else if (pos < end) {
            --newEnd;
        }
    }
    for (const QString& name : doomed) editor.BookmarkDelete(name, true, false);
    editor.SetSelection(newStart, newEnd - newStart);
    if (newEnd > newStart) editor.ReplaceSelection(QString());
    return true;
}

CaseTableWalk::CaseTableWalk(TAdsTable& table) : table_(table) {
    record_ = table.IsEmpty() ? 0 : table.AdsGetRecordNum();
    table.DisableControls();
}

CaseTableWalk::~CaseTableWalk() {
    try {
        if (record_ > 0) table_.AdsGotoRecord(record_);
    } catch (...) {
    }
    table_.EnableControls();
}

int ChangeDocumentsAllCases(TAdsTable& table, const QStringList& variables,
                            const std::function<int(richtext::RichText&)>& change,
                            const std::function<bool(double)>& progress,
                            const std::function<bool(const QString& stored)>& worthLoading, bool fromCurrent,
                            bool onlyCurrent) {
    if (!table.Active()) return 0;
    int total = 0;
    const double n = qMax(1.0, double(table.AdsGetRecordCount(true)));
    int done = 0;
    QElapsedTimer sinceReport;
    sinceReport.start();
    richtext::RichText editor;
    const CaseTableWalk walk(table);
    const quint32 record = walk.startRecord();
    if (!fromCurrent || record == 0) table.First();
    for (; !table.Eof(); table.Next()) {
        if (progress && sinceReport.elapsed() > 500) {
            sinceReport.restart();
            if (!progress(done / n * 100)) break;
        }
        ++done;
        for (const QString& variable : variables) {
            TField* field = table.FindField(variable);
            if (!field || (worthLoading && !worthLoading(field->AsString()))) continue;
            LoadDocument(table, variable, editor);
            const int changes = change(editor);
            if (changes > 0) {
                StoreDocument(table, variable, editor);
                total += changes;
            }
        }
        if (onlyCurrent) break;
    }
    return total;
}

int FixParagraphsAllCases(TAdsTable& table, const QString& variable, const std::function<bool(double)>& progress) {
    if (!table.FindField(variable)) return 0;
    return ChangeDocumentsAllCases(
        table, {variable}, [](richtext::RichText& editor) { return FixParagraphs(editor, 2); }, progress);
}

int RemoveGraphicsAllCases(TAdsTable& table, const QString& variable, const std::function<bool(double)>& progress) {
    if (!table.FindField(variable)) return 0;
    return ChangeDocumentsAllCases(
        table, {variable},
        [](richtext::RichText& editor) {
            const int pictures = editor.PictureCount();
            if (pictures > 0) editor.RemoveGraphics();
            return pictures - editor.PictureCount();
        },
        progress);
}

}  // namespace MainUnit
