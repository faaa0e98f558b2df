#include "forms/mainwindow/KvApplication.h"

#include "core/KMiscMessages.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/UncaughtErrors.h"

TKvApplication::TKvApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Errors raised while the last windows are torn down are not shown.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] { report = nullptr; });
}

void TMain::MyAppExceptions(const QString& message) {
    KMisc::ErrorMessage(message);
}

bool TKvApplication::notify(QObject* receiver, QEvent* event) {
    return MainUnit::RunGuarded([&] { return QApplication::notify(receiver, event); }, report);
}
