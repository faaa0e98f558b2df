#pragma once

// Adding variables to the open project from another data file or project: the other file's
// records are matched to the project's cases by key variables both share, and the chosen new
// variables are added to the case table and filled case by case.
//
// Matching compares values, never builds an expression from them: a date key by its date, a
// numeric key by its number or, when the project holds the key as a labelled code, by its
// label (as text against a text key of the source, or through the source's own labels against a
// numeric one), a text key by its trimmed text. The first source record in table order that
// matches wins; an empty numeric key matches nothing.

#include "platform/dataset/DBTypes.h"

#include <QString>
#include <QStringList>

#include <functional>

class TAdsTable;

namespace JoinVar {

// The working table a chosen file is read through: spreadsheets, delimited text, Access, Stata
// and SPSS files converted, project packages extracted (both into the second work folder), any
// other file read through the ".DBF" of the same name. Empty when that failed.
QString PrepareSource(const QString& file, const std::function<bool(const QString& file)>& convert);

// Variables the project and the source share by name (the case id, and blob and memo fields of
// the source, excepted), sorted; and the source's fields the project lacks, in source order.
struct Candidates {
    QStringList common;
    QStringList newVariables;
};
Candidates FindCandidates(TAdsTable& project, TAdsTable& source);

// The type letter of a source field for the project ("N", "D", "K" or "C", "M", "T", "B", "I",
// "Z"); empty for a type that has none.
QString TypeLetter(TFieldType type, bool unicodeStrings);

enum class AddResult { Added, TooMany };
// Adds the variables (names of source fields) to the case table with the source's types, sizes
// and value labels. More than 2030 variables in all: TooMany and nothing changed.
AddResult AddVariables(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const QStringList& names);

// Fills the added variables of every case from its matching source record; cases without one
// get them empty. `progress` gets the percentage at most every 500 ms. Returns the number of
// cases matched.
int FillCases(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const QStringList& keys,
              const QStringList& names, const std::function<void(double percent)>& progress = {});

}  // namespace JoinVar
