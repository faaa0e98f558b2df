#pragma once

// What every AI journey does first: the program settings and the usage log in the test's own
// folder, no keyring, no local model server (a port nothing listens on), and OpenAI pointed at the
// scripted server with a key typed into File, AI Setup, "Engine Settings.." as a user types it.

#include <QAction>
#include <QDir>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include "ai/FakeLlmServer.h"
#include "core/KMiscFolders.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AISettingsFrm.h"

namespace aijourney {

// Before the AI windows are first made: they find the key store where the settings are.
inline void UseTestSettings(const QString& folder) {
    qputenv("KORVADEL_NO_KEYRING", "1");
    QDir().mkpath(folder);
    KMisc::IniPath = folder + u'/';
    KMisc::CommonIniPath = folder + u'/';
    KMisc::HalvernIni = folder + QStringLiteral("/shared.ini");
    KMisc::AILogFile = folder + QStringLiteral("/AI.Log");
}

inline void UseScriptedOpenAI(TAIAssistant& ai, QAction* engineSettings, const FakeLlmServer& server, const QString& key) {
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 nothing = closed.serverPort();
    closed.close();
    ai.services().OllamaPort = nothing;
    ai.engine().client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
    ai.execDialog = [&](QDialog* d) {
        auto* settings = qobject_cast<TAPIKeySettings*>(d);
        if (!settings) return int(QDialog::Rejected);
        settings->show();
        settings->selectService(QStringLiteral("OpenAI"));
        settings->typeKey(key);
        settings->SaveBtnClick();
        settings->hide();
        return int(QDialog::Accepted);
    };
    engineSettings->trigger();
    // Any other window the set-up leads to is cancelled, as a user new to the project would.
    ai.execDialog = [](QDialog*) { return int(QDialog::Rejected); };
    ASSERT_EQ(ai.services().Names(), QStringList{QStringLiteral("OpenAI")});
}

}  // namespace aijourney
