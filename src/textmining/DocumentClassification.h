#pragma once

// Classifying the text of every case with a classifier model and storing the predicted class
// (an integer variable whose value labels name the classes) and, optionally, confidence scores
// as case variables of the open project.

#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;

namespace NewLXClass {
class TLXModel;
}

namespace DocumentClassification {

struct Request {
    QStringList textVars;  // the text variables read, in this order
    QString modelName;     // the model's name, for the descriptions
    QString varName;       // the predicted-class variable
    bool saveScore = false;
    bool storeAll = false;  // one score per class; else the predicted class's score only
    QString scoreVarName;   // the predicted class's score
    bool useClassName = true;  // per-class score variables named after the labels; else Prefix + k
    QString prefix;
};

struct Plan {
    QString definitions;     // "NAME,I,4,NULL;SCORE,DOUBLE,8,4,NULL..."
    QStringList scoreNames;  // in the order of the model's [Labels]
    QStringList scoreDescriptions;
};
// The variables a request creates, for the model's [Labels] lines (code TAB label).
Plan MakePlan(const Request& request, const QStringList& labelLines);

// The names of the definitions ("name,..." joined by ";") that are fields already, joined by
// ";"; empty when none.
QString ReturnExistingVar(const QString& definitions, const QStringList& fields);

// The case table's text variables from the second field on: strings, memos, wide strings and
// binary fields that hold documents.
QStringList TextVariables(TAdsTable& table);

// A score rounded to 4 decimals, halves to even.
double RoundScore(double score);

// The class code of a [Labels] line: field 1 as an integer, -1 when it is none.
int LabelCode(const QString& labelLine);

enum class Outcome {
    SameName,  // the predicted-class variable is named like a score variable: nothing done
    Declined,  // the user kept the existing variables: nothing done
    Done,      // every case was classified
    Stopped,   // the user stopped; the cases done keep their values
    Failed,    // see error; the cases done keep their values
};

struct Result {
    Outcome outcome = Outcome::Done;
    int cases = 0;       // cases read
    int classified = 0;  // cases given a class
    QString error;
};

struct Hooks {
    // After the case table was restructured and reopened (the main window re-reads it).
    std::function<void()> tableReopened;
    // At the end of a run that changed the table: the main window shows the current case again.
    std::function<void()> readRecord;
    // How often the progress window is updated at most.
    int progressIntervalMs = 500;
};

// The whole run: checks the names, asks before overwriting variables, restructures the case
// table, writes labels, decimals and descriptions, then classifies every case until the end or
// Stop. The progress window shows at most every 0.5 s. Whatever happens, the engine is let go,
// the table's controls are attached again and the current case is restored.
Result Classify(const Request& request, NewLXClass::TLXModel& model, const Hooks& hooks = {});

}  // namespace DocumentClassification
