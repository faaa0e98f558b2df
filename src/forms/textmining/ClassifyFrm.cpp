/*
 * Runs a chosen classification model over the hits of a host window and turns the predictions into
 * grid rows that can be filtered, coded, stored as variables or copied. Execute supplies the hit
 * source and the columns to read; choosing a model loads it, and classifying then fills result_
 * and, from it, the grid. Later actions start from grid rows, which may have been sorted, hidden
 * or removed, so each row carries its hit's key in the last column and its index into result_ on
 * the first cell. The syncing_ flag keeps grid and window from answering each other's selection
 * changes. EndExecute empties the panel and drops the hit source.
 */
#include "forms/textmining/ClassifyFrm.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "forms/textmining/SaveClassFrm.h"
#include "textmining/LXClass.h"

namespace {

// The parent owns the button, so callers keep a plain pointer and do not delete it.
QToolButton* classifyToolButton(const QString& name, const QString& text, const QString& hint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// Column 2 sorts as a number ("+3" as 3); the others as text without regard to case.
class ClassifyResultItem : public QTableWidgetItem {
public:
    explicit ClassifyResultItem(const QString& text) : QTableWidgetItem(text) {}
    // Called by the table's sort. As text "+10" would come before "+3"; through LeadValue the two
    // compare as 10 and 3.
    bool operator<(const QTableWidgetItem& other) const override {
        if (column() == 2) return Classification::LeadValue(text()) < Classification::LeadValue(other.text());
        return text().compare(other.text(), Qt::CaseInsensitive) < 0;
    }
};

// Set on column 0 items: the row's index in result_.rows, which stays with the item when sorting
// or removal moves it to another grid row.
constexpr int kClassifyResultRowRole = Qt::UserRole + 1;

// The shared progress window, shown at once and then at most every 400 ms.
class ClassifyGauge {
public:
    explicit ClassifyGauge(QString caption) : caption_(std::move(caption)) {}
    // An empty caption with 0 ends the display. As a destructor it also runs when the work throws,
    // before the catch block shows its message.
    ~ClassifyGauge() { KMisc::SetGaugeDlg(QString(), 0, false); }
    void show(int percent) {
        // The clock is invalid until the first call, so that one passes. A later call within 400
        // ms of the last one shown is dropped, which means the final percentage may not appear.
        if (clock_.isValid() && clock_.elapsed() < 400) return;
        clock_.start();
        KMisc::SetGaugeDlg(caption_, percent, false);
    }

private:
    QString caption_;
    QElapsedTimer clock_;
};

}  // namespace

// The model object exists from the start, empty, so the other methods can read model_->ModelLoaded
// without a null check.
TClassifyDlg::TClassifyDlg(ClassifyServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), model_(std::make_unique<LXClass::TLXObject>()) {
    setObjectName(QStringLiteral("ClassifyDlg"));
    ClassificationModel = new QComboBox(this);
    ClassificationModel->setObjectName(QStringLiteral("ClassificationModel"));
    ClassificationModel->setMaxVisibleItems(30);
    ClassificationModel->setMinimumWidth(180);
    ClassifyBtn = new QPushButton(QStringLiteral("Classify"), this);
    ClassifyBtn->setObjectName(QStringLiteral("ClassifyBtn"));
    ClassifyBtn->setToolTip(QStringLiteral("Perform automatic classification"));
    MinRatio = new QSpinBox(this);
    MinRatio->setObjectName(QStringLiteral("MinRatio"));
    MinRatio->setRange(1, 10000);
    // Set before valueChanged is connected, so the starting value does not run the filter.
    MinRatio->setValue(2);
    InfoBtn = classifyToolButton(QStringLiteral("InfoBtn"), QStringLiteral("Info"), QStringLiteral("View classification model information"), this);
    AutoCodeBtn = classifyToolButton(QStringLiteral("AutoCodeBtn"), QStringLiteral("Code"), QStringLiteral("Code all hits"), this);
    ComputeVarBtn = classifyToolButton(QStringLiteral("ComputeVarBtn"), QStringLiteral("Store"), QStringLiteral("Store result(s) as variable(s)"), this);
    DelBtn = classifyToolButton(QStringLiteral("DelBtn"), QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"), this);
    isMultiLines = classifyToolButton(QStringLiteral("isMultiLines"), QStringLiteral("Lines"), QStringLiteral("Multilines"), this);
    isMultiLines->setCheckable(true);
    SaveBtn2 = classifyToolButton(QStringLiteral("SaveBtn2"), QStringLiteral("Save"), QStringLiteral("Save table to disk"), this);
    PrintBtn2 = classifyToolButton(QStringLiteral("PrintBtn2"), QStringLiteral("Print"), QStringLiteral("Print table to disk"), this);
    SaveToReport = classifyToolButton(QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                              QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"), this);
    CGrid = new QTableWidget(this);
    CGrid->setObjectName(QStringLiteral("CGrid"));
    CGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    CGrid->verticalHeader()->hide();

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Classification model:"), this));
    bar->addWidget(ClassificationModel);
    bar->addWidget(ClassifyBtn);
    bar->addWidget(new QLabel(QStringLiteral("Min Ratio:"), this));
    bar->addWidget(MinRatio);
    for (QToolButton* b : {InfoBtn, AutoCodeBtn, ComputeVarBtn, DelBtn, isMultiLines}) bar->addWidget(b);
    bar->addStretch();
    for (QToolButton* b : {SaveBtn2, PrintBtn2, SaveToReport}) bar->addWidget(b);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(bar);
    v->addWidget(CGrid);

    // The activated signal comes from a user's choice and not from setCurrentIndex, so refilling
    // the list or resetting it after a failed load does not start another load.
    connect(ClassificationModel, &QComboBox::activated, this, [this] { ClassificationModelChange(); });
    connect(ClassifyBtn, &QPushButton::clicked, this, &TClassifyDlg::ClassifyBtnClick);
    connect(MinRatio, &QSpinBox::valueChanged, this, &TClassifyDlg::MinRatioChange);
    connect(InfoBtn, &QToolButton::clicked, this, &TClassifyDlg::InfoBtnClick);
    connect(AutoCodeBtn, &QToolButton::clicked, this, &TClassifyDlg::AutoCodeBtnClick);
    connect(ComputeVarBtn, &QToolButton::clicked, this, &TClassifyDlg::ComputeVarBtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TClassifyDlg::DelBtnClick);
    // Word wrap alone leaves row heights as they are, so they are fitted to the text when it goes
    // on and put back to the default when it goes off.
    connect(isMultiLines, &QToolButton::toggled, this, [this](bool on) {
        CGrid->setWordWrap(on);
        if (on)
            CGrid->resizeRowsToContents();
        else
            for (int r = 0; r < CGrid->rowCount(); ++r) CGrid->setRowHeight(r, CGrid->verticalHeader()->defaultSectionSize());
    });
    // Wrapped rows follow their text again after a column is resized or the rows are sorted.
    auto refit = [this] {
        if (isMultiLines->isChecked()) CGrid->resizeRowsToContents();
    };
    connect(CGrid->horizontalHeader(), &QHeaderView::sectionResized, this, refit);
    connect(CGrid->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, refit);
    // A service left unset makes its button do nothing; the same holds for printing and the
    // report.
    connect(SaveBtn2, &QToolButton::clicked, this, [this] {
        if (services_.saveTable) services_.saveTable(CGrid, QStringLiteral("Automatic Classification Results"));
    });
    connect(PrintBtn2, &QToolButton::clicked, this, [this] {
        if (services_.printTable) services_.printTable(CGrid, QStringLiteral("Automatic Classification Results"));
    });
    connect(SaveToReport, &QToolButton::clicked, this, [this] {
        if (services_.appendToReport) services_.appendToReport(CGrid, QStringLiteral("Automatic Classification Results"));
    });
    // Moves within a row are ignored. While syncing_ is set the change came from the code here or
    // from the window, and passing it on would send the selection round in a circle.
    connect(CGrid, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous, int) {
        if (row == previous || syncing_ || !hits_ || row < 0) return;
        syncing_ = true;
        // A hit that cannot be shown leaves the window as it was.
        const int hit = hitRowOfKey(keyOf(row));
        // Hits count from 1; -1 means that no hit has this row's key.
        if (hit > 0) hits_->SelectHit(hit);
        syncing_ = false;
    });
    connect(CGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QMenu* copy = menu.addMenu(QStringLiteral("Copy"));
        copy->addAction(QStringLiteral("Selected rows"), this, &TClassifyDlg::CopySelectedRows);
        copy->addAction(QStringLiteral("Table"), this, &TClassifyDlg::CopyTable);
        menu.addAction(QStringLiteral("Remove rows"), this, &TClassifyDlg::RemoveRows);
        // The position arrives in viewport coordinates, below the header, so it is the viewport
        // that maps it to the screen.
        menu.exec(CGrid->viewport()->mapToGlobal(at));
    });
    // Key presses in the grid reach eventFilter before the table handles them.
    CGrid->installEventFilter(this);
    // Both calls end in CheckButtons, which reads the grid and the buttons, so they come after all
    // widgets are made.
    ReadModels();
    ClearGrid();
    hide();
}

// Handles F2 and Ctrl+Shift+letter or digit in the grid. Returning true consumes the key; anything
// else goes on to the table as usual.
bool TClassifyDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched != CGrid || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Other modifier bits, such as the keypad's, are masked out so that they do not spoil the
    // exact comparisons below.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key->key() == Qt::Key_F2 && mods == Qt::NoModifier) {
        if (services_.listShortcuts) services_.listShortcuts();
        return true;
    }
    const int k = key->key();
    // Qt's codes for these keys equal the characters' own codes, for example Key_A is 0x41, which
    // is why QChar(k) below gives the shortcut character.
    const bool letterOrDigit = (k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z);
    if (letterOrDigit && mods == (Qt::ShiftModifier | Qt::ControlModifier)) {
        // The code with that shortcut codes what the main window has selected.
        codebook::Codebook* book = services_.codebook ? services_.codebook() : nullptr;
        const QString code = book ? book->ShortCutToCodeName(QChar(k)) : QString();
        // Without a code for the shortcut, or without a docked window, the key is left to the
        // table.
        if (!code.isEmpty() && hits_) {
            try {
                hits_->CodeSelection(code);
            } catch (const std::exception& e) {
                KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            }
            // The key counts as handled even when the coding failed and a message was shown.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Defined here and not in the header because the unique_ptr needs the complete TLXObject type to
// delete it, and the header merely declares that type.
TClassifyDlg::~TClassifyDlg() = default;

// Docks the panel and starts a session. The hit source is borrowed, not owned: it must live until
// EndExecute, since selection changes and buttons call into it. A null host leaves the panel where
// it is.
void TClassifyDlg::Execute(QWidget* host, Classification::HitSource* hits, int hiddenColumn, int textColumn,
                           int alternateColumn) {
    ReadModels();
    hits_ = hits;
    columns_ = Classification::Columns{hiddenColumn, textColumn, alternateColumn};
    if (host) {
        setParent(host);
        // A host without a layout gets one, and a later docking into the same host reuses it.
        if (!host->layout()) new QVBoxLayout(host);
        host->layout()->setContentsMargins(0, 0, 0, 0);
        host->layout()->addWidget(this);
        host->show();
    }
    // Needed even if the panel was showing before, because setParent hides a widget.
    show();
    CheckButtons();
}

// Ends the session. Clearing hits_ is what makes IsExecuting false and turns the selection
// handlers and coding actions into no-ops until the next Execute.
void TClassifyDlg::EndExecute() {
    for (int c = 0; c < CGrid->columnCount(); ++c) CGrid->setColumnHidden(c, false);
    ClearGrid();
    hide();
    // The panel stays owned by the window it was made for; only its place is given up.
    if (QWidget* host = parentWidget()) {
        if (host->layout()) host->layout()->removeWidget(this);
        host->hide();
    }
    hits_ = nullptr;
}

// Leaves a single blank row and at least one column, a state the other methods recognise by the
// missing or empty first cell. Calling clear removes items and headers but keeps the column count.
void TClassifyDlg::ClearGrid() {
    result_ = Classification::Result();
    CGrid->setSortingEnabled(false);
    for (int c = 0; c < CGrid->columnCount(); ++c) CGrid->setColumnHidden(c, false);
    CGrid->clear();
    CGrid->setRowCount(1);
    CGrid->setColumnCount(std::max(1, CGrid->columnCount()));
    // This has to be switched off here: CheckButtons can keep the button enabled but does not
    // enable it by itself.
    AutoCodeBtn->setEnabled(false);
    ComputeVarBtn->setEnabled(false);
    CheckButtons();
}

// Refills the list and keeps the choice by name. A model still listed stays loaded and is not read
// again; if its name is gone the index becomes -1 and the model counts as not loaded.
void TClassifyDlg::ReadModels() {
    const QString selected = ClassificationModel->currentText();
    ClassificationModel->clear();
    ClassificationModel->addItems(Classification::ModelNames(services_.modelsFolder ? services_.modelsFolder() : QString()));
    // Needed even when nothing was chosen, since a combo box selects its first entry when items
    // are added to an empty list.
    ClassificationModel->setCurrentIndex(ClassificationModel->findText(selected));
    if (ClassificationModel->currentIndex() < 0) model_->ModelLoaded = false;
    CheckButtons();
}

void TClassifyDlg::ClassificationModelChange() {
    const QString name = ClassificationModel->currentText();
    try {
        // Thrown to reach the reset below; with an empty name no message is shown.
        if (name.isEmpty()) throw std::runtime_error("no model");
        model_->LoadModel(QDir(services_.modelsFolder()).filePath(name + QStringLiteral(".lclas")));
    } catch (const std::exception& e) {
        // A model that cannot be read leaves no model chosen; the user is told why.
        ClassificationModel->setCurrentIndex(-1);
        if (!name.isEmpty()) KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    CheckButtons();
}

// Derives the button states from the model, the grid and result_. Call it after a change to one of
// these.
void TClassifyDlg::CheckButtons() {
    const bool classify = ClassificationModel->currentIndex() >= 0 && model_->ModelLoaded;
    ClassifyBtn->setEnabled(classify);
    InfoBtn->setEnabled(classify);
    // The placeholder row has no text in its first cell, so a row count of 1 alone does not prove
    // that there are results.
    const bool rows = classify && CGrid->rowCount() > 0 && CGrid->item(0, 0) && !CGrid->item(0, 0)->text().isEmpty();
    // Works as a latch: the button stays on while there are rows, but ClassifyBtnClick has to
    // switch it on first.
    AutoCodeBtn->setEnabled(rows && AutoCodeBtn->isEnabled());
    DelBtn->setEnabled(rows);
    // Reads the state just set on AutoCodeBtn, so it must come after it. Storing is offered for
    // whole-document results, where a row stands for a case.
    ComputeVarBtn->setEnabled(AutoCodeBtn->isEnabled() && result_.textColumn == Classification::kDocumentText &&
                              !result_.rows.empty());
    SaveToReport->setVisible(!services_.reportPagesOffered || services_.reportPagesOffered());
}

void TClassifyDlg::InfoBtnClick() {
    KMisc::hvShowMessage(model_->InfoStr);
}

// Empties the old result first, so a run that throws leaves a blank grid and not the previous
// predictions. BeginBulk and the wait cursor are both undone on the failure path as well as the
// normal one.
void TClassifyDlg::ClassifyBtnClick() {
    if (!hits_ || !model_->ModelLoaded) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ClearGrid();
    hits_->BeginBulk();
    try {
        ClassifyGauge gauge(QStringLiteral("Classification"));
        // The gauge is local to the try block, so it is closed before EndBulk on either path.
        result_ = Classification::ClassifyHits(*model_, *hits_, columns_, [&](int p) { gauge.show(p); });
    } catch (const std::exception& e) {
        hits_->EndBulk();
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    hits_->EndBulk();
    fillGrid();
    // Must precede CheckButtons, which then switches it off again if the run gave no rows.
    AutoCodeBtn->setEnabled(true);
    CheckButtons();
    CGrid->sortItems(2, Qt::DescendingOrder);
    // Comes after the sort because hiding belongs to a row position and does not travel with the
    // items.
    applyFilter();
    QApplication::restoreOverrideCursor();
}

// Rebuilds the grid from result_. Columns are text, predicted class, lead, the class scores and
// last the hit key; with three classes the scores take columns 3 to 5 and the key column 6.
void TClassifyDlg::fillGrid() {
    const Classification::Result& r = result_;
    // With sorting on, a row could move as soon as its sort cell is set, and its remaining cells
    // would land in another row.
    CGrid->setSortingEnabled(false);
    CGrid->clear();
    CGrid->setColumnCount(int(r.header.size()));
    CGrid->setHorizontalHeaderLabels(r.header);
    // An empty result still gets one blank row, as after ClearGrid.
    CGrid->setRowCount(std::max<int>(1, int(r.rows.size())));
    QFont bold = CGrid->font();
    bold.setBold(true);
    for (int i = 0; i < int(r.rows.size()); ++i) {
        const QStringList cells = Classification::Result::Cells(r.rows[std::size_t(i)]);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new ClassifyResultItem(cells[c]);
            if (c > 0 || r.textColumn == Classification::kDocumentText) item->setTextAlignment(Qt::AlignCenter);
            // The predicted class's score stands out.
            if (c >= 3 && c < cells.size() - 1 && r.header.value(c) == cells[1]) {
                item->setFont(bold);
                item->setForeground(Qt::blue);
            }
            if (c == 0) item->setData(kClassifyResultRowRole, i);
            CGrid->setItem(i, c, item);
        }
    }
    // The key column is hidden, not dropped, since keyOf reads it to find the hit.
    CGrid->setColumnHidden(CGrid->columnCount() - 1, true);
    CGrid->resizeColumnsToContents();
    // Long texts would otherwise push the scores out of view, so no column starts wider than 600
    // pixels.
    for (int c = 0; c < CGrid->columnCount(); ++c)
        if (CGrid->columnWidth(c) > 600) CGrid->setColumnWidth(c, 600);
    CGrid->setSortingEnabled(true);
}

void TClassifyDlg::MinRatioChange() {
    applyFilter();
}

// Sets the state of each row afresh, so lowering the ratio brings rows back. A row without a lead
// cell, such as the placeholder, stays visible.
void TClassifyDlg::applyFilter() {
    for (int r = 0; r < CGrid->rowCount(); ++r) {
        const QTableWidgetItem* lead = CGrid->item(r, 2);
        CGrid->setRowHidden(r, lead && !Classification::PassesMinRatio(lead->text(), MinRatio->value()));
    }
}

// Skips the placeholder row and a last row blanked by DelBtnClick, so callers can rely on a column
// 0 item with text.
QVector<int> TClassifyDlg::VisibleRows() const {
    QVector<int> rows;
    for (int r = 0; r < CGrid->rowCount(); ++r)
        if (!CGrid->isRowHidden(r) && CGrid->item(r, 0) && !CGrid->item(r, 0)->text().isEmpty()) rows << r;
    return rows;
}

QStringList TClassifyDlg::RowCells(int gridRow) const {
    QStringList cells;
    // A missing item gives an empty string, which keeps later cells in their columns.
    for (int c = 0; c < CGrid->columnCount(); ++c) cells << (CGrid->item(gridRow, c) ? CGrid->item(gridRow, c)->text() : QString());
    return cells;
}

// Assumes that the key is in the last column, as fillGrid lays it out. A blank row gives an empty
// key, which the callers take as no hit.
QString TClassifyDlg::keyOf(int gridRow) const {
    const QTableWidgetItem* item = CGrid->item(gridRow, CGrid->columnCount() - 1);
    return item ? item->text() : QString();
}

// Searches the hits from 1 up and returns the first with this key, or -1. Keys are used because
// grid rows and hits are ordered differently. The scan is linear and runs once per row in the bulk
// actions.
int TClassifyDlg::hitRowOfKey(const QString& key) const {
    if (!hits_ || key.isEmpty()) return -1;
    for (int i = 1; i <= hits_->HitCount(); ++i)
        if (hits_->Cell(i, columns_.hidden) == key) return i;
    return -1;
}

// Moves the grid and then the window to the row's hit; false means the hit is gone or could not be
// selected. The flag mutes the cell-change handler, which would otherwise select the hit a second
// time.
bool TClassifyDlg::selectResultRow(int gridRow) {
    if (gridRow < 0 || gridRow >= CGrid->rowCount()) return false;
    const int hit = hitRowOfKey(keyOf(gridRow));
    syncing_ = true;
    CGrid->setCurrentCell(gridRow, 0);
    syncing_ = false;
    // A positive hit also proves that hits_ is set, since hitRowOfKey returns -1 without it.
    return hit > 0 && hits_->SelectHit(hit);
}

// The opposite direction of selectResultRow: finds the grid row by the hit's key. A hit without a
// result row leaves the grid selection alone.
void TClassifyDlg::HitGridRowChanging(int newRow) {
    if (syncing_ || !hits_ || !isVisible() || newRow < 1) return;
    const QString key = hits_->Cell(newRow, columns_.hidden);
    for (int r = 0; r < CGrid->rowCount(); ++r)
        if (keyOf(r) == key && !key.isEmpty()) {
            syncing_ = true;
            CGrid->setCurrentCell(r, 0);
            syncing_ = false;
            return;
        }
}

void TClassifyDlg::AutoCodeBtnClick() {
    codebook::Codebook* book = services_.codebook ? services_.codebook() : nullptr;
    if (!hits_ || !book) return;
    QStringList items;
    for (const codebook::CodeItem* item : book->Tree().Items()) items << item->Name();
    // Compares the predicted labels with the names already in the codebook; the user agrees to the
    // plan before anything changes.
    const Classification::AutoCodePlan plan = Classification::PlanAutoCode(result_.labels, items);
    if (!KMisc::Confirmer(plan.question)) return;
    try {
        if (!plan.created.isEmpty())
            Classification::AddModelCategory(book->Tree(), ClassificationModel->currentText(), plan.created,
                                             Classification::CreationStamp(QTime::currentTime()));
        // New codes are added and saved before the coding, which refers to codes by name. If this
        // fails, nothing has been coded yet.
        book->SaveCodebook();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    hits_->BeginBulk();
    QString failure;
    try {
        ClassifyGauge gauge(QStringLiteral("Autocoding"));
        // Taken once, so rows hidden by the filter or removed from the grid are not coded.
        const QVector<int> rows = VisibleRows();
        for (const int r : rows) {
            // Row numbers are distinct, so indexOf gives the position in the list: the third of 8
            // rows gives 3 / 8 * 100 = 37.5, shown as 37.
            gauge.show(int(double(rows.indexOf(r) + 1) / rows.size() * 100));
            const QString predicted = CGrid->item(r, 1) ? CGrid->item(r, 1)->text() : QString();
            if (predicted.isEmpty()) continue;
            // CodeSelection codes what the window has selected, so a row whose hit cannot be
            // selected is skipped; otherwise its code would go to the previous hit.
            if (!selectResultRow(r)) continue;
            hits_->CodeSelection(Classification::CodeNameOf(predicted));
        }
    } catch (const std::exception& e) {
        // The codings made so far stay.
        failure = QString::fromUtf8(e.what());
    }
    hits_->EndBulk();
    QApplication::restoreOverrideCursor();
    // Leaves the window at the first result row's hit, going by way of the second when there is
    // one.
    if (CGrid->rowCount() > 1) selectResultRow(1);
    selectResultRow(0);
    if (!failure.isEmpty()) KMisc::hvShowMessage(failure);
}

// Asks what to store, plans the variables, has the plan confirmed and then writes row by row.
// Refusing the plan writes nothing but still ends with caseChanged.
void TClassifyDlg::ComputeVarBtnClick() {
    if (!hits_) return;
    TSaveClassDlg dialog(this);
    const int answer = services_.execDialog ? services_.execDialog(&dialog) : dialog.exec();
    if (answer != QDialog::Accepted) return;
    Classification::StoreRequest request;
    request.savePredicted = dialog.SavePredicted();
    request.varName = dialog.VarName();
    request.saveScores = dialog.SaveScores();
    request.prefix = dialog.VarPrefix();
    request.model = ClassificationModel->currentText();
    request.labels = result_.labels;
    const Classification::VariablePlan plan = Classification::PlanVariables(request, Classification::CaseFieldNames());
    if (KMisc::Confirmer(plan.question)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Reports failure through a text and not an exception; an empty text means the variables
        // are ready. It runs before BeginBulk, so its error path has just the cursor to restore.
        const QString error = Classification::PrepareVariables(request, plan);
        if (!error.isEmpty()) {
            QApplication::restoreOverrideCursor();
            KMisc::hvShowMessage(error);
            return;
        }
        hits_->BeginBulk();
        try {
            ClassifyGauge gauge(QStringLiteral("Classification"));
            const QVector<int> rows = VisibleRows();
            for (const int r : rows) {
                gauge.show(int(double(rows.indexOf(r) + 1) / rows.size() * 100));
                // WriteCaseValues is not told which case to write, so the row's hit has to be
                // selected first and the row is skipped if that fails.
                if (!selectResultRow(r)) continue;
                // Leads from the grid row back to the stored result: a result at index 5 that was
                // sorted to the top is grid row 0 but still carries 5.
                const int index = CGrid->item(r, 0)->data(kClassifyResultRowRole).toInt();
                Classification::WriteCaseValues(request, result_.rows[std::size_t(index)]);
            }
        } catch (const std::exception& e) {
            hits_->EndBulk();
            QApplication::restoreOverrideCursor();
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            // Some cases may have been written before the failure, so the main window reads its
            // case again here too.
            if (services_.caseChanged) services_.caseChanged();
            return;
        }
        hits_->EndBulk();
        QApplication::restoreOverrideCursor();
    }
    if (services_.caseChanged) services_.caseChanged();
}

// The last remaining row is blanked and not removed, which keeps the one-row minimum; its key is
// emptied as well, so it no longer leads to a hit. result_ is not changed, so the indices on the
// other rows remain valid.
void TClassifyDlg::DelBtnClick() {
    if (CGrid->rowCount() <= 1) {
        for (int c = 0; c < CGrid->columnCount(); ++c)
            if (CGrid->item(0, c)) CGrid->item(0, c)->setText(QString());
    } else if (CGrid->currentRow() >= 0) {
        CGrid->removeRow(CGrid->currentRow());
    }
    CheckButtons();
}

void TClassifyDlg::RemoveRows() {
    QList<int> rows;
    for (const QModelIndex& i : CGrid->selectionModel()->selectedRows()) rows << i.row();
    // From the bottom up, because removing a row shifts those below: with rows 2 and 5 selected,
    // removing 2 first would turn 5 into 4.
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) CGrid->removeRow(r);
    // Restores the placeholder row, without items, so CheckButtons finds no results.
    if (CGrid->rowCount() == 0) CGrid->setRowCount(1);
    CheckButtons();
}

void TClassifyDlg::CopySelectedRows() {
    QStringList lines;
    QStringList header;
    // Stops before the last column, so the hidden hit key is not copied; the rows below are cut in
    // the same way.
    for (int c = 0; c < CGrid->columnCount() - 1; ++c)
        header << (CGrid->horizontalHeaderItem(c) ? CGrid->horizontalHeaderItem(c)->text() : QString());
    lines << header.join(u'\t');
    QList<int> rows;
    for (const QModelIndex& i : CGrid->selectionModel()->selectedRows()) rows << i.row();
    // The selection may list rows in the order they were picked; sorting puts them in grid order.
    std::sort(rows.begin(), rows.end());
    for (int r : rows) lines << RowCells(r).mid(0, CGrid->columnCount() - 1).join(u'\t');
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}

// Copies the full grid as tab-separated lines, including the key column and the rows that the
// filter hides, unlike CopySelectedRows.
void TClassifyDlg::CopyTable() {
    QStringList lines;
    QStringList header;
    for (int c = 0; c < CGrid->columnCount(); ++c)
        header << (CGrid->horizontalHeaderItem(c) ? CGrid->horizontalHeaderItem(c)->text() : QString());
    lines << header.join(u'\t');
    for (int r = 0; r < CGrid->rowCount(); ++r) lines << RowCells(r).join(u'\t');
    QApplication::clipboard()->setText(lines.join(QStringLiteral("\r\n")));
}
