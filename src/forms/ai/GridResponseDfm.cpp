/*
 * Shows a tab-separated text as a sortable, read-only table in its own window and lets the user
 * save, print, report or copy it. ShowGridResponse builds the dialog, fills it and runs it; the
 * constructor makes the widgets, and Fill turns the text into cells. From then on the grid itself
 * is the only store of the table: the copy reads it back, and the save, print and report commands
 * receive it with the window title. What is copied therefore follows the order the user has sorted
 * the rows into.
 */
#include "forms/ai/GridResponseDfm.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// A cell of a column aligned right or centre sorts as a number, with "%" as suffix.
class GridResponseNumberItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Strips "%" and compares as numbers, so that "9%" comes before "10%", which a text comparison
    // would reverse.
    bool operator<(const QTableWidgetItem& other) const override
    {
        QString a = text(), b = other.text();
        a.remove(u'%');
        b.remove(u'%');
        bool ok1 = false, ok2 = false;
        const double x = a.trimmed().toDouble(&ok1), y = b.trimmed().toDouble(&ok2);
        if (ok1 && ok2) return x < y;
        // When only one side is a number, the number counts as the smaller. Empty cells and words
        // thus gather after the numbers in an ascending sort.
        if (ok1 != ok2) return ok1;
        return QTableWidgetItem::operator<(other);
    }
};

}  // namespace

TGridResponse::TGridResponse(TAIUsageDlg::TableCommands commands, QWidget* parent)
    : QDialog(parent), commands_(std::move(commands))
{
    setObjectName(QStringLiteral("GridResponse"));
    auto* layout = new QVBoxLayout(this);
    TitleLabel_ = new QLabel(this);
    QFont f = TitleLabel_->font();
    f.setBold(true);
    TitleLabel_->setFont(f);
    layout->addWidget(TitleLabel_);
    AGrid_ = new QTableWidget(this);
    AGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AGrid_->verticalHeader()->hide();
    AGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(AGrid_, 1);
    auto* buttons = new QHBoxLayout;
    auto add = [&](const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(hint);
        // Without this, pressing Enter could trigger an output command; Close keeps the dialog's
        // default behaviour.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* save = add(QStringLiteral("Save"), QStringLiteral("Save table to disk"));
    QPushButton* print = add(QStringLiteral("Print"), QStringLiteral("Print table"));
    QPushButton* report = add(QStringLiteral("Report"),
                              QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(save, &QPushButton::clicked, this, [this] {
        // The command may be unset, and calling an empty std::function throws. The title is read
        // at the click, so it is the caption last given to Fill.
        if (commands_.save) commands_.save(windowTitle(), AGrid_);
    });
    connect(print, &QPushButton::clicked, this, [this] {
        if (commands_.print) commands_.print(windowTitle(), AGrid_);
    });
    connect(report, &QPushButton::clicked, this, [this] {
        if (commands_.report) commands_.report(windowTitle(), AGrid_);
    });
    auto* menu = new QMenu(this);
    QMenu* copy = menu->addMenu(QStringLiteral("Copy table"));
    connect(copy->addAction(QStringLiteral("As HTML...")), &QAction::triggered, this, [this] { CopyTable(true); });
    connect(copy->addAction(QStringLiteral("As text...")), &QAction::triggered, this, [this] { CopyTable(false); });
    // A scroll area reports this position in viewport coordinates, hence the mapping through the
    // viewport and not the grid.
    connect(AGrid_, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(AGrid_->viewport()->mapToGlobal(p)); });
}

// Replaces the whole content, so it can be called again on the same window. Columns are counted
// from the first line alone: a shorter line gets empty cells, and fields beyond the header's count
// are not shown.
void TGridResponse::Fill(const QString& caption, const QString& title, const QString& table, const QString& alignments)
{
    setWindowTitle(caption);
    TitleLabel_->setText(title);
    TitleLabel_->setVisible(!title.trimmed().isEmpty());
    QStringList lines = table.split(u'\n');
    for (QString& l : lines)
        if (l.endsWith(u'\r')) l.chop(1);
    // One tab in the header means two columns. An empty text still splits into one empty line,
    // which gives one column and no rows.
    const int columns = lines.isEmpty() ? 0 : int(lines.first().count(u'\t')) + 1;
    // Sorting stays off while cells are set. Otherwise the grid could move a row as soon as its
    // sort cell arrives, and r - 1 would then point at another row.
    AGrid_->setSortingEnabled(false);
    AGrid_->clear();
    AGrid_->setColumnCount(columns);
    AGrid_->setRowCount(std::max(0, int(lines.size()) - 1));
    // Missing letters are padded with blanks, which mean left, so align[c] is valid for each
    // column. With three columns, "LR" becomes "LR ".
    const QString align = alignments.leftJustified(columns, u' ');
    for (int c = 0; c < columns; ++c) {
        Qt::Alignment a = Qt::AlignLeft | Qt::AlignVCenter;
        const QChar letter = align[c].toUpper();
        if (letter == u'C') a = Qt::AlignCenter;
        if (letter == u'R') a = Qt::AlignRight | Qt::AlignVCenter;
        auto* header = new QTableWidgetItem(lines.first().section(u'\t', c, c));
        QFont f = header->font();
        f.setBold(true);
        header->setFont(f);
        header->setTextAlignment(a);
        AGrid_->setHorizontalHeaderItem(c, header);
        for (int r = 1; r < lines.size(); ++r) {
            const QString cell = lines[r].section(u'\t', c, c);
            auto* item = (letter == u'R' || letter == u'C') ? new GridResponseNumberItem(cell) : new QTableWidgetItem(cell);
            item->setTextAlignment(a);
            AGrid_->setItem(r - 1, c, item);
        }
    }
    // Turning sorting on sorts at once by the header's current section and order, so the rows may
    // leave the order of the text.
    AGrid_->setSortingEnabled(true);
    AGrid_->resizeColumnsToContents();
    int width = 40;
    for (int c = 0; c < columns; ++c) width += AGrid_->columnWidth(c);
    width = std::max(width, TitleLabel_->sizeHint().width() + 120);
    // Ten lines give a height of 140 + 240 = 380; from 24 lines on (716) the cap of 700 applies
    // and the grid scrolls.
    resize(std::min(width, 1300), std::min(700, 140 + 24 * int(lines.size())));
}

void TGridResponse::CopyTable(bool html)
{
    QStringList lines;
    QStringList header;
    for (int c = 0; c < AGrid_->columnCount(); ++c) header << AGrid_->horizontalHeaderItem(c)->text();
    lines << header.join(u'\t');
    for (int r = 0; r < AGrid_->rowCount(); ++r) {
        QStringList line;
        // A cell that has no item is copied as empty text, so the columns stay in line.
        for (int c = 0; c < AGrid_->columnCount(); ++c) line << (AGrid_->item(r, c) ? AGrid_->item(r, c)->text() : QString());
        lines << line.join(u'\t');
    }
    auto* data = new QMimeData;
    data->setText(lines.join(QStringLiteral("\r\n")));
    if (html) {
        QString out = QStringLiteral("<table border=\"1\">");
        for (const QString& line : lines) {
            out += QStringLiteral("<tr>");
            // Splitting the joined line again gives back the same cells, because Fill cut its text
            // at tabs and no cell can hold one. Escaping keeps "<" and "&" in a cell from being
            // read as markup.
            for (const QString& cell : line.split(u'\t')) out += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
            out += QStringLiteral("</tr>");
        }
        data->setHtml(out + QStringLiteral("</table>"));
    }
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void ShowGridResponse(const QString& caption, const QString& title, const QString& table, const QString& alignments,
                      const TAIUsageDlg::TableCommands& commands, const std::function<int(QDialog*)>& execDialog,
                      QWidget* parent)
{
    TGridResponse dlg(commands, parent);
    dlg.Fill(caption, title, table, alignments);
    // The dialog lives on this function's stack, so execDialog has to finish with it before
    // returning.
    if (execDialog)
        execDialog(&dlg);
    else
        dlg.exec();
}
