/*
 * Asks for a free question and keeps a separate history for each purpose. Execute loads the
 * history of the purpose and runs the dialog, accept adds the question to it in memory and puts it
 * in AICustomQuestion, and done writes the history back however the dialog ends. The question and
 * the history list share one place, and dropDown switches between them and keeps the arrow button
 * in step.
 */
#include "forms/ai/AIQuestionsFrm.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/AIScriptFiles.h"

TAIQuestionsDlg::TAIQuestionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AIQuestionsDlg"));
    setWindowTitle(QStringLiteral("AI Custom Questions"));
    resize(560, 300);
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Question:"), this));
    head->addStretch(1);
    DropBtn = new QToolButton(this);
    DropBtn->setText(QStringLiteral("\u25BC"));
    DropBtn->setToolTip(QStringLiteral("Select previous AI query"));
    DropBtn->setCheckable(true);
    head->addWidget(DropBtn);
    top->addLayout(head);
    // The history lies at the question's place and comes to the front only while it is open.
    auto* stack = new QGridLayout;
    Question = new QPlainTextEdit(this);
    HistoryList = new QListWidget(this);
    // Both widgets go into cell 0,0, so the list opens in the very space of the question and the
    // dialog keeps its shape.
    stack->addWidget(HistoryList, 0, 0);
    stack->addWidget(Question, 0, 0);
    HistoryList->hide();
    HistoryList->installEventFilter(this);
    top->addLayout(stack, 1);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Question, &QPlainTextEdit::textChanged, this, &TAIQuestionsDlg::refresh);
    connect(DropBtn, &QToolButton::toggled, this, &TAIQuestionsDlg::dropDown);
    connect(HistoryList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { chooseHistory(HistoryList->row(item)); });
    // No text has changed yet, so this first call is what disables OK for the empty question.
    refresh();
}

// Resets the text and the list from any earlier run. After a cancel, AICustomQuestion is not
// touched here, so the caller must look at the result before using it.
int TAIQuestionsDlg::Execute(const QString& purpose) {
    purpose_ = purpose;
    Question->clear();
    history_ = AIScriptFiles::LoadHistory(purpose_);
    HistoryList->clear();
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (const QString& q : std::as_const(history_)) HistoryList->addItem(AIScriptFiles::HistoryCaption(q));
    DropBtn->setEnabled(!history_.isEmpty());
    dropDown(false);
    refresh();
    return execDialog ? execDialog(this) : exec();
}

// At least 10 characters must remain after trimming: "Why now?" has 8 and keeps OK disabled, "Why
// so few?" has 11 and enables it.
void TAIQuestionsDlg::refresh() { OKBtn->setEnabled(Question->toPlainText().trimmed().size() > 9); }

void TAIQuestionsDlg::accept() {
    if (!okEnabled()) return;
    const QString q = Question->toPlainText().trimmed();
    // The history must be changed before QDialog::accept, because that calls done, which saves it.
    AIScriptFiles::AddToHistory(history_, q);
    AICustomQuestion = q;
    QDialog::accept();
}

void TAIQuestionsDlg::done(int result) {
    // Reached by both OK and Cancel; after a cancel the history is written as it was loaded. The
    // purpose is empty until Execute has run, and then there is nowhere to save to.
    if (!purpose_.isEmpty()) AIScriptFiles::SaveHistory(purpose_, history_);
    QDialog::done(result);
}

void TAIQuestionsDlg::setQuestion(const QString& text) { Question->setPlainText(text); }
bool TAIQuestionsDlg::okEnabled() const { return OKBtn->isEnabled(); }

QStringList TAIQuestionsDlg::historyCaptions() const {
    QStringList out;
    for (int i = 0; i < HistoryList->count(); ++i) out << HistoryList->item(i)->text();
    return out;
}

void TAIQuestionsDlg::chooseHistory(int row) {
    if (row < 0 || row >= history_.size()) return;
    Question->setPlainText(history_[row]);
    // Also releases the arrow button, which is still pressed when a row is picked.
    dropDown(false);
}

void TAIQuestionsDlg::dropDown(bool open) {
    HistoryList->setVisible(open);
    Question->setVisible(!open);
    if (open) HistoryList->raise();
    // dropDown is also called from code, and without the blocker setChecked would fire toggled and
    // enter this method again.
    const QSignalBlocker block(DropBtn);
    DropBtn->setChecked(open);
}

// A child of a dialog not yet shown is never visible, so the button's state answers in that case.
bool TAIQuestionsDlg::historyShown() const { return HistoryList->isVisible() || (!isVisible() && DropBtn->isChecked()); }

bool TAIQuestionsDlg::eventFilter(QObject* watched, QEvent* event) {
    // The list goes back behind the question when the mouse leaves it.
    if (watched == HistoryList && event->type() == QEvent::Leave) dropDown(false);
    // The event is only watched: passing it on lets the list handle the leave as usual.
    return QDialog::eventFilter(watched, event);
}
