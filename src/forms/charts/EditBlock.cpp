/*
 * Loads the look of the selected blocks and lines of a canvas into two tab pages of controls, and
 * writes the controls' values back to the canvas. fillFrom has to run before ApplyChanges, because
 * it records in editedLinks_ which lines are being edited. Each edit ends in changed(), which
 * calls onChange unless fillFrom is at work; the canvas is written only when ApplyChanges is
 * called, which onChange gives its owner the chance to do.
 */
#include "forms/charts/EditBlock.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "multivariate/linkdiagram/LinkDiagram.h"

namespace {

// The style is a set of bits, so bold with underline gives 1 | 4 = 5. The colour comes in
// separately because a QFont has none. pointSizeF is -1 for a font sized in pixels, which the
// lower bound turns into 1.
LinkCanvas::Font fromQFont(const QFont& f, QRgb colour) {
    LinkCanvas::Font r;
    r.name = f.family();
    r.size = std::max(1, int(std::lround(f.pointSizeF())));
    r.style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    r.color = colour;
    return r;
}

// Reads the same bits as fromQFont and drops the colour, so callers that need it must keep it from
// the old Font.
QFont toQFont(const LinkCanvas::Font& f) {
    QFont q(f.name);
    q.setPointSize(std::max(f.size, 1));
    q.setBold(f.style & 1);
    q.setItalic(f.style & 2);
    q.setUnderline(f.style & 4);
    q.setStrikeOut(f.style & 8);
    return q;
}

void paintSwatch(QPushButton* b, QRgb c) {
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(QColor::fromRgb(c).name()));
}

}  // namespace

TEditBlockDlg::TEditBlockDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("EditBlockDlg"));
    setWindowTitle(QStringLiteral("Edit"));
    pages_ = new QTabWidget(this);
    auto* nodes = new QWidget(pages_);
    nodes->setObjectName(QStringLiteral("BlockOptions"));
    auto* nf = new QFormLayout(nodes);
    cboxShape = new QComboBox(nodes);
    // The position in this list is the choice number exchanged with ShapeOfChoice and
    // ChoiceOfShape, so the order must stay as those two expect it.
    cboxShape->addItems({QStringLiteral("Square"), QStringLiteral("Circle"), QStringLiteral("Diamond"), QStringLiteral("Round Square")});
    SpinSize = new QSpinBox(nodes);
    SpinSize->setRange(1, 500);
    ColorBox1 = new QPushButton(nodes);
    auto* nodeFont = new QPushButton(QStringLiteral("Font"), nodes);
    nf->addRow(QStringLiteral("Shape:"), cboxShape);
    nf->addRow(QStringLiteral("Size:"), SpinSize);
    nf->addRow(QStringLiteral("Color:"), ColorBox1);
    nf->addRow(QStringLiteral("Font:"), nodeFont);
    auto* links = new QWidget(pages_);
    links->setObjectName(QStringLiteral("LinkOptions"));
    auto* lf = new QFormLayout(links);
    SpinSize2 = new QSpinBox(links);
    SpinSize2->setRange(1, 40);
    ColorBox2 = new QPushButton(links);
    PStyle = new QComboBox(links);
    // The position is stored directly as the line's penStyle, 0 for Solid to 4 for Dash Dot Dot,
    // so reordering the items would change the stored meaning.
    PStyle->addItems({QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"), QStringLiteral("Dash Dot"),
                      QStringLiteral("Dash Dot Dot")});
    auto* linkFont = new QPushButton(QStringLiteral("Font"), links);
    SampleFont2 = new QLabel(QStringLiteral("Sample font"), links);
    lf->addRow(QStringLiteral("Size:"), SpinSize2);
    lf->addRow(QStringLiteral("Color:"), ColorBox2);
    lf->addRow(QStringLiteral("Style:"), PStyle);
    lf->addRow(QStringLiteral("Font:"), linkFont);
    lf->addRow(SampleFont2);
    pages_->addTab(nodes, QStringLiteral("Nodes"));
    pages_->addTab(links, QStringLiteral("Links"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(pages_);

    // These signals also fire when code sets a new value. That is how setShape, setNodeSize,
    // setLinkWidth and setLinkStyle reach changed(), and why fillFrom needs filling_.
    connect(cboxShape, &QComboBox::currentIndexChanged, this, &TEditBlockDlg::changed);
    connect(SpinSize, &QSpinBox::valueChanged, this, &TEditBlockDlg::changed);
    connect(SpinSize2, &QSpinBox::valueChanged, this, &TEditBlockDlg::changed);
    connect(PStyle, &QComboBox::currentIndexChanged, this, &TEditBlockDlg::changed);
    connect(ColorBox1, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor::fromRgb(nodeColour_), this);
        // A cancelled colour dialog returns an invalid colour, which leaves the present one in
        // place.
        if (c.isValid()) setNodeColour(c.rgb());
    });
    connect(ColorBox2, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(QColor::fromRgb(linkColour_), this);
        if (c.isValid()) setLinkColour(c.rgb());
    });
    connect(nodeFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, toQFont(nodeFont_), this);
        if (ok) nodeFont_ = fromQFont(f, nodeFont_.color);
        changed();
    });
    connect(linkFont, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // The sample label supplies the starting font, so it has to be kept in step with
        // linkFont_, here and in fillFrom.
        const QFont f = QFontDialog::getFont(&ok, SampleFont2->font(), this);
        if (ok) {
            SampleFont2->setFont(f);
            linkFont_ = fromQFont(f, linkFont_.color);
        }
        changed();
    });
}

// With several blocks or lines selected, the last index wins: with blocks 2 and 5 selected, the
// page shows block 5. A page without a selection keeps its former values and is disabled.
void TEditBlockDlg::fillFrom(LinkCanvas::TCanvas& canvas) {
    // Setting the controls below emits their change signals; without this flag onChange would run
    // with the pages half filled.
    filling_ = true;
    int lastNode = -1, lastLink = -1;
    for (int i = 0; i < canvas.blockCount(); ++i)
        if (canvas.block(i).selected) lastNode = i;
    editedLinks_.clear();
    for (int k = 0; k < canvas.lineCount(); ++k)
        if (canvas.line(k).selected) {
            lastLink = k;
            editedLinks_.push_back(k);
        }
    if (lastNode >= 0) {
        const LinkCanvas::Block& b = canvas.block(lastNode);
        SpinSize->setValue(int(std::lround(b.width)));
        cboxShape->setCurrentIndex(LinkDiagram::ChoiceOfShape(b.shape));
        nodeColour_ = b.gradientEnd;
        nodeFont_ = b.text.font;
    }
    if (lastLink >= 0) {
        const LinkCanvas::Line& l = canvas.line(lastLink);
        SpinSize2->setValue(l.penWidth);
        linkColour_ = l.pen;
        linkFont_ = l.text.font;
        SampleFont2->setFont(toQFont(l.text.font));
        // A pen style outside the list is shown as the nearest entry, for instance 7 as 4.
        PStyle->setCurrentIndex(std::clamp(l.penStyle, 0, 4));
    }
    paintSwatch(ColorBox1, nodeColour_);
    paintSwatch(ColorBox2, linkColour_);
    pages_->setTabEnabled(0, lastNode >= 0);
    pages_->setTabEnabled(1, lastLink >= 0);
    // With no block selected the Links page comes up, even if no line is selected either.
    pages_->setCurrentIndex(lastNode >= 0 ? 0 : 1);
    for (int k : editedLinks_) canvas.line(k).selected = false;
    filling_ = false;
}

// Writes every value of a page, not just the one last edited, so a new size for three blocks also
// gives them the same shape, colour and font. A hidden dialog changes nothing. Blocks are found by
// their current selection, lines by the indexes from fillFrom, which cleared their selected flag.
void TEditBlockDlg::ApplyChanges(LinkCanvas::TCanvas& canvas) const {
    if (!isVisible()) return;
    for (int i = 0; i < canvas.blockCount(); ++i) {
        LinkCanvas::Block& b = canvas.block(i);
        if (!b.selected) continue;
        b.width = b.height = SpinSize->value();
        // A combo box without a current item reports -1; the block then keeps its shape.
        if (cboxShape->currentIndex() >= 0 && cboxShape->currentIndex() <= 3)
            b.shape = LinkDiagram::ShapeOfChoice(cboxShape->currentIndex());
        b.gradientEnd = nodeColour_;
        b.text.font = nodeFont_;
    }
    for (int k : editedLinks_) {
        // The canvas may hold fewer lines than when the indexes were recorded.
        if (k >= canvas.lineCount()) continue;
        LinkCanvas::Line& l = canvas.line(k);
        l.penWidth = SpinSize2->value();
        l.pen = linkColour_;
        l.text.font = linkFont_;
        l.penStyle = PStyle->currentIndex();
    }
}

void TEditBlockDlg::changed() {
    if (!filling_ && onChange) onChange();
}

void TEditBlockDlg::setShape(int choice) { cboxShape->setCurrentIndex(choice); }
void TEditBlockDlg::setNodeSize(int size) { SpinSize->setValue(size); }
// A button has no value signal, so the colour setters call changed() themselves, after storing the
// colour that onChange may need.
void TEditBlockDlg::setNodeColour(QRgb c) {
    nodeColour_ = c;
    paintSwatch(ColorBox1, c);
    changed();
}
void TEditBlockDlg::setLinkWidth(int w) { SpinSize2->setValue(w); }
void TEditBlockDlg::setLinkColour(QRgb c) {
    linkColour_ = c;
    paintSwatch(ColorBox2, c);
    changed();
}
void TEditBlockDlg::setLinkStyle(int style) { PStyle->setCurrentIndex(style); }
// Tab 0 is Nodes and tab 1 is Links, by the order of the addTab calls.
bool TEditBlockDlg::nodesPageEnabled() const { return pages_->isTabEnabled(0); }
bool TEditBlockDlg::linksPageEnabled() const { return pages_->isTabEnabled(1); }
int TEditBlockDlg::currentPage() const { return pages_->currentIndex(); }
