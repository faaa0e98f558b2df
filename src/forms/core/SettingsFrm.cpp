/*
 * Builds the settings dialog in code and moves values between a TProgramSettings record and the
 * controls. The constructor creates both tabs, connects the signals and ends with Load, so the
 * controls start out matching loaded_. Settings goes the other way: it copies loaded_ and
 * overwrites the fields that have a control. Two choices skip that round trip and act as soon as
 * the user makes them: the colour scheme, through StyleListChange, and the internet switch,
 * through the shared InternetForbidden flag. Each showing takes a small snapshot in remembered_,
 * which the Cancel button writes back.
 */
#include "forms/core/SettingsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/KMiscOptions.h"
#include "forms/core/KMiscForms.h"
#include "mainwindow/MainState.h"

using namespace MainUnit;

namespace {

// The range set here also limits values put in by code: QSpinBox moves an out-of-range setValue to
// the nearest bound, so what Load writes and Settings reads back can differ.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high, int step = 1) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setSingleStep(step);
    return s;
}

// The parent owns the check box; the column layout only places it. The object name repeats the
// member name, so the control can be found by name.
QCheckBox* box(QWidget* parent, QVBoxLayout* column, const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    column->addWidget(c);
    return c;
}

}  // namespace

// The order matters here: folderRow fills the edit and button members through references, so the
// rows must exist before the connect calls at the end use them, and Load needs every control to be
// there.
TSettingDlg::TSettingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SettingDlg"));
    setWindowTitle(QStringLiteral("Program settings"));
    setMinimumWidth(613);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1, 1);

    auto* folders = new QWidget;
    auto* form = new QFormLayout(folders);
    // Builds one caption, edit and browse button row. The last two parameters are references to
    // the member pointers, so the call itself assigns them; the lambda captures locals by
    // reference and is only used inside this constructor.
    auto folderRow = [&](const QString& caption, const char* edit, const char* button, const QString& hint,
                         QLineEdit*& e, QPushButton*& b) {
        auto* row = new QHBoxLayout;
        e = new QLineEdit(folders);
        e->setObjectName(QString::fromLatin1(edit));
        b = new QPushButton(QStringLiteral("..."), folders);
        b->setObjectName(QString::fromLatin1(button));
        b->setToolTip(hint);
        row->addWidget(e, 1);
        row->addWidget(b);
        form->addRow(caption, row);
    };
    folderRow(QStringLiteral("Project:"), "ProjectDir", "OpenExclusionL",
              QStringLiteral("Browse system for default project folder"), ProjectDir, OpenExclusionL);
    folderRow(QStringLiteral("Output:"), "OutputDir", "SpeedButton2",
              QStringLiteral("Browse disk for default output folder"), OutputDir, SpeedButton2);
    // Both radio buttons have the same parent, and Qt makes such siblings exclude each other, so
    // no button group is needed. Giving one of them another parent would let both be checked.
    isWindowsTempDir = new QRadioButton(QStringLiteral("Windows default"), folders);
    isWindowsTempDir->setObjectName(QStringLiteral("isWindowsTempDir"));
    isCustomTempDir = new QRadioButton(QStringLiteral("Custom path"), folders);
    isCustomTempDir->setObjectName(QStringLiteral("isCustomTempDir"));
    isWindowsTempDir->setChecked(true);
    auto* radios = new QHBoxLayout;
    radios->addWidget(isWindowsTempDir);
    radios->addWidget(isCustomTempDir);
    form->addRow(QString(), radios);
    folderRow(QStringLiteral("Temporary:"), "TempDir", "ElGraphicButton1", QString(), TempDir, ElGraphicButton1);
    PageControl1->addTab(folders, QStringLiteral("Default folders"));

    auto* misc = new QWidget;
    auto* miscLayout = new QHBoxLayout(misc);
    auto* numbers = new QFormLayout;
    Precision = spin(misc, "Precision", 1, 5);
    MaxText = spin(misc, "MaxText", 35, 250);
    StyleList = new QComboBox(misc);
    StyleList->setObjectName(QStringLiteral("StyleList"));
    // Entries go in by scheme index, so the combo's current index can be passed straight to
    // ColorScheme. Sorting the list or inserting an entry would break StyleNo, StyleListChange and
    // Load.
    for (int i = 0; i < kColorSchemeCount; ++i) StyleList->addItem(QString::fromLatin1(ColorScheme(i).name));
    // The step of 10 applies to the arrows only; a typed value such as 415 is accepted, as it lies
    // within 200 to 600.
    MaxRowHeight = spin(misc, "MaxRowHeight", 200, 600, 10);
    NbMinutes = spin(misc, "NbMinutes", 15, 240);
    numbers->addRow(QStringLiteral("Percentage decimal places:"), Precision);
    numbers->addRow(QStringLiteral("Import as document text longer than:"), MaxText);
    numbers->addRow(QStringLiteral("Color scheme:"), StyleList);
    numbers->addRow(QStringLiteral("Maximum row height:"), MaxRowHeight);
    auto* checks = new QVBoxLayout;
    IsAutosizeRows = box(misc, checks, "IsAutosizeRows", QStringLiteral("Enable autosizing of table rows by default"));
    auto* prompt = new QHBoxLayout;
    // This box is built by hand instead of with box, because it shares a line with the minutes
    // spinner and its label, while box adds straight to the column.
    PromptToSave = new QCheckBox(QStringLiteral("Prompt to save work after every:"), misc);
    PromptToSave->setObjectName(QStringLiteral("PromptToSave"));
    prompt->addWidget(PromptToSave);
    prompt->addWidget(NbMinutes);
    prompt->addWidget(new QLabel(QStringLiteral("minutes"), misc));
    checks->addLayout(prompt);
    AddDateToBackup = box(misc, checks, "AddDateToBackup", QStringLiteral("Add current date to suggested backup name"));
    isAutoUpdate = box(misc, checks, "isAutoUpdate", QStringLiteral("Check for updates (every month)"));
    DisplayLPJ = box(misc, checks, "DisplayLPJ", QStringLiteral("Display .LPJ file format when opening projects"));
    isUseOLE = box(misc, checks, "isUseOLE", QStringLiteral("Use OLE for importation of document files"));
    DisplayStartup = box(misc, checks, "DisplayStartup", QStringLiteral("Display startup dialog"));
    NewColor = box(misc, checks, "NewColor", QStringLiteral("Assign next color to new code"));
    isFlatGrid = box(misc, checks, "isFlatGrid", QStringLiteral("Flat tables (without grid lines)"));
    isFlatGrid->setChecked(true);
    isWine = box(misc, checks, "isWine", QStringLiteral("Wine/Crossover compatibility mode"));
    isInternetForbidden = box(misc, checks, "isInternetForbidden", QStringLiteral("Disable features based on internet"));
    miscLayout->addLayout(numbers);
    miscLayout->addLayout(checks);
    PageControl1->addTab(misc, QStringLiteral("Miscellaneous"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OkBtn = new QPushButton(QStringLiteral("Ok"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    ElPopupButton2 = new QPushButton(QStringLiteral("Cancel"), this);
    ElPopupButton2->setObjectName(QStringLiteral("ElPopupButton2"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(ElPopupButton2);
    layout->addLayout(buttons);

    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ElPopupButton2, &QPushButton::clicked, this, &TSettingDlg::ElPopupButton2Click);
    // The activated signal comes only from a choice by the user. Load changes the index by code,
    // and with currentIndexChanged it would apply the scheme and write the option again on every
    // load.
    connect(StyleList, &QComboBox::activated, this, [this] { StyleListChange(); });
    // The clicked signal, unlike toggled, is not sent by setChecked, so Load and ForbidInternet
    // can tick the box without running the handler.
    connect(isInternetForbidden, &QCheckBox::clicked, this, &TSettingDlg::isInternetForbiddenClick);
    connect(OpenExclusionL, &QPushButton::clicked, this, [this] { SetDir(ProjectDir, QStringLiteral("Project Folder")); });
    connect(SpeedButton2, &QPushButton::clicked, this, [this] { SetDir(OutputDir, QStringLiteral("Output Folder")); });
    connect(ElGraphicButton1, &QPushButton::clicked, this,
            [this] { SetDir(TempDir, QStringLiteral("Temporary folder")); });
    // Fills the controls from the default-constructed record, so Settings gives a consistent
    // result even if Load is not called from outside.
    Load(loaded_);
}

// Keeps the whole record in loaded_ first, because Settings starts from it. Values outside a
// spinner's range are changed on the way in: an importTextLength of 20 shows as 35, and Settings
// then returns 35.
void TSettingDlg::Load(const TProgramSettings& s) {
    loaded_ = s;
    ProjectDir->setText(s.projectFolder);
    OutputDir->setText(s.outputFolder);
    // A custom temporary folder counts only while it exists.
    const bool custom = !s.defaultTemporary && !s.temporaryFolder.isEmpty() && QDir(s.temporaryFolder).exists();
    (custom ? isCustomTempDir : isWindowsTempDir)->setChecked(true);
    // The path is shown even when the folder is missing. With defaultTemporary false and a folder
    // that no longer exists, the Windows choice is checked, so Settings returns defaultTemporary
    // true but keeps the path text.
    TempDir->setText(s.temporaryFolder);
    Precision->setValue(s.precision);
    MaxText->setValue(s.importTextLength);
    StyleList->setCurrentIndex(ColorSchemeIndex(s.style));
    // Setting the index by code does not run StyleListChange, so the luminosity has to be worked
    // out here as well.
    luminosity_ = SchemeLuminosity(ColorScheme(StyleList->currentIndex()).border);
    MaxRowHeight->setValue(s.maxRowHeight);
    IsAutosizeRows->setChecked(s.autosizeRows);
    PromptToSave->setChecked(s.promptToSave);
    NbMinutes->setValue(s.promptEvery);
    AddDateToBackup->setChecked(s.dateBackup);
    isAutoUpdate->setChecked(s.autoUpdate);
    DisplayLPJ->setChecked(s.displayLpj);
    isUseOLE->setChecked(s.importOle);
    DisplayStartup->setChecked(s.displayStartup);
    NewColor->setChecked(s.cycleColor);
    isWine->setChecked(s.wineCrossover);
    // This state comes from the program-wide flag, not from the record, so a ban set by
    // ForbidInternet survives a later Load.
    isInternetForbidden->setChecked(InternetForbidden);
}

// Starts from a copy of loaded_, so fields without a control come back unchanged. A new field that
// gets a control needs a line both here and in Load.
TProgramSettings TSettingDlg::Settings() const {
    TProgramSettings s = loaded_;
    s.projectFolder = ProjectDir->text();
    s.outputFolder = OutputDir->text();
    s.defaultTemporary = isWindowsTempDir->isChecked();
    s.temporaryFolder = TempDir->text();
    s.precision = Precision->value();
    s.importTextLength = MaxText->value();
    // The scheme travels as its name, which Load turns back into an index with ColorSchemeIndex;
    // StyleNo gives the number instead.
    s.style = StyleList->currentText();
    s.maxRowHeight = MaxRowHeight->value();
    s.autosizeRows = IsAutosizeRows->isChecked();
    s.promptToSave = PromptToSave->isChecked();
    s.promptEvery = NbMinutes->value();
    s.dateBackup = AddDateToBackup->isChecked();
    s.autoUpdate = isAutoUpdate->isChecked();
    s.displayLpj = DisplayLPJ->isChecked();
    s.importOle = isUseOLE->isChecked();
    s.displayStartup = DisplayStartup->isChecked();
    s.cycleColor = NewColor->isChecked();
    s.wineCrossover = isWine->isChecked();
    return s;
}

int TSettingDlg::StyleNo() const {
    return ColorScheme(StyleList->currentIndex()).styleNo;
}

// The braces fill Remembered by position: project, output, precision, dateBackup, newColor.
// Swapping the two strings or the two flags would still compile and make Cancel restore the wrong
// control.
void TSettingDlg::FormActivate() {
    remembered_ = {ProjectDir->text(), OutputDir->text(), Precision->value(), AddDateToBackup->isChecked(),
                   NewColor->isChecked()};
}

void TSettingDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormActivate();
}

// The key always goes on to QDialog afterwards, which handles Enter and Escape.
void TSettingDlg::keyPressEvent(QKeyEvent* event) {
    // Alt shows the access keys.
    if (event->key() == Qt::Key_Alt) KMisc::RefreshForm(this);
    QDialog::keyPressEvent(event);
}

// The controls are put back before reject ends the dialog, since code that reads Settings later
// takes whatever the controls hold.
void TSettingDlg::ElPopupButton2Click() {
    ProjectDir->setText(remembered_.project);
    OutputDir->setText(remembered_.output);
    Precision->setValue(remembered_.precision);
    AddDateToBackup->setChecked(remembered_.dateBackup);
    NewColor->setChecked(remembered_.newColor);
    reject();
}

// Runs on a user's choice and does everything at once: updates the luminosity, tints this dialog
// with the page colour, passes the scheme on and stores its number. Since the number is already
// stored, Cancel does not undo the choice.
void TSettingDlg::StyleListChange() {
    const TColorScheme& scheme = ColorScheme(StyleList->currentIndex());
    luminosity_ = SchemeLuminosity(scheme.border);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor::fromRgb(scheme.page));
    setPalette(p);
    // The callback may be unset, and calling an empty std::function throws.
    if (applyScheme) applyScheme(scheme);
    KMisc::SetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Style no"), scheme.styleNo, true);
}

void TSettingDlg::isInternetForbiddenClick() {
    InternetForbidden = isInternetForbidden->isChecked();
}

// Sets the flag itself, because setChecked does not send clicked and so isInternetForbiddenClick
// does not run. Disabling the box then keeps the user from clearing the flag through it.
void TSettingDlg::ForbidInternet() {
    InternetForbidden = true;
    isInternetForbidden->setChecked(true);
    isInternetForbidden->setEnabled(false);
}

// The edit's current text is the folder the dialog starts in. An empty result means the user
// cancelled, and the edit then keeps its path.
void TSettingDlg::SetDir(QLineEdit* edit, const QString& title) {
    const QString folder = chooseFolder ? chooseFolder(edit->text(), title)
                                        : QFileDialog::getExistingDirectory(this, title, edit->text());
    if (!folder.isEmpty()) edit->setText(folder);
}
