#include "forms/mainwindow/GridViewFrm.h"

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "document/CodingCommands.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/core/Numedit.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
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

namespace GridViewFrm {
bool GridFilterForAll = false;
}

using namespace GridViewFrm;

namespace {

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// --- The grid view -----------------------------------------------------------------------------

TGridView::TGridView(TMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("GridView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    buildTopPanel(v);

    buildGrid(v);
    buildGridMenu();

    ScrollTimer = new QTimer(this);
    ScrollTimer->setObjectName(QStringLiteral("ScrollTimer"));
    ScrollTimer->setInterval(100);
    connect(ScrollTimer, &QTimer::timeout, this, &TGridView::ScrollTimerTimer);
    ReadTimer = new QTimer(this);
    ReadTimer->setObjectName(QStringLiteral("ReadTimer"));
    ReadTimer->setInterval(0);
    connect(ReadTimer, &QTimer::timeout, this, &TGridView::readMoreRows);

    filterDlg_ = new TGridFilterDlg(this);
    optionsDlg_ = new TGridOptionsDlg(this);
    gridMaxTextLength_ = 500;

    connectSignals();
    hide();
}

void TGridView::buildTopPanel(QVBoxLayout* v) {
    topPanel_ = new QWidget(this);
    topPanel_->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QHBoxLayout(topPanel_);
    top->setContentsMargins(2, 1, 2, 1);
    FilterBtn = toolButton(topPanel_, "FilterBtn", QStringLiteral("Filter"), QStringLiteral("Filter grid"));
    FilterBtn->setCheckable(true);
    ReapplyFilterBtn = toolButton(topPanel_, "ReapplyFilterBtn", QStringLiteral("Reapply"), QStringLiteral("Reapply filter"));
    ReapplyFilterBtn->hide();
    CloudBtn = toolButton(topPanel_, "CloudBtn", QStringLiteral("Cloud"), QStringLiteral("Create a word cloud"));
    AIQueryBtn = toolButton(topPanel_, "AIQueryBtn", QStringLiteral("AI"), QStringLiteral("Run an AI Query on the table below"));
    SortBtn = toolButton(topPanel_, "SortBtn", QStringLiteral("Sort"), QStringLiteral("Sort grid"));
    SortMenu = new QMenu(SortBtn);
    SortMenu->setObjectName(QStringLiteral("SortMenu"));
    SortMenu->addAction(QStringLiteral("Alphabetical "), this, &TGridView::AlphabeticalClick)->setObjectName(QStringLiteral("Alphabetical"));
    SortMenu->addAction(QStringLiteral("Text length"), this, &TGridView::TextlengthClick)->setObjectName(QStringLiteral("Textlength"));
    SortMenu->addAction(QStringLiteral("Number of codes"), this, &TGridView::Numberofcodes2Click)->setObjectName(QStringLiteral("Numberofcodes2"));
    SortMenu->addAction(QStringLiteral("Record number"), this, &TGridView::Recordnumber1Click)->setObjectName(QStringLiteral("Recordnumber1"));
    SortBtn->setMenu(SortMenu);
    SortBtn->setPopupMode(QToolButton::InstantPopup);
    SettingsDlg = toolButton(topPanel_, "SettingsDlg", QStringLiteral("Options"), QStringLiteral("Grid view options"));
    Zoom3DBtn = toolButton(topPanel_, "Zoom3DBtn", QStringLiteral("A+"), QStringLiteral("Increase font size"));
    ElGraphicButton1 = toolButton(topPanel_, "ElGraphicButton1", QStringLiteral("A-"), QStringLiteral("Decrease font size"));
    codeLabel_ = new QLabel(QStringLiteral("CODE:"), topPanel_);
    CodeList2 = new QComboBox(topPanel_);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeList2->setMinimumWidth(140);
    CodeBtn = toolButton(topPanel_, "CodeBtn", QStringLiteral("Code"), QStringLiteral("Code selected hit"));
    codeallbtn = toolButton(topPanel_, "codeallbtn", QStringLiteral("Code all"), QStringLiteral("Code all hits"));
    DelBtn = toolButton(topPanel_, "DelBtn", QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"));
    SpeedButton4 = toolButton(topPanel_, "SpeedButton4", QStringLiteral("New"), QStringLiteral("Define new code"));
    SaveToReport = toolButton(topPanel_, "SaveToReport", QStringLiteral("Report"),
                              QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    SaveBtn2 = toolButton(topPanel_, "SaveBtn2", QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"));
    PrintBtn2 = toolButton(topPanel_, "PrintBtn2", QStringLiteral("Print"), QStringLiteral("Print retrieved text"));
    RemoveCodeBtn = toolButton(topPanel_, "RemoveCodeBtn", QStringLiteral("Remove"), QStringLiteral("Remove a code"));
    CommentBtn = toolButton(topPanel_, "CommentBtn", QStringLiteral("Memo"), QStringLiteral("Attach or edit a memo"));
    for (auto [button, prefix] : {std::pair{RemoveCodeBtn, QStringLiteral("Remove ")},
                                  std::pair{CommentBtn, QStringLiteral("Memo for ")}}) {
        auto* menu = new QMenu(button);
        menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        connect(menu, &QMenu::aboutToShow, this, [this, menu, prefix] { PopulatePopupMenu(menu, prefix); });
    }
    QuoteBtn = toolButton(topPanel_, "QuoteBtn", QStringLiteral("Quote"),
                          QStringLiteral("Append selected text as a quote to the Pagehold"));
    for (QWidget* w : std::initializer_list<QWidget*>{FilterBtn, ReapplyFilterBtn, CloudBtn, AIQueryBtn, SortBtn, SettingsDlg, Zoom3DBtn,
                                                      ElGraphicButton1, codeLabel_, CodeList2, CodeBtn, codeallbtn, SpeedButton4, DelBtn,
                                                      QuoteBtn, SaveToReport, SaveBtn2, PrintBtn2,
                                                      RemoveCodeBtn, CommentBtn})
        top->addWidget(w);
    top->addStretch();
    v->addWidget(topPanel_);
}

void TGridView::buildGrid(QVBoxLayout* v) {
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DVGrid"));
    model_ = new TGridModel(rows_, this);
    grid_->setModel(model_);
    // The description cells show that retrievals see only part of the cases.
    model_->filteredLook = [] {
        TAdsTable* t = ActiveCaseTable();
        return GridFilterForAll || (t && t->Filtered() && !t->Filter().trimmed().isEmpty());
    };
    grid_->setItemDelegate(new THtmlDelegate(grid_));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(true);
    // One row a step, as the scroll timer steps.
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->setAcceptDrops(true);
    grid_->viewport()->setAcceptDrops(true);
    // Rows leave the grid by the drag that starts when the pressed mouse moves past its left
    // edge (startRowsDrag), not by the view's own drag, which would take over the selection of
    // rows by dragging.
    grid_->setDropIndicatorShown(false);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->verticalHeader()->hide();
    grid_->viewport()->installEventFilter(this);
    v->addWidget(grid_, 1);
}

void TGridView::buildGridMenu() {
    gridPopup_ = new QMenu(this);
    gridPopup_->setObjectName(QStringLiteral("GridPopup"));
    QAction* quote = gridPopup_->addAction(QStringLiteral("Save quote"));
    quote->setObjectName(QStringLiteral("Savequote3"));
    connect(quote, &QAction::triggered, this, [this] { main_.Savequote3Click(); });
    QMenu* similar = gridPopup_->addMenu(QStringLiteral("Find similar"));
    similar->setObjectName(QStringLiteral("FindSimilar"));
    for (auto [caption, name, unit] : {std::tuple{QStringLiteral("Sentences"), "Sentences1", 2},
                                       std::tuple{QStringLiteral("Paragraphs"), "Paragraphs1", 1},
                                       std::tuple{QStringLiteral("Documents"), "Documents1", 0}}) {
        QAction* a = similar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, unit = unit] { FindSimilarClick(unit, true); });
    }
    QAction* custom = similar->addAction(QStringLiteral("Custom..."));
    custom->setObjectName(QStringLiteral("Custom1"));
    connect(custom, &QAction::triggered, this, [this] { FindSimilarClick(-1, false); });
    // Kept out of sight: it has nothing to do yet.
    QAction* applyCodes = gridPopup_->addAction(QStringLiteral("Apply codes..."));
    applyCodes->setObjectName(QStringLiteral("Applycodes1"));
    applyCodes->setVisible(false);
    for (auto [caption, prefix, name] : {std::tuple{QStringLiteral("Remove"), QStringLiteral("Remove "), "RemovePopup"},
                                         std::tuple{QStringLiteral("Memo"), QStringLiteral("Memo for "), "MemoPopup"}}) {
        QMenu* sub = gridPopup_->addMenu(caption);
        sub->setObjectName(QString::fromLatin1(name));
        connect(sub, &QMenu::aboutToShow, this, [this, sub, prefix = prefix] { PopulatePopupMenu(sub, prefix); });
    }
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const bool any = !SelectedQuotes().isEmpty();
        findChild<QAction*>(QStringLiteral("Savequote3"))->setEnabled(any);
        gridPopup_->findChild<QMenu*>(QStringLiteral("FindSimilar"))->setEnabled(any);
        // The codes of one coded document can be removed or given a memo from here.
        const QModelIndexList rows = grid_->selectionModel()->selectedRows();
        const int r = rows.size() == 1 ? model_->RowAt(rows.first().row()) : -1;
        const bool oneCoded = r >= 0 && !rows_.At(r).marks.isEmpty() && main_.canCode();
        for (const char* name : {"RemovePopup", "MemoPopup"})
            gridPopup_->findChild<QMenu*>(QString::fromLatin1(name))->menuAction()->setVisible(oneCoded);
        const QPoint at = grid_->viewport()->mapToGlobal(p);
        if (popupMenu) popupMenu(gridPopup_, at);
        else gridPopup_->exec(at);
    });
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
}

void TGridView::connectSignals() {
    connect(FilterBtn, &QToolButton::clicked, this, &TGridView::FilterBtnClick);
    connect(ReapplyFilterBtn, &QToolButton::clicked, this, &TGridView::ApplyFilter);
    connect(CloudBtn, &QToolButton::clicked, this, &TGridView::CloudBtnClick);
    connect(AIQueryBtn, &QToolButton::clicked, this, &TGridView::AIQueryBtnClick);
    connect(SettingsDlg, &QToolButton::clicked, this, &TGridView::SettingsDlgClick);
    connect(Zoom3DBtn, &QToolButton::clicked, this, [this] { fontStep(1); });
    connect(ElGraphicButton1, &QToolButton::clicked, this, [this] { fontStep(-1); });
    connect(CodeBtn, &QToolButton::clicked, this, &TGridView::CodeBtnClick);
    connect(codeallbtn, &QToolButton::clicked, this, &TGridView::codeallbtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TGridView::DelBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TGridView::SpeedButton4Click);
    connect(QuoteBtn, &QToolButton::clicked, this, [this] { main_.Savequote3Click(); });
    // The table services read every cell of the grid.
    connect(SaveToReport, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.AppendGridToReport(QStringLiteral("Grid view"), QString(), grid_);
    });
    connect(SaveBtn2, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.SaveTableToDisk(true, QString(), grid_, true, true);
    });
    connect(PrintBtn2, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.PrintTheGrid(QString(), grid_);
    });
    connect(CodeList2, &QComboBox::activated, this, [this](int index) {
        const std::vector<int> states = [&] {
            std::vector<int> s;
            for (int i = 0; i < CodeList2->count(); ++i) s.push_back(CodeList2->itemData(i).toInt());
            return s;
        }();
        QStringList texts;
        for (int i = 0; i < CodeList2->count(); ++i) texts << CodeList2->itemText(i);
        const QString code = ForceCode(index, texts, states);
        const int at = code.isEmpty() ? -1 : CodeList2->findText(code, Qt::MatchExactly);
        CodeList2->setCurrentIndex(at);
        UpdateButtons();
    });
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& index) { DVGridSelectCell(index.row()); });
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ResizeVisibleRows(false); });
    // Rows found blank when read leave the view: the rows moving up into sight are fitted.
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { ResizeVisibleRows(true); });
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 1) ResizeVisibleRows(true);
    });
}

TGridView::~TGridView() = default;

int TGridView::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

bool TGridView::IsInGrid(int caseNo) const {
    if (!gridViewMode_) return false;
    return caseNo > 0 && rows_.InList(quint32(caseNo));
}

void TGridView::refreshCodeBox() {
    main_.codebookCommands().ReLoadCodeList(CodeList2);
}

QString TGridView::chosenCode() const {
    QString code = CodeList2->currentText().trimmed();
    const qsizetype slash = code.lastIndexOf(u'\\');
    if (slash >= 0) code = code.mid(slash + 1);
    return code;
}

void TGridView::updateStatusbar2() {
    // The coded share is known once every row is read.
    if (!rows_.Complete()) return;
    if (QLabel* p = main_.statusPanel(1)) {
        const int loaded = rows_.Loaded();
        p->setText(loaded > 0 ? QString::asprintf("  %d coded (%1.1f%%)", rows_.Coded(), rows_.Coded() * 100.0 / loaded)
                              : QString());
    }
}

void TGridView::UpdateStatusBar() {
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d of %d responses", model_->rowCount(), rows_.Loaded())
                                      : QString());
}

GridViewFrm::CodeMarkLists TGridView::codeMarkLists() const {
    // Rows read later build their marks with these lists: they hold the codebook, not a copy.
    const codebook::Codebook* cb = &main_.coding().codebook();
    CodeMarkLists lists;
    lists.colorOf = [cb](const QString& code) -> std::optional<KMisc::TColor> {
        const int i = cb->ColorList.IndexOf(code);
        if (i < 0) return std::nullopt;
        return cb->ColorList.Color(i);
    };
    lists.hidden = cb->InvisibleList;
    return lists;
}

void TGridView::LoadGrid(bool) {
    TAdsTable* t = ActiveCaseTable();
    const QString variable = main_.casesPane().shownVariable();
    gridMaxTextLength_ = optionsDlg_->MaxLength();
    const bool filterWasDown = FilterBtn->isChecked();
    FilterBtn->setChecked(false);
    ReapplyFilterBtn->hide();
    ReadTimer->stop();
    busy_ = true;
    quint32 remembered = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        main_.coding().codebook().GetColorList();
        const CodeMarkLists lists = codeMarkLists();
        const MainUnit::DocVarKind kind = t && !variable.isEmpty() ? MainUnit::KindOfDocVar(*t, variable) : MainUnit::DocVarKind::None;
        // Image variables hold no text to show.
        if (t && (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Memo)) {
            main_.casesPane().SaveModifications();
            BulkPass pass(main_, t);
            remembered = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
            // Only the records are walked now; a row's document is read when the row is needed.
            auto source = std::make_unique<LazyGridSource>(main_, *t);
            rows_.Open(*source, variable, gridMaxTextLength_, lists);
            lazy_ = std::move(source);
            // The first rows in one pass: those of the first screen and those the column widths
            // are measured on.
            rows_.ReadFirst(FirstRowsRead);
        } else {
            EmptyGridSource none;
            rows_.Load(none, variable, gridMaxTextLength_, lists);
            lazy_.reset();
        }
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        busy_ = false;
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    model_->Refresh(false);
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
    if (rows_.Complete()) {
        rowsComplete();
    } else if (QLabel* p = main_.statusPanel(1)) {
        // The coded share follows once every row is read.
        p->clear();
    }
    fitColumns();
    refreshCodeBox();
    QApplication::restoreOverrideCursor();
    busy_ = false;
    lastTop_ = -1;
    ResizeVisibleRows(true);
    // Rows the column widths and the first screen found blank go before anything is painted.
    model_->DropEmptyRows();
    if (filterWasDown) {
        FilterBtn->setChecked(true);
        ApplyFilter();
    }
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    if (rows_.Complete() && rows_.Loaded() == 0) {
        noTextFound();
        return;
    }
    if (remembered) MoveToClosestRecord(remembered);
    UpdateButtons();
    if (!rows_.Complete()) ReadTimer->start();
}

void TGridView::noTextFound() {
    KMisc::hvShowMessage(QStringLiteral("No text found in ") + rows_.variable());
    if (auto* btn = main_.findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) {
        btn->setChecked(false);
        main_.GridViewBtn2Click();
    }
}

void TGridView::rowsComplete() {
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d documents", rows_.Loaded()) : QString());
    updateStatusbar2();
}

void TGridView::readMoreRows() {
    if (rows_.Complete()) {
        ReadTimer->stop();
        return;
    }
    if (busy_ || !gridViewMode_ || !gridViewEnabled_) {
        // Another pass over the cases has the case table; EnableGridView starts again.
        if (!gridViewEnabled_) ReadTimer->stop();
        return;
    }
    int empties = 0;
    try {
        // Short runs, so that the program answers the user between them.
        empties = rows_.ReadFor(20);
    } catch (const std::exception&) {
        ReadTimer->stop();
        return;
    }
    if (empties > 0) model_->DropEmptyRows();
    if (!rows_.Complete()) return;
    ReadTimer->stop();
    // The first panel has long gone back to the case table's position; the second shows the
    // coded share.
    updateStatusbar2();
    if (rows_.Loaded() == 0) noTextFound();
}

void TGridView::ReadAllRows() {
    if (rows_.Complete()) return;
    ReadTimer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int empties = 0;
    try {
        empties = rows_.ReadAll();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (empties > 0) model_->DropEmptyRows();
    updateStatusbar2();
}

void TGridView::fitColumns() {
    const int width = grid_->viewport()->width();
    grid_->resizeColumnToContents(0);
    grid_->setColumnWidth(0, std::min(grid_->columnWidth(0) + 4, std::max(40, width / 4)));
    grid_->resizeColumnToContents(2);
    grid_->setColumnWidth(2, grid_->columnWidth(2) + 6);
    // The text column takes the rest.
    grid_->setColumnWidth(1, std::max(100, width - grid_->columnWidth(0) - grid_->columnWidth(2) - 20));
}

void TGridView::ResizeVisibleRows(bool force) {
    if (busy_ || model_->rowCount() == 0) return;
    const int top = grid_->rowAt(0) < 0 ? 0 : grid_->rowAt(0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (force) lastTop_ = -1;
    if (top == lastTop_ || (!force && now - lastFit_ <= 100)) return;
    const int headerHeight = std::max(1, grid_->horizontalHeader()->height());
    const int last = std::min(model_->rowCount() - 1, top + grid_->viewport()->height() / headerHeight);
    for (int r = top; r <= last; ++r) {
        int height = 0;
        QStyleOptionViewItem opt;
        opt.font = grid_->font();
        opt.widget = grid_;
        for (int c = 0; c < 3; ++c)
            height = std::max(height, grid_->itemDelegate()->sizeHint(opt, model_->index(r, c)).height());
        grid_->setRowHeight(r, std::min(500, height + 4));
    }
    lastTop_ = top;
    lastFit_ = now;
}

void TGridView::MoveToClosestRecord(quint32 recNo) {
    int answer = -1, candidate = -1;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const quint32 rec = rows_.rows()[model_->RowAt(r)].record;
        if (rec == recNo) {
            answer = r;
            break;
        }
        if (rec < recNo) candidate = r;
        else if (candidate < 0) {
            answer = r;
            break;
        }
    }
    if (answer < 0) answer = candidate;
    if (answer < 0) return;
    TAdsTable* t = ActiveCaseTable();
    if (t) t->AdsGotoRecord(rows_.rows()[model_->RowAt(answer)].record);
    grid_->clearSelection();
    grid_->selectRow(answer);
    grid_->setCurrentIndex(model_->index(answer, 0));
    ResizeVisibleRows(true);
    grid_->scrollTo(model_->index(answer, 0), QAbstractItemView::PositionAtCenter);
}

void TGridView::SelectDataGridRow() {
    if (!gridViewMode_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t || t->IsEmpty()) return;
    const quint32 rec = t->AdsGetRecordNum();
    for (int r = 0; r < model_->rowCount(); ++r)
        if (rows_.rows()[model_->RowAt(r)].record == rec) {
            grid_->clearSelection();
            grid_->selectRow(r);
            grid_->setCurrentIndex(model_->index(r, 0));
            grid_->scrollTo(model_->index(r, 0), QAbstractItemView::PositionAtCenter);
            break;
        }
    UpdateButtons();
}

void TGridView::readCaseOfRow(int rowIndex) {
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0) return;
    try {
        TCasesPane& cases = main_.casesPane();
        cases.SaveModifications();
        const quint32 rec = rows_.rows()[rowIndex].record;
        cases.MoveToRecord(rec);
        if (t->AdsGetRecordNum() != rec) t->AdsGotoRecord(rec);
        cases.ReadRecord(false, false, true);
    } catch (...) {
    }
}

void TGridView::DVGridSelectCell(int viewRow) {
    if (busy_ || !gridViewMode_) return;
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier))) {
        grid_->clearSelection();
        grid_->selectRow(viewRow);
    }
    readCaseOfRow(model_->RowAt(viewRow));
    UpdateButtons();
}

void TGridView::UpdateButtons() {
    const QModelIndexList selected = grid_->selectionModel() ? grid_->selectionModel()->selectedRows() : QModelIndexList();
    const bool rowAtHand = !selected.isEmpty() || grid_->currentIndex().isValid();
    CodeBtn->setEnabled(!CodeList2->currentText().trimmed().isEmpty() && rowAtHand && main_.canCode());
    codeallbtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(model_->rowFilter() && rowAtHand);
    const int current = model_->RowAt(grid_->currentIndex().row());
    const GridRow* currentRow = current >= 0 ? &rows_.At(current) : nullptr;
    const bool oneCoded = selected.size() <= 1 && currentRow && !currentRow->marks.isEmpty();
    RemoveCodeBtn->setEnabled(oneCoded && main_.canCode());
    CommentBtn->setEnabled(oneCoded && main_.canCode());
    // A cut text is no whole quotation: the document view holds the rest.
    QuoteBtn->setEnabled(selected.size() <= 1 && currentRow && !currentRow->text.trimmed().isEmpty() &&
                         !IsSnipped(currentRow->text));
    SpeedButton4->setEnabled(main_.canEditCodebook());
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
}

void TGridView::fontStep(int delta) {
    QFont f = grid_->font();
    const int size = f.pointSize() + delta;
    if (size < 6) return;
    f.setPointSize(size);
    grid_->setFont(f);
    ResizeVisibleRows(true);
}

// --- Filter ------------------------------------------------------------------------------------

void TGridView::FilterBtnClick() {
    model_->Refresh(false);
    if (FilterBtn->isChecked()) {
        QStringList codes;
        for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
            const int state = item->State();
            if (state == 2 || state == 4 || state == 6) codes << item->Name();
        }
        filterDlg_->Prepare(codes);
        if (runDialog(filterDlg_) == QDialog::Accepted) {
            ApplyFilter();
        } else {
            FilterBtn->setChecked(false);
            RemoveFilter();
        }
    } else {
        RemoveFilter();
    }
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
    grid_->clearSelection();
    if (model_->rowCount() > 0) {
        grid_->setCurrentIndex(model_->index(0, 0));
        grid_->scrollToTop();
    }
    if (!FilterBtn->isChecked()) SelectDataGridRow();
    ResizeVisibleRows(true);
    UpdateButtons();
}

void TGridView::ApplyFilter() {
    ReadAllRows();
    grid_->clearSelection();
    const GridFilter filter = filterDlg_->Filter();
    TAdsTable* t = ActiveCaseTable();
    QString error;
    TGridRows::FilterOutcome outcome;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        BulkPass pass(main_, t);
        EmptyGridSource none;
        std::unique_ptr<TableGridSource> source = t ? std::make_unique<TableGridSource>(main_, *t) : nullptr;
        outcome = rows_.ApplyFilter(filter, source ? static_cast<GridSource&>(*source) : none, error);
    } catch (const std::exception& e) {
        outcome = TGridRows::FilterOutcome::Rejected;
        error = QString::fromUtf8(e.what());
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    switch (outcome) {
    case TGridRows::FilterOutcome::Removed:
        FilterBtn->setChecked(false);
        break;
    case TGridRows::FilterOutcome::Rejected:
        KMisc::hvShowMessage(error);
        break;
    case TGridRows::FilterOutcome::NoHit:
        KMisc::hvShowMessage(QStringLiteral("No hit!"));
        FilterBtn->setChecked(false);
        model_->Refresh(false);
        if (QLabel* p = main_.statusPanel(0)) p->setText(QString::asprintf("  %d documents", rows_.Loaded()));
        break;
    case TGridRows::FilterOutcome::Applied:
        model_->Refresh(true);
        updateStatusbar2();
        if (QLabel* p = main_.statusPanel(0))
            p->setText(QString::asprintf("  %d of %d responses", rows_.Shown(), rows_.Loaded()));
        break;
    }
    lastTop_ = -1;
    ResizeVisibleRows(true);
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
}

void TGridView::AIQueryBtnClick() {
    main_.aiWindows().TableQuery(grid_, QStringLiteral("AI Query"), AIQueryBtn, 1);
    grid_->resizeRowsToContents();
    UpdateStatusBar();
}

void TGridView::CloudBtnClick() {
    ReadAllRows();
    if (model_->rowCount() == 0) return;
    main_.wordFreqDlg();
    WordFreqFrm::GridColumnsToWordCloud(grid_, rows_.variable(), QString());
    const QString words = WordFreqFrm::AddToGridFilter;
    if (words.isEmpty()) return;
    QComboBox* expression = filterDlg_->SearchExpression;
    expression->setCurrentText(CloudWordsFilter(FilterBtn->isChecked(), expression->currentText(), words));
    FilterBtn->setChecked(true);
    filterDlg_->isTextFilter->setChecked(true);
    filterDlg_->isCaseSensitive->setChecked(false);
    ApplyFilter();
    GridFilterForAll = true;
    UpdateButtons();
}

void TGridView::RemoveFilter() {
    busy_ = true;
    FilterBtn->setEnabled(false);
    rows_.RemoveHighlighting();
    model_->Refresh(false);
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d documents", rows_.Loaded()) : QString());
    FilterBtn->setEnabled(true);
    busy_ = false;
}

void TGridView::SettingsDlgClick() {
    if (runDialog(optionsDlg_) != QDialog::Accepted) return;
    const int length = optionsDlg_->MaxLength();
    if (length != gridMaxTextLength_) {
        gridMaxTextLength_ = length;
        LoadGrid(true);
    }
    UpdateButtons();
}

// --- Sorting -----------------------------------------------------------------------------------

void TGridView::runSort(int kind) {
    ReadAllRows();
    if (rows_.Loaded() == 0) return;
    const bool filtered = model_->rowFilter();
    TAdsTable* t = ActiveCaseTable();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        BulkPass pass(main_, t);
        std::unique_ptr<TableGridSource> source = t ? std::make_unique<TableGridSource>(main_, *t) : nullptr;
        rows_.Sort(kind, optionsDlg_->isIgnoreNonAlpha->isChecked(), source.get());
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    model_->Refresh(filtered);
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
    ResizeVisibleRows(true);
    SelectDataGridRow();
}

void TGridView::AlphabeticalClick() {
    runSort(2);
}
void TGridView::TextlengthClick() {
    runSort(3);
}
void TGridView::Numberofcodes2Click() {
    runSort(4);
}
void TGridView::Recordnumber1Click() {
    runSort(5);
}

// --- Mode --------------------------------------------------------------------------------------

void TGridView::SetGridViewEnableMode(bool value) {
    gridViewEnabled_ = value;
    grid_->setEnabled(value);
    topPanel_->setEnabled(value);
    for (QToolButton* b : topPanel_->findChildren<QToolButton*>()) b->setVisible(value && (b != ReapplyFilterBtn || FilterBtn->isChecked()));
    codeLabel_->setVisible(value);
    CodeList2->setVisible(value);
    QPalette p = grid_->palette();
    p.setColor(QPalette::Text, value ? Qt::black : QColor(192, 192, 192));
    grid_->setPalette(p);
    if (value && gridViewMode_ && !rows_.Complete()) ReadTimer->start();
}

void TGridView::DisableGridView() {
    if (!gridViewMode_ || !gridViewEnabled_) return;
    SetGridViewEnableMode(false);
}

void TGridView::EnableGridView() {
    if (!gridViewMode_ || gridViewEnabled_) return;
    SetGridViewEnableMode(true);
    if (main_.casesPane().shownVariable() != rows_.variable()) LoadGrid(true);
    TAdsTable* t = ActiveCaseTable();
    if (t && !t->IsEmpty()) main_.casesPane().MoveToRecord(t->AdsGetRecordNum());
    SelectDataGridRow();
}

void TGridView::AttachBoth() {
    auto* splitter = main_.findChild<QSplitter*>(QStringLiteral("DocSplitter"));
    if (splitter && parentWidget() != splitter) splitter->insertWidget(0, this);
    show();
    if (splitter) {
        const int h = splitter->height();
        splitter->setSizes({int(std::lround(h * 2.0 / 3.0)), h - int(std::lround(h * 2.0 / 3.0))});
    }
    gridViewMode_ = true;
    if (QAction* edit = main_.menuItem(QStringLiteral("EditMenu"))) edit->setVisible(true);
}

void TGridView::Detach() {
    gridViewMode_ = false;
    hide();
    ReadTimer->stop();
    rows_.Clear();
    lazy_.reset();
    model_->Refresh(false);
    FilterBtn->setChecked(false);
    GridFilterForAll = false;
    if (QAction* edit = main_.menuItem(QStringLiteral("EditMenu"))) edit->setVisible(true);
}
