#pragma once

// A project life cycle that knows a project's name and whether its file exists, and nothing of
// its content, for the tests of the main window's rules and shell. Saving writes nothing and
// answers as told; recovery is refused, so that leftover working files stay where they are.

#include <functional>

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "mainwindow/ProjectLifecycle.h"

class ProjectLifecycleStandIn : public ProjectLifecycle {
public:
    bool openProject(const QString& fileName) override {
        if (isOpen() && !closeProject()) return false;
        if (!QFileInfo(fileName).isFile()) {
            KMisc::hvShowMessage(QStringLiteral("File not found!"));
            return false;
        }
        file_ = QFileInfo(fileName).absoluteFilePath();
        modified_ = false;
        KMisc::ProjectFile = file_;
        return true;
    }
    bool saveProject() override {
        ++saves;
        if (!saveSucceeds) {
            KMisc::ErrorMessage(QStringLiteral("Nothing was written."));
            return false;
        }
        modified_ = false;
        return true;
    }
    bool closeProject() override {
        if (!isOpen()) return true;
        if (modified_ &&
            KMisc::Confirmer(QStringLiteral("Do you want to save changes to %1?").arg(QFileInfo(file_).fileName())) &&
            !saveProject())
            return false;
        file_.clear();
        modified_ = false;
        currentCase.clear();
        currentCoding.clear();
        KMisc::ProjectFile.clear();
        return true;
    }
    bool recoverLeftover(const QString&) override { return false; }
    bool newProject(const std::function<void()>& showDialog) override {
        if (!closeProject()) return false;
        if (showDialog) showDialog();
        return true;
    }
    bool saveProjectAs() override {
        ++savesAs;
        return saveProject();
    }
    bool backupProject(bool) override {
        ++backups;
        return false;
    }
    bool restoreProject() override {
        ++restores;
        return false;
    }
    bool isOpen() const override { return !file_.isEmpty(); }
    bool isModified() const override { return modified_; }
    QString projectFile() const override { return file_; }
    bool locateCase(const QString& recordKey) override {
        if (!caseKeys.contains(recordKey)) return false;
        currentCase = recordKey;
        return true;
    }
    QStringList documentVariables() const override { return variables_; }
    QString currentDocumentVariable() const override { return currentVariable_; }
    void selectDocumentVariable(const QString& name) override { currentVariable_ = name; }
    bool selectCoding(const QString& codingKey) override {
        if (!codingKeys.contains(codingKey)) return false;
        currentCoding = codingKey;
        return true;
    }

    // What a test gives the stand-in to find.
    void setModified(bool modified) { modified_ = modified; }
    QStringList caseKeys, codingKeys;
    QStringList variables_;
    // Answers saveProject with this; counts the calls.
    bool saveSucceeds = false;
    int saves = 0, savesAs = 0, backups = 0, restores = 0;
    QString currentCase, currentCoding;

private:
    QString file_;
    bool modified_ = false;
    QString currentVariable_;
};
