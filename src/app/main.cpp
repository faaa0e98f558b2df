#include <QApplication>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "platform/runtime/Exceptions.h"
#include "forms/core/FormsUiServices.h"
#include "forms/mainwindow/MainUnit.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvadel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvadel"));
    QApplication::setApplicationVersion(QStringLiteral(KV_VERSION));

    // Messages from any layer reach the user through the real windows from here on.
    InstallFormsUiServices();
    // Leftover working files of an earlier run stay where they are: they are only removed once
    // the user has been offered to recover them, which needs the project package writer.
    try {
        KMisc::InitFolders(QApplication::applicationFilePath());
    } catch (const kv::rt::Exception& e) {
        KMisc::ErrorMessage(e.Message());
        return 1;
    }

    TMain main;
    main.show();
    return app.exec();
}
