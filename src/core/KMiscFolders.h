#pragma once

#include <functional>

#include <QString>
#include <QStringList>

// The program's folders, the open project's working files and the small file helpers that the
// package code calls. Every folder string ends with a slash.
namespace KMisc {

// Set once by InitFolders.
extern QString ProgramPath;       // resources: share/korvadel beside bin/, or resources/ in a build
extern QString CommonIniPath;     // the shared folder
extern QString IniPath;           // the per-user settings folder
extern QString Inifilename;       // the program settings file
extern QString HalvernIni;        // the shared settings file (in the per-user folder)
extern QString PlacemarkPath;
extern QString GISPath;  // map services: "GIS/" in the settings folder unless set before
extern QString AILogFile;
extern QString Datapath;  // default folder of projects
extern QString ModelsPath;
extern QString DictPath;
extern QString AIScriptsPath;
extern QString ProofPath;
extern QString CommonProofPath;
extern QString OriginalTempPath;  // the chosen temporary folder
extern QString TempPath;          // the working folder of the open project
extern QString TempPath2;         // its "KVD_Temp/" subfolder for other projects

// The open project, empty when none is open.
extern QString ProjectFile;
extern QString DbfFile;
// The current user's rights, one "0" or "1" per right counted from 1 (position 18: menu level).
// Twenty-five "1" at start-up; opening a project resets it until a user logs on.
extern QString UserRights;

extern bool FirstRun;       // the program settings file was seeded at this start
extern bool DeveloperMode;  // a developer's machine: KORVADEL_DEVELOPER=1 at start-up
extern bool AlreadyRunning;  // another instance owns the working folder
extern quint16 BuildNo;

// Closes the support database before its file is deleted; the data module sets it.
extern std::function<void()> CloseSupportDatabase;

// The working files of an open project, as the program spells them.
QStringList WorkFileNames();

// Computes every folder for an executable at executablePath, creates what is missing, seeds the
// settings file and resources from the program folder without overwriting anything, and
// chooses the working folder. Reports nothing else: what fails is left as it is. Throws
// kv::rt::EInOutError when no private working folder can be had, since the project's files must
// never go to a folder that another user controls.
void InitFolders(const QString& executablePath);

// The first existing DictPath/CommonProofPath/ProofPath + name (name with its extension), or
// empty. The user's own copy wins over the shared one, the shared one over the program's.
QString FindProofFile(const QString& name);
// The names (no folder, no extension) of the proofing files matching mask in ProofPath,
// CommonProofPath and DictPath, one per line, sorted without regard to case, each once.
QString GetProofFiles(const QString& mask);
void ResetFolders();

// The files in folder whose name equals name without regard to case (usually none or one).
QStringList FindFilesNoCase(const QString& folder, const QString& name);
bool FileExistsNoCase(const QString& folder, const QString& name);

// Deletes the file; when it is still there, makes it writable and tries once more.
void RobustDeleteFile(const QString& fileName);
// Copies source over target (replaced whole, never left half written); true on success.
bool CopyFile2(const QString& source, const QString& target);
// False when the file does not exist; true when it cannot be opened for reading and writing
// with no sharing (another handle has it open, in this process or another).
bool FileInUse(const QString& fileName);
// Deletes the files directly in the folder, then the folder unless a subfolder remains.
void DeleteFolder(const QString& folder);
// Moves a folder's content into another folder, then removes the emptied source.
void MoveFileDir(const QString& source, const QString& target);
// Deletes the working files of the open project; true when the case table, its memo file and
// the support database are gone. A second instance deletes nothing and returns false.
bool DeleteKVDProjFiles(bool keepSupportDatabase);

// A long change to the working files (appending cases from a file) marks them while it runs:
// what says what was under way and what a project recovered after a crash then holds, in words
// that follow "The last session ended while ". The mark goes with the change's end, however it
// ends; a crash leaves it for the recovery to tell.
void MarkUnfinishedWork(const QString& what);
void ClearUnfinishedWork();
// Keeps the mark for as long as it lives.
class UnfinishedWork {
public:
    explicit UnfinishedWork(const QString& what) { MarkUnfinishedWork(what); }
    ~UnfinishedWork() { ClearUnfinishedWork(); }
    UnfinishedWork(const UnfinishedWork&) = delete;
    UnfinishedWork& operator=(const UnfinishedWork&) = delete;
};

// Start-up: when a project's working files survived the last run, offers to recover them into
// a package next to the original, through save(recovered package name), before anything of
// them is deleted; after the answer they are removed, unless the recovery failed. A recovered
// project whose files were marked as in the middle of a change is said to hold only part of it.
enum class LeftoverOutcome { None, Recovered, RecoveryFailed, Declined };
LeftoverOutcome OfferLeftoverRecovery(const std::function<bool(const QString&)>& save,
                                      const QString& packageExtension = QStringLiteral(".hprj"));

QString FormatVersion(int major, int minor, int release, int build);
// The program's version text ("0.1" or "0.1.2"); sets BuildNo.
QString getVersion();

inline QString BoolStr(bool value) {
    return value ? QStringLiteral("T") : QStringLiteral("F");
}

// Trailing slash added, doubled slashes collapsed; an empty path stays empty.
QString FixPath(const QString& path);

}  // namespace KMisc
