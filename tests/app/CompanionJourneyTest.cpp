// A researcher hands the open project to the statistics companion from the running main window:
// without the companion the Analyze menu offers it disabled with a hint; once its program is
// named in the settings, "Statistical Analysis..." lends it the case table, which the companion
// reads while it runs, and the project is back afterwards, logged, saved and reopened. A
// companion that takes the table away leaves the project as last saved.

#include <QFile>
#include <QListWidget>
#include <QToolButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTest>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/CADialog.h"
#include "retrieval/coding/HitList.h"
#include "retrieval/coding/SavedQueries.h"
#include "forms/teamwork/LogFrm.h"
#include "forms/textmining/CADialog.h"
#include "support/ModalSteps.h"
#include "textmining/CompanionHandOver.h"
#include "platform/dbf/DbfTestUtil.h"

namespace companion_journey_test {

namespace {

using codingtest::CodingWindow;

class CompanionWindow : public CodingWindow {
protected:
    void SetUp() override {
        CodingWindow::SetUp();
        savedSettings = KMisc::Inifilename;
        KMisc::Inifilename = path("settings/Korvadel.ini");
        QDir().mkpath(path("settings"));
    }
    void TearDown() override {
        KMisc::Inifilename = savedSettings;
        CodingWindow::TearDown();
    }
    // A companion program: a shell script with the given body, named in the settings.
    void installCompanion(const QByteArray& body, const QString& key = QStringLiteral("Numbrix")) {
        const QString name = QStringLiteral("companions/") + key + QStringLiteral(".sh");
        const QString program = path(name);
        writeFile(name, "#!/bin/sh\n" + body);
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        KMisc::SetProgramOption(QStringLiteral("COMPANIONS"), key, program);
    }
    void openAnalyzeMenu() { emit main->findChild<QMenu*>(QStringLiteral("AnalyzeMenu"))->aboutToShow(); }
    // The text-mining companion: it copies the table it is given (with its memo file and value
    // labels) and names its arguments one a line.
    void installTextMining() {
        installCompanion("cp \"$1\" \"" + path("seen.dbf").toUtf8() + "\"\nb=\"${1%.*}\"\n" +
                             "for m in \"$b.fpt\" \"$b.FPT\"; do [ -f \"$m\" ] && cp \"$m\" \"" +
                             path("seen.fpt").toUtf8() + "\"; done\n" + "cp \"$b.VLB\" \"" +
                             path("seen.vlb").toUtf8() + "\"\n" + "for a in \"$@\"; do echo \"$a\"; done > \"" +
                             path("args.txt").toUtf8() + "\"\n",
                         QStringLiteral("Lexmetra"));
    }
    QStringList seenArgs() {
        QFile args(path("args.txt"));
        if (!args.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    // The table the companion was given, read by python3-dbfread: one object per record.
    QJsonArray seenTable() {
        EXPECT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"))) << "python3-dbfread is not installed";
        QString error;
        const QString out = kvtest::dbf::runPython(
            QStringLiteral("import sys, json, dbfread\n"
                           "t = dbfread.DBF(sys.argv[1], load=True, encoding='cp1252')\n"
                           "def conv(v):\n"
                           "    if isinstance(v, (bytes, bytearray)): return v.decode('utf-8', 'replace')\n"
                           "    return v\n"
                           "print(json.dumps([{k.upper(): conv(v) for k, v in r.items()} for r in t.records]))\n"),
            {path("seen.dbf")}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        QFile::remove(path("seen.dbf"));
        return QJsonDocument::fromJson(out.toUtf8()).array();
    }
    static QStringList column(const QJsonArray& rows, const QString& name) {
        QStringList out;
        for (const QJsonValue& r : rows) out << r.toObject().value(name).toVariant().toString();
        return out;
    }
    // The hand-over's files are gone once the companion has ended.
    static bool handOverFilesGone() {
        return !QFile::exists(textmining::HandOverTablePath(KMisc::TempPath)) &&
               !QFile::exists(KMisc::TempPath + QStringLiteral("KVDTemp.VLB"));
    }

    QString savedSettings;
};

TEST_F(CompanionWindow, JourneyStatisticsCompanionReadsTheCaseTable) {
    openWithCodes();
    // No companion installed: the command is offered disabled, with the reason.
    openAnalyzeMenu();
    EXPECT_FALSE(item("RunNumbrix")->isEnabled());
    EXPECT_FALSE(item("RunNumbrix")->statusTip().isEmpty());
    EXPECT_FALSE(item("RunLexmetra")->isEnabled());

    // The companion copies the table it is given with its memo file, and names its arguments
    // one a line.
    installCompanion("cp \"$1\" \"" + path("seen.dbf").toUtf8() + "\"\nb=\"${1%.*}\"\n" +
                     "for m in \"$b.fpt\" \"$b.FPT\"; do [ -f \"$m\" ] && cp \"$m\" \"" + path("seen.fpt").toUtf8() +
                     "\"; done\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                     path("args.txt").toUtf8() + "\"\n");
    openAnalyzeMenu();
    ASSERT_TRUE(item("RunNumbrix")->isEnabled());
    EXPECT_TRUE(item("RunNumbrix")->statusTip().isEmpty());
    item("RunNumbrix")->trigger();

    QFile args(path("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).trimmed(), KMisc::DbfFile);
    ASSERT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"))) << "python3-dbfread is not installed";
    QString error;
    const QString out = kvtest::dbf::runPython(
        QStringLiteral("import sys, json, dbfread\n"
                       "t = dbfread.DBF(sys.argv[1], load=True, raw=True)\n"
                       "print(json.dumps([r['NAME'].decode('utf-16-le').strip() for r in t.records]))\n"),
        {path("seen.dbf")}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    // NAME is a Unicode character field: two bytes a character, little-endian.
    const QJsonArray names = QJsonDocument::fromJson(out.toUtf8()).array();
    EXPECT_EQ(names, (QJsonArray{QStringLiteral("Alice"), QStringLiteral("Bruno")}));

    // The project is back: its table open, the hand-over logged, and both kept over a save.
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    EXPECT_TRUE(logged().contains(QStringLiteral("ASI")));
    save();
    reopen();
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    EXPECT_EQ(parts->dataModule().Table1.RecordCount(), 2);
    EXPECT_TRUE(logged().contains(QStringLiteral("ASI")));
}

TEST_F(CompanionWindow, JourneyCompanionThatTakesTheTableAwayLeavesTheSavedProject) {
    openWithCodes();
    installCompanion("rm -f \"$1\"\n");
    item("RunNumbrix")->trigger();
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(parts->session().projectFile(), study);
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    EXPECT_EQ(parts->dataModule().Table1.RecordCount(), 2);
}

class ContentAnalysisWindow : public CompanionWindow {
protected:
    ContentAnalysisWindow() {
        NewFile::NewVariable age;
        age.name = QStringLiteral("AGE");
        age.dataType = QStringLiteral("Numeric");
        extraVariables.push_back(age);
    }
};

// File > Command Log...: Repeat on a logged content analysis opens its dialog with the variables it
// ran with, whatever the dialog remembers from its last use.
TEST_F(ContentAnalysisWindow, JourneyALoggedContentAnalysisOpensAgainWithItsVariables) {
    openWithCodes();
    TCADialog::LastText.clear();
    TCADialog::LastOther.clear();
    installCompanion("exit 0\n", QStringLiteral("Lexmetra"));
    openAnalyzeMenu();
    ASSERT_TRUE(item("RunLexmetra")->isEnabled());
    main->execDialog = [](QDialog* dialog) {
        auto* d = dynamic_cast<TCADialog*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->choose({QStringLiteral("TEXT")}, {QStringLiteral("AGE")}, true);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        return d->result();
    };
    item("RunLexmetra")->trigger();
    ASSERT_TRUE(logged().contains(QStringLiteral("AWO")));
    TCADialog::LastText.clear();
    TCADialog::LastOther.clear();

    QStringList text, other;
    bool related = false;
    main->execDialog = [&](QDialog* dialog) {
        auto* d = dynamic_cast<TCADialog*>(dialog);
        if (!d) return int(QDialog::Rejected);
        text = d->textChoice();
        other = d->otherChoice();
        related = d->relatedToVariables();
        return int(QDialog::Rejected);
    };
    kvtest::ModalSteps steps;
    steps.then<TLogDlg>([&](TLogDlg* dlg) {
        auto* grid = dlg->findChild<QTableView*>(QStringLiteral("LGrid"));
        auto* rerun = dlg->findChild<QToolButton*>(QStringLiteral("RerunBtn"));
        ASSERT_TRUE(grid && rerun);
        int row = -1;
        for (int r = grid->model()->rowCount() - 1; r >= 0 && row < 0; --r)
            if (grid->model()->index(r, 3).data().toString() == QStringLiteral("Content Analysis")) row = r;
        ASSERT_GE(row, 0);
        grid->setCurrentIndex(grid->model()->index(row, 0));
        ASSERT_TRUE(rerun->isEnabled());
        QTest::mouseClick(rerun, Qt::LeftButton);
        dlg->reject();
    });
    item("Log1")->trigger();
    ASSERT_TRUE(steps.done());
    main->execDialog = nullptr;
    EXPECT_EQ(text, QStringList{QStringLiteral("TEXT")});
    EXPECT_EQ(other, QStringList{QStringLiteral("AGE")});
    EXPECT_TRUE(related);
    EXPECT_EQ(logged().count(QStringLiteral("AWO")), 1) << "a cancelled repeat runs nothing";
    save();
    reopen();
    EXPECT_EQ(logged().count(QStringLiteral("AWO")), 1);
}

TEST_F(ContentAnalysisWindow, JourneyContentAnalysisHandsTheChosenVariablesOver) {
    openWithCodes();
    TCADialog::LastText.clear();
    TCADialog::LastOther.clear();
    // The companion notes its arguments and the options keys it was given while it ran.
    installCompanion("for a in \"$@\"; do echo \"$a\"; done > \"" + path("args.txt").toUtf8() + "\"\n" +
                         "cp \"" + KMisc::LpjFile.toUtf8() + "\" \"" + path("options.txt").toUtf8() + "\"\n",
                     QStringLiteral("Lexmetra"));
    openAnalyzeMenu();
    ASSERT_TRUE(item("RunLexmetra")->isEnabled());
    main->execDialog = [&](QDialog* dialog) {
        auto* d = dynamic_cast<TCADialog*>(dialog);
        EXPECT_NE(d, nullptr);
        if (!d) return int(QDialog::Rejected);
        d->choose({QStringLiteral("TEXT")}, {QStringLiteral("AGE")}, true);
        EXPECT_TRUE(d->okButton()->isEnabled());
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        return d->result();
    };
    item("RunLexmetra")->trigger();
    main->execDialog = nullptr;

    QFile args(path("args.txt"));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{KMisc::DbfFile, "TEXT", "/", "AGE"}));
    QFile options(path("options.txt"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    const QString given = QString::fromUtf8(options.readAll());
    EXPECT_TRUE(given.contains(QStringLiteral("[KVD]")));
    EXPECT_TRUE(given.contains(QStringLiteral("Included=0")));
    // Afterwards the keys for the companion are gone and the project is back.
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("KVD"), QStringLiteral("Screen"), QStringLiteral("gone")),
              QStringLiteral("gone"));
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    EXPECT_TRUE(logged().contains(QStringLiteral("AWO")));
    // The choices come back the next time the dialog is made.
    TCADialog again(main.get(), {QStringLiteral("TEXT")}, {QStringLiteral("AGE")}, QString());
    EXPECT_EQ(again.textChoice(), QStringList{QStringLiteral("TEXT")});
    EXPECT_EQ(again.otherChoice(), QStringList());  // related to nothing until chosen
    again.loadLogOptions(textmining::AnalysisLogText({QStringLiteral("TEXT")}, true, {QStringLiteral("AGE")}));
    EXPECT_EQ(again.otherChoice(), QStringList{QStringLiteral("AGE")});
    save();
    reopen();
    EXPECT_TRUE(logged().contains(QStringLiteral("AWO")));
}

// The hit windows hand their lists to the text-mining companion: without it the button says why
// and stays disabled; with it Text Retrieval and Coding Retrieval hand over the hits shown, the
// text as a memo field and every other column numbered, and the files go afterwards.
TEST_F(CompanionWindow, JourneyHitWindowsHandTheirHitsToTheCompanion) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));

    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& search = main->searchDlg();
    ASSERT_TRUE(search.isVisible());
    search.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(search.RunBtn, Qt::LeftButton);
    ASSERT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    auto* handOver = search.findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
    auto* aiQuery = search.findChild<QToolButton*>(QStringLiteral("AIQueryBtn"));
    ASSERT_NE(handOver, nullptr);
    ASSERT_NE(aiQuery, nullptr);
    EXPECT_FALSE(handOver->isEnabled());
    EXPECT_TRUE(handOver->toolTip().contains(QStringLiteral("Lexmetra is not installed")));

    installTextMining();
    search.hide();
    search.show();  // the window looks again at what is set up, once its events run
    QCoreApplication::processEvents();
    ASSERT_TRUE(handOver->isEnabled());
    QTest::mouseClick(handOver, Qt::LeftButton);
    const QStringList args = seenArgs();
    ASSERT_FALSE(args.isEmpty());
    EXPECT_EQ(args.value(1), QStringLiteral("TEXT"));
    EXPECT_EQ(args.value(2), QStringLiteral("/"));
    QJsonArray rows = seenTable();
    ASSERT_EQ(rows.size(), 2);
    for (const QString& text : column(rows, QStringLiteral("TEXT")))
        EXPECT_TRUE(text.contains(QStringLiteral("storm"), Qt::CaseInsensitive)) << text.toStdString();
    // The two cases are numbered by their names.
    EXPECT_EQ(column(rows, QStringLiteral("CASE")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(handOverFilesGone());
    search.close();

    // Coding Retrieval hands over the coded segments.
    main->menuItem(QStringLiteral("CodeRetrieval"))->trigger();
    TCodeRetrieveDlg& retrieval = main->codeRetrieveDlg();
    retrieval.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(retrieval.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(retrieval.windowTitle(), QStringLiteral("Code retrieval - 2 Hits"));
    auto* codedHandOver = retrieval.findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
    ASSERT_NE(codedHandOver, nullptr);
    ASSERT_TRUE(codedHandOver->isEnabled());
    QTest::mouseClick(codedHandOver, Qt::LeftButton);
    rows = seenTable();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(column(rows, QStringLiteral("TEXT")), (QStringList{QStringLiteral("the storm"), QStringLiteral("the storm")}));
    EXPECT_TRUE(handOverFilesGone());
    retrieval.close();
    save();
    reopen();
    EXPECT_EQ(logged().count(QStringLiteral("ATR")), 1);
}

// "Assigned codes or category": the coded segments of the chosen codes go to the companion as a
// table of their own, with the remaining text and an additional variable; the project's case
// table stays open. Without any such segment nothing is started.
TEST_F(ContentAnalysisWindow, JourneyContentAnalysisHandsTheCodedSegmentsOver) {
    openWithCodes();
    TCADialog::LastText.clear();
    TCADialog::LastOther.clear();
    TCADialog::LastCodes.clear();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    save();
    installTextMining();
    auto analyse = [&](const QStringList& codes, bool isNot, bool remaining) {
        main->execDialog = [&](QDialog* dialog) {
            auto* d = dynamic_cast<TCADialog*>(dialog);
            EXPECT_NE(d, nullptr);
            if (!d) return int(QDialog::Rejected);
            d->choose({QStringLiteral("TEXT")}, {}, false);
            d->chooseCodes(codes, isNot, true, remaining, {QStringLiteral("AGE")});
            EXPECT_TRUE(d->okButton()->isEnabled());
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
            return d->result();
        };
        item("RunLexmetra")->trigger();
        main->execDialog = nullptr;
    };
    analyse({QStringLiteral("Fear")}, false, true);
    EXPECT_EQ(seenArgs(), (QStringList{textmining::HandOverTablePath(KMisc::TempPath), QStringLiteral("SEGMENT"),
                                       QStringLiteral("/"), QStringLiteral("CODE"), QStringLiteral("CATEGORY"),
                                       QStringLiteral("AGE")}));
    const QJsonArray rows = seenTable();
    ASSERT_EQ(rows.size(), 4);
    // Alice: her Fear segment, then the rest of her text (Joy's coding stays in it); Bruno the same.
    // Codes are numbered in tree order: Joy 1, Fear 2.
    EXPECT_EQ(column(rows, QStringLiteral("CODE")),
              (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("0")}));
    EXPECT_EQ(column(rows, QStringLiteral("SEGMENT")).value(0), QStringLiteral("the storm"));
    EXPECT_TRUE(column(rows, QStringLiteral("SEGMENT")).value(1).contains(QStringLiteral("calm")));
    EXPECT_EQ(column(rows, QStringLiteral("AGE")),
              (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2")}));
    QFile labels(path("seen.vlb"));
    ASSERT_TRUE(labels.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(labels.readAll()).contains(QStringLiteral("0 = 'Remain'")));
    EXPECT_TRUE(handOverFilesGone());
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    EXPECT_EQ(logged().count(QStringLiteral("AWO")), 1);

    // No segment left by the choice (every code "is not"), and no remaining text asked for: told,
    // and the companion is not started.
    QFile::remove(path("args.txt"));
    ui.messages.clear();
    analyse({QStringLiteral("Fear"), QStringLiteral("Joy")}, true, false);
    EXPECT_FALSE(QFile::exists(path("args.txt")));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No segments! Can't perform the analysis."));
    EXPECT_TRUE(parts->dataModule().Table1.Active());
    save();
    reopen();
    EXPECT_EQ(logged().count(QStringLiteral("AWO")), 2);
}
}  // namespace

}  // namespace companion_journey_test
