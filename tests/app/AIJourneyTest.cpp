// A researcher sets up the AI assistant in the running main window: File, AI Setup, "Engine
// Settings..": a key for OpenAI; "Project Settings...": the role and language of the answers;
// then asks the assistant a question (F5), asks questions about the grid view's documents and
// about Coding Retrieval's hits, and
// reads the cost in "AI Usage...". The service is a scripted server on this machine. The
// project is saved and reopened: its AI options and the usage log are still there, and the key
// never appears in the log or the project's files.

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTcpServer>
#include <QTableWidget>
#include <QToolButton>

#include "ai/AIKeys.h"
#include "ai/AIUsage.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AIQueryTableFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/AIUsageFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "ai/FakeLlmServer.h"

namespace ai_journey_test {

namespace {

using codingtest::CodingWindow;

const QString kKey = QStringLiteral("sk-journey-secret-42");

QString SystemOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.first().toObject().value(QStringLiteral("content")).toString();
}
QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

TEST_F(CodingWindow, JourneyAISetupAssistantGridQueryAndUsage) {
    qputenv("KORVADEL_NO_KEYRING", "1");
    QDir().mkpath(path("settings"));
    KMisc::IniPath = path("settings/");
    KMisc::CommonIniPath = path("settings/");
    KMisc::HalvernIni = path("settings/shared.ini");
    KMisc::AILogFile = path("settings/AI.Log");
    openWithCodes();
    FakeLlmServer server;
    // No local server answers on this port.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 nothing = closed.serverPort();
    closed.close();

    TAIAssistant& ai = main->aiWindows();
    ai.services().OllamaPort = nothing;
    ai.engine().client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));

    // Without an engine the assistant says what to set up, and stops when the user declines.
    QStringList asked;
    ai.askQuestion = [&](const QString& caption) {
        asked << caption;
        return QStringLiteral("What is the main theme?");
    };
    item("AIAssistant2")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("No AI engine is currently configured.")));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(server.requests.isEmpty());

    // Nor can a hit list be asked about: Text Retrieval's AI query is disabled and says why.
    item("Textretrieval1")->trigger();
    TSearchDlg& search = main->searchDlg();
    search.ExpressionStr->setEditText(QStringLiteral("storm"));
    QTest::mouseClick(search.RunBtn, Qt::LeftButton);
    ASSERT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    auto* textQuery = search.findChild<QToolButton*>(QStringLiteral("AIQueryBtn"));
    ASSERT_NE(textQuery, nullptr);
    EXPECT_FALSE(textQuery->isEnabled());
    EXPECT_TRUE(textQuery->toolTip().contains(QStringLiteral("No AI engine is currently configured.")));
    search.close();

    // Engine settings: a key for OpenAI.
    QString statusAfterSave;
    ai.execDialog = [&](QDialog* d) {
        auto* settings = qobject_cast<TAPIKeySettings*>(d);
        EXPECT_NE(settings, nullptr);
        if (!settings) return int(QDialog::Rejected);
        settings->show();
        settings->selectService(QStringLiteral("OpenAI"));
        settings->typeKey(QStringLiteral("sk-1"));
        EXPECT_FALSE(settings->saveButtonEnabled());  // 5 characters or fewer
        settings->typeKey(QStringLiteral(" ") + kKey + QStringLiteral(" "));
        EXPECT_EQ(settings->saveButtonText(), QStringLiteral("Save"));
        settings->SaveBtnClick();
        statusAfterSave = settings->statusOf(QStringLiteral("OpenAI"));
        settings->hide();
        return int(QDialog::Accepted);
    };
    item("APIkeysettings1")->trigger();
    EXPECT_EQ(statusAfterSave, QStringLiteral("Installed"));
    EXPECT_EQ(ai.services().Names(), QStringList{QStringLiteral("OpenAI")});

    // Project settings: the role and the language of the answers.
    ai.execDialog = [&](QDialog* d) {
        auto* settings = qobject_cast<TAIProjectSettingsDlg*>(d);
        EXPECT_NE(settings, nullptr);
        if (!settings) return int(QDialog::Rejected);
        settings->setRole(QStringLiteral("qualitative sociologist"));
        settings->setAbout(QStringLiteral("interviews of harbour workers"));
        settings->setLanguage(QStringLiteral("French"));
        settings->accept();
        return int(QDialog::Accepted);
    };
    item("Projectsettings1")->trigger();
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), QString()),
              QStringLiteral("qualitative sociologist"));

    // The assistant: the AI Query dialog shows the question, OK sends it, the answer is shown.
    // A table query's menu choice and question are what the user picks and types.
    QString shownQuestion, answer, tableQuestion;
    int tableAction = AITableQuery::Question;
    ai.chooseFromMenu = [&](QMenu*, QWidget*) { return tableAction; };
    auto answering = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* query = qobject_cast<TAIQueryTable*>(d)) {
            query->setQuestion(tableQuestion);
            if (!query->okEnabled()) return int(QDialog::Rejected);
            query->accept();
            return query->result();
        }
        if (d->objectName() == QLatin1String("TextEditorDlg")) {
            answer = ai.promptDlg().lastShownText();
            return int(QDialog::Rejected);
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    ai.execDialog = answering;
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Work and the sea."), 1200, 40, QStringLiteral("gpt-4o"))});
    QTest::keyClick(main.get(), Qt::Key_F5);
    EXPECT_EQ(asked, QStringList{QStringLiteral("AI Assistant")});
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(SystemOf(server.requests[0]), QStringLiteral("You are qualitative sociologist"));
    EXPECT_TRUE(UserOf(server.requests[0]).startsWith(QStringLiteral("What is the main theme?")));
    EXPECT_EQ(answer, QStringLiteral("Work and the sea."));
    EXPECT_TRUE(main->statusPanel(1)->text().startsWith(QStringLiteral("MODEL: OpenAI - gpt-4o    TOKENS prompt: 1200")));

    // The grid view's AI query sends the documents shown, under the question.
    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")), Qt::LeftButton);
    ASSERT_TRUE(main->gridView().GridViewMode());
    auto* aiQuery = main->gridView().findChild<QToolButton*>(QStringLiteral("AIQueryBtn"));
    ASSERT_NE(aiQuery, nullptr);
    tableQuestion = QStringLiteral("Which documents speak of storms?");
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Case #2."), 300, 5, QStringLiteral("gpt-4o"))});
    answer.clear();
    QTest::mouseClick(aiQuery, Qt::LeftButton);
    ASSERT_EQ(server.requests.size(), 2);
    const QString sent = UserOf(server.requests[1]);
    EXPECT_TRUE(sent.contains(QStringLiteral("The data consist of interviews of harbour workers")));
    EXPECT_TRUE(sent.contains(QStringLiteral("Which documents speak of storms?")));
    EXPECT_TRUE(sent.contains(QStringLiteral("identified by a \"<n>\" line")));
    EXPECT_TRUE(sent.contains(QStringLiteral("<1>\n")));
    EXPECT_EQ(answer, QStringLiteral("Case #2."));
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("AI Table Question"), QStringLiteral("1"), QString()),
              tableQuestion);
    QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")), Qt::LeftButton);

    // Coding Retrieval's AI query sends the hits shown.
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    item("CodeRetrieval")->trigger();
    TCodeRetrieveDlg& retrieval = main->codeRetrieveDlg();
    retrieval.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(retrieval.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(retrieval.HitGrid->rowCount(), 1);
    tableQuestion = QStringLiteral("What is feared here?");
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("The storm."), 100, 5, QStringLiteral("gpt-4o"))});
    answer.clear();
    QTest::mouseClick(retrieval.findChild<QToolButton*>(QStringLiteral("AIQueryBtn")), Qt::LeftButton);
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_TRUE(UserOf(server.requests[2]).contains(QStringLiteral("What is feared here?")));
    EXPECT_TRUE(UserOf(server.requests[2]).contains(QStringLiteral("the storm")));
    EXPECT_EQ(answer, QStringLiteral("The storm."));
    retrieval.close();

    // The usage window sums the three requests.
    QList<QStringList> summary;
    ai.execDialog = [&](QDialog* d) {
        auto* usage = qobject_cast<TAIUsageDlg*>(d);
        EXPECT_NE(usage, nullptr);
        if (!usage) return int(QDialog::Rejected);
        QTableWidget* t = usage->shownTable();
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < t->columnCount(); ++c) row << (t->item(r, c) ? t->item(r, c)->text() : QString());
            summary << row;
        }
        EXPECT_EQ(usage->ReturnTitle(), QStringLiteral("AI Engine Usage - Summary"));
        return int(QDialog::Accepted);
    };
    item("AIUsage1")->trigger();
    ASSERT_GE(summary.size(), 4);
    EXPECT_EQ(summary[0].mid(0, 5), (QStringList{QStringLiteral("OVERALL"), QString(), QStringLiteral("1,600"),
                                                 QStringLiteral("50"), QStringLiteral("1,650")}));
    EXPECT_EQ(summary[1][1], QStringLiteral("OpenAI - gpt-4o"));
    EXPECT_EQ(summary[3][0], QStringLiteral("PROJECT"));
    EXPECT_EQ(summary[3][2], QStringLiteral("1,600"));

    // Text Retrieval's AI query, now that an engine is set up, sends the hits it lists.
    item("Textretrieval1")->trigger();
    ASSERT_TRUE(search.isVisible());
    QCoreApplication::processEvents();  // the window looks at what is set up once its events run
    ASSERT_TRUE(textQuery->isEnabled());
    tableAction = AITableQuery::Question;
    tableQuestion = QStringLiteral("Who fears the storm?");
    ai.execDialog = answering;
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Bruno."), 100, 5, QStringLiteral("gpt-4o"))});
    answer.clear();
    QTest::mouseClick(textQuery, Qt::LeftButton);
    ASSERT_EQ(server.requests.size(), 4);
    EXPECT_TRUE(UserOf(server.requests[3]).contains(QStringLiteral("Who fears the storm?")));
    EXPECT_TRUE(UserOf(server.requests[3]).contains(QStringLiteral("Bruno remembered the")));
    EXPECT_EQ(answer, QStringLiteral("Bruno."));
    search.close();

    // Saved and reopened: the project keeps its AI options; the key is in no file of the
    // project nor in the log.
    save();
    reopen();
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QString()), QStringLiteral("French"));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("GenAI"), QStringLiteral("About"), QString()),
              QStringLiteral("interviews of harbour workers"));
    EXPECT_EQ(AIUsage::ReadLogLines(KMisc::AILogFile).size(), 4);
    EXPECT_FALSE(readFile(KMisc::AILogFile).contains(kKey.toUtf8()));
    QDirIterator files(QFileInfo(study).absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString f = files.next();
        if (f.endsWith(QStringLiteral("AI keys"))) continue;
        EXPECT_FALSE(readFile(f).contains(kKey.toUtf8())) << f.toStdString();
    }
    qunsetenv("KORVADEL_NO_KEYRING");
}

}  // namespace

}  // namespace ai_journey_test
