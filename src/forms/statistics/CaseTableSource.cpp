/*
 * Supplies a crosstab with the data of one case at a time, read from the case table and the main
 * window. walk moves the table from record to record, and the other methods read whatever record
 * it stands on, so they belong inside the visit callback. Plain values come straight from the
 * fields, while document variables yield their codings and, on request, word counts. Coding names
 * pass through filter before they are handed out.
 */
#include "forms/statistics/CaseTableSource.h"

#include <QSet>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingMargin.h"
#include "document/DocumentEditing.h"
#include "document/ImageStore.h"
#include "document/KMiscCodedText.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/services/WindowServices.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

using namespace CodeFreq;

TableCrosstabSource::TableCrosstabSource(TAdsTable& table, TMain& main, const QStringList& listedCodes)
    : table_(table), main_(main), listed_(listedCodes) {}

void TableCrosstabSource::walk(const std::function<bool(quint32, int, int)>& visit) {
    main_.windowServices().cases.Walk(table_, visit);
}

// With GridFilterForAll off every case counts as in the grid; otherwise the current record number
// must be among those the grid view holds.
bool TableCrosstabSource::inGridView() {
    return !GridViewFrm::GridFilterForAll || main_.gridView().IsInGrid(int(table_.AdsGetRecordNum()));
}

// Returns false for an unknown field, a null or a missing value. text may already be filled by
// then, so callers must go by the result. Numbers are checked against the fixed missing marker
// first, then against the variable's missing values; other types are missing only when empty.
bool TableCrosstabSource::value(const QString& variable, QString& text) {
    TField* f = table_.FindField(variable);
    if (!f) return false;
    text = f->AsString();
    if (f->IsNull()) return false;
    switch (f->DataType()) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
            if (f->AsInteger() == KMisc::MissingInt) return false;
            return !KMisc::IsMissing(variable, text);
        case ftFloat:
            if (f->AsFloat() == KMisc::SysMiss) return false;
            return !KMisc::IsMissing(variable, text);
        default: return !text.isEmpty();
    }
}

QString TableCrosstabSource::valueOrLabel(const QString& variable, const QString& key) {
    return KMisc::SortValueOrLabel(variable, key);
}

QString TableCrosstabSource::caseDesc() { return main_.casesPane().GetDesc(); }
CaseDocument TableCrosstabSource::document(const QString& variable, bool wordMeasure) {
    CaseDocument d;
    TField* f = table_.FindField(variable);
    auto* blob = dynamic_cast<TBlobField*>(f);
    // The cast gives null both for an unknown field and for one that is no blob, and either yields
    // an empty CaseDocument.
    if (!blob) return d;
    d.isImage = MainUnit::KindOfDocVar(table_, variable) == MainUnit::DocVarKind::Image;
    // Image areas are not read by this pass: their area text has no reader on the case table.
    if (d.isImage) return d;
    const QByteArray stored = blob->AsBytes();
    // Describes the stored bytes before any filtering, so it can be true while codings ends up
    // empty.
    d.hasBookmarks = stored.contains("bkmkstart");
    // Without word counts the bookmark names are taken from the raw bytes, which spares loading
    // the document into an editor.
    if (!wordMeasure) {
        if (stored.contains("bkmkstart")) d.codings = richtext::FastBookmarkList(stored);
    } else {
        richtext::RichText editor;
        if (stored.isEmpty() || !editor.LoadFromBytes(stored)) return d;
        int words = 0;
        // Called only for the word count it leaves in words; the cleaned text is dropped.
        KMisc::CleanText(editor.Text(), words, u' ', true);
        d.total = words;
        for (const richtext::BookmarkSpan& b : editor.Bookmarks()) d.codings << b.name;
        filter(d.codings);
        QSet<QString> done;
        for (const QString& name : d.codings) {
            const int colon = int(name.indexOf(u':'));
            if (colon < 0) continue;
            const QString code = name.left(colon);
            // Codings named "Joy:1" and "joy:2" share the key "joy", so that code's text is
            // fetched and counted once. Names without a colon get no count but stay in codings.
            if (done.contains(code.toCaseFolded())) continue;
            done.insert(code.toCaseFolded());
            int covered = 0;
            KMisc::CleanText(KMisc::FastGetTextWithCode2(editor, code, {}), covered, u' ', true);
            d.coveredWords.insert(code.toCaseFolded(), covered);
        }
        return d;
    }
    filter(d.codings);
    return d;
}

// Access is checked first, so virtual codes are worked out from the names left after that check.
void TableCrosstabSource::filter(QStringList& names) {
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    main_.coding().codebook().GetVirtualCodes(names);
}

QString TableCrosstabSource::areaText(const QString& variable) {
    TDataSet* images = main_.dataModule() ? main_.dataModule()->MMTable : nullptr;
    TField* f = table_.FindField(variable);
    return images && f ? MMEditFrm::ReadAreas(*images, f->AsString()) : QString();
}
