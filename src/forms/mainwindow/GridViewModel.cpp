// The grid view's table model and the cell painter that shows found words marked.

#include "forms/mainwindow/GridViewFrm.h"

#include "forms/mainwindow/MainUnit.h"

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

// --- Model and cells ---------------------------------------------------------------------------

TGridModel::TGridModel(TGridRows& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}

// A table has no child rows, so a valid parent answers 0 here and in columnCount.
int TGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    // Columns 0 to 2 have titles in headerData; 3 to 6 carry the record, the shown flag, the plain
    // text and the sort key without one.
    return parent.isValid() ? 0 : 7;
}

// The view row goes through RowAt to an index into rows_, and a row out of range gives an empty
// value for every role.
QVariant TGridModel::data(const QModelIndex& index, int role) const {
    const int r = RowAt(index.row());
    // Answered before At is called, so colouring the first column never causes a case to be read.
    if (r >= 0 && role == Qt::BackgroundRole && index.column() == 0 && filteredLook && filteredLook())
        return QColor(166, 202, 240);
    if (r < 0 || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // The record comes from the row as it stands, so asking for it doesn't read the case either.
    if (index.column() == 3) return rows_.rows()[size_t(r)].record;
    // Points at the row as held until At succeeds; if At throws, the cells are filled from this
    // one.
    const GridRow* at = &rows_.rows()[size_t(r)];
    try {
        at = &rows_.At(r);
    } catch (const std::exception&) {
        // A case that cannot be read now shows blank cells; it is read again when next shown.
    }
    const GridRow& row = *at;
    if (row.empty) {
        // Rows cannot go while the view paints: they go once it is done.
        if (!dropPending_) {
            // One paint asks for many cells, so the flag lets a single queued call serve them all
            // until DropEmptyRows clears it.
            dropPending_ = true;
            QMetaObject::invokeMethod(const_cast<TGridModel*>(this), &TGridModel::DropEmptyRows, Qt::QueuedConnection);
        }
        return {};
    }
    switch (index.column()) {
    case 0: return row.desc;
    case 1: return row.text;
    case 2: return row.marks;
    case 3: return row.record;
    case 4: return row.shown ? QStringLiteral("T") : QStringLiteral("F");
    case 5: return row.plain;
    case 6: return row.sortKey;
    }
    return {};
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Numbers the rows by their place in view from 1, so they change with filter and sort and are
    // not record numbers.
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
    case 0: return QStringLiteral("CASE");
    case 1: return rows_.variable();
    case 2: return QStringLiteral("Codes");
    }
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QString TGridModel::RowsMimeType() { return QStringLiteral("application/x-korvadel-grid-rows"); }

QStringList TGridModel::mimeTypes() const { return {RowsMimeType()}; }

QMimeData* TGridModel::mimeData(const QModelIndexList& indexes) const {
    // The rows themselves stay where they are: a drop codes the grid's selected rows.
    QStringList rows;
    // The indexes hold one entry per cell, so counting column 0 alone lists each row once: view
    // rows 2 and 5 give "2,5".
    for (const QModelIndex& i : indexes)
        if (i.column() == 0) rows << QString::number(i.row());
    auto* data = new QMimeData;
    data->setData(RowsMimeType(), rows.join(u',').toUtf8());
    return data;
}

// shown_ keeps positions in rows_, so this must run again after rows are added, removed or
// reordered. The reset makes attached views lose their selection. With five rows, row 1 not shown
// and row 3 empty, the filter leaves 0, 2, 4; without it 0, 1, 2, 4 stay.
void TGridModel::Refresh(bool rowFilter) {
    beginResetModel();
    rowFilter_ = rowFilter;
    shown_.clear();
    shown_.reserve(rows_.rows().size());
    for (size_t i = 0; i < rows_.rows().size(); ++i)
        if ((!rowFilter || rows_.rows()[i].shown) && !rows_.rows()[i].empty) shown_.push_back(int(i));
    endResetModel();
}

void TGridModel::DropEmptyRows() {
    dropPending_ = false;
    const std::vector<GridRow>& all = rows_.rows();
    auto empty = [&](int v) { return all[size_t(shown_[size_t(v)])].empty; };
    int ranges = 0;
    // A run of empty rows counts at its first row: empty view rows 1, 2 and 5 make two ranges.
    for (int v = 0; v < int(shown_.size()); ++v)
        if (empty(v) && (v == 0 || !empty(v - 1))) ++ranges;
    if (ranges == 0) return;
    // Each range removed moves the rows after it; past a few thousand ranges one reset is cheaper.
    if (ranges > 2000) {
        Refresh(rowFilter_);
        return;
    }
    // Works from the bottom up, so a removal never shifts the view rows still to be checked.
    for (int v = int(shown_.size()) - 1; v >= 0;) {
        if (!empty(v)) {
            --v;
            continue;
        }
        int first = v;
        while (first > 0 && empty(first - 1)) --first;
        // beginRemoveRows takes the last row inclusively while erase stops before its end, hence v
        // + 1 below. With 1, 2 and 5 empty, 5 to 5 goes first, then 1 to 2.
        beginRemoveRows(QModelIndex(), first, v);
        shown_.erase(shown_.begin() + first, shown_.begin() + v + 1);
        endRemoveRows();
        v = first - 1;
    }
}

// The reverse of RowAt, by a linear search; -1 means the row is filtered out or empty.
int TGridModel::ViewRowOf(int rowIndex) const {
    const auto it = std::find(shown_.begin(), shown_.end(), rowIndex);
    return it == shown_.end() ? -1 : int(it - shown_.begin());
}

void TGridModel::CellChanged(int viewRow, int column) {
    emit dataChanged(index(viewRow, column), index(viewRow, column));
}

QString THtmlDelegate::CellHtml(const QString& text) {
    QString html = text;
    // The pair goes first, or replacing the bare line feed would leave a stray carriage return.
    // Other markup passes through, which is how bold and colour reach the cell.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

void THtmlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 1 && index.column() != 2) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With no text the style draws just the background, selection and focus; otherwise the raw
    // markup would show beneath the document.
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setHtml(CellHtml(index.data().toString()));
    doc.setTextWidth(opt.rect.width());
    painter->save();
    // The document draws from its own origin, so the painter moves to the cell and the clip is
    // given in the moved coordinates.
    painter->translate(opt.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
    QAbstractTextDocumentLayout::PaintContext ctx;
    // Changes the default text colour only; words coloured by the markup keep theirs.
    if (opt.state & QStyle::State_Selected)
        ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

QSize THtmlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 1 && index.column() != 2) return QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data().toString();
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    // The height depends on where lines wrap, so the column's current width is used when the view
    // is a table.
    const int width = view ? view->columnWidth(index.column()) : option.rect.width();
    // The key holds width and text but not the font, so a new font makes all stored sizes stale.
    if (!(option.font == sizesFont_)) {
        sizes_.clear();
        sizesFont_ = option.font;
    }
    std::pair<int, QString> key(width, text);
    if (const auto it = sizes_.constFind(key); it != sizes_.constEnd()) return *it;
    QTextDocument doc;
    doc.setDefaultFont(option.font);
    doc.setHtml(CellHtml(text));
    if (width > 0) doc.setTextWidth(width);
    const QSize size(int(doc.idealWidth()), int(doc.size().height()));
    // Emptying the whole cache at 512 entries bounds its memory without tracking which sizes are
    // old.
    if (sizes_.size() >= 512) sizes_.clear();
    sizes_.insert(std::move(key), size);
    return size;
}
