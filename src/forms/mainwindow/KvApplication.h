#pragma once

// The program's application object: every event is delivered under the uncaught-error guard, so
// an error that escapes a command is shown (report) and the program goes on.

#include <QApplication>

#include <functional>

class TKvApplication : public QApplication {
public:
    TKvApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Shows an error no command caught; empty drops every error (the program is shutting down).
    std::function<void(const QString&)> report;
};
