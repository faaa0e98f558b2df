#pragma once

// The refinement of a code of the coding preview: the model splits the code into subtypes (or,
// for "Other", finds new categories among the answers left there), and the answers of the code
// are classified again into them. The prompts, the reply readers and the change of the preview's
// tree, rows and store live here; Refine runs the whole operation through the request engine.

#include <QString>
#include <QStringList>

#include <functional>

class TAIEngine;

namespace codebook {
class CodeItem;
}

namespace AIOpenEnded {
class TCodingPreview;
}

namespace AIRefine {

// The largest number of subtypes asked for m answers: 3 up to 10, 4 to 19, 5 to 39, 6 to 59,
// 7 from 60.
int MaxSubtypes(int m);

// The refinement data of a code: "<n>", the answer and an empty line for every row whose codes
// contain the code's name as text; rows receives their number.
QStringList RefinementData(const AIOpenEnded::TCodingPreview& preview, const QString& code, int* rows = nullptr);

// The user lines of the two requests.
QStringList SegmentRequestLines(const QString& code, const QString& definition);
QStringList SubtypeRequestLines(const QString& code, const QString& definition, int k, bool other,
                                const QStringList& otherCodes);
QStringList SubtypeRequestTail();

// Every two-character backslash-t of a reply becomes a TAB.
QStringList WithTabs(const QStringList& reply);
// "number" TAB "segment" lines back into "<number>", segment, empty line; lines without a TAB go.
QStringList FixList(const QStringList& lines);

struct Subtypes {
    bool none = false;  // the model answered "NO SUBTYPE"
    QStringList lines;  // "name" TAB "definition"
};
// The subtype list of a reply: "**" removed, backslash-t as TAB, lines with a TAB; a name equal to
// an item of the tree (letter case ignored) becomes code + " - " + its line.
Subtypes ParseSubtypes(const QStringList& reply, const QStringList& treeNames, const QString& code);
// Whether some subtype line begins with the name and a TAB (letter case counting).
bool CatExists(const QStringList& subtypes, const QString& name);

// Puts the subtypes under their parent (the code itself, which becomes a category, or the
// parent of "Other") and re-assigns the answers of the code by the classification's reply lines.
// Returns the number of answers changed.
int ApplyRefinement(AIOpenEnded::TCodingPreview& preview, const QString& code, const Subtypes& subtypes,
                    const QStringList& replyLines);

// The whole refinement of the code; message receives what to tell the user ("No clear
// subtypes!"). False when nothing changed (a request did not complete, or no subtype).
bool Refine(TAIEngine& engine, AIOpenEnded::TCodingPreview& preview, const QString& code, QString& message);

}  // namespace AIRefine
