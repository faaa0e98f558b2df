// The grid view's reads of the case table: its rows' documents, and passes over every case that
// leave the main window alone.

#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscRichText.h"
#include "document/CodingMargin.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/GridViewData.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "retrieval/text/TextSearch.h"

namespace GridViewFrm {

inline QByteArray storedValue(TAdsTable& table, const QString& variable) {
    TField* f = table.FindField(variable);
    if (!f || f->IsNull()) return {};
    if (auto* blob = dynamic_cast<TBlobField*>(f)) return blob->AsBytes();
    return f->AsString().toUtf8();
}

// Bulk passes over the case table leave the main window alone, and put the case that was
// current back afterwards, also when the pass fails.
class BulkPass {
public:
    BulkPass(TMain& main, TAdsTable* table) : main_(main), table_(table) {
        fast_ = DataM::FastBrowsing;
        DataM::FastBrowsing = true;
        batch_ = main.casesPane().batchMode;
        main.casesPane().batchMode = true;
        if (table_ && !table_->IsEmpty()) current_ = table_->AdsGetRecordNum();
    }
    ~BulkPass() {
        try {
            if (table_ && current_ && table_->AdsGetRecordNum() != current_) table_->AdsGotoRecord(current_);
        } catch (...) {
        }
        DataM::FastBrowsing = fast_;
        main_.casesPane().batchMode = batch_;
    }
    BulkPass(const BulkPass&) = delete;
    BulkPass& operator=(const BulkPass&) = delete;

private:
    TMain& main_;
    TAdsTable* table_;
    quint32 current_ = 0;
    bool fast_, batch_;
};

class TableGridSource : public GridSource {
public:
    TableGridSource(TMain& main, TAdsTable& table) : main_(main), table_(table) {}

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        const int count = int(table_.AdsGetRecordCount(table_.Filtered()));
        int index = 0;
        for (table_.First(); !table_.Eof(); table_.Next())
            if (!visit(table_.AdsGetRecordNum(), index++, count)) break;
    }
    QByteArray storedDocument(const QString& variable) override { return storedValue(table_, variable); }
    QString caseDesc() override { return main_.casesPane().GetDesc(); }
    QStringList visibleCodings(const QByteArray& stored) override {
        if (!stored.startsWith("{\\rtf")) return {};
        QStringList names = richtext::FastBookmarkList(stored);
        MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
        return names;
    }
    QString documentText(quint32 record, const QString& variable) override {
        if (table_.AdsGetRecordNum() != record) table_.AdsGotoRecord(record);
        return KMisc::RTFtoText(storedValue(table_, variable));
    }
    void progress(const QString& caption, int percent) override { KMisc::SetGaugeDlg(caption, percent, false); }
    std::unique_ptr<GridWordSearch> wordSearch(const GridFilter& filter) override {
        return TextSearch::NewGridWordSearch(filter.wholeWords, filter.caseSensitive);
    }

protected:
    TMain& main_;
    TAdsTable& table_;
};

// What the rows read after the grid opened: the cases whose document may hold text are told
// from their records alone, and a row is read when it is first needed. Each run of reads leaves
// the main window alone and puts the current case back; nothing is read while the case table
// is being edited, or once another table took its place.
class LazyGridSource : public TableGridSource {
public:
    LazyGridSource(TMain& main, TAdsTable& table) : TableGridSource(main, table) {}
    bool mayHoldText(const QString& variable) override {
        if (!field_ || variable_ != variable) {
            field_ = table_.FindField(variable);
            variable_ = variable;
        }
        return field_ && !table_.FieldIsBlank(field_);
    }
    bool seek(quint32 record) override {
        if (ActiveCaseTable() != &table_ || table_.State() != dsBrowse) return false;
        if (!pass_) pass_.emplace(main_, &table_);
        if (table_.AdsGetRecordNum() != record) table_.AdsGotoRecord(record);
        return !table_.Eof();
    }
    void readsDone() override { pass_.reset(); }

private:
    std::optional<BulkPass> pass_;
    TField* field_ = nullptr;
    QString variable_;
};

// What the rows see while no project is open.
class EmptyGridSource : public GridSource {
public:
    void walk(const std::function<bool(quint32, int, int)>&) override {}
    QByteArray storedDocument(const QString&) override { return {}; }
    QString caseDesc() override { return {}; }
    QStringList visibleCodings(const QByteArray&) override { return {}; }
    QString documentText(quint32, const QString&) override { return {}; }
    std::unique_ptr<GridWordSearch> wordSearch(const GridFilter& filter) override {
        return TextSearch::NewGridWordSearch(filter.wholeWords, filter.caseSensitive);
    }
};

}  // namespace GridViewFrm
