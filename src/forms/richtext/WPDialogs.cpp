/*
 * Shows stored formatting values in units a user can edit and turns the confirmed entries back
 * into stored ones. Each constructor converts its input and fills the controls; the matching const
 * getter reads the controls again and builds a fresh value, so nothing outside the dialog changes
 * until the caller asks for it after OK. Indents and page sizes go between twips and centimetres,
 * spacing and border width between twips and points, and tab positions use units of 15 twips. The
 * tab dialog also keeps a working list, which its buttons edit and which must stay sorted.
 */
#include "forms/richtext/WPDialogs.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// An inch has 1440 twips and 2.54 cm, so one centimetre is about 566.93 twips. The double divisor
// keeps the fraction.
constexpr double kTwipsPerCm = 1440 / 2.54;

double cm(int twips) {
    return twips / kTwipsPerCm;
}
// Rounds to the nearest twip instead of truncating: 2 cm is 1133.86 twips and becomes 1134.
int twipsFromCm(double value) {
    return int(std::lround(value * kTwipsPerCm));
}

// The range has to be set before the value: a spin box clamps what it is given, and its default
// minimum of 0 would turn a negative indent into 0. The box has no parent yet; the layout it is
// added to hands it to the dialog.
QDoubleSpinBox* lengthBox(double value, double min, double max, const QString& suffix) {
    auto* box = new QDoubleSpinBox;
    box->setRange(min, max);
    box->setDecimals(2);
    box->setSingleStep(0.1);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

// Both buttons only end the dialog with a result code. The entered values stay in the controls, so
// the caller can read them after exec has returned.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// --- Paragraph --------------------------------------------------------------------------------------

TParagraphDlg::TParagraphDlg(const richtext::ParagraphFormat& f, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Paragraph"));
    Alignment = new QComboBox;
    Alignment->addItem(tr("Left"), int(Qt::AlignLeft));
    Alignment->addItem(tr("Centered"), int(Qt::AlignHCenter));
    Alignment->addItem(tr("Right"), int(Qt::AlignRight));
    Alignment->addItem(tr("Justified"), int(Qt::AlignJustify));
    // An alignment that matches none of the four entries, such as one combined with a vertical
    // flag, gives -1 from findData and is shown as Left.
    Alignment->setCurrentIndex(std::max(0, Alignment->findData(int(f.alignment))));
    // Indents may be negative, down to -20 cm, so that text can reach into the margin or a first
    // line can hang to the left.
    LeftIndent = lengthBox(cm(f.leftIndent), -20, 50, tr(" cm"));
    RightIndent = lengthBox(cm(f.rightIndent), -20, 50, tr(" cm"));
    FirstIndent = lengthBox(cm(f.firstIndent), -20, 50, tr(" cm"));
    // A point is 20 twips, so 130 twips shows as 6.5 pt. One twip is 0.05 pt, which two decimals
    // hold exactly, so spacing within the range comes back unchanged.
    SpaceBefore = lengthBox(f.spaceBefore / 20.0, 0, 500, tr(" pt"));
    SpaceAfter = lengthBox(f.spaceAfter / 20.0, 0, 500, tr(" pt"));
    LineSpacing = new QSpinBox;
    LineSpacing->setRange(50, 500);
    LineSpacing->setSuffix(tr(" %"));
    LineSpacing->setValue(f.lineSpacingPercent);
    RightToLeft = new QCheckBox(tr("Right to left"));
    RightToLeft->setChecked(f.rightToLeft);
    auto* form = new QFormLayout;
    form->addRow(tr("Alignment:"), Alignment);
    form->addRow(tr("Left indent:"), LeftIndent);
    form->addRow(tr("Right indent:"), RightIndent);
    form->addRow(tr("First line:"), FirstIndent);
    form->addRow(tr("Space before:"), SpaceBefore);
    form->addRow(tr("Space after:"), SpaceAfter);
    form->addRow(tr("Line spacing:"), LineSpacing);
    form->addRow(RightToLeft);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(okCancel(this));
}

// Starts from a default ParagraphFormat and sets what the dialog shows; any other field of the
// structure would keep its default, not the value the dialog was opened with. The stored item
// data, not the translated text, gives the alignment.
richtext::ParagraphFormat TParagraphDlg::Format() const {
    richtext::ParagraphFormat f;
    f.alignment = Qt::Alignment(Alignment->currentData().toInt());
    f.leftIndent = twipsFromCm(LeftIndent->value());
    f.rightIndent = twipsFromCm(RightIndent->value());
    f.firstIndent = twipsFromCm(FirstIndent->value());
    f.spaceBefore = int(std::lround(SpaceBefore->value() * 20));
    f.spaceAfter = int(std::lround(SpaceAfter->value() * 20));
    f.lineSpacingPercent = LineSpacing->value();
    f.rightToLeft = RightToLeft->isChecked();
    return f;
}

// --- Border -------------------------------------------------------------------------------------------

TBorderDlg::TBorderDlg(const richtext::ParagraphBorder& border, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Border"));
    Width = lengthBox(border.widthTwips / 20.0, 0, 12, tr(" pt"));
    Color = new QComboBox;
    for (const QColor& c : {QColor(Qt::black), QColor(Qt::gray), QColor(Qt::red), QColor(Qt::blue), QColor(Qt::darkGreen)})
        Color->addItem(c.name(), c);
    // A colour outside the five presets is added as a further entry and selected, so pressing OK
    // without touching the list returns the same colour.
    const int at = Color->findData(border.color);
    if (at >= 0)
        Color->setCurrentIndex(at);
    else
        Color->addItem(border.color.name(), border.color), Color->setCurrentIndex(Color->count() - 1);
    auto* form = new QFormLayout;
    form->addRow(tr("Width:"), Width);
    form->addRow(tr("Color:"), Color);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(okCancel(this));
}

richtext::ParagraphBorder TBorderDlg::Border() const {
    richtext::ParagraphBorder b;
    // Inverse of the constructor's division: 0.75 pt becomes 15 twips.
    b.widthTwips = int(std::lround(Width->value() * 20));
    b.color = Color->currentData().value<QColor>();
    return b;
}

// --- Tab stops ----------------------------------------------------------------------------------------

TTabsDlg::TTabsDlg(const QList<QTextOption::Tab>& tabs, QWidget* parent) : QDialog(parent), tabs_(tabs) {
    setWindowTitle(tr("Tab Stops"));
    Position = lengthBox(1, 0, 50, tr(" cm"));
    Kind = new QComboBox;
    Kind->addItem(tr("Left"), int(QTextOption::LeftTab));
    Kind->addItem(tr("Center"), int(QTextOption::CenterTab));
    Kind->addItem(tr("Right"), int(QTextOption::RightTab));
    Kind->addItem(tr("Decimal"), int(QTextOption::DelimiterTab));
    List = new QListWidget;
    auto* add = new QPushButton(tr("Set"));
    auto* remove = new QPushButton(tr("Clear"));
    connect(add, &QPushButton::clicked, this, &TTabsDlg::AddTab);
    connect(remove, &QPushButton::clicked, this, &TTabsDlg::RemoveSelected);
    auto* entry = new QHBoxLayout;
    entry->addWidget(Position);
    entry->addWidget(Kind);
    entry->addWidget(add);
    entry->addWidget(remove);
    auto* box = new QVBoxLayout(this);
    box->addLayout(entry);
    box->addWidget(List);
    box->addWidget(okCancel(this));
    // The list can be filled only now, since fill looks up the kind names in Kind and writes into
    // List.
    fill();
}

// Sorts the working list by position and rebuilds the visible list from it, so that row n always
// stands for tabs_[n]. RemoveSelected relies on this, so each change to tabs_ must be followed by
// this call.
void TTabsDlg::fill() {
    std::sort(tabs_.begin(), tabs_.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    List->clear();
    for (const QTextOption::Tab& t : tabs_) {
        const int kind = Kind->findData(int(t.type));
        // Positions are kept in units of 15 twips, 96 to the inch: 75.6 units are 1134 twips and
        // show as 2.00 cm. A type missing from Kind is labelled with the first entry.
        List->addItem(QStringLiteral("%1 cm  %2").arg(t.position * 15 / kTwipsPerCm, 0, 'f', 2).arg(Kind->itemText(std::max(0, kind))));
    }
}

void TTabsDlg::AddTab() {
    QTextOption::Tab tab;
    // Rounds to whole twips first and then divides, so 2 cm gives 1134 / 15 = 75.6 units.
    tab.position = twipsFromCm(Position->value()) / 15.0;
    tab.type = QTextOption::TabType(Kind->currentData().toInt());
    // A decimal tab needs a character to line up on; here it is the full stop, whatever the
    // locale.
    if (tab.type == QTextOption::DelimiterTab) tab.delimiter = QLatin1Char('.');
    // A tab closer than half a unit (7.5 twips) to the new one is replaced, not doubled. With a
    // stop at 2.00 cm (75.6), setting 2.01 cm (76.0) replaces it, while 2.02 cm (76.33) adds a
    // second one. Setting the same position again is thus the way to change its kind.
    tabs_.erase(std::remove_if(tabs_.begin(), tabs_.end(),
                               [&](const QTextOption::Tab& t) { return std::abs(t.position - tab.position) < 0.5; }),
                tabs_.end());
    tabs_.append(tab);
    fill();
}

void TTabsDlg::RemoveSelected() {
    const int row = List->currentRow();
    // The current row is -1 when nothing is selected, for instance in an empty list.
    if (row < 0 || row >= tabs_.size()) return;
    tabs_.removeAt(row);
    fill();
}

QList<QTextOption::Tab> TTabsDlg::Tabs() const {
    return tabs_;
}

// --- Bullets ----------------------------------------------------------------------------------------

TBulletsDlg::TBulletsDlg(richtext::BulletStyle style, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Bullets and Numbering"));
    // The buttons share one parent once laid out, which makes them exclusive. A style other than
    // Bullet or Number checks None, and Style falls back to None in the same way.
    NoBullets = new QRadioButton(tr("None"));
    Bullets = new QRadioButton(tr("Bullets"));
    Numbers = new QRadioButton(tr("Numbers"));
    (style == richtext::BulletStyle::Bullet   ? Bullets
     : style == richtext::BulletStyle::Number ? Numbers
                                              : NoBullets)
        ->setChecked(true);
    auto* box = new QVBoxLayout(this);
    box->addWidget(NoBullets);
    box->addWidget(Bullets);
    box->addWidget(Numbers);
    box->addWidget(okCancel(this));
}

richtext::BulletStyle TBulletsDlg::Style() const {
    if (Bullets->isChecked()) return richtext::BulletStyle::Bullet;
    if (Numbers->isChecked()) return richtext::BulletStyle::Number;
    return richtext::BulletStyle::None;
}

// --- Page -------------------------------------------------------------------------------------------

TPageDlg::TPageDlg(const richtext::PageSettings& p, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Page Setup"));
    // The minimum of 5 cm keeps the page size positive, so the quarter that Page reserves for text
    // is never zero.
    PageWidth = lengthBox(cm(p.widthTwips), 5, 100, tr(" cm"));
    PageHeight = lengthBox(cm(p.heightTwips), 5, 100, tr(" cm"));
    MarginLeft = lengthBox(cm(p.marginLeft), 0, 20, tr(" cm"));
    MarginTop = lengthBox(cm(p.marginTop), 0, 20, tr(" cm"));
    MarginRight = lengthBox(cm(p.marginRight), 0, 20, tr(" cm"));
    MarginBottom = lengthBox(cm(p.marginBottom), 0, 20, tr(" cm"));
    auto* form = new QFormLayout;
    form->addRow(tr("Width:"), PageWidth);
    form->addRow(tr("Height:"), PageHeight);
    form->addRow(tr("Left margin:"), MarginLeft);
    form->addRow(tr("Top margin:"), MarginTop);
    form->addRow(tr("Right margin:"), MarginRight);
    form->addRow(tr("Bottom margin:"), MarginBottom);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(okCancel(this));
}

richtext::PageSettings TPageDlg::Page() const {
    richtext::PageSettings p;
    p.widthTwips = twipsFromCm(PageWidth->value());
    p.heightTwips = twipsFromCm(PageHeight->value());
    p.marginLeft = twipsFromCm(MarginLeft->value());
    p.marginTop = twipsFromCm(MarginTop->value());
    p.marginRight = twipsFromCm(MarginRight->value());
    p.marginBottom = twipsFromCm(MarginBottom->value());
    // Margins that leave no room for text are cut back to keep a quarter of the page.
    const int minText = p.widthTwips / 4;
    // Both margins are replaced together, so an uneven split is lost. On a page of 4535 twips (8
    // cm) with margins of 2268 and 1701, only 566 would remain, less than the quarter of 1133;
    // each margin becomes (4535 - 1133) / 2 = 1701.
    if (p.widthTwips - p.marginLeft - p.marginRight < minText) p.marginLeft = p.marginRight = (p.widthTwips - minText) / 2;
    const int minTextH = p.heightTwips / 4;
    // The height is checked separately, so margins that are too large in one direction leave those
    // of the other as entered.
    if (p.heightTwips - p.marginTop - p.marginBottom < minTextH)
        p.marginTop = p.marginBottom = (p.heightTwips - minTextH) / 2;
    return p;
}
