/*
 * Shows a RichText document in a client area and turns keys, mouse and clipboard actions into
 * edits of its model. Layout works in document pixels at 96 per inch; docToClient and clientToDoc
 * add zoom, scrolling and, on pages, the paper around the text. The model holds the selection as
 * start and length, and the view remembers which end is the caret. State changes end in changed(),
 * which holds signals back between BeginUpdate and EndUpdate. Paint first has BookmarkHighlighter
 * colour the paragraphs, then draws; layout signals raised by that colouring are ignored while
 * applying() is true.
 */
#include "platform/richtext/TextView.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <cmath>

#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RichText.h"

namespace richtext {

namespace {

constexpr double kPageGap = 12;  // layout pixels between pages in page layout
constexpr double kTwipsPerPixel = 15;  // 1440 twips per inch at 96 pixels per inch

double px(int twips) {
    return twips / kTwipsPerPixel;
}
int twips(double pixels) {
    return int(std::lround(pixels * kTwipsPerPixel));
}

// A cursor reports the format of the character before it, hence pos + 1 to read the one at pos.
// Pictures are object replacement characters too, so the character alone does not make a marker;
// it only spares the cursor for ordinary text. The const_cast serves QTextCursor, which is used
// for reading here.
bool isMarkerAt(const QTextDocument* doc, int pos) {
    if (doc->characterAt(pos) != QChar::ObjectReplacementCharacter) return false;
    QTextCursor c(const_cast<QTextDocument*>(doc));
    c.setPosition(pos + 1);
    return markerKindOf(c.charFormat()) != MarkerKind::None;
}

// A half-open range of document positions, with the start marker at start - 1. Markers at 10 and
// 15 give start 11 and end 15, so the characters 11 to 14 are inside.
struct Span {
    int start;  // first position inside the bookmark
    int end;    // position of its end marker
};

}  // namespace

// Colours bookmarked runs through the owner's hook. Layout formats (not document formats), so
// the colours never reach the saved text or the undo history; bold changes the layout of the
// paragraph as it would in the document. A paragraph is coloured when it is about to be painted
// and again only after its text or the codings changed: each paragraph remembers (in its user
// state) the generation of colours it has, so turning the colours on for a long document costs
// what the screen shows.
class BookmarkHighlighter {
public:
    explicit BookmarkHighlighter(AttributeColorHook hook) : hook_(std::move(hook)) {}

    // Raising the generation makes the number stored in every paragraph stale, so each one asks
    // the new hook when ensure next reaches it.
    void setHook(AttributeColorHook hook) {
        hook_ = std::move(hook);
        ++generation_;
    }
    void setActive(bool active) {
        active_ = active;
        ++generation_;
    }
    // Without a hook there is nothing to ask, so the mode alone does not switch colours on.
    bool active() const { return active_ && hook_; }
    // Typing moves the codings' markers without changing which paragraphs they cover: the table
    // is shifted instead of read again, unless markers came or went or paragraphs did.
    void contentsChanged(const QTextDocument* doc, int pos, int removed, int added) {
        // A negative revision means there is no table to shift. With another number of paragraphs
        // the indexes of byBlock_ would point at the wrong ones.
        if (revision_ < 0 || byBlock_.size() != doc->blockCount()) return forget();
        for (int i = pos; i < pos + added; ++i)
            if (doc->characterAt(i) == QChar::ObjectReplacementCharacter) return forget();
        const int end = pos + removed;
        // Tests whether a start marker (at start - 1) or an end marker (at end) lay in the removed
        // range; such a span no longer has both its ends.
        for (const Span& sp : spans_) {
            if ((sp.start - 1 >= pos && sp.start - 1 < end) || (sp.end >= pos && sp.end < end)) return forget();
        }
        const int delta = added - removed;
        // For the span 11-15, three characters typed at 12 leave the start and move the end to 18.
        // Typed at 5 they move both, giving 14-18. Text put in exactly at the end marker falls
        // inside the span, text at the start marker before it.
        for (Span& sp : spans_) {
            if (sp.start - 1 >= end) sp.start += delta;
            if (sp.end >= end) sp.end += delta;
        }
        // Noting revision and length marks the shifted table as current, so refreshSpans does not
        // scan the document again after each key.
        revision_ = doc->revision();
        length_ = doc->characterCount();
    }

    // New content: the codings are read again.
    void forget() {
        revision_ = -1;
        ++generation_;
    }
    bool applying() const { return applying_; }

    // Brings the paragraphs [first, last] up to date; markDirty lays each changed one out again.
    // Returns whether any paragraph changed.
    bool ensure(QTextDocument* doc, QTextBlock first, const QTextBlock& last, bool markDirty) {
        if (!first.isValid()) return false;
        // Comes before the loop because it may raise generation_, the number the paragraphs are
        // compared with.
        if (active()) refreshSpans(doc);
        bool any = false;
        int dirtyFrom = -1, dirtyTo = -1;
        // Setting formats and marking contents dirty raise document and layout signals. The view's
        // handlers return at once while this is set; otherwise colouring would mark its own
        // paragraphs stale and ask for another repaint.
        applying_ = true;
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            if (b.userState() != generation_ && b.layout()) {
                // When colouring is off the list is empty, and setting it takes old colours away.
                // A paragraph with no colours before and none now is not touched, which spares its
                // layout.
                const QList<QTextLayout::FormatRange> ranges = active() ? rangesFor(b) : QList<QTextLayout::FormatRange>();
                if (!ranges.isEmpty() || !b.layout()->formats().isEmpty()) {
                    b.layout()->setFormats(ranges);
                    if (dirtyFrom < 0) dirtyFrom = b.position();
                    dirtyTo = b.position() + b.length();
                    any = true;
                }
                // Set even when nothing was coloured, so that the hook is not asked again at each
                // paint.
                b.setUserState(generation_);
            }
            if (b == last) break;
        }
        // One change for all: each change moves every later paragraph of the layout.
        if (markDirty && dirtyFrom >= 0) doc->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
        applying_ = false;
        return any;
    }

private:
    // Cuts the paragraph at every start and end of a bookmark and asks the hook once for each
    // piece, so nested or overlapping codings get a style of their own. In a paragraph at position
    // 0, spans 0-10 and 4-6 give the cuts 0, 4, 6, 10 and the pieces 0-4, 4-6 and 6-10.
    QList<QTextLayout::FormatRange> rangesFor(const QTextBlock& block) const {
        QList<QTextLayout::FormatRange> out;
        const int number = block.blockNumber();
        if (number >= byBlock_.size() || byBlock_[number].isEmpty()) return out;
        const QString text = block.text();
        const int bs = block.position();
        // Leaves out the paragraph separator, which block.length() counts but block.text() does
        // not hold.
        const int be = bs + block.length() - 1;
        QVector<int> cuts;
        QVector<Span> here;
        for (int i : byBlock_[number]) {
            const int a = std::max(spans_[i].start, bs), b = std::min(spans_[i].end, be);
            if (a >= b) continue;
            here.append({a, b});
            cuts.append(a);
            cuts.append(b);
        }
        std::sort(cuts.begin(), cuts.end());
        // Codings that share a boundary would otherwise leave pieces of no length.
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (int k = 0; k + 1 < cuts.size(); ++k) {
            int p = cuts[k];
            const int q = cuts[k + 1];
            // A run is told by its first character, not by a marker in front of it.
            while (p < q && text.at(p - bs) == QChar::ObjectReplacementCharacter) ++p;
            if (p == q) continue;
            // Cuts also enclose the gap between two separate codings; a piece that no span covers
            // in full keeps its plain look.
            const bool covered =
                std::any_of(here.begin(), here.end(), [&](const Span& s) { return s.start <= p && s.end >= q; });
            if (!covered) continue;
            RunStyle style;
            // The hook gets the paragraph number and the offset within it, and by returning false
            // leaves the piece without a style of its own.
            if (!hook_(number, p - bs, style)) continue;
            QTextLayout::FormatRange r;
            r.start = p - bs;
            r.length = q - p;
            if (style.background.isValid()) r.format.setBackground(style.background);
            if (style.text.isValid()) r.format.setForeground(style.text);
            if (style.bold) r.format.setFontWeight(QFont::Bold);
            out.append(r);
        }
        return out;
    }

    // Bookmarks move only when the text changes, so the table lives for one revision. When the
    // codings now cover other paragraphs than before, every paragraph is coloured anew.
    void refreshSpans(const QTextDocument* doc) {
        // The length is compared along with the revision, and an empty table always counts as
        // unread.
        if (doc->revision() == revision_ && doc->characterCount() == length_ && !byBlock_.isEmpty()) return;
        revision_ = doc->revision();
        length_ = doc->characterCount();
        spans_.clear();
        QVector<QVector<int>> byBlock(doc->blockCount());
        const QVector<MarkerAt> markers = scanMarkers(doc);
        for (const MarkerPair& p : pairBookmarks(markers)) {
            const Span s{markers[p.start].pos + 1, markers[p.end].pos};
            const int index = int(spans_.size());
            spans_.append(s);
            const int first = doc->findBlock(s.start).blockNumber();
            // Uses the last character inside rather than the end marker, so a coding whose end
            // marker opens the next paragraph does not count that paragraph as covered. The max
            // keeps an empty coding from ending before it starts.
            const int last = doc->findBlock(std::max(s.start, s.end - 1)).blockNumber();
            for (int b = first; b <= last && b < byBlock.size(); ++b) byBlock[b].append(index);
        }
        if (byBlock != byBlock_) ++generation_;
        byBlock_ = std::move(byBlock);
    }

    AttributeColorHook hook_;
    bool active_ = false;
    bool applying_ = false;
    int generation_ = 1;  // user state 0 and -1 (Qt's "none") never match
    QVector<Span> spans_;
    QVector<QVector<int>> byBlock_;
    int revision_ = -1;
    int length_ = -1;
};

TextView::TextView(RichText* model, QObject* parent)
    : QObject(parent), model_(model), highlighter_(std::make_unique<BookmarkHighlighter>(nullptr)) {
    QTextDocument* doc = model_->document();
    contentsConnection_ = connect(doc, &QTextDocument::contentsChange, this, [this](int pos, int removed, int added) {
        if (highlighter_->applying()) return;
        parStartsValid_ = false;
        highlighter_->contentsChanged(Document(), pos, removed, added);
        // The changed paragraphs take their colours again when next painted.
        const QTextDocument* d = Document();
        // If the change reaches past the last position this block is invalid and never equals b,
        // so the loop below runs to the end of the document.
        const QTextBlock last = d->findBlock(pos + added);
        for (QTextBlock b = d->findBlock(pos); b.isValid(); b = b.next()) {
            // Generations start at 1 and grow, so -1 marks the paragraph as out of date under any
            // of them.
            b.setUserState(-1);
            if (b == last) break;
        }
    });
    layoutConnection_ = connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, this,
                                [this](const QRectF&) {
                                    // Colouring happens inside Paint and makes the layout ask for
                                    // an update; passing that on would have each paint cause the
                                    // next.
                                    if (!highlighter_->applying()) changed(false);
                                });
    // A large document is laid out a part at a time (what is shown first, the rest when idle);
    // the height known so far bounds scrolling until the rest is done.
    sizeConnection_ = connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                              [this](const QSizeF& size) {
                                  knownHeight_ = size.height();
                                  if (updateDepth_ == 0)
                                      emit Updated();
                                  else
                                      pendingNotify_ = true;
                              });
    relayout();
}

// The handlers use members such as highlighter_, and members are destroyed before the QObject base
// drops its connections. Cutting them here keeps a late signal of the document from reaching a
// half-destroyed view.
TextView::~TextView() {
    disconnect(contentsConnection_);
    disconnect(layoutConnection_);
    disconnect(sizeConnection_);
}

QTextDocument* TextView::Document() const {
    return model_->document();
}

// Resets what belonged to the old content before laying out: cached paragraph starts, scroll
// offset and the remembered selection, which anchorPos takes over from the model. LoadComplete is
// sent when no update is open.
void TextView::AfterLoad() {
    parStartsValid_ = false;
    layoutComplete_ = false;
    top_ = 0;
    anchorPos();
    relayout();
    highlighter_->forget();
    if (updateDepth_ == 0) emit LoadComplete();
}

// --- Geometry -------------------------------------------------------------------------------------

int TextView::GutterWidth() const {
    if (!lineNumbers_) return 0;
    const QFontMetrics fm(Document()->defaultFont());
    // Counting lines would lay out the whole document; paragraphs bound the width well enough.
    const int digits = std::max(4, int(QString::number(Document()->blockCount()).size()) + 1);
    // 250 paragraphs get the minimum of 4 digits, 12,000 get 6. The 10 extra pixels hold the
    // dividing line and the gap between it and the right-aligned numbers.
    return fm.horizontalAdvance(QLatin1Char('9')) * digits + 10;
}

// The client x at which document x 0 is drawn. On pages the paper is centred with at least 8
// pixels beside it. With a client 1000 wide, no gutter, 100 percent, paper of 794 pixels, a left
// margin of 96 and a document margin of 4, this gives 103 + 92 = 195. The document margin is taken
// off because the layout already includes it in its own x.
double TextView::leftOrigin() const {
    const double z = zoom_ / 100.0;
    double x = GutterWidth();
    if (mode_ == LayoutMode::Page) {
        const double free = client_.width() - x - px(page_.widthTwips) * z;
        x += std::max(8.0, free / 2);
        x += (px(page_.marginLeft) - Document()->documentMargin()) * z;
    }
    return x;
}

// Meaningful in page layout alone: in draft layout relayout sets the height to -1, meaning no
// pages.
double TextView::contentHeightPerPage() const {
    return Document()->pageSize().height();
}

// In layout pixels before zoom: one sheet of paper and the gap to the next.
double TextView::pageStride() const {
    return px(page_.heightTwips) + kPageGap;
}

// The layout stacks pages directly, one contentHeightPerPage after another; on screen each has
// paper margins and a gap. With 939 pixels of content, a stride of 1135, a top margin of 96 and a
// document margin of 4, y 1000 lies 61 into the second page and comes out at 12 + 1135 + 92 + 61 =
// 1300 before zoom and scrolling.
QPointF TextView::docToClient(QPointF d) const {
    const double z = zoom_ / 100.0;
    double y = d.y();
    if (mode_ == LayoutMode::Page) {
        const double h = contentHeightPerPage();
        const double page = std::floor(d.y() / h);
        y = kPageGap + page * pageStride() + px(page_.marginTop) - Document()->documentMargin() + (d.y() - page * h);
    }
    return {leftOrigin() + d.x() * z, y * z - top_};
}

// The inverse of docToClient: with the same page, 1300 leads back to 1000. Points on the paper's
// margins or between sheets have no place in the document, so they are moved to the nearest edge
// of that page's text; stopping half a pixel short keeps them off the next page.
QPointF TextView::clientToDoc(QPointF c) const {
    const double z = zoom_ / 100.0;
    const double x = (c.x() - leftOrigin()) / z;
    double y = (c.y() + top_) / z;
    if (mode_ == LayoutMode::Page) {
        const double h = contentHeightPerPage();
        const double page = std::max(0.0, std::floor((y - kPageGap) / pageStride()));
        const double inPage = y - kPageGap - page * pageStride() - (px(page_.marginTop) - Document()->documentMargin());
        y = page * h + std::clamp(inPage, 0.0, h - 0.5);
    }
    return {x, y};
}

// Brings the layout in line with mode, page, zoom, client size and text direction; the setters of
// these call it after storing their value. It lays out as far as the view reaches, then pulls the
// scroll offset back into range.
void TextView::relayout() {
    QTextDocument* doc = Document();
    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(rightToLeft_ ? Qt::RightToLeft : Qt::LeftToRight);
    // Set only on a real change, since a new default option has the whole document laid out again.
    if (option.textDirection() != doc->defaultTextOption().textDirection()) doc->setDefaultTextOption(option);
    const double z = zoom_ / 100.0;
    const double margin = doc->documentMargin();
    QSizeF size;
    if (mode_ == LayoutMode::Draft) {
        // The width is divided by the zoom because the painter scales it up later: 800 client
        // pixels at 200 percent leave 400 for the layout. At least 40 are kept for a tiny window;
        // the height of -1 turns paging off.
        size = QSizeF(std::max(40.0, (client_.width() - GutterWidth()) / z), -1);
    } else {
        // Qt takes the document margin off inside the page size, so it is added on both sides to
        // leave exactly the space between the paper's margins for text.
        size = QSizeF(px(page_.widthTwips - page_.marginLeft - page_.marginRight) + 2 * margin,
                      px(page_.heightTwips - page_.marginTop - page_.marginBottom) + 2 * margin);
    }
    // A new page size discards the layout done so far. Scrolling, or a new window height in draft
    // layout, leaves the size equal and so costs nothing here.
    if (doc->pageSize() != size) {
        doc->setPageSize(size);
        layoutComplete_ = false;
    }
    layOutTo(top_ + client_.height());
    top_ = std::clamp(top_, 0, std::max(0, ContentHeight() - client_.height()));
    changed(false);
}

// In client pixels. In draft layout it rests on the height known so far and can grow while the
// rest is laid out; on pages it counts the gap above the first sheet and one stride per page.
int TextView::ContentHeight() const {
    const double z = zoom_ / 100.0;
    if (mode_ == LayoutMode::Page) return int(std::ceil((kPageGap + pageCount() * pageStride()) * z));
    return int(std::ceil(knownHeight_ * z));
}

// Asking for the document's size makes Qt finish the layout, so this can take long on a large
// document.
void TextView::FinishLayout() {
    knownHeight_ = Document()->size().height();
    layoutComplete_ = true;
    changed(false);
}

// The small amount taken off keeps a height of exactly two pages, a hair over through rounding,
// from counting as three. An empty document still has one page.
int TextView::pageCount() const {
    return std::max(1, int(std::ceil(knownHeight_ / contentHeightPerPage() - 1e-9)));
}

// Makes the layout go as far as a client offset, by hit-testing there, and updates knownHeight_.
// On pages the target is the end of the page showing at that offset: with a stride of 1135 and 939
// of content, 1300 lies on the second page and leads to document y 1878.
void TextView::layOutTo(int clientBottom) {
    const double z = zoom_ / 100.0;
    double y = clientBottom / z;
    if (mode_ == LayoutMode::Page) {
        const double page = std::floor(y / pageStride());
        y = (page + 1) * contentHeightPerPage();
    }
    const QTextDocument* doc = Document();
    const int pos = doc->documentLayout()->hitTest(QPointF(0, y), Qt::FuzzyHit);
    if (pos < 0) return;
    const QTextBlock block = doc->findBlock(pos);
    if (!block.next().isValid()) {
        knownHeight_ = doc->size().height();  // everything is laid out by now
        return;
    }
    // Short of the last paragraph the bottom reached is a lower bound, so it may raise the known
    // height but never lower it.
    knownHeight_ = std::max(knownHeight_, doc->documentLayout()->blockBoundingRect(block).bottom());
}

void TextView::SetClientSize(QSize size) {
    if (size == client_) return;
    client_ = size;
    relayout();
}

void TextView::SetTopOffset(int offset) {
    // Going down needs the layout there first, as the clamp below would otherwise stop at the
    // height known so far. Going up meets parts laid out before.
    if (offset > top_) layOutTo(offset + client_.height());
    const int clamped = std::clamp(offset, 0, std::max(0, ContentHeight() - client_.height()));
    if (clamped == top_) return;
    top_ = clamped;
    changed(false);
}

void TextView::ScrollBy(int dy) {
    SetTopOffset(top_ + dy);
}

void TextView::ScrollToPosition(int pos) {
    const LineRect r = LineRectOf(pos);
    if (!r.valid) return;
    // Scrolls the least that shows the line: one above the view goes to its top edge, one below to
    // its bottom edge, and one fully inside causes no move.
    if (r.top < 0)
        SetTopOffset(top_ + r.top);
    else if (r.top + r.height > client_.height())
        SetTopOffset(top_ + r.top + r.height - client_.height());
}

void TextView::SetZoom(int percent) {
    percent = std::clamp(percent, 10, 500);
    if (percent == zoom_) return;
    // The offset is in zoomed pixels, so scaling it keeps about the same text at the top: 300 at
    // 100 percent becomes 450 at 150.
    const double ratio = double(percent) / zoom_;
    zoom_ = percent;
    top_ = int(std::lround(top_ * ratio));
    relayout();
}

void TextView::SetLayout(LayoutMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    // Offsets in one mode say nothing about the other, where gaps and margins stand between the
    // lines, so the view starts from the top.
    top_ = 0;
    relayout();
}

void TextView::SetPage(const PageSettings& page) {
    if (page == page_) return;
    page_ = page;
    relayout();
}

void TextView::SetLineNumbers(bool on) {
    if (on == lineNumbers_) return;
    lineNumbers_ = on;
    relayout();
}

void TextView::SetRightToLeft(bool on) {
    if (on == rightToLeft_) return;
    rightToLeft_ = on;
    relayout();
}

// Calls may be nested; signals are held back until the outermost EndUpdate.
void TextView::BeginUpdate() {
    ++updateDepth_;
}

void TextView::EndUpdate() {
    // An EndUpdate without its BeginUpdate is ignored, so the depth cannot go negative.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    if (pendingSelection_) {
        pendingSelection_ = false;
        emit SelectionChanged();
    }
    if (pendingNotify_) {
        pendingNotify_ = false;
        emit Updated();
    }
    // Sent without a pending flag: Paint draws nothing while an update is open, so a repaint asked
    // for meanwhile may have left the area blank.
    emit RepaintRequested();
}

// The way out for state changes: SelectionChanged, then Updated, then RepaintRequested, the order
// EndUpdate keeps as well. During an update they are only noted, so many changes end in one signal
// of each kind.
void TextView::changed(bool selectionMoved) {
    if (updateDepth_ > 0) {
        pendingNotify_ = true;
        pendingSelection_ = pendingSelection_ || selectionMoved;
        return;
    }
    if (selectionMoved) emit SelectionChanged();
    emit Updated();
    emit RepaintRequested();
}

// --- Hit testing ----------------------------------------------------------------------------------

namespace {

// The block and line under a document point, nearest where the point is beside the text.
bool lineAt(const QTextDocument* doc, QPointF d, QTextBlock& block, QTextLine& line) {
    const int near = doc->documentLayout()->hitTest(d, Qt::FuzzyHit);
    if (near < 0) return false;
    block = doc->findBlock(near);
    if (!block.isValid() || !block.layout()) return false;
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    const double y = d.y() - br.top();
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine l = layout->lineAt(i);
        // The last line also takes points below it, so a paragraph with lines always yields one.
        // Callers that need the point to lie on the line check its height themselves.
        if (y < l.y() + l.height() || i == layout->lineCount() - 1) {
            line = l;
            return true;
        }
    }
    return false;
}

}  // namespace

int TextView::PositionAt(QPointF client) const {
    const QTextDocument* doc = Document();
    const QPointF d = clientToDoc(client);
    QTextBlock block;
    QTextLine line;
    if (!lineAt(doc, d, block, line)) return -1;
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    const double x = d.x() - br.left();
    // The character whose caret span holds x. Caret positions split ligatures evenly, so each
    // character of a ligature is found on its own part of the glyph; markers span nothing.
    const int nearest = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
    const int first = line.textStart(), end = line.textStart() + line.textLength();
    // xToCursor gives the nearer caret position, so the character under x may lie on either side
    // of it. Two steps each way also get past markers, which have no width and so never hold x.
    for (int i : {nearest, nearest - 1, nearest + 1, nearest - 2, nearest + 2}) {
        if (i < first || i >= end) continue;
        // In right-to-left text the caret after a character lies left of the one before it, hence
        // min and max.
        const double a = line.cursorToX(i), b = line.cursorToX(i + 1);
        if (x >= std::min(a, b) && x < std::max(a, b)) return block.position() + i;
    }
    // Reached when x lies beside the text, as in the margin: the answer is the nearest character
    // of the line, and in an empty paragraph its separator.
    return std::min(block.position() + std::clamp(nearest, first, std::max(first, end - 1)),
                    block.position() + block.length() - 1);
}

namespace {

// The picture whose float covers a document point, among a frame's children; -1 for none.
int floatingPictureAt(const QTextDocument* doc, const QTextFrame* frame, QPointF d) {
    for (QTextFrame* child : frame->childFrames()) {
        if (child->firstPosition() > child->lastPosition()) {  // a picture's own layout object
            // Pictures standing in the text are left to PictureAt, which finds them through their
            // line.
            if (child->frameFormat().position() != QTextFrameFormat::InFlow &&
                doc->documentLayout()->frameBoundingRect(child).contains(d))
                return child->lastPosition();
            continue;
        }
        // Tables and other frames are searched for pictures floating inside them.
        if (const int inner = floatingPictureAt(doc, child, d); inner >= 0) return inner;
    }
    return -1;
}

}  // namespace

int TextView::PictureAt(QPointF client) const {
    const QTextDocument* doc = Document();
    // Floating pictures come first, since they cover places that the line search would give to the
    // text beneath or beside them.
    const QPointF d = clientToDoc(client);
    if (const int floating = floatingPictureAt(doc, doc->rootFrame(), d); floating >= 0 && model_->IsPicture(floating))
        return floating;
    QTextBlock block;
    QTextLine line;
    if (!lineAt(doc, d, block, line)) return -1;
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    const double x = d.x() - br.left(), y = d.y() - br.top();
    // lineAt also answers for points above or below the text, and a click there must not count as
    // a hit on a picture.
    if (y < line.y() || y >= line.y() + line.height()) return -1;
    const QString text = block.text();
    const int end = std::min(int(text.size()), line.textStart() + line.textLength());
    for (int i = line.textStart(); i < end; ++i) {
        if (text[i] != QChar::ObjectReplacementCharacter || !model_->IsPicture(block.position() + i)) continue;
        const double a = line.cursorToX(i), b = line.cursorToX(i + 1);
        if (x >= std::min(a, b) && x < std::max(a, b)) return block.position() + i;
    }
    return -1;
}

bool TextView::SelectPictureAt(QPointF client) {
    const int pos = PictureAt(client);
    if (pos < 0) return false;
    desiredX_ = -1;
    dragging_ = false;
    // A picture is one character, so the selection has length 1; the memos put the caret behind
    // it, and Shift with an arrow key extends from the picture's front.
    model_->SetSelection(pos, 1);
    anchorMemo_ = pos;
    caretMemo_ = pos + 1;
    changed(true);
    return true;
}

int TextView::ParagraphAt(QPointF client) const {
    const QTextDocument* doc = Document();
    const QPointF d = clientToDoc(client);
    const int pos = doc->documentLayout()->hitTest(d, Qt::FuzzyHit);
    if (pos < 0) return -1;
    const QTextBlock block = doc->findBlock(pos);
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    // The hit test answers with the nearest paragraph even for a point below the text, so the
    // point is checked against the paragraph's own height.
    if (d.y() < br.top() || d.y() >= br.bottom()) return -1;
    return block.blockNumber();
}

bool TextView::HyperlinkAt(QPointF client, QString& target, QString& text) const {
    target.clear();
    text.clear();
    const int pos = PositionAt(client);
    if (pos < 0) return false;
    // A link covers [pos, pos + len), so the character right behind it no longer belongs to it.
    // Both results are cleared above and stay empty when no link is found.
    for (const HyperlinkSpan& h : model_->Hyperlinks()) {
        if (pos >= h.pos && pos < h.pos + h.len) {
            target = h.target;
            text = h.text;
            return true;
        }
    }
    return false;
}

LineRect TextView::LineRectOf(int pos) const {
    const QTextDocument* doc = Document();
    // characterCount includes the final paragraph separator, so the last valid position is one
    // less than the count.
    if (pos < 0 || pos >= doc->characterCount()) return {};
    const QTextBlock block = doc->findBlock(pos);
    const QTextLayout* layout = block.layout();
    if (!layout) return {};
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    const QTextLine line = layout->lineForTextPosition(pos - block.position());
    if (!line.isValid()) return {};
    const QPointF top = docToClient(QPointF(br.left(), br.top() + line.y()));
    const double z = zoom_ / 100.0;
    // The top is rounded down and the height up, so the rectangle is not smaller than the drawn
    // line at fractional zooms.
    return {int(std::floor(top.y())), int(std::ceil(line.height() * z)), true};
}

QRect TextView::CaretRect(int pos) const {
    const QTextDocument* doc = Document();
    if (pos < 0 || pos >= doc->characterCount()) return {};
    const QTextBlock block = doc->findBlock(pos);
    const QTextLayout* layout = block.layout();
    if (!layout) return {};
    const QRectF br = doc->documentLayout()->blockBoundingRect(block);
    const QTextLine line = layout->lineForTextPosition(pos - block.position());
    if (!line.isValid()) return {};
    const double x = line.cursorToX(pos - block.position());
    const QPointF at = docToClient(QPointF(br.left() + x, br.top() + line.y()));
    const double z = zoom_ / 100.0;
    // One pixel wide at every zoom; only the height follows the line.
    return QRect(int(std::floor(at.x())), int(std::floor(at.y())), 1, int(std::ceil(line.height() * z)));
}

int TextView::ParagraphStart(int paragraph) const {
    // The starts are read from the model once and kept until the contents change or a new document
    // is loaded, since callers may ask for many paragraphs in a row. A number outside the list
    // gives -1.
    if (!parStartsValid_) {
        parStarts_ = model_->PositionOfAllParagraphs();
        parStartsValid_ = true;
    }
    if (paragraph < 0 || paragraph >= parStarts_.size()) return -1;
    return parStarts_[paragraph];
}

// --- Painting -------------------------------------------------------------------------------------

void TextView::SetHighlightMode(int mode) {
    if (mode == highlightMode_) return;
    highlightMode_ = mode;
    RefreshHighlighting();
}

void TextView::SetAttributeColorHook(AttributeColorHook hook) {
    hook_ = std::move(hook);
    RefreshHighlighting();
}

void TextView::RefreshHighlighting() {
    // A new generation: every paragraph asks the hook again when it is next painted.
    highlighter_->setHook(hook_);
    highlighter_->setActive(highlightMode_ > 0);
    // Nothing is coloured here; the repaint this asks for leads to colourShownParagraphs.
    changed(false);
}

void TextView::colourShownParagraphs(const QRect& clip) const {
    QTextDocument* doc = Document();
    if (mode_ == LayoutMode::Page) {
        // A paragraph laid out again on its own ignores its page break, so on pages every
        // paragraph takes its colours first and the pages are then laid out anew (lazily).
        if (highlighter_->ensure(doc, doc->begin(), doc->lastBlock(), false)) {
            // The size ends as it was; the detour over a height one pixel larger has the whole
            // document laid out again with its colours in place.
            const QSizeF size = doc->pageSize();
            doc->setPageSize(QSizeF(size.width(), size.height() + 1));
            doc->setPageSize(size);
        }
        return;
    }
    if (highlighter_->active() && !layoutComplete_) {
        // Colours set while the layout is still being done a part at a time are not taken up,
        // so the rest is laid out first (once per load; normally done already while idle).
        knownHeight_ = doc->size().height();
        layoutComplete_ = true;
    }
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    // Colours just the paragraphs between the first and last rows of the clip. The fuzzy hit takes
    // the nearest paragraph where a row falls between two, and the extra pixel takes in one
    // touched by the last row.
    const int from = layout->hitTest(clientToDoc(QPointF(0, clip.top())), Qt::FuzzyHit);
    const int to = layout->hitTest(clientToDoc(QPointF(0, clip.bottom() + 1)), Qt::FuzzyHit);
    if (from < 0 || to < 0) return;
    highlighter_->ensure(doc, doc->findBlock(from), doc->findBlock(to), true);
}

void TextView::SetFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    // Focus decides whether the caret is drawn and changes nothing in size or content, so a
    // repaint is enough.
    if (updateDepth_ == 0) emit RepaintRequested();
}

namespace {


// Qt does not draw these borders, as they are properties of our own on the block format. Painter
// and clip are in document coordinates, so the frame scales with zoom and printing.
void drawBorders(const QTextDocument* doc, QPainter* painter, const QRectF& docClip) {
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        if (!f.hasProperty(kBorderWidthProperty)) continue;
        const int w = f.intProperty(kBorderWidthProperty);
        if (w <= 0) continue;
        const QRectF r = layout->blockBoundingRect(b);
        if (!r.intersects(docClip)) continue;
        QPen pen(f.colorProperty(kBorderColorProperty));
        // 30 twips give a pen of 2 layout pixels; anything under 15 is drawn 1 pixel wide so that
        // it stays visible.
        pen.setWidthF(std::max(1.0, px(w)));
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
}

}  // namespace

void TextView::Paint(QPainter* painter, const QRect& clip) const {
    if (updateDepth_ > 0) return;
    // Must come before anything is measured or drawn, as bold codings can change line breaks and
    // heights.
    colourShownParagraphs(clip);
    const QTextDocument* doc = Document();
    const double z = zoom_ / 100.0;
    const int gutter = GutterWidth();
    painter->save();
    painter->fillRect(clip, mode_ == LayoutMode::Page ? QColor(0xc8, 0xc8, 0xc8) : QColor(Qt::white));

    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    const int caret = caretPos(), anchor = anchorPos();
    // The value -1 draws no caret: it shows only with the focus and without a selection.
    ctx.cursorPosition = (focused_ && anchor == caret) ? caret : -1;
    if (anchor != caret) {
        QAbstractTextDocumentLayout::Selection sel;
        sel.cursor = QTextCursor(const_cast<QTextDocument*>(doc));
        sel.cursor.setPosition(anchor);
        sel.cursor.setPosition(caret, QTextCursor::KeepAnchor);
        sel.format.setBackground(QColor(0x33, 0x66, 0xcc));
        sel.format.setForeground(Qt::white);
        ctx.selections.append(sel);
    }

    // Keeps scrolled text out of the line-number column.
    const QRect textClip = clip.intersected(QRect(gutter, 0, std::max(0, client_.width() - gutter), client_.height()));
    if (!textClip.isEmpty()) {
        painter->setClipRect(textClip);
        if (mode_ == LayoutMode::Draft) {
            painter->save();
            // The move comes before the scaling, so it is in client pixels. ctx.clip has to be in
            // document coordinates and so undoes both; it lets the layout skip what lies outside.
            painter->translate(leftOrigin(), -top_);
            painter->scale(z, z);
            ctx.clip = QRectF((textClip.left() - leftOrigin()) / z, (textClip.top() + top_) / z,
                              textClip.width() / z, textClip.height() / z);
            doc->documentLayout()->draw(painter, ctx);
            drawBorders(doc, painter, ctx.clip);
            painter->restore();
        } else {
            const double h = contentHeightPerPage();
            const double margin = doc->documentMargin();
            // Goes back from the text's origin to the paper's left edge by undoing the last step
            // of leftOrigin: 195 - 92 = 103 in the example there.
            const double pageLeft = leftOrigin() - (px(page_.marginLeft) - margin) * z;
            const int pages = pageCount();
            // Draws just the sheets that the clip touches. Leaving the gap out of the second
            // formula can at most take in one sheet more, and pages - 1 bounds it.
            const int first = std::max(0, int(((textClip.top() + top_) / z - kPageGap) / pageStride()));
            const int last = std::min(pages - 1, int(((textClip.bottom() + top_) / z) / pageStride()));
            for (int i = first; i <= last; ++i) {
                const double pageTop = (kPageGap + i * pageStride()) * z - top_;
                const QRectF paper(pageLeft, pageTop, px(page_.widthTwips) * z, px(page_.heightTwips) * z);
                painter->fillRect(paper.translated(2, 2), QColor(0x90, 0x90, 0x90));
                painter->fillRect(paper, Qt::white);
                painter->save();
                const QRectF docRect(0, i * h, doc->pageSize().width(), h);
                // Puts the origin at the text area of this sheet, scales, then moves the layout up
                // by i pages, so that the stretch from i * h to (i + 1) * h lands on sheet i.
                painter->translate(leftOrigin(), pageTop + (px(page_.marginTop) - margin) * z);
                painter->scale(z, z);
                painter->translate(0, -i * h);
                // Intersecting keeps the clip set above in force; replacing it would let a page
                // paint over the gutter. The clip also cuts off lines of the neighbouring pages,
                // which the same layout holds.
                painter->setClipRect(docRect, Qt::IntersectClip);
                ctx.clip = docRect;
                doc->documentLayout()->draw(painter, ctx);
                drawBorders(doc, painter, docRect);
                painter->restore();
            }
        }
        // The text clip leaves out the gutter, so it has to go before the numbers are painted.
        painter->setClipping(false);
    }
    if (gutter > 0) paintGutter(painter, clip);
    painter->restore();
}

void TextView::paintGutter(QPainter* painter, const QRect& clip) const {
    const int gutter = GutterWidth();
    const QRect area(0, 0, gutter, client_.height());
    if (!area.intersects(clip)) return;
    painter->fillRect(area, QColor(0xf0, 0xf0, 0xf0));
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawLine(gutter - 1, 0, gutter - 1, client_.height());
    const QTextDocument* doc = Document();
    const QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QFont font = doc->defaultFont();
    // The numbers follow the zoom but stop shrinking at 4 points.
    font.setPointSizeF(std::max(4.0, font.pointSizeF() * zoom_ / 100.0));
    painter->setFont(font);
    const double z = zoom_ / 100.0;
    // Numbers count laid-out lines through the whole document, so paragraphs above the view are
    // passed one by one to add up their lines, though nothing is drawn for them.
    int number = 1;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* tl = b.layout();
        if (!tl) continue;
        const QRectF br = layout->blockBoundingRect(b);
        const QPointF top = docToClient(br.topLeft());
        if (top.y() > client_.height()) break;
        // On pages a paragraph may run over a page break, where gap and margins push its end
        // further down than its height tells; twice the height allows for that. Lines that turn
        // out to lie outside are skipped one by one below.
        if (top.y() + br.height() * z * (mode_ == LayoutMode::Page ? 2 : 1) < 0) {
            number += tl->lineCount();
            continue;
        }
        for (int i = 0; i < tl->lineCount(); ++i, ++number) {
            const QTextLine line = tl->lineAt(i);
            const QPointF at = docToClient(QPointF(br.left(), br.top() + line.y()));
            const QRectF cell(0, at.y(), gutter - 5, line.height() * z);
            if (cell.bottom() < 0 || cell.top() > client_.height()) continue;
            painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
        }
    }
}

QImage TextView::RenderToImage() const {
    // A client area of no size would make a null image, which a painter cannot use, so at least
    // one pixel is made.
    QImage image(client_.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    Paint(&p, QRect(QPoint(0, 0), client_));
    return image;
}

int TextView::Print(QPagedPaintDevice* device) const {
    // Works on a copy, since the colours, the margin and the printer's page size would otherwise
    // upset the layout on screen.
    const std::unique_ptr<QTextDocument> copy = model_->CloneDocument();
    // 20 twips make a point: paper 12,240 twips wide is 612 points.
    const QPageSize size(QSizeF(page_.widthTwips / 20.0, page_.heightTwips / 20.0), QPageSize::Point);
    device->setPageLayout(QPageLayout(size, QPageLayout::Portrait,
                                      QMarginsF(page_.marginLeft / 20.0, page_.marginTop / 20.0,
                                                page_.marginRight / 20.0, page_.marginBottom / 20.0),
                                      QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(device)) return 0;
    // Layout stays at 96 units per inch and the painter scales it up: a device of 1200 dots per
    // inch gives 12.5. The body is the device's area inside its margins, expressed in layout
    // units.
    const double scale = device->logicalDpiY() / 96.0;
    const QSizeF body(device->width() / scale, device->height() / scale);
    // The device's page layout already supplies the margins; the document's own would be added to
    // them.
    copy->setDocumentMargin(0);
    // Colours first: a paragraph laid out again on its own ignores its page break, so the
    // pages are laid out once, after the colours are in.
    if (highlightMode_ > 0 && hook_) {
        BookmarkHighlighter colours(hook_);
        colours.setActive(true);
        colours.ensure(copy.get(), copy->begin(), copy->lastBlock(), false);
    }
    copy->setPageSize(body);
    const int pages = copy->pageCount();
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.palette.setColor(QPalette::Text, Qt::black);
    for (int i = 0; i < pages; ++i) {
        // Beginning the painter has opened the first page, so a new one is asked for from the
        // second on.
        if (i > 0) device->newPage();
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -i * body.height());
        const QRectF docRect(0, i * body.height(), body.width(), body.height());
        painter.setClipRect(docRect);
        ctx.clip = docRect;
        copy->documentLayout()->draw(&painter, ctx);
        drawBorders(copy.get(), &painter, docRect);
        painter.restore();
    }
    painter.end();
    return pages;
}

// --- Selection and editing ----------------------------------------------------------------------

// The model keeps the selection as start and length; the view adds its direction. When the
// model's selection was set from outside, the view takes it over with the caret at its end.
int TextView::anchorPos() const {
    // The memos are checked against the model rather than cleared by it. Anchor 8 and caret 5 fit
    // a selection of start 5 and length 3 and are kept, caret at the front; if the model now says
    // length 4, they become 5 and 9. The const_cast lets const callers refresh them.
    auto* self = const_cast<TextView*>(this);
    const int s = model_->SelStart(), l = model_->SelLength();
    if (std::min(self->anchorMemo_, self->caretMemo_) != s || std::abs(self->caretMemo_ - self->anchorMemo_) != l) {
        self->anchorMemo_ = s;
        self->caretMemo_ = s + l;
    }
    return anchorMemo_;
}

int TextView::caretPos() const {
    // Called for its effect: it brings the memos up to date with the model before the caret is
    // read.
    anchorPos();
    return caretMemo_;
}

// Moves the caret, with extend keeping the anchor. With the anchor at 10 and a move to 4 the model
// gets start 4 and length 6, and the view keeps anchor 10 and caret 4. The selection is read back
// from the model instead of being taken as set, so the memos match what it holds.
void TextView::moveCaret(int pos, bool extend) {
    pos = std::clamp(pos, 0, std::max(0, Document()->characterCount() - 1));
    const int anchor = extend ? anchorPos() : pos;
    model_->SetSelection(std::min(anchor, pos), std::abs(pos - anchor));
    const int s = model_->SelStart(), e = s + model_->SelLength();
    anchorMemo_ = anchor <= pos ? s : e;
    caretMemo_ = anchor <= pos ? e : s;
    ScrollToPosition(caretMemo_);
    changed(true);
}

// One step of the caret as the user sees it: markers in the way are passed, then one character,
// counting both halves of a surrogate pair. With a marker at 1 and a letter at 2, a step right
// from 1 ends at 3. The result stays between 0 and the final separator.
int TextView::stepOverMarkers(int pos, int direction) const {
    const QTextDocument* doc = Document();
    const int last = doc->characterCount() - 1;
    if (direction > 0) {
        while (pos < last && isMarkerAt(doc, pos)) ++pos;
        if (pos < last) ++pos;
        if (pos < last && doc->characterAt(pos).isLowSurrogate()) ++pos;
    } else {
        while (pos > 0 && isMarkerAt(doc, pos - 1)) --pos;
        if (pos > 0) --pos;
        if (pos > 0 && doc->characterAt(pos).isLowSurrogate()) --pos;
    }
    return pos;
}

int TextView::visualLineMove(int pos, int lines) const {
    const QTextDocument* doc = Document();
    QTextBlock block = doc->findBlock(pos);
    if (!block.layout()) return pos;
    QTextLine line = block.layout()->lineForTextPosition(pos - block.position());
    if (!line.isValid()) return pos;
    // The remembered column wins over the caret's own, so a move through a short line does not
    // lose it.
    const double x = desiredX_ >= 0 ? desiredX_ : line.cursorToX(pos - block.position());
    int index = line.lineNumber() + lines;
    while (index < 0) {
        block = block.previous();
        if (!block.isValid() || !block.layout()) return 0;
        index += block.layout()->lineCount();
    }
    // The same downwards: the lines of each paragraph passed are taken off until the number falls
    // inside one. Past the end, the last position is the answer.
    while (index >= block.layout()->lineCount()) {
        index -= block.layout()->lineCount();
        block = block.next();
        if (!block.isValid() || !block.layout()) return doc->characterCount() - 1;
    }
    const QTextLine target = block.layout()->lineAt(index);
    return block.position() + target.xToCursor(x);
}

int TextView::pageMove(int pos, int direction) {
    // Taken before scrolling: the new caret is the text that then stands at the same place in the
    // client area, so the caret seems to stay put while the text moves.
    const QRect caret = CaretRect(pos);
    // A page is 20 pixels less than the view, so some text stays in sight as a guide; a very low
    // view still moves by one pixel.
    const int step = std::max(1, client_.height() - 20) * direction;
    ScrollBy(step);
    const int target = Document()->documentLayout()->hitTest(
        clientToDoc(QPointF(caret.x(), std::clamp(caret.y() + caret.height() / 2, 0, client_.height() - 1))),
        Qt::FuzzyHit);
    return target < 0 ? pos : target;
}

bool TextView::ReadOnly() const {
    return model_->ReadOnly();
}

void TextView::SetReadOnly(bool value) {
    model_->SetReadOnly(value);
}

// Removes one visible character next to the caret and leaves the markers between them alone. With
// the caret at 5, a marker at 5 and a letter at 6, Delete removes 6 to 7. Returns false when
// nothing is left on that side or the model refuses.
bool TextView::deleteChar(bool forward) {
    const int caret = caretPos();
    const QTextDocument* doc = Document();
    int from, to;
    if (forward) {
        from = caret;
        while (from < doc->characterCount() - 1 && isMarkerAt(doc, from)) ++from;
        if (from >= doc->characterCount() - 1) return false;
        to = stepOverMarkers(from, 1);
    } else {
        to = caret;
        while (to > 0 && isMarkerAt(doc, to - 1)) --to;
        if (to == 0) return false;
        from = stepOverMarkers(to, -1);
    }
    // The range holds one character and never a marker, so no coding loses an end.
    if (!model_->ReplaceText(from, to - from, QString())) return false;
    anchorMemo_ = caretMemo_ = model_->SelStart();
    ScrollToCaret();
    changed(true);
    return true;
}

// The caret is read back from the model, which decides where it stands after the insertion. The
// column kept for up and down is forgotten, since typing moves the caret sideways.
bool TextView::typeText(const QString& text) {
    if (!model_->InsertText(text)) return false;
    anchorMemo_ = caretMemo_ = model_->SelStart();
    desiredX_ = -1;
    ScrollToCaret();
    changed(true);
    return true;
}

// Returns whether the key was used up. Editing keys count as used even when the model refuses the
// change, so they do not go on to the owner as something else.
bool TextView::KeyPress(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const int caret = caretPos();
    const QTextDocument* doc = Document();
    // The column outlives a series of vertical moves and ends with any other key.
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        desiredX_ = -1;
    auto wordMove = [&](QTextCursor::MoveOperation op) {
        QTextCursor c(const_cast<QTextDocument*>(doc));
        c.setPosition(caret);
        c.movePosition(op);
        return c.position();
    };
    auto lineEdge = [&](bool end) {
        const QTextBlock block = doc->findBlock(caret);
        if (!block.layout()) return caret;
        const QTextLine line = block.layout()->lineForTextPosition(caret - block.position());
        if (!line.isValid()) return caret;
        int p = block.position() + (end ? line.textStart() + line.textLength() : line.textStart());
        // A wrapped line ends before the blank that starts the next one.
        if (end && line.lineNumber() + 1 < block.layout()->lineCount()) --p;
        return p;
    };
    switch (key) {
        case Qt::Key_Left:
            moveCaret(ctrl ? wordMove(QTextCursor::PreviousWord) : stepOverMarkers(caret, -1), shift);
            return true;
        case Qt::Key_Right:
            moveCaret(ctrl ? wordMove(QTextCursor::NextWord) : stepOverMarkers(caret, 1), shift);
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Taken at the first up or down of a series: from column 200 through a line that ends
            // at 50, the caret is back at 200 on the next long line.
            if (desiredX_ < 0) {
                const QTextBlock b = doc->findBlock(caret);
                const QTextLine l = b.layout() ? b.layout()->lineForTextPosition(caret - b.position()) : QTextLine();
                desiredX_ = l.isValid() ? int(l.cursorToX(caret - b.position())) : 0;
            }
            moveCaret(visualLineMove(caret, key == Qt::Key_Up ? -1 : 1), shift);
            return true;
        }
        case Qt::Key_Home:
            moveCaret(ctrl ? 0 : lineEdge(false), shift);
            return true;
        case Qt::Key_End:
            moveCaret(ctrl ? doc->characterCount() - 1 : lineEdge(true), shift);
            return true;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            moveCaret(pageMove(caret, key == Qt::Key_PageUp ? -1 : 1), shift);
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (model_->SelLength() > 0) {
                // Deleting with a selection removes the selection as a whole; single characters go
                // through deleteChar, which spares the markers.
                if (!model_->ReplaceSelection(QString())) return true;
                anchorMemo_ = caretMemo_ = model_->SelStart();
                changed(true);
                return true;
            }
            deleteChar(key == Qt::Key_Delete);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A line separator breaks the line but stays within the paragraph; Enter alone hands
            // the model a carriage return.
            typeText(shift ? QString(QChar::LineSeparator) : QStringLiteral("\r"));
            return true;
        case Qt::Key_Tab:
            // Ctrl+Tab is left to the owner, while Tab alone is typed as a character.
            if (ctrl) return false;
            typeText(QStringLiteral("\t"));
            return true;
        default:
            break;
    }
    // AltGr arrives as Ctrl and Alt together on Windows, so with Alt held the key falls through to
    // the text below; otherwise characters typed with AltGr would be taken for commands.
    if (ctrl && !(modifiers & Qt::AltModifier)) {
        switch (key) {
            case Qt::Key_A:
                model_->SelectAll();
                anchorMemo_ = model_->SelStart();
                caretMemo_ = anchorMemo_ + model_->SelLength();
                changed(true);
                return true;
            case Qt::Key_C:
            case Qt::Key_Insert:
                Copy();
                return true;
            case Qt::Key_X:
                Cut();
                return true;
            case Qt::Key_V:
                Paste();
                return true;
            case Qt::Key_Z:
                shift ? Redo() : Undo();
                return true;
            case Qt::Key_Y:
                Redo();
                return true;
            default:
                return false;
        }
    }
    // Keys such as Escape can carry a control character as text, which must not be typed. The
    // result is true even if the model refuses, as the key was meant as input.
    if (!text.isEmpty() && text.at(0).isPrint()) return typeText(text) || true;
    return false;
}

void TextView::MousePress(QPointF client, Qt::KeyboardModifiers modifiers, int clickCount) {
    const QTextDocument* doc = Document();
    const QPointF d = clientToDoc(client);
    int pos = doc->documentLayout()->hitTest(d, Qt::FuzzyHit);
    if (pos < 0) return;
    desiredX_ = -1;
    // Two clicks select the word, three or more the paragraph. Dragging is switched off so that a
    // small move before the button is released does not change that selection.
    if (clickCount >= 2) {
        QTextCursor c(const_cast<QTextDocument*>(doc));
        c.setPosition(pos);
        c.select(clickCount == 2 ? QTextCursor::WordUnderCursor : QTextCursor::BlockUnderCursor);
        const int s = c.selectionStart(), e = c.selectionEnd();
        model_->SetSelection(s, e - s);
        anchorMemo_ = model_->SelStart();
        caretMemo_ = anchorMemo_ + model_->SelLength();
        dragging_ = false;
        changed(true);
        return;
    }
    // A click on a picture selects it, so that it can be placed, copied or cut as a whole.
    if (!(modifiers & Qt::ShiftModifier) && SelectPictureAt(client)) return;
    dragging_ = true;
    moveCaret(pos, modifiers & Qt::ShiftModifier);
}

void TextView::MouseMove(QPointF client, Qt::MouseButtons buttons) {
    if (!dragging_ || !(buttons & Qt::LeftButton)) return;
    const int pos = Document()->documentLayout()->hitTest(clientToDoc(client), Qt::FuzzyHit);
    // Moves within one character change nothing, so they send no signals.
    if (pos < 0 || pos == caretPos()) return;
    moveCaret(pos, true);
}

void TextView::MouseRelease(QPointF) {
    dragging_ = false;
}

// --- Clipboard ------------------------------------------------------------------------------------

std::unique_ptr<QMimeData> TextView::SelectionMimeData() const {
    auto data = std::make_unique<QMimeData>();
    const QByteArray rtf = model_->SelTextAsRtf();
    // Programs look for RTF under either name, so the same bytes are offered under both, with
    // plain text for those that read neither.
    data->setData(QStringLiteral("text/rtf"), rtf);
    data->setData(QStringLiteral("application/rtf"), rtf);
    data->setText(model_->SelText());
    return data;
}

bool TextView::Copy() const {
    if (model_->SelLength() == 0) return false;
    // The clipboard takes ownership of the data, hence the release.
    QGuiApplication::clipboard()->setMimeData(SelectionMimeData().release());
    return true;
}

bool TextView::Cut() {
    // Checked before copying, so a refused cut leaves the clipboard as it was.
    if (model_->SelLength() == 0 || !model_->CanChange()) return false;
    Copy();
    model_->ReplaceSelection(QString());
    model_->SaveChanging();
    anchorMemo_ = caretMemo_ = model_->SelStart();
    changed(true);
    return true;
}

bool TextView::Paste() {
    return InsertMimeData(QGuiApplication::clipboard()->mimeData());
}

bool TextView::InsertMimeData(const QMimeData* data) {
    if (!data) return false;
    // RTF is preferred over plain text because it carries formats, pictures and codings. Whichever
    // name is found first settles it.
    for (const char* type : {"text/rtf", "application/rtf"}) {
        if (data->hasFormat(QLatin1String(type))) return InsertRtf(data->data(QLatin1String(type)));
    }
    if (!data->hasText() || data->text().isEmpty()) return false;
    model_->SaveChanging();
    const bool ok = typeText(data->text());
    model_->SaveChanging();
    return ok;
}

bool TextView::InsertRtf(const QByteArray& rtf) {
    // Read into a document of its own first, so bytes that cannot be read leave the model
    // untouched and the markers can be sorted out before anything is inserted.
    RichText pasted;
    if (!pasted.LoadFromBytes(rtf, LoadFormat::Rtf)) return false;
    if (!model_->CanChange()) return false;
    // A bookmark name is unique in a document: pasted markers of a name already present would
    // leave the existing coding with a stray end, so they are dropped.
    QSet<QString> present;
    for (const MarkerAt& m : scanMarkers(Document()))
        if (m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::BookmarkEnd) present.insert(m.name);
    QVector<int> drop;
    for (const MarkerAt& m : scanMarkers(pasted.document()))
        if ((m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::BookmarkEnd) && present.contains(m.name))
            drop.append(m.pos);
    {
        QTextCursor c(pasted.document());
        // From the back, so that removing one marker leaves the positions of those still to go.
        for (auto it = drop.crbegin(); it != drop.crend(); ++it) {
            c.setPosition(*it);
            c.setPosition(*it + 1, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
    }
    model_->SaveChanging();
    if (model_->SelLength() > 0) model_->ReplaceSelection(QString());
    QTextCursor c(Document());
    c.setPosition(model_->SelStart());
    // One edit block makes the insertion a single step in the document's undo history.
    c.beginEditBlock();
    c.insertFragment(QTextDocumentFragment(pasted.document()));
    c.endEditBlock();
    // After the insertion the cursor stands behind the new content, and the caret goes there.
    model_->SetSelStart(c.position());
    model_->SaveChanging();
    anchorMemo_ = caretMemo_ = model_->SelStart();
    ScrollToCaret();
    changed(true);
    return true;
}

// The remembered positions may no longer exist once the text has gone back, so the caret is taken
// from the model.
void TextView::Undo() {
    model_->Undo();
    anchorMemo_ = caretMemo_ = model_->SelStart();
    changed(true);
}

void TextView::Redo() {
    model_->Redo();
    anchorMemo_ = caretMemo_ = model_->SelStart();
    changed(true);
}

// --- Formatting -----------------------------------------------------------------------------------

QTextCharFormat TextView::SelectionFont() const {
    QTextCursor c(Document());
    // The cursor reports the character before it, so start + 1 reads the first one selected; at
    // the end of the document the last position is used instead.
    c.setPosition(std::min(model_->SelStart() + 1, Document()->characterCount() - 1));
    return c.charFormat();
}

bool TextView::SetSelectionFont(const QTextCharFormat& format) {
    if (model_->SelLength() == 0 || !model_->CanChange()) return false;
    QTextCursor c(Document());
    c.setPosition(model_->SelStart());
    c.setPosition(model_->SelStart() + model_->SelLength(), QTextCursor::KeepAnchor);
    // Merging changes the properties set in format and keeps the others, so markers and pictures
    // in the range keep their object type unless the format sets one.
    c.mergeCharFormat(format);
    model_->SaveChanging();
    changed(false);
    return true;
}

// Applies a change to every paragraph the selection touches, as one undo step. With paragraphs
// 0-10 and 10-20, a caret at 3 takes the first alone, while a selection from 3 to 10 takes both,
// as its end is where the second starts.
template <typename F>
bool TextView::forEachSelectedBlock(F&& apply) {
    if (!model_->CanChange()) return false;
    QTextDocument* doc = Document();
    const int s = model_->SelStart(), e = s + model_->SelLength();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (QTextBlock b = doc->findBlock(s); b.isValid(); b = b.next()) {
        apply(b);
        if (b.position() + b.length() > e) break;
    }
    c.endEditBlock();
    model_->SaveChanging();
    changed(false);
    return true;
}

ParagraphFormat TextView::CurrentParagraphFormat() const {
    // For a selection over several paragraphs the first one speaks for all; border, tabs and
    // bullets are read the same way.
    const QTextBlockFormat f = Document()->findBlock(model_->SelStart()).blockFormat();
    ParagraphFormat p;
    p.alignment = f.alignment() & Qt::AlignHorizontal_Mask;
    // AlignLeading is Qt's other name for AlignLeft, so this strips an AlignAbsolute that the mask
    // let through and leaves a value that can be compared.
    if (p.alignment & Qt::AlignLeading) p.alignment = Qt::AlignLeft;
    p.leftIndent = twips(f.leftMargin());
    p.rightIndent = twips(f.rightMargin());
    p.firstIndent = twips(f.textIndent());
    p.spaceBefore = twips(f.topMargin());
    p.spaceAfter = twips(f.bottomMargin());
    // Fixed and minimum line heights are not percentages, so they are reported as 100.
    p.lineSpacingPercent = f.lineHeightType() == QTextBlockFormat::ProportionalHeight ? int(f.lineHeight()) : 100;
    p.rightToLeft = f.layoutDirection() == Qt::RightToLeft;
    return p;
}

bool TextView::SetParagraphFormat(const ParagraphFormat& p) {
    return forEachSelectedBlock([&](const QTextBlock& b) {
        QTextCursor c(b);
        // Starts empty and is merged, so border, tabs and list membership of the paragraph stay.
        QTextBlockFormat f;
        f.setAlignment(p.alignment);
        f.setLeftMargin(px(p.leftIndent));
        f.setRightMargin(px(p.rightIndent));
        f.setTextIndent(px(p.firstIndent));
        f.setTopMargin(px(p.spaceBefore));
        f.setBottomMargin(px(p.spaceAfter));
        f.setLineHeight(p.lineSpacingPercent, QTextBlockFormat::ProportionalHeight);
        f.setLayoutDirection(p.rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        c.mergeBlockFormat(f);
    });
}

ParagraphBorder TextView::CurrentBorder() const {
    const QTextBlockFormat f = Document()->findBlock(model_->SelStart()).blockFormat();
    ParagraphBorder b;
    // A paragraph without a border has no such property, which reads as 0; the colour then keeps
    // its default.
    b.widthTwips = f.intProperty(kBorderWidthProperty);
    if (f.hasProperty(kBorderColorProperty)) b.color = f.colorProperty(kBorderColorProperty);
    return b;
}

bool TextView::SetBorder(const ParagraphBorder& border) {
    return forEachSelectedBlock([&](const QTextBlock& b) {
        QTextCursor c(b);
        // Starts from the paragraph's whole format and sets it back, because merging can add or
        // change a property but not take one away, as a width of 0 asks for.
        QTextBlockFormat f = b.blockFormat();
        if (border.widthTwips > 0) {
            f.setProperty(kBorderWidthProperty, border.widthTwips);
            f.setProperty(kBorderColorProperty, border.color);
        } else {
            f.clearProperty(kBorderWidthProperty);
            f.clearProperty(kBorderColorProperty);
        }
        c.setBlockFormat(f);
    });
}

QList<QTextOption::Tab> TextView::CurrentTabs() const {
    return Document()->findBlock(model_->SelStart()).blockFormat().tabPositions();
}

bool TextView::SetTabs(const QList<QTextOption::Tab>& tabs) {
    return forEachSelectedBlock([&](const QTextBlock& b) {
        QTextCursor c(b);
        QTextBlockFormat f;
        f.setTabPositions(tabs);
        c.mergeBlockFormat(f);
    });
}

BulletStyle TextView::CurrentBullets() const {
    const QTextList* list = Document()->findBlock(model_->SelStart()).textList();
    if (!list) return BulletStyle::None;
    // Any list style other than decimal numbers is reported as a bullet.
    return list->format().style() == QTextListFormat::ListDecimal ? BulletStyle::Number : BulletStyle::Bullet;
}

// Takes every selected paragraph out of its list first, then puts them all into one new list, so
// that paragraphs from different lists end up numbered in one run. None stops after the first
// part.
bool TextView::SetBullets(BulletStyle style) {
    if (!model_->CanChange()) return false;
    QTextDocument* doc = Document();
    const int s = model_->SelStart(), e = s + model_->SelLength();
    QTextCursor c(doc);
    c.beginEditBlock();
    for (QTextBlock b = doc->findBlock(s); b.isValid(); b = b.next()) {
        if (QTextList* list = b.textList()) list->remove(b);
        QTextCursor bc(b);
        // Read after the removal: a format taken earlier would still refer to the list and put the
        // paragraph back into it. The indent is cleared so that repeated changes do not add up.
        QTextBlockFormat f = b.blockFormat();
        f.setIndent(0);
        bc.setBlockFormat(f);
        if (b.position() + b.length() > e) break;
    }
    if (style != BulletStyle::None) {
        c.setPosition(s);
        c.setPosition(e, QTextCursor::KeepAnchor);
        QTextListFormat lf;
        lf.setStyle(style == BulletStyle::Number ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
        c.createList(lf);
    }
    c.endEditBlock();
    model_->SaveChanging();
    changed(false);
    return true;
}

int TextView::SelectedObject() const {
    // A picture counts as selected only when it is the whole selection, one character long.
    if (model_->SelLength() != 1) return -1;
    const int pos = model_->SelStart();
    if (Document()->characterAt(pos) != QChar::ObjectReplacementCharacter) return -1;
    QTextCursor c(Document());
    c.setPosition(pos + 1);
    return c.charFormat().objectType() == kPictureObjectType ? pos : -1;
}

bool TextView::SetPicturePlacement(PicturePosition position, PictureWrap wrap) {
    const int pos = SelectedObject();
    if (pos < 0 || !model_->SetPicturePlacement(pos, position, wrap)) return false;
    model_->SaveChanging();
    changed(false);
    return true;
}

bool TextView::PicturePlacement(PicturePosition& position, PictureWrap& wrap) const {
    const int pos = SelectedObject();
    return pos >= 0 && model_->PicturePlacementAt(pos, position, wrap);
}

bool TextView::DeleteAllPictures() {
    const int before = model_->PictureCount();
    model_->RemoveGraphics();
    // The count tells whether anything went; without a change the caret and the signals are left
    // alone.
    if (model_->PictureCount() == before) return false;
    anchorMemo_ = caretMemo_ = model_->SelStart();
    changed(true);
    return true;
}

}  // namespace richtext
