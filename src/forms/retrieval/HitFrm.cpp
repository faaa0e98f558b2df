/*
 * Fills a modal window with the coded segments found for a set of codes and runs the commands on
 * that list. SearchSegments drives it: it settles the column order, runs the search through a
 * retrieval source, writes the rows into HitGrid and then opens the dialog, so the public fields
 * must be set before the call. Column 0 of the grid is hidden and holds each hit's locator
 * (record, variable and coding, separated by tabs); selection, quoting and added columns all read
 * it back from there. The searching_ flag keeps selection from moving the main window while the
 * grid is rebuilt. The destructor saves the column order the user left.
 */
#include "forms/retrieval/HitFrm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QShowEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/fastdb.h"
#include "document/CodingNames.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscGrids.h"
#include "forms/core/ReportOptionsFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/RetrievalChoices.h"
#include "forms/services/WindowServices.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace HitFrm;

namespace {

// Serves both as the dialog's object name and as the key under which the column order is stored,
// so changing it makes a saved order unreachable.
const QString kFormName = QStringLiteral("HitDlg");

// A field that holds documents or images, or the record id: not offered as a column.
bool offeredAsColumn(TField* f, const QString& groupVar) {
    // A null field is refused here, so callers can pass the table's fields without checking them
    // first.
    if (!f) return false;
    const QString name = f->FieldName();
    if (name.compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0) return false;
    // The grouping variable already has a column of its own, and adding it again would give two
    // columns with one title, which GetColPos could not tell apart.
    if (name.compare(groupVar, Qt::CaseInsensitive) == 0) return false;
    return dynamic_cast<TBlobField*>(f) == nullptr;
}

}  // namespace

// Without an owner the main window becomes the parent. The parent matters after closing too:
// SearchSegments raises it once the dialog ends.
THitDlg::THitDlg(TMain& main, services::WindowServices& services, QWidget* owner)
    : QDialog(owner ? owner : &main), main_(main), choices_(main.retrievalChoices()) {
    setObjectName(kFormName);
    caption_ = QStringLiteral("List of hits");
    setWindowTitle(caption_);
    setSizeGripEnabled(true);
    resize(883, 467);
    auto* layout = new QVBoxLayout(this);
    auto* panel = new QHBoxLayout;
    layout->addLayout(panel);
    using CheckLists::tool;
    isMultilines = tool(QStringLiteral("isMultilines"), QStringLiteral("Multilines"), QStringLiteral("Multilines"), this);
    isMultilines->setCheckable(true);
    SearchTable = tool(QStringLiteral("SearchTable"), QStringLiteral("Search"), QStringLiteral("Search table"), this);
    SearchTable->setCheckable(true);
    auto* varLabel = new QLabel(QStringLiteral("Add variables:"), this);
    VarList = tool(QStringLiteral("VarList"), QStringLiteral("[]"), QString(), this);
    VarList->setMinimumWidth(300);
    VarList->setPopupMode(QToolButton::InstantPopup);
    VarMenu = new QMenu(VarList);
    VarList->setMenu(VarMenu);
    WordCloudBtn = tool(QStringLiteral("WordCloudBtn"), QStringLiteral("Cloud"),
                        QStringLiteral("Run Lexmetra on retrieved segments"), this);
    QuoteBtn = tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                    QStringLiteral("Append text segment as quote to the pagehold"), this);
    SaveToReport = tool(QStringLiteral("SaveToReport"), QStringLiteral("Report page"),
                        QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), this);
    ReportBtn = tool(QStringLiteral("ReportBtn"), QStringLiteral("Report"), QStringLiteral("Create coded segments report"), this);
    auto* reportMenu = new QMenu(ReportBtn);
    Setup1 = reportMenu->addAction(QStringLiteral("Setup..."));
    ReportBtn->setMenu(reportMenu);
    ReportBtn->setPopupMode(QToolButton::MenuButtonPopup);
    SpeedButton11 = tool(QStringLiteral("SpeedButton11"), QStringLiteral("Save"), QStringLiteral("Save table to disk"), this);
    SpeedButton10 = tool(QStringLiteral("SpeedButton10"), QStringLiteral("Print"), QStringLiteral("Print table"), this);
    for (QWidget* w : std::initializer_list<QWidget*>{isMultilines, SearchTable, varLabel, VarList, WordCloudBtn, QuoteBtn, SaveToReport,
                                                      ReportBtn, SpeedButton11, SpeedButton10})
        panel->addWidget(w);
    panel->addStretch();

    HitGrid = new QTableWidget(this);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    HitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HitGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HitGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HitGrid->horizontalHeader()->setSectionsMovable(true);
    HitGrid->verticalHeader()->setDefaultSectionSize(18);
    // Sorting stays on while the user works, so a grid row number does not identify a hit for
    // long; code that needs the hit reads the locator in column 0 of the row.
    HitGrid->setSortingEnabled(true);
    layout->addWidget(HitGrid, 1);
    SearchEdit = new QLineEdit(this);
    SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
    SearchEdit->setPlaceholderText(QStringLiteral("Find"));
    SearchEdit->hide();
    layout->addWidget(SearchEdit);
    table_ = new THitTableCommands(HitGrid, this, services.ai, services.companion);
    // Replaces the default check for any filled cell by a count of rows with a locator, so the
    // blank row of an empty result does not enable the buttons.
    table_->listed = [this] { return hitCount() > 0; };
    table_->afterQuery = [this] { fitRows(); };
    // The two extra buttons are placed relative to widgets already in the panel, so this has to
    // come after the loop that adds them; before it indexOf would give -1 and the button would
    // land in front.
    panel->insertWidget(panel->indexOf(VarList) + 1, table_->MakeAiQueryButton(this));
    panel->insertWidget(panel->indexOf(WordCloudBtn) + 1, table_->MakeHandOverButton(this, [this] {
        // The column is looked up at the moment of the hand-over because the columns change with
        // each search. "Text" is preferred, "CONTENT" comes next, and -1 is passed on when neither
        // title is present.
        const int text = GetColPos(QStringLiteral("Text")) >= 0 ? GetColPos(QStringLiteral("Text"))
                                                                : GetColPos(QStringLiteral("CONTENT"));
        return std::pair{text, text};
    }));

    // The stored option is applied before the signal is connected, so setting the button does not
    // run fitRows on a grid that has no rows yet.
    isMultilines->setChecked(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Multilines"), false));
    connect(isMultilines, &QToolButton::toggled, this, [this] { fitRows(); });
    connect(SearchTable, &QToolButton::toggled, SearchEdit, &QWidget::setVisible);
    connect(SearchEdit, &QLineEdit::returnPressed, this, &THitDlg::SearchNext);
    connect(VarMenu, &QMenu::aboutToHide, this, &THitDlg::VarListClose);
    connect(QuoteBtn, &QToolButton::clicked, this, &THitDlg::QuoteBtnClick);
    WordFreqFrm::WireCloudButton(main_, WordCloudBtn, this, HitGrid, {});
    connect(SaveToReport, &QToolButton::clicked, this, &THitDlg::SaveToReportClick);
    connect(ReportBtn, &QToolButton::clicked, this, &THitDlg::ReportBtnClick);
    connect(Setup1, &QAction::triggered, this, &THitDlg::Setup1Click);
    connect(SpeedButton11, &QToolButton::clicked, this, &THitDlg::SaveBtnClick);
    connect(SpeedButton10, &QToolButton::clicked, this, &THitDlg::PrintBtnClick);
    // HitGridSelectCell counts rows from 1, so the grid row is shifted by one. A row of -1 means
    // that no cell is current, as after the grid is cleared, and is passed over.
    connect(HitGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0) HitGridSelectCell(row + 1);
    });
}

// HitGrid is a child widget and is still alive while this body runs, so its header can be read
// here. Nothing is stored when no search was made, because order_ is then still empty.
THitDlg::~THitDlg() {
    // The stored order keeps the grouping column's place for whatever the next grouping is.
    if (!order_.isEmpty()) {
        QStringList stored = order_;
        ReplaceVarCol(stored, groupTitle_, kVarPlaceholder);
        // Columns the user moved are stored in their visual order.
        QStringList visual;
        const QHeaderView* h = HitGrid->horizontalHeader();
        for (int v = 0; v < HitGrid->columnCount(); ++v) {
            // Visual positions are turned into logical ones, because header items are stored by
            // logical index and do not move when the user drags a column.
            const int logical = h->logicalIndex(v);
            const QTableWidgetItem* item = HitGrid->horizontalHeaderItem(logical);
            QString t = item ? item->text() : QString();
            // The titles are brought back to the names the stored order uses. Without this the
            // text and grouping columns would fail the contains test below and drop out of the
            // visual order.
            if (t == QLatin1String("CONTENT")) t = QStringLiteral("Text");
            if (t == groupTitle_) t = kVarPlaceholder;
            if (stored.contains(t)) visual << t;
        }
        // The visual order is taken over only if it covers the whole stored list. If a column was
        // removed, say 4 titles found out of 5 stored, saving the shorter list would lose that
        // column's place, so the earlier order is kept.
        if (visual.size() == stored.size()) stored = visual;
        KMisc::SaveColPos(kFormName, stored);
    }
}

// Both this window and the setup dialog go through here, so one execDialog replacement covers the
// two.
int THitDlg::runDialog(QDialog* dlg) {
    return execDialog ? execDialog(dlg) : dlg->exec();
}

// Returns the logical column, which stays the same when the user drags columns about. The title
// must match exactly, including case; with duplicates the lowest logical column wins, and -1 means
// not found.
int THitDlg::GetColPos(const QString& title) const {
    for (int c = 0; c < HitGrid->columnCount(); ++c) {
        const QTableWidgetItem* item = HitGrid->horizontalHeaderItem(c);
        if (item && item->text() == title) return c;
    }
    return -1;
}

// Counts rows by their locator, not by rowCount, since an empty result still shows one blank row.
// The commands use a count of 0 as their signal to do nothing.
int THitDlg::hitCount() const {
    int n = 0;
    for (int r = 0; r < HitGrid->rowCount(); ++r) {
        const QTableWidgetItem* key = HitGrid->item(r, 0);
        if (key && !key->text().isEmpty()) ++n;
    }
    return n;
}

// Cells come in logical order with an empty string for a missing item, so position c always
// matches header c and position 0 is the locator.
QStringList THitDlg::rowCells(int row) const {
    QStringList cells;
    for (int c = 0; c < HitGrid->columnCount(); ++c) {
        const QTableWidgetItem* item = HitGrid->item(row, c);
        cells << (item ? item->text() : QString());
    }
    return cells;
}

// Rebuilds the menu for the current case table. Clearing it also drops the ticks of the previous
// list, so they are set again from toShow and the remembered choice. Without a case table the menu
// stays empty.
void THitDlg::fillVarChooser(const QString& groupVar, const QString& toShow) {
    VarMenu->clear();
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField* f = t->Fields()[i];
        if (!offeredAsColumn(f, groupVar)) continue;
        QAction* a = VarMenu->addAction(f->FieldName());
        a->setCheckable(true);
        a->setChecked(IsTicked(f->FieldName(), toShow, choices_.hitListAddedVars));
    }
    VarList->setText(VarListText());
}

// The ticked names are joined between brackets, for example "[AGE;SEX]". With nothing ticked the
// result is "[]", which SearchSegments compares against to decide whether columns must be added.
QString THitDlg::VarListText() const {
    QStringList ticked;
    for (const QAction* a : VarMenu->actions())
        if (a->isChecked()) ticked << a->text();
    return QStringLiteral("[") + ticked.join(u';') + QStringLiteral("]");
}

// Works in a fixed order: column order and titles first, then the search, then the grid, then the
// added variables, and last the modal run. The call returns when the user closes the window, so
// the caller is held until then.
void THitDlg::SearchSegments(const QString& variable, const QStringList& codes, const QString& varsToShow,
                             const std::optional<QStringList>& values) {
    // The saved order is loaded once per window; later searches keep working on the order already
    // in memory.
    if (order_.isEmpty()) {
        order_ = DefaultColumnOrder();
        KMisc::LoadColPos(kFormName, order_);
    }
    TAdsTable* t = ActiveCaseTable();
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> source = NewTableRetrievalSource(main_);
    // Sorting must be off while cells are written. With it on, a row could move as soon as its
    // sort cell is set, and the remaining cells would end up in another hit's row.
    HitGrid->setSortingEnabled(false);
    HitGrid->clear();
    HitGrid->setRowCount(1);
    // A caller grouping by several variables supplies its own title; otherwise the variable's name
    // heads the column.
    groupTitle_ = groupColumnTitle.isEmpty() ? variable : groupColumnTitle;
    // The grouping title inside order_ is swapped for the new one, and lastGroupTitle_ remembers
    // it so that a following search can find and replace it again.
    ReplaceVarCol(order_, lastGroupTitle_, groupTitle_);
    lastGroupTitle_ = groupTitle_;
    fillVarChooser(variable, varsToShow);

    TField* groupField = t ? t->FindField(variable) : nullptr;
    // The values are put into the title as the user reads them, through the same groupText or
    // value label that fills the grouping column.
    if (values) {
        QStringList rendered;
        for (const QString& v : *values) {
            try {
                rendered << (groupText ? groupText(v) : KMisc::SortValueOrLabel(variable, v));
            } catch (const std::exception&) {
                // A value without a label reads as it is stored.
                rendered << v;
            }
        }
        title_ = TitleString(codes, variable, rendered);
    }

    SearchInput in;
    in.codes = codes;
    in.groupValues = values;
    in.docVars = searchedVars;
    in.columnOrder = order_;
    in.groupTitle = groupTitle_;
    // With a grouping field the record argument is not used: the value is read from the row the
    // case table stands on, so the table must be at that case when the key is asked for. Without
    // one, the record number as text is the key.
    auto keyOf = caseKey ? caseKey : [t, groupField](quint32 record) {
        return groupField && t ? groupField->AsString() : QString::number(record);
    };
    auto textOf = groupText ? groupText : [variable](const QString& key) { return KMisc::SortValueOrLabel(variable, key); };
    SearchResult found;
    searching_ = true;
    // The override cursor is a stack in Qt, so this call needs the restore below. Catching the
    // exception in between makes sure a failed search reaches it and does not leave the wait
    // cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (source && !searchedVars.isEmpty())
            found = HitFrm::SearchSegments(in, *source, keyOf, textOf, [](int percent) {
                KMisc::SetGaugeDlg(QStringLiteral("Retrieving"), percent, false);
                return true;
            });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    main_.casesPane().ReadRecord();
    // A search that did not run or failed leaves no header. One is built from an empty locator
    // title and the column order, so the empty list still has its usual columns.
    if (found.header.isEmpty()) {
        found.header << QString();
        for (const QString& c : order_) found.header << c;
    }
    // Remembers which searched variables hold images, so that selection and the report can treat
    // their hits as image codings without asking the table again.
    imageVars_.clear();
    for (const QString& v : searchedVars)
        if (t && fastdb::IsImageVar(*t, v)) imageVars_ << v;

    HitGrid->setColumnCount(int(found.header.size()));
    HitGrid->setHorizontalHeaderLabels(found.header);
    // At least one row is kept, so an empty result shows a blank line. That row has no item in
    // column 0, which is how the other methods recognise it.
    HitGrid->setRowCount(std::max<int>(1, int(found.rows.size())));
    for (int r = 0; r < found.rows.size(); ++r) {
        const CodeRetrievalFrm::HitRow& hit = found.rows[r];
        for (int c = 0; c < hit.cells.size(); ++c) {
            auto* item = new QTableWidgetItem(hit.cells[c]);
            if (c != found.textColumn) item->setTextAlignment(Qt::AlignCenter);
            // For an image hit the picture stands in place of the text. The cell's original text
            // moves to the user role, so it is still on the item but is neither drawn nor matched
            // by SearchNext.
            if (c == found.textColumn && !hit.picture.isNull()) {
                item->setData(Qt::DecorationRole, QPixmap::fromImage(hit.picture));
                item->setText(QString());
                item->setData(Qt::UserRole, hit.cells[c]);
            }
            HitGrid->setItem(r, c, item);
        }
    }
    HitGrid->resizeColumnsToContents();
    // Each column gets 8 pixels of air and is capped at 600: a 100-pixel column becomes 108, a
    // 700-pixel one 600.
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        HitGrid->setColumnWidth(c, std::min(HitGrid->columnWidth(c) + 8, 600));
    if (found.textColumn > 0) KMisc::ExpandTextColumn(HitGrid, found.textColumn, -1);
    HitGrid->setColumnHidden(0, true);
    // The columns of the previous list went with the grid. Forgetting their names here keeps
    // VarListClose from removing a column of the new list that happens to have the same title.
    addedVars_.clear();
    searching_ = false;
    fitRows();
    if (VarListText() != QLatin1String("[]")) VarListClose();
    // Sorting is switched on after the added columns are filled, since those are written row by
    // row as well.
    HitGrid->setSortingEnabled(true);
    // The buttons depend on whether there are hits, so they are refreshed now that the rows are in
    // place.
    table_->Refresh();

    // QDialog gives 0 for a rejected and 1 for an accepted dialog, so both ways of closing bring
    // the owner forward.
    if (runDialog(this) >= 0) {
        // The analysis that asked comes back to the front.
        if (QWidget* owner = parentWidget()) owner->raise();
    }
}

void THitDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    main_.gridView().DisableGridView();
    SaveToReport->setVisible(main_.reportPagesOffered());
    const int n = hitCount();
    setWindowTitle(caption_ + QStringLiteral(" - ") + QString::number(n) + QStringLiteral(" Hits"));
    // Making the first row current fires the selection handler, which shows the first hit in the
    // main window. Column 1 is used because column 0 is hidden.
    if (n > 0 && HitGrid->currentRow() != 0) HitGrid->setCurrentCell(0, 1);
}

void THitDlg::DeleteCol(const QString& title) {
    const int c = GetColPos(title);
    if (c >= 0) HitGrid->removeColumn(c);
}

// Replaces the previously added columns by those now ticked: old ones are removed by title, new
// ones appended and filled by visiting each hit's case. It runs when the menu closes and also from
// SearchSegments.
void THitDlg::VarListClose() {
    TAdsTable* t = ActiveCaseTable();
    if (!t || HitGrid->columnCount() == 0) return;
    // Removing columns and moving through the case table can change the current cell; the flag
    // stops that from showing hits halfway through.
    searching_ = true;
    const bool sorting = HitGrid->isSortingEnabled();
    HitGrid->setSortingEnabled(false);
    // Going from right to left keeps the indexes still to be visited valid after a removal.
    // Stopping before 0 protects the locator column.
    for (int c = HitGrid->columnCount() - 1; c > 0; --c) {
        const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(c);
        if (h && addedVars_.contains(h->text())) HitGrid->removeColumn(c);
    }
    addedVars_.clear();
    for (const QAction* a : VarMenu->actions())
        if (a->isChecked()) addedVars_ << a->text();
    const int first = HitGrid->columnCount();
    HitGrid->setColumnCount(first + int(addedVars_.size()));
    for (int k = 0; k < addedVars_.size(); ++k)
        HitGrid->setHorizontalHeaderItem(first + k, new QTableWidgetItem(addedVars_[k]));
    if (!addedVars_.isEmpty()) {
        // The position in the case table is remembered because the loop moves it. Eof and Bof
        // together mean an empty table, for which 0 stands for no record to return to.
        const quint32 current = !(t->Eof() && t->Bof()) ? t->AdsGetRecordNum() : 0;
        for (int r = 0; r < HitGrid->rowCount(); ++r) {
            const QTableWidgetItem* key = HitGrid->item(r, 0);
            if (!key || key->text().isEmpty()) continue;
            // The first token of the locator is the record number, so the row finds its case
            // however the grid has been sorted.
            t->AdsGotoRecord(KMisc::GetToken(key->text(), 1).toUInt());
            for (int k = 0; k < addedVars_.size(); ++k) {
                TField* f = t->FindField(addedVars_[k]);
                auto* item = new QTableWidgetItem(f ? KMisc::SortValueOrLabel(addedVars_[k], f->AsString()) : QString());
                item->setTextAlignment(Qt::AlignCenter);
                HitGrid->setItem(r, first + k, item);
            }
        }
        // Puts the case table back where it was, so adding columns does not leave the user on
        // another case.
        if (current != 0) t->AdsGotoRecord(current);
        for (int k = 0; k < addedVars_.size(); ++k) {
            HitGrid->resizeColumnToContents(first + k);
            HitGrid->setColumnWidth(first + k, std::min(HitGrid->columnWidth(first + k) + 8, 600));
        }
    }
    HitGrid->setColumnHidden(0, true);
    HitGrid->setSortingEnabled(sorting);
    searching_ = false;
    QString text = VarListText();
    VarList->setText(text);
    // The brackets become separators, so each name is enclosed on both sides: "[AGE;SEX]" is
    // remembered as ";AGE;SEX;". A name can then be looked up whole, without AGE matching inside
    // AGEGROUP.
    text.replace(u'[', u';').replace(u']', u';');
    choices_.hitListAddedVars = text;
}

// With multilines on, rows grow to their content. Otherwise they go back to 18 pixels, except for
// a row whose CONTENT cell holds a picture, which would be cut off at that height.
void THitDlg::fitRows() {
    if (isMultilines->isChecked()) HitGrid->resizeRowsToContents();
    else
        for (int r = 0; r < HitGrid->rowCount(); ++r) {
            const QTableWidgetItem* text = HitGrid->item(r, GetColPos(QStringLiteral("CONTENT")));
            if (text && !text->data(Qt::DecorationRole).isNull()) HitGrid->resizeRowToContents(r);
            else HitGrid->setRowHeight(r, 18);
        }
}

// The row counts from 1, so grid row 0 arrives as 1. The blank row of an empty list has no locator
// and is ignored.
void THitDlg::HitGridSelectCell(int row) {
    if (searching_) return;
    const QTableWidgetItem* key = HitGrid->item(row - 1, 0);
    if (!key || key->text().isEmpty()) return;
    try {
        const QString locator = key->text();
        const quint32 record = KMisc::GetToken(locator, 1).toUInt();
        const QString variable = KMisc::GetToken(locator, 2);
        // Takes everything after the second tab, since the coding part may itself contain tabs: in
        // "12, DOC, a, b" with tabs for commas, the coding is "a, b" with its tab kept.
        const QString coding = locator.section(u'\t', 2);
        ShowHitCoding(main_, record, variable, coding, imageVars_.contains(variable));
    } catch (const std::exception& e) {
        // A hit whose case or coding is gone shows nothing.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Gathers the header and the rows with a locator in logical order, has them turned into paragraphs
// and shows the report. The options are loaded on each click, so changed settings count for the
// next report.
void THitDlg::ReportBtnClick() {
    if (hitCount() == 0) return;
    ReportOptionsFrm::LoadReportOptions(KMisc::Inifilename);
    QStringList header;
    for (int c = 0; c < HitGrid->columnCount(); ++c) {
        const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(c);
        header << (h ? h->text() : QString());
    }
    QVector<QStringList> rows;
    for (int r = 0; r < HitGrid->rowCount(); ++r)
        if (HitGrid->item(r, 0) && !HitGrid->item(r, 0)->text().isEmpty()) rows << rowCells(r);
    const auto paragraphs =
        BuildHitReport(title_, header, rows, groupTitle_, [this](const QString& v) { return imageVars_.contains(v); });
    // The callback gives the locator of a report row, or an empty string for a row out of range.
    // It refers to the local rows list, so it must not be called after this method has returned.
    ShowCodingReport(main_, this, paragraphs, [&rows](int row) { return rows.value(row).value(0); }, execDialog);
}

void THitDlg::Setup1Click() {
    TReportOptionsDlg dialog(this);
    runDialog(&dialog);
}

// Quotes the current hit. The quote receives the coding part of the locator, without record and
// variable, and an empty code name if the list has no "Code" column.
void THitDlg::QuoteBtnClick() {
    const int row = HitGrid->currentRow();
    const QTableWidgetItem* key = row >= 0 ? HitGrid->item(row, 0) : nullptr;
    if (!key || key->text().isEmpty()) return;
    const int codeCol = GetColPos(QStringLiteral("Code"));
    const QTableWidgetItem* code = codeCol >= 0 ? HitGrid->item(row, codeCol) : nullptr;
    AppendHitQuote(main_, code ? code->text() : QString(), key->text().section(u'\t', 2));
}

// This and the two commands below stop at a count of 0, so the blank row of an empty list is not
// reported, saved or printed.
void THitDlg::SaveToReportClick() {
    if (hitCount() == 0) return;
    main_.AppendGridToReport(title_, QString(), HitGrid);
}

void THitDlg::SaveBtnClick() {
    if (hitCount() == 0) return;
    main_.SaveTableToDisk(true, QStringLiteral("Table search"), HitGrid, true, true);
}

void THitDlg::PrintBtnClick() {
    if (hitCount() == 0) return;
    main_.PrintTheGrid(title_, HitGrid);
}

// Looks from the row after the current one, wraps round and tests the current row last: with 5
// rows and row 3 current the order is 4, 0, 1, 2, 3. The locator in column 0 is not searched. An
// empty grid never enters the loop, so the remainder by rows is not taken with 0.
void THitDlg::SearchNext() {
    const QString text = SearchEdit->text();
    if (text.isEmpty()) return;
    const int rows = HitGrid->rowCount();
    for (int step = 1; step <= rows; ++step) {
        const int r = (std::max(HitGrid->currentRow(), 0) + step) % rows;
        for (int c = 1; c < HitGrid->columnCount(); ++c) {
            const QTableWidgetItem* item = HitGrid->item(r, c);
            if (item && item->text().contains(text, Qt::CaseInsensitive)) {
                HitGrid->setCurrentCell(r, c);
                return;
            }
        }
    }
}
