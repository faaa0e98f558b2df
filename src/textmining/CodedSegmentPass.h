#pragma once

// The pass that gathers the coded segments the content analysis hands to the text-mining
// companion: one record per coding of the retained codes in the chosen document variables of
// every case, and, when asked, one record per document for the text outside those codings.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "textmining/CompanionHandOver.h"

namespace textmining {

// What the pass reads of the project.
class SegmentCaseSource {
public:
    virtual ~SegmentCaseSource();
    // Makes each case of the table's order and filter current in turn (index from 0, count);
    // visit returns false to stop.
    virtual void walk(const std::function<bool(int, int)>& visit) = 0;
    virtual QString caseDescription() = 0;
    // The stored rich text of a document variable of the current case.
    virtual QByteArray storedDocument(const QString& variable) = 0;
    // Drops the codings the current user may not see.
    virtual void accessFilter(QStringList& codingNames) = 0;
    // A case variable's value in the current case, as text.
    virtual QString value(const QString& variable) = 0;
};

struct SegmentPassChoice {
    QStringList codes;            // the dialog's code list, in tree order (numbers 1..)
    QStringList codeCategories;   // per code: its category's name (a top-level code: its own name)
    QStringList categoryNames;    // every category name of the code tree
    QStringList textVariables;    // every listed document variable (numbers 1..)
    QStringList searched;         // the ticked document variables
    bool allText = true;          // "All text " rather than "Coded segments:"
    bool isNot = false;           // "is not" rather than "is"
    QStringList ticked;           // the ticked codes
    bool remainingText = false;   // "Include category for remaining text"
    QList<CopiedVariable> copied; // "Additional variables:"
    QString caseWord = QStringLiteral("CASE");
    bool legacyAnsi = false;
};

// Whether codings of the code are handed over under the choice.
bool CodeRetained(const SegmentPassChoice& choice, const QString& code);
// The codes whose codings the remaining text leaves out, as ";A;B;".
QString RemainingCodeFilter(const SegmentPassChoice& choice);
// The records of the pass, with the numbering lists the table and its value labels use.
SegmentHandOver CollectSegments(const SegmentPassChoice& choice, SegmentCaseSource& source);

}  // namespace textmining
