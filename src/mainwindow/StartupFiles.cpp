/*
 * Fills the user's folders from the installation's archives, picks the models folder and clears
 * leftover work files. SeedProjectsFolder relies on the KMisc paths being set beforehand and
 * leaves ModelsPath set for later use. SetFolders then moves Datapath, the same global that
 * seeding used as its target.
 */
#include "mainwindow/StartupFiles.h"

#include <QDir>
#include <QFileInfo>

#include "core/KMiscContainers.h"
#include "core/KMiscFolders.h"

namespace MainUnit {

void SeedProjectsFolder(bool firstRun) {
    const QString projects = KMisc::Datapath;
    if (projects.isEmpty() || KMisc::ProgramPath.isEmpty()) return;
    const QString samples = KMisc::ProgramPath + QStringLiteral("Resources/KVD Data.ZIP");
    // The samples are unpacked without firstRun too when the settings file does not exist yet.
    if (firstRun || !QFileInfo::exists(KMisc::Inifilename))
        KMisc::ExtractZipFile(samples, projects, QString(), QStringLiteral("*.*"));

    const QString mining = KMisc::ProgramPath + QStringLiteral("Lexmetra.ini");
    const QString userMining = KMisc::IniPath + QStringLiteral("Lexmetra.ini");
    // Outside a first run an existing user copy is left alone, so settings changed there survive.
    if ((QFileInfo::exists(mining) && !QFileInfo::exists(userMining)) || firstRun) {
        if (QFileInfo::exists(mining)) KMisc::CopyFile2(mining, userMining);
        KMisc::ExtractZipFile(KMisc::ProgramPath + QStringLiteral("Resources/Lexmetra Data.ZIP"), projects,
                              QString(), QStringLiteral("*.*"));
    }

    // The mask 6*.lclas can match the 68 and 69 models as well, so the old names are deleted only
    // after the extraction.
    if (!QFileInfo::exists(projects + QStringLiteral("Models/63 languages.lclas")) && QFileInfo::exists(samples)) {
        KMisc::ExtractZipFile(samples, projects, QString(), QStringLiteral("6*.lclas"));
        for (const char* old : {"Models/37 languages.lclas", "Models/69 languages.lclas", "Models/68 languages.lclas"})
            KMisc::RobustDeleteFile(projects + QString::fromLatin1(old));
    }
    const QString models = projects + QStringLiteral("Models/");
    KMisc::ModelsPath = QFileInfo(models).isDir() ? models : KMisc::ProgramPath + QStringLiteral("models/");
}

void SetFolders(const QString& projectFile) {
    if (projectFile.isEmpty()) return;
    KMisc::Datapath = KMisc::FixPath(QFileInfo(projectFile).absolutePath());
}

QStringList RunWorkFileNames() {
    return {QStringLiteral("temp.avi"),  QStringLiteral("Crosstab.1"),    QStringLiteral("Crosstab.2"),
            QStringLiteral("Data.map"),  QStringLiteral("Data.clu"),      QStringLiteral("Korvadel.cl3"),
            QStringLiteral("hapax.txt"), QStringLiteral("stop.txt"),      QStringLiteral("phrases.lst"),
            QStringLiteral("hits.pos"),  QStringLiteral("hits.sec"),      QStringLiteral("hits.sen"),
            QStringLiteral("sentences.txt"), QStringLiteral("extract.inf")};
}

void DeleteRunWorkFiles() {
    // With an empty TempPath the bare names would point into the current directory.
    if (KMisc::AlreadyRunning || KMisc::TempPath.isEmpty()) return;
    for (const QString& name : RunWorkFileNames()) KMisc::RobustDeleteFile(KMisc::TempPath + name);
}

}  // namespace MainUnit
