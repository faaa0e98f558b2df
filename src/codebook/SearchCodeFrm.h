#pragma once

// Searching the codings of one code, case after case, and giving them another code: the walk
// over the searched document and image variables of every case, and the record of the
// replacements made, logged as one summary when the search ends.

#include <QString>
#include <QStringList>

class TAdsTable;
class TDataSet;

namespace SearchCodeFrm {

// Where a coding was found.
struct FoundCoding {
    quint32 record = 0;
    QString variable;
    QString name;
    bool image = false;
};

// Walks the codings of a code from the table's current case on: within a case every searched
// variable in list order, within a variable its codings in text order (areas in line order).
// Codings the user may not see take no part. Documents are read as stored.
class TCodingFinder {
public:
    TCodingFinder(TAdsTable& table, TDataSet* images, const QStringList& variables, const QStringList& imageVariables,
                  const QString& rights, const QString& user);
    // The next coding of code, the table left on its case; false past the last case (the table
    // at its end). The table's controls are detached while it walks.
    bool FindNext(const QString& code, FoundCoding& found);
    // Goes back to the first case and variable.
    void Restart();
    // The variable the walk is in; empty before the first search.
    QString CurrentVariable() const { return started_ ? variables_.value(variable_) : QString(); }
    int Found() const { return found_; }

private:
    QStringList codingsHere(const QString& variable) const;

    TAdsTable& table_;
    TDataSet* images_;
    QStringList variables_;
    QStringList imageVariables_;
    QString rights_, user_;
    bool started_ = false;
    int variable_ = 0;
    int last_ = -1;
    int found_ = 0;
};

// The line kept for one replaced coding: key "/" searched code "/" new code "/" record "/"
// variable. The key is the text between the name's first "%" and the following "¦". The log's
// summary of such lines is codebook::ReplacementSummary.
QString ReplacementLine(const QString& codingName, const QString& searched, const QString& newCode, quint32 record,
                        const QString& variable);

}  // namespace SearchCodeFrm
