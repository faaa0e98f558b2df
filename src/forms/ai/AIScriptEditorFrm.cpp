/*
 * Lets the user write AI data scripts as files and choose which of them are offered. The editor
 * dialog moves one ScriptType between its fields and a file: fill puts a script into the fields,
 * script() reads it back, and LoadScript and SaveBtnClick hand it to the AIScriptFiles functions.
 * The fields are the working copy, and refresh re-reads them after an edit to decide whether Save
 * is enabled. The selection dialog lists the scripts of KMisc::AIScriptsPath with check marks,
 * opens the editor on one of them or on an empty form, and applies the marks in accept.
 */
#include "forms/ai/AIScriptEditorFrm.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QValidator>
#include <QVBoxLayout>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"

namespace {

// The descriptive name names a file: the characters a file name cannot hold are refused.
class NameValidator : public QValidator {
public:
    using QValidator::QValidator;
    // One forbidden character anywhere makes the whole input Invalid, so QLineEdit refuses the
    // keystroke that brought it in. Empty input is Acceptable here; whether the script can be
    // saved is settled by CanSave in refresh.
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (AIScriptFiles::IsForbiddenNameChar(c)) return Invalid;
        return Acceptable;
    }
};

QPlainTextEdit* Memo(QWidget* parent, int height, const QString& hint) {
    auto* m = new QPlainTextEdit(parent);
    m->setMaximumHeight(height);
    m->setToolTip(hint);
    return m;
}

const QString kLangTopic =
    QStringLiteral("Typing $LANG$ in the instruction will replace this placeholder with the language name set in the "
                   "project setting.\n\nTyping $TOPIC$ in the instruction will insert the data description set in the "
                   "project setting. ");

}  // namespace

// Creates the widgets first, connects them next and calls ClearForm last, because refresh reads
// the fields through script() and would meet null pointers if a signal reached it earlier.
TAIScriptEditorDlg::TAIScriptEditorDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AIScriptEditorDlg"));
    setWindowTitle(QStringLiteral("AI Script Creating"));
    resize(760, 700);
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    PublicName = new QLineEdit(this);
    PublicName->setToolTip(QStringLiteral("This will be the one displayed in the program"));
    // The line edit is the validator's parent and so deletes it; setValidator alone takes no
    // ownership.
    PublicName->setValidator(new NameValidator(PublicName));
    form->addRow(QStringLiteral("Descriptive name:"), PublicName);
    ShortName = new QLineEdit(this);
    ShortName->setToolTip(QStringLiteral("Short name used to identify procedure in logs"));
    form->addRow(QStringLiteral("Short name:"), ShortName);
    Description = Memo(this, 48, QStringLiteral("This field can be used to provide a detailed description of what the script is doing. "));
    form->addRow(QStringLiteral("Description: (optional)"), Description);
    Role = Memo(this, 48,
                QStringLiteral("Leaving this field empty will set the system context to the system default role.  \n"
                               "To overwrite the default role, simply type the new  role and instruction. \n"
                               "Typing $ROLE$ in this field will insert the default project role in your custom instruction."));
    form->addRow(QStringLiteral("Role: (optional)"), Role);
    MultipleTask = Memo(
        this, 80,
        QStringLiteral("Type the data description and instruction to be performed when analyzing text data from multiple "
                       "cases. It may require additional information on how the data is presented and what should be the "
                       "expected output format.  \n\nText from each case is preceded by a line containing the case number "
                       "enclosed between < and >, allowing the AI engine to recognize the text associated with different "
                       "case numbers and the software to recognize the different responses.\n\n") +
            kLangTopic);
    form->addRow(QStringLiteral("Instruction for analyzing multiple documents:"), MultipleTask);
    SingleTask = Memo(this, 80,
                      QStringLiteral("Type the description and instruction to be performed when analyzing a single document. \n\n") +
                          kLangTopic);
    form->addRow(QStringLiteral("Instruction for analyzing a single document:"), SingleTask);
    SingleLine = new QComboBox(this);
    // Yes must stay at index 0 and No at index 1: script() reads index 0 as true, and fill and
    // ClearForm set the index by number.
    SingleLine->addItems({QStringLiteral("Yes"), QStringLiteral("No")});
    form->addRow(QStringLiteral("Responses ore required to fit on a single line:"), SingleLine);
    Warning = Memo(this, 40,
                   QStringLiteral("Use this to display a warning about potential issues, limitations, or poor perfomance of "
                                  "some engines or models.  Leave empty if there is no known issue."));
    form->addRow(QStringLiteral("Warnings: (optional)"), Warning);
    Blocksize = new QSpinBox(this);
    // setValue clamps to this range, so a loaded script with a block size of 1000 shows 2000 and
    // one with 60000 shows 50000; the clamped value is what Save writes.
    Blocksize->setRange(2000, 50000);
    Blocksize->setSingleStep(1000);
    Blocksize->setToolTip(
        QStringLiteral("This specifies the maximum size of text (in tokens) sent in a single block.  If a document is "
                       "bigger that the maximum block size, it will be passed on its own in its entirety.\n\nSmall block "
                       "sizes will make the analysis process more responsive and reduce the risk of time-out, at the cost "
                       "of a slightly higher token usage (from 5% to 20%).  Larger blocks of data may provide more context."));
    form->addRow(QStringLiteral("Size of blocks (in tokens):"), Blocksize);
    VariableType = new QComboBox(this);
    VariableType->addItems(AIScriptFiles::VariableTypes());
    form->addRow(QStringLiteral("Expected variable type:"), VariableType);
    ValueLabelsLbl = new QLabel(QStringLiteral("Value labels:"), this);
    ValueLabels = Memo(this, 80,
                       QStringLiteral("Lexmetra will attempt to match the returned results with any of the following string "
                                      "values.  If a match is found, the software will store the results in the datafile, "
                                      "otherwise, the cell will be left empty.  \n\nAlternatively you can choose the STRING "
                                      "variable type instead and then convert it to NOMINAL/ORDINAL type."));
    form->addRow(ValueLabelsLbl, ValueLabels);
    SuggestedName = new QLineEdit(this);
    auto* suggestedLbl = new QLabel(QStringLiteral("Suggested name:"), this);
    form->addRow(suggestedLbl, SuggestedName);
    // Hidden but still in use: fill puts VariableName here and script() takes it back, so the name
    // survives loading and saving.
    suggestedLbl->hide();
    SuggestedName->hide();
    top->addLayout(form, 1);

    auto* buttons = new QHBoxLayout;
    SaveBtn = new QPushButton(QStringLiteral("Save"), this);
    auto* load = new QPushButton(QStringLiteral("Load"), this);
    auto* clear = new QPushButton(QStringLiteral("New"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    buttons->addWidget(SaveBtn);
    buttons->addWidget(load);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    buttons->addWidget(close);
    top->addLayout(buttons);
    connect(SaveBtn, &QPushButton::clicked, this, &TAIScriptEditorDlg::SaveBtnClick);
    connect(load, &QPushButton::clicked, this, &TAIScriptEditorDlg::LoadBtnClick);
    connect(clear, &QPushButton::clicked, this, &TAIScriptEditorDlg::ClearForm);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Only these fields and the variable type trigger refresh. If CanSave is to depend on another
    // field, that field must be connected too, or the Save button will lag behind it.
    for (QLineEdit* e : {PublicName, ShortName}) connect(e, &QLineEdit::textChanged, this, &TAIScriptEditorDlg::refresh);
    for (QPlainTextEdit* m : {MultipleTask, SingleTask, ValueLabels})
        connect(m, &QPlainTextEdit::textChanged, this, &TAIScriptEditorDlg::refresh);
    connect(VariableType, &QComboBox::currentIndexChanged, this, &TAIScriptEditorDlg::refresh);
    chooseScript = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Load"), folder, QStringLiteral("AI Data script (*.aiscrt)"));
    };
    ClearForm();
}

// Points Save back at the standard script folder, so a script started after a load does not land
// beside the loaded file. The closing refresh covers a form whose watched fields were empty
// already and sent no change signal.
void TAIScriptEditorDlg::ClearForm() {
    for (QLineEdit* e : {PublicName, ShortName, SuggestedName}) e->clear();
    for (QPlainTextEdit* m : {Description, Role, MultipleTask, SingleTask, Warning, ValueLabels}) m->clear();
    SingleLine->setCurrentIndex(1);
    Blocksize->setValue(AIScriptFiles::kDefaultBlocksize);
    VariableType->setCurrentIndex(0);
    saveFolder_ = KMisc::AIScriptsPath;
    refresh();
}

void TAIScriptEditorDlg::fill(const AIScriptFiles::ScriptType& s) {
    // The validator holds back typed input but not setText, so the name is cleaned before it goes
    // in.
    PublicName->setText(AIScriptFiles::CleanPublicName(s.PublicName));
    ShortName->setText(s.Name);
    Description->setPlainText(s.Description);
    Role->setPlainText(s.Role);
    MultipleTask->setPlainText(s.MultipleTask);
    SingleTask->setPlainText(s.SingleTask);
    SingleLine->setCurrentIndex(s.SingleLine ? 0 : 1);
    Warning->setPlainText(s.Warning);
    Blocksize->setValue(s.Blocksize);
    const int type = AIScriptFiles::VariableTypes().indexOf(s.Variable);
    // indexOf gives -1 for a type that is not listed, and max turns it into 0, the first type.
    VariableType->setCurrentIndex(std::max(0, type));
    SuggestedName->setText(s.VariableName);
    ValueLabels->setPlainText(s.ValueLabels);
    refresh();
}

// Builds the script from the fields and fixed values alone, so nothing else of a loaded file is
// carried over: TypeNo is 100 whatever was loaded, and TranslateVariable repeats Variable.
AIScriptFiles::ScriptType TAIScriptEditorDlg::script() const {
    AIScriptFiles::ScriptType s;
    s.PublicName = PublicName->text().trimmed();
    s.Name = ShortName->text().trimmed();
    s.TypeNo = 100;
    s.Description = Description->toPlainText();
    s.Role = Role->toPlainText();
    s.MultipleTask = MultipleTask->toPlainText();
    s.SingleTask = SingleTask->toPlainText();
    s.Warning = Warning->toPlainText();
    s.SingleLine = SingleLine->currentIndex() == 0;
    s.Blocksize = Blocksize->value();
    s.Variable = VariableType->currentText();
    s.TranslateVariable = s.Variable;
    s.VariableName = SuggestedName->text();
    // Labels go out only with the nominal type. Choosing another type hides the memo without
    // emptying it, so switching back shows the same labels.
    s.ValueLabels = s.Variable == AIScriptFiles::kNominalType ? ValueLabels->toPlainText() : QString();
    return s;
}

void TAIScriptEditorDlg::refresh() {
    const bool nominal = VariableType->currentText() == AIScriptFiles::kNominalType;
    ValueLabelsLbl->setVisible(nominal);
    ValueLabels->setVisible(nominal);
    AIScriptFiles::ScriptType s = script();
    // script() blanks the labels for the other types; the memo's text is put back so that CanSave
    // judges what the memo really holds.
    s.ValueLabels = ValueLabels->toPlainText();
    SaveBtn->setEnabled(AIScriptFiles::CanSave(s));
}

// When the file cannot be read, returns false with the fields and the save folder untouched. An
// unknown variable type does not fail the load: it is replaced before fill, which would otherwise
// pick the first type without a word.
bool TAIScriptEditorDlg::LoadScript(const QString& fileName) {
    AIScriptFiles::ScriptType s;
    if (!AIScriptFiles::RetrieveScriptInfo(fileName, s)) return false;
    if (!AIScriptFiles::VariableTypes().contains(s.Variable)) {
        KMisc::hvShowMessage(QStringLiteral("Variable type not found! It will be set to Document"));
        s.Variable = AIScriptFiles::kDocumentType;
    }
    fill(s);
    // From here on Save writes beside the loaded file: loading /a/b/x.aiscrt gives /a/b/.
    saveFolder_ = QFileInfo(fileName).path() + u'/';
    return true;
}

void TAIScriptEditorDlg::LoadBtnClick() {
    const QString name = chooseScript ? chooseScript(saveFolder_) : QString();
    if (name.isEmpty()) return;
    if (!LoadScript(name)) KMisc::hvShowMessage(QStringLiteral("This script cannot be loaded!"));
}

// Checks the state again because the method is public and can be called without a click on the
// button. The dialog stays open after saving.
void TAIScriptEditorDlg::SaveBtnClick() {
    refresh();
    if (!SaveBtn->isEnabled()) return;
    const AIScriptFiles::ScriptType s = script();
    QDir().mkpath(saveFolder_);
    // The file is named after the trimmed descriptive name, so a loaded script saved under another
    // name becomes a second file. Saving under the same name brings up the overwrite question, and
    // declining leaves the file as it was.
    const QString file = QDir(saveFolder_).filePath(s.PublicName + AIScriptFiles::kScriptExtension);
    if (QFile::exists(file) && !KMisc::Confirmer(QStringLiteral("Do you want to overwrite this script?"))) return;
    QString error;
    if (!AIScriptFiles::WriteScript(file, s, &error))
        KMisc::ErrorMessage(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(file) + QStringLiteral(": ") + error);
}

// Sends one key press per character, so the validator judges each by itself: a refused character
// is dropped and those after it still go in. sendEvent delivers at once, so descriptiveName() is
// current on return.
void TAIScriptEditorDlg::typeDescriptiveName(const QString& keys) {
    for (QChar c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(PublicName, &press);
    }
}

QString TAIScriptEditorDlg::descriptiveName() const { return PublicName->text(); }
bool TAIScriptEditorDlg::saveEnabled() const { return SaveBtn->isEnabled(); }
// isHidden follows the setVisible call in refresh, while isVisible would be false as long as the
// dialog itself is not on screen.
bool TAIScriptEditorDlg::valueLabelsShown() const { return !ValueLabels->isHidden(); }

// --- Script selection ------------------------------------------------------------------------------

TAIScriptSelectionDlg::TAIScriptSelectionDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AIScriptSelectionDlg"));
    setWindowTitle(QStringLiteral("Script Selection"));
    resize(420, 440);
    auto* top = new QVBoxLayout(this);
    top->addWidget(new QLabel(QStringLiteral("Choose scripts to display:"), this));
    Scripts = new QListWidget(this);
    top->addWidget(Scripts, 1);
    auto* row = new QHBoxLayout;
    EditBtn = new QPushButton(QStringLiteral("Edit"), this);
    auto* add = new QPushButton(QStringLiteral("New"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    row->addWidget(EditBtn);
    row->addWidget(add);
    row->addStretch(1);
    row->addWidget(buttons);
    top->addLayout(row);
    connect(EditBtn, &QPushButton::clicked, this, &TAIScriptSelectionDlg::EditBtnClick);
    connect(add, &QPushButton::clicked, this, &TAIScriptSelectionDlg::NewBtnClick);
    // The call is virtual, so OK reaches the accept below, which applies the check marks; Cancel
    // leaves the files alone.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(Scripts, &QListWidget::currentRowChanged, this, [this](int row) { EditBtn->setEnabled(row >= 0); });
    EditBtn->setEnabled(false);
}

// Both this dialog and the editor are shown through here, so one execDialog hook replaces exec()
// for either.
int TAIScriptSelectionDlg::runModal(QDialog* d) { return execDialog ? execDialog(d) : d->exec(); }

void TAIScriptSelectionDlg::fillList() {
    Scripts->clear();
    for (const AIScriptFiles::ScriptEntry& e : AIScriptFiles::ListScripts(KMisc::AIScriptsPath)) {
        auto* item = new QListWidgetItem(e.name, Scripts);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.shown ? Qt::Checked : Qt::Unchecked);
    }
    // Rebuilding the list drops the current row, so Edit goes off until a script is picked again.
    EditBtn->setEnabled(Scripts->currentRow() >= 0);
}

int TAIScriptSelectionDlg::Execute() {
    fillList();
    return runModal(this);
}

// Entries come in row order, so an entry's index equals its list row; EditBtnClick relies on this.
QVector<AIScriptFiles::ScriptEntry> TAIScriptSelectionDlg::entries() const {
    QVector<AIScriptFiles::ScriptEntry> out;
    for (int i = 0; i < Scripts->count(); ++i)
        out.push_back({Scripts->item(i)->text(), Scripts->item(i)->checkState() == Qt::Checked});
    return out;
}

// Applies the marks before closing. Scripts that could not be moved are named in a message, but
// the dialog still closes as accepted.
void TAIScriptSelectionDlg::accept() {
    const QStringList failed = AIScriptFiles::ApplySelection(KMisc::AIScriptsPath, entries());
    if (!failed.isEmpty())
        KMisc::hvShowMessage(QStringLiteral("These scripts could not be moved:\n") + failed.join(u'\n'));
    QDialog::accept();
}

void TAIScriptSelectionDlg::EditBtnClick() {
    const int row = Scripts->currentRow();
    if (row < 0) return;
    const AIScriptFiles::ScriptEntry entry = entries().value(row);
    TAIScriptEditorDlg editor(this);
    // Loaded before the editor shows, so an unreadable file gives a message instead of an empty
    // form.
    if (!editor.LoadScript(AIScriptFiles::ScriptFile(KMisc::AIScriptsPath, entry))) {
        KMisc::hvShowMessage(QStringLiteral("This script cannot be loaded!"));
        return;
    }
    if (editorOpened) editorOpened(editor);
    runModal(&editor);
    // The editor may have saved a script under a new name, so the list is read again whatever
    // result the dialog gave.
    fillList();
}

void TAIScriptSelectionDlg::NewBtnClick() {
    TAIScriptEditorDlg editor(this);
    editor.ClearForm();
    if (editorOpened) editorOpened(editor);
    runModal(&editor);
    fillList();
}

void TAIScriptSelectionDlg::setShown(const QString& name, bool shown) {
    for (int i = 0; i < Scripts->count(); ++i)
        if (Scripts->item(i)->text() == name) Scripts->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

// If several items share the name, the last becomes current; without a match the current row
// stays.
void TAIScriptSelectionDlg::select(const QString& name) {
    for (int i = 0; i < Scripts->count(); ++i)
        if (Scripts->item(i)->text() == name) Scripts->setCurrentRow(i);
}

bool TAIScriptSelectionDlg::editEnabled() const { return EditBtn->isEnabled(); }
