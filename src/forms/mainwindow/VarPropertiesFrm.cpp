/*
 * Shows one variable at a time and writes its descriptions, value labels and missing values back
 * when the user moves on or closes. LoadLabels fills the pages from the shared variable list and
 * SaveModifications stores them, guided by change flags. Commands that rename, resize, convert or
 * reorder save first, do their work and then load again, so the pages show the result. Labels may
 * belong to a linked variable, so the number of the shown variable and that of the label owner are
 * kept apart. The small dialogs only collect input.
 */
#include "forms/mainwindow/VarPropertiesFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>
#include <exception>

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace MainUnit;

namespace {
// The LinkTo entry for a variable with labels of its own. It is recognised by its text and stored
// as -1.
const QString kNone = QStringLiteral("<none>");

// The one field of the small dialogs above an OK and a Cancel button; returns the OK button.
QPushButton* fieldWithOkCancel(QDialog* dialog, QWidget* field) {
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(field);
    box->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return ok;
}
}

// ---- TLabelOrderDlg -----------------------------------------------------------------------------

TLabelOrderDlg::TLabelOrderDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LabelOrderDlg"));
    setWindowTitle(QStringLiteral("Label Reordering"));
    setSizeGripEnabled(true);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // Rows can also be dragged. Both ways change the list itself, and the caller reads the new
    // order from there.
    ListBox1->setDragDropMode(QAbstractItemView::InternalMove);
    UpBtn = new QPushButton(QStringLiteral("Up"), this);
    DownBtn = new QPushButton(QStringLiteral("Down"), this);
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* side = new QVBoxLayout;
    side->addWidget(UpBtn);
    side->addWidget(DownBtn);
    side->addStretch();
    side->addWidget(OkBtn);
    side->addWidget(cancel);
    auto* box = new QHBoxLayout(this);
    box->addWidget(ListBox1, 1);
    box->addLayout(side);
    connect(UpBtn, &QPushButton::clicked, this, [this] { Move(-1); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { Move(1); });
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Moves the current row by delta and does nothing without a current row or beyond either end.
void TLabelOrderDlg::Move(int delta) {
    const int from = ListBox1->currentRow();
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= ListBox1->count()) return;
    // The item is taken out before it is put back, so the target counts in the shortened list. For
    // A, B, C with B moved down, taking B leaves A, C, and inserting at 2 gives A, C, B.
    ListBox1->insertItem(to, ListBox1->takeItem(from));
    // Keeps the moved item current, so that repeated clicks carry the same label further.
    ListBox1->setCurrentRow(to);
}

// ---- TSetNameDlg --------------------------------------------------------------------------------

TSetNameDlg::TSetNameDlg(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetNameDlg"));
    setWindowTitle(QStringLiteral("Rename variable ") + name);
    VarName = new QLineEdit(name, this);
    VarName->setObjectName(QStringLiteral("VarName"));
    // Ten characters, the same limit as the pattern below with its one letter and up to nine more.
    VarName->setMaxLength(10);
    // Upper-case letters, digits and "_", beginning with a letter.
    VarName->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z][A-Za-z0-9_]{0,9}")), VarName));
    // The pattern lets small letters in because they are raised only afterwards, here. textEdited
    // reports the user's typing and not setText, so the handler does not call itself. setText
    // moves the cursor to the end, hence the saved position.
    connect(VarName, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = VarName->cursorPosition();
        VarName->setText(t.toUpper());
        VarName->setCursorPosition(at);
    });
    OkBtn = fieldWithOkCancel(this, VarName);
}

// ---- TResizeStringDlg ---------------------------------------------------------------------------

TResizeStringDlg::TResizeStringDlg(int size, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ResizeStringDlg"));
    setWindowTitle(QStringLiteral("Resize string variable"));
    SizeVar = new QSpinBox(this);
    SizeVar->setObjectName(QStringLiteral("SizeVar"));
    // The range must come before the value: a new spin box ends at 99, so a size of 200 set first
    // would be cut to 99.
    SizeVar->setRange(1, 1000);
    SizeVar->setValue(size);
    OkBtn = fieldWithOkCancel(this, SizeVar);
}

// ---- TVarPropertiesDlg --------------------------------------------------------------------------

TVarPropertiesDlg::TVarPropertiesDlg(TAdsTable& table, QWidget* parent) : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("VarPropertiesDlg"));
    setWindowTitle(QStringLiteral("Variable Editor"));
    setSizeGripEnabled(true);
    OvcNotebook1 = new QTabWidget(this);
    OvcNotebook1->setObjectName(QStringLiteral("OvcNotebook1"));

    auto* page1 = new QWidget;
    propertiesPage_ = page1;
    page1->setObjectName(QStringLiteral("Page1"));
    TypeLabel = new QLabel(page1);
    TypeLabel->setObjectName(QStringLiteral("TypeLabel"));
    ShortDescS = new QLineEdit(page1);
    ShortDescS->setObjectName(QStringLiteral("ShortDescS"));
    LongDescS = new QLineEdit(page1);
    LongDescS->setObjectName(QStringLiteral("LongDescS"));
    isReadOnly = new QCheckBox(QStringLiteral("Read only"), page1);
    isReadOnly->setObjectName(QStringLiteral("isReadOnly"));
    RenameBtn = new QPushButton(QStringLiteral("Rename"), page1);
    RenameBtn->setObjectName(QStringLiteral("RenameBtn"));
    ResizeBtn = new QPushButton(QStringLiteral("Resize"), page1);
    ResizeBtn->setObjectName(QStringLiteral("ResizeBtn"));
    ChangeToRTF = new QPushButton(QStringLiteral("Change to RTF"), page1);
    ChangeToRTF->setObjectName(QStringLiteral("ChangeToRTF"));
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(TypeLabel);
    typeRow->addWidget(ResizeBtn);
    typeRow->addWidget(ChangeToRTF);
    typeRow->addStretch();
    auto* form = new QFormLayout(page1);
    form->addRow(QStringLiteral("Type:"), typeRow);
    form->addRow(QStringLiteral("Short description:"), ShortDescS);
    form->addRow(QStringLiteral("Long description:"), LongDescS);
    form->addRow(isReadOnly);
    form->addRow(RenameBtn);

    valuesPage_ = new QWidget;
    valuesPage_->setObjectName(QStringLiteral("Page2"));
    LabelList = new QListWidget(valuesPage_);
    LabelList->setObjectName(QStringLiteral("LabelList"));
    LabelList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TheLabel = new QLineEdit(valuesPage_);
    TheLabel->setObjectName(QStringLiteral("TheLabel"));
    AddBtn = new QPushButton(QStringLiteral("Add"), valuesPage_);
    RemoveBtn = new QPushButton(QStringLiteral("Remove"), valuesPage_);
    EditBtn = new QPushButton(QStringLiteral("Edit"), valuesPage_);
    ReorderBtn = new QPushButton(QStringLiteral("Reorder"), valuesPage_);
    LinkTo = new QComboBox(valuesPage_);
    LinkTo->setObjectName(QStringLiteral("LinkTo"));
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {AddBtn, RemoveBtn, EditBtn, ReorderBtn}) side->addWidget(b);
    side->addStretch();
    auto* lists = new QHBoxLayout;
    lists->addWidget(LabelList, 1);
    lists->addLayout(side);
    auto* values = new QVBoxLayout(valuesPage_);
    values->addWidget(TheLabel);
    values->addLayout(lists);
    auto* link = new QHBoxLayout;
    link->addWidget(new QLabel(QStringLiteral("Link to values in:"), valuesPage_));
    link->addWidget(LinkTo, 1);
    values->addLayout(link);

    missingPage_ = new QWidget;
    missingPage_->setObjectName(QStringLiteral("MissingValuePage"));
    Missing1 = new QLineEdit(missingPage_);
    Missing2 = new QLineEdit(missingPage_);
    Missing3 = new QLineEdit(missingPage_);
    auto* missing = new QFormLayout(missingPage_);
    int n = 0;
    for (QLineEdit* e : {Missing1, Missing2, Missing3}) {
        e->setObjectName(QStringLiteral("Missing%1").arg(++n));
        e->setMaxLength(20);
        missing->addRow(QStringLiteral("Missing value %1:").arg(n), e);
        // textEdited leaves out texts set by the program, so filling the fields in LoadLabels does
        // not count as a change.
        connect(e, &QLineEdit::textEdited, this, [this] { MissingChanged = true; });
    }

    // The pages live with the dialog; a load shows those the variable has.
    for (QWidget* page : {propertiesPage_, valuesPage_, missingPage_}) {
        page->setParent(this);
        page->hide();
    }
    PrevBtn = new QPushButton(QStringLiteral("<"), this);
    NextBtn = new QPushButton(QStringLiteral(">"), this);
    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(PrevBtn);
    bottom->addWidget(NextBtn);
    bottom->addStretch();
    bottom->addWidget(CloseBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(OvcNotebook1);
    box->addLayout(bottom);

    // textChanged is used here because AddClick empties the field by code, and the Add button must
    // follow that too.
    connect(TheLabel, &QLineEdit::textChanged, this, &TVarPropertiesDlg::UpdateButtons);
    connect(LabelList, &QListWidget::itemSelectionChanged, this, &TVarPropertiesDlg::UpdateButtons);
    connect(AddBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::AddClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::RemoveClick);
    connect(EditBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::EditClick);
    connect(ReorderBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::ReorderClick);
    connect(RenameBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::RenameClick);
    connect(ResizeBtn, &QPushButton::clicked, this, &TVarPropertiesDlg::ResizeBtnClick);
    connect(ChangeToRTF, &QPushButton::clicked, this, &TVarPropertiesDlg::ChangeToRTFClick);
    connect(PrevBtn, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(NextBtn, &QPushButton::clicked, this, [this] { Step(1); });
    // Closing by this button stores the changes; there is no button that drops them.
    connect(CloseBtn, &QPushButton::clicked, this, [this] {
        SaveModifications();
        accept();
    });
    // A new link takes effect at once, so that LoadLabels can show the labels of the variable
    // linked to. LoadLabels lowers LabelsChanged, so the flag has to be raised after it, or the
    // link would not be saved.
    connect(LinkTo, &QComboBox::currentTextChanged, this, [this](const QString& name) {
        // LoadLabels empties and refills this box, and those changes must not be taken for the
        // user's choice.
        if (LoadingVar || CurrentVarNo < 0) return;
        KMisc::NVar[size_t(CurrentVarNo)]->LinkToVar = name == kNone ? -1 : KMisc::GetVarNo(name);
        LoadLabels(CurrentVarS);
        LabelsChanged = true;
    });
}

// Each dialog this editor opens goes through here, so a caller that sets execDialog can answer
// them all in place of exec.
int TVarPropertiesDlg::run(QDialog* d) {
    return execDialog ? execDialog(d) : d->exec();
}

void TVarPropertiesDlg::log(const QString& code, const QString& text, const QString& details) {
    if (keepLog) keepLog(code, text, details, 3);
}

// Makes the named variable the current one and fills all pages from it. LoadingVar is raised
// throughout and has to be lowered on each way out. An unknown name leaves CurrentVarNo negative,
// which makes SaveModifications do nothing.
void TVarPropertiesDlg::LoadLabels(const QString& name) {
    LoadingVar = true;
    CurrentVarS = name;
    CurrentVarNo = KMisc::GetVarNo(name);
    CurrentVarLabelNo = CurrentVarNo;
    if (CurrentVarNo < 0) {
        LoadingVar = false;
        return;
    }
    KMisc::VariableInfo* v = KMisc::NVar[size_t(CurrentVarNo)].get();
    isReadOnly->setChecked(v->ReadOnly);
    ShortDescS->setText(v->Description);
    LongDescS->setText(v->LongDesc);
    const QString type = VariableTypeText(table_, name);
    // Doubled ampersands are shown as single ones. The comparisons below use the text as it came,
    // so they must keep to its original spelling.
    TypeLabel->setText(QString(type).replace(QStringLiteral("&&"), QStringLiteral("&")));
    ResizeBtn->setVisible(type.startsWith(QStringLiteral("String")) || type.startsWith(QStringLiteral("Unicode")));
    ChangeToRTF->setVisible(type == QStringLiteral("Plain text"));
    const bool anyLabel = KMisc::AnyLabel(CurrentVarNo);
    const bool hasMissing = type.startsWith(QStringLiteral("String")) || type.startsWith(QStringLiteral("Unicode")) ||
                            type == QStringLiteral("Integer") || type == QStringLiteral("Nominal/Ordinal") ||
                            type == QStringLiteral("Floating point");
    while (OvcNotebook1->count() > 0) OvcNotebook1->removeTab(0);
    // The tabs are put together anew for each variable. removeTab does not delete a page, so the
    // same three widgets can return with their contents.
    OvcNotebook1->addTab(propertiesPage_, QStringLiteral("Properties"));
    if (anyLabel) OvcNotebook1->addTab(valuesPage_, QStringLiteral("Values"));
    if (hasMissing) OvcNotebook1->addTab(missingPage_, QStringLiteral("Missing values"));
    OvcNotebook1->setCurrentIndex(0);

    LinkTo->clear();
    LinkTo->addItem(kNone);
    // Offers only other variables that hold labels themselves, so a variable cannot be linked to
    // itself or to one without labels.
    for (const auto& other : KMisc::NVar)
        if (other->Name != name && !other->ValueLabel.isEmpty()) LinkTo->addItem(other->Name);
    LinkTo->setCurrentIndex(0);
    // If the table begins with this field, stepping back ends at variable 1 instead of 0. At
    // variable 1 the button is then disabled, while it would otherwise still lead to 0.
    const bool recordIdFirst = table_.FieldCount() > 0 && table_.Fields()[0]->FieldName() == QStringLiteral("R3C_N0");
    PrevBtn->setEnabled(CurrentVarNo > (recordIdFirst ? 1 : 0));
    NextBtn->setEnabled(CurrentVarNo < int(KMisc::NVar.size()) - 1);
    // A valid link makes the other variable the label owner, and the list below shows its labels.
    // A number outside the list is treated like no link.
    if (v->LinkToVar >= 0 && v->LinkToVar < int(KMisc::NVar.size())) {
        CurrentVarLabelNo = v->LinkToVar;
        LinkTo->setCurrentText(KMisc::NVar[size_t(v->LinkToVar)]->Name);
    }
    // A shared pointer to the label owner. ReorderClick reads it right after a load, so it must be
    // set before this method returns.
    KMisc::TempVar = KMisc::NVar[size_t(CurrentVarLabelNo)].get();
    LabelList->clear();
    LabelList->addItems(ShownLabels(KMisc::TempVar->ValueLabel));
    setWindowTitle(QStringLiteral("Variable Properties Editor - ") + name);
    Missing1->setText(v->Missing1);
    Missing2->setText(v->Missing2);
    Missing3->setText(v->Missing3);
    LoadingVar = false;
    LabelsChanged = false;
    MissingChanged = false;
    // Raised with every load, so SaveModifications stores the descriptions and the read-only mark
    // without tracking edits to them. The other two flags start lowered.
    DescChanged = true;
    UpdateButtons();
}

// Removing works on any number of selected labels, editing needs exactly one, and reordering needs
// at least two in the list.
void TVarPropertiesDlg::UpdateButtons() {
    const int selected = int(LabelList->selectedItems().size());
    RemoveBtn->setEnabled(selected > 0);
    EditBtn->setEnabled(selected == 1);
    AddBtn->setEnabled(!TheLabel->text().trimmed().isEmpty());
    ReorderBtn->setEnabled(LabelList->count() > 1);
}

void TVarPropertiesDlg::AddClick() {
    const QString label = TheLabel->text().trimmed();
    if (label.isEmpty()) return;
    // The label goes only into the shown list; SaveModifications passes the list on to the
    // variable.
    LabelList->addItem(label);
    LabelsChanged = true;
    log(QStringLiteral("VAL"), label);
    // Emptying the field calls UpdateButtons, which disables Add and counts the longer list for
    // Reorder.
    TheLabel->clear();
}

void TVarPropertiesDlg::RemoveClick() {
    QString removed;
    // Runs from the end, so that taking a row out does not shift the rows still to be visited. The
    // log text therefore names the lowest label first: removing A and C gives "C A ".
    for (int i = LabelList->count() - 1; i >= 0; --i)
        if (LabelList->item(i)->isSelected()) {
            removed += LabelList->item(i)->text() + u' ';
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete LabelList->takeItem(i);
        }
    LabelsChanged = true;
    log(QStringLiteral("VDV"), removed);
}

void TVarPropertiesDlg::EditClick() {
    QListWidgetItem* item = LabelList->currentItem();
    if (!item) return;
    QInputDialog prompt(this);
    prompt.setWindowTitle(QStringLiteral("Edit label"));
    prompt.setLabelText(QStringLiteral("Label:"));
    prompt.setTextValue(item->text());
    if (run(&prompt) != QDialog::Accepted) return;
    const QString now = prompt.textValue().trimmed();
    // The log entry and EditLabel both need the old text, which is still in the item; it may be
    // replaced only after them.
    log(QStringLiteral("VEV"), KMisc::Bold(QStringLiteral("Rename: ")) + item->text() + QStringLiteral("\r\n") +
                                   KMisc::Bold(QStringLiteral("Into: ")) + now);
    // Unlike adding and removing, a rename is passed on at once and for the label owner, so that
    // old and new text are known as a pair. The list alone would not show which label became
    // which.
    EditLabel(CurrentVarLabelNo, item->text(), now);
    item->setText(now);
    LabelsChanged = true;
}

// Writes the pages to the current variable, one group for each raised flag. It reads the widgets,
// so it must run before LoadLabels replaces their contents. Errors are shown here and do not reach
// the caller.
void TVarPropertiesDlg::SaveModifications() {
    if (CurrentVarNo < 0) return;
    try {
        KMisc::VariableInfo* v = KMisc::NVar[size_t(CurrentVarNo)].get();
        if (DescChanged) {
            v->Description = ShortDescS->text();
            v->LongDesc = LongDescS->text();
            v->ReadOnly = isReadOnly->isChecked();
            KMisc::SaveStructure();
        }
        if (LabelsChanged) {
            v->LinkToVar = LinkTo->currentText() == kNone ? -1 : KMisc::GetVarNo(LinkTo->currentText());
            QStringList listed;
            for (int i = 0; i < LabelList->count(); ++i) listed << LabelList->item(i)->text();
            // The list is saved under the label owner's number, so with a link the labels go to
            // the linked variable and not to the shown one.
            SaveLabelList(CurrentVarLabelNo, listed);
            // The case list is affected only when its description uses the variable as a
            // placeholder. For a variable named CITY the template is searched for "{CITY}" in any
            // letter case.
            if (descriptionTemplate && descriptionTemplate->contains(u'{' + CurrentVarS + u'}', Qt::CaseInsensitive))
                RefreshCaseList = true;
            KMisc::SaveStructure();
            KMisc::SaveValueLabels();
        }
        if (MissingChanged) {
            std::array<QString, 3> e{Missing1->text().trimmed(), Missing2->text().trimmed(), Missing3->text().trimmed()};
            std::array<int, 3> lists{0, 0, 0};
            FixMissing(e, lists);
            // The values are read back after FixMissing and cut to 20 characters, the same limit
            // as the fields have.
            v->Missing1 = e[0].left(20);
            v->Missing2 = e[1].left(20);
            v->Missing3 = e[2].left(20);
            KMisc::SaveStructure();
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    LabelsChanged = false;
    MissingChanged = false;
    KMisc::ProjectModified = true;
}

// Saves even when there is no neighbour to go to; the current variable then simply stays loaded.
void TVarPropertiesDlg::Step(int delta) {
    SaveModifications();
    const int to = CurrentVarNo + delta;
    if (to < 0 || to >= int(KMisc::NVar.size())) return;
    LoadLabels(KMisc::NVar[size_t(to)]->Name);
}

void TVarPropertiesDlg::ReorderClick() {
    // Saving and loading first brings labels just added or removed into the stored list, from
    // which the dialog below is filled. Without it the new order would be made from an older list.
    SaveModifications();
    LoadLabels(CurrentVarS);
    TLabelOrderDlg dlg(this);
    dlg.ListBox1->addItems(ShownLabels(KMisc::TempVar->ValueLabel));
    if (run(&dlg) != QDialog::Accepted) return;
    QStringList order;
    for (int i = 0; i < dlg.ListBox1->count(); ++i) order << dlg.ListBox1->item(i)->text();
    const std::vector<int> sharers = LabelSharers(CurrentVarLabelNo);
    // The order is common to all variables that share the labels, so the user is asked when there
    // are others. The list includes the owner, so three sharers are announced as 2 related
    // variables.
    if (sharers.size() > 1 &&
        !KMisc::Confirmer(QStringLiteral("Are you sure you want to reorder values of %1  and %2 related variable(s)?")
                              .arg(KMisc::NVar[size_t(CurrentVarLabelNo)]->Name)
                              .arg(sharers.size() - 1)))
        return;
    try {
        ReorderLabels(table_, CurrentVarLabelNo, order);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Called after a failure as well, and the labels are then read back as they now stand.
    if (tableChanged) tableChanged();
    LoadLabels(CurrentVarS);
}

void TVarPropertiesDlg::RenameClick() {
    TSetNameDlg dlg(CurrentVarS, this);
    if (run(&dlg) != QDialog::Accepted) return;
    const QString name = dlg.VarName->text().trimmed().toUpper();
    // An empty or unchanged name ends the command before anything is saved.
    if (name.isEmpty() || name == CurrentVarS) return;
    SaveModifications();
    QString scratch;
    // RenameVariable needs a string to work on. Without a template it gets an empty one that is
    // dropped afterwards.
    QString& tmpl = descriptionTemplate ? *descriptionTemplate : scratch;
    try {
        if (!RenameVariable(CurrentVarS, name, tmpl, keepLog)) return;
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    if (tableChanged) tableChanged();
    const int at = CurrentVarNo;
    // The variable is found again by its place, because CurrentVarS still holds the old name. This
    // also works if the rename failed and the old name is still in the list.
    if (at >= 0 && at < int(KMisc::NVar.size())) LoadLabels(KMisc::NVar[size_t(at)]->Name);
}

void TVarPropertiesDlg::ResizeBtnClick() {
    TField* f = table_.FindField(CurrentVarS);
    if (!f) return;
    TResizeStringDlg dlg(f->Size(), this);
    // Choosing the present size counts as no change, so nothing is saved or resized.
    if (run(&dlg) != QDialog::Accepted || dlg.SizeVar->value() == f->Size()) return;
    SaveModifications();
    // Remembers the case the table stands on, so that the position can be restored after the
    // resize. It stays 0 when the table is closed or at its end, and then nothing is restored.
    const quint32 record = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    // Blocks input to the dialog while the resize runs. It is enabled again after the catch, so a
    // reported error does not leave it locked.
    setEnabled(false);
    try {
        ResizeStringVariable(CurrentVarS, dlg.SizeVar->value());
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The table is asked again whether it is open, since the state from before the resize may no
    // longer hold.
    if (record && table_.Active()) table_.AdsGotoRecord(record);
    setEnabled(true);
    if (tableChanged) tableChanged();
    LoadLabels(CurrentVarS);
}

void TVarPropertiesDlg::ChangeToRTFClick() {
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to change this plain text memo variable to a Rich Text "
                                         "(codable) document variable?")))
        return;
    SaveModifications();
    // The position is kept as in ResizeBtnClick: 0 means there is no case to return to.
    const quint32 record = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    try {
        MemoToDocument(CurrentVarS);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    if (record && table_.Active()) table_.AdsGotoRecord(record);
    if (tableChanged) tableChanged();
    // Reads the type again, which decides anew which tabs appear and whether the conversion button
    // is still offered.
    LoadLabels(CurrentVarS);
}
