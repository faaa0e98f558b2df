#pragma once

// The rules of the Coding Retrieval window that need no window: which criteria images allow,
// when "Search" may run, which unit the distance is in, and a query read back from a logged run.

#include <QString>
#include <QStringList>

#include "retrieval/coding/CodingRetrieval.h"

namespace CodeRetrievalFrm {

// Criteria that images do not allow are turned into "overlapping"; returns the messages to show,
// in order. hasText / hasImage: whether a text / an image variable is checked.
QStringList FixGraphicCriteria(CodingQuery& q, bool hasText, bool hasImage);
// Whether "Search" may run: at least one code and one document variable, and codes in every
// condition in force.
bool SearchEnabled(const CodingQuery& q);
// Whether a criterion box shows a criterion that takes a distance.
bool ParameterVisible(int criteria, int criteria2);
// The distance's unit: "pixels" when only image variables are checked, else "paragraphs".
QString DistanceUnit(bool hasText, bool hasImage);

// A query from the option lines of a logged "ACR" run (LogFrm::LogOptionList): missing document
// variables, codes or distance leave q's; a missing "Add variables:" unchecks every variable.
void QueryFromLogOptions(CodingQuery& q);
// One condition's value, "is not enclosing A; B": relation, criterion and codes.
void ReadCondition(const QString& value, int& isBool, int& criteria, QStringList& codes);

}  // namespace CodeRetrievalFrm
