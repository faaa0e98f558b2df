#pragma once

// "Automate Teamwork Project Synchronization": the [AUTOMERGE] settings of the open project,
// "Synchronize Now" (pull every changed coder file into the master) and "Push now" (copy the
// master over the coders' files). The work is teamwork's (AutoMergeFrm::TSynchronizer, Push); the
// main window gives the dialog what the work needs of it.

#include <QDialog>

#include <functional>

#include "teamwork/AutoMerge.h"

class QCheckBox;
class QListWidget;
class QPushButton;

class TAutomergeDlg : public QDialog {
    Q_OBJECT

public:
    explicit TAutomergeDlg(QWidget* parent = nullptr);

    // Loads the options of the open project; the key list shows the choices given.
    void GetOptions(const QStringList& keyChoices);
    AutoMergeFrm::Options options() const;
    void SaveOptions();
    void Refreshbuttons();

    // Set by the main window.
    std::function<void()> synchronize;
    std::function<void()> push;

protected:
    void done(int result) override;

private:
    QListWidget* KeyVars = nullptr;
    QCheckBox* Coding = nullptr;
    QCheckBox* Cases = nullptr;
    QCheckBox* Variables = nullptr;
    QCheckBox* LogEntries = nullptr;
    QCheckBox* Reports = nullptr;
    QCheckBox* PushBack = nullptr;
    QCheckBox* IgnoreDates = nullptr;
    QCheckBox* CheckOnOpen = nullptr;
    QCheckBox* Backup = nullptr;
    QPushButton* SynchBtn = nullptr;
    QPushButton* PushBtn = nullptr;
};
