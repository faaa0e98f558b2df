// A researcher brings a hermeneutic unit's XML export into the program: File > New, Import >
// Qualitative Software, the unit's file and the new project's name. Its data sources are the
// cases, its codes and memos the codebook, its quotations the codings and its co-authors the
// project's users; all of it is found again after a restart. The same researcher brings the
// documents and node reports another tool exported through the conversion wizard.

#include <memory>

#include <QUrl>
#include <QTextDocument>
#include <QTextBrowser>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageStore.h"
#include "forms/document/DocumentCoding.h"
#include "forms/exchange/AtlasFrm.h"
#include "forms/exchange/ImportNVivoFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"
#include "teamwork/Users.h"
#include "app/ForeignImportJourney.h"

namespace foreign_import2_journey_test {

namespace {

// Writes small exports to disk, drives the program's own dialogs to import them, and compares
// cases, codebook and codings with what the exports describe. Both tests repeat the codebook and
// coding checks after a restart, so the results must come from the saved project and not from
// memory. Text codings are read from the document variable, while area codings of pictures are
// read from the image table through the case's IMAGE reference. The first test also imports a unit
// that lacks its XML, and the second plants a reference that cannot be placed.
class HermeneuticUnitJourney : public foreign_import_journey::ForeignImportJourney {};

TEST_F(HermeneuticUnitJourney, AHermeneuticUnitBecomesCasesCodesCodingsAndUsers) {
    // The unit file holds just a placeholder word. What gets imported comes from study.XML beside
    // it, found by the same base name.
    writeFile(QStringLiteral("in/hu/study.hpr5"), "unit");
    // The quotation at 5@3,18@3 lies in the second line: with paragraphs counted from 2, paragraph
    // 3 is "The tide was high...". Columns count from 1 and the end is exclusive, so 5 up to 18
    // covers the 13 characters of "tide was high".
    writeFile(QStringLiteral("in/hu/talk.txt"), "Opening words.\r\nThe tide was high that morning.\r\n");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(path("in/hu/shore.png"), "PNG"));
    auto quote = [](const char* id, const char* name, const char* loc, const char* content) {
        return QByteArray("<q id=\"") + id + "\" name=\"" + name + "\" au=\"Dora\" cDate=\"2010-02-03T09:00:00\" loc=\"" +
               loc + "\"><content><p>" + content + "</p></content></q>";
    };
    // Both path placeholders, <TBPATH> and <HUPATH>, have to resolve to the unit's folder here.
    // The sources carry no id: P_1's quotation belongs to the first one listed, P_2's to the
    // second. Codes and memos reach their text through qRef, and q1 is used by one of each, so the
    // same words end up coded twice.
    writeFile(QStringLiteral("in/hu/study.XML"),
              "<?xml version=\"1.0\"?>\n<storedHU>\n<coAuthors><coAuthor name =\"Dora\"/></coAuthors>\n"
              "<dataSources><ds loc=\"&lt;TBPATH&gt;\\talk.txt\"/><ds loc=\"&lt;HUPATH&gt;\\shore.png\"/></dataSources>\n"
              "<codes><code name=\"Sea\" id=\"co_1\"><comment>The sea</comment></code></codes>\n"
              "<memos><memo name=\"Note\" id=\"me_1\"><comment>Look again</comment></memo></memos>\n"
              "<primDocs><primDoc loc=\"P_1\"><quotations>" +
                  quote("q1", "tide was high", "5@3,18@3", "tide was high") +
                  "</quotations></primDoc><primDoc loc=\"P_2\"><quotations>" + quote("q2", "area", "1@4,5@6", "area") +
                  "</quotations></primDoc></primDocs>\n"
                  "<codings size=\"2\"><c qRef=\"q1\" obj=\"co_1\"/><c qRef=\"q2\" obj=\"co_1\"/></codings>\n"
                  "<memoings><m qRef=\"q1\" obj=\"me_1\"/></memoings>\n</storedHU>\n");
    importFrom(10, path("in/hu/study.hpr5"), path("projects/Tide.hprj"));
    // A complete unit imports without a word to the user, so any message fails the test and shows
    // its text.
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(label("FILE"), QStringLiteral("talk.txt"));
    const QStringList tree{"cat Codes", " code Sea", "cat Memos", " code Note"};
    // One entry per case, its codings sorted by name, which puts Note before Sea. The picture's
    // entry is empty because its coding is an area, not a bookmark in the document.
    const QStringList coded{"Note= tide was high|Sea= tide was high", ""};
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("DOCUMENT"), coded);

    restartAndReopen();
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("DOCUMENT"), coded);
    // The co-author is a user of the project, without the administrator's right.
    const teamwork::UserTable users = teamwork::UserTable::Load();
    const int dora = users.indexOf(QStringLiteral("Dora"));
    // Guards the at() calls below, since a missing user gives a negative index.
    ASSERT_GE(dora, 0);
    EXPECT_FALSE(users.users.at(dora).isAdministrator());
    // The imported user's password matches the name in capitals.
    EXPECT_TRUE(teamwork::PasswordMatches(users.users.at(dora).password, QStringLiteral("DORA")));
    // The picture holds its area coding, paragraphs counted from 2.
    TAdsTable* table = CaseHost().Table1();
    // The picture is the second case, so step there from the first before reading IMAGE.
    table->First();
    table->Next();
    ASSERT_FALSE(table->Eof());
    const QString reference = table->FieldByName(QStringLiteral("IMAGE"))->AsString();
    TDataSet* images = CaseHost().ImageTable();
    ASSERT_NE(images, nullptr);
    // Columns are kept and 2 is taken off each paragraph number: 1@4,5@6 becomes 1, 4-2=2, 5,
    // 6-2=4.
    EXPECT_TRUE(MMEditFrm::ReadAreas(*images, reference).contains(QStringLiteral("[1,2,5,4] Sea:")))
        << MMEditFrm::ReadAreas(*images, reference).toStdString();

    // A unit without its XML export: the message, the instructions, and no project.
    writeFile(QStringLiteral("in/lone/lone.hpr6"), "unit");
    // The steps are queued before the menu is triggered because the dialogs run inside trigger().
    // importFrom() doesn't fit: after the two file dialogs this path shows the instructions and
    // then the New dialog again, which has to be closed.
    kvtest::ModalSteps steps(60000);
    steps.then<TNewDlg>([](TNewDlg* d) { d->SourceItem(10)->trigger(); });
    pick(steps, path("in/lone/lone.hpr6"));
    pick(steps, path("projects/Lone.hprj"));
    steps.then<TAtlasDlg>([](TAtlasDlg* d) { d->accept(); });
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    // Drops earlier messages so that front() is the first one of this failed import.
    ui.messages.clear();
    main->menuItem(QStringLiteral("Newproject1"))->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.front().message, QStringLiteral("XML file not found"));
    // The failed import must stop there and not go on to open a project that was never made.
    for (const auto& m : ui.messages) EXPECT_NE(m.message, QStringLiteral("KVDProj.dbf not found!"));
    EXPECT_FALSE(QFileInfo::exists(path("projects/Lone.hprj")));
}

TEST_F(HermeneuticUnitJourney, TheConversionWizardMakesAProjectFromExportedFolders) {
    writeFile(QStringLiteral("in/nv/study.nvp"), "project");
    // The Name line supplies two variables: Internals becomes DOCTYPE and Talk becomes FILENAME.
    // Paragraph numbers in the node reports start after this header and the blank line, so
    // paragraph 1 is the river sentence.
    writeFile(QStringLiteral("in/nv/Documents/Talk.txt"),
              "Name: Internals\\Talk\r\n\r\nThe river rose in spring.\r\nWe moved the sheep uphill.\r\n");
    writeFile(QStringLiteral("in/nv/Nodes/Land.txt"), "Name: Land\r\n");
    writeFile(QStringLiteral("in/nv/Nodes/River.txt"),
              "Name: Land\\River\r\nDescription: Water\r\n<Internals\\Talk>\r\nReference 1\r\n"
              "\u00b61: The river rose in spring.\r\n<Internals\\Talk>\r\nReference 2\r\n\u00b62: Never said.\r\n"
              "<Pictures\\Field>\r\nReference 1\r\n1, 2 - 3, 4\r\n");
    QImage field(8, 8, QImage::Format_RGB32);
    field.fill(Qt::green);
    ASSERT_TRUE(field.save(path("in/nv/Documents/Field.jpg"), "JPG"));
    kvtest::ModalSteps steps(60000);
    steps.then<TNewDlg>([](TNewDlg* d) {
        QAction* source = d->SourceItem(9);
        ASSERT_NE(source, nullptr);
        source->trigger();
    });
    // Both are filled inside the dialogs and checked once trigger() has returned.
    QString printed;
    bool wizardStayed = false;
    steps.then<TImportNVivoDlg>([&](TImportNVivoDlg* d) {
        // The instructions first: opened from the introduction's link and printed.
        auto* intro = d->findChild<QTextBrowser*>();
        ASSERT_NE(intro, nullptr);
        emit intro->anchorClicked(QUrl(QStringLiteral("instructions")));
        wizardStayed = d->isVisible();
        // The click is queued so that it runs after this step has returned. A direct click would
        // start the import from within the step.
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Import an NVivo project")) QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
    });
    steps.then<TInstructionDlg>([&](TInstructionDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Exportation Instructions"));
        // Replaces the printing with a capture of the text, and so must be set before the Print
        // button is clicked.
        d->printDocument = [&](QTextDocument& document) { printed = document.toPlainText(); };
        auto* print = d->findChild<QPushButton*>(QStringLiteral("PrintBtn"));
        ASSERT_NE(print, nullptr);
        EXPECT_TRUE(print->isEnabled());
        QTest::mouseClick(print, Qt::LeftButton);
        d->accept();
    });
    pick(steps, path("in/nv/study.nvp"));
    pick(steps, path("projects/River.hprj"));
    // "No" to opening the report: no answers are planned.
    main->menuItem(QStringLiteral("Newproject1"))->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    EXPECT_TRUE(printed.contains(QStringLiteral("Export all nodes in Reference View"))) << printed.toStdString();
    EXPECT_TRUE(wizardStayed) << "the wizard is still open after the instructions";
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(caseCount(), 2);
    // Read the labels before calling codings(), which leaves the table on its first case. Here
    // that is the picture, whose FILENAME is Field.
    EXPECT_EQ(label("FILENAME"), QStringLiteral("Talk"));
    EXPECT_EQ(label("DOCTYPE"), QStringLiteral("Internals"));
    // Land has a node below it, so it appears twice: as the category "Land_" and, inside that, as
    // a code of its own beside River.
    const QStringList tree{"cat Land_", " code Land", " code River"};
    // The cases are grouped by document type: the picture (no type) comes first.
    const QStringList coded{"", "River=The river rose in spring."};
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("DOCUMENT"), coded);
    // The reference that could not be placed is listed beside the project.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("1 nodes could not be assigned!")));
    // The report takes the project's base name: River.hprj gives "River errors.txt".
    QFile report(path("projects/River errors.txt"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(report.readAll()).contains(QStringLiteral("Text: \"Never said.\"")));

    restartAndReopen();
    EXPECT_EQ(codebook(), tree);
    EXPECT_EQ(codings("DOCUMENT"), coded);
    // The picture has a case of its own and its area coding.
    TAdsTable* table = CaseHost().Table1();
    // Looks the picture up by label instead of by position, since grouping decides the order.
    // label() reads the current case, so it follows each Next().
    for (table->First(); !table->Eof() && label("FILENAME") != QStringLiteral("Field");) table->Next();
    ASSERT_FALSE(table->Eof());
    EXPECT_EQ(label("FILENAME"), QStringLiteral("Field"));
    // The grouping that orders the cases is stored as a project option and survives the restart.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Group"), QString()), QStringLiteral("DOCTYPE"));
    const QString reference = table->FieldByName(QStringLiteral("IMAGE"))->AsString();
    TDataSet* images = CaseHost().ImageTable();
    ASSERT_NE(images, nullptr);
    // The corners "1, 2 - 3, 4" are joined by a comma, with the spaces inside each pair kept.
    EXPECT_TRUE(MMEditFrm::ReadAreas(*images, reference).contains(QStringLiteral("[1, 2,3, 4] River:")))
        << MMEditFrm::ReadAreas(*images, reference).toStdString();
}

}  // namespace

}  // namespace foreign_import2_journey_test
