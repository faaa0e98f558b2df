// A researcher turns a mailbox into a project: File > New, Import > E-Mails > "MBox...", the
// mailbox, the project's name and the fields; the messages are the cases, described by sender
// and subject, each body a document that opens in the document view, and the project is found
// again after a restart.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "core/ScriptedUi.h"
#include "forms/import/MboxFrm.h"
#include "forms/import/NewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/richtext/WPRichText.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace mail_journey_test {

// Drives the New Project dialog through queued modal steps and checks what a mail import leaves
// behind: a two-message mailbox becomes a project with two cases, and an unreadable PST file gives
// one message and no project. Both tests queue their dialog steps first and then trigger
// Newproject1, so the steps must stand in the order the dialogs appear. The fixture builds the
// main window on the session of `parts`, and its helpers read the current record of Table1 and the
// memo of the cases pane. What they return therefore follows case navigation and project opening.
const char kMailbox[] =
    "From alice@example.org Tue Dec 15 14:20:00 2026\n"
    "Received: from out.example.org (out.example.org [203.0.113.7]) by mx.example.net\n"
    "From: Alice <alice@example.org>\n"
    "To: Bob <bob@example.org>\n"
    "Subject: Harbour report\n"
    "Date: Tue, 15 Dec 2026 14:20:00 +0000\n"
    "Content-Type: text/plain; charset=utf-8\n"
    "\n"
    "The boats came back late.\n"
    "Nets were torn.\n"
    "\n"
    "From MAILER-DAEMON Wed Dec  2 08:00:00 2026\n"
    "From: Carol <carol@example.org>\n"
    "To: Bob <bob@example.org>\n"
    "Subject: Market day\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/html; charset=utf-8\n"
    "\n"
    "<p>Fish sold <b>well</b>.</p>\n";

class MailJourney : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        start();
    }
    // The window was built on the session of `parts`, so it goes before the process is ended.
    void TearDown() override {
        main.reset();
        endProcess();
    }
    // Also run by restart(), so it must work with no window or process left from before.
    // FormActivate is called by hand once the window is exposed; if exposure fails, the ASSERT
    // leaves only start(), with `main` already set.
    void start() {
        startProcess();
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    // Closing must be accepted before anything is torn down. The window goes first, then `parts`,
    // then the support database, and start() builds them anew. SetUp is not run again, so the
    // project is looked for in the same test folder.
    void restart() {
        ASSERT_TRUE(main->close());
        main.reset();
        parts.reset();
        supportDatabase.reset();
        start();
    }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    // A missing field and a blank one both give an empty string, so a test that a column is absent
    // has to ask FindField itself.
    QString field(const char* name) {
        TField* f = parts->dataModule().Table1.FindField(QString::fromLatin1(name));
        return f ? f->AsString().trimmed() : QString();
    }
    int caseCount() {
        TAdsTable& t = parts->dataModule().Table1;
        return t.Active() ? t.RecordCount() : 0;
    }
    void click(const char* name) {
        auto* b = main->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Only queues the step. The lambda runs after pick() has returned, which is why it holds its
    // own copy of the file name.
    static void pick(kvtest::ModalSteps& steps, const QString& file) {
        steps.then<QFileDialog>([file](QFileDialog* d) {
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            // QFileDialog makes accept() protected while QDialog has it public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(d)->accept();
        });
    }
    QString document() { return main->casesPane().memo()->Memo().Text(); }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
};

TEST_F(MailJourney, AMailboxBecomesAProjectOfItsMessages) {
    const QString mailbox = writeFile(QStringLiteral("in/harbour.mbox"), kMailbox);
    const QString project = path(QStringLiteral("projects/Harbour.hprj"));

    kvtest::ModalSteps steps(60000);
    steps.then<TNewDlg>([](TNewDlg* d) {
        QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
        d->PopupMenu1->close();
        // The text check below guards this index: if the menu entries shift, the test stops
        // instead of importing from another source.
        QAction* source = d->SourceItem(18);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->text(), QStringLiteral("MBox..."));
        ASSERT_TRUE(source->isEnabled());
        source->trigger();
    });
    // The first file dialog asks for the mailbox and the second for the project to write, so these
    // two calls can't be swapped.
    pick(steps, mailbox);
    pick(steps, project);
    steps.then<TfrmMbox>([](TfrmMbox* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Import Mbox"));
        QStringList offered;
        for (int i = 0; i < d->chkVarList->count(); ++i) {
            offered << d->chkVarList->item(i)->text();
            EXPECT_EQ(d->chkVarList->item(i)->checkState(), Qt::Checked);
        }
        EXPECT_EQ(offered, QStringList({"From", "Sent To", "CC", "Subject", "Date", "Body", "Sender IP Address"}));
        d->miUncheckAll->trigger();
        EXPECT_FALSE(d->btnImport->isEnabled());
        d->miCheckAll->trigger();
        EXPECT_TRUE(d->btnImport->isEnabled());
        // The position relies on the list just compared: From is 0, Sent To 1, CC 2. The missing
        // CC column is checked after the import.
        d->chkVarList->item(2)->setCheckState(Qt::Unchecked);  // no CC
        QTest::mouseClick(d->btnImport, Qt::LeftButton);
    });
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    // An import that works shows no messages, so each one recorded is reported as a failure with
    // its text.
    for (const auto& m : ui.messages) ADD_FAILURE() << m.message.toStdString();

    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel - Harbour.hprj"));
    ASSERT_EQ(caseCount(), 2);
    // The value comes from the "From:" header, with the display name, and not from the "From "
    // separator line that starts the message.
    EXPECT_EQ(field("FROM"), QStringLiteral("Alice <alice@example.org>"));
    EXPECT_EQ(field("SUBJECT"), QStringLiteral("Harbour report"));
    // The address stands in brackets in the Received header of the first message; the second
    // message has no such header.
    EXPECT_EQ(field("IP"), QStringLiteral("203.0.113.7"));
    EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("CC")), nullptr);
    EXPECT_TRUE(document().contains(QStringLiteral("The boats came back late.")));
    EXPECT_TRUE(document().contains(QStringLiteral("Nets were torn.")));
    click("NextCaseBtn");
    EXPECT_EQ(field("SUBJECT"), QStringLiteral("Market day"));
    // The second body is HTML: the tags are gone and "well" joins the plain sentence.
    EXPECT_EQ(document().trimmed(), QStringLiteral("Fish sold well."));

    // After a restart the project comes back from the Reopen menu with its messages.
    restart();
    QMenu* reopen = main->menu(QStringLiteral("Reopenproject1"));
    ASSERT_NE(reopen, nullptr);
    ASSERT_FALSE(reopen->actions().isEmpty());
    reopen->actions().first()->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_EQ(caseCount(), 2);
    // No case button is clicked after reopening, so the project must open on the first message,
    // although the second was current before the restart.
    EXPECT_EQ(field("FROM"), QStringLiteral("Alice <alice@example.org>"));
    EXPECT_TRUE(document().contains(QStringLiteral("Nets were torn.")));
}

TEST_F(MailJourney, ADamagedPersonalFoldersFileIsReportedAndNothingIsMade) {
    // The file exists and isn't empty, but its repeated 'x' bytes form no valid PST header, so the
    // failure comes from reading it.
    const QString pst = writeFile(QStringLiteral("in/old.pst"), QByteArray(8192, 'x'));
    const QString project = path(QStringLiteral("projects/Old.hprj"));
    kvtest::ModalSteps steps(60000);
    steps.then<TNewDlg>([](TNewDlg* d) {
        QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
        d->PopupMenu1->close();
        QAction* source = d->SourceItem(41);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->text(), QStringLiteral("PST file..."));
        ASSERT_TRUE(source->isEnabled());
        EXPECT_FALSE(d->SourceItem(40)->isEnabled());  // mail profiles belong to the mail program
        source->trigger();
    });
    pick(steps, pst);
    pick(steps, project);
    // After the failed import the New dialog is there again and has to be closed, or the trigger
    // below would not return.
    steps.then<TNewDlg>([](TNewDlg* d) { QTest::mouseClick(d->CloseBtn, Qt::LeftButton); });
    item("Newproject1")->trigger();
    ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith(QStringLiteral("Cannot open \"Personal Information Store\"")));
    // A project name was already chosen by then, yet the failure must leave neither a file under
    // that name nor an open session.
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_FALSE(parts->session().isOpen());
}

}  // namespace mail_journey_test
