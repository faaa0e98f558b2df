/*
 * Lets the AI tests run an engine without real waiting, windows or the user's own settings. The
 * clock moves only through sleep, and the view calls back into the engine from inside ShowModal,
 * so a prompt is already answered when that call returns. The fixture points the global paths of
 * KMisc into the test's temporary folder and puts shared settings back afterwards. A derived
 * fixture calls the base SetUp first and the base TearDown last.
 */
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include "ai/AIEngine.h"
#include "ai/AIServiceList.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "mainwindow/MainState.h"
#include "platform/runtime/DateTime.h"
#include "support/TempDir.h"
#include "FakeLlmServer.h"

// Time that moves only when the engine sleeps: every sleep lets a real millisecond pass for the
// sockets and adds its length to the clock.
class VirtualClock : public TAIClock {
public:
    qint64 ms = 0;
    double base = kv::rt::EncodeDateTime(2026, 3, 2, 10, 0, 0, 0);
    std::vector<int> sleeps;
    qint64 msecs() override { return ms; }
    // Dates count in days, so the milliseconds are divided by 86 400 000: twelve hours of sleep
    // add 0.5.
    double now() override { return base + ms / 86400000.0; }
    void sleep(int length) override {
        // The time moves before the event loop runs, so a handler called from the loop already
        // sees the new time.
        ms += length;
        sleeps.push_back(length);
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
        Ui().processEvents();
    }
    // Counts the sleeps of exactly this length.
    int count(int length) const { return int(std::count(sleeps.begin(), sleeps.end(), length)); }
};

// A dialog stand-in: records what the engine showed and answers OK (or Cancel) at once.
class RecordingView : public TAIPromptView {
public:
    // Only a reference is kept, so the engine has to outlive the view.
    explicit RecordingView(TAIEngine& e) : engine(e) {}
    TAIEngine& engine;
    bool cancel = false, stayOpen = false;
    int shown = 0, closed = 0;
    QStringList texts, infos;
    void ShowModal() override {
        ++shown;
        if (cancel)
            engine.Cancel(true);
        else
            engine.OkClicked();
    }
    void ShowModeless() override {}
    void CloseDialog() override { ++closed; }
    bool StayOpen() const override { return stayOpen; }
    void ShowText(const QString& text, const QString&) override { texts << text; }
    void SetStatusInfo(const QString& info) override { infos << info; }
};

// Folders, settings files and the project of one test, in its temporary folder.
class AIFixture : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::TempPath = path(QStringLiteral("work")) + u'/';
        QDir().mkpath(KMisc::TempPath);
        KMisc::AILogFile = path(QStringLiteral("AI.Log"));
        KMisc::HalvernIni = path(QStringLiteral("shared.ini"));
        KMisc::Inifilename = path(QStringLiteral("user.ini"));
        KMisc::LpjFile = path(QStringLiteral("Study.lpj"));
        KMisc::ProjectFile = path(QStringLiteral("Study.kvp"));
        KMisc::StopRequested = false;
    }
    void TearDown() override {
        MainUnit::InternetForbidden = false;
        KMisc::StopRequested = false;
        KMisc::LpjFile.clear();
        KMisc::ResetFolders();
        // The timeout and the reply limit are static and outlive a test, so a value changed by one
        // must not reach the next.
        TAIClient::TimeoutMs = 60000;
        TAIClient::MaxReplyBytes = 32LL * 1024 * 1024;
    }
    // Accepts both kinds of line ending and drops blank lines at the end only, so an empty log
    // gives an empty list.
    QStringList logLines() const {
        QString t = QString::fromUtf8(readFile(KMisc::AILogFile));
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QStringList l = t.split(u'\n');
        while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
};
