#pragma once

// The open project as a REFI-QDA project package (".qdpx"): a ZIP archive holding the XML
// document "project.qde" and a folder "Sources" with, per non-empty document, a rich-text copy
// (".docx", without codings) and its plain text (".txt"), and per image its picture (".png", or
// ".jpeg" for pictures stored as JPEG).
//
// project.qde, elements in this order under "Project" (namespace "urn:QDA-XML:project:1.0"):
//   Users/User            one per coder of the project's coder list ([COLORS] of the options)
//   CodeBook              the codebook of [CODES] (hvImportXML.h)
//   Variables/Variable    one per variable that is no document or image variable, then the
//                         extra Text variable "SOURCEROLE"
//   Cases/Case            per case: a VariableValue per variable, a SourceRef per source
//   Sources               TextSource (PlainTextSelection per coding) and PictureSource
//                         (PictureSelection per coded area), each ending with the source role
//   Notes/Note            one per coding memo, referred to by the coding's NoteRef
//   Description           the project description as stored
//
// Text positions count characters (code points, as the standard says: a character outside the
// basic plane counts once) of the source's plain text, where every paragraph ends in CR LF and
// bookmark, hyperlink and picture objects take no place: a selection is the half-open range
// startPosition .. endPosition of the ".txt" file's text. A coding whose code left the codebook
// brings its code back under the category "Codes not in the codebook".

#include <QHash>
#include <QString>
#include <QVector>

#include <functional>

class TAdsTable;
class TDataSet;

namespace richtext {
class RichText;
}

namespace hvImportXML {

// REFI-QDA positions of a loaded document: for every rich-text position P, the length of the
// plain text of positions 0 .. P-1. Computed once, so that a document with many codings costs
// one pass over its text.
class TextPositions {
public:
    // crlf: paragraphs end in CR LF (a plain-text file); else in LF alone (text inside the
    // project document, where a reader turns every CR LF into LF).
    explicit TextPositions(const richtext::RichText& doc, bool crlf = true);
    // The REFI-QDA position of rich-text position P (clamped to the document), in code points.
    int GetUTF8Pos(int position) const;
    // The plain text of the whole document: one line per paragraph, each ended by CR LF (or LF).
    const QString& PlainText() const { return plain_; }

private:
    QVector<int> before_;
    QString plain_;
};

// What the export reads of the open project. ForOpenProject fills it from the data module's
// tables, the options file and the current user.
struct QdpxProject {
    TAdsTable* table = nullptr;        // the case table, open
    TDataSet* imageTable = nullptr;    // the picture table; nullptr exports no pictures
    QString optionsFile;               // the project options file
    bool legacyAnsi = false;           // an 8-bit project's options file
    QString userRights, currentUser;   // who exports: decides the image codings written
    std::function<QString()> caseDescription;  // the current case's descriptor
    // Told "Exporting project..." and a percentage, at most every 300 ms; an empty message hides
    // the progress display.
    std::function<void(const QString& message, double percent)> progress;

    static QdpxProject ForOpenProject(std::function<QString()> caseDescription);
};

// Writes the package (replacing fileName whole). inlineText puts each document's plain text
// into its TextSource instead of writing files for it. The case table comes back on the case
// that was current. Raises on failure (a file that cannot be written, a case that cannot be
// read); no package is written then and the temporary folder is removed.
bool SaveProjectToQDPX(const QString& fileName, bool inlineText, const QdpxProject& project);
// The same for the open project.
bool ExportProjectToQDPX(const QString& fileName, bool inlineText, std::function<QString()> caseDescription);

}  // namespace hvImportXML
