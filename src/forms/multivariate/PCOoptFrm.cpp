/*
 * Keeps three copies of one chart's look in step: the widgets, the record c_, and the ChartLook of
 * the map that chartName_ selects. A change in a box or text field goes through fromWidgets into
 * the record and through SaveChartSetting onto the map at once, so Close has nothing left to
 * apply. In the other direction LoadChartSetting fills the record from the look and toWidgets
 * shows it with signals blocked. The constructor takes both charts through this path once with
 * their stored settings and then leaves no chart selected, so Edit has to name one before the
 * dialog is used. The four gradient colours belong to both maps and live in PCOopt::FourColors().
 */
#include "forms/multivariate/PCOoptFrm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

#include "core/KMiscFolders.h"
#include "forms/multivariate/ChartColorBox.h"
#include "forms/multivariate/PcoFrm.h"


// Widgets and handlers come first and the settings last, because ReadChartSetting passes the
// values through the widgets and would meet unset pointers any earlier.
TPcoChartOpt::TPcoChartOpt(TPcoDLG& window) : QDialog(&window), window_(window) {
    setObjectName(QStringLiteral("PcoChartOpt"));
    setWindowTitle(QStringLiteral("Chart Options"));
    auto* top = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    top->addWidget(Pages);

    // The pointers are taken by reference so that the members themselves are set. The four names
    // are used by position: transparent box, background list, border box, font button.
    auto labelPage = [this](const QString& title, QCheckBox*& transparent, QComboBox*& back,
                            QCheckBox*& frame, QPushButton*& font, const char* names[4]) {
        auto* page = new QWidget(Pages);
        auto* form = new QFormLayout(page);
        transparent = new QCheckBox(QStringLiteral("Transparent label"), page);
        transparent->setObjectName(QString::fromLatin1(names[0]));
        back = ChartColorBox::Make(QString::fromLatin1(names[1]), page);
        frame = new QCheckBox(QStringLiteral("Border"), page);
        frame->setObjectName(QString::fromLatin1(names[2]));
        font = new QPushButton(QStringLiteral("Font..."), page);
        font->setObjectName(QString::fromLatin1(names[3]));
        form->addRow(transparent);
        form->addRow(QStringLiteral("Background:"), back);
        form->addRow(frame);
        form->addRow(font);
        Pages->addTab(page, title);
    };
    const char* codeNames[4] = {"MarksTransparent", "MarksBackColor", "MarksFrameVisible", "ChangeMarksFont"};
    labelPage(QStringLiteral("Code Labels"), MarksTransparent, MarksBackColor, MarksFrameVisible,
              ChangeMarksFont, codeNames);
    const char* groupNames[4] = {"GroupTransparent", "GroupBackColor", "GroupFrameVisible", "Button1"};
    labelPage(QStringLiteral("Group Labels"), GroupTransparent, GroupBackColor, GroupFrameVisible, Button1,
              groupNames);

    auto* walls = new QWidget(Pages);
    auto* wallForm = new QFormLayout(walls);
    WallVisible = new QCheckBox(QStringLiteral("Walls visible"), walls);
    WallVisible->setObjectName(QStringLiteral("WallVisible"));
    WallTransparent = new QCheckBox(QStringLiteral("Transparent"), walls);
    WallTransparent->setObjectName(QStringLiteral("WallTransparent"));
    WallDark3D = new QCheckBox(QStringLiteral("Dark 3D"), walls);
    WallDark3D->setObjectName(QStringLiteral("WallDark3D"));
    FrameColor = ChartColorBox::Make(QStringLiteral("FrameColor"), walls);
    wallForm->addRow(WallVisible);
    wallForm->addRow(WallTransparent);
    wallForm->addRow(WallDark3D);
    wallForm->addRow(QStringLiteral("Background color:"), FrameColor);
    // A single ampersand in a tab's text marks a shortcut key; the doubled one shows as a plain
    // "&".
    Pages->addTab(walls, QStringLiteral("Walls && Frame"));

    auto* title = new QWidget(Pages);
    auto* titleLayout = new QVBoxLayout(title);
    ShowTitle = new QCheckBox(QStringLiteral("Show Title"), title);
    ShowTitle->setObjectName(QStringLiteral("ShowTitle"));
    TitleText = new QPlainTextEdit(title);
    TitleText->setObjectName(QStringLiteral("TitleText"));
    Button2 = new QPushButton(QStringLiteral("Font..."), title);
    Button2->setObjectName(QStringLiteral("Button2"));
    titleLayout->addWidget(ShowTitle);
    titleLayout->addWidget(TitleText, 1);
    titleLayout->addWidget(Button2);
    Pages->addTab(title, QStringLiteral("Title"));

    auto* gradient = new QWidget(Pages);
    auto* gradientForm = new QFormLayout(gradient);
    Gradient = new QCheckBox(QStringLiteral("Enabled"), gradient);
    Gradient->setObjectName(QStringLiteral("Gradient"));
    Color3D1 = ChartColorBox::Make(QStringLiteral("Color3D1"), gradient);
    Color3D2 = ChartColorBox::Make(QStringLiteral("Color3D2"), gradient);
    Color3D3 = ChartColorBox::Make(QStringLiteral("Color3D3"), gradient);
    Color3D4 = ChartColorBox::Make(QStringLiteral("Color3D4"), gradient);
    gradientForm->addRow(Gradient);
    gradientForm->addRow(new QLabel(QStringLiteral("Front:"), gradient));
    gradientForm->addRow(QStringLiteral("From:"), Color3D1);
    gradientForm->addRow(QStringLiteral("To:"), Color3D2);
    gradientForm->addRow(new QLabel(QStringLiteral("Back:"), gradient));
    gradientForm->addRow(QStringLiteral("From:"), Color3D3);
    gradientForm->addRow(QStringLiteral("To:"), Color3D4);
    Pages->addTab(gradient, QStringLiteral("3D Gradient"));

    auto* bottom = new QHBoxLayout;
    SpeedButton1 = new QPushButton(QStringLiteral("Advance editing"), this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(QStringLiteral("Advance editing"));
    // The maps are drawn by the window itself; no further chart editor exists for them.
    SpeedButton1->hide();
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    bottom->addWidget(SpeedButton1);
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    top->addLayout(bottom);

    // A cancelled colour dialog returns an invalid colour; the caller's colour is then left
    // untouched and the result is false.
    chooseColor = [this](kv::chart::TColor& color) {
        const QColor c = QColorDialog::getColor(kv::chart::ToQColor(color), this);
        if (!c.isValid()) return false;
        color = kv::chart::FromQColor(c);
        return true;
    };
    // On cancel getFont hands back the font it was given, so the assignment changes nothing and
    // the false result tells the caller.
    chooseFont = [this](QFont& font) {
        bool ok = false;
        font = QFontDialog::getFont(&ok, font, this);
        return ok;
    };

    // The whole set of controls is read back, whichever one changed, so the record cannot keep a
    // stale value for another control.
    auto apply = [this] {
        fromWidgets();
        SaveChartSetting();
    };
    for (QCheckBox* box : {MarksTransparent, MarksFrameVisible, GroupTransparent, GroupFrameVisible,
                           WallVisible, WallTransparent, WallDark3D, ShowTitle})
        connect(box, &QCheckBox::toggled, this, apply);
    connect(TitleText, &QPlainTextEdit::textChanged, this, apply);
    // The signal activated is sent for a user's choice and not for a change made in code. That is
    // why toWidgets can set the colour lists without blocking them.
    for (QComboBox* box : {MarksBackColor, GroupBackColor, FrameColor})
        connect(box, &QComboBox::activated, this, [this, box](int index) { colorChosen(box, index, false); });
    for (QComboBox* box : {Color3D1, Color3D2, Color3D3, Color3D4})
        connect(box, &QComboBox::activated, this, [this, box](int index) { colorChosen(box, index, true); });
    // Gradient has its own handler because it must also press the gradient button of the map's
    // window.
    connect(Gradient, &QCheckBox::toggled, this, &TPcoChartOpt::gradientToggled);
    connect(ChangeMarksFont, &QPushButton::clicked, this, [this] { fontClicked(c_.marksFont); });
    connect(Button1, &QPushButton::clicked, this, [this] { fontClicked(c_.groupFont); });
    connect(Button2, &QPushButton::clicked, this, [this] { fontClicked(c_.titleFont); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { done(kAdvanceEditing); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    // SaveChartSetting writes c_.colors back to the shared colours, so the record has to start
    // from them; a blank record could wipe them out during the two reads below.
    c_.colors = PCOopt::FourColors();
    ReadChartSetting(QStringLiteral("Chart1"));
    ReadChartSetting(QStringLiteral("Chart2"));
    // With no name set, chart() returns null and no look is written until Edit selects a map.
    chartName_.clear();
}

TPcoChartOpt::~TPcoChartOpt() {
    // Settings that cannot be written are not worth an error while the window closes.
    try {
        // An exception leaving a destructor would end the program, hence the catch. Both writes
        // share one try: if the first throws, the gradient colours are not written either.
        SaveSettings();
        PCOopt::WriteFourColors(KMisc::Inifilename, PCOopt::FourColors());
    } catch (const std::exception&) {
    }
}

// The result points into the window, which keeps ownership. For a name other than the two charts
// it is null, and the callers test for that.
PCOopt::ChartLook* TPcoChartOpt::chart() {
    if (chartName_ == QStringLiteral("Chart1")) return &window_.look2D;
    if (chartName_ == QStringLiteral("Chart2")) return &window_.look3D;
    return nullptr;
}

// Lays the settings file over the chart's present look. The look is loaded first, so that a failed
// read still leaves a complete record to show and to save.
void TPcoChartOpt::ReadChartSetting(const QString& chartName) {
    chartName_ = chartName;
    LoadChartSetting();
    // LoadChartSetting has put the flag back to its former value, so it is raised again for the
    // file read and the second filling of the widgets.
    loading_ = true;
    c_.gradient =
        (chartName == QStringLiteral("Chart1") ? window_.Gradient2D : window_.Gradient3D)->isChecked();
    try {
        PCOopt::ReadSettings(KMisc::Inifilename, chartName, c_);
    } catch (const std::exception&) {
        // An unreadable settings file leaves the chart as it is.
    }
    toWidgets();
    // The flag must drop before the next call, since SaveChartSetting returns at once while it is
    // set and the settings read would not reach the map.
    loading_ = false;
    SaveChartSetting();
    CheckButtons();
}

// The earlier flag is restored rather than cleared, which lets a caller that is itself loading
// stay in that state. Without a current chart the widgets show whatever the record holds.
void TPcoChartOpt::LoadChartSetting() {
    const bool was = loading_;
    loading_ = true;
    if (PCOopt::ChartLook* look = chart()) PCOopt::LoadChartSetting(*look, c_);
    toWidgets();
    loading_ = was;
}

void TPcoChartOpt::SaveChartSetting() {
    // While loading, the record may be half old and half new; writing it then would spoil the look
    // it is being loaded from.
    if (loading_) return;
    if (PCOopt::ChartLook* look = chart()) PCOopt::SaveChartSetting(c_, *look);
    if (chartName_ == QStringLiteral("Chart2")) {
        // The window's "Show walls" button tells what the 3D map shows.
        const QSignalBlocker block(window_.ViewWalls);
        // Unblocked, the button's own handler would set the back wall border and both clipping
        // flags to the same state as the walls, overriding what was just saved.
        window_.ViewWalls->setChecked(window_.look3D.wallsVisible);
    }
    CheckButtons();
    // The gradient handlers of the window read their colours from this shared place, so it must be
    // up to date before reapplyGradient runs.
    PCOopt::FourColors() = c_.colors;
    window_.Chart1->update();
    window_.Chart2->update();
}

void TPcoChartOpt::SaveSettings() {
    PCOopt::SaveSettings(KMisc::Inifilename, chartName_, c_);
}

// Works from the record and not from the widgets, so fromWidgets or a load must have run before
// it.
void TPcoChartOpt::CheckButtons() {
    const PCOopt::Enabled e = PCOopt::CheckButtons(c_);
    MarksFrameVisible->setEnabled(e.marksFrame);
    MarksBackColor->setEnabled(e.marksBack);
    GroupFrameVisible->setEnabled(e.groupFrame);
    GroupBackColor->setEnabled(e.groupBack);
    WallTransparent->setEnabled(e.wallTransparent);
    WallDark3D->setEnabled(e.wallDark3D);
}

// The look is loaded from the map itself and not from the file, so changes made in the window
// since the last edit are kept. The name should be "Chart1" or "Chart2"; the latter's gradient
// button is used for anything but "Chart1".
int TPcoChartOpt::Edit(const QString& chartName, const std::function<int(QDialog*)>& exec) {
    chartName_ = chartName;
    LoadChartSetting();
    {
        // The box follows the window's button here. Unblocked, a change of state would run
        // gradientToggled, which saves and recolours before the user has edited anything.
        const QSignalBlocker block(Gradient);
        c_.gradient =
            (chartName == QStringLiteral("Chart1") ? window_.Gradient2D : window_.Gradient3D)->isChecked();
        Gradient->setChecked(c_.gradient);
    }
    CheckButtons();
    Pages->setCurrentIndex(0);
    return exec ? exec(this) : this->exec();
}

// The check boxes and the title text are blocked because each setter would otherwise call
// fromWidgets midway and read the controls not yet filled back into the record.
void TPcoChartOpt::toWidgets() {
    const QSignalBlocker b1(MarksTransparent), b2(MarksFrameVisible), b3(GroupTransparent),
        b4(GroupFrameVisible), b5(WallVisible), b6(WallTransparent), b7(WallDark3D), b8(ShowTitle),
        b9(TitleText), b10(Gradient);
    MarksTransparent->setChecked(c_.marksTransparent);
    ChartColorBox::SetColor(MarksBackColor, c_.marksBack);
    MarksFrameVisible->setChecked(c_.marksFrame);
    GroupTransparent->setChecked(c_.groupTransparent);
    ChartColorBox::SetColor(GroupBackColor, c_.groupBack);
    GroupFrameVisible->setChecked(c_.groupFrame);
    ChartColorBox::SetColor(FrameColor, c_.frameColor);
    WallVisible->setChecked(c_.wallVisible);
    WallTransparent->setChecked(c_.wallTransparent);
    WallDark3D->setChecked(c_.wallDark3D);
    ShowTitle->setChecked(c_.showTitle);
    // Setting the text clears the undo history and moves the cursor, so it is left alone when it
    // already matches.
    if (TitleText->toPlainText() != c_.titleText) TitleText->setPlainText(c_.titleText);
    Gradient->setChecked(c_.gradient);
    ChartColorBox::SetColor(Color3D1, c_.colors.frontFrom);
    ChartColorBox::SetColor(Color3D2, c_.colors.frontTo);
    ChartColorBox::SetColor(Color3D3, c_.colors.backFrom);
    ChartColorBox::SetColor(Color3D4, c_.colors.backTo);
}

// The three fonts have no widget that holds them; they stay in the record as fontClicked left
// them.
void TPcoChartOpt::fromWidgets() {
    c_.marksTransparent = MarksTransparent->isChecked();
    c_.marksBack = ChartColorBox::ColorOf(MarksBackColor);
    c_.marksFrame = MarksFrameVisible->isChecked();
    c_.groupTransparent = GroupTransparent->isChecked();
    c_.groupBack = ChartColorBox::ColorOf(GroupBackColor);
    c_.groupFrame = GroupFrameVisible->isChecked();
    c_.frameColor = ChartColorBox::ColorOf(FrameColor);
    c_.wallVisible = WallVisible->isChecked();
    c_.wallTransparent = WallTransparent->isChecked();
    c_.wallDark3D = WallDark3D->isChecked();
    c_.showTitle = ShowTitle->isChecked();
    c_.titleText = TitleText->toPlainText();
    c_.gradient = Gradient->isChecked();
    // Filled by position: front from, front to, back from, back to, the same pairing toWidgets
    // uses.
    c_.colors = {ChartColorBox::ColorOf(Color3D1), ChartColorBox::ColorOf(Color3D2), ChartColorBox::ColorOf(Color3D3), ChartColorBox::ColorOf(Color3D4)};
}

void TPcoChartOpt::colorChosen(QComboBox* box, int index, bool gradient) {
    // The list already stands on the "more colours" entry at this point, which is no colour
    // itself. It must be replaced by the chosen colour before fromWidgets reads the list.
    if (box->itemText(index) == ChartColorBox::kMoreColors) {
        kv::chart::TColor color = c_.frameColor;
        if (box == MarksBackColor) color = c_.marksBack;
        if (box == GroupBackColor) color = c_.groupBack;
        if (chooseColor && chooseColor(color)) {
            ChartColorBox::SetColor(box, color);
        } else {
            // The record has not been touched yet, so it still holds the previous colour for the
            // list to return to.
            toWidgets();  // back to the colour in force
            return;
        }
    }
    fromWidgets();
    SaveChartSetting();
    // Label colours are stored with each point and not looked up while painting, so new gradient
    // colours show only after the points are coloured again.
    if (gradient) reapplyGradient();
}

// The argument must be one of the record's own three fonts, because the cancel branch tells them
// apart by address. A QFont carries no text colour, so FromQFont is also given the old font.
void TPcoChartOpt::fontClicked(kv::chart::TChartFont& font) {
    QFont f = font.toQFont();
    if (chooseFont && chooseFont(f)) {
        font = ChartColorBox::FromQFont(f, font);
        SaveChartSetting();
    } else if (PCOopt::ChartLook* look = chart()) {
        // Cancelled: the dialog's font is the chart's again.
        if (&font == &c_.marksFont) font = look->codes.font;
        if (&font == &c_.groupFont) font = look->groups.font;
        if (&font == &c_.titleFont) font = look->titleFont;
    }
}

// Pressing the button runs the window's gradient handler if the state changes. The colours are
// then saved and applied once more, which also covers a button that already had this state.
void TPcoChartOpt::gradientToggled(bool on) {
    QPushButton* button = chartName_ == QStringLiteral("Chart1") ? window_.Gradient2D : window_.Gradient3D;
    // The button's own handler colours (or clears) the labels of its map.
    button->setChecked(on);
    fromWidgets();
    SaveChartSetting();
    reapplyGradient();
}

// Goes by the page in view and not by the chart being edited: on the 3D page the 3D labels are
// coloured, on the other pages the 2D ones.
void TPcoChartOpt::reapplyGradient() {
    if (window_.Notebook->currentWidget() == window_.Map3DPage)
        window_.Gradient3DClick();
    else
        window_.Gradient2DClick();
}
