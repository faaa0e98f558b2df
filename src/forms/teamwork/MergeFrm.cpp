/*
 * Leads the user through a project merge on two pages: the variables to match cases on, then what
 * to import. The choices live in merge_: LoadLists copies its lists into the widgets, and
 * readChoices writes the user's checks back before the merge object is asked anything. Next runs
 * the match check and opens the second page, CheckButton enables the options the merge object
 * allows, and the Merge button does the work and closes the dialog. The constructor only builds
 * the widgets, so LoadLists has to be called to fill them.
 */
#include "forms/teamwork/MergeFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"

namespace {

QListWidget* mergeCheckList(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setMinimumHeight(90);
    return list;
}

void mergeFillList(QListWidget* list, const QVector<MergeFrm::CheckItem>& items) {
    // Building an item fires itemChanged. For NewVar that would reach readChoices and write
    // half-built check states back into the list being read here; for DocVar it would count as a
    // touch by the user.
    QSignalBlocker block(list);
    list->clear();
    for (const MergeFrm::CheckItem& i : items) {
        auto* item = new QListWidgetItem(i.name, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(i.checked ? Qt::Checked : Qt::Unchecked);
    }
}

void mergeReadList(const QListWidget* list, QVector<MergeFrm::CheckItem>& items) {
    // Pairs rows and items by position, not by name, so the list must still be in the order
    // mergeFillList gave it. The double bound stops at the shorter of the two.
    for (int i = 0; i < list->count() && i < items.size(); ++i) items[i].checked = list->item(i)->checkState() == Qt::Checked;
}

}  // namespace

TMergeDlg::TMergeDlg(MergeFrm::TProjectMerge& merge, QWidget* parent) : QDialog(parent), merge_(merge) {
    setObjectName(QStringLiteral("MergeDlg"));
    setWindowTitle(QStringLiteral("Merge Projects"));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages);

    auto* page1 = new QWidget(Pages);
    auto* l1 = new QVBoxLayout(page1);
    l1->addWidget(new QLabel(QStringLiteral("<b>MATCHING OPTIONS</b>"), page1));
    auto* docs = new QGroupBox(QStringLiteral("Documents to match:"), page1);
    auto* ld = new QVBoxLayout(docs);
    ld->addWidget(new QLabel(QStringLiteral("Select the document variables on which\r\ncases should be matched. "), docs));
    DocVar = mergeCheckList(docs, QStringLiteral("DocVar"));
    ld->addWidget(DocVar);
    l1->addWidget(docs);
    auto* others = new QGroupBox(QStringLiteral("Other matching variables:"), page1);
    auto* lo = new QVBoxLayout(others);
    lo->addWidget(new QLabel(QStringLiteral("Select other common variables\r\non which cases should be matched."), others));
    MatchVar = mergeCheckList(others, QStringLiteral("MatchVar"));
    lo->addWidget(MatchVar);
    l1->addWidget(others);
    NextBtn = new QPushButton(QStringLiteral("Next  "), page1);
    NextBtn->setObjectName(QStringLiteral("Next1"));
    l1->addWidget(NextBtn, 0, Qt::AlignRight);
    Pages->addWidget(page1);

    auto* page2 = new QWidget(Pages);
    auto* l2 = new QVBoxLayout(page2);
    l2->addWidget(new QLabel(QStringLiteral("<b>IMPORTING OPTIONS</b>"), page2));
    // Makes Info1 to Info5. Next1Click fills the same five, so both loops must change together.
    for (int i = 0; i < 5; ++i) {
        Info[i] = new QLabel(page2);
        Info[i]->setObjectName(QStringLiteral("Info%1").arg(i + 1));
        l2->addWidget(Info[i]);
    }
    // Adds to the layout at once, so the order of the calls below is the order on the page; that
    // is how NewVar comes to sit under its own check box.
    const auto box = [&](const QString& caption, const QString& name) {
        auto* b = new QCheckBox(caption, page2);
        b->setObjectName(name);
        l2->addWidget(b);
        return b;
    };
    ImportCoding = box(QStringLiteral("Import coding"), QStringLiteral("ImportCoding"));
    ImportCases = box(QStringLiteral("Import unmatched cases"), QStringLiteral("ImportCases"));
    ImportVariables = box(QStringLiteral("Import selected variables"), QStringLiteral("ImportVariables"));
    NewVar = mergeCheckList(page2, QStringLiteral("NewVar"));
    NewVar->setEnabled(false);
    l2->addWidget(NewVar);
    ImportLog = box(QStringLiteral("Import log entries"), QStringLiteral("ImportLog"));
    ImportReports = box(QStringLiteral("Import Pagehold items"), QStringLiteral("ImportReports"));
    MakeBackup = box(QStringLiteral("Create a backup of the current project"), QStringLiteral("MakeBackup"));
    auto* prev = new QPushButton(QStringLiteral("Previous"), page2);
    prev->setObjectName(QStringLiteral("Prev2"));
    l2->addWidget(prev, 0, Qt::AlignLeft);
    Pages->addWidget(page2);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    MergeBtn = new QPushButton(QStringLiteral("Merge"), this);
    MergeBtn->setObjectName(QStringLiteral("MergeBtn"));
    // Next shows the button and Previous hides it again; whether it can be pressed is up to
    // CheckButton.
    MergeBtn->setVisible(false);
    MergeBtn->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    bottom->addWidget(MergeBtn);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);

    connect(NextBtn, &QPushButton::clicked, this, &TMergeDlg::Next1Click);
    connect(prev, &QPushButton::clicked, this, &TMergeDlg::Prev2Click);
    connect(MergeBtn, &QPushButton::clicked, this, &TMergeDlg::MergeBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The flag is set before the refresh, which reads it. From then on, Next needs at least one
    // checked document variable.
    connect(DocVar, &QListWidget::itemChanged, this, [this] {
        docVarToggled_ = true;
        RefreshButtons();
    });
    connect(NewVar, &QListWidget::itemChanged, this, &TMergeDlg::CheckButton);
    // MakeBackup is left out because no other control depends on it; it is read only when Merge is
    // clicked.
    for (QCheckBox* b : {ImportCoding, ImportCases, ImportVariables, ImportLog, ImportReports})
        connect(b, &QCheckBox::toggled, this, &TMergeDlg::CheckButton);
    resize(460, 560);
}

// Puts the dialog back on its first page with the lists as merge_ holds them. Clearing
// docVarToggled_ before the refresh leaves Next enabled even if no document variable is checked.
void TMergeDlg::LoadLists() {
    mergeFillList(DocVar, merge_.DocVar);
    mergeFillList(MatchVar, merge_.MatchVar);
    mergeFillList(NewVar, merge_.NewVar);
    Pages->setCurrentIndex(0);
    MergeBtn->setVisible(false);
    docVarToggled_ = false;
    RefreshButtons();
}

void TMergeDlg::RefreshButtons() {
    bool any = false;
    for (int i = 0; i < DocVar->count(); ++i) any = any || DocVar->item(i)->checkState() == Qt::Checked;
    // At first "Next" is free; once the list was touched it needs a checked document variable.
    NextBtn->setEnabled(any || !docVarToggled_);
}

// Copies the widgets into merge_ and has to run before a call that works on the choices. The
// backup choice is not passed on, as the dialog deals with it itself.
void TMergeDlg::readChoices() {
    mergeReadList(DocVar, merge_.DocVar);
    mergeReadList(MatchVar, merge_.MatchVar);
    mergeReadList(NewVar, merge_.NewVar);
    merge_.ImportCoding = ImportCoding->isChecked();
    merge_.ImportCases = ImportCases->isChecked();
    merge_.ImportVariables = ImportVariables->isChecked();
    merge_.ImportLog = ImportLog->isChecked();
    merge_.ImportReports = ImportReports->isChecked();
}

void TMergeDlg::Next1Click() {
    readChoices();
    MergeBtn->setVisible(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = merge_.CheckForMatches();
    // Restored before a message can appear, so that the user does not meet it under the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    // Only a failure with IdenticalKeys keeps the user on the first page. After another failure
    // the error is shown, if there is a text for it, and the second page opens all the same, with
    // its options set by CheckButton.
    if (!ok && merge_.IdenticalKeys) {
        KMisc::hvShowMessage(merge_.Error);
    } else {
        if (!ok && !merge_.Error.isEmpty()) KMisc::ErrorMessage(merge_.Error);
        const QStringList info = merge_.InfoTexts();
        for (int i = 0; i < 5; ++i) {
            // value() gives an empty string past the end of the list, so fewer than five texts
            // just leave the remaining labels blank.
            Info[i]->setText(info.value(i));
            Info[i]->setVisible(true);
        }
        if (!merge_.UnexpectedCoders.isEmpty())
            KMisc::hvShowMessage(QStringLiteral("This copy holds codings by coders it was not made for: %1")
                                     .arg(merge_.UnexpectedCoders.join(QStringLiteral(", "))));
        Pages->setCurrentIndex(1);
    }
    CheckButton();
}

void TMergeDlg::Prev2Click() {
    Pages->setCurrentIndex(0);
    MergeBtn->setVisible(false);
}

// Runs after each change on the second page and at the end of Next. The choices are stored first,
// because the merge object works out the allowed options from its own fields.
void TMergeDlg::CheckButton() {
    readChoices();
    const MergeFrm::OptionState s = merge_.CheckButton();
    ImportCoding->setEnabled(s.coding);
    ImportCases->setEnabled(s.cases);
    ImportVariables->setEnabled(s.variables);
    if (!s.variables) {
        // Without the blocker, unchecking the box would call CheckButton again from inside itself.
        QSignalBlocker block(ImportVariables);
        ImportVariables->setChecked(false);
    }
    // Comes after the unchecking above, so the list is disabled along with its box.
    NewVar->setEnabled(s.variables && ImportVariables->isChecked());
    ImportLog->setEnabled(s.log);
    ImportReports->setEnabled(s.reports);
    MergeBtn->setEnabled(s.merge);
}

void TMergeDlg::MergeBtnClick() {
    readChoices();
    // If a backup is wanted but fails, or no backup function was set, nothing is merged and the
    // dialog stays open with the choices intact.
    if (MakeBackup->isChecked() && !(backup && backup())) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    changed_ = merge_.DoMerge();
    QApplication::restoreOverrideCursor();
    // Says that the merge was run, whatever came of it; the result of DoMerge is kept apart in
    // changed_. Both are set before accept() closes the dialog.
    merged_ = true;
    accept();
}
