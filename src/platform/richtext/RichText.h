#pragma once

// The document every text of a project lives in while it is shown, searched or coded.
//
// Built on QTextDocument so that layout, painting, hit testing, undo and find come from Qt and a
// Qt text view can show the very same document. Bookmark starts and ends, hyperlink starts and
// ends and pictures are inline objects (the object-replacement character with our own object
// type), each taking exactly one position. Every paragraph counts its characters plus one, so a
// position here is a QTextDocument position.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QVector>

#include <functional>
#include <memory>

class QTextDocument;
class QTextCursor;
class QTextFrame;

namespace richtext {

// Object types and properties of the inline objects. Stored in the document's formats, so they
// must not change once documents are shared between components.
inline constexpr int kMarkerObjectType = QTextFormat::UserObject + 0x4b1;
inline constexpr int kPictureObjectType = QTextFormat::UserObject + 0x4b2;
inline constexpr int kMarkerKindProperty = QTextFormat::UserProperty + 0x4b1;
inline constexpr int kMarkerNameProperty = QTextFormat::UserProperty + 0x4b2;
inline constexpr int kPictureDataProperty = QTextFormat::UserProperty + 0x4b3;
inline constexpr int kPictureKindProperty = QTextFormat::UserProperty + 0x4b4;
inline constexpr int kPictureWidthProperty = QTextFormat::UserProperty + 0x4b5;   // twips
inline constexpr int kPictureHeightProperty = QTextFormat::UserProperty + 0x4b6;  // twips
// A paragraph's border (a box around it): width in twips and colour, in the block format.
inline constexpr int kBorderWidthProperty = QTextFormat::UserProperty + 0x4c1;
inline constexpr int kBorderColorProperty = QTextFormat::UserProperty + 0x4c2;
// A picture's placement in the character format (PicturePosition, PictureWrap), and for a
// picture that does not sit in the line its offset from where it is anchored, in twips.
inline constexpr int kPicturePositionProperty = QTextFormat::UserProperty + 0x4c3;
inline constexpr int kPictureWrapProperty = QTextFormat::UserProperty + 0x4c4;
inline constexpr int kPictureLeftProperty = QTextFormat::UserProperty + 0x4c5;
inline constexpr int kPictureTopProperty = QTextFormat::UserProperty + 0x4c6;

// The deepest nesting of tables that a document holds as tables; deeper ones are read as
// paragraphs of the enclosing cell (the layout's cost doubles with each level).
inline constexpr int kMaxTableNesting = 4;

// How the inline objects read in text queries.
inline constexpr QChar kOtherObjectChar = QChar(0x0001);
inline constexpr QChar kStartMarkerChar = QChar(0x0002);
inline constexpr QChar kEndMarkerChar = QChar(0x0003);

// The picture of a picture object's format, decoded; null for any other format or bad data.
QImage PictureImage(const QTextFormat& format);

// The format of a picture object for a picture's encoded bytes, shown at the given size (0: the
// picture's own): PNG and JPEG kept as they are, any other format Qt reads stored as PNG. An
// empty format (no object type) for bytes that are no picture this can show.
QTextCharFormat PictureFormatOf(const QByteArray& bytes, int widthTwips = 0, int heightTwips = 0);

// Inserts a picture object with its format at the cursor. A picture whose placement has text
// beside it is laid out floating at the left of its paragraph (the layout has no place on the
// page and no text on both sides of a picture); any other in the line.
void insertPictureObject(QTextCursor& cursor, const QTextCharFormat& format);

// Document text as callers read it from the flat characters: no objects or markers, paragraph
// ends as CR LF.
QString PlainTextOfFlat(QStringView flat);

enum class MarkerKind { None = 0, BookmarkStart = 1, BookmarkEnd = 2, HyperlinkStart = 3, HyperlinkEnd = 4 };

// Placement of a picture: in the line, or anchored to its paragraph or page with text wrapping
// around it. Whatever the placement, a picture takes one position in the text.
enum class PicturePosition { Inline = 0, Paragraph = 1, Page = 2 };
enum class PictureWrap { None = 0, Automatic = 1, Both = 2 };

// Encoded picture data as it came in; kept as is so that saving loses nothing.
enum class PictureKind { Png = 1, Jpeg = 2, Dib = 3 };

struct Picture {
    PictureKind kind = PictureKind::Png;
    QByteArray data;
    int widthTwips = 0;
    int heightTwips = 0;
};

// One bookmark with both markers: the positions of the markers themselves.
struct BookmarkSpan {
    QString name;
    int paragraph = 0;    // paragraph of the start marker, from 0
    int startMarker = 0;  // position of the start marker
    int endMarker = 0;    // position of the end marker
    int textStart() const { return startMarker + 1; }
};

// One hyperlink: pos is the position of its first text character (the start marker's position
// + 1), len the length of its text.
struct HyperlinkSpan {
    QString target;
    QString text;
    int pos = 0;
    int len = 0;
};

enum class LoadFormat { Auto, Rtf, Html, Ansi, Utf8 };

struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;
    bool backward = false;
};

class RichText {
public:
    RichText();
    ~RichText();
    RichText(const RichText&) = delete;
    RichText& operator=(const RichText&) = delete;

    QTextDocument* document() const { return doc_.get(); }

    // --- Loading and saving -----------------------------------------------------------------
    // Replaces the whole content; clears undo, modified flag and the granted change request.
    // Returns false only when the bytes cannot be read as the asked format at all.
    bool LoadFromBytes(const QByteArray& bytes, LoadFormat format = LoadFormat::Auto);
    // HTML whose pictures named by a relative address are read from pictureFolder (none when it
    // is empty); pictures held in the page itself (data: addresses) are always read.
    void LoadHtml(const QByteArray& bytes, const QString& pictureFolder);
    void Clear();
    QByteArray SaveToRtf() const;
    // Plain text in the program's ANSI code page, paragraphs joined by CR LF (memo fields).
    QByteArray SaveToAnsi() const;
    // Plain text of the whole document (paragraphs joined by CR LF, no markers).
    QString Text() const;

    // --- Positions ------------------------------------------------------------------------
    int CharCount() const;  // number of positions, the final paragraph end included
    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int pos);  // collapses the selection; past the end goes to the end
    void SetSelLength(int len);
    void SetSelection(int start, int length);
    void SelectAll();
    void ClearSelection() { SetSelection(SelStart(), 0); }

    // The character at a position: markers as 2 (start) and 3 (end), pictures and other objects
    // as 1, a paragraph end as CR, a line break inside a paragraph as LF. Null past the end.
    QChar CharAt(int pos) const;
    // One character per position, as CharAt reads them.
    QString TextRange(int start, int length) const;
    // The selection as the user sees it: no markers, paragraphs joined by CR LF.
    QString SelText() const;
    QByteArray SelTextAsRtf() const;

    int ParagraphCount() const;
    // Start position of a paragraph; -1 when there is none.
    int PositionOfParagraph(int paragraph) const;
    // Start of a paragraph plus an offset; -1 when there is no such paragraph.
    int PositionOf(int paragraph, int offset) const;
    // Start positions of every paragraph, computed in one pass.
    QVector<int> PositionOfAllParagraphs() const;
    int ParagraphOf(int pos) const;

    // --- Bookmarks ------------------------------------------------------------------------
    // Puts a start marker before and an end marker after the selection. Names are unique in a
    // document: an empty name or one already used inserts nothing and returns false. Raises no
    // change event; the selection afterwards covers the text between the markers.
    bool BookmarkInput(const QString& name);
    // Selects the bookmark: with onlyText the text between its markers, else the markers too.
    bool BookmarkSelect(const QString& name, bool onlyText);
    // Puts the caret on the first text position of the bookmark.
    bool BookmarkMoveTo(const QString& name);
    // Removes the bookmark: marks removes its markers; text also removes the text between them,
    // keeping the markers of every other bookmark and hyperlink that lie inside.
    bool BookmarkDelete(const QString& name, bool marks = true, bool text = false);
    bool BookmarkExists(const QString& name) const;
    // Names of the bookmarks that have both markers, in the order of their start markers.
    QStringList BookmarkList() const;
    QVector<BookmarkSpan> Bookmarks() const;
    // Removes every bookmark marker of the document.
    void RemoveAllBookmarks();

    // Called by BookmarkSelect (refresh false) and BookmarkDelete (refresh true).
    std::function<void(bool refreshBookmarks)> OnBookmarkChange;

    // --- Hyperlinks -----------------------------------------------------------------------
    // Makes the selection a hyperlink to target. Refused (false) for an empty selection, an
    // empty target, or a selection that already holds a hyperlink marker or a paragraph end.
    bool InputHyperlink(const QString& target);
    // Text and target of the hyperlink at the caret (or around the selection).
    bool ReadHyperlink(QString& text, QString& target) const;
    bool ReadHyperlinkAt(int pos, QString& text, QString& target) const;
    // The hyperlink under a point of the laid-out document (document coordinates).
    bool ReadHyperlinkFromXY(double x, double y, QString& target, QString& text) const;
    // Removes the hyperlink at the caret or overlapping the selection, keeping its text.
    bool DeleteHyperlink();
    QVector<HyperlinkSpan> Hyperlinks() const;
    // Selects the text of the first hyperlink whose target equals target (case-insensitive).
    bool SelectHyperlinkByTarget(const QString& target);

    // --- Pictures ---------------------------------------------------------------------------
    bool InsertPicture(const Picture& picture);
    int PictureCount() const;
    // Whether a position holds a picture.
    bool IsPicture(int pos) const;
    // Places the picture at a position; false when there is none or the document may not change.
    // One undoable change that marks the document modified.
    bool SetPicturePlacement(int pos, PicturePosition position, PictureWrap wrap);
    bool PicturePlacementAt(int pos, PicturePosition& position, PictureWrap& wrap) const;
    void RemoveGraphics();

    // --- Text editing -----------------------------------------------------------------------
    // Inserts text at the caret, replacing the selection (which keeps its markers). CR LF, CR
    // and LF start new paragraphs.
    bool InsertText(const QString& text);
    // Replaces a range of text; markers inside the range are kept (they end up after the new
    // text), so a replacement never loses a bookmark or hyperlink end.
    bool ReplaceText(int start, int length, const QString& text);
    bool ReplaceSelection(const QString& text) { return ReplaceText(SelStart(), SelLength(), text); }

    // Finds text from a position (forward: at or after from; backward: ending before from).
    // Returns the position or -1. CR in the pattern matches a paragraph end.
    int Find(const QString& pattern, int from, const FindOptions& options) const;
    // Finds from the selection in the given direction and selects the match.
    bool FindNext(const QString& pattern, const FindOptions& options);

    // --- Editing state ----------------------------------------------------------------------
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    bool Modified() const;
    void SetModified(bool value);
    // Asked before the first change of a document while it is unmodified; false refuses the
    // change. Granted once per document until it is saved or reloaded.
    std::function<bool()> OnChangeRequest;
    // Whether the document may change now (read-only, then the owner's change request).
    bool CanChange();

    // Marks an undo point: what follows is undone separately from what came before.
    void SaveChanging();
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo();
    void Redo();

    // Layout width for hit testing and painting; layout itself is Qt's. A document is laid out
    // only once it has a width (from here or from a view) or a hit test asks for it, so the many
    // documents that are read and never shown cost no layout.
    void SetPageWidth(double width);

    // A copy of the document for printing and rendering elsewhere, its inline objects laid out
    // and painted as here. Positions and paragraphs are those of this document.
    std::unique_ptr<QTextDocument> CloneDocument() const;

private:
    void insertMarker(QTextCursor& cursor, MarkerKind kind, const QString& name);
    bool findBookmark(const QString& name, int& start, int& end) const;
    int clampPos(int pos) const;
    void deletePositions(QVector<int> positions);
    void removeRange(int from, int to);
    int snapToCharacter(int pos) const;
    void followEdit(int position, int removed, int added);
    const QString& flatText() const;
    void afterLoad();
    void trackFloats(int position, int added);

    std::unique_ptr<QTextDocument> doc_;
    std::unique_ptr<QObject> objectHandler_;
    // The selection as plain positions: a QTextCursor would widen a selection that crosses table
    // cells to whole cells, which breaks the position arithmetic callers rely on.
    int anchor_ = 0;
    int caret_ = 0;
    bool readOnly_ = false;
    bool changeGranted_ = false;
    bool undoPoint_ = true;
    int lastInsertEnd_ = -1;
    mutable QString flat_;
    mutable bool flatValid_ = false;
    QMetaObject::Connection contentsConnection_;
    // The floating pictures' layout objects seen so far. The layout keeps a float it has placed
    // even after its picture is gone, so one that is gone has its place cleared.
    QList<QPointer<QTextFrame>> floats_;
};

// The marker kind of the object at a cursor's character format; None for text.
MarkerKind markerKindOf(const QTextCharFormat& format);

// Format detection for stored documents: RTF, HTML or plain text.
LoadFormat detectFormat(const QByteArray& bytes);

}  // namespace richtext
