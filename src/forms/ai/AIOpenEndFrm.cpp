/*
 * Gathers the choices for coding open-ended answers, keeps them between openings and hands them to
 * a `run` callback. The constructor builds the widgets, restores the stored choices, then connects
 * the change signals and refreshes once. One method reads all the widgets into an options record,
 * and both the test for OK and the run use it, so they agree on what was chosen. OK stores the
 * choices, hides the window, runs and then closes, and the destructor stores them again.
 */
#include "forms/ai/AIOpenEndFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/ai/CodeChecklist.h"
#include "forms/codebook/CodebookDialogs.h"

namespace {
const QString kOpenEndedSection = QStringLiteral("AI-OPEN_ENDED");
// Stands in for line breaks in the stored topic. Reading and writing must use the same mark, or
// the lines of the topic would not come back.
const QChar kLineMark(0x2020);
}  // namespace

// The code tree is kept by reference for the picker, so it has to outlive the dialog.
TAIOpenEndedDlg::TAIOpenEndedDlg(const QStringList& variables, const QString& current,
                                 const codebook::CodeTreeModel& codes, QWidget* parent)
    : QDialog(parent), codeTree_(codes) {
    setObjectName(QStringLiteral("AIOpenEndedDlg"));
    setWindowTitle(QStringLiteral("AI Coding of open-ended"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Document variable:"), this));
    TextList_ = new QComboBox(this);
    TextList_->addItems(variables);
    // A current variable that is not listed gives -1 from indexOf, which is raised to 0 to choose
    // the first entry. With an empty list nothing is selected, the variable name stays empty and
    // OK is disabled.
    TextList_->setCurrentIndex(std::max<qsizetype>(0, variables.indexOf(current)));
    layout->addWidget(TextList_);
    Uncoded_ = new QCheckBox(QStringLiteral("Uncoded documents only"), this);
    layout->addWidget(Uncoded_);
    layout->addWidget(new QLabel(QStringLiteral("Those documents are..."), this));
    Topic_ = new QPlainTextEdit(this);
    Topic_->setFixedHeight(70);
    layout->addWidget(Topic_);
    // The helper builds the group and returns its widgets, which are kept as members because the
    // options, the signals and the refresh below all use them.
    const TCodeKindGroup kind = BuildCodeKindGroup(this, QStringLiteral("AI generated codes"), 160, codes);
    Inductive_ = kind.inductive;
    Existing_ = kind.existing;
    Codes_ = kind.codes;
    SpeedButton3 = kind.picker;
    Description_ = kind.description;
    layout->addWidget(kind.box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(SpeedButton3, &QToolButton::clicked, this, &TAIOpenEndedDlg::SpeedButton3Click);
    // Restored before the change signals are connected, so filling the widgets does not set off
    // their handlers. The RefreshButtons call at the end of the constructor catches up.
    readOptions();
    connect(buttons, &QDialogButtonBox::accepted, this, &TAIOpenEndedDlg::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(TextList_, &QComboBox::currentIndexChanged, this, &TAIOpenEndedDlg::RefreshButtons);
    connect(Topic_, &QPlainTextEdit::textChanged, this, &TAIOpenEndedDlg::RefreshButtons);
    connect(Inductive_, &QRadioButton::toggled, this, &TAIOpenEndedDlg::RefreshButtons);
    connect(Existing_, &QRadioButton::toggled, this, &TAIOpenEndedDlg::RefreshButtons);
    connect(Codes_, &QListWidget::itemChanged, this, [this] {
        // Ticking a code chooses the existing codes, as the code picker does.
        if (!Existing_->isChecked()) Existing_->setChecked(true);
        // Needed when the existing codes were chosen already: no toggle fires then, yet the number
        // of ticked codes has changed.
        RefreshButtons();
    });
    RefreshButtons();
    resize(520, 560);
}

// Choices are stored on cancel too, not just on OK. The child widgets can still be read here,
// because Qt deletes them later, in the base class destructor.
TAIOpenEndedDlg::~TAIOpenEndedDlg() {
    writeOptions();
}

// Without stored values the window starts with an empty topic, all documents, categories proposed
// by the model and no descriptions. The ticked codes are not among the stored choices.
void TAIOpenEndedDlg::readOptions() {
    Uncoded_->setChecked(KMisc::GetLpjOption(kOpenEndedSection, QStringLiteral("Uncoded"), false));
    Topic_->setPlainText(KMisc::WithReturn(
        KMisc::GetLpjOption(kOpenEndedSection, QStringLiteral("Topic text"), QString()), kLineMark));
    (KMisc::GetLpjOption(kOpenEndedSection, QStringLiteral("Inductive"), true) ? Inductive_ : Existing_)
        ->setChecked(true);
    Description_->setChecked(KMisc::GetLpjOption(kOpenEndedSection, QStringLiteral("Description"), false));
}

void TAIOpenEndedDlg::writeOptions() {
    // With no file name set there is nowhere to keep the options, so the choices last as long as
    // the window.
    if (KMisc::LpjFile.isEmpty()) return;
    KMisc::SetLpjOption(kOpenEndedSection, QStringLiteral("Uncoded"), Uncoded_->isChecked());
    KMisc::SetLpjOption(kOpenEndedSection, QStringLiteral("Topic text"),
                        KMisc::NoReturn(Topic_->toPlainText(), kLineMark));
    KMisc::SetLpjOption(kOpenEndedSection, QStringLiteral("Inductive"), Inductive_->isChecked());
    KMisc::SetLpjOption(kOpenEndedSection, QStringLiteral("Description"), Description_->isChecked());
}

// The topic is trimmed here, so blanks around it neither count towards its required length nor
// reach the run.
AIOpenEnded::Options TAIOpenEndedDlg::options() const {
    AIOpenEnded::Options o;
    o.variable = TextList_->currentText();
    o.topic = Topic_->toPlainText().trimmed();
    o.uncodedOnly = Uncoded_->isChecked();
    o.inductive = Inductive_->isChecked();
    o.includeDescription = Description_->isChecked();
    o.pickedCodes = CheckedCodes(Codes_);
    return o;
}

void TAIOpenEndedDlg::RefreshButtons() {
    const AIOpenEnded::Options o = options();
    // The topic needs more than 10 characters: "restaurant" has 10 and is refused, "restaurants"
    // has 11 and passes. Existing codes require at least two ticks, while the inductive choice
    // requires none.
    OKBtn_->setEnabled(!o.variable.isEmpty() && o.topic.size() > 10 &&
                       (o.inductive || o.pickedCodes.size() >= 2));
    // Disabling the box leaves its tick in place, so options() can report a description even when
    // the inductive choice is active.
    Description_->setEnabled(Existing_->isChecked());
}

// The state is computed again first, as this can be called without a click. The choices are stored
// before the run begins. The window hides so that it does not stand behind the windows of the run,
// and its widgets can still be read while hidden. accept comes last, after `run` has returned.
void TAIOpenEndedDlg::OKBtnClick() {
    RefreshButtons();
    if (!OKBtn_->isEnabled()) return;
    writeOptions();
    hide();
    if (run) run(options());
    accept();
}

void TAIOpenEndedDlg::setTopic(const QString& text) {
    Topic_->setPlainText(text);
}
// An unknown name clears the selection, which leaves the variable empty and disables OK.
void TAIOpenEndedDlg::selectVariable(const QString& name) {
    TextList_->setCurrentIndex(TextList_->findText(name));
}
void TAIOpenEndedDlg::setInductive(bool inductive) {
    (inductive ? Inductive_ : Existing_)->setChecked(true);
}
void TAIOpenEndedDlg::setUncodedOnly(bool on) {
    Uncoded_->setChecked(on);
}
void TAIOpenEndedDlg::checkCode(const QString& name, bool on) {
    CheckCode(Codes_, name, on);
}
bool TAIOpenEndedDlg::okEnabled() const {
    return OKBtn_->isEnabled();
}
bool TAIOpenEndedDlg::descriptionEnabled() const {
    return Description_->isEnabled();
}

// Existing codes are chosen before the picker opens and stay chosen whatever is picked. The
// refresh at the end brings OK in line with the ticks.
void TAIOpenEndedDlg::SpeedButton3Click() {
    Existing_->setChecked(true);
    TSelectTreeForm::PickInto(this, Codes_, codeTree_);
    RefreshButtons();
}
