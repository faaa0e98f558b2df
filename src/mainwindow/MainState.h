#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace kv::ipc {
class TOneInstance;
}

// Process-wide state of the main window's life cycle, read by the window and by the commands.
namespace MainUnit {

extern bool FirstActivation;     // the first-activation block has not run yet
extern bool SavingInProgress;    // a save, a backup or a project export is writing files
extern bool OpeningInProgress;   // a project is being opened
extern bool InternetForbidden;   // web access switched off by an administrator file
extern bool SimpleMenuMode;      // "Simple mode" was the last mode the user chose
extern bool SavePromptDue;       // the save reminder's interval has passed since the last save
extern QStringList MyMRU;        // recent projects, most recent first
extern QDateTime LoadingStartTime;
// The variable the last variable transformation changed; the case list is reloaded when the
// description names it.
extern QString LastTransformedVar;
// How far the coding-by-variables command got; its failure messages name it.
extern int AnalysisStage;

// The most recent projects the list keeps.
constexpr int MaxMRU = 10;

// Puts a project at the head of the recent-projects list (once, at most MaxMRU entries). Working
// files of the open project never enter it.
void AddMRU(QStringList& list, const QString& fileName);

// "1h 2m 5s": the time elapsed since start, in whole hours, minutes and seconds.
QString DelayS(const QDateTime& start, const QDateTime& now = QDateTime::currentDateTime());

// Start-up: true when no other instance runs. Otherwise sets KMisc::AlreadyRunning, so that
// nothing of the other instance's files is touched, hands a command line that names something
// over to the running instance, and tells the user.
bool StartAsOnlyInstance(kv::ipc::TOneInstance& instance, const QStringList& args = {});

// The refusal while a save runs, or an empty text when the window may close.
QString CloseRefusal();

void ResetMainState();

}  // namespace MainUnit
