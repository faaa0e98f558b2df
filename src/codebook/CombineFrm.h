#pragma once

// Code combination: one new code for every combination of codes taken one from each group of a
// list (group 1 BY group 2 BY ...), and a coding of it wherever a coding of the group-1 code is
// overlapped, by more than a share of its text, by codings of all the other codes of the
// combination. The new codings take the span of the group-1 coding.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace richtext {
class RichText;
}

namespace codebook {
class CodeItem;
class CodeTreeModel;
}

namespace CombineFrm {

// The entry of the list that separates two groups.
inline const QString kSeparator = QStringLiteral("\u2014\u2014\u2014  BY  \u2014\u2014\u2014");
inline const QString kCategoryName = QStringLiteral("Combinations");

// Each group's codes, sorted without regard to case; a code's index in its group is its place in
// that order. The groups are the runs between separators, so there is one more than separators.
using Groups = QVector<QStringList>;
Groups GroupsOf(const QStringList& entries);
// OK needs more than two entries and no empty group.
bool CanCombine(const QStringList& entries);
// A separator may follow a code, never start the list or follow another separator.
bool CanAddSeparator(const QStringList& entries);
// "2 x 1 = 2": the group sizes and the number of combinations.
QString CombinationsLabel(const Groups& groups);

// Every combination as the TAB-separated indexes of its codes, group 1 first, sorted as text
// without regard to case (so "0\t10" comes before "0\t2").
QStringList IndexTuples(const Groups& groups);
// "A x B x C".
QString CombinationName(const Groups& groups, const QString& tuple);
// The codes a tuple asks of groups 2 onwards.
QStringList RequiredCodes(const Groups& groups, const QString& tuple);

// "Are you sure you want to create 2 new codes and overwrite 1 existing codes?"
QString ConfirmQuestion(int newCount, int existingCount);

// The codes named by the combinations that are not in the tree yet: they are added in tuple
// order under the category "Combinations" (found without regard to case, else made at the top
// level), each described as "Combination of " and its name. The first takes firstColor; each
// further one the colour nextColor gives (the same colour when it is not set). Returns the
// category, null when the tree refuses it.
codebook::CodeItem* AddCombinationCodes(codebook::CodeTreeModel& tree, const QStringList& names, qint32 firstColor,
                                        const std::function<qint32()>& nextColor, const QString& stamp);

struct DocumentSettings {
    Groups groups;
    QStringList tuples;  // IndexTuples(groups)
    int threshold = 80;  // percent; an overlap must be strictly greater
    // Which codings the user may see (the access filter of the coding margin).
    QString rights;
    QString user;
    // The name of a new coding of a combination: name ":" day "&" coder "%" key "¦".
    std::function<QString(const QString& combination)> codingName;
};

// The share, in percent, of the anchor's text covered by a coding from start to end (positions
// in the text without markers, end excluded). The covered text runs from the later start to one
// character past the earlier end; both texts are cleaned before they are measured.
double PctOverlap(const QString& plain, int anchorStart, int anchorEnd, int otherStart, int otherEnd);

// Adds the combined codings to one loaded document; returns how many.
int CombineInDocument(richtext::RichText& doc, const DocumentSettings& settings);

}  // namespace CombineFrm
