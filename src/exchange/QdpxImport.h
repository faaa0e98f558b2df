#pragma once

// A new project from a REFI-QDA project package (".qdpx"): every text, PDF and picture source
// becomes a case (FILENAME numbers the sources, its value labels name them; DOCUMENT holds the
// text, IMAGE the picture), the codings become coding bookmarks and picture areas, the codebook
// and the users are taken over. Cases, their variables and sets of the package are not.
//
// The package is outside input: it is unpacked by the bounded reader that refuses members with
// "..", absolute names or links; a source file is read only when it lies inside the unpacked
// package (paths with "internal://", or relative ones), and the project document and the
// codebook are bounded in size and depth.
//
// Text positions: the standard counts characters (code points) of the source's plain text. A
// selection is placed in the rich text by counting on both sides only the characters that
// both have alike: every character from U+0020 on and the line feed (a paragraph end of the
// rich text). Carriage returns, tabs and other control characters, and the markers and objects
// of the rich text, are not counted, so a plain text with CR LF or LF line ends, or with tabs
// the rich text lacks, still places each selection on the same characters.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTemporaryDir;
class TAdsTable;
class TDataSet;

namespace richtext {
class RichText;
}

namespace hvImportXML {

// Limits of what a package may hold.
inline constexpr qint64 kMaxProjectDocumentBytes = qint64(512) << 20;
inline constexpr int kMaxSources = 200000;

struct QdpxImportResult {
    bool ok = false;
    QString error;            // why nothing was built
    QStringList unsupported;  // sources of kinds not taken ("   interview.mp3")
    QStringList missing;      // sources whose file is missing or outside the package
    QStringList unreadable;   // sources whose file is in the package but cannot be read
    QStringList leftOut;      // codings left out or cut, one line each, naming the source
    int cases = 0;
    int codings = 0;
    // Pictures are stored once the project is open (the picture table lives in it): the case's
    // key, the picture file and its area lines.
    struct Picture {
        QString key;
        QString file;
        QStringList areas;
        QString name;  // the source's name in the package, as the user knows it
    };
    std::vector<Picture> pictures;
    // The unpacked package, kept while the pictures wait to be stored.
    std::shared_ptr<QTemporaryDir> unpacked;
    // The closing message to show the user (unsupported and missing sources); empty when none.
    QString Report() const;
};

// Places one selection: the rich-text range [start, start + length) of the editor's document
// for the code-point range [startPosition, endPosition) of plain. False when the range holds
// no counted character of the document.
class SelectionPlacer {
public:
    SelectionPlacer(const QString& plain, const richtext::RichText& editor);
    bool Place(qint64 startPosition, qint64 endPosition, int& start, int& length) const;
    // The code points of the plain text.
    qint64 CodePoints() const { return qint64(plainCount_.size()) - 1; }

private:
    std::vector<int> plainCount_;  // counted characters before each code point
    std::vector<int> richCount_;   // counted characters before each rich-text position
    std::vector<bool> secondHalf_; // positions holding the second half of a surrogate pair
};

using ImportProgress = std::function<void(const QString& message, double percent)>;

// Unpacks the package and writes the new project's case table "KVDProj.DBF", its structure and
// value labels and its options file "KVDProj.lpj" (codebook, coder list, description) into
// workFolder. Nothing is shown to the user here; the result says what happened.
QdpxImportResult ImportQDPXfile(const QString& packageFile, const QString& workFolder,
                                const ImportProgress& progress = {});

// After the new project was opened: each waiting picture into the picture table with its area
// codings, and its case's IMAGE referring to it. A picture that cannot be decoded is not stored
// and its source's name joins result.unreadable.
void StoreQdpxPictures(QdpxImportResult& result, TAdsTable& table, TDataSet& images);

}  // namespace hvImportXML
