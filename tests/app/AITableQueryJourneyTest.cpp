// A researcher puts questions to the AI about the rows of the grid view: "Filter rows..." keeps
// only the documents the model names by their row numbers, an answer that names no row or rows
// that do not exist changes nothing it should not and says so, "Remove row filter" shows every
// row again, and "Ask a question..." about each row shows one answer per row. The service is a
// scripted server on this machine; the questions are kept in the program settings' histories.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

#include "ai/AITableQuery.h"
#include "AIJourneySupport.h"
#include "ai/FakeLlmServer.h"
#include "core/KMiscOptions.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIExtractFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AIQueryTableFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace ai_table_query_journey_test {

namespace {

using codingtest::CodingWindow;

// Takes the content of the last entry in the request's "messages" array, which the tests treat as
// the user's turn. A body that doesn't parse gives an empty string, so the contains() checks on it
// fail instead of crashing.
QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

// Adds what the table-query tests share: the scripted service, and two readers that look at the
// case table and the grid directly. Expectations therefore rest on what was stored or hidden, not
// on what the assistant reports about itself.
class AITableQueryJourney : public CodingWindow {
protected:
    // Call it after openWithCodes(), since it uses the main window and its menu item. The settings
    // are pointed at the test's folder before the key is entered, and the server is the caller's,
    // living as long as the test body.
    void configureService(FakeLlmServer& server) {
        aijourney::UseTestSettings(path("settings"));
        aijourney::UseScriptedOpenAI(main->aiWindows(), item("APIkeysettings1"), server,
                                     QStringLiteral("sk-table-query-journey-5"));
    }

    // Each case's document variable as its text reads, by case name.
    QMap<QString, QString> documents(const QString& variable) {
        QMap<QString, QString> out;
        TAdsTable& t = parts->dataModule().Table1;
        // A variable that doesn't exist gives an empty map, so a comparison fails with a readable
        // difference instead of dereferencing a null field in the loop.
        if (!t.FindField(variable)) return out;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            MainUnit::LoadDocument(t, variable, rt);
            // The case name is the key, so two cases of the same name would collapse into the
            // later one. Both name and text are trimmed, which means this reader can't detect
            // stray blanks around a stored answer.
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), rt.Text().trimmed());
        }
        // The loop moves the table's own cursor, so it is put back on the first case for whatever
        // reads the current record next.
        t.First();
        return out;
    }

    // Gives the hidden rows as one-based numbers, the same numbering the prompts use: model row 0
    // hidden reads "1", which is the row sent to the model as <1>.
    QStringList hiddenRows(QTableView* grid) {
        QStringList names;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->isRowHidden(r)) names << QString::number(r + 1);
        return names;
    }
};

TEST_F(AITableQueryJourney, TheGridViewsRowsAreFilteredByTheRowsTheAnswerNames) {
    openWithCodes();
    FakeLlmServer server;
    configureService(server);
    TAIAssistant& ai = main->aiWindows();

    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")), Qt::LeftButton);
    ASSERT_TRUE(main->gridView().GridViewMode());
    auto* grid = main->gridView().findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    // The expectations below depend on this order and count: Alice is row 1 and Bruno is row 2.
    ASSERT_EQ(grid->model()->rowCount(), 2);
    auto* aiButton = main->gridView().findChild<QToolButton*>(QStringLiteral("AIQueryBtn"));

    // These locals are captured by reference, so changing them between clicks steers the next menu
    // choice and dialog without installing new hooks.
    int action = AITableQuery::Filter;
    bool removeEnabled = true;
    ai.chooseFromMenu = [&](QMenu* menu, QWidget* button) {
        EXPECT_EQ(button, aiButton);
        QStringList captions;
        for (QAction* a : menu->actions()) {
            // The state of "Remove row filter" is noted while the menu is offered, before the
            // chosen action runs. It therefore tells whether a filter was in force before this
            // click, not after it.
            if (a->text() == QLatin1String("Remove row filter")) removeEnabled = a->isEnabled();
            if (!a->isSeparator()) captions << a->text();
        }
        EXPECT_EQ(captions, (QStringList{QStringLiteral("Filter rows..."), QStringLiteral("Ask a question..."),
                                         QStringLiteral("Remove row filter")}));
        return action;
    };
    QString question = QStringLiteral("that speak of the storm only");
    bool eachRow = false;
    QString shown;
    ai.execDialog = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* query = qobject_cast<TAIQueryTable*>(d)) {
            // A question of five letters leaves OK disabled; the real question then replaces it,
            // so the short one never reaches the server or the history.
            query->setQuestion(QStringLiteral("short"));
            EXPECT_FALSE(query->okEnabled());
            query->setQuestion(question);
            query->setEachRow(eachRow);
            query->accept();
            return query->result();
        }
        // The answer window is turned down at once, but its text is taken first from the prompt
        // dialog's record of what it last showed.
        if (d->objectName() == QLatin1String("TextEditorDlg")) {
            shown = ai.promptDlg().lastShownText();
            return int(QDialog::Rejected);
        }
        // The project's AI options are offered while they are empty; the user goes on without.
        if (d->objectName() == QLatin1String("AIProjectSettingsDlg")) return int(QDialog::Rejected);
        // An unexpected window fails the test by name and is rejected, so the run goes on instead
        // of waiting for a user.
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };

    // Row 2 (Bruno) is named: row 1 is hidden.
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<2>"))});
    QTest::mouseClick(aiButton, Qt::LeftButton);
    EXPECT_FALSE(removeEnabled);
    ASSERT_EQ(server.requests.size(), 1);
    const QString sent = UserOf(server.requests[0]);
    EXPECT_TRUE(sent.contains(QStringLiteral("please identify rows that speak of the storm only")));
    EXPECT_TRUE(sent.contains(QStringLiteral("<1>\n")));
    EXPECT_TRUE(sent.contains(QStringLiteral("<2>\nBruno remembered the storm.")));
    EXPECT_EQ(hiddenRows(grid), QStringList{QStringLiteral("1")});
    // Slot "1" of the history holds the latest question.
    EXPECT_EQ(KMisc::GetProgramOption(AITableQuery::kFilterHistory, QStringLiteral("1"), QString()), question);

    // Nonsense names no row: every row is shown again (the filter starts from all rows) and the
    // user is told; a reply naming a row that does not exist is reported, the real one kept.
    ui.messages.clear();
    question = QStringLiteral("about a calm harbour please");
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("I am not sure what you mean."))});
    QTest::mouseClick(aiButton, Qt::LeftButton);
    // The first filter was still in force when this menu opened, hence enabled, although the
    // answer then left no row hidden.
    EXPECT_TRUE(removeEnabled);
    EXPECT_TRUE(hiddenRows(grid).isEmpty());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("The answer names no row of the table")));
    // The same question is sent again. The dash before <1> doesn't stop the row from being
    // recognised: row 1 stays, row 2 is hidden, and 7 is reported because the table has two rows.
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("- <1>\n<7>"))});
    QTest::mouseClick(aiButton, Qt::LeftButton);
    EXPECT_EQ(hiddenRows(grid), QStringList{QStringLiteral("2")});
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("The answer names rows that are not in the table: 7"));
    // The calm harbour question was asked twice in a row but fills one slot. Had the repeat been
    // added again, slot "2" would hold it instead of the storm question.
    EXPECT_EQ(KMisc::GetProgramOption(AITableQuery::kFilterHistory, QStringLiteral("2"), QString()),
              QStringLiteral("that speak of the storm only"));

    // "Remove row filter" shows every row again without asking the model.
    action = AITableQuery::RemoveFilter;
    QTest::mouseClick(aiButton, Qt::LeftButton);
    EXPECT_TRUE(hiddenRows(grid).isEmpty());
    // Still the three requests of the filters above, so removing the filter sent nothing.
    EXPECT_EQ(server.requests.size(), 3);

    // One answer per row is shown to the user, the rows left as they are.
    action = AITableQuery::Question;
    eachRow = true;
    question = QStringLiteral("What is the weather in each?");
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<1> calm then a storm\n<2> a storm"))});
    QTest::mouseClick(aiButton, Qt::LeftButton);
    ASSERT_EQ(server.requests.size(), 4);
    // With "each row" set, the prompt shows the model the answer format, one numbered line per
    // row.
    EXPECT_TRUE(UserOf(server.requests[3]).contains(QStringLiteral("<1> your answer")));
    EXPECT_TRUE(shown.contains(QStringLiteral("<2> a storm")));
    EXPECT_TRUE(hiddenRows(grid).isEmpty());
    EXPECT_EQ(KMisc::GetProgramOption(AITableQuery::kQuestionHistory, QStringLiteral("1"), QString()), question);
}

}  // namespace

}  // namespace ai_table_query_journey_test

namespace ai_table_query_journey_test {

namespace {

TEST_F(AITableQueryJourney, TheDocumentAssistantSummarisesAndAnswersAboutTheDocumentShown) {
    openWithCodes();
    FakeLlmServer server;
    configureService(server);
    TAIAssistant& ai = main->aiWindows();
    QString shown;
    ai.execDialog = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (d->objectName() == QLatin1String("TextEditorDlg")) {
            shown = ai.promptDlg().lastShownText();
            return int(QDialog::Rejected);
        }
        if (d->objectName() == QLatin1String("AIProjectSettingsDlg")) return int(QDialog::Rejected);
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };

    // Each step names a menu item, a text the prompt must contain and the scripted reply. The
    // three replies differ, so a value left in "shown" by the previous step can't satisfy the next
    // one.
    struct Step {
        const char* item;
        QString instruction;
        QString answer;
    } steps[] = {
        {"extsummary1", QStringLiteral("Please provide a summary of the following text:"), QStringLiteral("A calm day, then a storm.")},
        {"Bulletpointssummary1", QStringLiteral("Please provide a bullet point summary of the following text:"),
         QStringLiteral("- calm\n- storm")},
        {"Askaquestion1", QStringLiteral("Who talks about the harbour?"), QStringLiteral("Alice.")},
    };
    // Stands in for the question window. It returns the same text that the third step expects to
    // find in its prompt.
    ai.askQuestion = [](const QString& purpose) {
        EXPECT_EQ(purpose, QStringLiteral("AI Custom Queries"));
        return QStringLiteral("Who talks about the harbour?");
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(item(s.item)->isEnabled()) << s.item;
        // Counting from here shows that each command sends exactly one request, whatever the steps
        // before it sent.
        const qsizetype before = server.requests.size();
        server.plan.push_back({200, FakeLlmServer::Chat(s.answer)});
        item(s.item)->trigger();
        ASSERT_EQ(server.requests.size(), before + 1) << s.item;
        const QString sent = UserOf(server.requests.back());
        EXPECT_TRUE(sent.contains(s.instruction)) << s.item;
        // The first case is the document on display after opening, so its text has to be in all
        // three prompts.
        EXPECT_TRUE(sent.contains(QStringLiteral("Alice talked about the harbour. It was calm."))) << s.item;
        EXPECT_EQ(shown, s.answer) << s.item;
    }

    // The document's pop-up menu carries the same three commands.
    auto* popup = main->findChild<QMenu*>(QStringLiteral("AIAssist3"));
    ASSERT_NE(popup, nullptr);
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Short."))});
    popup->findChild<QAction*>(QStringLiteral("extsummary2"))->trigger();
    EXPECT_EQ(shown, QStringLiteral("Short."));
    // Three menu commands and one from the pop-up menu.
    EXPECT_EQ(server.requests.size(), 4);
}

}  // namespace

}  // namespace ai_table_query_journey_test

namespace ai_table_query_journey_test {

namespace {

TEST_F(AITableQueryJourney, ExtractionAndSummariesAreShownForOneCaseAndStoredForAll) {
    openWithCodes();
    FakeLlmServer server;
    configureService(server);
    TAIAssistant& ai = main->aiWindows();
    QString shown;
    // The stages below assign these handlers, and execDialog looks them up at the time of the
    // call. Each must be set before its menu item is triggered, as calling an empty std::function
    // throws.
    std::function<int(TAIExtractDlg&)> onExtract;
    std::function<int(TAIExtractorDlg&)> onExtractor;
    ai.execDialog = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIExtractDlg*>(d)) return onExtract(*dlg);
        if (auto* dlg = qobject_cast<TAIExtractorDlg*>(d)) return onExtractor(*dlg);
        if (d->objectName() == QLatin1String("TextEditorDlg")) {
            shown = ai.promptDlg().lastShownText();
            return int(QDialog::Rejected);
        }
        if (d->objectName() == QLatin1String("AIProjectSettingsDlg")) return int(QDialog::Rejected);
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };

    // A generic summary of the current case is shown and stored nowhere.
    onExtract = [&](TAIExtractDlg& dlg) {
        // The dialog opens as an extraction for one case: OK waits for a subject, and the variable
        // name is disabled because nothing will be stored.
        EXPECT_FALSE(dlg.okEnabled()) << "an extraction needs its subject";
        EXPECT_FALSE(dlg.nameEnabled());
        dlg.setSummary(true);
        EXPECT_EQ(dlg.subjectCaption(), QStringLiteral("Create a summary on...    (leave empty for a generic summary)"));
        EXPECT_TRUE(dlg.okEnabled());
        dlg.OKBtnClick();
        return dlg.result();
    };
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("A calm harbour, then a storm."))});
    ASSERT_TRUE(item("Exrtract1")->isEnabled());
    item("Exrtract1")->trigger();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(UserOf(server.requests[0]).contains(QStringLiteral("Please create for each document a comprehensive summary ")));
    // With the subject left empty, the " on ..." part of the instruction must be dropped too. The
    // check covers the whole prompt, so a document or template containing " on " would also fail
    // it.
    EXPECT_FALSE(UserOf(server.requests[0]).contains(QStringLiteral(" on ")));
    EXPECT_TRUE(UserOf(server.requests[0]).contains(QStringLiteral("Alice talked about the harbour.")));
    EXPECT_EQ(shown, QStringLiteral("A calm harbour, then a storm."));

    // The extraction of every case goes into a new document variable; a number nobody was sent
    // is reported, not stored.
    server.onRequest = [&](const FakeLlmServer::Request&) {
        server.plan.push_front({200, FakeLlmServer::Chat(QStringLiteral(
                                         "Here you are\n<1>\nIt was calm.\n<2> the storm\n<9>\nnobody sent this"))});
    };
    onExtract = [&](TAIExtractDlg& dlg) {
        dlg.setSummary(false);
        dlg.setSubject(QStringLiteral("the passages about the weather"));
        dlg.setAllCases(true);
        EXPECT_FALSE(dlg.okEnabled()) << "no variable named";
        // Typed in lower case, yet it still names the TEXT variable being sent. OK must refuse it
        // and leave the result at 0, so that the dialog can go on to a usable name.
        dlg.setNewName(QStringLiteral("text"));
        dlg.OKBtnClick();  // the answers would overwrite the documents sent
        EXPECT_EQ(dlg.result(), 0);
        dlg.setNewName(QStringLiteral("wx"));
        EXPECT_EQ(dlg.newName(), QStringLiteral("WX"));
        dlg.OKBtnClick();
        return dlg.result();
    };
    ui.messages.clear();
    item("Exrtract1")->trigger();
    ASSERT_EQ(server.requests.size(), 2);
    const QString sent = UserOf(server.requests[1]);
    EXPECT_TRUE(sent.contains(QStringLiteral("Please extract from those documents the passages about the weather.")));
    EXPECT_TRUE(sent.contains(QStringLiteral("<2>\nBruno remembered the storm.")));
    // The preamble isn't part of Alice's answer, and the text under <9> isn't appended to Bruno's.
    const QMap<QString, QString> stored{{"Alice", "It was calm."}, {"Bruno", "the storm"}};
    EXPECT_EQ(documents(QStringLiteral("WX")), stored);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("Some answers were not stored:")));
    save();
    // The hooks set on "ai" are used again after this, so reopening has to keep the same assistant
    // object.
    reopen();
    EXPECT_EQ(documents(QStringLiteral("WX")), stored);

    // The text extractor sends one line per case and shows what came back; the dialog stays open.
    server.onRequest = nullptr;
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("<1>\nWEATHER: calm\n<2>\nWEATHER: storm"))});
    int runs = 0;
    onExtractor = [&](TAIExtractorDlg& dlg) {
        dlg.chooseVariable(QStringLiteral("TEXT"));
        dlg.setElements(QStringLiteral("WEATHER"));
        // The request runs inside this click, while the dialog is still open. Returning Rejected
        // afterwards plays the user closing it.
        dlg.OKBtnClick();
        ++runs;
        EXPECT_FALSE(dlg.isHidden() && dlg.result() == QDialog::Accepted);
        return int(QDialog::Rejected);
    };
    ASSERT_TRUE(item("InformationExtraction1")->isEnabled());
    item("InformationExtraction1")->trigger();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(server.requests.size(), 3);
    const QString asked = UserOf(server.requests[2]);
    EXPECT_TRUE(asked.contains(QStringLiteral("extract the following elements of information:\n\nWEATHER\n")));
    // Here the number and its text share a line, parted by a tab, unlike the extraction prompt
    // above, where the text starts on the line after the number.
    EXPECT_TRUE(asked.contains(QStringLiteral("<1>\tAlice talked about the harbour. It was calm.")));
    EXPECT_TRUE(shown.contains(QStringLiteral("WEATHER: storm")));
}

// Needs no window or project, since ExtractorBlocks() is static and works on the number and text
// pairs alone.
TEST(AIExtractorBlocks, LinesOfOneDocumentEachAndBlocksBoundedByLengthAndCount) {
    QVector<QPair<qint64, QString>> documents{{1, QStringLiteral("one\ntwo")}, {2, QString(990, u'x')}, {3, QStringLiteral("three")}};
    QStringList blocks = TAIAssistant::ExtractorBlocks(documents);
    // The first two lines come to 11 and 994 characters, 1006 with the line break between them.
    // The third document no longer joins them and starts a block of its own.
    ASSERT_EQ(blocks.size(), 2);
    // A line break inside a document becomes a dagger (U+2020), which keeps each document on one
    // line so that a line break can separate documents.
    EXPECT_TRUE(blocks[0].startsWith(QStringLiteral("<1>\tone") + QChar(0x2020) + QStringLiteral("two\n<2>\t")));
    EXPECT_EQ(blocks[1], QStringLiteral("<3>\tthree"));
    documents.clear();
    // Here the count decides, not the length: 250 documents give blocks of 100, 100 and 50 lines,
    // and the first block is just 691 characters long.
    for (int i = 1; i <= 250; ++i) documents.push_back({i, QStringLiteral("a")});
    blocks = TAIAssistant::ExtractorBlocks(documents);
    ASSERT_EQ(blocks.size(), 3);
    // 100 lines have 99 breaks and 50 lines have 49, so a block doesn't end in a line break.
    EXPECT_EQ(blocks[0].count(u'\n'), 99);
    EXPECT_EQ(blocks[2].count(u'\n'), 49);
}

}  // namespace

}  // namespace ai_table_query_journey_test
