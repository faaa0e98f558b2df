// A researcher asks the AI one question about every case of a small study: Variables, AI,
// "Analyse / Transform...", the text variable and the question, and a new variable for the
// answers. The scripted service answers each case by its number, with one answer for a case
// that was never sent; only the cases sent get a value, the command log shows the change, and
// the values are still there after saving and reopening. The transformation's own undo takes
// them back.

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>

#include "AIJourneySupport.h"
#include "ai/FakeLlmServer.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIDocTransformFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

namespace ai_transform_journey_test {

namespace {

using codingtest::CodingWindow;

QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

class AITransformJourney : public CodingWindow {
protected:
    // Each case's answer variable as its document reads, by case name.
    QMap<QString, QString> answers(const QString& variable) {
        QMap<QString, QString> out;
        TAdsTable& t = parts->dataModule().Table1;
        if (!t.FindField(variable)) return out;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            MainUnit::LoadDocument(t, variable, rt);
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), rt.Text().trimmed());
        }
        t.First();
        return out;
    }
};

TEST_F(AITransformJourney, AQuestionAboutEveryCaseIsAnsweredStoredSavedAndUndone) {
    qputenv("KORVADEL_NO_KEYRING", "1");
    QDir().mkpath(path("settings"));
    KMisc::IniPath = path("settings/");
    KMisc::CommonIniPath = path("settings/");
    KMisc::HalvernIni = path("settings/shared.ini");
    KMisc::AILogFile = path("settings/AI.Log");
    openWithCodes();
    // The project names its answers' language: no AI option missing, nothing to offer first.
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Language"), QStringLiteral("English"));
    ASSERT_TRUE(item("AnalyzeTransform1")->isEnabled());
    FakeLlmServer server;
    TAIAssistant& ai = main->aiWindows();
    ASSERT_NO_FATAL_FAILURE(aijourney::UseScriptedOpenAI(ai, item("APIkeysettings1"), server, QStringLiteral("sk-transform-journey-77")));

    // Each numbered case is answered by whether it speaks of a storm; record 9 was never sent.
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        const QString user = UserOf(r);
        QStringList lines{QStringLiteral("Here you are:")};
        static const QRegularExpression entry(QStringLiteral("^<(\\d+)>\\n([^\\n]*)"), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(user); it.hasNext();) {
            const auto m = it.next();
            lines << u'<' + m.captured(1) + u'>'
                  << (m.captured(2).contains(QStringLiteral("calm")) ? QStringLiteral("calm then stormy")
                                                                      : QStringLiteral("stormy"));
        }
        lines << QStringLiteral("<9> a case nobody sent");
        server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
    };

    QStringList seen;
    bool okBefore = true;
    QStringList purposes;
    ai.askQuestion = [&](const QString& purpose) {
        purposes << purpose;
        return QStringLiteral("describe the weather in two words.");
    };
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) {
            okBefore = dlg->okEnabled();
            dlg->checkVariable(QStringLiteral("TEXT"));
            dlg->chooseScript(QStringLiteral("ASK YOUR OWN QUESTION..."));
            dlg->setAllCases(true);
            dlg->setOutput(TAIDocTransformDlg::StoreVariable);
            dlg->setNewName(QStringLiteral("TEXT"));
            dlg->OKBtnClick();  // refused: the answers would overwrite the text sent
            EXPECT_EQ(server.requests.size(), 0);
            dlg->setNewName(QStringLiteral("weather"));
            EXPECT_TRUE(dlg->okEnabled());
            dlg->OKBtnClick();
            return dlg->result();
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    item("AnalyzeTransform1")->trigger();
    EXPECT_FALSE(okBefore) << "nothing checked";
    EXPECT_EQ(purposes, QStringList{QStringLiteral("AI Custom Queries")}) << "asked once: the refusal came first";
    EXPECT_EQ(seen, (QStringList{"AIDocTransformDlg", "AIPromptDlg"}));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(UserOf(server.requests[0]).contains(QStringLiteral("describe the weather in two words.")));
    EXPECT_TRUE(UserOf(server.requests[0]).contains(QStringLiteral("<2>\nBruno remembered the storm.")));

    const QMap<QString, QString> stored{{"Alice", "calm then stormy"}, {"Bruno", "stormy"}};
    EXPECT_EQ(answers(QStringLiteral("WEATHER")), stored);
    EXPECT_EQ(parts->dataModule().Table1.AdsGetRecordCount(false), 2u);
    EXPECT_TRUE(logged().contains(QStringLiteral("AIT")));

    save();
    reopen();
    EXPECT_EQ(answers(QStringLiteral("WEATHER")), stored);

    // The undo of the last transformation (kept for the program's run) empties them again.
    ai.execDialog = nullptr;
    ASSERT_TRUE(ai.UndoTransform(main->transformPort()));
    const QMap<QString, QString> none{{"Alice", ""}, {"Bruno", ""}};
    EXPECT_EQ(answers(QStringLiteral("WEATHER")), none);
    EXPECT_FALSE(ai.UndoTransform(main->transformPort()));
    save();
    reopen();
    EXPECT_EQ(answers(QStringLiteral("WEATHER")), none);
    qunsetenv("KORVADEL_NO_KEYRING");
}

}  // namespace

}  // namespace ai_transform_journey_test
