/*
 * Builds two dialogs that gather what to send to the model and pass it to a `run` callback set by
 * the caller. Changes in the widgets lead to a refresh that decides whether OK is enabled, and the
 * OK handler tests that same state before it calls `run`. In the first dialog the callback's
 * result decides whether the window closes, while the second stays open after a run. The setters
 * write into the widgets themselves, so values set from code pass through the same signals and the
 * same OK test as typed ones.
 */
#include "forms/ai/AIExtractFrm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Selects the current variable, or the first one when the name is not listed. With A and B listed
// and C current, the choice falls on A. An empty list gets index -1, which the refresh methods
// take as a reason to disable OK.
QComboBox* DocumentList(const QStringList& variables, const QString& current, QWidget* parent) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QStringLiteral("DocList"));
    list->addItems(variables);
    const int at = int(variables.indexOf(current));
    list->setCurrentIndex(at >= 0 ? at : (variables.isEmpty() ? -1 : 0));
    return list;
}

// Cancel is connected here because it means the same in both dialogs. OK is handed back through
// the reference so that each dialog can connect its own handler. The row has no parent until the
// caller adds it to a layout, which then takes ownership.
QHBoxLayout* OkCancel(QDialog* dialog, QPushButton*& ok) {
    ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral(" Cancel"), dialog);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

TAIExtractDlg::TAIExtractDlg(const QStringList& documentVariables, const QString& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AIExtractDlg"));
    setWindowTitle(QStringLiteral("AI Extraction / Summarization"));
    DocList = DocumentList(documentVariables, current, this);
    auto* task = new QGroupBox(QStringLiteral("Task:"), this);
    Extraction = new QRadioButton(QStringLiteral("Text extraction"), task);
    Summary = new QRadioButton(QStringLiteral("Summary"), task);
    Extraction->setChecked(true);
    auto* taskRow = new QHBoxLayout(task);
    taskRow->addWidget(Extraction);
    taskRow->addWidget(Summary);
    SubjectLabel = new QLabel(this);
    TopicText = new QPlainTextEdit(this);
    TopicText->setObjectName(QStringLiteral("TopicText"));
    // Qt makes radio buttons exclusive among those with the same parent. The two group boxes
    // therefore keep the pairs independent, and choosing all cases leaves the task as it was.
    auto* analyze = new QGroupBox(QStringLiteral("Analyze:"), this);
    CurrentCase = new QRadioButton(QStringLiteral("Current case"), analyze);
    AllCases = new QRadioButton(QStringLiteral("All cases"), analyze);
    CurrentCase->setChecked(true);
    auto* analyzeRow = new QHBoxLayout(analyze);
    analyzeRow->addWidget(CurrentCase);
    analyzeRow->addWidget(AllCases);
    StoreLabel = new QLabel(QStringLiteral("Store in variable:"), this);
    Varname = new QLineEdit(this);
    Varname->setObjectName(QStringLiteral("Varname"));
    // At most 10 characters, and from the keyboard only letters, digits and underscores, because
    // the text becomes the name of a variable in the case table.
    Varname->setMaxLength(10);
    Varname->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), Varname));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Document:"), this), 0, 0);
    grid->addWidget(DocList, 0, 1);
    auto* storeRow = new QHBoxLayout;
    storeRow->addWidget(StoreLabel);
    storeRow->addWidget(Varname);
    storeRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(task);
    layout->addWidget(SubjectLabel);
    layout->addWidget(TopicText, 1);
    layout->addWidget(analyze);
    layout->addLayout(storeRow);
    layout->addLayout(OkCancel(this, OKBtn));
    resize(520, 380);

    // Upper case is applied while the user types. The signal textEdited does not fire for setText,
    // so this handler does not call itself. setText moves the cursor to the end, so the position
    // is put back: typing b between the letters of AC gives ABC with the cursor still after B.
    connect(Varname, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int at = Varname->cursorPosition();
        Varname->setText(text.toUpper());
        Varname->setCursorPosition(at);
    });
    // Switching a pair toggles both of its buttons and so refreshes twice, which is harmless
    // because RefreshButtons computes everything afresh from the widgets.
    for (QRadioButton* b : {Extraction, Summary, CurrentCase, AllCases}) connect(b, &QRadioButton::toggled, this, &TAIExtractDlg::RefreshButtons);
    connect(TopicText, &QPlainTextEdit::textChanged, this, &TAIExtractDlg::RefreshButtons);
    connect(Varname, &QLineEdit::textChanged, this, &TAIExtractDlg::RefreshButtons);
    connect(DocList, &QComboBox::currentIndexChanged, this, &TAIExtractDlg::RefreshButtons);
    connect(OKBtn, &QPushButton::clicked, this, &TAIExtractDlg::OKBtnClick);
    // The initial choices were made before the signals were connected, so the first state has to
    // be computed by hand. It comes last because it touches the labels, the name field and OK,
    // which must all exist.
    RefreshButtons();
}

// Takes a snapshot of the widgets. The name is trimmed and put in upper case, the subject is
// passed as typed, and the name is filled in even when only the current case is chosen.
TAIExtractDlg::Choices TAIExtractDlg::choices() const {
    Choices c;
    c.variable = DocList->currentText();
    c.summary = Summary->isChecked();
    c.subject = TopicText->toPlainText();
    c.allCases = AllCases->isChecked();
    c.newName = Varname->text().trimmed().toUpper();
    return c;
}

void TAIExtractDlg::RefreshButtons() {
    const bool summary = Summary->isChecked();
    SubjectLabel->setText(summary ? QStringLiteral("Create a summary on...    (leave empty for a generic summary)")
                                  : QStringLiteral("Extract from the following document(s)..."));
    const bool all = AllCases->isChecked();
    StoreLabel->setEnabled(all);
    Varname->setEnabled(all);
    // An extraction needs more than 3 characters of subject after trimming, so "abc" is too short
    // and "food" will do, while a summary may go without one. A name of at least 2 characters is
    // required for all cases, but for the current case the field is disabled and its content does
    // not matter.
    OKBtn->setEnabled(DocList->currentIndex() >= 0 &&
                      (TopicText->toPlainText().trimmed().size() > 3 || summary) &&
                      (Varname->text().trimmed().size() > 1 || CurrentCase->isChecked()));
}

// The method is public and can be called without a click, so it checks the button's state itself.
// The dialog stays up while `run` works and closes when that returns true, or at once when no
// callback is set.
void TAIExtractDlg::OKBtnClick() {
    if (!OKBtn->isEnabled()) return;
    if (!run || run(choices())) accept();
}

void TAIExtractDlg::focusName() { Varname->setFocus(); }

void TAIExtractDlg::setSummary(bool summary) { (summary ? Summary : Extraction)->setChecked(true); }

void TAIExtractDlg::setSubject(const QString& text) { TopicText->setPlainText(text); }

void TAIExtractDlg::setAllCases(bool all) { (all ? AllCases : CurrentCase)->setChecked(true); }

// setText does not raise textEdited, so the upper case of the typing handler has to be applied
// here too. The validator does not filter text set this way, but the length limit still cuts it.
void TAIExtractDlg::setNewName(const QString& text) {
    Varname->setText(text.toUpper());
}

// A name that is not in the list gives index -1, which clears the choice and disables OK.
void TAIExtractDlg::chooseVariable(const QString& name) { DocList->setCurrentIndex(DocList->findText(name)); }

bool TAIExtractDlg::okEnabled() const { return OKBtn->isEnabled(); }

bool TAIExtractDlg::nameEnabled() const { return Varname->isEnabled(); }

QString TAIExtractDlg::newName() const { return Varname->text(); }

QString TAIExtractDlg::subjectCaption() const { return SubjectLabel->text(); }

// --- The text extractor ------------------------------------------------------------------------

TAIExtractorDlg::TAIExtractorDlg(const QStringList& documentVariables, const QString& current, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AIExtractorDlg"));
    setWindowTitle(QStringLiteral("AI Text Extractor"));
    DocList = DocumentList(documentVariables, current, this);
    Memo2 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    // An example list the dialog shows beside the user's own; it is never read.
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setPlainText(QStringLiteral("ENTERTAINMENT SYSTEM\nFOOD\nSEAT\nLUGGAGE ALLOWING\nBAGAGE DELIVERY\nONBOARD SERVICE:"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Document:"), this));
    top->addWidget(DocList, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Memo2, 2);
    layout->addWidget(Memo1, 1);
    layout->addLayout(OkCancel(this, OKBtn));
    resize(480, 420);
    connect(Memo2, &QPlainTextEdit::textChanged, this, &TAIExtractorDlg::refresh);
    connect(DocList, &QComboBox::currentIndexChanged, this, &TAIExtractorDlg::refresh);
    connect(OKBtn, &QPushButton::clicked, this, &TAIExtractorDlg::OKBtnClick);
    // Sets the first state of OK, since the signals connected above report later changes only.
    refresh();
}

// Elements made of blanks and line breaks alone count as empty. The trimming is for this test, and
// `run` receives the text as typed.
void TAIExtractorDlg::refresh() {
    OKBtn->setEnabled(DocList->currentIndex() >= 0 && !Memo2->toPlainText().trimmed().isEmpty());
}

// There is no accept here, so the dialog keeps its list and its elements after a run and closes
// through Cancel.
void TAIExtractorDlg::OKBtnClick() {
    if (!OKBtn->isEnabled()) return;
    if (run) run(DocList->currentText(), Memo2->toPlainText());
}

void TAIExtractorDlg::chooseVariable(const QString& name) { DocList->setCurrentIndex(DocList->findText(name)); }

void TAIExtractorDlg::setElements(const QString& text) { Memo2->setPlainText(text); }

bool TAIExtractorDlg::okEnabled() const { return OKBtn->isEnabled(); }
