// The administrator sends a copy of the project to a coder from Teamwork > "Send by Email...":
// the copy is zipped and handed to the mail client with its subject, body and recipients; with a
// case filter on, the coder can get only the filtered cases, and the report pages can stay home.
// What the coder opens is what was asked for, and the master keeps its filter.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "core/DataM.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/teamwork/SendProjectFrm.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainState.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/sheets/ZipArchive.h"
#include "support/ModalSteps.h"

namespace send_project_journey_test {

using codingtest::CodingWindow;

class SendProjectJourney : public CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        // A mail client of our own on the PATH that writes the arguments it got, one a line.
        ASSERT_TRUE(bin_.isValid());
        QFile script(bin_.filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n")
                         .arg(argsFile())
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", bin_.path().toUtf8() + ':' + oldPath_);
    }
    void TearDown() override {
        qputenv("PATH", oldPath_);
        MainUnit::InternetForbidden = false;
        CodingWindow::TearDown();
    }
    QString argsFile() const { return bin_.filePath(QStringLiteral("args.txt")); }
    QStringList mailed() const {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    static QString argAfter(const QStringList& args, const char* option) {
        const qsizetype i = args.indexOf(QString::fromLatin1(option));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    }
    int pageCount() {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    }
    QStringList caseNames() {
        TAdsTable& cases = parts->dataModule().Table1;
        QStringList names;
        for (cases.First(); !cases.Eof(); cases.Next())
            names << cases.FieldByName(QStringLiteral("NAME"))->AsString().trimmed();
        return names;
    }
    // The package inside the ZIP, written out where the coder would save it.
    QString unzipped(const QString& zip, const QString& member, const QString& to) {
        const auto archive = kv::sheets::ZipArchive::openFile(zip);
        EXPECT_EQ(archive->names(), QStringList{member});
        QDir().mkpath(QFileInfo(to).path());
        QFile out(to);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(archive->read(member, qint64(1) << 30));
        return to;
    }
    static void check(QDialog* dlg, const char* name, bool on) {
        auto* box = dlg->findChild<QCheckBox*>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr) << name;
        box->setChecked(on);
    }

    QTemporaryDir bin_;
    QByteArray oldPath_;
};

TEST_F(SendProjectJourney, SendTheFilteredCasesWithoutReportsThenTheWholeProject) {
    openWithCodes();
    const int pages = pageCount() + 1;
    TDataSet* out = parts->dataModule().OutTable;
    out->Append();
    out->FieldByName(QStringLiteral("PageInfo"))->SetAsString(QStringLiteral("Frequencies"));
    out->Post();
    main->enableSaveCommand();
    save();
    ASSERT_EQ(pageCount(), pages);

    // Only Bruno passes the filter.
    TAdsTable& cases = parts->dataModule().Table1;
    FilterEx::CaseFilterExpression = QStringLiteral("NAME = \"Bruno\"");
    cases.SetFilter(FilterEx::CaseFilterExpression);
    cases.SetFiltered(true);
    QString folderTitle;
    main->chooseExportFolder = [&](const QString& title, const QString&) {
        folderTitle = title;
        QDir().mkpath(path("archive"));
        return path("archive");
    };
    ui.answers = {UiServices::mrYes};  // the teamwork warning: go on
    kvtest::ModalSteps steps;
    steps.then<TSendProjectDlg>([&](TSendProjectDlg* dlg) {
        auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("ProjectName"));
        auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"));
        EXPECT_EQ(name->text(), QStringLiteral("Study"));
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Co.py/"));
        EXPECT_EQ(name->text(), QStringLiteral("Copy"));
        EXPECT_FALSE(ok->isEnabled());  // nobody to send to yet
        QTest::keyClicks(dlg->findChild<QLineEdit*>(QStringLiteral("Recipients")),
                         QStringLiteral("ann@example.org"));
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("FilteredOnly"))->isEnabled());
        check(dlg, "FilteredOnly", true);
        check(dlg, "ClearOutput", true);
        check(dlg, "KeepCopy", true);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    item("Send1")->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_EQ(folderTitle, QStringLiteral("Store copy in which folder"));

    // The archived copy carries the package's extension before its own.
    const QString zip = path("archive/Copy.hprj.ZIP");
    ASSERT_TRUE(QFile::exists(zip));
    const QStringList args = mailed();
    EXPECT_EQ(argAfter(args, "--subject"), QStringLiteral("Copy of project Study.hprj"));
    EXPECT_EQ(argAfter(args, "--body"),
              QStringLiteral("The attached ZIP file contains a copy of the Study.hprj project."));
    EXPECT_EQ(argAfter(args, "--attach"), zip);
    EXPECT_EQ(args.last(), QStringLiteral("ann@example.org"));
    EXPECT_TRUE(logged().contains(QStringLiteral("PSD")));
    // The master keeps its filter and its report; the package made for the ZIP is gone.
    EXPECT_TRUE(cases.Filtered());
    EXPECT_EQ(pageCount(), pages);
    EXPECT_FALSE(QFile::exists(KMisc::FixPath(KMisc::TempPath2) + QStringLiteral("Copy.hprj")));

    // A second send, with the filter off: the check boxes are as they were left.
    FilterEx::CaseFilterExpression.clear();
    cases.SetFiltered(false);
    ui.answers = {UiServices::mrYes};
    steps.then<TSendProjectDlg>([&](TSendProjectDlg* dlg) {
        EXPECT_FALSE(dlg->findChild<QCheckBox*>(QStringLiteral("FilteredOnly"))->isEnabled());
        EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("ClearOutput"))->isChecked());
        EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("KeepCopy"))->isChecked());
        check(dlg, "ClearOutput", false);
        check(dlg, "KeepCopy", false);
        QTest::keyClicks(dlg->findChild<QLineEdit*>(QStringLiteral("Recipients")),
                         QStringLiteral("bob@example.org"));
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    item("Send1")->trigger();
    ASSERT_TRUE(steps.done());
    const QString whole = argAfter(mailed(), "--attach");
    EXPECT_EQ(QFileInfo(whole).fileName(), QStringLiteral("Study.ZIP"));
    const QString wholePackage = unzipped(whole, QStringLiteral("Study.hprj"), path("bob/Study.hprj"));
    const QString annPackage = unzipped(zip, QStringLiteral("Copy.hprj"), path("ann/Copy.hprj"));

    // What each coder opens.
    main->OpenTheFile(annPackage);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(caseNames(), QStringList{QStringLiteral("Bruno")});
    EXPECT_EQ(pageCount(), 0);
    main->OpenTheFile(wholePackage);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(caseNames(), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bruno")}));
    EXPECT_EQ(pageCount(), pages);
    EXPECT_TRUE(coding().codebook().Tree().FindItem(QStringLiteral("Joy")));
}

// A mail client that refuses the message: the user hears of it, the ZIP stays, and nothing is
// logged as sent. With internet use forbidden the command does not start.
TEST_F(SendProjectJourney, AFailingMailClientIsReportedAndForbiddenInternetStopsTheCommand) {
    openWithCodes();
    QFile script(bin_.filePath(QStringLiteral("xdg-email")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    ui.answers = {UiServices::mrYes};
    kvtest::ModalSteps steps;
    steps.then<TSendProjectDlg>([&](TSendProjectDlg* dlg) {
        check(dlg, "KeepCopy", false);
        QTest::keyClicks(dlg->findChild<QLineEdit*>(QStringLiteral("Recipients")),
                         QStringLiteral("ann@example.org"));
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
    });
    item("Send1")->trigger();
    ASSERT_TRUE(steps.done());
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_TRUE(ui.errors.back().startsWith(QStringLiteral("The mail client did not take the message.")))
        << ui.errors.back().toStdString();
    EXPECT_TRUE(QFile::exists(KMisc::FixPath(KMisc::TempPath2) + QStringLiteral("Study.ZIP")));
    EXPECT_FALSE(logged().contains(QStringLiteral("PSD")));

    ui.messages.clear();
    MainUnit::InternetForbidden = true;
    item("Send1")->trigger();  // no dialog may open: ModalSteps would have nothing to answer it
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Internet connection forbidden!"));
}

}  // namespace send_project_journey_test
