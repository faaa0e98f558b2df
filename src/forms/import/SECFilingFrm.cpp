/*
 * Turns a set of SEC filings into a new project, following the ticks of a dialog with one page per
 * form type. The check boxes hold the selection: Choice() reads them afresh, and the counts, the
 * table, the extraction and the labels are all worked out from it. OK asks for the filings and the
 * project file, creates the case table, stores the filings one by one, closes the table and hands
 * it to the project services to package and open. The ticks live on in the program options, read
 * by the constructor and written by the destructor.
 */
#include "forms/import/SECFilingFrm.h"

#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewProjectServices.h"
#include "import/documents/SECFilings.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

using SECFilingProject::TBox;
using SECFilingProject::TChoice;

namespace {

// A saved tick is found by this section and the box's name, so changing either one loses the
// user's earlier choice.
const QString kSecSection = QStringLiteral("SEC FILINGS");

// The mask of the filings, three entries in the file dialog.
QString filingMask() {
    // The hook receives the entries parted by CR LF as they stand, whereas Qt's own file dialogs
    // part their filters with two semicolons.
    return QStringList({QStringLiteral("SEC Filing format (*.txt;*.htm;*.html)"), QStringLiteral("Plain text files (*.txt)"),
                        QStringLiteral("HTML files (*.html;*.htm)")})
        .join(QStringLiteral("\r\n"));
}

}  // namespace

TSECFilings::TSECFilings(Hooks hooks, QWidget* owner) : QDialog(owner), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("SECFilings"));
    setWindowTitle(QStringLiteral("SEC 10-K & 10-Q Filings Importation"));
    setFixedSize(755, 565);
    auto* root = new QVBoxLayout(this);
    pager_ = new QTabWidget(this);
    pager_->setObjectName(QStringLiteral("AdvOfficePager1"));
    root->addWidget(pager_);
    // The 10-K page is built first, so it is tab 0, the one selected at the end.
    for (bool tenQ : {false, true}) {
        auto* page = new QWidget(pager_);
        page->setObjectName(tenQ ? QStringLiteral("Page10Q") : QStringLiteral("Page10K"));
        auto* pageLayout = new QVBoxLayout(page);
        auto* group = new QGroupBox(QStringLiteral("Select Content to Import"), page);
        group->setObjectName(tenQ ? QStringLiteral("GroupBox3") : QStringLiteral("GroupBox1"));
        auto* grid = new QGridLayout(group);
        grid->setVerticalSpacing(2);
        // Two columns, so that the 10-K's items fit: parts I and II left, the rest right.
        int row = 0, column = 0;
        for (const TBox& b : SECFilingProject::CheckBoxes()) {
            if (b.tenQ != tenQ) continue;
            // Starts the right column at its top row. This relies on CheckBoxes() listing the
            // boxes in display order, with everything after isPart3 belonging on the right.
            if (!tenQ && (b.name == QStringLiteral("isPart3"))) {
                column = 1;
                row = 0;
            }
            auto* box = new QCheckBox(b.caption, group);
            box->setObjectName(b.name);
            boxes_.insert(b.name, box);
            auto* cell = new QHBoxLayout;
            // The left margin shows the nesting: an indent of 2 moves a box 40 pixels to the
            // right.
            cell->setContentsMargins(b.indent * 20, 0, 0, 0);
            cell->addWidget(box);
            grid->addLayout(cell, row++, column);
            // Boxes that stand for a group go through CheckChildren, the others only refresh the
            // counts. The test is on the name, so a new box with "Part" in its name cascades too.
            const bool cascades = b.name == QStringLiteral("isAllSections") || b.name == QStringLiteral("QAllSections") ||
                                  b.name.contains(QStringLiteral("Part"));
            connect(box, &QCheckBox::clicked, this, cascades ? &TSECFilings::CheckChildren : &TSECFilings::CheckButtons);
        }
        // Gives the spare height to an empty row below the boxes. On the 10-K page row counts the
        // right column here, and the margin of 20 leaves room for a longer left one.
        grid->setRowStretch(row + 20, 1);
        pageLayout->addWidget(group);
        pager_->addTab(page, tenQ ? QStringLiteral("10-Q forms") : QStringLiteral("10-K forms"));
    }

    auto* output = new QGroupBox(QStringLiteral("Output"), this);
    output->setObjectName(QStringLiteral("GroupBox2"));
    auto* outputLayout = new QHBoxLayout(output);
    outputLayout->addWidget(new QLabel(QStringLiteral("Store extracted items:"), output));
    isSeparateDoc_ = new QRadioButton(QStringLiteral("In separate variables"), output);
    isSeparateDoc_->setObjectName(QStringLiteral("isSeparateDoc"));
    isSeparateCases_ = new QRadioButton(QStringLiteral("In separate cases"), output);
    isSeparateCases_->setObjectName(QStringLiteral("isSeparateCases"));
    longLabels_ = new QCheckBox(QStringLiteral("Use long descriptive section names as labels "), output);
    longLabels_->setObjectName(QStringLiteral("LongLabels"));
    outputLayout->addWidget(isSeparateDoc_);
    outputLayout->addWidget(isSeparateCases_);
    outputLayout->addSpacing(10);
    outputLayout->addWidget(longLabels_);
    outputLayout->addStretch(1);
    root->addWidget(output);
    connect(isSeparateDoc_, &QRadioButton::clicked, this, &TSECFilings::CheckButtons);
    connect(isSeparateCases_, &QRadioButton::clicked, this, &TSECFilings::CheckButtons);

    auto* bottom = new QHBoxLayout;
    QFont bold = font();
    bold.setBold(true);
    label2_ = new QLabel(this);
    label2_->setObjectName(QStringLiteral("Label2"));
    label3_ = new QLabel(this);
    label3_->setObjectName(QStringLiteral("Label3"));
    for (QLabel* l : {label2_, label3_}) {
        l->setFont(bold);
        l->hide();
        bottom->addWidget(l);
    }
    bottom->addStretch(1);
    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName(QStringLiteral("OkBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    bottom->addWidget(okBtn_);
    bottom->addWidget(cancel);
    root->addLayout(bottom);
    connect(okBtn_, &QPushButton::clicked, this, &TSECFilings::OkBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    pager_->setCurrentIndex(0);
    // The storage mode is not among the saved options, so each new dialog starts with separate
    // variables.
    isSeparateDoc_->setChecked(true);
    // Has to follow the creation of the labels and the OK button, because loading ends in
    // CheckButtons, which uses them.
    LoadOptions();
    CheckButtons();
}

// Saves the ticks however the dialog was closed, Cancel included. The boxes can still be read
// here, since the base class deletes child widgets only after this body has run.
TSECFilings::~TSECFilings() {
    SaveOptions();
}

TChoice TSECFilings::Choice() const {
    TChoice c;
    for (auto it = boxes_.cbegin(); it != boxes_.cend(); ++it)
        if (it.value()->isChecked()) c.ticked.insert(it.key());
    if (longLabels_->isChecked()) c.ticked.insert(QStringLiteral("LongLabels"));
    c.separateCases = isSeparateCases_->isChecked();
    return c;
}

void TSECFilings::showEvent(QShowEvent* event) {
    CheckButtons();
    QDialog::showEvent(event);
}

// Extends the ticks with those the cascade adds and copies them back to the boxes. It only sets
// ticks, so a name dropped from the choice does not clear its box. setChecked does not emit
// clicked, so the slot does not call itself again.
void TSECFilings::CheckChildren() {
    TChoice c = Choice();
    SECFilingProject::CheckChildren(c);
    for (const QString& name : c.ticked)
        if (QCheckBox* b = boxes_.value(name)) b->setChecked(true);
    CheckButtons();
}

void TSECFilings::CheckButtons() {
    const TChoice c = Choice();
    longLabels_->setEnabled(c.separateCases);
    int k = 0, q = 0;
    // With k = 3 and q = 0 only the 10-K caption shows and OK is enabled; with both at 0 the
    // captions are hidden and OK is disabled.
    SECFilingProject::Counts(c, k, q);
    label2_->setVisible(k > 0);
    label3_->setVisible(q > 0);
    label2_->setText(SECFilingProject::CountCaption(k, QStringLiteral("10-K"), c.separateCases));
    label3_->setText(SECFilingProject::CountCaption(q, QStringLiteral("10-Q"), c.separateCases));
    okBtn_->setEnabled(k + q > 0);
}

void TSECFilings::LoadOptions() {
    for (auto it = boxes_.cbegin(); it != boxes_.cend(); ++it)
        it.value()->setChecked(KMisc::GetProgramOption(kSecSection, it.key(), false));
    longLabels_->setChecked(KMisc::GetProgramOption(kSecSection, QStringLiteral("LongLabels"), false));
    // Setting a box acts as a click: the cascade follows.
    CheckChildren();
}

void TSECFilings::SaveOptions() {
    for (auto it = boxes_.cbegin(); it != boxes_.cend(); ++it)
        KMisc::SetProgramOption(kSecSection, it.key(), it.value()->isChecked());
    KMisc::SetProgramOption(kSecSection, QStringLiteral("LongLabels"), longLabels_->isChecked());
}

// Returns false with nothing made when no project file is chosen, and false after an error message
// when the table cannot be created. In both cases OkBtnClick returns and the dialog stays open
// with its ticks.
bool TSECFilings::CreateDataFile(const QStringList& files, QString& projectFile) {
    projectFile = hooks_.chooseProjectFile ? hooks_.chooseProjectFile() : QString();
    if (projectFile.isEmpty()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const NewFrm::ImportRequest request = NewFrm::PrepareWorkFolder(QString(), projectFile);
    // The file name is appended without a slash, so workFolder has to end in one.
    tableFile_ = request.workFolder + QStringLiteral("KVDProj.dbf");
    QString error;
    const bool made = table_.Create(tableFile_, files, Choice(), &error);
    // The normal cursor comes back before an error message can be shown.
    QApplication::restoreOverrideCursor();
    if (!made) {
        KMisc::ErrorMessage(error);
        return false;
    }
    created_ = true;
    return true;
}

void TSECFilings::OkBtnClick() {
    const QStringList files = hooks_.chooseFilings ? hooks_.chooseFilings(filingMask()) : QStringList();
    // Cancelling the choice of filings ends here, before a project file is asked for or a work
    // folder prepared.
    if (files.isEmpty()) return;
    QString projectFile;
    if (!CreateDataFile(files, projectFile)) return;
    QStringList tenK, tenQ;
    // The item keys are worked out once, as the same selection applies to all the filings.
    SECFilingProject::SelectedKeys(Choice(), tenK, tenQ);
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < files.size(); ++n) {
        // The gauge is updated at most about twice a second, so small files are not slowed by it.
        // At n = 4 of 10 files it reads 5/10 and 40 percent, as the fifth file is only starting.
        if (clock.elapsed() > 500) {
            KMisc::SetGaugeDlg(QStringLiteral("Importing forms: %1/%2").arg(n + 1).arg(files.size()),
                               double(n) / double(files.size()) * 100.0, false);
            clock.restart();
        }
        const SECFilings::TFiling filing = SECFilings::ProcessFile(files[n], tenK, tenQ);
        // A filing that cannot be processed is reported and skipped, and the rest are still
        // imported. The encoding notice below is only a warning: that filing is stored.
        if (!filing.error.isEmpty()) {
            KMisc::hvShowMessage(filing.error);
            continue;
        }
        if (filing.notUtf8)
            KMisc::hvShowMessage(QStringLiteral("\"%1\" is not UTF-8 text; it was read in the system's 8-bit encoding.")
                                     .arg(files[n]));
        table_.Store(filing, files[n]);
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The table is closed before finishProject, where the services take it up by its file name and
    // folder.
    table_.Close();
    finishProject(projectFile);
    accept();
}

void TSECFilings::finishProject(const QString& projectFile) {
    NewProjectServices* services = ProjectServices();
    if (!services) {
        KMisc::ErrorMessage(QStringLiteral("New projects cannot be created: the project services are not available"));
        return;
    }
    services->CreateLPJIfNotExists(tableFile_, false);
    const QFileInfo p(projectFile);
    // Only the last suffix is replaced: "my.filings.dat" becomes "my.filings.hprj" in the same
    // folder.
    const QString package = p.absolutePath() + u'/' + p.completeBaseName() + QStringLiteral(".hprj");
    if (!services->SaveNewKDPFile(QFileInfo(tableFile_).absolutePath() + u'/', package, 0)) return;
    // The project that was open is closed only after the new package has been saved, so a failed
    // save leaves it open.
    services->CloseTheFile();
    if (!services->OpenTheFile(package)) return;
    const TChoice c = Choice();
    // AddLabels is given no file, so it runs once the new project is open, and before Save so that
    // the labels are saved. A failure here is reported but does not stop the import.
    if (!SECFilingProject::AddLabels(c.separateCases, c.has(QStringLiteral("LongLabels"))))
        KMisc::hvShowMessage(QStringLiteral("Cannot save value labels"));
    services->Save();
    KMisc::SetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("SUP Modified"), QStringLiteral("F"));
    KMisc::ProjectModified = true;
}

namespace SECFilingFrm {

// The result comes from Created() and not from exec(). The dialog is a local object, so its ticks
// are saved as this function returns.
bool Import10KFilings(TSECFilings::Hooks hooks, QWidget* owner) {
    TSECFilings dialog(std::move(hooks), owner);
    dialog.exec();
    return dialog.Created();
}

}  // namespace SECFilingFrm
