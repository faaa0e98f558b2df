/*
 * Lets the user pick text variables, a task, a scope and an output, and hands them over as one
 * Choices value. The widgets hold the state, and choices() reads them afresh each time; only the
 * loaded task is kept beside them, in task_, and ScriptListChange keeps it in step with the script
 * list. Changes to the widgets end in RefreshButtons, which decides whether OK can be pressed. OK
 * calls run and closes the window only if that agrees, and closing by either button stores the
 * options through done().
 */
#include "forms/ai/AIDocTransformFrm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ai/AITransform.h"
#include "core/KMiscMessages.h"

using AITransform::kOwnQuestion;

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
    // The list and task_ start out in agreement on the user's own question, so the window is
    // consistent even before SetScripts is called.
    scripts_->addItem(kOwnQuestion);
    warning_ = new QPushButton(QStringLiteral("!"), what);
    warning_->setToolTip(QStringLiteral("Warning!"));
    warning_->setFixedWidth(28);
    warning_->setEnabled(false);
    auto* scriptRow = new QHBoxLayout;
    scriptRow->addWidget(scripts_, 1);
    scriptRow->addWidget(warning_);
    form->addRow(QStringLiteral("Script:"), scriptRow);
    task_ = AITransform::OwnQuestionTask();
    auto* scope = new QHBoxLayout;
    current_ = new QRadioButton(QStringLiteral("Current case only"), what);
    all_ = new QRadioButton(QStringLiteral("All cases"), what);
    // Radio buttons exclude each other within one parent: current_ and all_ under this box, and
    // show_, store_ and both_ under the output box, so the two choices stay independent.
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

    // textEdited comes only from the user's typing, so the setText inside does not call this
    // again. setText moves the cursor to the end, hence the saved position; without it, typing in
    // the middle of a name would jump.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int pos = name_->cursorPosition();
        name_->setText(t.toUpper());
        name_->setCursorPosition(pos);
        RefreshButtons();
    });
    connect(vars_, &QListWidget::itemChanged, this, &TAIDocTransformDlg::RefreshButtons);
    // activated is sent for a user's pick, not when code changes the index, so code that selects a
    // script must call ScriptListChange itself.
    connect(scripts_, &QComboBox::activated, this, &TAIDocTransformDlg::ScriptListChange);
    connect(warning_, &QPushButton::clicked, this, &TAIDocTransformDlg::WarningBtnClick);
    for (QRadioButton* r : {current_, all_, show_, store_, both_})
        connect(r, &QRadioButton::toggled, this, &TAIDocTransformDlg::RefreshButtons);
    resize(520, 460);
    RefreshButtons();
}

TAIDocTransformDlg::~TAIDocTransformDlg() = default;

void TAIDocTransformDlg::applyOptions() {
    // Read once a run of the program; later openings keep the dialog's own choices.
    if (optionsRead_) return;
    optionsRead_ = true;
    const AITransform::Options o = AITransform::ReadOptions();
    setAllCases(o.allCases);
    setOutput(o.output);
}

// The folder is joined directly to the script's name later, so it must end with a path separator.
void TAIDocTransformDlg::SetScripts(const QString& scriptsFolder) {
    folder_ = scriptsFolder;
    // Read before the list is cleared and before applyOptions sets optionsRead_. The first time it
    // is the script stored in the program settings, later the one now selected.
    const QString before = optionsRead_ ? scripts_->currentText() : AITransform::ReadOptions().script;
    {
        QSignalBlocker block(scripts_);
        scripts_->clear();
        scripts_->addItems(AITransform::ScriptChoices(scriptsFolder));
    }
    applyOptions();
    const int at = scripts_->findText(before);
    // A script that is gone gives -1 from findText, and the first entry is taken instead.
    scripts_->setCurrentIndex(at >= 0 ? at : 0);
    ScriptListChange();
}

void TAIDocTransformDlg::ScriptListChange() {
    const QString name = scripts_->currentText();
    if (name == kOwnQuestion) {
        task_ = AITransform::OwnQuestionTask();
        scripts_->setToolTip(QString());
        warning_->setToolTip(QString());
        warning_->setEnabled(false);
        typeLabel_->setText(AITransform::TypeLabel(task_, true));
    } else {
        // Read into a local, so a failed read leaves task_ as it was.
        AIScriptFiles::ScriptType t;
        if (!AIScriptFiles::RetrieveScriptInfo(folder_ + name + AIScriptFiles::kScriptExtension, t)) {
            // The task chosen before stays in use.
            KMisc::hvShowMessage(QStringLiteral("Not a valid script"));
            // Selects the entry that matches the task still in use. If none does, the last entry
            // is selected and the task becomes the user's own question to go with it.
            const int at = scripts_->findText(task_.PublicName);
            const QSignalBlocker block(scripts_);
            scripts_->setCurrentIndex(at >= 0 ? at : scripts_->count() - 1);
            if (at < 0) task_ = AITransform::OwnQuestionTask();
        } else {
            task_ = t;
            scripts_->setToolTip(t.Description);
            warning_->setEnabled(!t.Warning.trimmed().isEmpty());
            warning_->setToolTip(t.Warning);
            typeLabel_->setText(AITransform::TypeLabel(t, false));
        }
    }
    RefreshButtons();
}

void TAIDocTransformDlg::WarningBtnClick() {
    if (!task_.Warning.trimmed().isEmpty()) KMisc::hvShowMessage(task_.Warning);
}

// QDialog's accept and reject both end here, so the script, scope and output are stored after
// Cancel too. The checked variables and the new name are not stored.
void TAIDocTransformDlg::done(int result) {
    const Choices c = choices();
    AITransform::Options o;
    o.script = scripts_->currentText();
    o.allCases = c.allCases;
    o.output = c.output;
    AITransform::WriteOptions(o);
    QDialog::done(result);
}

void TAIDocTransformDlg::SetVariables(const QStringList& textVariables) {
    // Taken before the list is cleared, since the check marks exist only in its items. With A and
    // B checked and a new list of B and C, only B comes back checked.
    const QStringList before = choices().variables;
    // Setting flags and check states would send itemChanged for each item; the single
    // RefreshButtons at the end replaces those calls.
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
    c.task = task_;
    c.ownQuestion = scripts_->currentText() == kOwnQuestion;
    c.allCases = all_->isChecked();
    // StoreVariable is the fallback when neither of the other two buttons is checked. The output
    // is reported for the current case as well, although its buttons are then disabled.
    c.output = show_->isChecked() ? ShowText : both_->isChecked() ? Both : StoreVariable;
    c.newName = name_->text().trimmed().toUpper();
    return c;
}

// OK needs a checked variable, a selected script and, only when all cases are to be stored, a name
// of at least two characters. For all cases with "Do both", "A" keeps OK disabled and "AB" enables
// it; for the current case, or when answers are only shown, the name does not matter.
void TAIDocTransformDlg::RefreshButtons() {
    const Choices c = choices();
    output_->setEnabled(c.allCases);
    for (QRadioButton* r : {show_, store_, both_}) r->setEnabled(c.allCases);
    ok_->setEnabled(!c.variables.isEmpty() && scripts_->currentIndex() >= 0 &&
                    (c.newName.size() >= 2 || !c.allCases || c.output == ShowText));
}

void TAIDocTransformDlg::OKBtnClick() {
    // The method is public and can be called without a click, so the button's state is tested here
    // too.
    if (!ok_->isEnabled()) return;
    // Without a run function the window simply closes as accepted. When run returns false it stays
    // open with its choices untouched.
    if (!run || run(choices())) accept();
}

// A changed mark sends itemChanged, so OK follows as it does after a user's tick. A name not in
// the list changes nothing.
void TAIDocTransformDlg::checkVariable(const QString& name, bool on) {
    for (int i = 0; i < vars_->count(); ++i)
        if (vars_->item(i)->text() == name) vars_->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}
void TAIDocTransformDlg::chooseScript(const QString& name) {
    // An unknown name leaves the selection where it was, and the call below then loads the current
    // script again.
    scripts_->setCurrentText(name);
    ScriptListChange();
}
QStringList TAIDocTransformDlg::scriptNames() const {
    QStringList out;
    for (int i = 0; i < scripts_->count(); ++i) out << scripts_->itemText(i);
    return out;
}
bool TAIDocTransformDlg::warningEnabled() const { return warning_->isEnabled(); }
QString TAIDocTransformDlg::typeLabel() const { return typeLabel_->text(); }
QString TAIDocTransformDlg::scriptHint() const { return scripts_->toolTip(); }
// Checking one button unchecks the other, and their toggled signals refresh OK; the current choice
// is never cleared directly, as an exclusive button cannot simply be unchecked.
void TAIDocTransformDlg::setAllCases(bool all) { (all ? all_ : current_)->setChecked(true); }
// Values other than ShowText and Both select storing, the same fallback as in choices().
void TAIDocTransformDlg::setOutput(int output) {
    (output == ShowText ? show_ : output == Both ? both_ : store_)->setChecked(true);
}
void TAIDocTransformDlg::setNewName(const QString& name) {
    // setText sends no textEdited, so the upper-casing and the refresh done for typed text are
    // repeated here.
    name_->setText(name.toUpper());
    RefreshButtons();
}
bool TAIDocTransformDlg::okEnabled() const { return ok_->isEnabled(); }
