// A researcher asks the AI which paragraphs of the study speak of a storm: Retrieve, "AI
// Retrieval...", the condition typed under "Please retrieve all text...", Search. The scripted
// service names two paragraphs (and a number nobody sent, and a line that names nothing); the two
// are listed, shown in the document view when selected, and all coded with Fear at once. The
// command log holds one "AIR" and one "KHA" entry; after saving and reopening, Coding Retrieval
// finds both codings. The question is in the history at the next opening; a failing service
// (a refused key) lists nothing; a coder without the coding rights sees neither the coded-segment unit nor the
// coding bar.

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QToolButton>

#include "ai/AiRetrieval.h"
#include "AIJourneySupport.h"
#include "ai/FakeLlmServer.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/AiRetrievalFrm.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitListFrm.h"
#include "retrieval/coding/HitList.h"
#include "support/ModalSteps.h"

namespace ai_retrieval_journey_test {

namespace {

using codingtest::CodingWindow;

QString RetrievalUserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

class AIRetrievalJourney : public CodingWindow {
protected:
    // Sets up the scripted service as the user would: a key in the engine settings.
    void setUpService() {
        qputenv("KORVADEL_NO_KEYRING", "1");
        QDir().mkpath(path("settings"));
        KMisc::IniPath = path("settings/");
        KMisc::CommonIniPath = path("settings/");
        KMisc::HalvernIni = path("settings/shared.ini");
        KMisc::AILogFile = path("settings/AI.Log");
        openWithCodes();
        // The project names its answers' language: no AI option missing, nothing to offer first.
        KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QStringLiteral("English"));
        TAIAssistant& ai = main->aiWindows();
        ASSERT_NO_FATAL_FAILURE(aijourney::UseScriptedOpenAI(ai, item("APIkeysettings1"), server, QStringLiteral("sk-retrieval-journey-5")));
        // The AI Query dialog is confirmed with OK.
        ai.execDialog = [&](QDialog* d) {
            if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
                prompt->OKBtnClick();
                return int(QDialog::Accepted);
            }
            ADD_FAILURE() << d->objectName().toStdString();
            return int(QDialog::Rejected);
        };
    }
    void TearDown() override {
        KMisc::UserRights = QString(25, QLatin1Char('1'));
        qunsetenv("KORVADEL_NO_KEYRING");
        CodingWindow::TearDown();
    }
    // Each block is answered with the numbers of the units that mention a storm.
    void answerStorms() {
        server.onRequest = [this](const FakeLlmServer::Request& r) {
            const QString user = RetrievalUserOf(r);
            QStringList lines{QStringLiteral("Here are the relevant documents:")};
            static const QRegularExpression entry(QStringLiteral("^<(\\d+)>\\n([^\\n]*)"),
                                                  QRegularExpression::MultilineOption);
            for (auto it = entry.globalMatch(user); it.hasNext();) {
                const auto m = it.next();
                if (m.captured(2).contains(QStringLiteral("storm"))) lines << u'<' + m.captured(1) + u'>';
            }
            lines << QStringLiteral("<99>") << QStringLiteral("Document 1");
            server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
        };
    }
    QStringList hitTexts(TAiRetrievalDlg* d) {
        QStringList out;
        const int text = int(d->hitList().rows().value(0).indexOf(QStringLiteral("Text")));
        for (int r = 1; r < d->hitList().rows().size(); ++r) out << d->hitList().rows()[r].value(text);
        return out;
    }
    FakeLlmServer server;
};

TEST_F(AIRetrievalJourney, StormParagraphsAreFoundShownCodedSavedAndRetrieved) {
    HitList::ForgetDeletedRow();
    ASSERT_NO_FATAL_FAILURE(setUpService());
    ASSERT_TRUE(item("AIRetrieval1")->isEnabled());
    answerStorms();
    const QString condition = QStringLiteral("mentioning a storm or bad weather");
    {
        kvtest::ModalSteps steps;
        steps.then<TAiRetrievalDlg>([&](TAiRetrievalDlg* d) {
            EXPECT_EQ(d->SearchUnit->currentText(), QStringLiteral("Paragraphs"));
            EXPECT_EQ(d->SearchUnit->count(), 4);
            EXPECT_TRUE(d->codingBarShown());
            EXPECT_LE(d->minimumSizeHint().width(), 1366);
            EXPECT_LE(d->minimumSizeHint().height(), 768);
            EXPECT_LE(d->width(), 1366);
            EXPECT_LE(d->height(), 768);
            EXPECT_EQ(CheckLists::checkedItems(d->MemoList), QStringList{QStringLiteral("TEXT")});
            EXPECT_EQ(d->ExpressionStr->toPlainText(), AiRetrieval::kDefaultCondition);
            d->ExpressionStr->setPlainText(QStringLiteral("   "));
            EXPECT_FALSE(d->RunBtn->isEnabled()) << "a blank condition cannot be searched";
            d->ExpressionStr->setPlainText(condition);
            ASSERT_TRUE(d->RunBtn->isEnabled());
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(server.requests.size(), 1);
            const QString sent = RetrievalUserOf(server.requests[0]);
            EXPECT_TRUE(sent.contains(AiRetrieval::ConditionLine(condition)));
            EXPECT_TRUE(sent.contains(QStringLiteral("<2>\nThen the storm came.")));
            EXPECT_TRUE(sent.contains(QStringLiteral("<3>\nBruno remembered the storm.")));
            ASSERT_EQ(d->Notebook->currentIndex(), 1);
            EXPECT_EQ(d->hitList().NbHits(), 2) << "<99> and \"Document 1\" name no unit";
            EXPECT_EQ(hitTexts(d), (QStringList{"Then the storm came.", "Bruno remembered the storm."}));
            EXPECT_TRUE(d->windowTitle().startsWith(QStringLiteral("AI Retrieval - 2")));
            EXPECT_EQ(d->hitList().rows()[1][0], QStringLiteral("1\tTEXT\t2"));
            // The first hit is shown at once; selecting the second shows Bruno's paragraph.
            EXPECT_EQ(doc().SelText(), QStringLiteral("Then the storm came."));
            d->hitList().SelectRow(2);
            EXPECT_EQ(main->casesPane().memo()->Memo().SelText(), QStringLiteral("Bruno remembered the storm."));
            // Deleted and brought back with Ctrl+Z.
            d->DelBtnClick();
            EXPECT_EQ(d->hitList().NbHits(), 1);
            QTest::keyClick(d->HitGrid, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(d->hitList().NbHits(), 2);
            d->hitList().SelectRow(1);
            d->CodeList2->setCurrentText(QStringLiteral("Fear"));
            ASSERT_TRUE(d->CodeAllBtn->isEnabled());
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(d->CodeAllBtn, Qt::LeftButton);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Are you sure you want to code all 2 hits?"));
            d->accept();
        });
        item("AIRetrieval1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(logged().count(QStringLiteral("AIR")), 1);
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 1);
    save();
    reopen();

    // Coding Retrieval finds both paragraphs under Fear.
    item("CodeRetrieval")->trigger();
    TCodeRetrieveDlg& retrieval = main->codeRetrieveDlg();
    retrieval.CodeList1->findItems(QStringLiteral("Fear"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(retrieval.SearchBtn, Qt::LeftButton);
    ASSERT_EQ(retrieval.hitList().NbHits(), 2);
    QStringList found;
    for (int r = 1; r < retrieval.hitList().rows().size(); ++r) found << retrieval.hitList().rows()[r].join(u'|');
    EXPECT_TRUE(found.join(u'\n').contains(QStringLiteral("Then the storm came.")));
    EXPECT_TRUE(found.join(u'\n').contains(QStringLiteral("Bruno remembered the storm.")));
    retrieval.close();

    // The next opening offers the question again; a failing service lists nothing.
    server.onRequest = [this](const FakeLlmServer::Request&) {
        server.plan.push_front({401, QByteArray("{\"error\":{\"message\":\"bad key\"}}")});
    };
    ui.answers.clear();
    {
        kvtest::ModalSteps steps;
        steps.then<TAiRetrievalDlg>([&](TAiRetrievalDlg* d) {
            ASSERT_FALSE(d->history().isEmpty());
            EXPECT_EQ(d->history().first(), condition);
            d->popupMenu = [](QMenu* menu, const QPoint&) { menu->actions().first()->trigger(); };
            d->ExpressionStr->clear();
            QTest::mouseClick(d->ShowQueries, Qt::LeftButton);
            EXPECT_EQ(d->ExpressionStr->toPlainText(), condition);
            d->SearchUnit->setCurrentIndex(AiRetrieval::UnitSentences);
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            EXPECT_EQ(d->hitList().NbHits(), 0);
            EXPECT_FALSE(d->Notebook->isTabEnabled(1));
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("Authorization failure! Check API Key."));
            d->reject();
        });
        item("AIRetrieval1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(logged().count(QStringLiteral("AIR")), 2) << "the log entry is written even when the request fails";
}

TEST_F(AIRetrievalJourney, WithoutCodingRightsTheSegmentUnitAndTheCodingBarAreHidden) {
    ASSERT_NO_FATAL_FAILURE(setUpService());
    answerStorms();
    KMisc::UserRights = QString(25, QLatin1Char('1'));
    KMisc::UserRights[4] = u'0';  // "Coding features"
    {
        kvtest::ModalSteps steps;
        steps.then<TAiRetrievalDlg>([&](TAiRetrievalDlg* d) {
            EXPECT_EQ(d->SearchUnit->count(), 3);
            EXPECT_FALSE(d->codingBarShown());
            d->ExpressionStr->setPlainText(QStringLiteral("about a storm"));
            QTest::mouseClick(d->RunBtn, Qt::LeftButton);
            ASSERT_EQ(d->hitList().NbHits(), 2);
            EXPECT_FALSE(d->CodeList2->isVisibleTo(d));
            EXPECT_FALSE(d->CodeAllBtn->isVisibleTo(d));
            EXPECT_FALSE(d->CodeAllBtn->isEnabled());
            d->CodeAllBtnClick();
            EXPECT_TRUE(d->SaveBtn2->isEnabled());
            d->reject();
        });
        item("AIRetrieval1")->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_EQ(logged().count(QStringLiteral("KHA")), 0);
    // The right back: the fourth unit returns.
    KMisc::UserRights[4] = u'1';
    KMisc::UserRights[6] = u'0';  // "Assign/remove codings"
    {
        kvtest::ModalSteps steps;
        steps.then<TAiRetrievalDlg>([&](TAiRetrievalDlg* d) {
            EXPECT_EQ(d->SearchUnit->count(), 4);
            EXPECT_EQ(d->SearchUnit->itemText(3), QStringLiteral("Coded Segments"));
            EXPECT_FALSE(d->codingBarShown());
            d->reject();
        });
        item("AIRetrieval1")->trigger();
        ASSERT_TRUE(steps.done());
    }
}

}  // namespace

}  // namespace ai_retrieval_journey_test
