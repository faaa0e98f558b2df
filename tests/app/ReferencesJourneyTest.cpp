// A researcher turns a RIS reference file into a project: File > New, Import > Reference
// Managers > "RIS file...", the file, the project's name, the fields and options; the references
// are the cases, the abstract a document that opens in the document view, and the project is
// found again after a restart, with the ticks remembered for the next RIS file. Then the same
// with reference libraries: an older one, one case per reference and chosen group, and a newer
// one whose cases are described by their author and year.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "forms/import/ImportRISFrm.h"
#include "forms/import/hvEndNoteFrm.h"
#include "forms/import/hvEndNoteX8frm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "import/references/EndNoteDatabase.h"
#include "import/references/EndNoteTableFiles.h"
#include "support/ModalSteps.h"
#include "support/QtPrint.h"

namespace references_journey_test {

// Two records chosen for their edges. The first has two AU lines, both page tags and an abstract
// whose second line carries no tag, so it must be read as a continuation. The second has SP
// without EP and no abstract, which is why its PAGES value ends up as "3-".
const char kRis[] =
    "TY  - JOUR\r\n"
    "AU  - Smith, John\r\n"
    "AU  - Doe, Jane\r\n"
    "TI  - Fishing villages in winter\r\n"
    "PY  - 2001\r\n"
    "SP  - 45\r\n"
    "EP  - 67\r\n"
    "AB  - Families waited on the pier.\r\n"
    "News came late.\r\n"
    "ER  - \r\n"
    "TY  - BOOK\r\n"
    "AU  - Roe, Richard\r\n"
    "TI  - Harbours\r\n"
    "PY  - 1990\r\n"
    "SP  - 3\r\n"
    "ER  - \r\n";

// Runs the main window over process parts supplied by the base fixture. A test queues its answers
// to modal dialogs first, triggers the menu action, then reads the open project through the
// helpers. restart() rebuilds the window and parts in the same test, so only what was stored
// outside them can be found again.
class ReferencesJourney : public programtest::ProgramProcessTest {
protected:
    // Calls the temporary directory's SetUp by name and then start(), the same routine restart()
    // uses, so both runs of the program come up in the same way.
    void SetUp() override {
        TempDirTest::SetUp();
        start();
    }
    void TearDown() override {
        // The window was constructed on parts->session(), so it has to go before the process is
        // taken down.
        main.reset();
        endProcess();
    }
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        // An ASSERT in a void helper leaves only that helper. A failure here skips FormActivate,
        // and a caller that goes on would be working with a window that was never activated.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // Closes the window as a user would, which must be accepted, then destroys window, parts and
    // support database in that order, because the window uses the parts. QMenu, QAction or table
    // pointers fetched before this call are dangling afterwards and must be fetched again.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    QString status() const { return main->statusPanel(0)->text(); }
    // Reads the current case. A missing field and an empty one both give an empty string, so only
    // a comparison with non-empty text proves that the field exists.
    QString field(const char* name) {
        TField* f = parts->dataModule().Table1.FindField(QString::fromLatin1(name));
        return f ? f->AsString().trimmed() : QString();
    }
    // Returns 0 for a closed table as well as for an empty one, so the tests assert that the
    // session is open before they count.
    int caseCount() {
        TAdsTable& t = parts->dataModule().Table1;
        return t.Active() ? t.RecordCount() : 0;
    }
    void click(const char* name) {
        auto* b = main->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        // The file name is captured by value because the step runs later, when the dialog is up.
        steps.then<QFileDialog>([file](QFileDialog* d) {
            // "fileNameEdit" is the object name inside Qt's own file dialog, so this step depends
            // on that dialog being used rather than a native one.
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            // QFileDialog declares accept() protected, while in QDialog it is public. The cast
            // makes the call compile, and since accept() is virtual, the file dialog's own version
            // still runs.
            static_cast<QDialog*>(d)->accept();
        });
    }
    static QStringList ticked(const QListWidget* list) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked) items << list->item(i)->text();
        return items;
    }
    // New > Import > "RIS file..." (or another source), the file and the project's name; the
    // importer's dialog is the caller's.
    void importRis(kvtest::ModalSteps& steps, const QString& ris, const QString& project, int tag = 17) {
        // Only queues the step; it runs once the caller triggers the menu action. The source is
        // found by tag, 17 for RIS and 14 in the two library tests, and triggered directly after
        // the popup menu is closed.
        steps.then<TNewDlg>([tag](TNewDlg* d) {
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            d->PopupMenu1->close();
            QAction* source = d->SourceItem(tag);
            ASSERT_NE(source, nullptr);
            ASSERT_TRUE(source->isEnabled());
            source->trigger();
        });
        // The order matters: the first file dialog asks for the source and the second for the new
        // project. The caller must queue the importer's dialog after this call.
        pick(steps, ris);
        pick(steps, project);
    }

    // Collects the messages the program shows. It is declared before main, so it is also destroyed
    // after it.
    ScriptedUi ui;
    std::unique_ptr<TMain> main;
};

TEST_F(ReferencesJourney, ARisFileBecomesAProjectOfItsReferences) {
    const QString ris = writeFile(QStringLiteral("in/fishing.ris"), kRis);
    const QString project = path(QStringLiteral("projects/Fishing.hprj"));

    kvtest::ModalSteps steps(60000);
    importRis(steps, ris, project);
    steps.then<TImportRISDlg>([](TImportRISDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Import RIS Data File"));
        QStringList offered;
        for (int i = 0; i < d->FieldsAvailable->count(); ++i) offered << d->FieldsAvailable->item(i)->text();
        // The list does not follow the file: TY opens each record yet Type comes last, and PY
        // precedes SP yet Publication Year follows End page. The indexes below rely on this order,
        // hence ASSERT.
        ASSERT_EQ(offered, QStringList({"Authors", "Title", "Start page", "End page", "Publication Year", "Abstract", "Type"}));
        EXPECT_FALSE(d->OkBtn->isEnabled());
        EXPECT_FALSE(d->IsPages->isEnabled());
        // Ticks Authors, Title, Start page, End page and Abstract. Index 4, Publication Year, is
        // left out, so the option for treating it as a date must stay disabled, while the pages
        // option becomes available.
        for (int i : {0, 1, 2, 3, 5}) d->FieldsAvailable->item(i)->setCheckState(Qt::Checked);
        EXPECT_TRUE(d->OkBtn->isEnabled());
        EXPECT_TRUE(d->IsPages->isEnabled());
        EXPECT_FALSE(d->IsPubyearDate->isEnabled());
        d->IsPages->setChecked(true);
        QTest::mouseClick(d->OkBtn, Qt::LeftButton);
    });
    // The dialogs open and close inside this call, so the queued steps have to be complete when it
    // returns.
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // No message is expected during the import, so each one is reported as a failure with its
    // text.
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();

    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Fishing.hprj"));
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(status(), QStringLiteral("1 / 2"));
    EXPECT_EQ(field("AUTHOR"), QStringLiteral("Smith, John; Doe, Jane"));
    EXPECT_EQ(field("PAGES"), QStringLiteral("45-67"));
    EXPECT_EQ(main->casesPane().memo()->Memo().Text(), QStringLiteral("Families waited on the pier.\r\nNews came late."));
    click("NextCaseBtn");
    EXPECT_EQ(field("TITLE"), QStringLiteral("Harbours"));
    EXPECT_EQ(field("PAGES"), QStringLiteral("3-"));
    // The ticks are stored with a semicolon on both sides of each name. Publication Year and Type
    // are absent because they were not ticked.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("RIS"), QString()),
              QStringLiteral(";Authors;Title;Start page;End page;Abstract;"));

    // After a restart the project comes back from the Reopen menu.
    restart();
    // The menu is looked up on the new window. Only one project has been created so far, so the
    // first entry must be that one.
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(caseCount(), 2);
    EXPECT_EQ(field("TITLE"), QStringLiteral("Fishing villages in winter"));

    // The next RIS file offers the same fields ticked; Cancel makes nothing and the new-project
    // dialog comes back.
    const QString next = writeFile(QStringLiteral("in/more.ris"), "AU  - Poe, Ann\r\nTI  - Tides\r\nPY  - 2010\r\nER  - \r\n");
    kvtest::ModalSteps again(60000);
    importRis(again, next, path(QStringLiteral("projects/More.hprj")));
    again.then<TImportRISDlg>([](TImportRISDlg* d) {
        // Of the five remembered names, this file can supply only Authors and Title. It also has a
        // PY line, but the year was not ticked last time and so stays unticked.
        EXPECT_EQ(ticked(d->FieldsAvailable), QStringList({"Authors", "Title"}));
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    });
    // Cancelling leads back to the new-project dialog, which needs a step of its own to close it.
    again.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    ASSERT_TRUE(again.done()) << again.remaining() << " steps left";
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("projects/More.hprj"))));
}

TEST_F(ReferencesJourney, AnOlderReferenceLibraryBecomesAProjectOfReferencesByGroup) {
    using namespace endnote_files;
    // The .enl file is empty in both library tests; the content sits in the .Data folder beside
    // it, here as rdb tables and in the next test as sdb/sdb.eni.
    const QString library = writeFile(QStringLiteral("in/Fishing.enl"), QByteArray());
    writeFile(QStringLiteral("in/Fishing.Data/rdb/refs.frm"),
              frm({{"id", kLong}, {"reference_type", kTiny}, {"text_styles", kTinyBlob}, {"author", kTinyBlob},
                   {"year", kShort}, {"title", kMediumBlob}}));
    MydBuilder refs;
    // Values must follow the column order of refs.frm. Column 2, counted from zero, is
    // text_styles; it is listed in flags and no bytes are written for it. The char after the id is
    // the reference type, 1 for Smith and 0 for the others.
    refs.block1(flags({2}, 1) + le32(101) + char(1) + tiny("Smith") + le16(2001) + medium("Nets\r\nand boats"));
    refs.block1(flags({2}, 1) + le32(102) + char(0) + tiny("Roe") + le16(1990) + medium("Harbours"));
    refs.block1(flags({2}, 1) + le32(103) + char(0) + tiny("Poe") + le16(2010) + medium("Tides"));
    writeFile(QStringLiteral("in/Fishing.Data/rdb/refs.myd"), refs.bytes);
    writeFile(QStringLiteral("in/Fishing.Data/rdb/misc.frm"),
              frm({{"code", kLong}, {"subid", kLong}, {"a", kTinyBlob}, {"b", kTinyBlob}, {"data", kMediumBlob}}));
    MydBuilder misc;
    // Writes one row of the misc table. Columns 2 and 3, a and b, are listed in flags and carry no
    // bytes, so data follows subid directly.
    auto add = [&misc](int code, int subId, const QByteArray& data) {
        misc.block1(flags({2, 3}, 1) + le32(code) + le32(subId) + medium(data));
    };
    // Two kinds of key tie these rows together. The set names its groups by the id in their XML,
    // 10 and 11, while a code 16 row belongs to the code 15 row with the same subid. Its data
    // holds a count and then the reference ids: Fish has 101 and 102, Boats only 101.
    add(17, 0, "<set><ids><id>S1</id><name>Topics</name></ids><members><member>10</member><member>11</member></members></set>");
    add(15, 1, "<group><ids><id>10</id><Name>Fish</Name></ids></group>");
    add(15, 2, "<group><ids><id>11</id><Name>Boats</Name></ids></group>");
    add(16, 1, le32(0) + le32(2) + le32(101) + le32(102));
    add(16, 2, le32(0) + le32(1) + le32(101));
    writeFile(QStringLiteral("in/Fishing.Data/rdb/misc.myd"), misc.bytes);
    const QString project = path(QStringLiteral("projects/Library.hprj"));

    kvtest::ModalSteps steps(60000);
    importRis(steps, library, project, 14);
    steps.then<TEndNoteImportDlg>([](TEndNoteImportDlg* d) {
        QStringList fields;
        for (int i = 0; i < d->chkListField->count(); ++i) fields << d->chkListField->item(i)->text();
        ASSERT_EQ(fields, QStringList({"Id", "Reference Type", "Text Styles", "Author", "Year", "Title"}));
        EXPECT_FALSE(d->btnOK->isEnabled());
        // Ticks Reference Type, Author and Title.
        for (int i : {1, 3, 5}) d->chkListField->item(i)->setCheckState(Qt::Checked);
        // "All Groups" > "Topics" > "Fish" and "Boats": ticking the set ticks both groups.
        ASSERT_EQ(d->tvGroups->topLevelItemCount(), 2);
        QTreeWidgetItem* set = d->tvGroups->topLevelItem(1)->child(0);
        ASSERT_EQ(set->text(0), QStringLiteral("Topics"));
        set->setCheckState(0, Qt::Checked);
        EXPECT_EQ(set->child(0)->checkState(0), Qt::Checked);
        // The tick also travels upwards: Topics is the only set under "All Groups", so its parent
        // becomes fully checked.
        EXPECT_EQ(d->tvGroups->topLevelItem(1)->checkState(0), Qt::Checked);
        EXPECT_TRUE(d->btnOK->isEnabled());
        EXPECT_FALSE(d->chkRemoveImage->isEnabled());
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();

    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Library.hprj"));
    // Reference 101 is in both groups, 102 in one, 103 in none.
    ASSERT_EQ(caseCount(), 3);
    QStringList cases;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) click("NextCaseBtn");
        // Builds author, group, set and reference type. "Smith 2 1 1" is reference 101 in the
        // second group, Boats, of the first set, with type 1. "Roe 1 1 0" is 102 in Fish with type
        // 0.
        cases << field("AUTHOR") + u' ' + field("GROUP") + u' ' + field("GROUP_SET") + u' ' + field("REFERENCE");
    }
    // Sorted so that the comparison does not depend on the order in which the cases were created.
    cases.sort();
    EXPECT_EQ(cases, QStringList({"Roe 1 1 0", "Smith 1 1 1", "Smith 2 1 1"}));
    // The library's own files are left as they were.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("in/Fishing.Data/rdb/refs.myd"))));
    // Unlike the RIS option, this list has no semicolon at either end.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("ENDNOTE"), QStringLiteral("SavedFields"), QString()),
              QStringLiteral("Reference Type;Author;Title"));

    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(caseCount(), 3);
}

TEST_F(ReferencesJourney, ANewerReferenceLibraryBecomesAProjectDescribedByAuthorAndYear) {
    using namespace endnote_files;
    const QString library = writeFile(QStringLiteral("in/Harbour.enl"), QByteArray());
    // Three references and one group, Boats, holding 101 and 103. Only 101 has an abstract, yet
    // that is enough for the field to be offered.
    makeDatabase(path(QStringLiteral("in/Harbour.Data/sdb/sdb.eni")),
                 {{101, {{kAuthor, "Smith"}, {kYear, "2001"}, {kTitle, "Nets"}, {kAbstract, "First line\r\nsecond line"}}},
                  {102, {{kAuthor, "Roe"}, {kYear, "1990"}, {kTitle, "Harbours"}}},
                  {103, {{kAuthor, "Poe"}, {kYear, "2010"}, {kTitle, "Tides"}}}},
                 {{7, "Boats", {101, 103}}}, {});
    const QString project = path(QStringLiteral("projects/Harbour.hprj"));

    kvtest::ModalSteps steps(60000);
    importRis(steps, library, project, 14);
    steps.then<TEndNoteX8Dlg>([](TEndNoteX8Dlg* d) {
        QStringList fields;
        for (int i = 0; i < d->chkListField->count(); ++i) fields << d->chkListField->item(i)->text();
        ASSERT_EQ(fields, QStringList({"Id", "Author", "Year", "Title", "Abstract"}));
        ASSERT_EQ(d->tvGroups->count(), 2);
        EXPECT_EQ(d->tvGroups->item(0)->text(), QStringLiteral("All references (3)"));
        EXPECT_EQ(d->tvGroups->item(1)->text(), QStringLiteral("Boats (2)"));
        // Ticks everything except Id. Fields alone are not enough: OK stays disabled until a group
        // is ticked as well.
        for (int i : {1, 2, 3, 4}) d->chkListField->item(i)->setCheckState(Qt::Checked);
        EXPECT_FALSE(d->btnOK->isEnabled());
        d->tvGroups->item(1)->setCheckState(Qt::Checked);
        ASSERT_TRUE(d->btnOK->isEnabled());
        QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();

    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(caseCount(), 2);  // the references of "Boats"
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Description"), QString()),
              QStringLiteral("{AUTHOR} ({YEAR})"));
    EXPECT_EQ(field("AUTHOR"), QStringLiteral("Smith"));
    EXPECT_EQ(field("YEAR"), QStringLiteral("2001"));
    EXPECT_EQ(main->casesPane().memo()->Memo().Text(), QStringLiteral("First line\r\nsecond line"));
    click("NextCaseBtn");
    // The second case is 103, Tides; 102, Harbours, is not in Boats and was left out.
    EXPECT_EQ(field("TITLE"), QStringLiteral("Tides"));

    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(caseCount(), 2);
    // Read again after the restart, which shows that the description pattern was stored and not
    // merely held by the first run.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Description"), QString()),
              QStringLiteral("{AUTHOR} ({YEAR})"));
}

}  // namespace references_journey_test
