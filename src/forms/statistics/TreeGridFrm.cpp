/*
 * Shows a per-code table as a tree of codes with the table's columns beside the names, and turns
 * that tree into pictures. Attach docks the widget into a page; CreateTreeGrid then prunes the
 * code tree, builds the items and fills in the rows, while SelectLines goes the other way, from
 * checked or current items back to table rows. Checks spread from some kinds of item to their
 * descendants, and cascading_ mutes that handler while code changes items itself. paintImage is
 * the one drawing routine behind the bitmap, SVG, printed and saved forms, with imageSize giving
 * its dimensions.
 */
#include "forms/statistics/TreeGridFrm.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QIcon>
#include <QMimeData>
#include <QStyle>
#include <QSvgGenerator>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QElapsedTimer>
#include <QHash>

#include <functional>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "statistics/TreeGrid.h"

namespace {

constexpr int kKindRole = Qt::UserRole + 1;     // the kind as shown (re-marked)
constexpr int kOriginalRole = Qt::UserRole + 2;  // the codebook's kind

// Flattens the tree depth first, each item before its children. The item passed in isn't listed
// itself, so the root's children get level 0 and theirs level 1.
void collect(const codebook::CodeItem* item, int level, QVector<TreeGrid::Item>& out) {
    for (int i = 0; i < item->ChildCount(); ++i) {
        const codebook::CodeItem* c = item->Child(i);
        out.append({c->Name(), c->State(), level});
        collect(c, level + 1, out);
    }
}

// Visits the items in the order they'd have fully expanded. Child counts are read while walking,
// so f may change an item's data but must not add, move or delete items.
void forEachItem(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& f) {
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
        f(it);
        for (int i = 0; i < it->childCount(); ++i) walk(it->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
}

}  // namespace

TTreeGridDlg::TTreeGridDlg(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TreeGridDlg"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ElTree = new QTreeWidget(this);
    ElTree->setObjectName(QStringLiteral("ElTree"));
    ElTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    ElTree->setUniformRowHeights(true);
    ElTree->header()->setDefaultAlignment(Qt::AlignCenter);
    layout->addWidget(ElTree);
    connect(ElTree, &QTreeWidget::itemChanged, this, &TTreeGridDlg::itemChanged);
}

void TTreeGridDlg::Attach(int owner, QWidget* page) {
    if (owner_ == owner && parentWidget() == page) return;
    Detach();
    ElTree->clear();
    ElTree->setColumnCount(1);
    setParent(page);
    if (page) {
        if (!page->layout()) {
            auto* l = new QVBoxLayout(page);
            l->setContentsMargins(0, 0, 0, 0);
        }
        page->layout()->addWidget(this);
    }
    owner_ = owner;
    // setParent hides a widget, so it has to be shown again after the move.
    show();
}

void TTreeGridDlg::Detach() {
    hide();
    if (QWidget* p = parentWidget(); p && p->layout()) p->layout()->removeWidget(this);
    // Without a parent the widget isn't destroyed along with the page it leaves, so one instance
    // can serve several windows in turn.
    setParent(nullptr);
    owner_ = 0;
}

// Returns false in two cases: for too wide a table, before anything is touched, and after a stop,
// with the tree emptied and back to one column. value() yields an empty string where a row is
// short.
bool TTreeGridDlg::CreateTreeGrid(const codebook::CodeItem* root, const QVector<QStringList>& grid,
                                  int firstDataColumn, int keyColumn) {
    const int columns = grid.isEmpty() ? 0 : int(grid[0].size());
    if (columns > TreeGrid::kMaxColumns) return false;
    QStringList keys;
    for (int r = 1; r < grid.size(); ++r) keys << grid[r].value(keyColumn);
    keys.sort();
    QVector<TreeGrid::Item> items;
    if (root) collect(root, 0, items);
    const QVector<TreeGrid::Item> kept = TreeGrid::Prune(items, keys);
    // Kinds of the codebook, to know which items pass their check on to their children.
    QHash<QString, int> original;
    for (const TreeGrid::Item& i : items) original.insert(i.name, i.kind);

    // From here on the item changes are the code's own, so itemChanged must ignore them. Each way
    // out below has to lower the flag again, or checks would stop spreading.
    cascading_ = true;
    ElTree->clear();
    QStringList header{QStringLiteral("Codes")};
    for (int c = firstDataColumn; c < columns; ++c) header << grid[0].value(c);
    ElTree->setColumnCount(int(header.size()));
    ElTree->setHeaderLabels(header);
    QVector<QTreeWidgetItem*> stack;
    for (const TreeGrid::Item& i : kept) {
        // stack holds the latest item of each level. For levels 0, 1, 1, 2 the second level 1 item
        // replaces the first in stack[1], so the last one becomes its child. An item whose parent
        // level has no entry goes to the top of the tree. The resize below drops deeper entries,
        // so a later item can't attach to a branch already left.
        QTreeWidgetItem* parent = i.level > 0 && i.level <= stack.size() ? stack[i.level - 1] : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ElTree);
        item->setText(0, i.name);
        item->setData(0, kKindRole, i.kind);
        item->setData(0, kOriginalRole, original.value(i.name));
        if (checkBoxes_) item->setCheckState(0, Qt::Unchecked);
        stack.resize(i.level + 1);
        stack[i.level] = item;
    }
    // Each row's values go to the first item of its name in tree order, filled column by column
    // under a progress window whose Stop leaves the tree empty.
    QVector<QTreeWidgetItem*> targets(grid.size(), nullptr);
    for (int r = 1; r < grid.size(); ++r) {
        const QString key = grid[r].value(keyColumn);
        forEachItem(ElTree, [&](QTreeWidgetItem* it) {
            if (!targets[r] && it->text(0) == key) targets[r] = it;
        });
    }
    KMisc::StopRequested = false;
    QElapsedTimer shown;
    for (int c = firstDataColumn; c < columns; ++c) {
        // The gauge is refreshed for the first column and then at most every 250 ms, and a stop is
        // noticed just at those moments.
        if (!shown.isValid() || shown.elapsed() >= 250) {
            KMisc::SetGaugeDlg(QStringLiteral("Displaying tree view ") + QString::number(c), 100.0 * c / columns, true);
            shown.start();
            if (KMisc::StopRequested) {
                ElTree->clear();
                ElTree->setColumnCount(1);
                KMisc::SetGaugeDlg(QString(), 0, false);
                cascading_ = false;
                return false;
            }
        }
        for (int r = 1; r < grid.size(); ++r) {
            if (!targets[r]) continue;
            // Tree column 0 holds the names, so the data shift by one: with firstDataColumn 2,
            // table column 4 lands in tree column 3.
            targets[r]->setText(c - firstDataColumn + 1, grid[r].value(c));
            targets[r]->setTextAlignment(c - firstDataColumn + 1, Qt::AlignCenter);
        }
    }
    KMisc::SetGaugeDlg(QStringLiteral("Displaying tree view"), 100, true);
    // Expanding comes before sizing, because the widths are measured on items that are laid out,
    // and those under a collapsed parent aren't.
    ElTree->expandAll();
    for (int c = 0; c < ElTree->columnCount(); ++c) ElTree->resizeColumnToContents(c);
    cascading_ = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    return true;
}

// The link between tree and table is the code's name, not a row number. Without check boxes the
// current item must also be selected, since Qt can keep a current item with nothing selected.
QVector<bool> TTreeGridDlg::SelectLines(const QVector<QStringList>& grid, int keyColumn) const {
    QStringList names;
    if (checkBoxes_) {
        forEachItem(ElTree, [&](QTreeWidgetItem* it) {
            if (it->checkState(0) == Qt::Checked) names << it->text(0);
        });
    } else if (QTreeWidgetItem* current = ElTree->currentItem(); current && current->isSelected()) {
        names << current->text(0);
    }
    return TreeGrid::SelectRows(grid, keyColumn, names);
}

// Showing the boxes starts them all unchecked. Hiding clears the check state role altogether,
// because Qt::Unchecked would still draw an empty box. The setting is remembered, and
// CreateTreeGrid gives later items a box accordingly.
void TTreeGridDlg::ShowCheckBoxes(bool show) {
    checkBoxes_ = show;
    cascading_ = true;
    forEachItem(ElTree, [&](QTreeWidgetItem* it) {
        if (show)
            it->setCheckState(0, Qt::Unchecked);
        else
            it->setData(0, Qt::CheckStateRole, QVariant());
    });
    cascading_ = false;
}

void TTreeGridDlg::itemChanged(QTreeWidgetItem* item, int column) {
    if (cascading_ || column != 0 || !checkBoxes_) return;
    // The test uses the codebook's kind and not the one shown, which can differ after pruning.
    const int kind = item->data(0, kOriginalRole).toInt();
    if (kind != 0 && kind != 6 && kind != 7) return;
    // A category or group passes its check on to everything under it.
    cascading_ = true;
    const Qt::CheckState state = item->checkState(0);
    // Reaches every descendant whatever its kind. Without the flag each setCheckState would enter
    // itemChanged again and start a walk of its own.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* it) {
        for (int i = 0; i < it->childCount(); ++i) {
            it->child(i)->setCheckState(0, state);
            walk(it->child(i));
        }
    };
    walk(item);
    cascading_ = false;
}

// Room is counted for collapsed items too. Visible columns of 120 and 60 with 5 items give 190 by
// 110: 10 + 180 across, 5 * 18 + 20 down.
QSize TTreeGridDlg::imageSize() const {
    int width = 10, items = 0;
    const QHeaderView* header = ElTree->header();
    for (int c = 0; c < ElTree->columnCount(); ++c)
        if (!header->isSectionHidden(c)) width += header->sectionSize(c);
    forEachItem(ElTree, [&](QTreeWidgetItem*) { ++items; });
    return {width, items * kRowHeight + kHeaderHeight};
}

// Draws from the item data instead of rendering the widget, so scrolling and collapsing don't
// matter. The order of the walk gives the row: item 3, counted from 0, starts at 20 + 3 * 18 = 74.
void TTreeGridDlg::paintImage(QPainter& p) const {
    const QHeaderView* header = ElTree->header();
    const QFont font = ElTree->font();
    const int indent = ElTree->indentation();
    const QIcon codeIcon = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon otherIcon = style()->standardIcon(QStyle::SP_DirIcon);
    QVector<QTreeWidgetItem*> items;
    QVector<int> levels;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* it, int level) {
        items << it;
        levels << level;
        for (int i = 0; i < it->childCount(); ++i) walk(it->child(i), level + 1);
    };
    for (int i = 0; i < ElTree->topLevelItemCount(); ++i) walk(ElTree->topLevelItem(i), 0);
    p.setPen(Qt::black);
    p.setFont(font);
    // The names, each under its category's indent, with the icon of its kind.
    for (int i = 0; i < items.size(); ++i) {
        const int y = kHeaderHeight + i * kRowHeight;
        const int x0 = levels[i] * indent;
        if (items[i]->data(0, kKindRole).toInt() == 2)
            p.drawPixmap(x0 + 10, y - 2, codeIcon.pixmap(16, 16));
        else
            p.drawPixmap(x0 + 8, y - 1, otherIcon.pixmap(16, 16));
        p.drawText(QRect(x0 + 28, y, 100000, kRowHeight), Qt::AlignLeft | Qt::AlignTop, items[i]->text(0));
    }
    // The further columns, each centred in its section.
    int x = header->sectionSize(0);
    for (int c = 1; c < ElTree->columnCount(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const int w = header->sectionSize(c);
        p.setFont(header->font());
        p.drawText(QRect(x, 2, w, kHeaderHeight - 2), Qt::AlignHCenter | Qt::AlignTop,
                   ElTree->headerItem()->text(c));
        p.setFont(font);
        for (int i = 0; i < items.size(); ++i)
            p.drawText(QRect(x, kHeaderHeight + i * kRowHeight, w, kRowHeight), Qt::AlignHCenter | Qt::AlignTop,
                       items[i]->text(c));
        x += w;
    }
}

QImage TTreeGridDlg::CreateImage() const {
    QImage image(imageSize(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the background must be painted first.
    image.fill(Qt::white);
    QPainter p(&image);
    paintImage(p);
    return image;
}

QPixmap TTreeGridDlg::Picture() const { return QPixmap::fromImage(CreateImage()); }

void TTreeGridDlg::SaveToBitmap() const { QApplication::clipboard()->setImage(CreateImage()); }

void TTreeGridDlg::SaveToMetafile() const {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(imageSize());
    svg.setViewBox(QRect(QPoint(0, 0), imageSize()));
    {
        // The painter must end before the buffer is read, since the SVG document is completed when
        // painting ends; the inner block sees to that.
        QPainter p(&svg);
        p.fillRect(QRect(QPoint(0, 0), imageSize()), Qt::white);
        paintImage(p);
    }
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/svg+xml"), buffer.data());
    data->setImageData(CreateImage());
    QApplication::clipboard()->setMimeData(data);
}

void TTreeGridDlg::Print() {
    const QPixmap picture = Picture();
    if (printPicture) {
        printPicture(picture);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // Fits the picture to the page, enlarging it if need be, with its proportions kept: 400 by 200
    // on a 1000 by 1000 page is drawn 1000 by 500.
    const QSize size = picture.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(page.topLeft(), size), picture);
}

bool TTreeGridDlg::SaveToDisk() {
    const QString fileName = askPictureFile ? askPictureFile()
                                            : QFileDialog::getSaveFileName(this, QStringLiteral("Save picture"), QString(),
                                                                           QStringLiteral("PNG (*.png);;JPEG (*.jpg);;Bitmap (*.bmp)"));
    if (fileName.isEmpty()) return false;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    // The extension picks the format; anything but jpg, jpeg or bmp, a missing one included, is
    // written as PNG under the name as given.
    const char* format = ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") ? "JPG"
                         : ext == QLatin1String("bmp")                              ? "BMP"
                                                                                    : "PNG";
    if (Picture().save(fileName, format)) return true;
    KMisc::ErrorMessage(QStringLiteral("Cannot write the file ") + fileName);
    return false;
}
