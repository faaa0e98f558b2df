// A researcher starts a project from a folder of documents: File > New, "Create a project from a
// list of documents/images", the folder searched for every kind, the options, the project's
// name; then every document is opened in the document view, another document is appended from
// Cases > Append, and the saved project is found again after a restart.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/import/ImportFoldersFrm.h"
#include "forms/import/ImportOptionsFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/import/SelectVarFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/richtext/WPRichText.h"
#include "import/documents/DocumentFixtures.h"
#include "import/documents/DocumentConversion.h"
#include "import/documents/DocumentProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"
#include "support/QtPrint.h"

namespace documents_journey_test {

const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\f0 A letter in {\\b rich} text.\\par}";

class DocumentsJourney : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ImportDocFrm::ResetDocumentProject();
        ImportDocFrm::RetryPauseMs = 0;
        start();
    }
    void TearDown() override {
        main.reset();
        endProcess();
        ImportDocFrm::ResetDocumentProject();
    }
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    TCasesPane& pane() { return main->casesPane(); }
    QString status() const { return main->statusPanel(0)->text(); }
    QString memoText() { return pane().memo()->Memo().Text(); }
    QStringList logged() {
        QStringList codes;
        TDataSet* log = parts->dataModule().LogTable;
        if (!log) return codes;
        for (log->First(); !log->Eof(); log->Next())
            codes << log->FieldByName(QStringLiteral("Command"))->AsString().trimmed();
        return codes;
    }
    QString field(const char* name) {
        TField* f = parts->dataModule().Table1.FindField(QString::fromLatin1(name));
        return f ? f->AsString().trimmed() : QString();
    }
    int caseCount() {
        TAdsTable* t = parts->dataModule().Table1.Active() ? &parts->dataModule().Table1 : nullptr;
        return t ? t->RecordCount() : 0;
    }
    // The case tree's top-level groups with their number of cases.
    QStringList folderGroups() {
        QTreeWidget* tree = main->casesPane().recordList();
        QStringList groups;
        if (!tree->isVisible()) return groups;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            groups << tree->topLevelItem(i)->text(0) + u' ' + QString::number(tree->topLevelItem(i)->childCount());
        return groups;
    }
    void click(const char* name) {
        auto* b = main->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        steps.then<QFileDialog>([file](QFileDialog* d) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            static_cast<QDialog*>(d)->accept();
        });
    }
    // The options as they come, accepted.
    static void acceptOptions(kvtest::ModalSteps& steps) {
        steps.then<TImportOptionsDlg>([](TImportOptionsDlg* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); });
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
};

TEST_F(DocumentsJourney, AFolderOfMixedDocumentsBecomesAProjectWhoseDocumentsAllOpen) {
    KV_REQUIRE_DOCUMENT_FIXTURES(fixtures);
    // The mixed folder, with a subfolder, made now.
    const QString in = path(QStringLiteral("in"));
    writeFile(QStringLiteral("in/notes.txt"), "Field notes of the first interview.");
    writeFile(QStringLiteral("in/letter.rtf"), kRtf);
    writeFile(QStringLiteral("in/web/page.html"), "<html><body><p>A page from the web.</p></body></html>");
    writeFile(QStringLiteral("in/notes.txt.bak"), "Not a document.");
    QDir().mkpath(path(QStringLiteral("in/office")));
    for (const char* name : {"words.docx", "words.odt", "words.doc", "words.pdf", "deck.pptx"})
        ASSERT_TRUE(QFile::copy(fixtures + QString::fromLatin1(name), path(QStringLiteral("in/office/")) + QString::fromLatin1(name)))
            << name;
    const QString photo = path(QStringLiteral("in/photo.png"));
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        ASSERT_TRUE(picture.save(photo));
    }
    const QString project = path(QStringLiteral("projects/Interviews.hprj"));

    kvtest::ModalSteps steps(180000);
    steps.then<TNewDlg>([](TNewDlg* d) {
        ASSERT_TRUE(d->CreateFromDocuments->isEnabled());
        QTest::mouseClick(d->CreateFromDocuments, Qt::LeftButton);
    });
    steps.then<TImportDocDlg>([in, photo](TImportDocDlg* d) {
        EXPECT_TRUE(d->CreateBtn->isVisible());
        EXPECT_FALSE(d->CreateBtn->isEnabled());
        // The folder tree opens on a folder of the user's, not at the root of the disk.
        EXPECT_NE(d->FocusedFolder(), QDir::rootPath());
        EXPECT_FALSE(d->FocusedFolder().isEmpty());
        // A folder not made yet focuses the nearest one above it.
        d->SetFocusedFolder(in + QStringLiteral("/not/made/yet"));
        EXPECT_EQ(d->FocusedFolder(), in);
        d->SetFocusedFolder(in);
        ASSERT_EQ(d->FocusedFolder(), in);
        QTest::mouseClick(d->AddBtn2, Qt::LeftButton);  // the folder search, answered below
        EXPECT_EQ(d->FileList2->count(), 8);
        // The picture is picked from the folder's graphics.
        d->FileTypes->setCurrentIndex(1);
        ASSERT_EQ(d->FileList->count(), 1);
        d->FileList->item(0)->setSelected(true);
        QTest::mouseClick(d->AddBtn, Qt::LeftButton);
        EXPECT_EQ(d->FileList2->count(), 9);
        QTest::mouseClick(d->CreateBtn, Qt::LeftButton);
    });
    steps.then<TImportFoldersDlg>([in](TImportFoldersDlg* d) {
        // The folder can be typed over; every kind of document is ticked, pictures are offered.
        EXPECT_FALSE(d->FolderName->isReadOnly());
        EXPECT_EQ(d->FolderName->text(), in);
        for (QCheckBox* b : {d->isRTFFile, d->isPDFfile, d->isWordFile, d->isHTMLFile, d->isPowerpoint, d->isOpenOffice})
            EXPECT_TRUE(b->isChecked()) << b->objectName().toStdString();
        EXPECT_FALSE(d->isPictureFile->isChecked());
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
    });
    steps.then<TImportOptionsDlg>([](TImportOptionsDlg* d) {
        EXPECT_TRUE(d->gbDocument->isEnabled());
        EXPECT_TRUE(d->gbImage->isEnabled());
        d->isImportLocation->setChecked(true);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    pick(steps, project);
    ui.answers.push_back(UiServices::mrYes);  // "Do you want to import 8 document files?"
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    for (const auto& m : ui.messages)
        if (!m.yesNo) ADD_FAILURE() << m.message.toStdString();

    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Interviews.hprj"));
    ASSERT_EQ(caseCount(), 9);
    EXPECT_EQ(status(), QStringLiteral("1 / 9"));

    // What later imports and the monitoring read back, and the command log.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("DOCUMENTS LOCATION"), QString()),
              QFileInfo(in).absolutePath() + QLatin1Char('/'));  // files lie directly in "in": its parent
    EXPECT_FALSE(ImportDocFrm::FastPDFOptionIsOn(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("FastPDF"), QString())));
    EXPECT_TRUE(logged().contains(QStringLiteral("PID")));
    // Profile values come back trimmed, so the empty slots at either end are gone.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("MONITOR"), QStringLiteral("Fields"), QString()),
              QStringLiteral("FILE\tDOCUMENT\tFOLDER"));

    // The case list is a tree of the documents' folders, described by their file names.
    EXPECT_EQ(folderGroups(), QStringList({"in 3", "in/office 5", "in/web 1"}));

    // Every document opens in the document view, with its own text; the picture is stored.
    // The cases come in the tree's order, each once.
    QStringList seen, visited;
    for (int i = 0; i < 9; ++i) {
        if (i > 0) click("NextCaseBtn");
        visited << status();
        if (field("FILE") == QLatin1String("photo")) {
            EXPECT_TRUE(field("IMAGE").startsWith(QStringLiteral("IMG="))) << field("IMAGE").toStdString();
            EXPECT_TRUE(field("IMAGE").endsWith(QStringLiteral("\t40\t30")));
            continue;
        }
        const QString text = memoText();
        EXPECT_FALSE(text.trimmed().isEmpty()) << "case " << i + 1;
        seen << text.left(30);
    }
    visited.sort();
    EXPECT_EQ(visited, QStringList({"1 / 9", "2 / 9", "3 / 9", "4 / 9", "5 / 9", "6 / 9", "7 / 9", "8 / 9", "9 / 9"}));
    const QString all = seen.join(u'|');
    for (const char* start : {"Field notes", "A letter in rich", "A page from the web", "The first paragraph"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(start))) << start << " in " << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("The first paragraph")), 4);  // .docx, .odt, .doc, .pdf

    // Cases > Append > Documents/Images...: one more document.
    const QString extra = writeFile(QStringLiteral("more/extra.txt"), "A late addition.");
    kvtest::ModalSteps append(60000);
    append.then<TImportDocDlg>([extra](TImportDocDlg* d) {
        EXPECT_TRUE(d->AppendBtn->isVisible());
        d->AddFiles({extra});
        QTest::mouseClick(d->AppendBtn, Qt::LeftButton);
    });
    acceptOptions(append);
    append.then<TSelectVarDlg>([](TSelectVarDlg* d) {
        EXPECT_EQ(TSelectVarDlg::Chosen(d->VarList1), QStringLiteral("FILE"));
        EXPECT_EQ(TSelectVarDlg::Chosen(d->VarList2), QStringLiteral("DOCUMENT"));
        d->accept();
    });
    // A word index built before the append no longer covers every document afterwards.
    parts->session().dataModule().storeMiscData(3, QStringLiteral("index"));
    ASSERT_EQ(parts->session().dataModule().getMiscData(3), QStringLiteral("index"));
    // The grid view, open during the append, shows the new document too.
    click("GridViewBtn");
    ASSERT_TRUE(main->gridView().GridViewMode());
    ASSERT_EQ(main->gridView().model().rowCount(), 8);  // the picture has no document
    ASSERT_TRUE(item("Appenddocuments1")->isEnabled());
    item("Appenddocuments1")->trigger();
    ASSERT_TRUE(append.done()) << append.remaining() << " steps left";
    ASSERT_EQ(caseCount(), 10);
    EXPECT_EQ(main->gridView().model().rowCount(), 9);
    click("GridViewBtn");
    EXPECT_TRUE(parts->session().dataModule().getMiscData(3).isEmpty());
    EXPECT_TRUE(logged().contains(QStringLiteral("RID")));
    item("Save1")->trigger();

    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(caseCount(), 10);
    // The descriptor survives saving; the appended case has no folder.
    EXPECT_EQ(folderGroups(), QStringList({"(missing) 1", "in 3", "in/office 5", "in/web 1"}));
    QTreeWidget* tree = main->casesPane().recordList();
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    EXPECT_EQ(status(), QStringLiteral("10 / 10"));
    EXPECT_EQ(memoText(), QStringLiteral("A late addition."));
    for (const auto& m : ui.messages)
        if (!m.yesNo) ADD_FAILURE() << m.message.toStdString();
}

}  // namespace documents_journey_test
