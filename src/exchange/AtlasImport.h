#pragma once

// A new project from the XML export of a hermeneutic unit: its data sources become cases with
// their documents or pictures, its codes and memos the codebook, its quotations with their codes
// the codings, its co-authors the project's coders.
//
// The export is read as XML without a document type and without outside entities; its depth and
// size are bounded. A data source names its file in one of these forms:
//   "<HUPATH>\name"  the unit's folder;
//   "<TBPATH>\name"  the unit's folder when the file is there, else the text-bank folder, which
//                    the caller asks the user for (once per run of the program);
//   anything else    only a file of the same name in the unit's folder is taken: a name from the
//                    export never leads outside the folders the user chose.

#include "exchange/ForeignProject.h"

#include <functional>

namespace ForeignImport {

struct HuRecord {
    QString name, id, author, created, modified, comment;
};

struct HuQuotation {
    QString id, name, author, created, loc, document;  // document: the primary document's loc
    int length = -1;                                     // of the cleaned content; -1 without one
    QString tail;                                        // its last 16 characters
};

struct HermeneuticUnit {
    QStringList coAuthors;
    QStringList sources;  // the data sources' loc values, in order (source k is sources[k - 1])
    std::vector<HuRecord> codes, memos;
    std::vector<HuQuotation> quotations;
    std::vector<std::pair<QString, QString>> codings;    // qRef, obj
    std::vector<std::pair<QString, QString>> memoLinks;  // qRef, obj
    int codingsSize = 0;
    bool hasContent = false;  // any quotation with content
};

// The unit's parts; false with error set when the text is no well-formed, bounded export.
bool ReadHermeneuticUnit(const QByteArray& xml, HermeneuticUnit& unit, QString& error);

// Characters "!" to "z" kept, each run of blanks and line ends one blank, the rest dropped.
QString LowText(const QString& text);
// Where the shorter of two texts occurs in the longer, from 1; 0 when not at all.
int SameStart(const QString& a, const QString& b);
// A quotation's loc "a@p,b@q" read as its four numbers; false when it is not of that form.
bool ReadQuotationLoc(const QString& loc, int& a, int& p, int& b, int& q);
// A data source's loc made a file name: cut at "!", the part after the first ":" when it holds
// "@", entities decoded.
QString SourceName(const QString& loc);
bool IsImageFile(const QString& fileName);

// Asks for the text-bank folder, starting at the given folder; empty when cancelled.
using AskFolder = std::function<QString(const QString& startFolder)>;

// chosenFile: the ".HPR5"/".HPR6" file or the XML file itself; the XML read is the chosen file
// with the extension ".XML" (either case). The co-authors to make coders are left in
// result.coders.
ImportResult ImportAtlas(const QString& chosenFile, const QString& workFolder, ImportSettings& settings,
                         const AskFolder& askTextBank);

}  // namespace ForeignImport
