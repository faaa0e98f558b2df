/*
 * Works out where the program keeps its settings, projects, dictionaries and working files, and
 * looks after the working files of the open project. InitFolders runs first and fills the shared
 * path variables that the other functions read; ResetFolders empties them again. On the way it
 * moves data from older shared locations and unpacks bundled archives, using the copy, move and
 * delete helpers further down. After a session that ended without cleaning up,
 * OfferLeftoverRecovery looks for the case table in TempPath, has the caller save it as a package,
 * and clears the leftovers. Most file failures are passed over quietly, but a missing private
 * working folder raises an exception.
 */
#include "core/KMiscFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "core/GetFolders.h"
#include "core/KMiscContainers.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/UiServices.h"
#include "core/hvSystemUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FileHandle.h"

namespace KMisc {

// File names are appended to the folder values directly, so a folder stored here has to end with a
// slash. Inifilename, HalvernIni and AILogFile are complete file names.
QString ProgramPath, CommonIniPath, IniPath, Inifilename, HalvernIni,
    PlacemarkPath, GISPath, AILogFile, Datapath, ModelsPath, DictPath, AIScriptsPath, ProofPath,
    CommonProofPath, OriginalTempPath, TempPath, TempPath2;
QString ProjectFile, DbfFile;
// InitFolders only raises FirstRun and never lowers it. AlreadyRunning is only read and cleared
// here; while it is set, leftover files are neither offered for recovery nor deleted.
bool FirstRun = false, DeveloperMode = false, AlreadyRunning = false;
quint16 BuildNo = 0;
// ResetFolders restores this same string of 25 ones, so the two places must change together.
QString UserRights = QString(25, QLatin1Char('1'));
// May be empty. DeleteKVDProjFiles calls it before removing the working files, unless told to keep
// the support database.
std::function<void()> CloseSupportDatabase;

namespace {

// An empty path stays empty, since adding a slash would turn an unset folder into the root of the
// file system.
QString withSlash(QString path) {
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return path;
}

bool isDir(const QString& path) {
    return QFileInfo(path).isDir();
}

// Two spellings of one folder (trailing slash, "..", links) count as the same folder.
bool sameFolder(const QString& a, const QString& b) {
    // canonicalFilePath is empty for a path that does not exist; without the check, two missing
    // folders would count as the same one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// For /opt/kv/bin/korvadel this tries /opt/kv/share/korvadel, then /opt/kv/resources. When neither
// exists the first is returned all the same, so the result is never empty, but the folder may be
// missing.
QString programFolderFor(const QString& executablePath) {
    const QString bin = QFileInfo(executablePath).absolutePath();
    for (const QString& relative : {QStringLiteral("/../share/korvadel"), QStringLiteral("/../resources")}) {
        const QString candidate = QDir::cleanPath(bin + relative);
        if (isDir(candidate)) return withSlash(candidate);
    }
    return withSlash(QDir::cleanPath(bin + QStringLiteral("/../share/korvadel")));
}

// The case table is the heart of a project's working files: while it is there, a project may
// be waiting to be recovered.
bool leftoverCaseTable() {
    // The test for an empty TempPath is needed because QDir takes an empty path as the current
    // folder, whose files would then be searched.
    return !TempPath.isEmpty() && FileExistsNoCase(TempPath, QStringLiteral("KVDProj.dbf"));
}

// The working folder receives every file of the open project, so without a private one the
// program does not start.
QString privateWorkingFolder() {
    // A working folder that is already known is kept if it can be made private; otherwise the
    // system variables are set up again and the folder is read anew.
    if (hvSystemUtils::hvGetTempDir().isEmpty() || !hvSystemUtils::MakePrivateFolder(hvSystemUtils::hvGetTempDir()))
        hvSystemUtils::InitializeSystemVariables();
    const QString chosen = hvSystemUtils::hvGetTempDir();
    if (chosen.isEmpty())
        throw kv::rt::EInOutError(
            QStringLiteral("No private working folder could be created, neither in %1 nor in %2. Free some "
                           "space there or correct the permissions, then start the program again.")
                .arg(QDir::toNativeSeparators(GetFolders::GetLocalAppdataFolder()),
                     QDir::toNativeSeparators(QDir::tempPath())));
    return chosen;
}

void chooseWorkingFolder() {
    // Both start as the private folder. OriginalTempPath keeps it even when the setting below
    // sends TempPath elsewhere.
    TempPath = OriginalTempPath = privateWorkingFolder();
    // Only the exact text "0" switches to the user's own folder; a missing setting reads as empty
    // and keeps the private one.
    if (GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Default temporary"), QString()) ==
        QLatin1String("0")) {
        const QString chosen =
            GetProgramOption(QStringLiteral("OPTIONS"), QStringLiteral("Temporary folder"), QString());
        // The working folder is emptied of project files at every open; it must never be a folder
        // that holds the settings.
        if (!chosen.isEmpty() && isDir(chosen) && !sameFolder(chosen, IniPath) &&
            !sameFolder(chosen, CommonIniPath) && !sameFolder(chosen, ProgramPath))
            TempPath = FixPath(QDir::cleanPath(QFileInfo(chosen).absoluteFilePath()));
    }
    if (TempPath != OriginalTempPath) QDir().mkpath(TempPath);
}

}  // namespace

// DeleteKVDProjFiles removes exactly these names, in any letter case. A new kind of working file
// has to be added here, or it stays behind when the project's files are cleared.
QStringList WorkFileNames() {
    return {QStringLiteral("KVDProj.DBF"),     QStringLiteral("KVDProj.DBF.BAK"),
            QStringLiteral("KVDProj.FPT.BAK"), QStringLiteral("KVDProj.STR"),
            QStringLiteral("KVDProj.SET"),     QStringLiteral("KVDProj.VLB"),
            QStringLiteral("KVDProj.OPT"),     QStringLiteral("KVDProj.LPJ"),
            QStringLiteral("KVDProj.KCB"),     QStringLiteral("KVDProj.QRY"),
            QStringLiteral("KVDProj.SUP"),     QStringLiteral("KVDProj.FPT"),
            QStringLiteral("KVDProj.IDX"),     QStringLiteral("KVDProj.CDX"),
            QStringLiteral("KVDProj.LPJ.BAK"), QStringLiteral("KVDProj.VLB.BAK"),
            QStringLiteral("KVDProj.STR.BAK"), QStringLiteral("KVDProj.SESSION"),
            QStringLiteral("KVDProj.WIP")};
}

// Returns a list because a case-sensitive file system can hold several spellings at once: asking
// for "KVDProj.dbf" finds both "KVDProj.DBF" and "kvdproj.dbf". Hidden files are included.
QStringList FindFilesNoCase(const QString& folder, const QString& name) {
    QStringList found;
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0) found << dir.filePath(entry);
    return found;
}

bool FileExistsNoCase(const QString& folder, const QString& name) {
    return !FindFilesNoCase(folder, name).isEmpty();
}

// One replacement pass is not enough for longer runs of slashes: "/a///b" becomes "/a//b", then
// "/a/b", and is returned as "/a/b/".
QString FixPath(const QString& path) {
    if (path.isEmpty()) return path;
    QString fixed = path;
    while (fixed.contains(QStringLiteral("//"))) fixed.replace(QStringLiteral("//"), QStringLiteral("/"));
    return withSlash(fixed);
}

// The order of the steps matters. The program and settings paths come first because the
// migrations, the archives and the checks in chooseWorkingFolder all use them; TempPath2 and the
// index clean-up need TempPath. An EInOutError from choosing the working folder passes through to
// the caller.
void InitFolders(const QString& executablePath) {
    Trace2(QStringLiteral("KMisc start"));
    DeveloperMode = qEnvironmentVariable("KORVADEL_DEVELOPER") == QLatin1String("1");

    ProgramPath = programFolderFor(executablePath);
    // The settings file is named after the executable, so a renamed program reads and creates a
    // different .ini file.
    const QString programName = QFileInfo(executablePath).completeBaseName();

    // The per-user configuration root (may be empty), and the former shared folder, read only to
    // move it to the shared folder of today.
    const QString appData = GetFolders::GetAppdataFolder();
    const QString oldCommon = GetFolders::GetCommonAppdataFolder();
    const QString oldCommonIniPath = oldCommon.isEmpty() ? QString() : oldCommon + QStringLiteral("/Halvern/");
    const QString common = GetFolders::GetCommonFolder();
    CommonIniPath = common.isEmpty() ? QString() : common + QStringLiteral("/Halvern/");
    // The old folder is moved only while the new one does not exist, so files already in use there
    // are not replaced by older ones.
    if (!oldCommonIniPath.isEmpty() && !CommonIniPath.isEmpty() && isDir(oldCommonIniPath) &&
        !isDir(CommonIniPath))
        MoveFileDir(oldCommonIniPath, CommonIniPath);

    const QString settingsName = programName + QStringLiteral(".ini");
    if (!appData.isEmpty()) {
        IniPath = appData + QStringLiteral("/Halvern/");
        QDir().mkpath(IniPath);
        // FirstRun is decided before the template is copied, so it stays true even if both copy
        // attempts fail.
        if (!QFileInfo::exists(IniPath + settingsName)) {
            FirstRun = true;
            for (int attempt = 0; attempt < 2 && !QFileInfo::exists(IniPath + settingsName); ++attempt)
                QFile::copy(ProgramPath + settingsName, IniPath + settingsName);
        }
    } else {
        // Without a per-user configuration root, the settings are looked for beside the program's
        // own data and no template is copied.
        IniPath = ProgramPath;
    }
    // Once both paths are equal, the moves of Autocorrect.usr and PlaceMarks below find source and
    // target to be the same and do nothing.
    if (CommonIniPath.isEmpty()) CommonIniPath = IniPath;

    PlacemarkPath = IniPath + QStringLiteral("PlaceMarks/");

    const QString autocorrect = CommonIniPath + QStringLiteral("Autocorrect.usr");
    // A file the user already has wins over the shared one, and the shared one is deleted only
    // after its copy succeeded.
    if (QFileInfo::exists(autocorrect) && !QFileInfo::exists(IniPath + QStringLiteral("Autocorrect.usr")) &&
        CopyFile2(autocorrect, IniPath + QStringLiteral("Autocorrect.usr")))
        RobustDeleteFile(autocorrect);

    const QString sharedMarks = CommonIniPath + QStringLiteral("PlaceMarks/");
    // The bundled placemarks are unpacked only when the folder is missing, so those a user deletes
    // do not come back at the next start.
    if (isDir(sharedMarks) && !isDir(PlacemarkPath)) {
        MoveFileDir(sharedMarks, PlacemarkPath);
    } else if (!isDir(PlacemarkPath)) {
        QDir().mkpath(PlacemarkPath);
        try {
            ExtractZipFile(ProgramPath + QStringLiteral("Resources/PlaceMarks.zip"), PlacemarkPath, QString(),
                           QStringLiteral("*.*"));
        } catch (const std::exception&) {
            // Start-up goes on with what could be extracted.
        }
    }

    // Map data: the archive holds its own "GIS/" folder and is unpacked into the settings folder
    // when the map-service folder is missing or lacks its tile definitions.
    if (GISPath.isEmpty()) GISPath = IniPath + QStringLiteral("GIS/");
    const QString gisArchive = ProgramPath + QStringLiteral("Resources/GIS.zip");
    if (QFileInfo::exists(gisArchive) &&
        (!isDir(GISPath) || !QFileInfo::exists(GISPath + QStringLiteral("Wikimedia.ttkwp")))) {
        QDir().mkpath(GISPath);
        try {
            // Extraction leaves existing files alone, so this fills in what is missing without
            // undoing changes to map files already there.
            ExtractZipFile(gisArchive, IniPath, QString(), QStringLiteral("*.*"));
        } catch (const std::exception&) {
            // Start-up goes on with what could be extracted; a map without its layers still opens.
        }
    }

    AILogFile = CommonIniPath + QStringLiteral("AI.Log");
    Inifilename = IniPath + settingsName;
    HalvernIni = IniPath + QStringLiteral("Halvern.ini");
    QString documents = GetFolders::GetMyDocumentsFolder();
    // With an empty documents folder the path below would start at the root of the file system.
    if (documents.isEmpty()) documents = QDir::homePath();
    Datapath = documents + QStringLiteral("/My Halvern Projects/");
    QDir().mkpath(Datapath);
    // Only Datapath is created here; these three are just names until something creates the
    // folders.
    ModelsPath = Datapath + QStringLiteral("Models/");
    DictPath = Datapath + QStringLiteral("Dictionaries/");
    AIScriptsPath = Datapath + QStringLiteral("AI Scripts/");

    chooseWorkingFolder();
    // A stale index is rebuilt from the table; it is only removed here when no project waits to
    // be recovered, since the leftover files are removed together once the user has answered.
    if (!leftoverCaseTable())
        for (const QString& index : FindFilesNoCase(TempPath, QStringLiteral("KVDProj.idx")))
            RobustDeleteFile(index);
    TempPath2 = TempPath + QStringLiteral("KVD_Temp/");
    QDir().mkpath(TempPath2);

    ProofPath = ProgramPath + QStringLiteral("proof/");
    CommonProofPath = CommonIniPath + QStringLiteral("proof/");
    // The shared proofing folder is created, whereas ProofPath belongs to the program's own data
    // and is used as found.
    QDir().mkpath(CommonProofPath);
}

// Clearing GISPath matters because InitFolders keeps a value that is already set. The database
// hook is dropped without being called.
void ResetFolders() {
    for (QString* s :
         {&ProgramPath, &CommonIniPath, &IniPath, &Inifilename, &HalvernIni, &PlacemarkPath, &GISPath,
          &AILogFile, &Datapath, &ModelsPath, &DictPath, &AIScriptsPath, &ProofPath, &CommonProofPath,
          &OriginalTempPath, &TempPath, &TempPath2, &ProjectFile, &DbfFile})
        s->clear();
    UserRights = QString(25, QLatin1Char('1'));
    FirstRun = DeveloperMode = AlreadyRunning = false;
    BuildNo = 0;
    CloseSupportDatabase = nullptr;
    hvSystemUtils::ResetSystemVariables();
}

// A file that survives the first attempt is made writable for its owner and removed once more. The
// link test is there because exists() is false for a dangling link. Nothing is reported, so a
// caller that depends on the removal has to check for the file itself.
void RobustDeleteFile(const QString& fileName) {
    if (fileName.isEmpty()) return;
    QFile::remove(fileName);
    if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink()) {
        QFile::setPermissions(fileName, QFile::permissions(fileName) | QFile::WriteOwner);
        QFile::remove(fileName);
    }
}

// Replaces an existing target, which QFile::copy would refuse to do. QSaveFile puts the new
// content in place only at commit, so a failed read or write leaves the former target as it was.
// An empty source gives an empty target and true.
bool CopyFile2(const QString& source, const QString& target) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) return false;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            out.cancelWriting();
            return false;
        }
        if (n == 0) break;
        if (out.write(buffer, n) != n) {
            out.cancelWriting();
            return false;
        }
    }
    return out.commit();
}

// A missing file or a folder gives false. Otherwise an exclusive read-write open is tried, and an
// open that fails for another reason, such as missing write permission, also counts as in use.
bool FileInUse(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) return false;
    // The handle is closed again as soon as it goes out of scope.
    return !kv::rt::TFileHandle::Open(fileName, kv::rt::faReadWrite, kv::rt::fsExclusive,
                                      kv::rt::TFileCreation::OpenExisting);
}

// Removes the files and links directly inside. The final rmdir succeeds only on an empty folder,
// so one with subfolders remains, without its files.
void DeleteFolder(const QString& folder) {
    const QString dirPath = withSlash(folder);
    const QDir dir(dirPath);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) continue;  // subfolders stay
        RobustDeleteFile(entry.filePath());
    }
    // Pending events are handled here, so other program code may run between the deletions and the
    // removal of the folder.
    Ui().processEvents();
    QDir().rmdir(dirPath);
}

// Copies and then deletes file by file, merging into an existing target and replacing files of the
// same name. A file that could not be copied stays in the source, whose rmdir then fails, so a
// partial move loses nothing. Callers get no result.
void MoveFileDir(const QString& source, const QString& target) {
    const QString from = withSlash(source);
    const QString to = withSlash(target);
    if (!QDir().mkpath(to)) return;
    const QDir dir(from);
    for (const QFileInfo& entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink()) {
            // The recursive call removes the subfolder once it is emptied, which lets the rmdir of
            // this level succeed.
            MoveFileDir(entry.filePath(), to + entry.fileName());
        } else if (CopyFile2(entry.filePath(), to + entry.fileName())) {
            RobustDeleteFile(entry.filePath());
        }
    }
    QDir().rmdir(from);
}

// True means that the .dbf, .fpt and .sup files are gone; other leftovers do not affect the
// answer. While AlreadyRunning is set, nothing is touched and the answer is false.
bool DeleteKVDProjFiles(bool keepSupportDatabase) {
    if (AlreadyRunning) return false;
    if (!keepSupportDatabase && CloseSupportDatabase) CloseSupportDatabase();
    for (const QString& name : WorkFileNames())
        for (const QString& file : FindFilesNoCase(TempPath, name)) RobustDeleteFile(file);
    return !FileExistsNoCase(TempPath, QStringLiteral("KVDProj.dbf")) &&
           !FileExistsNoCase(TempPath, QStringLiteral("KVDProj.fpt")) &&
           !FileExistsNoCase(TempPath, QStringLiteral("KVDProj.sup"));
}

namespace {

QString unfinishedWorkFile() {
    return TempPath + QStringLiteral("KVDProj.WIP");
}

}  // namespace

// The text has to complete the sentence "The last session ended while ...", for example "saving
// the project". Each call replaces the previous note, and a failure to write it is ignored.
void MarkUnfinishedWork(const QString& what) {
    if (TempPath.isEmpty()) return;
    QSaveFile f(unfinishedWorkFile());
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(what.toUtf8());
    f.commit();
}

void ClearUnfinishedWork() {
    // An empty TempPath would make the search below run in the current folder.
    if (TempPath.isEmpty()) return;
    for (const QString& file : FindFilesNoCase(TempPath, QStringLiteral("KVDProj.WIP"))) QFile::remove(file);
}

// None means there was nothing to offer. RecoveryFailed leaves the working files in place for
// another try, while Recovered and Declined are returned after they have been deleted.
LeftoverOutcome OfferLeftoverRecovery(const std::function<bool(const QString&)>& save,
                                      const QString& packageExtension) {
    if (AlreadyRunning || !leftoverCaseTable()) return LeftoverOutcome::None;
    const QStringList options = FindFilesNoCase(TempPath, QStringLiteral("KVDProj.lpj"));
    QString publicName;
    if (!options.isEmpty())
        publicName = IniFileReadUTF8(options.first(), QStringLiteral("OPTIONS"),
                                     QStringLiteral("Public File Name"), QString());
    // Without the project's own name the recovered package goes to the projects folder, so that
    // it never lands in the current folder of the process.
    QFileInfo original(publicName.isEmpty() ? Datapath + QStringLiteral("Project") : publicName);
    // Only the last extension is dropped: "/home/u/Study.v2.hprj" gives "/home/u/Study.v2
    // (recovered)" plus the package extension, and if that exists, "/home/u/Study.v2 (recovered
    // 2)".
    const QString stem = original.absolutePath() + QLatin1Char('/') + original.completeBaseName();
    QString recovered = stem + QStringLiteral(" (recovered)") + packageExtension;
    // An earlier recovery of the same project is not overwritten.
    for (int n = 2; QFileInfo::exists(recovered); ++n)
        recovered = stem + QStringLiteral(" (recovered %1)").arg(n) + packageExtension;

    if (Confirmer(QStringLiteral("Korvadel was closed without saving the last open file!") +
                  QLatin1Char('\n') + QStringLiteral("Do you want to recover file ") +
                  QFileInfo(recovered).fileName())) {
        // What was under way when the session ended, read before the save touches anything.
        QString unfinished;
        for (const QString& file : FindFilesNoCase(TempPath, QStringLiteral("KVDProj.WIP"))) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) unfinished = QString::fromUtf8(f.read(4096)).trimmed();
        }
        // A missing save function counts as a failed recovery, so the leftovers are never deleted
        // without a package having been saved.
        if (!save || !save(recovered)) return LeftoverOutcome::RecoveryFailed;  // keep the files
        hvShowMessage(recovered + QStringLiteral(" recovered!") +
                      (unfinished.isEmpty() ? QString()
                                            : QStringLiteral("\n\nThe last session ended while ") + unfinished));
        DeleteKVDProjFiles(false);
        return LeftoverOutcome::Recovered;
    }
    // Declining discards the leftover project for good.
    DeleteKVDProjFiles(false);
    return LeftoverOutcome::Declined;
}

// Also stores the build number in BuildNo, which keeps its low 16 bits, so 65537 becomes 1. The
// build is not part of the text: 4, 2, 0, 310 gives "4.2", and 4, 2, 1, 310 gives "4.2.1".
QString FormatVersion(int major, int minor, int release, int build) {
    BuildNo = static_cast<quint16>(build);
    if (release == 0) return QStringLiteral("%1.%2").arg(major).arg(minor);
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release);
}

// With fewer than two parts the result is empty and BuildNo keeps its value. Missing or
// non-numeric later parts count as 0.
QString getVersion() {
    const QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'));
    if (parts.size() < 2) return {};
    auto number = [&](int i) { return i < parts.size() ? parts[i].toInt() : 0; };
    return FormatVersion(number(0), number(1), number(2), number(3));
}

QString FindProofFile(const QString& name) {
    if (name.isEmpty()) return {};
    // The first match wins, so a file in the user's dictionaries hides one of the same name in the
    // shared folder, and that one hides the program's.
    for (const QString* folder : {&DictPath, &CommonProofPath, &ProofPath}) {
        if (folder->isEmpty()) continue;
        const QString path = *folder + name;
        if (QFileInfo(path).isFile()) return path;
    }
    return {};
}

// Gives base names without their extension, each followed by a line feed, or an empty string when
// nothing matches. Names that differ only in case are listed once, in the spelling found first:
// "English.dic" in the program folder and "english.dic" in the user's give "English".
QString GetProofFiles(const QString& mask) {
    QStringList names;
    for (const QString* folder : {&ProofPath, &CommonProofPath, &DictPath}) {
        if (folder->isEmpty()) continue;
        const QDir dir(*folder);
        for (const QFileInfo& info : dir.entryInfoList({mask}, QDir::Files, QDir::Name)) {
            const QString base = info.completeBaseName();
            const bool listed = std::any_of(names.begin(), names.end(), [&](const QString& n) {
                return n.compare(base, Qt::CaseInsensitive) == 0;
            });
            if (!listed) names.append(base);
        }
    }
    // Each folder's entries arrive sorted, but the joined list is not, so it is ordered here as a
    // whole.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QString out;
    for (const QString& n : names) out += n + u'\n';
    return out;
}

}  // namespace KMisc
