/*
 * Shows a table of counts as a grid of bubbles and lets the user recolor, flip, trim, copy, save,
 * print or report it. A load call fills the model from a crosstab or a co-occurrence table, and
 * showGrid() then rebuilds the table widget from the model. The model holds the data, colors and
 * bubble size; the widgets hold the fonts, which the picture output reads back. Grid row 0 and
 * column 0 are the labels, so a table index is always one less than its model index. Segment
 * retrieval works only after a crosstab load, because it asks the crosstab window for the hits.
 */
#include "forms/charts/BubblePlotDFM.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "codebook/Codebook.h"
#include "core/KMiscText.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CodeFreqFrm.h"

using namespace BubblePlotDFM;

namespace {

// Unpacks a color stored with red in the lowest byte, then green, then blue. For example 0xFF8000
// gives red 0, green 128, blue 255.
QColor qcolor(kv::chart::TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// Paints the bubble of a data cell; the cell's text is not shown.
class BubbleDelegate : public QStyledItemDelegate {
public:
    // The dialog is made the parent because a view does not take ownership of its delegate; the
    // reference to the dialog therefore stays valid for the delegate's whole life.
    BubbleDelegate(TBubblePlotDlg& dlg, std::function<bool(const QString&, kv::chart::TColor&)> colors)
        : QStyledItemDelegate(&dlg), dlg_(dlg), colors_(std::move(colors)) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // Table cell (0, 0) is model cell (1, 1), since the labels are headers here. The index is
        // logical, so a column dragged elsewhere still finds its own data.
        const int r = index.row() + 1, c = index.column() + 1;
        const bool selected = option.state & QStyle::State_Selected;
        // The background comes before the early returns, so a cell without a bubble still shows
        // whether it is selected.
        p->fillRect(option.rect, selected ? option.palette.highlight() : QBrush(Qt::white));
        // The model's cell calls take the column first, then the row.
        const int d = dlg_.model.CellDiameter(c, r);
        if (d <= 0) return;
        const QRect square = dlg_.model.BubbleRect(option.rect, d);
        if (square.isEmpty()) return;
        // The view uses one painter for many cells, so the pen, brush and antialiasing set here
        // must not leak into the next one.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(qcolor(dlg_.model.CellColor(c, r, colors_)));
        p->drawEllipse(square);
        p->restore();
    }

private:
    TBubblePlotDlg& dlg_;
    std::function<bool(const QString&, kv::chart::TColor&)> colors_;
};

}  // namespace

// Widgets get their starting values before the signals are connected, so building the window does
// not run the slots against a model that has no data yet.
TBubblePlotDlg::TBubblePlotDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("BubblePlotDlg"));
    setWindowTitle(QStringLiteral("Bubble Chart"));
    setSizeGripEnabled(true);
    resize(800, 600);
    execDialog = [](QDialog* d) { return d->exec(); };
    // A cancelled dialog yields an invalid color; the caller's color is then left as it was and
    // false is returned. Being a replaceable function, the choice can also be answered without a
    // dialog.
    chooseColor = [this](kv::chart::TColor& c) {
        const QColor q = QColorDialog::getColor(qcolor(c), this);
        if (!q.isValid()) return false;
        c = kv::chart::RGBColor(q.red(), q.green(), q.blue());
        return true;
    };
    chooseFont = [this](QFont& f) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, f, this);
        if (ok) f = chosen;
        return ok;
    };

    auto* top = new QVBoxLayout(this);
    auto* bar = new QToolBar(this);
    auto tool = [bar](const QString& name, const QString& text, const QString& hint) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(hint);
        bar->addWidget(b);
        return b;
    };
    FlipBtn = tool(QStringLiteral("FlipBtn"), QStringLiteral("Flip"), QStringLiteral("Flip bubble chart"));
    CopyBtn = tool(QStringLiteral("CopyBtn"), QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"));
    SaveBtn = tool(QStringLiteral("SaveBtn"), QStringLiteral("Save"), QStringLiteral("Save chart"));
    PrintBtn = tool(QStringLiteral("PrintBtn"), QStringLiteral("Print"), QStringLiteral("Print chart"));
    AppendBtn = tool(QStringLiteral("AppendBtn"), QStringLiteral("Report"),
                     QStringLiteral("Append chart to report\r\nPress SHIFT key to edit/enter description"));
    top->addWidget(bar);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(QStringLiteral("Size:"), this));
    BubbleSize = new QSlider(Qt::Horizontal, this);
    BubbleSize->setObjectName(QStringLiteral("BubbleSize"));
    BubbleSize->setRange(20, 150);
    BubbleSize->setValue(40);
    options->addWidget(BubbleSize);
    options->addWidget(new QLabel(QStringLiteral("Color:"), this));
    ColoringType = new QComboBox(this);
    ColoringType->setObjectName(QStringLiteral("ColoringType"));
    ColoringType->addItems({QStringLiteral("Codebook"), QStringLiteral("Single color")});
    options->addWidget(ColoringType);
    options->addWidget(new QLabel(QStringLiteral("Title:"), this));
    FontStr1 = new QLabel(this);
    options->addWidget(FontStr1);
    TitleFontBtn = new QPushButton(QStringLiteral("Change..."), this);
    options->addWidget(TitleFontBtn);
    options->addWidget(new QLabel(QStringLiteral("Labels:"), this));
    FontStr2 = new QLabel(this);
    options->addWidget(FontStr2);
    LabelFontBtn = new QPushButton(QStringLiteral("Change..."), this);
    options->addWidget(LabelFontBtn);
    options->addStretch();
    top->addLayout(options);
    TitleBox = new QPlainTextEdit(this);
    TitleBox->setObjectName(QStringLiteral("TitleBox"));
    TitleBox->setMaximumHeight(60);
    top->addWidget(TitleBox);
    BGrid = new QTableWidget(this);
    BGrid->setObjectName(QStringLiteral("BGrid"));
    BGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    BGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Dragging a header changes the visual order alone. Selection and painting go by logical
    // indexes, so they keep matching the model.
    BGrid->horizontalHeader()->setSectionsMovable(true);
    BGrid->verticalHeader()->setSectionsMovable(true);
    // The color is looked up at paint time, so a changed codebook color appears at the next
    // repaint without reloading the grid.
    BGrid->setItemDelegate(new BubbleDelegate(*this, [this](const QString& code, kv::chart::TColor& c) {
        return codeColor(code, c);
    }));
    top->addWidget(BGrid, 1);

    SetColor1 = new QAction(QStringLiteral("Set color..."), this);
    RemoveRows1 = new QAction(QStringLiteral("Selected row(s)"), this);
    RemoveColumns1 = new QAction(QStringLiteral("Selected column(s)"), this);
    // Kept as a member because showGrid() hides it together with the retrieval action, which would
    // otherwise leave a dangling line at the end of the menu.
    separator_ = new QAction(this);
    separator_->setSeparator(true);
    RetrieveSegments1 = new QAction(QStringLiteral("Retrieve Segments..."), this);
    RetrieveSegments1->setObjectName(QStringLiteral("RetrieveSegments1"));
    BGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    BGrid->addActions({SetColor1, RemoveRows1, RemoveColumns1, separator_, RetrieveSegments1});

    connect(BubbleSize, &QSlider::valueChanged, this, &TBubblePlotDlg::BubbleSizeChanging);
    // activated fires on a user's choice, even of the entry already shown, so picking "Single
    // color" again asks for a new color. Setting the index from code does not fire it.
    connect(ColoringType, &QComboBox::activated, this, &TBubblePlotDlg::ColoringTypeChange);
    connect(SetColor1, &QAction::triggered, this, &TBubblePlotDlg::SetColorClick);
    connect(RemoveRows1, &QAction::triggered, this, &TBubblePlotDlg::RemoveRowsClick);
    connect(RemoveColumns1, &QAction::triggered, this, &TBubblePlotDlg::RemoveColumnsClick);
    connect(RetrieveSegments1, &QAction::triggered, this, &TBubblePlotDlg::RetrieveSegmentsClick);
    connect(FlipBtn, &QToolButton::clicked, this, &TBubblePlotDlg::FlipClick);
    connect(TitleFontBtn, &QPushButton::clicked, this, &TBubblePlotDlg::TitleFontClick);
    connect(LabelFontBtn, &QPushButton::clicked, this, &TBubblePlotDlg::LabelFontClick);
    connect(CopyBtn, &QToolButton::clicked, this, &TBubblePlotDlg::CopyClick);
    connect(SaveBtn, &QToolButton::clicked, this, &TBubblePlotDlg::SaveClick);
    connect(PrintBtn, &QToolButton::clicked, this, &TBubblePlotDlg::PrintClick);
    connect(AppendBtn, &QToolButton::clicked, this, &TBubblePlotDlg::AppendClick);
    // Typed text goes straight to the model, and the box grows with its lines. With two lines and
    // a font height of 16 the result is 2.5 * 16 + 8 = 48 pixels.
    connect(TitleBox, &QPlainTextEdit::textChanged, this, [this] {
        model.title = TitleBox->toPlainText();
        const int lines = std::max(1, int(model.title.count(u'\n')) + 1);
        TitleBox->setFixedHeight(int(std::nearbyint((lines + 0.5) * QFontMetrics(TitleBox->font()).height())) + 8);
    });
    // Opens the segments for a positive crosstab count; a cell that reads as zero or as no number
    // does nothing. The retrieval itself goes by the table's selection, not by the row and column
    // passed here.
    connect(BGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        double v = 0;
        if (model.fromCrosstab && CellNumber(model.grid.value(row + 1).value(column + 1), v) && v > 0)
            RetrieveSegmentsClick();
    });
    showFontStrings();
}

// Returns false for a code missing from the color list and leaves the color untouched, so the
// caller can tell that it has to choose one itself.
bool TBubblePlotDlg::codeColor(const QString& code, kv::chart::TColor& color) const {
    const codebook::NamedColorList& colors = main_.coding().codebook().ColorList;
    const int i = colors.IndexOf(code);
    if (i < 0) return false;
    color = kv::chart::TColor(colors.Color(i));
    return true;
}

// Remembers the crosstab window as well as copying its grid into the model, since retrieval later
// calls back into it.
void TBubblePlotDlg::LoadData(TCodeFreqDlg& source) {
    crosstab_ = &source;
    QString title = CodeFreqFrm::CurrentCountList + QStringLiteral(" for ") + source.variableText();
    // The first display entry adds nothing to the title; a later one is appended in parentheses.
    if (source.DisplayList->currentIndex() > 0) title += QStringLiteral(" (") + source.DisplayList->currentText() + u')';
    model.LoadData(source.grid(), CodeFreqFrm::NbCrossCols, title, true);
    model.SetBubbleSize(BubbleSize->value());
    showGrid();
}

void TBubblePlotDlg::LoadCoocdata(const QVector<QStringList>& grid, int kind, const QRect& block, const QString& title) {
    try {
        // This data has no crosstab behind it, and clearing the pointer keeps retrieval from
        // reaching the window of an earlier load.
        crosstab_ = nullptr;
        model.bubbleSize = BubbleSize->value();
        // The block limits the table for kind 1 alone; other kinds pass an empty rectangle.
        model.LoadCoocdata(grid, kind == 1 ? block : QRect(), title);
        QFont f = TitleBox->font();
        while (model.title.count(u'\n') >= 2 && f.pointSize() > 8) f.setPointSize(f.pointSize() - 1);
        TitleBox->setFont(f);
        showGrid();
    } catch (const std::exception&) {
        // A table that cannot be read leaves the chart empty.
    }
}

// Rebuilds the whole table from the model and must follow any change to its shape. A model of 4
// rows by 6 columns gives a 3 by 5 table; an empty model gives none, as the counts are held at
// zero.
void TBubblePlotDlg::showGrid() {
    RetrieveSegments1->setVisible(model.fromCrosstab);
    separator_->setVisible(model.fromCrosstab);
    const int rows = std::max(0, model.rowCount() - 1), cols = std::max(0, model.colCount() - 1);
    // Also drops the selection, whose indexes could point at other cells after a flip or a
    // removal.
    BGrid->clear();
    BGrid->setRowCount(rows);
    BGrid->setColumnCount(cols);
    for (int c = 1; c <= cols; ++c) BGrid->setHorizontalHeaderItem(c - 1, new QTableWidgetItem(model.grid[0][c]));
    for (int r = 1; r <= rows; ++r) {
        BGrid->setVerticalHeaderItem(r - 1, new QTableWidgetItem(model.grid[r][0]));
        for (int c = 1; c <= cols; ++c) BGrid->setItem(r - 1, c - 1, new QTableWidgetItem(model.grid[r][c]));
    }
    // Replacing the text resets the cursor and the undo history, so it is skipped when the title
    // is unchanged.
    if (TitleBox->toPlainText() != model.title) TitleBox->setPlainText(model.title);
    sizeHeaders();
    showFontStrings();
}

// Rows and columns take the model's bubble size, making the cells square. The closing update
// repaints the bubbles, whose diameters come from the model.
void TBubblePlotDlg::sizeHeaders() {
    BGrid->horizontalHeader()->setDefaultSectionSize(model.bubbleSize);
    BGrid->verticalHeader()->setDefaultSectionSize(model.bubbleSize);
    for (int c = 0; c < BGrid->columnCount(); ++c) BGrid->setColumnWidth(c, model.bubbleSize);
    for (int r = 0; r < BGrid->rowCount(); ++r) BGrid->setRowHeight(r, model.bubbleSize);
    BGrid->viewport()->update();
}

void TBubblePlotDlg::showFontStrings() {
    FontStr1->setText(FontString(TitleBox->font()));
    FontStr2->setText(FontString(BGrid->horizontalHeader()->font()));
}

void TBubblePlotDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (ColoringType->currentIndex() < 0) ColoringType->setCurrentIndex(0);
    // Applies the slider's size at the first showing; later showings keep the window as it was
    // left.
    if (first_) {
        first_ = false;
        BubbleSizeChanging(BubbleSize->value());
    }
}

// The model must be set first, because sizeHeaders() reads the size from it.
void TBubblePlotDlg::BubbleSizeChanging(int size) {
    model.SetBubbleSize(size);
    sizeHeaders();
}

// Both choices go back to the codebook colors first, so cancelling the color dialog leaves the
// same colors as the first entry. A repaint is enough, as the delegate asks for colors while
// painting.
void TBubblePlotDlg::ColoringTypeChange() {
    if (ColoringType->currentIndex() == 0) {
        model.CodebookColors();
    } else {
        model.CodebookColors();
        kv::chart::TColor c = kv::chart::RGBColor(255, 0, 0);
        if (chooseColor && chooseColor(c)) model.SingleColor(c);
    }
    BGrid->viewport()->update();
}

// Gives the selection as model cells, column before row and counted from 1: table row 0, column 2
// becomes {3, 1}.
QSet<BubblePlotDFM::Cell> TBubblePlotDlg::selectedCells() const {
    QSet<BubblePlotDFM::Cell> cells;
    for (const QModelIndex& i : BGrid->selectionModel()->selectedIndexes()) cells.insert({i.column() + 1, i.row() + 1});
    return cells;
}

void TBubblePlotDlg::SetColorClick() {
    kv::chart::TColor c = kv::chart::RGBColor(255, 0, 0);
    if (chooseColor && chooseColor(c)) model.SetColor(selectedCells(), c);
    BGrid->viewport()->update();
}

// Flipping changes the labels and the shape of the grid, so a repaint would not do and the table
// is rebuilt.
void TBubblePlotDlg::FlipClick() {
    model.Flip();
    showGrid();
}

void TBubblePlotDlg::RemoveRowsClick() {
    model.RemoveRows(selectedCells());
    showGrid();
}

void TBubblePlotDlg::RemoveColumnsClick() {
    model.RemoveColumns(selectedCells());
    showGrid();
}

void TBubblePlotDlg::TitleFontClick() {
    QFont f = TitleBox->font();
    if (!chooseFont || !chooseFont(f)) return;
    TitleBox->setFont(f);
    showFontStrings();
}

// Both headers get the same font, which is why reading the horizontal one is enough here, in
// showFontStrings() and in Picture().
void TBubblePlotDlg::LabelFontClick() {
    QFont f = BGrid->horizontalHeader()->font();
    if (!chooseFont || !chooseFont(f)) return;
    BGrid->horizontalHeader()->setFont(f);
    BGrid->verticalHeader()->setFont(f);
    showFontStrings();
}

// Turns the selected cells into code names and column labels, then has the crosstab window show
// their hits. Without a crosstab load, or with no codes found, nothing happens.
void TBubblePlotDlg::RetrieveSegmentsClick() {
    if (!model.fromCrosstab || !crosstab_) return;
    const QStringList groups = main_.coding().codebook().VirtualMergeList;
    QStringList codes, labels;
    model.RetrievalLists(
        selectedCells(), [&](const QString& code) { return KMisc::VirtualToCode(code, groups); }, {}, codes, labels);
    // A column label stands for the value the crosstab keyed its column by.
    QStringList values;
    // Different labels may lead to the same key, so the keys are sorted and reduced to one of each
    // before the search.
    for (const QString& label : labels) values << crosstab_->ColumnKey(label);
    values.sort();
    values.removeDuplicates();
    if (codes.isEmpty()) return;
    try {
        crosstab_->ShowHits(codes, values);
    } catch (const std::exception&) {
    }
    // Reached after a failed search too, so this window comes back to the front either way.
    raise();
}

// Draws from the model with the fonts and header sizes now on screen, and with the same color
// lookup as the delegate, so the output follows the current settings.
QImage TBubblePlotDlg::Picture() const {
    const int row0 = BGrid->horizontalHeader()->height() + 2;
    const int col0 = BGrid->verticalHeader()->width();
    return model.Picture(TitleBox->font(), BGrid->horizontalHeader()->font(), row0, col0,
                         [this](const QString& code, kv::chart::TColor& c) { return codeColor(code, c); });
}

// The output commands each draw a new picture, so later edits are included without any cached
// image to refresh.
void TBubblePlotDlg::CopyClick() { QApplication::clipboard()->setImage(Picture()); }
void TBubblePlotDlg::SaveClick() { main_.SavePicture(Picture()); }
void TBubblePlotDlg::PrintClick() { main_.PrintGraphic(Picture()); }
void TBubblePlotDlg::AppendClick() {
    main_.AppendPictureToReport(QStringLiteral("Bubble plot for "), QString(), QPixmap::fromImage(Picture()));
}
