#include "forms/retrieval/HitListFrm.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

#include "core/KMiscMessages.h"
#include "retrieval/coding/CodingRetrieval.h"

THitList::THitList(QTableWidget* grid, QWidget* window, HitList::Traits traits)
    : QObject(window), grid_(grid), window_(window), traits_(std::move(traits)) {
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->verticalHeader()->setDefaultSectionSize(18);
    grid_->verticalHeader()->hide();
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0) HitGridSelectCell(row + 1);
    });
    window_->installEventFilter(this);
    grid_->installEventFilter(this);
}

void THitList::fillGrid() {
    const QSignalBlocker block(grid_);
    const int columns = rows_.isEmpty() ? 0 : int(rows_[0].size());
    grid_->clear();
    grid_->setColumnCount(columns);
    grid_->setRowCount(std::max(0, int(rows_.size()) - 1));
    if (!rows_.isEmpty()) grid_->setHorizontalHeaderLabels(rows_[0]);
    for (int r = 1; r < rows_.size(); ++r)
        for (int c = 0; c < columns; ++c) {
            auto* item = new QTableWidgetItem(rows_[r].value(c));
            if (c != CodeRetrievalFrm::kTextCol) item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(r - 1, c, item);
        }
    for (int c = 0; c < columns; ++c) grid_->setColumnHidden(c, hiddenColumns.contains(c));
    ShowNbHits();
    emit hitsChanged();
}

void THitList::SetRow(int row, const QStringList& cells) {
    if (row < 1 || row >= rows_.size()) return;
    rows_[row] = cells;
    const QSignalBlocker block(grid_);
    for (int c = 0; c < cells.size() && c < grid_->columnCount(); ++c)
        if (QTableWidgetItem* item = grid_->item(row - 1, c)) item->setText(cells[c]);
}

void THitList::SetRows(const HitList::Rows& rows) {
    rows_ = rows;
    if (rows_.size() < 2 && !rows_.isEmpty()) rows_.append(QStringList(rows_[0].size()));
    HitList::ForgetDeletedRow();
    lastLocator_.clear();
    fillGrid();
}

bool THitList::ShowResult(const QStringList& header, const QVector<QStringList>& hits, QTabWidget* pages,
                          int hitsPage) {
    HitList::Rows rows{header};
    rows.append(hits);
    setLocatorColumn(0);
    hiddenColumns = {0};
    SetRows(rows);
    const bool any = NbHits() > 0;
    pages->setTabEnabled(hitsPage, any);
    pages->setCurrentIndex(any ? hitsPage : 0);
    if (any) SelectRow(1);
    return any;
}

void THitList::ShowNbHits() {
    nbHits_ = HitList::HitCount(rows_);
    window_->setWindowTitle(CodeRetrievalFrm::HitsCaption(traits_.title, nbHits_, nbHits_));
}

int THitList::CurrentRow() const {
    const int r = grid_->currentRow();
    return r < 0 ? -1 : r + 1;
}

void THitList::SelectRow(int row) {
    if (row >= 1 && row <= grid_->rowCount()) grid_->setCurrentCell(row - 1, 0);
}

void THitList::HitGridSelectCell(int row) {
    if (deleting_ || isRetrieving || !service || row < 1 || row >= rows_.size()) return;
    if (HitList::RowEmpty(rows_[row])) return;
    const QString locator = rows_[row].value(traits_.locatorColumn);
    if (locator == lastLocator_) return;  // the same hit is not shown again
    lastLocator_ = locator;
    try {
        service->showHit(row);
    } catch (...) {
        // A hit that cannot be shown leaves the main window as it was.
    }
}

void THitList::DelBtnClick() {
    const int row = CurrentRow();
    if (row < 1) return;
    deleting_ = true;
    HitList::SaveAndDeleteRow(rows_, row);
    fillGrid();
    deleting_ = false;
    SelectRow(std::min(row, int(rows_.size()) - 1));
}

bool THitList::RestoreLastDeleted() {
    const int at = HitList::RestoreDeletedRow(rows_);
    if (at < 0) return false;
    deleting_ = true;
    fillGrid();
    deleting_ = false;
    SelectRow(at);
    return true;
}

QString THitList::CodeBtnClick(const QString& codeBoxText) {
    if (!service) return {};
    const int row = CurrentRow();
    lastLocator_.clear();
    return HitList::CodeOneHit(rows_, row, HitList::CodeOfCodeBox(codeBoxText), traits_, *service);
}

int THitList::CodeAllBtnClick(const QString& codeBoxText, const QString& docVarList, int variableColumn) {
    const QString code = HitList::CodeOfCodeBox(codeBoxText);
    if (!service || code.isEmpty() || nbHits_ == 0) return 0;
    if (!KMisc::Confirmer(HitList::CodeAllQuestion(nbHits_))) return 0;
    bulk_ = true;
    const QStringList keys = HitList::CodeAllHits(rows_, code, docVarList, variableColumn, traits_, *service);
    bulk_ = false;
    lastLocator_.clear();
    fillGrid();
    SelectRow(1);
    return int(keys.size());
}

bool THitList::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == window_ || watched == grid_) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Z && key->modifiers() == Qt::ControlModifier) {
            RestoreLastDeleted();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
