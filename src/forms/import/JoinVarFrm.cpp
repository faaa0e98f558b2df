/*
 * Adds variables from another data file to the open project, with one dialog for choosing the key
 * variables and a second for choosing what to add. Execute drives the command: it prepares the
 * source, compares its variables with the project's, fills the lists, shows the key dialog, then
 * creates the new fields and fills them. The lists themselves hold the user's choice, and keys()
 * and toAdd() read it back after the dialog closes. The second dialog is kept between openings, so
 * its lists have to be loaded before the key dialog is shown and put back when it is cancelled.
 */
#include "forms/import/JoinVarFrm.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscValueLabels.h"
#include "forms/import/JoinAddFrm.h"
#include "import/data/JoinAdd.h"
#include "import/data/JoinVar.h"
#include "import/data/NewProjectServices.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dbf/AdsTable.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Reads the rows from top to bottom whatever is selected, so the order on screen is the order in
// which names are handed on. An empty list gives an empty result.
QStringList itemsOf(const QListWidget* l) {
    QStringList out;
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
}

// Moves the selected items from one list to the other; into a sorted list they go in order.
void moveSelected(QListWidget* from, QListWidget* to, bool sortTarget) {
    // The selection is copied first, because taking items out of the list changes it during the
    // loop.
    const QList<QListWidgetItem*> chosen = from->selectedItems();
    // Each row is looked up just before it is taken, since earlier removals shift the rows: with
    // rows 1 and 3 selected, the second item is at row 2 by its turn. takeItem gives up ownership
    // and addItem passes the same object to the other list, so nothing is copied or deleted.
    for (QListWidgetItem* i : chosen) to->addItem(from->takeItem(from->row(i)));
    if (sortTarget) to->sortItems();
}

// Lays out labels in row 0 and lists in row 1, with the move button in the column between them.
// The grid is returned without a parent, so the caller has to add it to a layout. Making each list
// its label's buddy lets the & shortcut in the label move the focus to that list.
QGridLayout* twoLists(QWidget* owner, const QString& left, QListWidget* a, QPushButton* middle, const QString& right,
                      QListWidget* b) {
    auto* grid = new QGridLayout;
    auto* la = new QLabel(left, owner);
    la->setBuddy(a);
    auto* lb = new QLabel(right, owner);
    lb->setBuddy(b);
    grid->addWidget(la, 0, 0);
    grid->addWidget(lb, 0, 2);
    grid->addWidget(a, 1, 0);
    grid->addWidget(middle, 1, 1);
    grid->addWidget(b, 1, 2);
    return grid;
}

}  // namespace

TSelectVar::TSelectVar(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SelectVar"));
    setWindowTitle(QStringLiteral("Select variables"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    VarToAdd = new QListWidget(this);
    VarToAdd->setObjectName(QStringLiteral("VarToAdd"));
    for (QListWidget* l : {ListBox1, VarToAdd}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IncludeBtn = new QPushButton(QStringLiteral(">"), this);
    IncludeBtn->setObjectName(QStringLiteral("IncludeBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(twoLists(this, QStringLiteral("&New variables:"), ListBox1, IncludeBtn,
                            QStringLiteral("&Variables to add:"), VarToAdd));
    box->addLayout(buttons);
    // Pressing an item in a list makes that list the source of the next move. The flag and the
    // arrow on the button have to change together, because IncludeBtnClick looks at the flag
    // alone.
    connect(ListBox1, &QListWidget::itemPressed, this, [this] {
        fromNew_ = true;
        IncludeBtn->setText(QStringLiteral(">"));
    });
    connect(VarToAdd, &QListWidget::itemPressed, this, [this] {
        fromNew_ = false;
        IncludeBtn->setText(QStringLiteral("<"));
    });
    connect(IncludeBtn, &QPushButton::clicked, this, &TSelectVar::IncludeBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TSelectVar::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// All new variables start on the side to be added, so a user who never opens this dialog adds the
// lot. Both lists are emptied first because the dialog is reused and may hold names from an
// earlier source.
void TSelectVar::setVariables(const QStringList& newVariables) {
    ListBox1->clear();
    VarToAdd->clear();
    VarToAdd->addItems(newVariables);
}

QStringList TSelectVar::toAdd() const { return itemsOf(VarToAdd); }

// Variables chosen for adding go to the end of that list, which keeps the order of choosing. Those
// sent back are sorted in among the others.
void TSelectVar::IncludeBtnClick() {
    if (fromNew_)
        moveSelected(ListBox1, VarToAdd, false);
    else
        moveSelected(VarToAdd, ListBox1, true);
}

// An empty choice is refused with a beep and the dialog stays open, so closing it with OK leaves
// at least one variable to add.
void TSelectVar::OKBtnClick() {
    if (VarToAdd->count() == 0) {
        QApplication::beep();
        return;
    }
    accept();
}

TJoinMatch::TJoinMatch(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("JoinMatch"));
    setWindowTitle(QStringLiteral("Append variables"));
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    for (QListWidget* l : {ListBox1, ListBox2}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IncludeBtn = new QPushButton(QStringLiteral(">"), this);
    IncludeBtn->setObjectName(QStringLiteral("IncludeBtn"));
    BitBtn1 = new QPushButton(QStringLiteral("&Select"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    // Created once as a child of this dialog, so its lists survive from one click on Select to the
    // next.
    SelectVar = new TSelectVar(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addLayout(twoLists(this, QStringLiteral("&Common variables:"), ListBox1, IncludeBtn,
                            QStringLiteral("&Key variables:"), ListBox2));
    box->addLayout(buttons);
    connect(ListBox1, &QListWidget::itemPressed, this, [this] {
        fromCommon_ = true;
        IncludeBtn->setText(QStringLiteral(">"));
    });
    connect(ListBox2, &QListWidget::itemPressed, this, [this] {
        fromCommon_ = false;
        IncludeBtn->setText(QStringLiteral("<"));
    });
    connect(IncludeBtn, &QPushButton::clicked, this, &TJoinMatch::IncludeBtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TJoinMatch::BitBtn1Click);
    connect(OKBtn, &QPushButton::clicked, this, &TJoinMatch::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Keys keep the order in which they were chosen, while variables moved back are sorted into the
// common list.
void TJoinMatch::IncludeBtnClick() {
    if (fromCommon_)
        moveSelected(ListBox1, ListBox2, false);
    else
        moveSelected(ListBox2, ListBox1, true);
}

// At least one key is required here, since the source's records are matched to the cases by the
// key variables.
void TJoinMatch::OKBtnClick() {
    if (ListBox2->count() == 0) {
        QApplication::beep();
        return;
    }
    accept();
}

void TJoinMatch::BitBtn1Click() {
    // What was chosen stays when the choice is cancelled.
    const QStringList before = SelectVar->toAdd();
    // The names left aside are saved as well, because setVariables empties both lists. For
    // example, with A and B to add and C aside, moving B away and cancelling puts A and B back
    // through setVariables, and C back through addItems.
    const QStringList beforeNew = itemsOf(SelectVar->ListBox1);
    if (run(SelectVar) != QDialog::Accepted) {
        SelectVar->setVariables(before);
        SelectVar->ListBox1->addItems(beforeNew);
    }
}

QStringList TJoinMatch::keys() const { return itemsOf(ListBox2); }

bool TJoinMatch::Execute() {
    TAdsTable* project = CaseHost().Table1();
    // Without an open project or a way to ask for the file there is nothing to do, and the command
    // ends without a message.
    if (!project || !project->Active() || !chooseFile) return false;
    const QString file = chooseFile();
    if (file.isEmpty()) return false;

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // PrepareSource is given the converter as a callback and an absolute path. The wait cursor is
    // removed right after it, so that it does not stay on over the messages and dialogs that
    // follow.
    const QString sourceFile = JoinVar::PrepareSource(
        QFileInfo(file).absoluteFilePath(), [this](const QString& f) { return ConvertAppendSource(parentWidget(), f); });
    QApplication::restoreOverrideCursor();
    if (sourceFile.isEmpty()) return false;
    // The open project cannot be its own source.
    if (JoinAdd::IsProjectTable(sourceFile)) {
        KMisc::ErrorMessage(QStringLiteral("Identical file name"));
        return false;
    }

    TAdsTable source;
    JoinVar::Candidates found;
    // An unreadable source has no variables to add.
    if (JoinAdd::OpenSource(source, sourceFile)) found = JoinVar::FindCandidates(*project, source);
    bool added = false;
    // The common way out once opening the source has been tried. It closes the source before the
    // temporary files are cleared, and it captures added by reference, so it returns the value at
    // the time of the call rather than the false set above.
    auto finish = [&] {
        source.Close();
        MainUnit::DeleteKDPTemp();
        return added;
    };
    // A source that could not be opened also ends here, as its candidate lists are still empty.
    if (found.newVariables.isEmpty()) {
        KMisc::ErrorMessage(QStringLiteral("No variable to add"));
        return finish();
    }
    // With no variable in common there would be nothing to offer as a key.
    if (found.common.isEmpty()) {
        KMisc::ErrorMessage(QStringLiteral("No variable with identical names"));
        return finish();
    }
    ListBox1->clear();
    ListBox2->clear();
    ListBox1->addItems(found.common);
    SelectVar->setVariables(found.newVariables);
    if (run(this) != QDialog::Accepted) return finish();
    const QStringList names = SelectVar->toAdd();
    if (names.isEmpty()) return finish();
    // One existing field is left out of the count. A project with 2001 fields counts as 2000, so
    // 30 new variables make 2030 and pass, while 31 are refused.
    if (project->FieldCount() - 1 + names.size() > 2030) {
        KMisc::ErrorMessage(QStringLiteral("Too many variables"));
        return finish();
    }
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to create %1 new variables").arg(names.size()) + u'?'))
        return finish();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Display updates are held off during the bulk write. The calls after the try block undo these
    // in reverse order, so a return added in between would leave the host in this state.
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        if (JoinVar::AddVariables(*project, source, sourceFile, names) == JoinVar::AddResult::Added) {
            // Set before the filling starts: if FillCases throws, the new fields already exist and
            // the caller still has to hear that variables were added.
            added = true;
            JoinVar::FillCases(*project, source, sourceFile, keys(), names, [](double percent) {
                KMisc::SetGaugeDlg(QStringLiteral("Importing "), percent, false);
            });
        } else {
            KMisc::ErrorMessage(QStringLiteral("Too many variables"));
        }
    } catch (const std::exception& e) {
        KMisc::ErrorMessage(QString::fromUtf8(e.what()));
    }
    // The catch above lets control reach this point after an error too, so the gauge, the host's
    // controls and the cursor are reset either way.
    KMisc::SetGaugeDlg(QString(), 0, false);
    KMisc::ClearSecondVlb();
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    QApplication::restoreOverrideCursor();
    // The services may be absent, hence the test. The word index is cleared after a failed attempt
    // as well.
    if (NewProjectServices* services = ProjectServices()) services->ClearWordIndex();
    return finish();
}
