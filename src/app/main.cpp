#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/ZORSupportDatabase.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/sql/ZORQuery.h"
#include "forms/core/FormsUiServices.h"
#include "forms/dbengine/FormsZORUiServices.h"
#include "forms/mainwindow/IntroScreenFrm.h"
#include "forms/mainwindow/KvApplication.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProject.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/ipc/OneInstance.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FormatSettings.h"

namespace {

// The end of the session (or a terminal's interrupt) closes the main window as its close box
// does, so that the layout is saved and the working files are removed.
int closeRequest[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(closeRequest[0], &byte, 1);
}

void closeOnTerminate(TMain& main) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, closeRequest) != 0) return;
    auto* notifier = new QSocketNotifier(closeRequest[1], QSocketNotifier::Read, &main);
    QObject::connect(notifier, &QSocketNotifier::activated, &main, [&main] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(closeRequest[1], &byte, 1);
        // A modal window (the start screen) ends first, so that its loop returns and the
        // window can close as its close box would.
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            modal->reject();
            QTimer::singleShot(0, &main, [&main] { main.close(); });
            return;
        }
        main.close();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    TKvApplication app(argc, argv);
    // An error that escapes a command is shown and the program goes on.
    app.report = [](const QString& message) { TMain::MyAppExceptions(message); };
    QApplication::setApplicationName(QStringLiteral("Korvadel"));
    // No display name: the platform would append it to every window caption, and the captions
    // name the program themselves ("Korvadel - Study.hprj").
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));
    MainUnit::LoadingStartTime = QDateTime::currentDateTime();

    // Messages from any layer reach the user through the real windows from here on, and so do
    // the database engine's questions and progress windows, until every window is gone.
    FormsUiServices ui;
    FormsZORUiServices engineUi;
    InstallUiServices(&ui);
    InstallZORUiServices(&engineUi);
    struct Uninstall {
        ~Uninstall() {
            InstallZORUiServices(nullptr);
            InstallUiServices(nullptr);
        }
    } uninstall;
    // A second start tells the user and ends before it looks at any folder or file.
    kv::ipc::TOneInstance instance(QStringLiteral("Korvadel5"));
    if (!MainUnit::StartAsOnlyInstance(instance, QApplication::arguments().mid(1))) return 0;
    // Leftover working files of an earlier run stay where they are until the main window has
    // offered to recover them.
    try {
        KMisc::InitFolders(QApplication::applicationFilePath());
    } catch (const kv::rt::Exception& e) {
        KMisc::ErrorMessage(e.Message());
        return 1;
    }

    // Data sets hand the statements their providers run to the SQL layer, which they cannot name.
    ZORStartEngine(ZORStandardEnvironment());
    // The open project: its support database on the engine, the data module in the user's date
    // and number formats, and the project's life cycle, which the main window drives.
    ZORSupportDatabase supportDatabase;
    // The second component serves copies of the project (exports), opened one at a time.
    ZORSupportDatabase secondSupportDatabase(QStringLiteral("MDB2"));
    TProgramProject project(supportDatabase, kv::rt::SystemFormatSettings(), &secondSupportDatabase);
    TMain main(project.session());
    project.attach(main);
    main.setCommandLine(QApplication::arguments().mid(1));
    // The start screen shows when no project is named; a later start's project opens here.
    main.runStartScreen = [](TIntroScreen& screen) { return screen.exec(); };
    instance.onCommandLine = [&main](const QStringList& args) { main.RunCommandLine(args); };
    closeOnTerminate(main);
    main.showMaximized();
    return app.exec();
}
