/*
 * Appends the cases of another data file to the open project, either all of them or only the new
 * ones as told by key variables. AppendFile runs the whole course: it prepares and opens the
 * source, finds the fields both tables share, fills the lists, shows the dialog and, once
 * accepted, appends with the case table's controls switched off. ListBox1 holds the common
 * variables and ListBox2 those used as keys. IncludeBtn moves names between them, in the direction
 * fromCommon_ keeps from the list pressed last.
 */
#include "forms/import/JoinAddFrm.h"

#include "core/CaseTableHost.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "forms/import/NewFrm.h"
#include "import/data/ImportDispatch.h"
#include "import/data/JoinAdd.h"
#include "import/data/NewProjectServices.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dbf/AdsTable.h"

#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

bool ConvertAppendSource(QWidget* parent, const QString& file) {
    // The new-project window installs the importers that have windows of their own.
    TNewDlg importers(parent);
    // The importers object has to live until this call returns, since it is what makes those
    // importers available. Every source is converted to the same path in the temporary folder.
    return NewFrm::ConvertDataFile(file, KMisc::TempPath + QStringLiteral("TEMPDB.DBF"), {});
}

TJoinAdd::TJoinAdd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("JoinAdd"));
    setWindowTitle(QStringLiteral("Table"));
    isAllCases = new QRadioButton(QStringLiteral("Append all cases"), this);
    isAllCases->setObjectName(QStringLiteral("isAllCases"));
    isNewCases = new QRadioButton(QStringLiteral("Append new cases only"), this);
    isNewCases->setObjectName(QStringLiteral("isNewCases"));
    // Set before the signals are connected, as RefreshButtons uses widgets that are only made
    // further down. The constructor calls it once at its end instead.
    isAllCases->setChecked(true);
    GroupBox1 = new QGroupBox(this);
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox2 = new QListWidget(GroupBox1);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    for (QListWidget* l : {ListBox1, ListBox2}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Label1 = new QLabel(QStringLiteral("&Common variables:"), GroupBox1);
    Label1->setBuddy(ListBox1);
    Label2 = new QLabel(QStringLiteral("&Key variables:"), GroupBox1);
    Label2->setBuddy(ListBox2);
    IncludeBtn = new QPushButton(QStringLiteral(">"), GroupBox1);
    IncludeBtn->setObjectName(QStringLiteral("IncludeBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);

    auto* grid = new QGridLayout(GroupBox1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label2, 0, 2);
    grid->addWidget(ListBox1, 1, 0);
    grid->addWidget(IncludeBtn, 1, 1);
    grid->addWidget(ListBox2, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(isAllCases);
    box->addWidget(isNewCases);
    box->addWidget(GroupBox1);
    box->addLayout(buttons);

    // Switching the choice toggles both buttons and runs RefreshButtons twice, which gives the
    // same result, as it only reads the current state.
    connect(isAllCases, &QRadioButton::toggled, this, &TJoinAdd::RefreshButtons);
    connect(isNewCases, &QRadioButton::toggled, this, &TJoinAdd::RefreshButtons);
    connect(IncludeBtn, &QPushButton::clicked, this, &TJoinAdd::IncludeBtnClick);
    // Pressing an item in a list makes that list the source of the next move and turns the arrow
    // to point away from it.
    connect(ListBox1, &QListWidget::itemPressed, this, [this] {
        fromCommon_ = true;
        IncludeBtn->setText(QStringLiteral(">"));
        RefreshButtons();
    });
    connect(ListBox2, &QListWidget::itemPressed, this, [this] {
        fromCommon_ = false;
        IncludeBtn->setText(QStringLiteral("<"));
        RefreshButtons();
    });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    RefreshButtons();
}

void TJoinAdd::RefreshButtons() {
    const bool keys = isNewCases->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox1, Label1, Label2, ListBox1, ListBox2, IncludeBtn})
        w->setEnabled(keys);
    // Appending all cases needs no key, while new cases can only be told apart with at least one.
    // With isNewCases chosen and ListBox2 empty OK is off, and moving one name across turns it on.
    OKBtn->setEnabled(isAllCases->isChecked() || ListBox2->count() > 0);
}

void TJoinAdd::IncludeBtnClick() {
    QListWidget* from = fromCommon_ ? ListBox1 : ListBox2;
    QListWidget* to = fromCommon_ ? ListBox2 : ListBox1;
    const QList<QListWidgetItem*> chosen = from->selectedItems();
    // The row is looked up for each item, because taking one shifts those below: with rows 1 and 3
    // chosen, the second is at row 2 by the time it is taken. takeItem releases the item from its
    // list and addItem hands it to the other, so nothing is deleted.
    for (QListWidgetItem* i : chosen) to->addItem(from->takeItem(from->row(i)));
    // Names returned to the common list are put back in sorted order; the keys keep the order in
    // which they were added.
    if (to == ListBox1) ListBox1->sortItems();
    RefreshButtons();
}

QStringList TJoinAdd::items(const QListWidget* list) const {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

int TJoinAdd::AppendFile(const QString& fileName, const QString& recordAs) {
    TAdsTable* project = CaseHost().Table1();
    if (!project || !project->Active()) return 0;
    const QString file = QFileInfo(fileName).absoluteFilePath();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The converter is passed as a callback, so PrepareSource can call on it for a file that needs
    // converting. An empty result ends the append with 0 and no message from here.
    const QString sourceFile =
        JoinAdd::PrepareSource(file, [this](const QString& f) { return ConvertAppendSource(parentWidget(), f); });
    QApplication::restoreOverrideCursor();
    if (sourceFile.isEmpty()) return 0;
    // The project is not appended to itself, and this is tested before the source is opened.
    if (JoinAdd::IsProjectTable(sourceFile)) {
        KMisc::ErrorMessage(QStringLiteral("Identical file name"));
        return 0;
    }

    TAdsTable source;
    JoinAdd::CommonFields fields;
    // An unreadable source has no variables in common.
    if (JoinAdd::OpenSource(source, sourceFile)) {
        // The saved key names are separated by tabs. Skipping empty parts makes an empty option
        // give no names at all instead of one blank name.
        const QStringList saved =
            KMisc::GetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Match"), QString()).split(u'\t', Qt::SkipEmptyParts);
        fields = JoinAdd::FindCommonFields(*project, source, saved);
    }
    // The same dialog may serve several files, so the names of the one before are removed first.
    ListBox1->clear();
    ListBox2->clear();
    ListBox1->addItems(fields.candidates);
    ListBox2->addItems(fields.keys);
    RefreshButtons();

    int added = 0;
    if (fields.candidates.isEmpty() && fields.keys.isEmpty()) {
        KMisc::ErrorMessage(QStringLiteral("No variable with identical names"));
    } else if ((execDialog ? execDialog(this) : exec()) == QDialog::Accepted) {
        // An empty list stands for appending all cases, even when ListBox2 was filled from the
        // saved names.
        const QStringList keys = isNewCases->isChecked() ? items(ListBox2) : QStringList();
        // A stop asked for during earlier work would otherwise end this append at its first
        // progress call.
        KMisc::StopRequested = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        CaseHost().Table1DisableControls();
        CaseHost().SetFastBrowsing(true);
        // Failures are caught here so that the steps below still run and give back the cursor, the
        // controls and the browsing mode. added then stays 0, as its assignment was never reached.
        try {
            added = JoinAdd::AppendCases(*project, source, sourceFile, fields, keys, [](int done, double percent) {
                // The callback shows the progress and returns false once a stop was requested.
                KMisc::SetGaugeDlg(QStringLiteral("Importing data ") + QString::number(done), percent, true);
                return !KMisc::StopRequested;
            });
        } catch (const std::exception& e) {
            KMisc::ErrorMessage(QString::fromUtf8(e.what()));
        }
        KMisc::SetGaugeDlg(QString(), 0, false);
        // The index is cleared after a stop or an error too, since cases could have been added
        // before it. ProjectServices may return null, hence the test.
        if (NewProjectServices* services = ProjectServices()) services->ClearWordIndex();
        JoinAdd::RecordMonitor(recordAs.isEmpty() ? file : recordAs, keys);
        // Undone in the reverse order of the setup above.
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        KMisc::StopRequested = false;
        QApplication::restoreOverrideCursor();
    }
    // Also reached after Cancel or when no variable matched; the report is then made for 0 added
    // cases.
    source.Close();
    KMisc::hvShowMessage(JoinAdd::ReportText(added));
    return added;
}
