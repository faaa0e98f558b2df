#pragma once

// The files that keep reusable AI instructions, without their windows:
//   data scripts  (".aiscrt") a text-transformation task run over one document or every case;
//   saved queries (".aiscr")  the system and user prompts, engine, model and temperature of a
//                             request, with the project's role and topic as placeholders;
//   question histories        the last 30 free questions per purpose, in the program settings.
// Scripts the user hides live in the "Others" subfolder of the scripts folder.

#include <QString>
#include <QStringList>
#include <QVector>

namespace AIScriptFiles {

inline const QString kScriptExtension = QStringLiteral(".aiscrt");
inline const QString kQueryExtension = QStringLiteral(".aiscr");
inline const QString kOthersFolder = QStringLiteral("Others");
inline constexpr int kDefaultBlocksize = 10000;
inline constexpr int kHistorySize = 30;

// The output types a script may ask for, by their English names (the names written to files).
QStringList VariableTypes();
inline const QString kDocumentType = QStringLiteral("Document");
inline const QString kNominalType = QStringLiteral("Nominal/Ordinal");

struct ScriptType {
    QString PublicName;  // the file name without folder and extension
    QString Name;        // short name, used in logs
    int TypeNo = 100;
    QString Description, Role, MultipleTask, SingleTask, Warning;
    bool SingleLine = false;
    QString Variable = kDocumentType;
    QString TranslateVariable = kDocumentType;
    QString VariableName;
    QString ValueLabels;
    int Blocksize = kDefaultBlocksize;
};

// Reads a script; false when "Name", "SingleTask" or "MultipleTask" is missing, a "Type" is no
// integer, or the file cannot be read.
bool RetrieveScriptInfo(const QString& fileName, ScriptType& script);
// The lines of a script file, in their order (line breaks inside values as "</n>").
QString ScriptText(const ScriptType& script);
// Writes a script as UTF-8; false with the reason when it cannot.
bool WriteScript(const QString& fileName, const ScriptType& script, QString* error = nullptr);

// What the editor needs before it saves: a descriptive name of 5 characters or more, a short
// name of 4 or more, instructions of 20 or more, and 2 value labels or more for a nominal type.
bool CanSave(const ScriptType& script);
// The characters a descriptive name refuses (it names a file).
bool IsForbiddenNameChar(QChar c);
QString CleanPublicName(const QString& typed);

// --- The scripts folder --------------------------------------------------------------------------
// The folder with a trailing slash, and its "Others" subfolder (whatever the letter case on disk).
QString OthersFolder(const QString& scriptsFolder);
// The names of the scripts shown (the folder's own) or hidden ("Others").
QStringList ScriptNames(const QString& folder);

struct ScriptEntry {
    QString name;
    bool shown = false;
};
// Every script, shown ones checked, sorted by name without regard to letter case.
QVector<ScriptEntry> ListScripts(const QString& scriptsFolder);
// Moves a script into the scripts folder when it is to be shown, into "Others" when not; the
// "Others" folder is made when missing. Returns the names that could not be moved.
QStringList ApplySelection(const QString& scriptsFolder, const QVector<ScriptEntry>& entries);
// The file of an entry.
QString ScriptFile(const QString& scriptsFolder, const ScriptEntry& entry);

// --- Saved queries -------------------------------------------------------------------------------
struct SavedQuery {
    QString system, user, engine, model;
    QString temperature;  // as written; read as a number when loaded
};
// "You are " + role becomes "$ROLE$" and "The data consist of " + topic "$TOPIC$" (letter case
// ignored), role and topic trimmed.
QString QueryFileText(const SavedQuery& query, const QString& role, const QString& topic);
bool WriteQuery(const QString& fileName, const SavedQuery& query, const QString& role, const QString& topic,
                QString* error = nullptr);
// Reads section "RULE"; the placeholders get the open project's role and topic back. False when
// the file cannot be read.
bool ReadQuery(const QString& fileName, const QString& role, const QString& topic, SavedQuery& query);
// The name forced to end with ".aiscr".
QString QueryFileName(const QString& chosen);

// --- Question histories --------------------------------------------------------------------------
// A purpose's history, newest first: empty and repeated questions (letter case ignored) skipped.
QStringList LoadHistory(const QString& section);
// Writes every entry back as keys "1", "2", ... (line breaks as U+2020, other controls blank).
void SaveHistory(const QString& section, const QStringList& history);
// Puts a question at the top when it is not already there (letter case ignored).
void AddToHistory(QStringList& history, const QString& question);
// A question as the drop-down list shows it: on one line, cut to 100 characters + "...".
QString HistoryCaption(const QString& question);

}  // namespace AIScriptFiles
