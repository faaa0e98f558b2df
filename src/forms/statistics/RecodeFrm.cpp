/*
 * Runs a modal dialog that maps a variable's existing values to new ones and then starts the
 * recoding pass. Execute describes the source variable, loads its values into editor_ and shows
 * the window. Adding, removing and sorting change editor_ first, then refill redraws the widgets
 * from it and CheckButtons sets which buttons are usable. List rows double as indexes into the
 * editor's lists, so the widgets must be refilled after every editor change. OKBtnClick hands the
 * editor's state to Recode and closes the dialog only when the run reports rrDone.
 */
#include "forms/statistics/RecodeFrm.h"

#include "core/KMiscMessages.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace RecodeFrm;

TRecodeDlg::TRecodeDlg(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("RecodeDlg"));
    setWindowTitle(QStringLiteral("Recode"));
    setSizeGripEnabled(true);
    // Execute shows the dialog through this hook, so a caller can replace the modal loop; if the
    // hook is emptied, Execute falls back to exec().
    execDialog = [](QDialog* d) { return d->exec(); };

    auto* layout = new QVBoxLayout(this);
    auto* destination = new QGroupBox(QStringLiteral("Destination"), this);
    auto* dl = new QGridLayout(destination);
    isOverwrite = new QRadioButton(QStringLiteral("Overwrite existing variable"), destination);
    isOverwrite->setObjectName(QStringLiteral("isOverwrite"));
    isOverwrite->setChecked(true);
    isNew = new QRadioButton(QStringLiteral("Store into a new variable named:"), destination);
    isNew->setObjectName(QStringLiteral("isNew"));
    NewVarName = new QLineEdit(destination);
    NewVarName->setObjectName(QStringLiteral("NewVarName"));
    NewVarName->setMaxLength(10);
    // The validator limits characters only and still lets a leading digit through;
    // NewVarNameChange strips those.
    NewVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), NewVarName));
    dl->addWidget(isOverwrite, 0, 0, 1, 2);
    dl->addWidget(isNew, 1, 0);
    dl->addWidget(NewVarName, 1, 1);
    layout->addWidget(destination);

    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Existing values:"), this), 0, 0);
    VList = new QListWidget(this);
    VList->setObjectName(QStringLiteral("VList"));
    // Several old values can be selected at once and mapped to one new value in a single Add.
    VList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VList->setContextMenuPolicy(Qt::CustomContextMenu);
    lists->addWidget(VList, 1, 0, 3, 1);
    lists->addWidget(new QLabel(QStringLiteral("Recode as:"), this), 0, 1);
    VList2 = new QComboBox(this);
    VList2->setObjectName(QStringLiteral("VList2"));
    VList2->setEditable(true);
    // With NoInsert, Enter does not put typed text into the drop-down; its items come from the
    // editor alone, through refill.
    VList2->setInsertPolicy(QComboBox::NoInsert);
    lists->addWidget(VList2, 1, 1);
    RecodeBtn = new QPushButton(QStringLiteral("Add"), this);
    RecodeBtn->setObjectName(QStringLiteral("RecodeBtn"));
    lists->addWidget(RecodeBtn, 2, 1);
    RList = new QListWidget(this);
    RList->setObjectName(QStringLiteral("RList"));
    // The filter lets eventFilter see key presses in this list before the list handles them.
    RList->installEventFilter(this);
    lists->addWidget(RList, 3, 1);
    layout->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral(" Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    layout->addLayout(buttons);
    // Enter adds a mapping instead of starting the recode, and OK is barred from becoming the
    // default button when it gains focus.
    RecodeBtn->setDefault(true);
    RecodeBtn->setAutoDefault(true);
    OKBtn->setAutoDefault(false);

    VListPopup = new QMenu(this);
    connect(VListPopup->addAction(QStringLiteral("Sort")), &QAction::triggered, this,
            &TRecodeDlg::Sort1Click);
    // Sorting is offered for non-numeric sources only. The position arrives in viewport
    // coordinates, hence the mapping through viewport().
    connect(VList, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        if (!source_.numeric) VListPopup->popup(VList->viewport()->mapToGlobal(pos));
    });
    connect(isOverwrite, &QRadioButton::clicked, this, &TRecodeDlg::CheckButtons);
    connect(isNew, &QRadioButton::clicked, this, &TRecodeDlg::CheckButtons);
    connect(VList, &QListWidget::itemSelectionChanged, this, &TRecodeDlg::CheckButtons);
    connect(VList2, &QComboBox::currentTextChanged, this, &TRecodeDlg::CheckButtons);
    // textEdited fires for user typing but not for setText or clear, so resetting the name in
    // Execute does not switch the destination to a new variable.
    connect(NewVarName, &QLineEdit::textEdited, this, &TRecodeDlg::NewVarNameChange);
    connect(RecodeBtn, &QPushButton::clicked, this, &TRecodeDlg::RecodeBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TRecodeDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The values are read before the window appears. If reading them throws, the message is shown and
// Rejected is returned without opening the dialog.
int TRecodeDlg::Execute(const QString& varName, const QStringList& preselected) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    NewVarName->clear();
    setWindowTitle(QStringLiteral("Recode ") + varName);
    source_ = DescribeSource(dm_, varName);
    QStringList existing;
    try {
        existing = ExistingValues(dm_, source_);
    } catch (const std::exception& e) {
        // The wait cursor must go before the message box, or it would stay over it.
        QApplication::restoreOverrideCursor();
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return QDialog::Rejected;
    }
    editor_.Start(existing);
    refill();
    // refill keeps the typed text, so a value left from an earlier Execute has to be cleared here.
    VList2->setEditText(QString());
    // Matching is by exact text; preselected values that are not in the list are ignored.
    for (int i = 0; i < VList->count(); ++i)
        if (preselected.contains(VList->item(i)->text())) VList->item(i)->setSelected(true);
    QApplication::restoreOverrideCursor();
    CheckButtons();
    return execDialog ? execDialog(this) : exec();
}

// Rebuilds both lists and the drop-down from editor_ in the editor's own order, which keeps row
// numbers valid as editor indexes. The selection is lost, so callers run CheckButtons afterwards.
void TRecodeDlg::refill() {
    const QString typed = VList2->currentText();
    VList->clear();
    VList->addItems(editor_.VList);
    RList->clear();
    RList->addItems(editor_.RList);
    // Clearing and refilling the combo box would emit currentTextChanged for passing states;
    // blocking it keeps CheckButtons from judging them, and the typed text is put back at the end.
    const QSignalBlocker block(VList2);
    VList2->clear();
    VList2->addItems(editor_.VList2Items());
    VList2->setEditText(typed);
}

void TRecodeDlg::CheckButtons() {
    OKBtn->setEnabled(editor_.CanOK(isOverwrite->isChecked(), NewVarName->text()));
    RecodeBtn->setEnabled(editor_.CanAdd(!VList->selectedItems().isEmpty(), VList2->currentText()));
}

void TRecodeDlg::RecodeBtnClick() {
    // The method is public and can be called without a click, so the button's state serves as the
    // precondition for Add.
    if (!RecodeBtn->isEnabled()) return;
    // Row numbers are gathered in ascending order before the editor changes, because refill
    // discards the selected items.
    QList<int> selected;
    for (int i = 0; i < VList->count(); ++i)
        if (VList->item(i)->isSelected()) selected << i;
    editor_.Add(selected, VList2->currentText());
    refill();
    CheckButtons();
    VList->setFocus();
}

void TRecodeDlg::RemoveLine(int line) {
    editor_.RemoveLine(line);
    refill();
    CheckButtons();
}

void TRecodeDlg::Sort1Click() {
    editor_.Sort();
    refill();
    CheckButtons();
}

bool TRecodeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Delete counts; with a modifier, or with no current row (-1), the key goes
        // on to the base class.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && RList->currentRow() >= 0) {
            RemoveLine(RList->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Upper-cases the name, drops leading digits and cuts it to 10 characters. For example, "19x"
// becomes "19X", then "9X", then "X", while "123" ends up empty. Typing a name also selects the
// new-variable destination.
void TRecodeDlg::NewVarNameChange() {
    if (editingName_) return;
    editingName_ = true;
    QString name = NewVarName->text().toUpper();
    while (!name.isEmpty() && name.at(0).isDigit()) name = name.mid(1).trimmed();
    name = name.left(10);
    if (name != NewVarName->text()) NewVarName->setText(name);
    // setChecked does not emit clicked, so CheckButtons has to be called explicitly below.
    isNew->setChecked(true);
    editingName_ = false;
    CheckButtons();
}

void TRecodeDlg::OKBtnClick() {
    TRecodeRequest request;
    request.source = source_;
    request.lines = editor_;
    request.overwrite = isOverwrite->isChecked();
    request.newName = NewVarName->text();
    // The progress callback runs processEvents, which would otherwise let the user edit the
    // mapping or press OK again during the run.
    setEnabled(false);
    try {
        result_ = Recode(dm_, request, nullptr, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Computing data"), percent, false);
            QApplication::processEvents();
        });
    } catch (const std::exception& e) {
        // An exception counts as a failed run, so the dialog stays open with the mapping intact.
        result_ = rrFailed;
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after success and failure alike, so the gauge is reset and the dialog enabled again
    // either way.
    KMisc::SetGaugeDlg(QString(), 0, false);
    setEnabled(true);
    if (result_ == rrDone) accept();
}
