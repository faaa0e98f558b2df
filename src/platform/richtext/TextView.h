#pragma once

// What a rich-text editor window does, without the window: layout of the document for a client
// area (draft or page layout, zoom, line-number gutter), painting with caret, selection and the
// colouring of bookmarked text, hit testing, scrolling, keyboard and mouse editing, clipboard,
// formatting of the selection and printing. The window only forwards its events here, so every
// behaviour runs and is tested headless.
//
// Coordinates: "client" points are pixels of the window's client area (zoom applied, the
// gutter and the scroll offset included); the document model lays out in unzoomed pixels at 96
// per inch, which QTextDocument hit tests and paints in.

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextCharFormat>
#include <QTextOption>
#include <QVector>

#include <functional>
#include <memory>

#include "platform/richtext/RichText.h"

class QMimeData;
class QPagedPaintDevice;
class QPainter;
class QTextDocument;

namespace richtext {

class RichText;
class BookmarkHighlighter;

// How a run of bookmarked characters is painted; filled in by the attribute-colour hook.
struct RunStyle {
    QColor background;  // invalid: unchanged
    QColor text;        // invalid: unchanged
    bool bold = false;
};

// Called for each run of bookmarked characters (same bookmarks throughout, inside one
// paragraph) with the paragraph and the run's first position in it. Returns false to paint the
// run as it is.
using AttributeColorHook = std::function<bool(int paragraph, int posInPar, RunStyle& style)>;

enum class LayoutMode { Draft, Page };

// Page geometry in twips; the default is an A4 page with one-inch margins.
struct PageSettings {
    int widthTwips = 11906;
    int heightTwips = 16838;
    int marginLeft = 1440;
    int marginTop = 1440;
    int marginRight = 1440;
    int marginBottom = 1440;
    bool operator==(const PageSettings&) const = default;
};

// Paragraph formatting as the paragraph dialog edits it; lengths in twips.
struct ParagraphFormat {
    Qt::Alignment alignment = Qt::AlignLeft;
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacingPercent = 100;
    bool rightToLeft = false;
    bool operator==(const ParagraphFormat&) const = default;
};

// A border around paragraphs: none when widthTwips is 0.
struct ParagraphBorder {
    int widthTwips = 0;
    QColor color = Qt::black;
    bool operator==(const ParagraphBorder&) const = default;
};

enum class BulletStyle { None, Bullet, Number };

// Where the line holding a position lies in the client area.
struct LineRect {
    int top = 0;
    int height = 0;
    bool valid = false;
};

class TextView : public QObject {
    Q_OBJECT
public:
    explicit TextView(RichText* model, QObject* parent = nullptr);
    ~TextView() override;

    RichText* Model() const { return model_; }
    QTextDocument* Document() const;

    // --- Geometry -----------------------------------------------------------------------------
    void SetClientSize(QSize size);
    QSize ClientSize() const { return client_; }
    int ClientHeight() const { return client_.height(); }
    // Height of what can be scrolled through, in client pixels. A large document is laid out
    // as far as it was shown, the rest while the program is idle; FinishLayout does it all now.
    int ContentHeight() const;
    void FinishLayout();
    int TopOffset() const { return top_; }
    void SetTopOffset(int offset);
    void ScrollBy(int dy);
    // Scrolls the least needed to show the line of pos.
    void ScrollToPosition(int pos);
    void ScrollToCaret() { ScrollToPosition(caretPos()); }

    int Zoom() const { return zoom_; }
    void SetZoom(int percent);  // 10 to 500
    LayoutMode Layout() const { return mode_; }
    void SetLayout(LayoutMode mode);
    const PageSettings& Page() const { return page_; }
    void SetPage(const PageSettings& page);
    bool LineNumbers() const { return lineNumbers_; }
    void SetLineNumbers(bool on);
    int GutterWidth() const;
    // Default direction of paragraphs that do not set their own.
    bool RightToLeft() const { return rightToLeft_; }
    void SetRightToLeft(bool on);

    // Nested: painting and notifications wait until the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return updateDepth_ > 0; }

    // --- Hit testing --------------------------------------------------------------------------
    // Nearest position to a client point (-1 only for an empty layout).
    int PositionAt(QPointF client) const;
    // Paragraph under a client point; -1 when the point is on no paragraph.
    int ParagraphAt(QPointF client) const;
    bool HyperlinkAt(QPointF client, QString& target, QString& text) const;
    // The picture under a client point; -1 when there is none.
    int PictureAt(QPointF client) const;
    // Selects the picture under a client point, as a click on a picture does; false when there
    // is none there.
    bool SelectPictureAt(QPointF client);
    // The line holding a position (a marker lies on the line of the text beside it).
    LineRect LineRectOf(int pos) const;
    // Caret rectangle at a position, client coordinates.
    QRect CaretRect(int pos) const;
    // Start position of a paragraph, from a table kept until the text changes.
    int ParagraphStart(int paragraph) const;

    // --- Painting -----------------------------------------------------------------------------
    void SetHighlightMode(int mode);  // colouring of bookmarked text is on above 0
    int HighlightMode() const { return highlightMode_; }
    void SetAttributeColorHook(AttributeColorHook hook);
    // Re-asks the hook for every run (after the meaning of its answers changed).
    void RefreshHighlighting();
    void SetFocused(bool focused);
    void Paint(QPainter* painter, const QRect& clip) const;
    QImage RenderToImage() const;

    // Prints the whole document, laid out for the device's printable area, one page after the
    // other; the attribute colours apply. Returns the number of pages.
    int Print(QPagedPaintDevice* device) const;

    // --- Editing --------------------------------------------------------------------------------
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    // Keyboard: returns whether the key was used.
    bool KeyPress(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void MousePress(QPointF client, Qt::KeyboardModifiers modifiers, int clickCount = 1);
    void MouseMove(QPointF client, Qt::MouseButtons buttons);
    void MouseRelease(QPointF client);

    bool Cut();
    bool Copy() const;
    bool Paste();
    // The selection for the clipboard: RTF and plain text.
    std::unique_ptr<QMimeData> SelectionMimeData() const;
    // Inserts RTF (preferred) or plain text at the selection. Bookmarks whose names the document
    // already has are left out, so that a pasted coding never doubles an existing one.
    bool InsertMimeData(const QMimeData* data);
    bool InsertRtf(const QByteArray& rtf);
    void Undo();
    void Redo();

    // --- Formatting -------------------------------------------------------------------------------
    QTextCharFormat SelectionFont() const;
    bool SetSelectionFont(const QTextCharFormat& format);
    ParagraphFormat CurrentParagraphFormat() const;
    bool SetParagraphFormat(const ParagraphFormat& format);
    ParagraphBorder CurrentBorder() const;
    bool SetBorder(const ParagraphBorder& border);
    QList<QTextOption::Tab> CurrentTabs() const;
    bool SetTabs(const QList<QTextOption::Tab>& tabs);
    BulletStyle CurrentBullets() const;
    bool SetBullets(BulletStyle style);
    // The picture when the selection is exactly one picture; -1 otherwise.
    int SelectedObject() const;
    bool SetPicturePlacement(PicturePosition position, PictureWrap wrap);
    bool PicturePlacement(PicturePosition& position, PictureWrap& wrap) const;
    bool DeleteAllPictures();

signals:
    void SelectionChanged();
    // Layout, scroll offset or size changed: what the coding margin redraws after.
    void Updated();
    void RepaintRequested();
    void LoadComplete();

public:
    // The owner calls this after loading new content into the model.
    void AfterLoad();

private:
    // Layout units <-> client pixels.
    QPointF docToClient(QPointF doc) const;
    QPointF clientToDoc(QPointF client) const;
    double leftOrigin() const;
    double pageStride() const;
    double contentHeightPerPage() const;
    void relayout();
    // Lays the document out at least down to a content y (client pixels at offset 0).
    void layOutTo(int clientBottom);
    int pageCount() const;
    void changed(bool selectionMoved);
    int caretPos() const;
    int anchorPos() const;
    void moveCaret(int pos, bool extend);
    int stepOverMarkers(int pos, int direction) const;
    int visualLineMove(int pos, int lines) const;
    int pageMove(int pos, int direction);
    bool deleteChar(bool forward);
    bool typeText(const QString& text);
    void paintGutter(QPainter* painter, const QRect& clip) const;
    void colourShownParagraphs(const QRect& clip) const;
    template <typename F>
    bool forEachSelectedBlock(F&& apply);

    RichText* model_;
    std::unique_ptr<BookmarkHighlighter> highlighter_;
    AttributeColorHook hook_;
    QSize client_{400, 300};
    int top_ = 0;
    int zoom_ = 100;
    LayoutMode mode_ = LayoutMode::Draft;
    PageSettings page_;
    bool lineNumbers_ = false;
    bool rightToLeft_ = false;
    int highlightMode_ = 0;
    int updateDepth_ = 0;
    bool pendingNotify_ = false;
    bool pendingSelection_ = false;
    bool focused_ = false;
    bool dragging_ = false;
    int desiredX_ = -1;
    mutable QVector<int> parStarts_;
    mutable bool parStartsValid_ = false;
    // The selection with its direction, as the view last set it.
    int anchorMemo_ = 0;
    int caretMemo_ = 0;
    QMetaObject::Connection contentsConnection_;
    QMetaObject::Connection layoutConnection_;
    QMetaObject::Connection sizeConnection_;
    mutable double knownHeight_ = 0;  // layout units
    mutable bool layoutComplete_ = false;
};

}  // namespace richtext
