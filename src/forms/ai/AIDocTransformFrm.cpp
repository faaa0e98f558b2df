#include "forms/ai/AIDocTransformFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
const QString kOwnQuestion = QStringLiteral("ASK YOUR OWN QUESTION...");
}

TAIDocTransformDlg::TAIDocTransformDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AIDocTransformDlg"));
    setWindowTitle(QStringLiteral("Text Transformation"));
    auto* top = new QVBoxLayout(this);

    auto* what = new QGroupBox(QStringLiteral("What to analyze or transform:"), this);
    auto* form = new QFormLayout(what);
    vars_ = new QListWidget(what);
    vars_->setMaximumHeight(110);
    form->addRow(QStringLiteral("Text variables:"), vars_);
    scripts_ = new QComboBox(what);
    scripts_->addItem(kOwnQuestion);
    form->addRow(QStringLiteral("Script:"), scripts_);
    question_ = new QPlainTextEdit(what);
    question_->setMaximumHeight(80);
    question_->setPlaceholderText(QStringLiteral("The question asked of each case"));
    form->addRow(QStringLiteral("Question:"), question_);
    auto* scope = new QHBoxLayout;
    current_ = new QRadioButton(QStringLiteral("Current case only"), what);
    all_ = new QRadioButton(QStringLiteral("All cases"), what);
    all_->setChecked(true);
    scope->addWidget(current_);
    scope->addWidget(all_);
    form->addRow(scope);
    top->addWidget(what);

    output_ = new QGroupBox(QStringLiteral("Output:"), this);
    auto* out = new QVBoxLayout(output_);
    show_ = new QRadioButton(QStringLiteral("Show in text dialog box"), output_);
    store_ = new QRadioButton(QStringLiteral("Store results in a new variable:"), output_);
    both_ = new QRadioButton(QStringLiteral("Do both"), output_);
    store_->setChecked(true);
    name_ = new QLineEdit(output_);
    name_->setMaxLength(10);
    name_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]{0,10}")), name_));
    typeLabel_ = new QLabel(QStringLiteral("of type [document]"), output_);
    auto* storeRow = new QHBoxLayout;
    storeRow->addWidget(store_);
    storeRow->addWidget(name_);
    storeRow->addWidget(typeLabel_);
    out->addWidget(show_);
    out->addLayout(storeRow);
    out->addWidget(both_);
    top->addWidget(output_);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QStringLiteral("Cancel "), QDialogButtonBox::RejectRole);
    top->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, &TAIDocTransformDlg::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = name_->cursorPosition();
        name_->setText(t.toUpper());
        name_->setCursorPosition(pos);
        RefreshButtons();
    });
    connect(vars_, &QListWidget::itemChanged, this, &TAIDocTransformDlg::RefreshButtons);
    connect(question_, &QPlainTextEdit::textChanged, this, &TAIDocTransformDlg::RefreshButtons);
    for (QRadioButton* r : {current_, all_, show_, store_, both_})
        connect(r, &QRadioButton::toggled, this, &TAIDocTransformDlg::RefreshButtons);
    resize(520, 460);
    RefreshButtons();
}

TAIDocTransformDlg::~TAIDocTransformDlg() = default;

void TAIDocTransformDlg::SetVariables(const QStringList& textVariables) {
    const QStringList before = choices().variables;
    QSignalBlocker block(vars_);
    vars_->clear();
    for (const QString& v : textVariables) {
        auto* item = new QListWidgetItem(v, vars_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(before.contains(v) ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
}

TAIDocTransformDlg::Choices TAIDocTransformDlg::choices() const {
    Choices c;
    for (int i = 0; i < vars_->count(); ++i)
        if (vars_->item(i)->checkState() == Qt::Checked) c.variables << vars_->item(i)->text();
    c.question = question_->toPlainText().trimmed();
    c.allCases = all_->isChecked();
    c.output = show_->isChecked() ? ShowText : both_->isChecked() ? Both : StoreVariable;
    c.newName = name_->text().trimmed().toUpper();
    return c;
}

void TAIDocTransformDlg::RefreshButtons() {
    const Choices c = choices();
    output_->setEnabled(c.allCases);
    ok_->setEnabled(!c.variables.isEmpty() && !c.question.isEmpty() &&
                    (c.newName.size() >= 2 || !c.allCases || c.output == ShowText));
}

void TAIDocTransformDlg::OKBtnClick() {
    if (!ok_->isEnabled()) return;
    if (!run || run(choices())) accept();
}

void TAIDocTransformDlg::checkVariable(const QString& name, bool on) {
    for (int i = 0; i < vars_->count(); ++i)
        if (vars_->item(i)->text() == name) vars_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
void TAIDocTransformDlg::setQuestion(const QString& text) { question_->setPlainText(text); }
void TAIDocTransformDlg::setAllCases(bool all) { (all ? all_ : current_)->setChecked(true); }
void TAIDocTransformDlg::setOutput(int output) {
    (output == ShowText ? show_ : output == Both ? both_ : store_)->setChecked(true);
}
void TAIDocTransformDlg::setNewName(const QString& name) {
    name_->setText(name.toUpper());
    RefreshButtons();
}
bool TAIDocTransformDlg::okEnabled() const { return ok_->isEnabled(); }
