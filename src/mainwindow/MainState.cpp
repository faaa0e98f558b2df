/*
 * Holds the main window's shared state as global variables, with the few rules that work on it or
 * beside it. AddMRU edits the list it is given, CloseRefusal reads SavingInProgress, and
 * ResetMainState puts every variable defined here back to its starting value. A variable added
 * here needs a line there too.
 */
#include "mainwindow/MainState.h"

#include <QDir>
#include <QFileInfo>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "platform/ipc/OneInstance.h"

namespace MainUnit {

bool FirstActivation = true;
bool SavingInProgress = false;
bool SavePromptDue = false;
bool OpeningInProgress = false;
bool InternetForbidden = false;
bool SimpleMenuMode = false;
QStringList MyMRU;
QDateTime LoadingStartTime;
QString LastTransformedVar;
int AnalysisStage = 0;

void AddMRU(QStringList& list, const QString& fileName) {
    if (fileName.isEmpty() || fileName.contains(QLatin1String("KVDPROJ."), Qt::CaseInsensitive)) return;
    // The list names projects by their kind: a bare table by its options file.
    const QFileInfo info(fileName);
    // Used when no kind below matches: "/data/Survey.dbf" is listed as "/data/Survey.lpj".
    QString extension = QStringLiteral(".lpj");
    for (const char* kind : {".kdp", ".klt", ".hprj", ".hpj"})
        if (fileName.contains(QLatin1String(kind), Qt::CaseInsensitive)) {
            extension = QString::fromLatin1(kind);
            break;
        }
    // On a file system that minds case, a name already of its kind keeps its own spelling.
    if (QStringLiteral(".") + info.suffix().toLower() == extension) extension = QStringLiteral(".") + info.suffix();
    const QString absolute = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + extension;
    // Projects in the temporary folder are not listed. The test is skipped while that folder is
    // not set.
    if (!KMisc::TempPath.isEmpty() &&
        QDir::cleanPath(QFileInfo(absolute).absolutePath()) == QDir::cleanPath(KMisc::TempPath))
        return;
    // Removing before prepending moves a known project to the front instead of listing it twice.
    list.removeAll(absolute);
    list.prepend(absolute);
    while (list.size() > MaxMRU) list.removeLast();
}

QString DelayS(const QDateTime& start, const QDateTime& now) {
    // 3725 seconds give "1h 2m 5s". Hours are not split into days, and an invalid time on either
    // side counts as 0 seconds.
    const qint64 seconds = start.secsTo(now);
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds - h * 3600) / 60;
    const qint64 s = seconds - (h * 3600 + m * 60);
    return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(s);
}

bool StartAsOnlyInstance(kv::ipc::TOneInstance& instance, const QStringList& args) {
    if (!instance.exists()) return true;
    KMisc::AlreadyRunning = true;
    // Without arguments there is nothing to hand over, and the user just gets the message.
    if (!args.isEmpty()) instance.HandOver(args);
    KMisc::hvShowMessage(QStringLiteral("Korvadel already running!"));
    return false;
}

QString CloseRefusal() {
    return SavingInProgress ? QStringLiteral("Wait until the file is saved!") : QString();
}

void ResetMainState() {
    FirstActivation = true;
    SavingInProgress = OpeningInProgress = InternetForbidden = SimpleMenuMode = SavePromptDue = false;
    MyMRU.clear();
    LoadingStartTime = QDateTime();
    LastTransformedVar.clear();
    AnalysisStage = 0;
}

}  // namespace MainUnit
