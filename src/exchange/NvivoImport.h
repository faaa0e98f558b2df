#pragma once

// A new project from the exports another tool writes into two folders beside its project file:
// "Documents" (one document per file, its first line "Name: folder\name") and "Nodes" (one node
// report per file: its first line the node's path, then per reference a line "<folder\document>",
// the coded text and paragraph marks "¶12:"). Documents become cases (their folder a document
// type), the node paths the codebook, and each reference a coding placed by matching its text.
// Names from the exports never lead outside the two folders.

#include "exchange/ForeignProject.h"

namespace ForeignImport {

// The text compared: paragraph marks "¶" + digits/colons removed with the character after them;
// blanks, apostrophes, backquotes, colons, U+00B4, U+2019 and control characters dropped.
QString OnlyAlpha2(const QString& text);
// A fully saturated colour of the hue (degrees), as 0x00BBGGRR, its sum of components kept low.
qint32 NodeHueColor(int hue);

struct NvivoReference {
    QString document, code, text;
    int paragraph = 0;
};
struct NvivoNode {
    QString path;          // folders and names separated by "\"
    QString description;
    std::vector<NvivoReference> references;
};
// The node report's lines (the first names the node); the labels follow the export's language.
NvivoNode ReadNodeReport(const QStringList& lines, const QString& nameLabel, const QString& referenceLabel,
                         const QString& descriptionLabel);

struct NvivoOutcome {
    ImportResult result;
    int documents = 0, codes = 0, assigned = 0, notAssigned = 0;
    QStringList report;  // the errors report's lines; empty when every reference was placed
};

// projectFile: the other tool's project file; hue: the colour sequence, carried from one run to
// the next.
NvivoOutcome ImportNvivo(const QString& projectFile, const QString& workFolder, ImportSettings& settings, int& hue);

}  // namespace ForeignImport
