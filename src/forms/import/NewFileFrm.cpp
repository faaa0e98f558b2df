/*
 * Collects a list of variables in a dialog and hands it to the NewFile functions, which build a
 * blank project from it or extend the open one. The entry fields describe one variable at a time;
 * adding it puts it into grid_, which holds the list, while VarGrid is only a view that showGrid
 * redraws after a change. Widget signals lead back to UpdateButton, so the buttons follow both the
 * entry and the selected row. NewFile::CreationMode must be set before the user adds or creates,
 * because it decides which field names count as existing and what Create does.
 */
#include "forms/import/NewFileFrm.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "forms/import/ValueEditFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

TNewFileForm::TNewFileForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Variable Definition"));
    setSizeGripEnabled(true);
    VarGrid = new QTableWidget(0, 4);
    VarGrid->setHorizontalHeaderLabels(
        {QStringLiteral(" VARIABLE NAME"), QStringLiteral(" DATA TYPE"), QStringLiteral(" DESCRIPTION"), QString()});
    // Column 3 carries the row's extra text out of sight; showGrid fills it along with the three
    // visible cells.
    VarGrid->setColumnHidden(3, true);
    VarGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VarGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    VarGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    VarGrid->horizontalHeader()->setStretchLastSection(false);
    VarGrid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    varName = new QLineEdit;
    varName->setMaxLength(10);
    varName->installEventFilter(this);
    varDesc = new QLineEdit;
    DataType = new QComboBox;
    DataType->addItems(NewFile::DataTypeList());
    // Filling an empty combo box selects its first entry, so the index is put back to -1 to start
    // with no type chosen.
    DataType->setCurrentIndex(-1);
    isInteger = new QRadioButton(QStringLiteral("Integer"));
    isFloat = new QRadioButton(QStringLiteral("Floating point"));
    isInteger->setChecked(true);
    VarNbDec = new QSpinBox;
    VarNbDec->setRange(0, 15);
    StringLen = new QSpinBox;
    StringLen->setRange(1, 255);
    StringLen->setValue(10);
    ValueList = new QComboBox;
    EditBtn = new QPushButton(QStringLiteral("Edit..."));
    LinkToVar = new QLabel(this);  // holds the linked variable; never laid out
    LinkToVar->setVisible(false);
    AddVarBtn = new QPushButton(QStringLiteral("Add"));
    RemoveBtn = new QPushButton(QStringLiteral("Remove"));
    UpBtn = new QPushButton(QStringLiteral("\u2191"));
    DownBtn = new QPushButton(QStringLiteral("\u2193"));
    CreateBtn = new QPushButton(QStringLiteral("Create"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    // Without this QDialog would make one of these the default button, and Enter in an entry field
    // would press it.
    for (QPushButton* b : {EditBtn, AddVarBtn, RemoveBtn, UpBtn, DownBtn, CreateBtn, CancelBtn}) b->setAutoDefault(false);

    auto* entryBox = new QFormLayout;
    entryBox->addRow(QStringLiteral("Name:"), varName);
    entryBox->addRow(QStringLiteral("Description:"), varDesc);
    entryBox->addRow(QStringLiteral("Data type:"), DataType);
    auto* numeric = new QHBoxLayout;
    numeric->addWidget(isInteger);
    numeric->addWidget(isFloat);
    entryBox->addRow(numeric);
    entryBox->addRow(QStringLiteral("Number of decimals:"), VarNbDec);
    entryBox->addRow(QStringLiteral("Length:"), StringLen);
    auto* values = new QHBoxLayout;
    values->addWidget(ValueList, 1);
    values->addWidget(EditBtn);
    entryBox->addRow(QStringLiteral("Values:"), values);
    auto* gridButtons = new QVBoxLayout;
    for (QPushButton* b : {AddVarBtn, RemoveBtn, UpBtn, DownBtn}) gridButtons->addWidget(b);
    gridButtons->addStretch();
    auto* middle = new QHBoxLayout;
    middle->addWidget(VarGrid, 1);
    middle->addLayout(gridButtons);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(CreateBtn);
    bottom->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(entryBox);
    box->addLayout(middle, 1);
    box->addLayout(bottom);
    resize(640, 520);

    // The default suffix completes a bare name, so "Study" comes back as "Study.hprj". Cancel
    // gives an empty string.
    chooseProjectFile = [this](const QString& folder) {
        // The project is written as a package, so that is what the dialog offers and names.
        QFileDialog dialog(this, QString(), folder, QStringLiteral("Project file (*.hprj)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("hprj"));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                       : QString();
    };
    runValueEditor = [](TValueEditForm& editor) { return editor.exec(); };

    // textEdited fires for the user's typing but not for setText, so the upper-casing does not
    // call itself again. setText moves the cursor to the end, hence the saved position: an "a"
    // typed after the first letter of "AGE" gives "AAGE" with the cursor still at 2.
    connect(varName, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text != text.toUpper()) {
            const int at = varName->cursorPosition();
            varName->setText(text.toUpper());
            varName->setCursorPosition(at);
        }
        UpdateButton();
    });
    connect(DataType, &QComboBox::currentIndexChanged, this, [this] { DataTypeChange(); });
    // One connection covers both radio buttons: they exclude each other, so choosing Floating
    // point also toggles Integer.
    connect(isInteger, &QRadioButton::toggled, this, [this] { DataTypeChange(); });
    connect(VarGrid, &QTableWidget::itemSelectionChanged, this, &TNewFileForm::UpdateButton);
    connect(AddVarBtn, &QPushButton::clicked, this, &TNewFileForm::AddVarBtnClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TNewFileForm::RemoveBtnClick);
    connect(UpBtn, &QPushButton::clicked, this, &TNewFileForm::UpBtnClick);
    connect(DownBtn, &QPushButton::clicked, this, &TNewFileForm::DownBtnClick);
    connect(EditBtn, &QPushButton::clicked, this, &TNewFileForm::EditBtnClick);
    connect(CreateBtn, &QPushButton::clicked, this, &TNewFileForm::CreateBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, [this] {
        ClearData();
        reject();
    });
    // The start values were set before the signals were connected, so the field visibility and
    // button states have to be worked out once by hand.
    showGrid(0);
    DataTypeChange();
}

// Filters typing in varName only. Backspace, Enter and shortcuts give no printable text and go
// through; a printable character that NameKeyAccepted refuses is swallowed by returning true, so
// the line edit never sees it.
bool TNewFileForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == varName && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Navigation and editing keys pass; typed characters follow the name rule.
        if (!text.isEmpty() && text[0].isPrint() &&
            !NewFile::NameKeyAccepted(text[0], varName->cursorPosition() == 0 && !varName->hasSelectedText()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Reads all fields whatever the data type, including those DataTypeChange has hidden, which keep
// their last value. Choosing what matters for the type is left to NewFile.
NewFile::NewVariable TNewFileForm::entry() const {
    NewFile::NewVariable v;
    v.name = varName->text();
    v.dataType = DataType->currentText();
    v.description = varDesc->text();
    v.isFloat = isFloat->isChecked();
    v.decimals = VarNbDec->value();
    v.stringLength = StringLen->value();
    for (int i = 0; i < ValueList->count(); ++i) v.values << ValueList->itemText(i);
    v.linkToVar = LinkToVar->text();
    return v;
}

// Field names of the open case table, for AddVariable to take into account. The list is empty for
// a new project, and also when there is no table or it is not active.
QStringList TNewFileForm::existingFields() const {
    QStringList names;
    if (NewFile::CreationMode) return names;
    if (TAdsTable* table = CaseHost().Table1(); table && table->Active())
        for (int i = 0; i < table->FieldCount(); ++i) names << table->Fields()[i]->FieldName();
    return names;
}

// Gives -1 when no row is current; the callers test for that before touching grid_.
int TNewFileForm::selectedIndex() const {
    return VarGrid->currentRow();
}

void TNewFileForm::showGrid(int selectRow) {
    // With its signals blocked the table does not run UpdateButton while rows are half filled; the
    // explicit call at the end does it once instead.
    const QSignalBlocker block(VarGrid);
    VarGrid->setRowCount(int(grid_.rows.size()));
    for (int r = 0; r < int(grid_.rows.size()); ++r) {
        const NewFile::VarRow& row = grid_.rows[size_t(r)];
        const QString cells[] = {row.name, row.shownType, row.description, row.extra};
        for (int c = 0; c < 4; ++c) VarGrid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // A row outside the table, such as -1 for an emptied list, is ignored.
    if (selectRow >= 0 && selectRow < VarGrid->rowCount()) VarGrid->setCurrentCell(selectRow, 0);
    UpdateButton();
}

// Shows only the fields that fit the chosen type. With "Numeric" the decimals appear only while
// Floating point is checked; with no type chosen all of these fields are hidden.
void TNewFileForm::DataTypeChange() {
    const QString type = DataType->currentText();
    const bool numeric = type == QStringLiteral("Numeric");
    isInteger->setVisible(numeric);
    isFloat->setVisible(numeric);
    VarNbDec->setVisible(numeric && isFloat->isChecked());
    StringLen->setVisible(type == QStringLiteral("Short String"));
    const bool nominal = type == QStringLiteral("Nominal/Ordinal");
    ValueList->setVisible(nominal);
    EditBtn->setVisible(nominal);
    UpdateButton();
}

// Add depends on the entry fields alone, the other four buttons on the list and the selected row.
// Code that changes either without a connected signal must call this itself.
void TNewFileForm::UpdateButton() {
    AddVarBtn->setEnabled(NewFile::CanAdd(entry()));
    const NewFile::ButtonState state = NewFile::UpdateButton(grid_, selectedIndex());
    UpBtn->setEnabled(state.up);
    DownBtn->setEnabled(state.down);
    RemoveBtn->setEnabled(state.remove);
    CreateBtn->setEnabled(state.create);
}

void TNewFileForm::AddVarBtnClick() {
    // A refused variable leaves the entry fields as they are, so the user can correct them.
    if (!NewFile::AddVariable(grid_, entry(), existingFields())) return;
    // Integer or floating point, decimals and length are not reset and carry over to the next
    // variable.
    varName->clear();
    varDesc->clear();
    DataType->setCurrentIndex(-1);
    LinkToVar->clear();
    ValueList->clear();
    showGrid(int(grid_.rows.size()) - 1);
    varName->setFocus();
}

void TNewFileForm::RemoveBtnClick() {
    const int r = selectedIndex();
    if (r < 0) return;
    NewFile::Remove(grid_, r);
    // Keeps the selection at the same place, or on the new last row: removing row 3 of four
    // selects row 2, and removing the only row gives -1, no selection.
    showGrid(qMin(r, int(grid_.rows.size()) - 1));
}

void TNewFileForm::UpBtnClick() {
    const int r = selectedIndex();
    // Stops both the top row, which has nowhere to go, and -1 for no selection.
    if (r < 1) return;
    NewFile::MoveUp(grid_, r);
    showGrid(r - 1);
}

void TNewFileForm::DownBtnClick() {
    const int r = selectedIndex();
    // With three rows, row 2 is the last: 2 + 1 >= 3, so nothing moves.
    if (r < 0 || r + 1 >= int(grid_.rows.size())) return;
    NewFile::MoveDown(grid_, r);
    showGrid(r + 1);
}

// The editor works on a copy of the value labels and the linked variable; both are taken back only
// when it is accepted, so Cancel changes nothing.
void TNewFileForm::EditBtnClick() {
    QStringList values;
    for (int i = 0; i < ValueList->count(); ++i) values << ValueList->itemText(i);
    TValueEditForm editor(grid_, values, LinkToVar->text(), this);
    if (runValueEditor && runValueEditor(editor) == QDialog::Accepted) {
        ValueList->clear();
        ValueList->addItems(editor.values());
        if (ValueList->count() > 0) ValueList->setCurrentIndex(0);
        LinkToVar->setText(editor.linkedVariable());
    }
    // Changes to ValueList and LinkToVar are not connected to UpdateButton, yet entry() reads
    // both, so the Add button is refreshed here.
    DataTypeChange();
}

void TNewFileForm::CreateBtnClick() {
    if (NewFile::CreationMode) {
        const QString file = chooseProjectFile ? chooseProjectFile(KMisc::Datapath) : QString();
        // A refused table leaves the form open with what the user entered.
        if (!file.isEmpty() && !NewFile::CreateBlankProject(grid_, file)) return;
    } else if (!NewFile::AddVariablesToOpenProject(grid_)) {
        return;
    }
    // The list is emptied before the dialog closes, so a caller finds grid() empty after exec
    // returns.
    ClearData();
    accept();
}

void TNewFileForm::ClearData() {
    grid_ = NewFile::VariableGrid{};
    varName->clear();
    varDesc->clear();
    DataType->setCurrentIndex(-1);
    ValueList->clear();
    LinkToVar->clear();
    showGrid(0);
}
