/*
 * Builds a single settings dialog whose parts are shown or hidden by mode, and turns its check
 * boxes into the option structures that callers read. The constructor creates the widgets of all
 * modes, restores the stored choices and then applies the mode. The getters read the widgets
 * directly, so they reflect the current state of the form, hidden boxes included. The dialog's own
 * buttons close it through done, which stores the choices before the dialog ends.
 */
#include "forms/geo/ExportToGoogleFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "forms/core/KMiscForms.h"

TExportToGoogleDlg::TExportToGoogleDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportToGoogleDlg"));
    setWindowTitle(QStringLiteral("Placemark bubble Settings"));
    auto* layout = new QVBoxLayout(this);

    AnnotationBox = new QGroupBox(QStringLiteral("Timeline Annotations"), this);
    AnnotationBox->setObjectName(QStringLiteral("AnnotationBox"));
    auto* ano = new QFormLayout(AnnotationBox);
    // Gives a widget its object name and a Tag of 1 in one step; the check helper for the
    // description boxes sets the same two itself.
    auto tagged = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        w->setProperty("Tag", 1);
    };
    AnoDate = new QCheckBox(QStringLiteral("Include date"), AnnotationBox);
    tagged(AnoDate, "AnoDate");
    AnoDate->setChecked(true);
    AnoDateFormat = new QComboBox(AnnotationBox);
    tagged(AnoDateFormat, "AnoDateFormat");
    AnoDateFormat->addItems({QStringLiteral("Short date"), QStringLiteral("Short date & time"), QStringLiteral("Long date"),
                             QStringLiteral("Long date & time"), QStringLiteral("Weekday & date"),
                             QStringLiteral("Weekday, date & time")});
    // Index 4 is "Weekday & date", the same value that dateFormat falls back on when nothing is
    // selected.
    AnoDateFormat->setCurrentIndex(4);
    ano->addRow(AnoDate);
    ano->addRow(QStringLiteral("Format:"), AnoDateFormat);
    AnoIcon = new QCheckBox(QStringLiteral("Show icons:"), AnnotationBox);
    tagged(AnoIcon, "AnoIcon");
    AnoIcon->setChecked(true);
    isAll = new QRadioButton(QStringLiteral("All"), AnnotationBox);
    tagged(isAll, "isAll");
    isAll->setChecked(true);
    NoDefault = new QRadioButton(QStringLiteral("All except default"), AnnotationBox);
    tagged(NoDefault, "NoDefault");
    auto* icons = new QHBoxLayout;
    icons->addWidget(isAll);
    icons->addWidget(NoDefault);
    ano->addRow(AnoIcon, icons);
    AnoSize = new QComboBox(AnnotationBox);
    tagged(AnoSize, "AnoSize");
    AnoSize->addItems({QStringLiteral("16"), QStringLiteral("24"), QStringLiteral("32"), QStringLiteral("40"),
                       QStringLiteral("48"), QStringLiteral("56"), QStringLiteral("64")});
    // Index 1 is the entry "24", which iconSize computes as 8 * 1 + 16.
    AnoSize->setCurrentIndex(1);
    ano->addRow(QStringLiteral("Size:"), AnoSize);
    isStartDate = new QRadioButton(QStringLiteral("Start date only"), AnnotationBox);
    isStartDate->setObjectName(QStringLiteral("isStartDate"));
    isStartDate->setChecked(true);
    isEndDate = new QRadioButton(QStringLiteral("Start and end dates"), AnnotationBox);
    isEndDate->setObjectName(QStringLiteral("isEndDate"));
    auto* ends = new QHBoxLayout;
    ends->addWidget(isStartDate);
    ends->addWidget(isEndDate);
    ano->addRow(ends);
    layout->addWidget(AnnotationBox);

    DescriptionBox = new QGroupBox(QStringLiteral("Placemark Description"), this);
    DescriptionBox->setObjectName(QStringLiteral("DescriptionBox"));
    auto* box = new QVBoxLayout(DescriptionBox);
    // Takes the member pointer by reference, so one call both creates the box and fills the
    // member. The order of the calls below is the order on screen.
    auto check = [this, box](QCheckBox*& c, const char* name, const char* caption) {
        c = new QCheckBox(QString::fromLatin1(caption), DescriptionBox);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(true);
        c->setProperty("Tag", 1);
        box->addWidget(c);
    };
    check(PDescription, "PDescription", "Hyperlink description");
    check(PCase, "PCase", "Case descriptor");
    check(PDocument, "PDocument", "Name of variable");
    check(PTime, "PTime", "Time information");
    check(PCode, "PCode", "Code name");
    check(PCategory, "PCategory", "Category name");
    check(IsAddVar, "IsAddVar", "Additional variables");
    check(PCodedSegment, "PCodedSegment", "Coded segment");
    check(PComment, "PComment", "Coding memo");
    layout->addWidget(DescriptionBox);

    OptionsBox = new QGroupBox(QStringLiteral("Exportation options"), this);
    OptionsBox->setObjectName(QStringLiteral("OptionsBox"));
    auto* opts = new QVBoxLayout(OptionsBox);
    WithTime = new QCheckBox(QStringLiteral("Include time animation data (show time slider)"), OptionsBox);
    tagged(WithTime, "WithTime");
    WithTime->setChecked(true);
    OpenAfterSave = new QCheckBox(QStringLiteral("Open after saving"), OptionsBox);
    tagged(OpenAfterSave, "OpenAfterSave");
    OpenAfterSave->setChecked(true);
    opts->addWidget(WithTime);
    opts->addWidget(OpenAfterSave);
    layout->addWidget(OptionsBox);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The result code is captured by value because the lambda outlives this call. Going through
    // the virtual done rather than accept or reject lets a button return a code of its own, such
    // as 6 for "Run", and still store the options.
    auto button = [this, buttons](QPushButton*& b, const char* name, const QString& caption, int result) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    };
    button(SaveBtn, "SaveBtn", QStringLiteral("Save"), SaveResult);
    button(RunBtn, "RunBtn", QStringLiteral("Run"), RunResult);
    button(OkBtn, "OkBtn", QStringLiteral("OK"), QDialog::Accepted);
    button(CloseBtn, "CloseBtn", QStringLiteral(" Close "), QDialog::Accepted);
    button(CancelBtn, "CancelBtn", QStringLiteral("Cancel "), CancelResult);
    layout->addLayout(buttons);
    connect(AnoDate, &QCheckBox::toggled, this, &TExportToGoogleDlg::RefreshButtons);
    connect(AnoIcon, &QCheckBox::toggled, this, &TExportToGoogleDlg::RefreshButtons);
    // Restoring comes after all widgets exist and have their defaults, so a choice with nothing
    // stored can keep the default set above.
    KMisc::LoadFormOptions(this);
    // A combo box reports -1 when nothing is selected; after a restore that ends so, the default
    // entry is put back.
    if (AnoDateFormat->currentIndex() < 0) AnoDateFormat->setCurrentIndex(4);
    if (AnoSize->currentIndex() < 0) AnoSize->setCurrentIndex(1);
    SetMode(Mode);
}

// Remembers the mode and derives from it every title, visibility and default button. It can be
// called repeatedly, since it sets each state outright instead of toggling it, and showEvent
// relies on that.
void TExportToGoogleDlg::SetMode(int mode) {
    Mode = mode;
    const char* titles[] = {"Exportation to Google Earth", "Timeline Annotations Settings", "Placemark bubble Settings"};
    // Clamping keeps the index inside the three titles: mode 0 gives index 0 and mode 7 gives
    // index 2. The visibility tests below compare the mode as it was passed.
    setWindowTitle(QString::fromLatin1(titles[std::clamp(mode, 1, 3) - 1]));
    DescriptionBox->setTitle(mode == 2 ? QStringLiteral("Annotation Memo") : QStringLiteral("Placemark Description"));
    const bool full = mode != 3;
    for (QCheckBox* c : {IsAddVar, PCodedSegment, PComment}) c->setVisible(full);
    OptionsBox->setVisible(mode == 1);
    AnnotationBox->setVisible(mode == 2);
    SaveBtn->setVisible(mode == 1);
    RunBtn->setVisible(mode == 1);
    OkBtn->setVisible(mode == 2);
    CancelBtn->setVisible(mode != 3);
    CloseBtn->setVisible(mode == 3);
    (mode == 1 ? SaveBtn : mode == 2 ? OkBtn : CloseBtn)->setDefault(true);
    // Enabled states depend on the check boxes and not on the mode, so they are worked out
    // separately, and before the size is fitted to what is left visible.
    RefreshButtons();
    adjustSize();
}

// The format follows the date box, and the icon choices and size follow the icon box. Disabled
// controls keep their values, so ticking the box again brings the former choice back.
void TExportToGoogleDlg::RefreshButtons() {
    AnoDateFormat->setEnabled(AnoDate->isChecked());
    isAll->setEnabled(AnoIcon->isChecked());
    NoDefault->setEnabled(AnoIcon->isChecked());
    AnoSize->setEnabled(AnoIcon->isChecked());
}

// Lets a caller simply assign Mode before showing the dialog. Spontaneous events come from the
// window system, for instance when a minimized window is restored, and need no new layout.
void TExportToGoogleDlg::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) SetMode(Mode);
    QDialog::showEvent(event);
}

// Covers the six sections a balloon knows; the additional variables, coded segment and memo boxes
// are passed on by hintOptions.
HyperlinkFrm::BalloonSections TExportToGoogleDlg::sections() const {
    HyperlinkFrm::BalloonSections s;
    s.description = PDescription->isChecked();
    s.time = PTime->isChecked();
    s.caseDesc = PCase->isChecked();
    s.document = PDocument->isChecked();
    s.code = PCode->isChecked();
    s.category = PCategory->isChecked();
    return s;
}

KmlExport::HintOptions TExportToGoogleDlg::hintOptions() const {
    KmlExport::HintOptions o;
    o.description = PDescription->isChecked();
    o.caseDesc = PCase->isChecked();
    o.document = PDocument->isChecked();
    o.time = PTime->isChecked();
    o.code = PCode->isChecked();
    o.category = PCategory->isChecked();
    // A ticked but disabled box counts as off here. Hiding a box in SetMode does not disable it,
    // so its tick still counts in mode 3.
    o.additionalVariables = IsAddVar->isEnabled() && IsAddVar->isChecked();
    o.codedSegment = PCodedSegment->isChecked();
    o.memo = PComment->isChecked();
    return o;
}

int TExportToGoogleDlg::dateFormat() const {
    return AnoDateFormat->currentIndex() < 0 ? 4 : AnoDateFormat->currentIndex();
}

// The entries rise by 8 from 16, so index 0 gives 16 and index 6 gives 64. With no selection, -1
// is raised to 0 and the result is 16. A change to the list of sizes must keep this step or change
// the formula.
int TExportToGoogleDlg::iconSize() const {
    return 8 * std::max(0, AnoSize->currentIndex()) + 16;
}

// Storing comes before the base call, which hides the dialog and emits finished, so code reacting
// to the close finds the settings written. QDialog's accept and reject end here too, so the
// choices are kept whichever way the dialog is left.
void TExportToGoogleDlg::done(int result) {
    KMisc::SaveFormOptions(this);
    QDialog::done(result);
}
