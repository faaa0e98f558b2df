/*
 * Builds the row filter dialog, which combines up to three tests: a text expression, a count of
 * codings and a set of ticked codes. Run restores the saved options once, reloads the code list
 * and shows the dialog. While it is open, changes to the tests pass through RefreshButtons, which
 * decides what can be edited and whether Apply is available. ApplyBtnClick compiles the expression
 * into filter_ and closes; after that the caller reads Settings and Filter together, since the
 * expression is in one and the switches in the other.
 */
#include "forms/document/DragFilterFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"

TDragFilterDlg::TDragFilterDlg(const codebook::Codebook& codebook, QWidget* parent) : QDialog(parent), codebook_(codebook) {
    setObjectName(QStringLiteral("DragFilterDlg"));
    setWindowTitle(QStringLiteral("Filter Rows"));
    auto tagged = [](QWidget* w) { w->setProperty("Tag", 1); };
    IsTextSearch = new QCheckBox(QStringLiteral("Text:"), this);
    IsTextSearch->setObjectName(QStringLiteral("IsTextSearch"));
    IsTextSearch->setChecked(true);
    tagged(IsTextSearch);
    SearchExpression = new QComboBox(this);
    SearchExpression->setObjectName(QStringLiteral("SearchExpression"));
    SearchExpression->setEditable(true);
    // With NoInsert, pressing Enter adds nothing to the drop-down list; ApplyBtnClick adds an
    // expression once it has been accepted.
    SearchExpression->setInsertPolicy(QComboBox::NoInsert);
    WholeWord = new QCheckBox(QStringLiteral("Whole words"), this);
    WholeWord->setObjectName(QStringLiteral("WholeWord"));
    WholeWord->setChecked(true);
    tagged(WholeWord);
    CaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), this);
    CaseSensitive->setObjectName(QStringLiteral("CaseSensitive"));
    tagged(CaseSensitive);
    isCoding = new QCheckBox(QStringLiteral("Number of codings:"), this);
    isCoding->setObjectName(QStringLiteral("isCoding"));
    tagged(isCoding);
    CodingTest = new QComboBox(this);
    CodingTest->setObjectName(QStringLiteral("CodingTest"));
    // The order of these entries matters: Settings passes the index on as countRule, and
    // RefreshButtons takes index 0 to be "is less than".
    CodingTest->addItems({QStringLiteral("is less than"), QStringLiteral("is equal to"), QStringLiteral("is more than")});
    tagged(CodingTest);
    NbCodes = new QSpinBox(this);
    NbCodes->setObjectName(QStringLiteral("NbCodes"));
    NbCodes->setRange(0, 10);
    tagged(NbCodes);
    isSelectedCodes = new QCheckBox(QStringLiteral("Selected codes:"), this);
    isSelectedCodes->setObjectName(QStringLiteral("isSelectedCodes"));
    tagged(isSelectedCodes);
    CodeListBool = new QComboBox(this);
    CodeListBool->setObjectName(QStringLiteral("CodeListBool"));
    // Settings reads index 1 as the negated test, so "is not" has to stay second.
    CodeListBool->addItems({QStringLiteral("is"), QStringLiteral("is not")});
    CodeList = CheckLists::checkList(QStringLiteral("CodeList"), this);
    ApplyBtn = new QPushButton(QStringLiteral("&Apply"), this);
    ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
    ApplyBtn->setToolTip(QStringLiteral("Apply the filter"));
    ApplyBtn->setDefault(true);
    IgnoreBtn = new QPushButton(QStringLiteral("&Ignore"), this);
    IgnoreBtn->setObjectName(QStringLiteral("IgnoreBtn"));
    IgnoreBtn->setToolTip(QStringLiteral("Disable the current filter"));

    auto* grid = new QGridLayout;
    grid->addWidget(IsTextSearch, 0, 0);
    grid->addWidget(SearchExpression, 0, 1, 1, 2);
    grid->addWidget(WholeWord, 1, 1);
    grid->addWidget(CaseSensitive, 1, 2);
    grid->addWidget(isCoding, 2, 0);
    grid->addWidget(CodingTest, 2, 1);
    grid->addWidget(NbCodes, 2, 2);
    grid->addWidget(isSelectedCodes, 3, 0);
    grid->addWidget(CodeListBool, 3, 1);
    grid->addWidget(CodeList, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ApplyBtn);
    buttons->addWidget(IgnoreBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(grid);
    box->addLayout(buttons);

    // These three boxes switch their own inputs on and off, so each toggle has to run
    // RefreshButtons again.
    for (QCheckBox* c : {IsTextSearch, isCoding, isSelectedCodes})
        connect(c, &QCheckBox::toggled, this, &TDragFilterDlg::RefreshButtons);
    connect(CodingTest, &QComboBox::currentIndexChanged, this, &TDragFilterDlg::RefreshButtons);
    connect(SearchExpression, &QComboBox::editTextChanged, this, &TDragFilterDlg::RefreshButtons);
    connect(CodeList, &QListWidget::itemChanged, this, &TDragFilterDlg::RefreshButtons);
    connect(ApplyBtn, &QPushButton::clicked, this, &TDragFilterDlg::ApplyBtnClick);
    // Ignoring closes without calling Prepare, so filter_ stays as the last Apply left it.
    connect(IgnoreBtn, &QPushButton::clicked, this, [this] { done(IgnoreResult); });
}

TDragFilterDlg::~TDragFilterDlg() {
    // Options are saved only if Run has loaded them. A dialog that was created but never run still
    // holds the constructor's defaults, which are not worth saving.
    if (optionsRestored_) KMisc::SaveFormOptions(this);
}

// Rebuilds the list from the codebook on each run, so codes added or deleted since the last one
// are picked up. Ticks are carried over by name: a code renamed in the meantime comes back
// unticked.
void TDragFilterDlg::fillCodes() {
    const QStringList before = CheckLists::checkedItems(CodeList);
    // Without the blocker, itemChanged would run RefreshButtons while the list is half filled; Run
    // calls it once afterwards instead.
    const QSignalBlocker block(CodeList);
    CodeList->clear();
    for (const codebook::CodeItem* item : codebook_.Tree().Items()) {
        // Categories are left out, so only codes themselves can be ticked.
        if (item->IsCategory()) continue;
        auto* w = new QListWidgetItem(item->Name(), CodeList);
        w->setFlags(w->flags() | Qt::ItemIsUserCheckable);
        w->setCheckState(before.contains(item->Name()) ? Qt::Checked : Qt::Unchecked);
    }
}

int TDragFilterDlg::Run() {
    // Loading happens on the first run only; later runs keep what the user last set in the
    // widgets.
    if (!optionsRestored_) {
        KMisc::LoadFormOptions(this);
        optionsRestored_ = true;
    }
    // The codes must be filled in before RefreshButtons, which looks at the ticked ones to decide
    // on Apply.
    fillCodes();
    RefreshButtons();
    const int result = execDialog ? execDialog(this) : exec();
    // Any result other than ApplyResult counts as Ignore. Escape, for example, ends the dialog
    // with 0, and the caller gets 5.
    return result == ApplyResult ? ApplyResult : IgnoreResult;
}

void TDragFilterDlg::RefreshButtons() {
    const bool text = IsTextSearch->isChecked();
    SearchExpression->setEnabled(text);
    WholeWord->setEnabled(text);
    CaseSensitive->setEnabled(text);
    CodingTest->setEnabled(isCoding->isChecked());
    // Raising the minimum also lifts the current value: with 0 entered, choosing "is less than"
    // turns it into 1. Going back to another rule allows 0 again but leaves the 1 in place.
    NbCodes->setEnabled(isCoding->isChecked());
    // "Less than 0" can never hold.
    NbCodes->setMinimum(CodingTest->currentIndex() == 0 ? 1 : 0);
    CodeList->setEnabled(isSelectedCodes->isChecked());
    CodeListBool->setEnabled(isSelectedCodes->isChecked());
    // A test that is switched on must have something to test. An expression of spaces only trims
    // to empty and disables Apply, but with the text box unticked it does not matter.
    const bool blank = text && SearchExpression->currentText().trimmed().isEmpty();
    const bool noCodes = isSelectedCodes->isChecked() && CheckLists::checkedItems(CodeList).isEmpty();
    ApplyBtn->setEnabled(!blank && !noCodes);
}

void TDragFilterDlg::ApplyBtnClick() {
    if (IsTextSearch->isChecked()) {
        QString error;
        // A nonzero result means the expression was rejected: its message is shown and the return
        // skips done, so the user can correct the text.
        if (filter_.Prepare(SearchExpression->currentText(), CaseSensitive->isChecked(), false, error) != 0) {
            KMisc::hvShowMessage(error);
            return;
        }
        const QString e = SearchExpression->currentText();
        // findText compares case-sensitively by default, so "Tree" and "tree" are kept as two
        // entries, while repeating "tree" adds none. The newest goes on top.
        if (SearchExpression->findText(e) < 0) SearchExpression->insertItem(0, e);
        // Inserting into the list can change the current entry, so the typed text is put back.
        SearchExpression->setEditText(e);
    }
    done(ApplyResult);
}

// Reads the widgets as they stand, disabled ones included: selectedCodes may hold names while
// codeTest is false, so the flags decide which values count.
DragFilterFrm::FilterSettings TDragFilterDlg::Settings() const {
    DragFilterFrm::FilterSettings s;
    s.textTest = IsTextSearch->isChecked();
    s.caseSensitive = CaseSensitive->isChecked();
    s.wholeWords = WholeWord->isChecked();
    s.countTest = isCoding->isChecked();
    s.countRule = CodingTest->currentIndex();
    s.count = NbCodes->value();
    s.codeTest = isSelectedCodes->isChecked();
    s.codeIsNot = CodeListBool->currentIndex() == 1;
    s.selectedCodes = CheckLists::checkedItems(CodeList);
    return s;
}
