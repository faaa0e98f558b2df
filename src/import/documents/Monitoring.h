#pragma once

// A project's watch over one outside source: a folder into which documents or pictures are
// dropped, the data file it was made from or last appended from, or an online source. The
// settings live in the project options section [MONITOR]; a check brings what is new into the
// project as new cases.
//
// A file that changes while it is read is not taken half: the data file is copied and the copy
// used only when the file was the same before and after the copy (else copied again), and a
// dropped file that changes during its import is left for the next check.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QFileSystemWatcher;
class QTimer;
class TAdsTable;
class TDataSet;

namespace Monitoring {

enum Type { NoMonitoring = 0, Folder = 1, DataFile = 2, Online = 3 };
enum Action { DeleteFiles = 0, MoveFiles = 1, LeaveFiles = 2 };

struct Settings {
    int type = NoMonitoring;
    QString folder, documentVariable, fileVariable, requiredVariables, optionalVariables;
    int action = DeleteFiles;
    QString storageFolder;
    int frequency = 1, unit = 2;
    QString fields, source, monitorFile, match, connect;
};
// From [MONITOR] of the open project; a type outside 0 to 3 means no monitoring.
Settings LoadSettings();
// Writes what the dialog edits (Type to Unit) and marks the project modified.
void SaveSettings(const Settings& s);

// The data file recorded in Source ("File", name, day number, size); -1 for what is missing.
struct RecordedFile {
    QString file;
    qint64 day = -1;
    qint64 size = -1;
};
RecordedFile ParseSource(const QString& source);
// Whether a data file of that name is one monitoring can append from.
bool SupportedDataFile(const QString& file);
// The rule: modified on a later day than recorded, or grown by more than 100 bytes.
bool FileModified(const RecordedFile& recorded, const QDateTime& modified, qint64 size);

// The file masks of a watched folder: pictures for an image variable, else documents.
QStringList FolderMasks(bool images);
// The files of the folder that are not in the list of those left in place, sorted by name.
QStringList NewFiles(const QString& folder, bool images, const QStringList& leftInPlace);

// Copies a file that may be being written: the copy is kept only when the file's size and time
// were the same before and after copying (a few attempts). Empty when no steady copy was made.
QString SteadyCopy(const QString& file, const QString& copy);

// Imports dropped files as new cases: a picture into the image variable (with its metadata in
// the fields named by the Fields list), a document into the document variable, the file's name
// as a label of the file variable when one is chosen; then the file is deleted, moved to the
// storage folder or added to leftInPlace. A file that cannot be read, or changed while read,
// adds no case and stays. `progress` gets the file name and percentage; returns the cases added.
int ImportFiles(TAdsTable& table, TDataSet* imageTable, const Settings& s, bool images, const QStringList& files,
                QStringList& leftInPlace, const std::function<void(const QString& file, double percent)>& progress = {});

// Watches the folder or data file of the settings and says when it changed (once the changes
// have settled for a moment), so that a check can run; nothing for the other types.
class Watcher : public QObject {
    Q_OBJECT
public:
    explicit Watcher(QObject* parent = nullptr);
    void watch(const Settings& s);
    void stop();
    QStringList watched() const;

signals:
    void changed();

private:
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
};

}  // namespace Monitoring
