#pragma once

// The list of hits that analysis windows open on the cells a user picked: every coding of the
// picked codes in the cases whose group value is among the picked ones, with the grouping value
// beside each hit, and the coded-segments report of such a list. The collecting itself is the
// coding retrieval pass without conditions; what this adds is the choice of cases and the columns.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

#include "retrieval/coding/CodingReport.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace HitFrm {

// The grouping column's stand-in in a stored column order, so that the order outlives a change of
// grouping variable.
inline const QString kVarPlaceholder = QStringLiteral("%var%");
// The standard columns in their first order; the grouping column is the placeholder.
QStringList DefaultColumnOrder();
// The stored order with the placeholder (or the title of the last search) replaced by title.
void ReplaceVarCol(QStringList& order, const QString& previousTitle, const QString& title);

struct SearchInput {
    QStringList codes;                       // as coding names write them; letter case is not compared
    std::optional<QStringList> groupValues;  // the keys of the picked groups; none means every case
    QStringList docVars;                     // searched, in this order
    QStringList columnOrder;                 // the standard titles in display order, grouping title included
    QString groupTitle;
};

struct SearchResult {
    QStringList header;  // column 0 is the hit key, then columnOrder
    QVector<CodeRetrievalFrm::HitRow> rows;
    int textColumn = -1;
    bool imageSeen = false;  // the "Text" column then shows areas and is titled "CONTENT"
};

// Walks the cases of source. keyOf gives the group key of the current case (the record number
// when there is no grouping variable); groupText how a key reads in the grouping column.
SearchResult SearchSegments(const SearchInput& in, CodeRetrievalFrm::RetrievalSource& source,
                            const std::function<QString(quint32 record)>& keyOf,
                            const std::function<QString(const QString& key)>& groupText,
                            const std::function<bool(int percent)>& progress = {});

// The title of a list opened on picked groups: "Code in <codes> \nfor <variable>  in <values>".
QString TitleString(const QStringList& codes, const QString& variable, const QStringList& renderedValues);

// Names in a "variables to show" text: ";", "[", "]" and character 31 separate them.
QStringList VariablesToShow(const QString& text);
// Whether the variable chooser ticks a variable: its name occurs anywhere in either text.
bool IsTicked(const QString& name, const QString& toShow, const QString& oldHitVarList);
// An added variable's column: a title written entirely in capitals that is not the grouping title.
bool IsVariableColumn(const QString& title, const QString& groupTitle);

// The coded-segments report of a list as it stands (rows without the header; column titles in
// header). isImageVar tells image hits, whose picture the window pastes.
QVector<CodingReport::Paragraph> BuildHitReport(const QString& title, const QStringList& header,
                                                const QVector<QStringList>& rows, const QString& groupTitle,
                                                const std::function<bool(const QString&)>& isImageVar,
                                                QChar paragraphMark = QChar(0x00B6));

}  // namespace HitFrm
