/*
 * Asks for the settings of an AI sentiment run and hands them over as one Options value. The
 * constructor builds the controls, restores the saved choices and then connects the signals that
 * follow changes. From there, a change that bears on OK ends in RefreshButtons(), which takes a
 * snapshot with options() and switches the button and the dependent fields. OKBtnClick() saves and
 * passes a snapshot to `run`. The destructor saves once more, so the choices outlast a Cancel too.
 */
#include "forms/ai/AISentimentFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include "codebook/CodeTreeModel.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/ai/CodeChecklist.h"
#include "forms/codebook/CodebookDialogs.h"

namespace {
const QString kSentimentSection = QStringLiteral("AI-SENTIMENT");
// NoReturn() and WithReturn() must both get this mark, or a saved topic of several lines would not
// read back as typed.
const QChar kSentimentLineMark(0x2020);
}  // namespace

// Drops foreign characters, then leading digits, and cuts last, so the digits do not use up the
// length. With a length of 10, "123abcdefghijk" gives "abcdefghij"; cutting first would leave
// "abcdefg". Accented letters vanish, and digits alone give an empty name.
QString TAISentimentDlg::CleanName(const QString& text, int maxLength) {
    QString out;
    for (QChar c : text)
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_')
            out += c;
    while (!out.isEmpty() && out[0].isDigit()) out.remove(0, 1);
    return out.left(maxLength).trimmed();
}

TAISentimentDlg::TAISentimentDlg(const QStringList& variables, const QString& current,
                                 const codebook::CodeTreeModel& codes, QWidget* parent)
    : QDialog(parent), codeTree_(codes) {
    setObjectName(QStringLiteral("AISentimentDlg"));
    setWindowTitle(QStringLiteral("AI Sentiment Analysis"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Document variable:"), this));
    TextList_ = new QComboBox(this);
    TextList_->addItems(variables);
    // indexOf() gives -1 for a name not in the list, which becomes 0, the first variable. With no
    // variables the combo stays empty and OK stays off.
    TextList_->setCurrentIndex(std::max<qsizetype>(0, variables.indexOf(current)));
    layout->addWidget(TextList_);
    Uncoded_ = new QCheckBox(QStringLiteral("Uncoded documents only"), this);
    layout->addWidget(Uncoded_);
    layout->addWidget(new QLabel(QStringLiteral("Those documents are..."), this));
    Topic_ = new QPlainTextEdit(this);
    Topic_->setFixedHeight(56);
    layout->addWidget(Topic_);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Sentiment scale:"), this), 0, 0);
    Scale_ = new QComboBox(this);
    Scale_->addItems({QStringLiteral("Two levels (Neg/Pos)"), QStringLiteral("Three levels (Neg/Neu/Pos)"),
                      QStringLiteral("Five levels (Very Neg to Very Pos)")});
    grid->addWidget(Scale_, 0, 1);
    Score_ = new QCheckBox(QStringLiteral("Store sentiment score:"), this);
    grid->addWidget(Score_, 1, 0);
    VarName_ = new QLineEdit(this);
    grid->addWidget(VarName_, 1, 1);
    ProsCons_ = new QCheckBox(QStringLiteral("Extract and store pros and cons          Prefix:"), this);
    grid->addWidget(ProsCons_, 2, 0);
    Prefix_ = new QLineEdit(this);
    grid->addWidget(Prefix_, 2, 1);
    layout->addLayout(grid);
    // Only letters, digits and "_" can be typed; the leading digits go when the text changes.
    const auto* validator =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), this);
    VarName_->setValidator(validator);
    Prefix_->setValidator(validator);
    // These limits must match the 10 and 6 given to CleanName() in readOptions() and in the
    // setters.
    VarName_->setMaxLength(10);
    Prefix_->setMaxLength(6);
    Coding_ = new QCheckBox(QStringLiteral("Feature recognition && Analysis"), this);
    layout->addWidget(Coding_);
    const TCodeKindGroup kind = BuildCodeKindGroup(this, QStringLiteral("AI generated features"), 120, codes);
    Inductive_ = kind.inductive;
    Existing_ = kind.existing;
    Codes_ = kind.codes;
    SpeedButton3 = kind.picker;
    Description_ = kind.description;
    layout->addWidget(kind.box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(SpeedButton3, &QToolButton::clicked, this, &TAISentimentDlg::SpeedButton3Click);
    // Needs all the widgets in place, and comes before the toggles are connected, so that no
    // RefreshButtons() runs on half-restored choices. The call at the end of the constructor makes
    // up for it.
    readOptions();
    connect(buttons, &QDialogButtonBox::accepted, this, &TAISentimentDlg::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QCheckBox* b : {Score_, ProsCons_, Coding_})
        connect(b, &QCheckBox::toggled, this, &TAISentimentDlg::RefreshButtons);
    connect(Inductive_, &QRadioButton::toggled, this, &TAISentimentDlg::RefreshButtons);
    connect(TextList_, &QComboBox::currentIndexChanged, this, &TAISentimentDlg::RefreshButtons);
    // textEdited follows the user's edits, not setText(), so writing back the clean text does not
    // call this again. The validator lets a leading digit pass, so "1st" becomes "st" here.
    for (QLineEdit* e : {VarName_, Prefix_})
        connect(e, &QLineEdit::textEdited, this, [this, e] {
            const QString clean = CleanName(e->text(), e->maxLength());
            if (clean != e->text()) e->setText(clean);
            RefreshButtons();
        });
    connect(Codes_, &QListWidget::itemChanged, this, [this] {
        // Picking codes chooses the existing codes; none picked goes back to generated features.
        (options().pickedCodes.isEmpty() ? Inductive_ : Existing_)->setChecked(true);
        RefreshButtons();
    });
    RefreshButtons();
    resize(520, 600);
}

// The child widgets can still be read here, because the QWidget base deletes them later.
TAISentimentDlg::~TAISentimentDlg() {
    writeOptions();
}

void TAISentimentDlg::readOptions() {
    Uncoded_->setChecked(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Uncoded"), false));
    Topic_->setPlainText(KMisc::WithReturn(
        KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Topic text"), QString()), kSentimentLineMark));
    // The box has the entries 0 to 2. A stored 7 becomes 2; an index out of range would leave
    // nothing selected.
    Scale_->setCurrentIndex(
        std::clamp(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Scale"), 2), 0, 2));
    Score_->setChecked(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Score"), false));
    VarName_->setText(
        CleanName(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("VarName"), QString()), 10)
            .toUpper());
    ProsCons_->setChecked(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("ProsCons"), false));
    Prefix_->setText(
        CleanName(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Prefix"), QString()), 6).toUpper());
    Coding_->setChecked(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Coding"), true));
    (KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Inductive"), true) ? Inductive_ : Existing_)
        ->setChecked(true);
    Description_->setChecked(KMisc::GetLpjOption(kSentimentSection, QStringLiteral("Description"), false));
}

void TAISentimentDlg::writeOptions() {
    // Without a project file there is nowhere to keep the choices, and the destructor calls this
    // even then. The picked codes are not among the values written.
    if (KMisc::LpjFile.isEmpty()) return;
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Uncoded"), Uncoded_->isChecked());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Topic text"),
                        KMisc::NoReturn(Topic_->toPlainText(), kSentimentLineMark));
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Scale"), Scale_->currentIndex());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Score"), Score_->isChecked());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("VarName"), VarName_->text().toUpper());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("ProsCons"), ProsCons_->isChecked());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Prefix"), Prefix_->text().toUpper());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Coding"), Coding_->isChecked());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Inductive"), Inductive_->isChecked());
    KMisc::SetLpjOption(kSentimentSection, QStringLiteral("Description"), Description_->isChecked());
}

// The fields keep the case as typed and the names turn to upper case here, so take them from this
// copy. Later edits do not change it.
TAISentimentDlg::Options TAISentimentDlg::options() const {
    Options o;
    o.variable = TextList_->currentText();
    o.uncodedOnly = Uncoded_->isChecked();
    o.topic = Topic_->toPlainText().trimmed();
    o.scale = Scale_->currentIndex();
    o.score = Score_->isChecked();
    o.scoreName = VarName_->text().toUpper();
    o.prosCons = ProsCons_->isChecked();
    o.prefix = Prefix_->text().toUpper();
    o.coding = Coding_->isChecked();
    o.inductive = Inductive_->isChecked();
    o.description = Description_->isChecked();
    o.pickedCodes = CheckedCodes(Codes_);
    return o;
}

// OK needs a variable, at least one of score, pros and cons or features, and a name of two or more
// characters for each of the first two that is on. With features on and existing codes chosen, at
// least two codes must be picked: a single one leaves OK off, as does a score named "A".
void TAISentimentDlg::RefreshButtons() {
    const Options o = options();
    bool ok = !o.variable.isEmpty() && (o.inductive || !o.coding || o.pickedCodes.size() >= 2) &&
              (o.score || o.prosCons || o.coding);
    if (o.score && o.scoreName.size() < 2)
        ok = false;
    else if (o.prosCons && o.prefix.size() < 2)
        ok = false;
    OKBtn_->setEnabled(ok);
    Inductive_->setEnabled(o.coding);
    Existing_->setEnabled(o.coding);
    Codes_->setEnabled(o.coding);
    SpeedButton3->setEnabled(o.coding);
    Description_->setEnabled(o.coding && !o.inductive);
    VarName_->setEnabled(o.score);
    Prefix_->setEnabled(o.prosCons);
}

// Can be called directly, so the state is worked out again and an incomplete choice stops here.
// Saving comes before `run`, so the choices are stored however the run ends; accept() waits until
// it returns.
void TAISentimentDlg::OKBtnClick() {
    RefreshButtons();
    if (!OKBtn_->isEnabled()) return;
    writeOptions();
    hide();
    if (run) run(options());
    accept();
}

void TAISentimentDlg::setTopic(const QString& text) {
    Topic_->setPlainText(text);
}
void TAISentimentDlg::setScale(int scale) {
    Scale_->setCurrentIndex(scale);
}
// setText() sends no textEdited, so the name is cleaned and the buttons are refreshed by hand, as
// in setProsCons().
void TAISentimentDlg::setScore(bool on, const QString& name) {
    Score_->setChecked(on);
    VarName_->setText(CleanName(name, 10));
    RefreshButtons();
}
void TAISentimentDlg::setProsCons(bool on, const QString& prefix) {
    ProsCons_->setChecked(on);
    Prefix_->setText(CleanName(prefix, 6));
    RefreshButtons();
}
void TAISentimentDlg::setCoding(bool on, bool inductive) {
    Coding_->setChecked(on);
    (inductive ? Inductive_ : Existing_)->setChecked(true);
    RefreshButtons();
}
// A changed tick reaches the itemChanged handler, which refreshes the buttons and also switches
// between generated and existing codes. A call after setCoding() can therefore overturn its
// `inductive` choice.
void TAISentimentDlg::checkCode(const QString& name, bool on) {
    CheckCode(Codes_, name, on);
}
bool TAISentimentDlg::okEnabled() const {
    return OKBtn_->isEnabled();
}

// Existing codes are chosen before the picker opens, so the choice stands if the list comes back
// unchanged. If ticks change, the itemChanged handler decides.
void TAISentimentDlg::SpeedButton3Click() {
    Existing_->setChecked(true);
    TSelectTreeForm::PickInto(this, Codes_, codeTree_);
    RefreshButtons();
}
