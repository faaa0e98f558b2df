#pragma once

#include <memory>

#include <QMetaObject>
#include <QPointer>

#include "forms/mainwindow/MainUnit.h"
#include "platform/runtime/FormatSettings.h"

class NewProjectSession;
class SupportDatabase;
class TDM;

namespace MainUnit {
class ProjectSession;
}

// The open-project machinery of the running program: the data module over the support
// database it is given, the project's life cycle over the module, and the new-project steps over
// the life cycle. While it lives, each is installed where the lower layers look for it (the case
// table's host, the new-project services, the hook that closes the support database before the
// working files are deleted). Which database engine keeps the support database is the caller's
// choice, so that the windows do not depend on it.
class TProgramProject {
public:
    // supportDatabase: not owned; it outlives this object. userSettings: the user's date and
    // number formats, which the data module takes over at creation.
    // second, when given, is the data module's second support database, for copies of projects.
    TProgramProject(SupportDatabase& supportDatabase, const kv::rt::TFormatSettings& userSettings,
                    SupportDatabase* second = nullptr);
    ~TProgramProject();
    TProgramProject(const TProgramProject&) = delete;
    TProgramProject& operator=(const TProgramProject&) = delete;

    TDM& dataModule() { return *dm_; }
    MainUnit::ProjectSession& session() { return *session_; }

    // Connects the main window built over session(): the module's window, the file dialogs of
    // the project commands and the save reminder. The connection ends with the window.
    void attach(TMain& main);

private:
    void detach();

    std::unique_ptr<TDM> dm_;
    std::unique_ptr<MainUnit::ProjectSession> session_;
    std::unique_ptr<NewProjectSession> newProject_;
    QMetaObject::Connection windowGone_;
    QPointer<TMain> window_;
};
