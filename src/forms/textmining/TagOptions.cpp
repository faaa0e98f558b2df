/*
 * Edits the colours, font, shadow and shape of a word cloud and shows each change at once.
 * Execute() copies the cloud's properties into the controls, and from then on a user's change goes
 * through ApplySettings(), which writes all of them back and either repaints or lays the cloud out
 * anew. The loading_ flag mutes the handlers while code fills the controls. The colours and the
 * font live in members, not in widgets. The constructor reads the stored settings and the
 * destructor writes them.
 */
#include "forms/textmining/TagOptions.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "charts/FontStr.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/textmining/WordCloudView.h"
#include "platform/runtime/IniFiles.h"

using kv::chart::clNone;
using kv::chart::TColor;

namespace {

const QString kTagOptionsSection = QStringLiteral("TAG CLOUD");

// A gradient preset. A middle of clNone means that the preset brings no middle colour of its own.
struct Scheme {
    TColor start, middle, end;
    // Kept apart from the colour because a preset can offer a middle without using it: the last
    // row has 0x808080 but leaves the box unticked, so ticking it gives that grey.
    bool middleTicked;
};
// Colours as the settings keep them (0xBBGGRR).
const Scheme kSchemes[4] = {
    {0x00FF00, 0xFF0000, 0x0000FF, true},
    {0x8DE9F3, clNone, 0x0000FF, false},
    {0xC5D39C, clNone, 0xA46242, false},
    {0xC0C0C0, 0x808080, 0x000000, false},
};

// A button cannot show "no colour", so clNone is painted white. Only the swatch is affected, not
// the stored value.
void paintSwatch(QPushButton* b, TColor c) {
    const QColor q = kv::chart::ToQColor(c == clNone ? 0xFFFFFF : c);
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(q.name()));
}

}  // namespace

TTagOptionsDlg::TTagOptionsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Tag Cloud Options"));
    setObjectName(QStringLiteral("TagOptionsDlg"));
    auto* outer = new QHBoxLayout(this);
    Pages = new QTabWidget(this);
    outer->addWidget(Pages, 1);

    auto* colorPage = new QWidget;
    auto* cg = new QGridLayout(colorPage);
    isColorEach = new QRadioButton(QStringLiteral("Color each with palette:"));
    ColorPalette = new QComboBox;
    ColorPalette->addItems({"Excel", "Victorian", "Pastel", "Solid", "Classic", "Web", "Modern", "Rainbow",
                            "Windows XP", "Mac OS", "Vista", "Gray Scale", "Opera", "Warm", "Cool", "Custom..."});
    isGradient = new QRadioButton(QStringLiteral("Gradient scheme:"));
    ColorScheme = new QComboBox;
    ColorScheme->addItems({"Multicolor", "Warm", "Cool", "Gray Scale", "Custom"});
    oStartColor = new QPushButton;
    oMiddleColor = new QPushButton;
    oEndColor = new QPushButton;
    IsMiddle = new QCheckBox(QStringLiteral("Middle:"));
    cg->addWidget(isColorEach, 0, 0);
    cg->addWidget(ColorPalette, 0, 1, 1, 3);
    cg->addWidget(isGradient, 1, 0);
    cg->addWidget(ColorScheme, 1, 1, 1, 3);
    cg->addWidget(new QLabel(QStringLiteral("From:")), 2, 0);
    cg->addWidget(oStartColor, 2, 1);
    cg->addWidget(IsMiddle, 3, 0);
    cg->addWidget(oMiddleColor, 3, 1);
    cg->addWidget(new QLabel(QStringLiteral("To:")), 4, 0);
    cg->addWidget(oEndColor, 4, 1);
    Pages->addTab(colorPage, QStringLiteral("Text Color "));

    auto* fontPage = new QWidget;
    auto* fl = new QFormLayout(fontPage);
    FontList = new QFontComboBox;
    isShadow = new QCheckBox(QStringLiteral("Shadow"));
    ShadowSize = new QSpinBox;
    ShadowSize->setRange(0, 10);
    ShadowSize->setValue(1);
    ShadowSize->hide();
    fl->addRow(QStringLiteral("Font:"), FontList);
    fl->addRow(isShadow);
    Pages->addTab(fontPage, QStringLiteral("Text Font "));

    auto* shapePage = new QWidget;
    auto* sl = new QGridLayout(shapePage);
    // Radio buttons with the same parent exclude one another. Each pair gets its own container, or
    // choosing a form would clear the starting position.
    auto* formBox = new QWidget;
    auto* formLayout = new QHBoxLayout(formBox);
    isRectangular = new QRadioButton(QStringLiteral("Rectangular"));
    isEllipse = new QRadioButton(QStringLiteral("Elliptical"));
    formLayout->addWidget(isRectangular);
    formLayout->addWidget(isEllipse);
    auto* posBox = new QWidget;
    auto* posLayout = new QHBoxLayout(posBox);
    isFromCenter = new QRadioButton(QStringLiteral("From center"));
    isRandom = new QRadioButton(QStringLiteral("Random"));
    posLayout->addWidget(isFromCenter);
    posLayout->addWidget(isRandom);
    sl->addWidget(new QLabel(QStringLiteral("Form:")), 0, 0);
    sl->addWidget(formBox, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("Starting position:")), 1, 0);
    sl->addWidget(posBox, 1, 1);
    Pages->addTab(shapePage, QStringLiteral("Shape "));

    auto* side = new QVBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Close"));
    BitBtn1->setToolTip(QStringLiteral("Close dialog"));
    side->addWidget(BitBtn1);
    side->addStretch();
    outer->addLayout(side);

    // A cancelled colour dialog returns an invalid colour; ok then turns false and the current
    // colour is handed back.
    chooseColor = [this](TColor current, bool& ok) {
        const QColor c = QColorDialog::getColor(kv::chart::ToQColor(current), this);
        ok = c.isValid();
        return ok ? kv::chart::FromQColor(c) : current;
    };

    // Settings are read before the signals are connected, and chooseColor is set by now, so
    // nothing reacts to a half-built dialog.
    readSettings();
    Pages->setCurrentIndex(0);

    // Colours and shadow need only a repaint. Font, form and starting position call for a new
    // layout of the words.
    auto repaintOnly = [this] { ApplySettings(false); };
    auto relayout = [this] { ApplySettings(true); };
    // clicked is sent for the user's action but not for setChecked(), so filling the controls from
    // code does not trigger these handlers.
    connect(isColorEach, &QRadioButton::clicked, this, repaintOnly);
    connect(isGradient, &QRadioButton::clicked, this, repaintOnly);
    connect(isShadow, &QCheckBox::clicked, this, repaintOnly);
    connect(IsMiddle, &QCheckBox::clicked, this, repaintOnly);
    // Unlike clicked, the change signals of the combo and spin boxes also fire when code sets a
    // value. The loading_ test in ApplySettings() stops those.
    connect(ColorPalette, &QComboBox::currentIndexChanged, this, repaintOnly);
    connect(ShadowSize, &QSpinBox::valueChanged, this, repaintOnly);
    connect(ColorScheme, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (loading_) return;
        // Picking a scheme implies gradient colouring; ticking this button unticks the palette
        // one, its sibling on the page.
        isGradient->setChecked(true);
        LoadScheme(index);
        ApplySettings(false);
    });
    connect(FontList, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        // Without this test, setting the font box from code would overwrite font_.name with
        // whatever family the box settled on.
        if (loading_) return;
        font_.name = f.family();
        ApplySettings(true);
    });
    connect(oStartColor, &QPushButton::clicked, this, [this] { pickColor(0); });
    connect(oMiddleColor, &QPushButton::clicked, this, [this] { pickColor(1); });
    connect(oEndColor, &QPushButton::clicked, this, [this] { pickColor(2); });
    for (QRadioButton* r : {isRectangular, isEllipse, isFromCenter, isRandom})
        connect(r, &QRadioButton::clicked, this, relayout);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

// The child widgets are deleted later, by the base class, so their values can still be read here.
TTagOptionsDlg::~TTagOptionsDlg() {
    writeSettings();
}

void TTagOptionsDlg::setColors(TColor start, TColor middle, TColor end) {
    start_ = start;
    middle_ = middle;
    end_ = end;
    showColors();
}

void TTagOptionsDlg::showColors() {
    paintSwatch(oStartColor, start_);
    paintSwatch(oMiddleColor, middle_);
    paintSwatch(oEndColor, end_);
}

kv::chart::TChartFont TTagOptionsDlg::selectedFont() const {
    return font_;
}

// Copies a preset into the current colours without applying it to the cloud. Scheme 1 sets the
// start to 0x8DE9F3 and the end to 0x0000FF, unticks the middle and keeps the former middle_, as
// its own is clNone.
void TTagOptionsDlg::LoadScheme(int scheme) {
    // Index 4, "Custom", has no row in the table: the colours stay as they are.
    if (scheme < 0 || scheme > 3) return;
    const Scheme& s = kSchemes[scheme];
    start_ = s.start;
    end_ = s.end;
    if (s.middle != clNone) middle_ = s.middle;
    IsMiddle->setChecked(s.middleTicked);
    showColors();
}

void TTagOptionsDlg::pickColor(int which) {
    // A reference to the member itself, so the assignment below changes the stored colour: 0 is
    // the start, 1 the middle, anything else the end.
    TColor& c = which == 0 ? start_ : which == 1 ? middle_ : end_;
    bool ok = false;
    const TColor chosen = chooseColor ? chooseColor(c, ok) : c;
    // Also the way out when chooseColor is unset, since ok then stays false.
    if (!ok) return;
    c = chosen;
    showColors();
    ApplySettings(false);
}

void TTagOptionsDlg::readSettings() {
    loading_ = true;
    kv::rt::TIniFile ini(KMisc::Inifilename);
    int palette = ini.ReadInteger(kTagOptionsSection, QStringLiteral("Palette"), 1);
    // The list has 16 entries, so 0 to 15 are accepted. A stored -1, written when no palette was
    // selected, comes back as 1.
    if (palette < 0 || palette >= ColorPalette->count()) palette = 1;
    ColorPalette->setCurrentIndex(palette);
    int scheme = ini.ReadInteger(kTagOptionsSection, QStringLiteral("Color Scheme"), 0);
    if (scheme < 0 || scheme >= ColorScheme->count()) scheme = 0;
    ColorScheme->setCurrentIndex(scheme);
    LoadScheme(scheme);
    // Stored colours count for "Custom" only; the other schemes take theirs from the table. The
    // present values serve as defaults for missing keys.
    if (scheme == 4) {
        start_ = ini.ReadInteger(kTagOptionsSection, QStringLiteral("Start color"), start_);
        middle_ = ini.ReadInteger(kTagOptionsSection, QStringLiteral("Mid color"), middle_);
        end_ = ini.ReadInteger(kTagOptionsSection, QStringLiteral("End color"), end_);
    }
    // A complete default font is built first, as its text form is the fallback when no font is
    // stored. StrToFont then reads the chosen text back into font_.
    font_.name = FontList->currentFont().family();
    font_.size = 10;
    font_.height = 0;
    const QString fontText = KMisc::IniReadUTF8(ini, kTagOptionsSection, QStringLiteral("Font"), FontStr::FontToStr(font_));
    FontStr::StrToFont(fontText, font_);
    FontList->setCurrentFont(QFont(font_.name));
    const bool each = ini.ReadBool(kTagOptionsSection, QStringLiteral("Color Each"), true);
    isColorEach->setChecked(each);
    isGradient->setChecked(!each);
    // Keeps a hand-edited value within the box's range: 15 becomes 10 and -3 becomes 0.
    ShadowSize->setValue(std::clamp(ini.ReadInteger(kTagOptionsSection, QStringLiteral("Shadow"), 1), 0, 10));
    showColors();
    loading_ = false;
}

void TTagOptionsDlg::writeSettings() {
    // Without a settings file name there is nowhere to write.
    if (KMisc::Inifilename.isEmpty()) return;
    kv::rt::TIniFile ini(KMisc::Inifilename);
    ini.WriteBool(kTagOptionsSection, QStringLiteral("Color Each"), isColorEach->isChecked());
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("Palette"), ColorPalette->currentIndex());
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("Color Scheme"), ColorScheme->currentIndex());
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("Start color"), start_);
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("Mid color"), middle_);
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("End color"), end_);
    KMisc::IniWriteUTF8(ini, kTagOptionsSection, QStringLiteral("Font"), FontStr::FontToStr(font_));
    ini.WriteInteger(kTagOptionsSection, QStringLiteral("Shadow"), ShadowSize->value());
}

// Loads the cloud's properties, then runs the dialog until it closes. A null cloud shows nothing.
// The scheme box keeps its earlier choice, since only the colours are taken from the cloud.
void TTagOptionsDlg::Execute(TWordCloudView* cloud) {
    cloud_ = cloud;
    if (!cloud_) return;
    loading_ = true;
    hvWordCloud::ThvWordCloud& c = cloud_->cloud();
    isColorEach->setChecked(c.UsePalette);
    isGradient->setChecked(!c.UsePalette);
    const int palette = c.Palette();
    // A palette outside the list is shown as no selection, which ApplySettings() turns into 255.
    ColorPalette->setCurrentIndex(palette >= 0 && palette < ColorPalette->count() ? palette : -1);
    // A cloud without a middle colour leaves middle_ as it was, so ticking the box later has a
    // colour to use.
    setColors(c.Gradient().StartColor, c.Gradient().MiddleColor == clNone ? middle_ : c.Gradient().MiddleColor,
              c.Gradient().EndColor);
    IsMiddle->setChecked(c.Gradient().MiddleColor != clNone);
    font_ = c.Font();
    FontList->setCurrentFont(QFont(c.Font().name));
    isShadow->setChecked(c.Shadow());
    isEllipse->setChecked(c.CloudShape == hvWordCloud::ThvCloudShape::csEllipse);
    isRectangular->setChecked(c.CloudShape != hvWordCloud::ThvCloudShape::csEllipse);
    isFromCenter->setChecked(c.PlaceWordAtCenter);
    isRandom->setChecked(!c.PlaceWordAtCenter);
    // Must be cleared before the dialog opens, or the user's changes would be ignored.
    loading_ = false;
    if (execDialog)
        execDialog(this);
    else
        exec();
}

void TTagOptionsDlg::ApplySettings(bool regenerate) {
    // Visibility is tested as well because cloud_ keeps pointing to the last cloud after the
    // dialog has closed.
    if (loading_ || !cloud_ || !isVisible()) return;
    hvWordCloud::ThvWordCloud& c = cloud_->cloud();
    c.UsePalette = isColorEach->isChecked();
    // No item selected (a palette the list does not offer) stores 255, which colours like the
    // first palette.
    c.SetPalette(ColorPalette->currentIndex() < 0 ? 255 : ColorPalette->currentIndex());
    hvWordCloud::ThvGradient g;
    g.StartColor = start_;
    // An unticked box is passed on as clNone, the same mark Execute() reads to set the tick.
    g.MiddleColor = IsMiddle->isChecked() ? middle_ : clNone;
    g.EndColor = end_;
    c.SetGradient(g);
    c.SetFont(font_);
    c.SetShadow(isShadow->isChecked());
    c.CloudShape = isEllipse->isChecked() ? hvWordCloud::ThvCloudShape::csEllipse : hvWordCloud::ThvCloudShape::csRectangle;
    c.PlaceWordAtCenter = isFromCenter->isChecked();
    // The layout is made after all properties are set, so that it uses the new font, form and
    // starting position.
    if (regenerate) c.GenerateCloud(true);
    cloud_->update();
}
