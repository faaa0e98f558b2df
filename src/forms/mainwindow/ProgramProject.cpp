#include "forms/mainwindow/ProgramProject.h"

#include <QObject>
#include <QPointer>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProjectDialogs.h"
#include "import/data/NewProjectServices.h"
#include "import/data/NewProjectSession.h"
#include "mainwindow/ProjectFiles.h"

TProgramProject::TProgramProject(SupportDatabase& supportDatabase, const kv::rt::TFormatSettings& userSettings,
                                 SupportDatabase* second)
    : dm_(std::make_unique<TDM>(supportDatabase, second)),
      session_(std::make_unique<MainUnit::ProjectSession>(*dm_)),
      newProject_(std::make_unique<NewProjectSession>(*session_)) {
    dm_->DataModuleCreate(userSettings);
    InstallCaseTableHost(&dm_->AsCaseTableHost());
    InstallNewProjectServices(newProject_.get());
    // Working files are deleted only after the support database let go of its file.
    KMisc::CloseSupportDatabase = [this] { dm_->CloseSUP(); };
}

TProgramProject::~TProgramProject() {
    KMisc::CloseSupportDatabase = nullptr;
    InstallNewProjectServices(nullptr);
    InstallCaseTableHost(nullptr);
    QObject::disconnect(windowGone_);
    detach();
    // A project still open (the window went without closing it) lets go of its files quietly:
    // nothing is asked and nothing saved, as after a crash; the working files stay for recovery.
    try {
        dm_->closeCaseTable();
        dm_->CloseSUP();
    } catch (...) {
    }
}

void TProgramProject::attach(TMain& main) {
    dm_->SetWindow(&main);
    AttachProjectDialogs(*session_, &main);
    const QPointer<TMain> window(&main);
    session_->saveStarting = [window] {
        if (window) window->RestartSavingPrompt();
    };
    session_->choosers.logOn = [window] { return !window || window->LogOnAtOpen(); };
    // The scheduled-backup offer's fourth choice opens the project properties.
    session_->choosers.projectProperties = [window] {
        if (window) window->ProjectPropertiesClick(false);
    };
    window_ = &main;
    TCasesPane& cases = main.casesPane();
    cases.keepLog = [this](const QString& code, const QString& options, const QString& details, int category) {
        dm_->KeepLog(code, options, details, category);
    };
    cases.options = &session_->options;
    main.setDataModule(dm_.get());
    TDocumentCoding& coding = main.coding();
    coding.removeLink = [this](const QString& key) { dm_->RemoveLink(key); };
    coding.retrieveCaseLinks = [this] {
        QStringList links;
        dm_->RetrieveCaseLinks(links, false);
        return links;
    };
    QObject::disconnect(windowGone_);
    // Detached while the window is still a TMain: by the time QObject::destroyed fires, its
    // panes are gone and the pointer no longer names a main window.
    windowGone_ = QObject::connect(&main, &TMain::aboutToBeDestroyed, [this] { detach(); });
}

void TProgramProject::detach() {
    dm_->SetWindow(nullptr);
    if (window_) {
        window_->casesPane().keepLog = nullptr;
        window_->casesPane().options = nullptr;
        window_->setDataModule(nullptr);
        window_->coding().removeLink = nullptr;
        window_->coding().retrieveCaseLinks = nullptr;
    }
    window_ = nullptr;
    session_->saveStarting = nullptr;
    session_->choosers = {};
}
