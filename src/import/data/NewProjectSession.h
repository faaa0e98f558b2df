#pragma once

#include "import/data/NewProjectServices.h"

#include <QString>

namespace MainUnit {
class ProjectSession;
}

// The new-project steps carried out by the open-project life cycle: what the new-project
// dialog, variable definition and the exchange-package import ask of the project is done on
// the session's working folder and package.
class NewProjectSession : public NewProjectServices {
public:
    explicit NewProjectSession(MainUnit::ProjectSession& session) : session_(session) {}

    void CloseTheFile() override;
    void CreateLPJIfNotExists(const QString& tableFile, bool endNote) override;
    bool SaveNewKDPFile(const QString& folder, const QString& packageFile, int mode) override;
    bool OpenTheFile(const QString& packageFile) override;
    void Save() override;
    bool SaveKDPFile(const QString& packageFile) override;
    void KeepLog(const QString& code, const QString& text, int category) override;
    void ClearModified() override;
    void Table1EnableControls() override;
    void ClearWordIndex() override;
    void SetCaseDescriptor(const QString& templateText, const QString& grouping, bool tree) override;

private:
    MainUnit::ProjectSession& session_;
};
