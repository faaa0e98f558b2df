// A researcher codes the open answers of a small study with the AI: Analyze, AI Analysis
// scripts, "Open-Ended Analysis && Codings...": the variable and what the answers are about, the
// model's categories reviewed in "Suggested Codes", the classification shown in "Coding Preview"
// with its counts, and "Apply". The codes stand in the codebook and every answer carries its
// whole-document codings, also after saving and reopening; the apply's own undo takes them away
// again. The service is a scripted server on this machine.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTcpServer>

#include "ai/FakeLlmServer.h"
#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIOpenEndFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AISentimentFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/CodePreviewFrm.h"
#include "forms/ai/SuggestedCodesFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace ai_coding_journey_test {

namespace {

using codingtest::CodingWindow;

QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

class AICodingJourney : public CodingWindow {
protected:
    // Every case's codes as its TEXT document carries them, sorted, by case name.
    QMap<QString, QStringList> codesInDocuments() {
        QMap<QString, QStringList> out;
        TAdsTable& t = parts->dataModule().Table1;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            MainUnit::LoadDocument(t, QStringLiteral("TEXT"), rt);
            QStringList codes;
            for (const QString& name : rt.BookmarkList()) codes << name.section(u':', 0, 0);
            codes.sort();
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), codes);
        }
        t.First();
        return out;
    }
};

TEST_F(AICodingJourney, OpenEndedAnswersAreClassifiedPreviewedAppliedSavedAndUndone) {
    qputenv("KORVADEL_NO_KEYRING", "1");
    QDir().mkpath(path("settings"));
    KMisc::IniPath = path("settings/");
    KMisc::CommonIniPath = path("settings/");
    KMisc::HalvernIni = path("settings/shared.ini");
    KMisc::AILogFile = path("settings/AI.Log");
    openWithCodes();
    // The project names its answers' language: no AI option missing, nothing to offer first.
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QStringLiteral("English"));
    ASSERT_TRUE(item("Openendedcodings1")->isEnabled());
    FakeLlmServer server;
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 nothing = closed.serverPort();
    closed.close();
    TAIAssistant& ai = main->aiWindows();
    ai.services().OllamaPort = nothing;
    ai.engine().client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));

    // A key for OpenAI, through the engine settings.
    ai.execDialog = [&](QDialog* d) {
        auto* settings = qobject_cast<TAPIKeySettings*>(d);
        if (!settings) return int(QDialog::Rejected);
        settings->show();
        settings->selectService(QStringLiteral("OpenAI"));
        settings->typeKey(QStringLiteral("sk-coding-journey-77"));
        settings->SaveBtnClick();
        settings->hide();
        return int(QDialog::Accepted);
    };
    item("APIkeysettings1")->trigger();
    ASSERT_EQ(ai.services().Names(), QStringList{QStringLiteral("OpenAI")});

    // The model: two categories, then a classification of each answer by what it says.
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("CAT: Storm DEF: bad weather\nCAT: Calm DEF: a quiet sea"))});
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        const QString user = UserOf(r);
        if (!user.contains(QStringLiteral("Each of those responses are identified"))) return;
        QStringList lines;
        static const QRegularExpression answer(QStringLiteral("^<(\\d+)>\\t(.*)$"), QRegularExpression::MultilineOption);
        for (auto it = answer.globalMatch(user); it.hasNext();) {
            const auto m = it.next();
            QStringList codes;
            if (m.captured(2).contains(QStringLiteral("storm"))) codes << QStringLiteral("Storm");
            if (m.captured(2).contains(QStringLiteral("calm"))) codes << QStringLiteral("Calm");
            lines << u'<' + m.captured(1) + QStringLiteral("> ") + codes.join(QStringLiteral("; "));
        }
        server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
    };

    QStringList seen, previewCounts, reviewed;
    QStringList gridCodes;
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIOpenEndedDlg*>(d)) {
            dlg->selectVariable(QStringLiteral("TEXT"));
            dlg->setInductive(true);
            dlg->setTopic(QStringLiteral("short"));
            EXPECT_FALSE(dlg->okEnabled());
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            EXPECT_TRUE(dlg->okEnabled());
            EXPECT_FALSE(dlg->descriptionEnabled());
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TSuggestedCodesDlg*>(d)) {
            for (QTreeWidgetItemIterator it(dlg->tree()); *it; ++it) reviewed << (*it)->text(0);
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TCodingPreviewDlg*>(d)) {
            dlg->show();
            for (const char* name : {"Storm", "Calm"}) previewCounts << dlg->shownStat(QString::fromLatin1(name));
            for (int r = 0; r < dlg->grid()->rowCount(); ++r) gridCodes << dlg->grid()->item(r, 2)->text();
            dlg->ApplyBtnClick();
            return dlg->result();
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    item("Openendedcodings1")->trigger();
    EXPECT_EQ(seen, (QStringList{"AIOpenEndedDlg", "AIPromptDlg", "SuggestedCodesDlg", "CodingPreviewDlg"}));
    EXPECT_EQ(reviewed, (QStringList{"TEXT", "TEXT", "Storm", "Calm"}));
    EXPECT_EQ(previewCounts, (QStringList{"2 100.0%", "1 50.0%"}));
    EXPECT_EQ(gridCodes, (QStringList{"Storm\nCalm", "Storm"}));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(UserOf(server.requests[1]).contains(QStringLiteral("<2>\tBruno remembered the storm.")));
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("AI-OPEN_ENDED"), QStringLiteral("Topic text"), QString()),
              QStringLiteral("memories of harbour workers"));

    // The codebook and the documents.
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    ASSERT_NE(tree.FindItem(QStringLiteral("Storm")), nullptr);
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Column(0), QStringLiteral("bad weather"));
    EXPECT_EQ(tree.FindItem(QStringLiteral("Storm"))->Parent()->Name(), QStringLiteral("TEXT"));
    EXPECT_TRUE(logged().contains(QStringLiteral("KHA")));
    const QMap<QString, QStringList> coded{{"Alice", {"Calm", "Storm"}}, {"Bruno", {"Storm"}}};
    EXPECT_EQ(codesInDocuments(), coded);
    // The document shown carries them too.
    QStringList shown;
    for (const QString& name : codings()) shown << name.section(u':', 0, 0);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Calm", "Storm"}));

    // Saved and reopened: codes and codings are still there.
    save();
    reopen();
    EXPECT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Calm")), nullptr);
    EXPECT_EQ(codesInDocuments(), coded);

    // The apply's own undo takes its codes and codings away again.
    ASSERT_TRUE(ai.UndoOpenEnded(main->openEndedPort()));
    EXPECT_EQ(coding().codebook().Tree().FindItem(QStringLiteral("Storm")), nullptr);
    EXPECT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Joy")), nullptr);
    const QMap<QString, QStringList> none{{"Alice", {}}, {"Bruno", {}}};
    EXPECT_EQ(codesInDocuments(), none);
    EXPECT_FALSE(ai.UndoOpenEnded(main->openEndedPort()));
    save();
    reopen();
    EXPECT_EQ(coding().codebook().Tree().FindItem(QStringLiteral("Calm")), nullptr);
    EXPECT_EQ(codesInDocuments(), none);
    qunsetenv("KORVADEL_NO_KEYRING");
}

// The local model server the user set up answers, but with words that hold nothing the program
// asked for (a model too small for the task): the open-ended coding and the sentiment analysis
// each say so, store nothing, and the usage log keeps a line for every answer, although the
// server reports no token counts.
TEST_F(AICodingJourney, AnswersHoldingNothingUsableAreToldAndLoggedNotSilent) {
    qputenv("KORVADEL_NO_KEYRING", "1");
    QDir().mkpath(path("settings"));
    KMisc::IniPath = path("settings/");
    KMisc::CommonIniPath = path("settings/");
    KMisc::HalvernIni = path("settings/shared.ini");
    KMisc::AILogFile = path("settings/AI.Log");
    openWithCodes();
    // The project's AI options are set, so that the request gate lets the runs through.
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QStringLiteral("English"));
    FakeLlmServer server;
    server.answerTags = true;
    server.tags = {QStringLiteral("tiny:latest")};
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        if (r.path != "/api/chat") return;
        server.plan.push_front({200, "{\"model\":\"tiny:latest\",\"message\":{\"role\":\"assistant\",\"content\":"
                                     "\"harbour harbour the the of blue\\nstorm calm calm\"},\"done\":true}"});
    };
    TAIAssistant& ai = main->aiWindows();
    ai.services().OllamaPort = server.port();
    ai.services().OllamaConfigured = true;

    QStringList seen;
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIOpenEndedDlg*>(d)) {
            dlg->selectVariable(QStringLiteral("TEXT"));
            dlg->setInductive(true);
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TAISentimentDlg*>(d)) {
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->setScale(0);
            dlg->setScore(true, QStringLiteral("mood"));
            dlg->OKBtnClick();
            return dlg->result();
        }
        ADD_FAILURE() << "unexpected window " << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    const auto logLines = [&] {
        QFile f(KMisc::AILogFile);
        if (!f.open(QIODevice::ReadOnly)) return qsizetype(0);
        return qsizetype(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts).size());
    };
    const auto told = [&](const QString& text) {
        for (const auto& m : ui.messages)
            if (m.message.contains(text)) return true;
        return false;
    };

    ui.messages.clear();
    item("Openendedcodings1")->trigger();
    ASSERT_FALSE(server.requests.isEmpty()) << seen.join(u',').toStdString();
    EXPECT_TRUE(told(QStringLiteral("its answer held no categories"))) << seen.join(u',').toStdString();
    EXPECT_TRUE(told(QStringLiteral("harbour harbour the the of blue")));
    EXPECT_EQ(coding().codebook().Tree().FindItem(QStringLiteral("harbour")), nullptr);
    const qsizetype afterCoding = logLines();
    EXPECT_GE(afterCoding, 2) << "the usage log has its header and a line for the answered request";

    ui.messages.clear();
    item("Sentimentanalysis1")->trigger();
    EXPECT_TRUE(told(QStringLiteral("held no usable sentiment for any of the 2 answer(s) sent: nothing was stored")));
    EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("MOOD")), nullptr) << "no empty variable";
    EXPECT_GT(logLines(), afterCoding);

    // Saved and reopened, the project holds neither.
    save();
    reopen();
    EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("MOOD")), nullptr);
    qunsetenv("KORVADEL_NO_KEYRING");
}

}  // namespace

}  // namespace ai_coding_journey_test
