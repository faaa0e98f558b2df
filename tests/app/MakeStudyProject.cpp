// Makes the project the test of the running program opens, in a folder of the test's own:
//   kv_make_study_project WORK_FOLDER PACKAGE
// WORK_FOLDER becomes the working folder of the steps; PACKAGE is the ".hprj" written. Exit code
// 0 when the package was made.

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include "app/StudyProject.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ZORSupportDatabase.h"
#include "import/data/NewProjectServices.h"
#include "import/data/NewProjectSession.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/runtime/FormatSettings.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kv_make_study_project WORK_FOLDER PACKAGE\n");
        return 2;
    }
    const QString work = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + QLatin1Char('/');
    const QString package = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    KMisc::TempPath = work;
    KMisc::TempPath2 = work + QStringLiteral("KVD_Temp/");
    KMisc::Datapath = QFileInfo(package).absolutePath() + QLatin1Char('/');
    QDir().mkpath(KMisc::TempPath2);

    ZORSupportDatabase supportDatabase;
    TDM dm(supportDatabase);
    dm.DataModuleCreate(kv::rt::SystemFormatSettings());
    MainUnit::ProjectSession session(dm);
    NewProjectSession services(session);
    InstallNewProjectServices(&services);
    InstallCaseTableHost(&dm.AsCaseTableHost());
    const bool made = kvtest::MakeStudyProject(
        session, dm, package,
        {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour and the winter storms.")}});
    InstallCaseTableHost(nullptr);
    InstallNewProjectServices(nullptr);
    if (!made) std::fprintf(stderr, "the project could not be made\n");
    return made ? 0 : 1;
}
