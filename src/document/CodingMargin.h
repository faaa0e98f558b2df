#pragma once

// The coding margin without its window: which codings of the shown document the user may see,
// where each one's bracket, label and memo box go beside the text, and the picture of them all.
// The same entries serve the margin's mouse handling, highlighting and the analyses that need
// the positions of codings.
//
// Pixel y values are client-area lines of the view plus 4, moved down by the view's top within
// the margin picture (SetViewTop), so they sit beside the same lines on the margin picture. Columns are 10 pixels wide; x of a bracket is column * 10 + 5.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "platform/richtext/RichText.h"

namespace richtext {
class TextView;
}  // namespace richtext

namespace MainUnit {

inline constexpr int kMarginColumns = 31;
inline constexpr int kMarginColumnWidth = 10;

// One visible coding of the shown document.
struct ThvBookmarkData {
    bool AComment = false;      // the name holds a memo after "¦"
    int ACommentColor = 0;      // memo type of the memo box
    QString BookmarkName;       // the full coding name
    int BookmarkObject = -1;    // position of the start marker
    qint32 Color = 0;           // Windows colour value ($BBGGRR)
    int EndCP = 0;              // position of the end marker
    int EndL = 0;               // y of the bracket's lower end
    QString Hyperlink;          // context of the link whose key is the coding's key
    int MarkLevel = 5;          // x of the bracket
    int MiddleL = 0;            // y of the label's top
    QString Name;               // the code
    int StartCP = 0;            // first coded position
    int StartL = 0;             // y of the bracket's upper end
};

// What the codebook and the project tell the margin: colours, hidden codes, virtual groups and
// the current case's links ("key<TAB>context").
struct MarginLists {
    std::function<qint32(const QString& name)> colorOf;  // red (255) for a name it does not know
    QStringList invisible;                               // hidden codes
    QStringList virtualMerge;                            // "code<TAB>group"
    QStringList caseLinks;
    bool byCoder = false;  // colour by the coder part of the name instead of the code
};

// The access filter: without "View other users' codings" (rights position 8) only names whose
// coder part, framed as "+part+", holds "+user+" stay (no regard to case); then every name
// holding neither ":" nor "%" goes.
void CheckCodeListAccess(QStringList& names, const QString& rights, const QString& user);

// The name with its code replaced by its virtual group code when a line of virtualMerge names it.
QString VirtualBookmarkName(const QString& name, const QStringList& virtualMerge);

// The memo type of a name's memo box: the digit after the first "-" of the part between "%" and
// "¦" when that part is longer than two characters; else 0.
int MemoBoxType(const QString& name);

// Fills an entry from a bookmark's markers and the view's lines; false (entry cleared) for a
// name of fewer than three characters or without ":" from its second character on. y values
// stay 0 when a line cannot be found. agHeight is the text height of "Ag" in the view.
bool hvGetBookmarkData(const richtext::TextView& view, const QString& name, int startMarker, int endMarker,
                       int agHeight, ThvBookmarkData& entry);

// Builds the entries of the bookmarks whose names (or virtual names) are in names, skipping
// hidden codes, in document order. Colours and links come from lists.
void ListAllBookmarks(const richtext::TextView& view, const QStringList& names, QVector<ThvBookmarkData>& list,
                      const MarginLists& lists, int agHeight);
// The same over the document's bookmarks as already listed.
void ListAllBookmarks(const richtext::TextView& view, const QVector<richtext::BookmarkSpan>& spans,
                      const QStringList& names, QVector<ThvBookmarkData>& list, const MarginLists& lists,
                      int agHeight);

// Columns and label places of entries sorted by StartL: each visible entry (StartL below
// pictureHeight, EndL > 0) takes the first column no earlier entry still occupies (its EndL at
// least this StartL + 2), column 30 when all are taken; a label closer than labelHeight below an
// earlier one moves down by labelHeight, one reaching into an earlier one from above moves to
// just below it, until it overlaps none.
void LayoutColumns(QVector<ThvBookmarkData>& list, int pictureHeight, int labelHeight);

// The memo box colour of a memo type (yellow for any other value).
qint32 MemoBoxColor(int type);

// The whole state of the margin, as the main window keeps it.
class CodingMargin {
public:
    QVector<ThvBookmarkData> LocationList;  // sorted by StartL
    QStringList CurrentCodeList;             // visible coding names, sorted
    bool FRefreshBookmarks = false;
    int LastTopOffset = 0;

    // Rebuild (refresh) or reposition the entries for a view of the document. pictureHeight is
    // the margin's height. Returns whether there are names to draw.
    bool Compute(const richtext::TextView& view, bool refresh, const MarginLists& lists, const QString& rights,
                 const QString& user, int pictureHeight);
    // Draws the brackets, labels and memo boxes onto picture (cleared to white first); the entry
    // named current is bold and its index goes to currentNo. noteNumbers (coding name -> number),
    // given while documents are printed with their memos, puts each numbered coding's note
    // number after its label.
    void Paint(QImage& picture, const QString& current, int& currentNo, const MarginLists& lists,
               const QHash<QString, int>& noteNumbers = {}) const;

    // Whether lines moved (layout, zoom, width, text) since the entries' places were taken.
    bool LayoutChanged(const richtext::TextView& view) const;
    // Index of the entry of that name, -1 when none.
    int IndexOf(const QString& name) const;
    // Index of the first entry whose label or bracket box holds the point (inclusive bounds),
    // -1 when none; overMiddle tells whether it is in the bracket's middle box.
    int IsOverCode(int x, int y, bool& overMiddle) const;
    int LabelHeight() const { return labelHeight_; }
    // Where the view's client area starts on the margin picture: the margin's picture begins
    // higher than the text when toolbars and the ruler sit above the text only.
    void SetViewTop(int y) { viewTop_ = y; }
    int ViewTop() const { return viewTop_; }
    void Clear();

    // What lines' places depend on besides the scroll offset: text, zoom, widths, page.
    struct Geometry {
        int revision = -1, zoom = 0, clientWidth = 0, gutter = 0, mode = 0;
        double pageWidth = 0, pageHeight = 0;
        bool operator==(const Geometry&) const = default;
    };

private:
    // Where an entry's lines are at top offset 0. A large document is laid out as far as it
    // was shown (the rest while the program is idle): an entry starting below that is pending,
    // placed below every picture and sorted last, until its lines are laid out.
    enum class PlaceState : char { Found, NotFound, Pending };
    struct Place {
        int start = 0, end = 0, middle = 0;
        int key = 0;  // the entry's order: its StartL at top offset 0
        PlaceState state = PlaceState::Pending;
    };
    void reposition(const richtext::TextView& view);
    // Takes the places of the entries from first on (all of them in document order).
    void place(const richtext::TextView& view, int first);
    void sortEntries();
    void applyTop(int top);
    bool pendingLaidOut(const richtext::TextView& view) const;
    int labelHeight_ = 0;
    int agHeight_ = 0;
    int viewTop_ = 0;
    Geometry geometry_;
    QVector<Place> places_;  // parallel to LocationList
    int pendingFrom_ = 0;    // LocationList[pendingFrom_..] are pending, in document order
    bool absValid_ = false;
    int revisionOfPositions_ = -1;
};

// A margin label: the code, and " (" number ")" when the coding's memo is printed as note number.
QString MarginLabel(const QString& code, int noteNumber);

// The margin's label font (Tahoma 9, or the metric-compatible face on this system).
QFont MarginFont();

}  // namespace MainUnit
