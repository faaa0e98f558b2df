#pragma once

// Placing a coder's codings in the master's copy of a document. The coder's document (the
// "other" one) may differ from the master's a little: other line breaks, other quotes, a few
// edited words. Each coding the master lacks is placed on the master's passage that holds the
// same text: first at the same count of visible characters, then in windows of growing width
// around it, then by a start and an end fragment that occur once in the whole document. A coding
// that none of these finds is listed with where it was expected, never put on other text.
//
// Positions are those of the document model (RichText): markers and pictures take one position
// each and are invisible; a paragraph end counts as a visible CR.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace richtext {
class RichText;
}

namespace MergeFrm {

// The visible characters of a text (code 32 and above, TAB, LF, CR) in order, every quote-like
// character made a plain double quote.
QString OnlyVisibleText(QStringView text);
// The text without its characters below code 32.
QString OnlyAlpha2(QStringView text);
// The 0-based position just after the first character at which the running count of visible
// characters reaches count; -1 when none does (count 0 with a visible first character too).
int ReturnVisiblePosition(QStringView flat, int count);
// Whether fragment occurs in text exactly once (a second search from the end of the first hit
// finds nothing).
bool Unique(const QString& fragment, const QString& text);

// One coding placed or listed. locator: record, TAB, start, TAB, length, TAB, variable (for a
// coding not found the start where it was expected and the length of the other coding).
struct RelocatedCoding {
    QString name;      // the coding name as stored (with "{" removed once placed)
    QString text;      // the coded text: in the master's document when placed, else the other's
    int start = 0;     // the selection in the master's document (expected start when not placed)
    int length = 0;
};

// Relocation of the codings of one document, on the two documents loaded into editors.
class TCodingRelocation {
public:
    // other: the coder's document; open: the master's, where codings are inserted.
    TCodingRelocation(richtext::RichText& other, richtext::RichText& open);

    // Places every coding of the other document whose name the open one lacks, walking them from
    // the last to the first; each attempt calls progress (may be empty). Returns true when a
    // coding was inserted. kept counts codings already there.
    bool Run(const std::function<void()>& progress = {});

    const QVector<RelocatedCoding>& added() const { return added_; }
    const QVector<RelocatedCoding>& notFound() const { return notFound_; }
    int kept() const { return kept_; }

    // The steps, public for tests. Each works on the current selection of the other document
    // (set by SelectOther) and leaves the open document's selection on what it found.
    void SelectOther(int start, int length);
    bool MatchByPosition();
    bool CheckIfAround(int width);
    bool StartAndEndMatching();
    int openSelStart() const { return selStart_; }
    int openSelLength() const { return selLength_; }

private:
    QString openFlat(int start, int length) const;
    QString openVisible() const;
    void setOpenSelection(int start, int length);
    void AdjustLength();
    bool LocateStartAndLen(const QString& startFragment, const QString& endFragment);
    void refreshOpen();
    bool addBookmark(const QString& name);

    richtext::RichText& other_;
    richtext::RichText& open_;
    QString otherFlat_;  // one character per position of each document
    QString openFlat_;
    QString openPrintable_;  // printable text of the open document's plain text
    int otherStart_ = 0;
    int otherLength_ = 0;
    QString target_;  // normalised text of the other selection
    int selStart_ = 0;
    int selLength_ = 0;
    int visibleBefore_ = 0;  // visible characters before the other selection
    int p_ = -1;             // where position matching starts in the open document
    QVector<RelocatedCoding> added_;
    QVector<RelocatedCoding> notFound_;
    int kept_ = 0;
};

// Whether a name of a is missing from b.
bool AnyNewCode(const QStringList& a, const QStringList& b);

}  // namespace MergeFrm
