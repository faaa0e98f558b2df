// The grid view's coding: codes applied to rows, the code marks, memos, quotes and drags.

#include "forms/mainwindow/GridViewFrm.h"

#include "core/KMiscOptions.h"
#include "document/CodingNames.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/GridViewSources.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/TextSearch.h"
#include "textmining/WordFreqFrm.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

using namespace GridViewFrm;

// --- Coding ------------------------------------------------------------------------------------

QVector<std::pair<QString, QString>> TGridView::SelectedQuotes() const {
    // The const_cast is needed because At may read a row that is not loaded yet, which changes the
    // row store although the selection stays the same.
    QVector<std::pair<QString, QString>> out;
    auto& rows = const_cast<GridViewFrm::TGridRows&>(rows_);
    for (int v = 0; v < model_->rowCount(); ++v) {
        if (!grid_->selectionModel()->isRowSelected(v, QModelIndex())) continue;
        const int r = model_->RowAt(v);
        if (r < 0 || r >= int(rows.rows().size())) continue;
        const GridViewFrm::GridRow& row = rows.At(r);
        if (row.empty) continue;
        // The plain text, when there is one, is the cell text without the filter's highlighting,
        // so quotes come out unmarked.
        out.append({row.desc, row.plain.isEmpty() ? row.text : row.plain});
    }
    return out;
}

// Translates selected view rows into indexes of the row store, falling back to the current row
// when no row is selected. The sort compares the indexes as text, so 2, 9 and 10 come out as 10,
// 2, 9; callers must not rely on numeric order.
std::vector<int> TGridView::selectedRowIndexes() const {
    std::vector<int> out;
    for (const QModelIndex& i : grid_->selectionModel()->selectedRows()) out.push_back(model_->RowAt(i.row()));
    if (out.empty() && grid_->currentIndex().isValid()) out.push_back(model_->RowAt(grid_->currentIndex().row()));
    // The order of record positions as text, as the coding pass takes them.
    std::sort(out.begin(), out.end(), [](int a, int b) { return QString::number(a) < QString::number(b); });
    return out;
}

// Takes row store indexes, not view rows, so a selection can be put back after the model was
// refreshed. Rows without a place in the view are left out.
void TGridView::restoreSelection(const std::vector<int>& rowIndexes) {
    grid_->clearSelection();
    for (int i : rowIndexes) {
        const int v = model_->ViewRowOf(i);
        if (v >= 0) grid_->selectionModel()->select(model_->index(v, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Codes the whole document of one row: loads it into a temporary editor, selects everything, adds
// the bookmark and stores the result. With multiple set, the key is only collected in
// autocodeList_, and the caller writes one log entry and refreshes the marks once; otherwise both
// happen here for the row.
void TGridView::ApplyCodeToRow(const QString& code, int rowIndex, bool multiple) {
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0 || rowIndex >= int(rows_.rows().size())) return;
    GridRow& row = rows_.At(rowIndex);
    if (row.empty) return;
    if (t->AdsGetRecordNum() != row.record) t->AdsGotoRecord(row.record);
    richtext::RichText editor;
    MainUnit::LoadDocument(*t, rows_.variable(), editor);
    editor.SelectAll();
    const QString name = MainUnit::NewCodingName(code, main_.currentUser());
    // When the bookmark cannot be added, the function leaves before storing, so the document, the
    // modified flag and the log stay as they were.
    if (!MainUnit::AddBookmark(editor, name)) return;
    MainUnit::StoreDocument(*t, rows_.variable(), editor);
    KMisc::ProjectModified = true;
    // Keeps only the part before the first hyphen: 12-34 becomes 12.
    const QString key = MainUnit::GetRKey(name).section(u'-', 0, 0);
    const QString plainCode = MainUnit::CodeOfName(name);
    if (multiple) {
        autocodeList_ << key;
        return;
    }
    if (main_.casesPane().keepLog)
        main_.casesPane().keepLog(QStringLiteral("KMC"),
                                  QStringLiteral("<B>Code: </B>") + plainCode + QStringLiteral("\r\n<B>Case: </B>") + row.desc,
                                  key + u'\t' + QString::number(row.record) + u'\t' + rows_.variable(), 7);
    // The row number is passed one-based, since 0 stands for the current row there.
    UpdateCurrentCodeMarks(rowIndex + 1);
}

void TGridView::ApplyCodeToRows(const QString& code, bool toAll) {
    if (toAll) ReadAllRows();
    if (code.isEmpty() || rows_.Loaded() == 0) return;
    // Only rich-text documents hold codings; a plain memo would lose them when stored.
    TAdsTable* table = ActiveCaseTable();
    if (!table || MainUnit::KindOfDocVar(*table, rows_.variable()) != MainUnit::DocVarKind::Document) return;
    // Edits in the document view are stored before the documents are coded underneath it.
    main_.casesPane().SaveModifications();
    // The top row and the selection are noted before the pass so that both can be restored after
    // it. The top is -1 when no row lies at the upper edge, and then no scrolling is done.
    const int top = grid_->rowAt(0);
    const std::vector<int> selected = selectedRowIndexes();
    TAdsTable* t = ActiveCaseTable();
    try {
        // The pass object lives only inside the try block, so it has ended, even after an
        // exception, before the selection is restored and the document view reads its record
        // again.
        BulkPass pass(main_, t);
        if (toAll) {
            // Goes through the rows of the view, so rows the filter leaves out are not coded.
            for (int v = 0; v < model_->rowCount(); ++v) ApplyCodeToRow(code, model_->RowAt(v), true);
        } else {
            for (int i : selected) ApplyCodeToRow(code, i, false);
        }
    } catch (const std::exception& e) {
        // An exception ends the pass for the remaining rows, but those already stored keep their
        // coding, so the refresh steps below still have to run.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    restoreSelection(selected);
    if (top >= 0) grid_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    // ApplyCodeToRow skips the mark update when coding all rows, so the marks are rebuilt here in
    // one go.
    if (toAll) UpdateCodeMarks(false);
    // The document view shows the stored text again, with the new codings.
    main_.casesPane().ReadRecord(false, false, true);
    main_.AskForSaving();
}

void TGridView::CodeBtnClick() {
    ApplyCodeToRows(chosenCode(), false);
}

void TGridView::codeallbtnClick() {
    const QString code = chosenCode();
    if (code.isEmpty()) return;
    ApplyCodeToRows(code, true);
    if (main_.casesPane().keepLog)
        main_.casesPane().keepLog(QStringLiteral("KHA"),
                                  QStringLiteral("<B>Code: </B>") + code + QStringLiteral("\r\n<B>Number: </B>") +
                                      QString::number(autocodeList_.size()),
                                  autocodeList_.join(QStringLiteral("\r\n")) + u'\t' + rows_.variable(), 7);
    // Emptied whether or not a log is kept, or the next run would count these keys again.
    autocodeList_.clear();
}

void TGridView::UpdateCodeMarks(bool) {
    if (!gridViewMode_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    const CodeMarkLists lists = codeMarkLists();
    // Rows not read yet take their marks from these lists when they are read.
    rows_.SetLists(lists);
    {
        // The inner block ends the pass before the model is refreshed and the buttons are updated.
        BulkPass pass(main_, t);
        TableGridSource source(main_, *t);
        for (GridRow& row : rows_.rows()) {
            if (!row.read || row.empty) continue;
            t->AdsGotoRecord(row.record);
            row.marks = CodeMarkString(source.visibleCodings(storedValue(*t, rows_.variable())), lists);
        }
    }
    model_->Refresh(model_->rowFilter());
    updateStatusbar2();
    UpdateButtons();
}

// A positive rowNo is one-based, so 5 updates index 4 of the row store; 0 or less means the
// current row of the grid. The marks come from the stored document, so edits must be saved before
// calling this.
void TGridView::UpdateCurrentCodeMarks(int rowNo) {
    int rowIndex = rowNo > 0 ? rowNo - 1 : model_->RowAt(grid_->currentIndex().row());
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0 || rowIndex >= int(rows_.rows().size())) return;
    GridRow& row = rows_.At(rowIndex);
    if (row.empty) return;
    const CodeMarkLists lists = codeMarkLists();
    {
        BulkPass pass(main_, t);
        if (t->AdsGetRecordNum() != row.record) t->AdsGotoRecord(row.record);
        TableGridSource source(main_, *t);
        row.marks = CodeMarkString(source.visibleCodings(storedValue(*t, rows_.variable())), lists);
    }
    const int v = model_->ViewRowOf(rowIndex);
    if (v >= 0) model_->CellChanged(v, 2);
    updateStatusbar2();
    UpdateButtons();
}

void TGridView::UpdateCasedescs(bool currentOnly) {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    if (currentOnly) {
        const int r = model_->RowAt(grid_->currentIndex().row());
        // GetDesc describes the record the table stands on, and no record is sought here, so the
        // table must already be on the current row's case. The full pass below moves to each
        // record first.
        if (r >= 0) rows_.At(r).desc = main_.casesPane().GetDesc();
    } else {
        BulkPass pass(main_, t);
        for (GridRow& row : rows_.rows()) {
            // A row not read yet reads its description when it is.
            if (!row.read || row.empty) continue;
            t->AdsGotoRecord(row.record);
            row.desc = main_.casesPane().GetDesc();
        }
    }
    model_->Refresh(model_->rowFilter());
}

void TGridView::DelBtnClick() {
    // The selection is turned into row indexes while the model still matches the row store; after
    // the removal those indexes would no longer fit.
    rows_.RemoveRows(selectedRowIndexes());
    model_->Refresh(true);
    grid_->clearSelection();
    UpdateStatusBar();
    ResizeVisibleRows(true);
    UpdateButtons();
}

// Builds one entry per code found in the document view, sorted by code because the map is ordered.
// A code with two or more codings gets trailing dots: the prefix "Remove " and two codings of
// Anger give "Remove Anger...".
void TGridView::PopulatePopupMenu(QMenu* menu, const QString& prefix) {
    menu->clear();
    QStringList names = main_.casesPane().memo()->Memo().BookmarkList();
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    std::map<QString, int> counts;
    for (const QString& name : names) ++counts[MainUnit::CodeOfName(name)];
    for (const auto& [code, count] : counts) {
        const QString caption = prefix + code + (count >= 2 ? QStringLiteral("...") : QString());
        QAction* a = menu->addAction(caption);
        a->setObjectName(prefix.trimmed() + u'_' + code);
        // Caption and prefix are captured by value, since the action fires after this function has
        // returned. RemoveOrMemo recovers the code from the caption, so the two must agree on its
        // format.
        connect(a, &QAction::triggered, this, [this, caption, prefix] { RemoveOrMemo(caption, prefix); });
    }
}

// Reverses the caption built by PopulatePopupMenu: "Remove Anger..." loses its prefix and dots,
// leaving Anger and the knowledge that there are several codings to choose from.
void TGridView::RemoveOrMemo(const QString& caption, const QString& prefix) {
    QString code = caption.mid(prefix.size()).remove(u'&').trimmed();
    const bool several = code.endsWith(QLatin1String("..."));
    if (several) code.chop(3);
    QStringList names = main_.casesPane().memo()->Memo().BookmarkList();
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    QStringList ofCode;
    // The colon is part of the match, so that the code Fear does not also pick up the codings of
    // Fearless.
    for (const QString& name : names)
        if (name.startsWith(code + u':')) ofCode << name;
    if (ofCode.isEmpty()) return;
    // The chooser is asked only for a caption with dots, and an empty answer cancels. Without a
    // chooser the first coding is taken.
    const QString name = several && chooseCoding ? chooseCoding(ofCode) : ofCode.first();
    if (name.isEmpty()) return;
    MainUnit::CurrentGCodeS = name;
    main_.coding().RefreshMarks(true);
    // Set again after the refresh, so the action below works on this coding whatever the refresh
    // left in the global.
    MainUnit::CurrentGCodeS = name;
    if (prefix.startsWith(QLatin1String("Remove"))) {
        // Keeps the memo writable just for the deletion; the scope ends with this branch.
        MainUnit::WritableScope writable(main_.casesPane().memo()->Memo());
        main_.coding().Deletebookmark1Click();
    } else {
        main_.coding().EdMemoClick();
    }
    // Saving has to come first, because the marks are computed from the stored document and not
    // from the editor.
    main_.casesPane().SaveModifications();
    UpdateCurrentCodeMarks(0);
}

// Decides for both the drag movement and the drop whether a row takes the code. Below the last row
// the grid reports row -1, which is refused here.
bool TGridView::DragOver(int viewRow, int itemState) const {
    return viewRow >= 0 && viewRow < model_->rowCount() && itemState >= 2 && itemState <= 4;
}

// A drop on a selected row codes the whole selection, while a drop elsewhere first makes that row
// the only selected one.
void TGridView::DragDrop(int viewRow, const QString& code) {
    if (viewRow < 0 || viewRow >= model_->rowCount()) return;
    const bool onSelected = grid_->selectionModel()->isRowSelected(viewRow, QModelIndex());
    if (!onSelected) {
        const int top = grid_->rowAt(0);
        grid_->clearSelection();
        grid_->selectRow(viewRow);
        grid_->setCurrentIndex(model_->index(viewRow, 0));
        // Changing the current row can scroll the grid, so the former top row is put back to keep
        // the view steady.
        if (top >= 0) grid_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    }
    ApplyCodeToRows(code, false);
}

bool TGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // The cast holds for both event types, as QDragEnterEvent derives from QDragMoveEvent.
            auto* e = static_cast<QDragMoveEvent*>(event);
            const int row = grid_->rowAt(e->position().toPoint().y());
            // The dragged code is taken from the tree's current item; the mime data is only
            // checked for its format.
            QTreeWidget* tree = main_.coding().codeList();
            QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
            const bool ok = e->mimeData() && e->mimeData()->hasFormat(TDocumentCoding::CodeMimeType()) && item &&
                            DragOver(row, item->data(0, Qt::UserRole).toInt());
            if (ok) e->acceptProposedAction();
            else e->ignore();
            // Consumed even when refused, so that the table's own drag handling cannot change the
            // answer.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            const int row = grid_->rowAt(e->position().toPoint().y());
            QTreeWidget* tree = main_.coding().codeList();
            QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
            if (item && DragOver(row, item->data(0, Qt::UserRole).toInt())) {
                e->acceptProposedAction();
                DragDrop(row, item->text(0));
            }
            return true;
        }
        // With a button held, the viewport still gets moves outside its area, so a negative x is
        // possible: -4 starts the drag, -3 does not. The flag keeps further moves from starting a
        // second one.
        if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            // Rows leave the grid to the left, towards the code tree.
            if (e->buttons() != Qt::NoButton && e->position().x() < -3 && !rowsDragging_ &&
                grid_->selectionModel()->hasSelection()) {
                startRowsDrag();
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            rowsDragging_ = false;
            ScrollTimer->start();
        }
        if (event->type() == QEvent::Resize || event->type() == QEvent::Wheel) ResizeVisibleRows(false);
    }
    return QWidget::eventFilter(watched, event);
}

QString TGridView::RowsMimeType() {
    return QStringLiteral("application/x-korvadel-grid-rows");
}

void TGridView::startRowsDrag() {
    auto data = std::make_unique<QMimeData>();
    // The payload is only the number of selected rows as text, so a drop target must get the rows
    // themselves from the grid.
    data->setData(RowsMimeType(), QByteArray::number(grid_->selectionModel()->selectedRows().size()));
    rowsDragging_ = true;
    if (runRowsDrag) {
        runRowsDrag(*data);
    } else {
        auto* drag = new QDrag(grid_);
        // QDrag takes ownership of the mime data, hence the release; Qt deletes the drag object
        // itself when the drag is over.
        drag->setMimeData(data.release());
        drag->exec(Qt::CopyAction);
    }
    // The drag has ended by now, and the grid may not see the button release that would otherwise
    // clear the flag.
    rowsDragging_ = false;
}

// Moves the grid one scroll step per tick until the current row's lower edge is in view. In a
// viewport 300 high, a row from 40 to 350 keeps it going; a bottom of 299 or a top of 0 stops it.
void TGridView::ScrollTimerTimer() {
    const QModelIndex current = grid_->currentIndex();
    const QRect r = current.isValid() ? grid_->visualRect(model_->index(current.row(), 0)) : QRect();
    const int height = grid_->viewport()->height();
    // Entirely in view, above it, or as tall as the view: scrolling down shows no more of it.
    if (!r.isValid() || r.top() <= 0 || r.bottom() < height) {
        ScrollTimer->stop();
        return;
    }
    QScrollBar* bar = grid_->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + 1);
    // At the end of its range the bar no longer moves, and without this stop the timer would keep
    // ticking for nothing.
    if (bar->value() == before) ScrollTimer->stop();
}

void TGridView::SpeedButton4Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(this, [this](QDialog* d) { return runDialog(d); });
    if (name.isEmpty()) return;
    // The box has to be refilled before the lookup, or the new name would not be found in it.
    refreshCodeBox();
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    UpdateButtons();
}

QString TGridView::GetSelectedText() const {
    QStringList texts;
    for (const auto& quote : SelectedQuotes()) texts << quote.second;
    return ExampleText(texts);
}

void TGridView::FindSimilarClick(int unit, bool runNow) {
    const QString example = GetSelectedText();
    if (example.trimmed().isEmpty()) return;
    main_.FindSimilarText(example, unit, runNow);
}

void TGridView::UpdateCurrentCase() {
    // Rows kept from an earlier showing are not in view, and a pass over them is under way
    // while busy.
    if (!gridViewMode_ || busy_) return;
    const int r = model_->RowAt(grid_->currentIndex().row());
    if (r < 0) return;
    GridRow& row = rows_.At(r);
    // With the filter on, the cell goes back to its unhighlighted text; otherwise it is cut anew
    // from the document view, and a blank document leaves the old cell text standing.
    if (FilterBtn->isChecked() && !row.plain.isEmpty()) {
        row.text = row.plain;
    } else {
        const QString text = main_.casesPane().memo()->Memo().Text();
        if (!text.trimmed().isEmpty()) row.text = SnipText(text, gridMaxTextLength_);
    }
    model_->CellChanged(grid_->currentIndex().row(), 1);
    UpdateCurrentCodeMarks(r + 1);
}

// Carries an edit from the document view into the cell of the current record, without storing
// anything itself. Only the first row with that record number is handled.
void TGridView::TheMemoSaveData(const QString& viewText) {
    if (!gridViewMode_ || !isVisible() || busy_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t || t->IsEmpty()) return;
    const quint32 record = t->AdsGetRecordNum();
    std::vector<GridRow>& all = rows_.rows();
    for (size_t i = 0; i < all.size(); ++i) {
        // Record numbers are compared before At is called, so looking for the row does not load
        // the others.
        if (all[i].record != record) continue;
        // Read first, so that a later read does not undo the edit.
        if (rows_.At(int(i)).empty) return;
        const QString cell = WideSnipText(viewText, gridMaxTextLength_);
        // Unchanged text leaves early, which keeps the highlighting's plain copy and avoids
        // resizing rows.
        if (all[i].text == cell) return;
        all[i].text = cell;
        // The edit replaces what the filter highlighted.
        all[i].plain.clear();
        const int v = model_->ViewRowOf(int(i));
        if (v >= 0) {
            model_->CellChanged(v, 1);
            lastTop_ = -1;
            ResizeVisibleRows(true);
        }
        return;
    }
}
