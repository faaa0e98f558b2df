#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The session options of a project: where the user was and how the windows were set, kept in
// the project's options file. They are read when the project opens and written at every save
// and close. Keys are matched without regard to case ("Case tree" is written "Case Tree").
namespace MainUnit {

struct BackupClocks {
    QDateTime lastBackup;     // "Last Backup"
    double runningDays = 0;   // "Running time": days the project was open since the last backup
    int editActions = 0;      // "Edit actions": weighted edits since the last backup
    QDateTime firstLoadTime;  // start of the part of this session not yet counted
    bool fileOpen = false;    // a project was opened and the scheduled check has not run for it

    // A backup was just made (or postponed): every clock starts again, the program's change
    // counter (DataM::ActionsSinceBackup) as well.
    void reset(const QDateTime& now);
    // Takes the changes the program counted since the last call into editActions.
    void takeCountedEdits();
    // Adds the time since the first-load moment to the running time, once.
    void count(const QDateTime& now);
};

struct SessionOptions {
    // [FILTER]
    QString filterExpression, filterCondition;
    // [OPTIONS]
    bool customEmail = false;
    QString customAddress, customCaption;
    int casePanel = 33, variablePanel = 33;  // percent of the left panel's height
    bool codeSearch = true;
    int hyperlinkType = 0;
    QString description = QStringLiteral("CASE #{CASENUM}");
    QString group;
    bool caseTree = false;
    QStringList searchItems;     // at most 20
    QString lastSearch;
    QStringList gridTextFilters;  // at most 20
    QString dragFilter, keywords;
    int lastRecord = 0;
    QString lastDoc;
    int lastHue = 0, codeview = 0, indexUpdate = 0;
    bool autoconsolidate = false;
    int menuLevel = 0;  // 0: none stored
    bool gridView = false;
    BackupClocks clocks;
    // [OVERVIEW]
    int overviewSorting = 1;
    bool overviewFlat = false, overviewStacked = false, overviewVisible = false;
};

// Reads the options of KMisc::LpjFile; what is missing or malformed keeps its default. The
// backup clocks default to now (last backup) and 0; the first-load moment is now.
SessionOptions ReadSessionOptions(const QDateTime& now = QDateTime::currentDateTime());
// Writes them into KMisc::LpjFile with the project's name, modified flag and version. The
// running time first takes in the time since the first-load moment, which becomes now, so that
// every moment of a session counts once. The project's modified flag is left as it was.
void SaveLastLPJOptions(SessionOptions& options, const QDateTime& now = QDateTime::currentDateTime());

}  // namespace MainUnit
