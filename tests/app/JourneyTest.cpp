// Journeys through the program as a person takes them: the main window built as the program
// builds it, every window run with exec() as the program runs it, and answered through its
// widgets. A project is made from a data file, browsed, filtered, edited, typed into, saved,
// closed and reopened in a fresh window; another journey cancels every dialog on its way.
// Questions and messages are answered by the scripted services.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "document/CodingNames.h"
#include "core/ZORSupportDatabase.h"
#include "document/DocumentEditing.h"
#include "forms/import/Excel3Frm.h"
#include "forms/import/ImportXMLFrm.h"
#include "forms/import/JoinAddFrm.h"
#include "forms/import/JoinVarFrm.h"
#include "forms/import/MonitorFrm.h"
#include "import/data/StataObj2.h"
#include "forms/import/NewFileFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/IntroFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "support/ModalSteps.h"
#include "support/TempDir.h"
#include "support/ZipMaker.h"

namespace journey_test {

namespace {

// Long enough (over 127 characters) that the delimited-text reader makes it a document.
QString story(const QString& who) {
    return who + QStringLiteral(" told a long story about the harbour, the boats that left at dawn, the storm of the "
                                "winter and the families who waited on the pier for news that came late.");
}

class Journey : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        for (const char* folder : {"work/KVD_Temp", "projects", "in"}) QDir().mkpath(path(folder));
        csv = writeFile("in/People.csv", ("NAME,AGE,STORY\r\nAlice,35,\"" + story("Alice") + "\"\r\nBob,51,\"" +
                                          story("Bob") + "\"\r\nCarol,28,\"" + story("Carol") + "\"\r\n")
                                             .toUtf8());
        start();
    }

    void TearDown() override {
        main.reset();
        endProcess();
    }

    // The program starts: its main window, shown and activated.
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // The program ends (the window closed as its close box does) and starts again.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }

    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    TCasesPane& pane() { return main->casesPane(); }
    TAdsTable& table() { return parts->dataModule().Table1; }
    QString field(const char* name) { return table().FieldByName(QString::fromLatin1(name))->AsString().trimmed(); }
    QString status() const { return main->statusPanel(0)->text(); }
    QString caption() const { return main->findChild<QLabel*>(QStringLiteral("CaptionCase"))->text(); }
    int gridRow(const QString& variable) {
        QTableWidget* grid = pane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == variable) return r;
        return -1;
    }
    QString gridValue(const QString& variable) {
        const int row = gridRow(variable);
        return row < 0 ? QStringLiteral("<no row>") : pane().dataGrid()->item(row, 1)->text();
    }
    QString memoText() { return pane().memo()->Memo().Text(); }
    void click(const char* name) {
        auto* b = main->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        steps.then<QFileDialog>([file](QFileDialog* d) {
            // Typed into its name field, as a person does (a selection alone does not reach
            // the field while it has the focus).
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            static_cast<QDialog*>(d)->accept();  // as its Open or Save button does
        });
    }
    static void escape(QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }
    template <class W>
    static void cancel(kvtest::ModalSteps& steps) {
        steps.then<W>([](W* w) { escape(w); });
    }

    // Imports a data file through New > Import: the source item, the data file, the project's
    // name, then whatever the importer's own window needs.
    void importThroughNew(int sourceTag, const QString& dataFile, const QString& project,
                          const std::function<void(kvtest::ModalSteps&)>& importerWindow = {}) {
        kvtest::ModalSteps steps;
        steps.then<TNewDlg>([sourceTag](TNewDlg* d) {
            // The source menu opens under the button; choosing an item closes it first.
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            EXPECT_TRUE(d->PopupMenu1->isVisible());
            d->PopupMenu1->close();
            d->SourceItem(sourceTag)->trigger();
        });
        pick(steps, dataFile);
        pick(steps, project);
        if (importerWindow) importerWindow(steps);
        item("Newproject1")->trigger();
        EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }

    // Browse, filter, edit, type and save: the same steps for every source.
    void browseFilterEditTypeAndSave() {
        ASSERT_EQ(status(), QStringLiteral("1 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Alice"));
        click("NextCaseBtn");
        EXPECT_EQ(status(), QStringLiteral("2 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));
        click("FirstCaseBtn");
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Alice"));

        // Cases > Filter: AGE is greater than 40 keeps Bob alone, and Bob is the case shown.
        kvtest::ModalSteps filter;
        filter.then<TSimpleQuery>([](TSimpleQuery* q) {
            q->SetVar(QStringLiteral("AGE"), 1);
            q->SetOperator(QStringLiteral("is greater than"), 1);
            q->criteria(1)->setEditText(QStringLiteral("40"));
            QTest::mouseClick(q->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item("FilterCmd")->trigger();
        ASSERT_TRUE(filter.done());
        EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 1/3)"));
        EXPECT_EQ(status(), QStringLiteral("2 / 3"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));

        // Edit a value in the variables grid, and type into the document.
        QTableWidget* grid = pane().dataGrid();
        const int age = gridRow("AGE");
        ASSERT_GE(age, 0);
        grid->setCurrentCell(age, 1);
        grid->editItem(grid->item(age, 1));
        auto* editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, QStringLiteral("52"));
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();  // the grid commits what was typed from its event loop
        EXPECT_EQ(field("AGE"), QStringLiteral("52"));
        EXPECT_EQ(field("NAME"), QStringLiteral("Bob"));
        ASSERT_TRUE(memoText().startsWith(QStringLiteral("Bob told")));
        pane().memo()->setFocus();
        pane().memo()->Memo().SetSelStart(0);
        QTest::keyClicks(pane().memo(), QStringLiteral("Edited: "));
        EXPECT_TRUE(pane().DocumentModified());

        ASSERT_TRUE(item("Save1")->isEnabled());
        item("Save1")->trigger();
        EXPECT_FALSE(parts->session().isModified());
    }

    // After a restart, the Reopen menu brings the project back with every change.
    void reopenAndFindEveryChange(const QString& project) {
        QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
        ASSERT_NE(reopen, nullptr);
        ASSERT_FALSE(reopen->actions().isEmpty());
        EXPECT_TRUE(reopen->actions().first()->text().endsWith(QDir::toNativeSeparators(project)));
        reopen->actions().first()->trigger();
        ASSERT_TRUE(parts->session().isOpen());
        EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - ") + QFileInfo(project).fileName());
        EXPECT_EQ(caption(), QStringLiteral(" CASES: (Filtered: 1/3)"));
        EXPECT_EQ(gridValue("NAME"), QStringLiteral("Bob"));
        EXPECT_EQ(gridValue("AGE"), QStringLiteral("52"));
        EXPECT_EQ(memoText(), QStringLiteral("Edited: ") + story("Bob"));
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString csv;
};

TEST_F(Journey, AProjectFromACsvFileIsBrowsedFilteredEditedSavedAndFoundAgain) {
    const QString project = path("projects/People.hprj");
    importThroughNew(3, csv, project);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - People.hprj"));
    browseFilterEditTypeAndSave();
    restart();
    EXPECT_FALSE(parts->session().isOpen());
    reopenAndFindEveryChange(project);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
}

TEST_F(Journey, ATranscriptBecomesAProjectOfOneCaseThatOpensAgain) {
    const QString transcript = writeFile(QStringLiteral("data/Radio talk.trs"),
                                         "<Speakers>\n<Speaker id=\"spk1\" name=\"Ann\"/>\n</Speakers>\n"
                                         "<Episode>\n<Section type=\"report\">\n<Turn speaker=\"spk1\">\n"
                                         "<Sync time=\"0\"/>\nGood morning.\n</Turn>\n</Section>\n</Episode>\n");
    const QString project = path("projects/Radio.hprj");
    importThroughNew(13, transcript, project);  // "Transcriber..."
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(table().RecordCount(), 1);
    EXPECT_EQ(status(), QStringLiteral("1 / 1"));
    EXPECT_EQ(memoText().trimmed(), QStringLiteral("ANN - Good morning."));
    EXPECT_EQ(gridValue("FILE"), QStringLiteral("Radio talk"));
    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(memoText().trimmed(), QStringLiteral("ANN - Good morning."));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
}

// New > Import > Qualitative Software > "REFI-QDA project...": a package another tool wrote
// becomes a project, a case per source named by it, the text coding in its document with its
// code and coder, the picture with its area; the project opens again with all of it.
TEST_F(Journey, ARefiQdaPackageBecomesAProjectWithItsCodingsThatOpensAgain) {
    QImage boat(20, 10, QImage::Format_RGB32);
    boat.fill(Qt::darkBlue);
    boat.save(path("in/boat.png"), "PNG");
    QFile png(path("in/boat.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray qde =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><Project xmlns=\"urn:QDA-XML:project:1.0\" name=\"Shared\">"
        "<Users><User guid=\"{00000000-0000-0000-0000-0000000000A1}\" name=\"Ann\"/></Users>"
        "<CodeBook><Codes><Code guid=\"{00000000-0000-0000-0000-0000000000C1}\" name=\"Harbour\" isCodable=\"true\" "
        "color=\"#102030\"/></Codes></CodeBook><Sources>"
        "<TextSource guid=\"{00000000-0000-0000-0000-0000000000B1}\" name=\"Talk.txt\" plainTextPath=\"internal://t.txt\">"
        "<PlainTextSelection guid=\"{00000000-0000-0000-0000-0000000000D1}\" startPosition=\"17\" endPosition=\"24\" "
        "creatingUser=\"{00000000-0000-0000-0000-0000000000A1}\"><Coding guid=\"{00000000-0000-0000-0000-0000000000D2}\">"
        "<CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000C1}\"/></Coding></PlainTextSelection></TextSource>"
        "<PictureSource guid=\"{00000000-0000-0000-0000-0000000000B2}\" name=\"Boat\" path=\"internal://boat.png\">"
        "<PictureSelection guid=\"{00000000-0000-0000-0000-0000000000D3}\" firstX=\"1\" firstY=\"2\" secondX=\"5\" "
        "secondY=\"6\"><Coding guid=\"{00000000-0000-0000-0000-0000000000D4}\">"
        "<CodeRef targetGUID=\"{00000000-0000-0000-0000-0000000000C1}\"/></Coding></PictureSelection></PictureSource>"
        "</Sources><Sets/></Project>";
    const QString package = path("in/Shared.qdpx");
    ASSERT_TRUE(kvtest::MakeZip(package, {{"project.qde", qde},
                                          {"Sources/t.txt", "We talked of the harbour.\r\n"},
                                          {"Sources/boat.png", png.readAll()}}));
    const QString project = path("projects/Shared.hprj");
    importThroughNew(28, package, project);  // "REFI-QDA project..."
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();

    auto check = [&] {
        ASSERT_EQ(table().RecordCount(), 2);
        table().First();
        EXPECT_EQ(gridValue("FILENAME"), QStringLiteral("Talk.txt"));
        richtext::RichText doc;
        doc.LoadFromBytes(table().FieldByName(QStringLiteral("DOCUMENT"))->AsVariant().toByteArray());
        EXPECT_EQ(doc.Text(), QStringLiteral("We talked of the harbour."));
        const auto spans = doc.Bookmarks();
        ASSERT_EQ(spans.size(), 1);
        EXPECT_EQ(doc.TextRange(spans[0].textStart(), spans[0].endMarker - spans[0].textStart()), QStringLiteral("harbour"));
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(spans[0].name, code, date, coder, memo, key);
        EXPECT_EQ(code, QStringLiteral("Harbour"));
        EXPECT_EQ(coder, QStringLiteral("Ann"));
        table().Next();
        EXPECT_FALSE(field("IMAGE").isEmpty()) << "the picture is stored and its case refers to it";
        const QStringList codes = codebook::GetIniSection(KMisc::LpjFile, QStringLiteral("[CODES]"), false);
        EXPECT_EQ(codes.value(0).section(u'\t', 0, 0), QStringLiteral("Codebook"));
        EXPECT_EQ(codes.value(1).section(u'\t', 0, 0), QStringLiteral("\\Harbour"));
        EXPECT_TRUE(codebook::ReadCoderNames(KMisc::LpjFile, 1).contains(QStringLiteral("Ann")));
    };
    check();
    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    check();
}

// LibreOffice is one of the packages ./dev.sh installs; it skips only where it was left out.
TEST_F(Journey, AProjectFromAWorkbookMadeByLibreOfficeIsBrowsedFilteredEditedSavedAndFoundAgain) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs libreoffice-calc-nogui";
    QProcess convert;
    convert.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--convert-to", "xlsx",
                            "--outdir", path("in"), csv});
    ASSERT_TRUE(convert.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    const QString workbook = path("in/People.xlsx");
    ASSERT_TRUE(QFileInfo::exists(workbook)) << "LibreOffice wrote no workbook (exit code " << convert.exitCode()
                                             << "): " << convert.readAllStandardError().constData();

    const QString project = path("projects/Workbook.hprj");
    QString sheet;
    importThroughNew(2, workbook, project, [&](kvtest::ModalSteps& steps) {
        steps.then<TImportSpreadsheetDlg>([&](TImportSpreadsheetDlg* d) {
            sheet = d->SheetList->currentText();
            QTest::mouseClick(d->NextBtn, Qt::LeftButton);
        });
    });
    EXPECT_EQ(sheet, QStringLiteral("People"));
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Workbook.hprj"));
    browseFilterEditTypeAndSave();
    restart();
    reopenAndFindEveryChange(project);
}

// Cases > Append > From a Datafile...: a file PSPP wrote adds the one case whose name is new;
// Project > Export writes the cases as a Stata file, which New > Import makes a project again.
TEST_F(Journey, CasesAppendedFromAnSpssFileAndTheProjectCarriedThroughAStataFile) {
    const QString project = path("projects/People.hprj");
    importThroughNew(3, csv, project);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(table().RecordCount(), 3);

    const QString pspp = QStandardPaths::findExecutable(QStringLiteral("pspp"));
    ASSERT_FALSE(pspp.isEmpty()) << "pspp is not installed (it is in deps/debian-packages.txt)";
    const QString sav = path("in/More people.sav");
    const QString sps = writeFile("in/more.sps", ("DATA LIST LIST /NAME (A10) AGE (F3.0).\nBEGIN DATA\nAlice 35\n"
                                                  "Dave 40\nEND DATA.\nSAVE OUTFILE='" + sav + "'.\n")
                                                     .toUtf8());
    QProcess p;
    p.start(pspp, {sps});
    ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0 && QFileInfo::exists(sav))
        << p.readAllStandardOutput().toStdString();

    kvtest::ModalSteps steps;
    pick(steps, sav);
    QStringList offered;
    steps.then<TJoinAdd>([&](TJoinAdd* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Table"));
        EXPECT_FALSE(d->ListBox1->isEnabled());  // keys only for new cases
        for (int i = 0; i < d->ListBox1->count(); ++i) offered << d->ListBox1->item(i)->text();
        // On its label, where a click takes (a wide button's middle may be past its text).
        QTest::mouseClick(d->isNewCases, Qt::LeftButton, {}, QPoint(8, d->isNewCases->height() / 2));
        EXPECT_FALSE(d->OKBtn->isEnabled());  // no key yet
        const auto names = d->ListBox1->findItems(QStringLiteral("NAME"), Qt::MatchExactly);
        ASSERT_EQ(names.size(), 1);
        QTest::mouseClick(d->ListBox1->viewport(), Qt::LeftButton, {},
                          d->ListBox1->visualItemRect(names.first()).center());
        QTest::mouseClick(d->IncludeBtn, Qt::LeftButton);
        ASSERT_TRUE(d->OKBtn->isEnabled());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    ui.messages.clear();
    emit main->menu(QStringLiteral("RecordMenu"))->aboutToShow();
    ASSERT_TRUE(item("Appendfromadatafile1")->isEnabled());
    item("Appendfromadatafile1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(offered, QStringList({"AGE", "NAME"}));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("One new case added!"));
    ASSERT_EQ(table().RecordCount(), 4);
    table().Last();
    EXPECT_EQ(field("NAME"), QStringLiteral("Dave"));
    EXPECT_EQ(field("AGE"), QStringLiteral("40"));
    item("Save1")->trigger();

    // The cases as a Stata 14 file.
    main->chooseExportFile = [&] { return std::pair{path("out/People"), 14}; };
    QDir().mkpath(path("out"));
    ui.answers = {UiServices::mrNo};  // not opened afterwards
    item("Projectfile1")->trigger();
    const QString dta = path("out/People.dta");
    ASSERT_TRUE(QFileInfo::exists(dta));

    // Saved and reopened, the appended case and the keys chosen are still there.
    restart();
    main->OpenTheFile(project);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(table().RecordCount(), 4);
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Match", ""), QStringLiteral("NAME"));
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Monitor file", ""), sav);

    // New > Import > Stata: the exported file becomes a project of the same cases.
    const QString fromStata = path("projects/From Stata.hprj");
    importThroughNew(6, dta, fromStata);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - From Stata.hprj"));
    QStringList names;
    for (table().First(); !table().Eof(); table().Next()) names << field("NAME");
    EXPECT_EQ(names, QStringList({"Alice", "Bob", "Carol", "Dave"}));
    table().Last();
    EXPECT_EQ(field("AGE"), QStringLiteral("40"));
    restart();
    main->OpenTheFile(fromStata);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(table().RecordCount(), 4);
}

// Cases > Append > From a Datafile... with a workbook LibreOffice wrote: the sheet is chosen in
// the spreadsheet window, and only the case whose name is new is added, with the numbers as
// LibreOffice stored them; saved and reopened, it is still there.
TEST_F(Journey, CasesAppendedFromAWorkbookMadeByLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed; ./dev.sh test installs libreoffice-calc-nogui";
    const QString project = path("projects/People.hprj");
    importThroughNew(3, csv, project);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(table().RecordCount(), 3);

    const QString more = writeFile("in/More.csv", "NAME,AGE\r\nAlice,35\r\nErin,29\r\n");
    QProcess convert;
    convert.start(soffice, {"-env:UserInstallation=file://" + path("profile"), "--headless", "--convert-to", "xlsx",
                            "--outdir", path("in"), more});
    ASSERT_TRUE(convert.waitForFinished(180000)) << "LibreOffice did not finish the conversion";
    const QString workbook = path("in/More.xlsx");
    ASSERT_TRUE(QFileInfo::exists(workbook)) << convert.readAllStandardError().constData();

    kvtest::ModalSteps steps;
    pick(steps, workbook);
    QString sheet;
    steps.then<TImportSpreadsheetDlg>([&](TImportSpreadsheetDlg* d) {
        sheet = d->SheetList->currentText();
        QTest::mouseClick(d->NextBtn, Qt::LeftButton);
    });
    steps.then<TJoinAdd>([&](TJoinAdd* d) {
        QTest::mouseClick(d->isNewCases, Qt::LeftButton, {}, QPoint(8, d->isNewCases->height() / 2));
        const auto names = d->ListBox1->findItems(QStringLiteral("NAME"), Qt::MatchExactly);
        ASSERT_EQ(names.size(), 1);
        QTest::mouseClick(d->ListBox1->viewport(), Qt::LeftButton, {},
                          d->ListBox1->visualItemRect(names.first()).center());
        QTest::mouseClick(d->IncludeBtn, Qt::LeftButton);
        ASSERT_TRUE(d->OKBtn->isEnabled());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    ui.messages.clear();
    emit main->menu(QStringLiteral("RecordMenu"))->aboutToShow();
    item("Appendfromadatafile1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_EQ(sheet, QStringLiteral("More"));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("One new case added!"));
    ASSERT_EQ(table().RecordCount(), 4);
    table().Last();
    EXPECT_EQ(field("NAME"), QStringLiteral("Erin"));
    EXPECT_EQ(field("AGE"), QStringLiteral("29"));
    item("Save1")->trigger();

    restart();
    main->OpenTheFile(project);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(table().RecordCount(), 4);
    table().Last();
    EXPECT_EQ(field("NAME"), QStringLiteral("Erin"));
}

// Variables > Append from a File...: a Stata file's variable joined to the cases by name; then
// Cases > Append > Monitor External Source... watches a folder, and a document dropped there
// becomes a case when the project is next opened, once.
TEST_F(Journey, VariablesAppendedFromAStataFileAndDocumentsTakenFromAWatchedFolder) {
    const QString project = path("projects/People.hprj");
    importThroughNew(3, csv, project);
    ASSERT_TRUE(parts->session().isOpen());

    const QString dta = path("in/cities.dta");
    {
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(dta, TStataObj::kRelease118));
        st.AddVariable(QStringLiteral("name"), QString(), 10, skString);
        st.AddVariable(QStringLiteral("city"), QStringLiteral("Home town"), 10, skString);
        ASSERT_TRUE(st.StoreHeader(0));
        for (const auto& [name, city] : {std::pair{"Bob", "Rome"}, std::pair{"Alice", "Oslo"}, std::pair{"Bob", "Nice"}}) {
            st.Append();
            st.SaveAsString(0, QString::fromLatin1(name));
            st.SaveAsString(1, QString::fromLatin1(city));
            ASSERT_TRUE(st.Post(true));
        }
        ASSERT_TRUE(st.FinalizeStataFile(true));
    }
    main->chooseDataFile = [&](const QString&) { return dta; };
    kvtest::ModalSteps steps;
    steps.then<TJoinMatch>([&](TJoinMatch* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Append variables"));
        ASSERT_EQ(d->ListBox1->count(), 1);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);  // no key yet: the dialog stays
        EXPECT_TRUE(d->isVisible());
        d->ListBox1->item(0)->setSelected(true);
        QTest::mouseClick(d->IncludeBtn, Qt::LeftButton);
        EXPECT_EQ(d->keys(), QStringList{"NAME"});
        EXPECT_EQ(d->SelectVar->toAdd(), QStringList{"CITY"});
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    ui.answers = {UiServices::mrYes};
    ui.messages.clear();
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(item("Append1")->isEnabled());
    item("Append1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("Are you sure you want to create 1 new variables?"));
    QStringList cities;
    for (table().First(); !table().Eof(); table().Next()) cities << field("CITY");
    EXPECT_EQ(cities, QStringList({"Oslo", "Rome", ""}));  // the first Bob of the file wins

    // The watched folder, its documents stored in STORY and left where they are.
    QDir().mkpath(path("drop"));
    kvtest::ModalSteps monitor;
    monitor.then<TMonitorDlg>([&](TMonitorDlg* d) {
        EXPECT_TRUE(d->rbNoMonitoring->isChecked());
        QTest::mouseClick(d->rbMonitorFolder, Qt::LeftButton, {}, QPoint(8, d->rbMonitorFolder->height() / 2));
        EXPECT_FALSE(d->btnOk->isEnabled());  // no folder yet
        d->edFolder->setText(path("drop"));
        d->cbDocvar->setCurrentIndex(d->cbDocvar->findText(QStringLiteral("STORY")));
        d->cbAction->setCurrentIndex(d->cbAction->findText(QStringLiteral("Leave files in place")));
        ASSERT_TRUE(d->btnOk->isEnabled());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    emit main->menu(QStringLiteral("RecordMenu"))->aboutToShow();
    ASSERT_TRUE(item("Monitorexternalsource1")->isEnabled());
    item("Monitorexternalsource1")->trigger();
    EXPECT_TRUE(monitor.done()) << monitor.remaining() << " steps left";
    EXPECT_EQ(main->monitorDlg().watcher().watched(), QStringList{path("drop")});
    item("Save1")->trigger();
    writeFile("drop/Dora.txt", "Dora wrote from the island.");

    // Opened again, the project takes the new document as a case.
    restart();
    ui.messages.clear();
    ui.answers = {UiServices::mrYes};
    main->OpenTheFile(project);
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("1 new file(s) found! Do you want to import them?"));
    ASSERT_EQ(table().RecordCount(), 4);
    table().Last();
    EXPECT_TRUE(field("STORY").contains(QStringLiteral("Dora wrote from the island.")) ||
                table().FieldByName(QStringLiteral("STORY"))->AsVariant().toByteArray().contains("Dora wrote"));
    EXPECT_EQ(parts->dataModule().GetMiscData(8).trimmed(), path("drop/Dora.txt"));
    item("Save1")->trigger();

    // The next opening offers nothing: the file was left in place and is known.
    restart();
    ui.messages.clear();
    main->OpenTheFile(project);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().message.toStdString();
    EXPECT_EQ(table().RecordCount(), 4);
    table().First();
    EXPECT_EQ(field("CITY"), QStringLiteral("Oslo"));
}

TEST_F(Journey, EveryDialogCancelledOnTheWayLeavesTheMenusWorking) {
    // Project > New: each way in, cancelled at each of its windows.
    kvtest::ModalSteps steps;
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(3)->trigger(); });
    cancel<QFileDialog>(steps);  // the data file
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(3)->trigger(); });
    pick(steps, csv);
    cancel<QFileDialog>(steps);  // the project's name
    const QString xml = writeFile("in/people.xml", "<people><person name=\"Ann\" age=\"30\"/></people>");
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(27)->trigger(); });  // "XML file..."
    pick(steps, xml);
    pick(steps, path("projects/Xml.hprj"));
    cancel<TImportXMLDlg>(steps);  // the importer's own window
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->FromBlank, Qt::LeftButton); });
    steps.then<TNewFileForm>([](TNewFileForm* f) { QTest::mouseClick(f->CancelBtn, Qt::LeftButton); });
    cancel<TNewDlg>(steps);
    item("Newproject1")->trigger();
    EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_FALSE(parts->session().isOpen());
    EXPECT_FALSE(QFileInfo::exists(path("projects/Xml.hprj")));

    // Open, Restore and About, each closed without choosing.
    for (const char* command : {"Open1", "Restore1"}) {
        kvtest::ModalSteps dialog;
        cancel<QFileDialog>(dialog);
        item(command)->trigger();
        EXPECT_TRUE(dialog.done()) << command;
    }
    {
        kvtest::ModalSteps about;
        about.then<TIntro>([](TIntro* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); });
        item("About1")->trigger();
        EXPECT_TRUE(about.done());
    }

    // With a project open: the filter, the case descriptor, Save as and Backup, cancelled.
    importThroughNew(3, csv, path("projects/People.hprj"));
    ASSERT_TRUE(parts->session().isOpen());
    {
        kvtest::ModalSteps dialogs;
        cancel<TSimpleQuery>(dialogs);
        item("FilterCmd")->trigger();
        EXPECT_TRUE(dialogs.done()) << "filter";
        EXPECT_EQ(caption(), QStringLiteral(" CASES:"));
    }
    {
        kvtest::ModalSteps dialogs;
        cancel<TCaseDescForm>(dialogs);
        item("CaseDescriptor")->trigger();
        EXPECT_TRUE(dialogs.done()) << "case descriptor";
    }
    for (const char* command : {"Saveas1", "Backup3"}) {
        kvtest::ModalSteps dialog;
        cancel<QFileDialog>(dialog);
        item(command)->trigger();
        EXPECT_TRUE(dialog.done()) << command;
    }
    EXPECT_TRUE(parts->session().isOpen());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Every menu of the menu bar still opens.
    for (QAction* top : main->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (!menu || !top->isVisible()) continue;
        menu->popup(main->mapToGlobal(QPoint(30, 30)));
        EXPECT_TRUE(menu->isVisible()) << top->text().toStdString();
        menu->close();
    }
    EXPECT_TRUE(main->close());
}

}  // namespace

}  // namespace journey_test
