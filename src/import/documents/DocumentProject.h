#pragma once
// Projects from documents: the create pass, which makes a new project with one case per listed
// file, and the append pass, which adds the files as cases of the open project.
//
// Files are converted on worker threads while the calling thread writes the cases in list
// order, updates the progress window at most every half second and watches Stop; a stop lets
// the conversions under way finish, keeps every case done and still finishes the project.
// Files that fail are tried again after a pause (three cycles when creating, two when
// appending) and those still failing are named in one closing message.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

namespace ImportDocFrm {

extern bool CreateMode;
extern QString DocumentsLocation;
extern bool ImportBusy;
extern QString AllFieldNames;
// Pause before each retried file (ms); outside programs get time to let go of the file.
extern int RetryPauseMs;
// Worker threads of a pass; 0 takes the machine's cores.
extern int ConversionThreads;

// What the options dialog chose for a pass.
struct ImportChoices {
    bool location = false;  // "Import file location", ticked and enabled
    bool date = false;      // "Import creation date & time"
    bool title = false, subject = false, comment = false, tags = false, author = false;
    bool maker = false, model = false, rating = false;
    bool geodata = false;  // "Latitude & Longitude", ticked and enabled
    bool removeFormatting = false, removeImages = false, fastPdf = false;
};

// The longest metadata values among the listed JPEG pictures.
struct MetadataWidths {
    int title = 0, subject = 0, comment = 0, tags = 0, author = 0, maker = 0, model = 0;
};

// The folder (with its final "/") common to the files, as the create pass tells FOLDER
// relative to it: cut back to its parent when a file lies directly in it. It may end inside a
// folder name; CutToSeparator cuts it back to a separator.
QString FindCommonPath(const QStringList& files);
QString CutToSeparator(const QString& path);
// The file's folder relative to DocumentsLocation, without a final "/".
QString ExtractRelativePath(const QString& fileName);
// The tab-separated list of the variables the create pass chose (MONITOR/Fields).
QString BuildAllFieldNames(const ImportChoices& choices);
// The length of the longest file name (no folder, with extension), at least 10.
int LongestFilename(const QStringList& files);
// A file name as FILE stores it: no folder, no extension, trimmed.
QString CaseFileName(const QString& fileName);

// The field list of the new case table, in the documented order.
QString CreateFieldList(const QStringList& files, const ImportChoices& choices, const MetadataWidths& widths,
                        const QString& stringType);

// How a pass ended.
struct PassResult {
    int imported = 0;
    QStringList failed;  // full names of the files still failing
    QHash<QString, QString> reasons;  // why, by failed file, where its conversion said so
    bool stopped = false;
    QString error;       // why nothing was made, when nothing was
    // Picture cases of a new table (their key and file), whose pictures are stored once the
    // project is open.
    QList<QPair<QString, QString>> pictures;
};

// The closing message about failed files, with the reasons known; empty when none failed.
QString FailedFilesMessage(const QStringList& failed, const QHash<QString, QString>& reasons = {});

// Reads a picture's metadata; the key names of the data-import library.
using MetadataReader = std::function<QString(const QString& file, const QString& key)>;
MetadataReader LibraryMetadataReader();

// The create pass without its windows: writes the case table "KVDProj.DBF" with its
// structure and value-label files into folder (emptied of older project files first). The
// options file is left to the caller.
PassResult WriteDocumentTable(const QStringList& files, const ImportChoices& choices, const MetadataWidths& widths,
                              const QString& folder, const QString& stringType, const MetadataReader& metadata);

// The whole create pass after its questions: the table written in the working folder, packed
// into packageFile, opened, its options written, "PID" logged and saved. False (the user told)
// when no project could be made.
bool CreateProjectFromDocuments(const QStringList& files, const ImportChoices& choices,
                                const MetadataWidths& widths, const QString& packageFile, bool legacyPackage,
                                PassResult* result = nullptr);

// Where the append pass stores each file's parts (empty names: not stored).
struct AppendTargets {
    QString fileNameVar;
    QString locationVar;
    QString documentVar;
    QString imageVar;
};
// The append pass on the open project's case table. Logs "RID" and clears the word index.
PassResult AppendDocuments(const QStringList& files, const ImportChoices& choices, const AppendTargets& targets);

// Puts the state of this unit back to its start values (tests).
void ResetDocumentProject();

}  // namespace ImportDocFrm
