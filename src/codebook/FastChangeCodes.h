#pragma once

// Changing the codings of every document and image of every case at once: renaming and deleting
// the codings of codes (deleting, merging, splitting and renaming codes), clearing every coding
// of the project and finding codings whose code is missing from the codebook.
//
// Every change runs through one pass (ChangeCodingsEverywhere) that is all or nothing: the
// changed documents are written into a copy of the case table beside the old one, which is
// swapped in only when complete; the changed area texts of pictures wait in a journal beside
// the table and go into the picture table after the swap. A process killed at any moment
// leaves every document and picture as before or every one changed: the next pass, or opening
// the project (RecoverCodingsPass), finishes what a killed pass had committed and throws away
// what it had not.
//
// Journal file "<case table>.~codings": the 8-byte inode (big-endian) of the table file the
// pass swaps in (0 when no document changed), then QDataStream (Qt 6.0 format) pairs of image
// reference and new area text. A journal whose inode is not the table file's belongs to a pass
// whose swap never happened and is discarded.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class TAdsTable;
class TDataSet;

namespace richtext {
class RichText;
}

namespace codebook {

// Where a pass looks: the case table, its picture table (may be null) and the document and
// image variables to visit.
struct CodingsPassTarget {
    TAdsTable* table = nullptr;
    TDataSet* images = nullptr;
    QStringList documents;
    QStringList imageVariables;
    // Visit only the cases the table's filter lets through.
    bool keepFilter = false;
    // Which stored documents are loaded; unset: only those holding a coding.
    std::function<bool(const QByteArray& stored)> worthLoading;
};

// The document and image variables among the BLOB fields of the table.
CodingsPassTarget PassTargetOf(TAdsTable& table, TDataSet* images);

struct CodingsPassHooks {
    // Gets the share of cases visited in percent, at most every half second; false stops the
    // pass before anything is written.
    std::function<bool(double)> progress;
    // Tests stop the process here: "read" after each case read, "swap" just before the new
    // table is swapped in, "swapped" after, "image" after each picture written.
    std::function<void(const char* step)> step;
};

// Changes one loaded document; returns the number of codings it matched.
using DocumentChange = std::function<int(richtext::RichText& editor)>;
// Changes one stored document without loading it: writes the changed text into out and returns
// the number of codings matched (0 and out untouched when none matched), or -1 when the
// document must be loaded and given to the DocumentChange.
using StoredChange = std::function<int(const QByteArray& stored, QByteArray& out)>;
// Changes the area lines of one picture (line 0 is the header); returns the number matched.
using AreaChange = std::function<int(QStringList& lines)>;

struct CodingsPassResult {
    int matched = 0;
    int documentsChanged = 0;
    int imagesChanged = 0;
    bool stopped = false;
};

// A pass failed after its change was committed: every document is changed, and the pictures not
// yet written wait in the journal for the next pass or the next opening of the project.
class PassCommittedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Visits every case whatever the filter (unless the target keeps it), in natural order; loads
// only documents whose stored text holds "bkmkstart" (or that the target's worthLoading lets
// through). The table's filter, index and current record are as before
// afterwards, also after an error, which leaves every document and picture as it was and is
// passed on.
CodingsPassResult ChangeCodingsEverywhere(const CodingsPassTarget& target, const DocumentChange& documentChange,
                                          const AreaChange& areaChange, const CodingsPassHooks& hooks = {},
                                          const StoredChange& storedChange = {});

// Finishes or throws away what a killed pass left (see above). Returns true when a journal was
// found.
bool RecoverCodingsPass(TAdsTable& table, TDataSet* images);
QString CodingsJournalPath(TAdsTable& table);

// --- Renaming and deleting the codings of codes ------------------------------------------------

// Whether a coding name is one of the old-code argument: one code ("A": the name begins with
// "A:", exact letters) or a list "|A|B|" holding the name's code (its text before the first ":").
bool CodingOfOldCode(const QString& name, const QString& oldCode);
// The code of an area line: from two characters after its first "]" (at most 255 characters)
// up to the first ":".
QString AreaLineCode(const QString& line);
bool AreaLineOfOldCode(const QString& line, const QString& oldCode);
// Every occurrence of code + ":" replaced by newCode + ":", letters compared without regard to
// case.
QString ReplaceCodePrefix(const QString& text, const QString& code, const QString& newCode);

struct FastChangeOptions {
    bool deleteCodedText = false;  // deleting a text coding takes its text along
    // Renames a bookmark when set (the coding command's rename with automatic consolidation);
    // without it renamed codings keep their text and nothing else of the document changes, which
    // the pass then does on the stored text where it can.
    std::function<bool(richtext::RichText&, const QString& oldName, const QString& newName)> rename;
    CodingsPassHooks hooks;
};

// Renames (newCode given) or deletes (newCode empty) every coding of oldCode in every document
// and picture; returns the number matched. Each coding renamed or deleted in a document counts
// once in actions (the changes since the last backup).
CodingsPassResult FastChangeCodes(const CodingsPassTarget& target, const QString& oldCode, const QString& newCode,
                                  const FastChangeOptions& options = {}, int* actions = nullptr);

// --- Maintenance -------------------------------------------------------------------------------

// Whether the typed confirmation of clearing is "YES" once in capitals.
bool ClearConfirmed(const QString& typed);
// Removes every coding (the text stays) and every area line (the header stays).
CodingsPassResult ClearAllCodings(const CodingsPassTarget& target, const CodingsPassHooks& hooks = {},
                                  int* actions = nullptr);

struct LostCodings {
    QStringList lostCodes;      // sorted, each once (letters compared without regard to case)
    QStringList emptyCodings;   // names of codings that cover no text
};
// Reads every document and picture: codes of codings that no code of codeNames bears (letters
// compared without regard to case; names without ":" never count), and the empty codings.
LostCodings FindLostCodings(const CodingsPassTarget& target, const QStringList& codeNames,
                            const CodingsPassHooks& hooks = {});
// Deletes the named codings from every document; returns how many went.
CodingsPassResult DeleteCodings(const CodingsPassTarget& target, const QStringList& names,
                                const CodingsPassHooks& hooks = {});

}  // namespace codebook
