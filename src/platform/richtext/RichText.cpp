/*
 * Keeps an editable rich text in a QTextDocument where bookmark ends, link ends and pictures are
 * single object characters whose format carries their data. Every position counts these
 * characters, so a marker put in or taken out moves all that follows by one. Text queries read a
 * flat copy with one character per position, which is built on demand and then patched from the
 * document's contentsChange signal; the same signal moves the selection and tracks floating
 * pictures. Insertions and deletions ask CanChange before they touch the document, and those made
 * of several steps share one edit block so that they undo together. Loads switch undo off, replace
 * the content and finish in afterLoad, which resets the selection, the undo state and the kept
 * copies.
 */
#include "platform/richtext/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextObjectInterface>

#include <algorithm>
#include <optional>

#include "platform/richtext/DocumentMarkers.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/richtext/TextImport.h"
#include "platform/runtime/CodePage.h"

namespace richtext {

namespace {

constexpr QChar kObjectChar = QChar::ObjectReplacementCharacter;

// Lays out and paints our inline objects: markers take no room, pictures their stored size.
class ObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit ObjectHandler(QObject* parent = nullptr) : QObject(parent) {}
    // A picture with a stored side of zero or less is decoded to get its size in pixels; one that
    // does not decode gets 16 by 16, so that it still takes room in the line.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        if (format.objectType() != kPictureObjectType) return {0, 0};
        // 1440 twips per inch, laid out at 96 pixels per inch.
        const double w = format.intProperty(kPictureWidthProperty) / 15.0;
        // A stored height of 2880 twips gives 2880 / 15 = 192 pixels.
        const double h = format.intProperty(kPictureHeightProperty) / 15.0;
        if (w > 0 && h > 0) return {w, h};
        const QImage img = decodePicture(format);
        return img.isNull() ? QSizeF(16, 16) : QSizeF(img.size());
    }
    // Decodes the picture anew at each paint and stretches it to the rectangle given by the
    // layout. A picture that does not decode leaves its place blank.
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                    const QTextFormat& format) override {
        if (format.objectType() != kPictureObjectType) return;
        const QImage img = decodePicture(format);
        if (!img.isNull()) painter->drawImage(rect, img);
    }

    // Static, so that PictureImage can decode without a handler object. A null image stands for
    // data that cannot be read.
    static QImage decodePicture(const QTextFormat& format) {
        const QByteArray data = format.property(kPictureDataProperty).toByteArray();
        switch (static_cast<PictureKind>(format.intProperty(kPictureKindProperty))) {
            case PictureKind::Png:
                return QImage::fromData(data, "PNG");
            case PictureKind::Jpeg:
                return QImage::fromData(data, "JPEG");
            case PictureKind::Dib: {
                // A packed DIB lacks the file header that the BMP reader expects.
                if (data.size() < 40) return {};
                // The 40 bytes checked above cover the fields read below, the last of which ends
                // at byte 35.
                QByteArray file("BM");
                // Writes the low byte first, as the BMP file header stores its numbers: 0x00000436
                // goes out as 36 04 00 00.
                auto put32 = [&file](quint32 v) {
                    for (int i = 0; i < 4; ++i) file.append(char((v >> (8 * i)) & 0xff));
                };
                // The top byte is cast to quint32 before its shift, since a value of 0x80 or more
                // shifted by 24 would overflow an int.
                const quint32 headerSize = quint8(data[0]) | (quint8(data[1]) << 8) |
                                           (quint8(data[2]) << 16) | (quint32(quint8(data[3])) << 24);
                const int bitCount = quint8(data[14]) | (quint8(data[15]) << 8);
                quint32 colors = quint8(data[32]) | (quint8(data[33]) << 8) | (quint8(data[34]) << 16) |
                                 (quint32(quint8(data[35])) << 24);
                // A colour count of zero means the full palette of the depth: 8 bits give 1 << 8 =
                // 256 entries. Deeper pictures keep zero, that is, no palette.
                if (colors == 0 && bitCount <= 8) colors = 1u << bitCount;
                // Adds the 14 bytes of the file header, the DIB header and 4 bytes for each
                // palette entry: a 40-byte header with 256 colours gives 14 + 40 + 1024 = 1078.
                // The sum is made in 64 bits so that huge field values do not wrap around.
                const quint64 offset = 14ull + std::min<quint64>(headerSize, 1u << 20) + 4ull * colors;
                put32(quint32(14 + data.size()));
                // The two reserved 16-bit fields of the file header, written as one zero.
                put32(0);
                put32(quint32(std::min<quint64>(offset, 0xffffffffu)));
                file.append(data);
                return QImage::fromData(file, "BMP");
            }
        }
        // Reached when the stored kind is none of the cases above.
        return {};
    }
};

// A null name leaves the name property unset, as for the end of a link; an empty name that is not
// null would be stored.
QTextCharFormat markerFormat(MarkerKind kind, const QString& name) {
    QTextCharFormat f;
    f.setObjectType(kMarkerObjectType);
    f.setProperty(kMarkerKindProperty, int(kind));
    if (!name.isNull()) f.setProperty(kMarkerNameProperty, name);
    return f;
}

// The format typed text takes: that of the text, never the object properties of a neighbour.
QTextCharFormat textFormat(QTextCharFormat f) {
    f.setObjectType(QTextFormat::NoObject);
    f.clearProperty(kMarkerKindProperty);
    f.clearProperty(kMarkerNameProperty);
    f.clearProperty(kPictureDataProperty);
    f.clearProperty(kPictureKindProperty);
    f.clearProperty(kPictureWidthProperty);
    f.clearProperty(kPictureHeightProperty);
    f.clearProperty(kPicturePositionProperty);
    f.clearProperty(kPictureWrapProperty);
    f.clearProperty(kPictureLeftProperty);
    f.clearProperty(kPictureTopProperty);
    // Left in, the index would tie the typed text to the layout frame of the neighbouring picture.
    f.clearProperty(QTextFormat::ObjectIndex);
    return f;
}

// Sets the word edges for Find: an underscore belongs to the word, so "a_b" is one word, while a
// hyphen ends one.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

namespace {

// Null counts as not live. trackFloats uses this test both to drop old frames and to admit new
// ones.
bool isLiveFloat(const QTextFrame* f) {
    // A picture's layout object spans no text: its first position lies after its last while its
    // picture is in the document.
    return f && f->firstPosition() > f->lastPosition() && f->frameFormat().position() != QTextFrameFormat::InFlow;
}

// Both properties must call for it: a picture that is placed but has no wrap goes in as an
// ordinary character.
bool showsBesideText(const QTextCharFormat& f) {
    return f.intProperty(kPicturePositionProperty) != int(PicturePosition::Inline) &&
           f.intProperty(kPictureWrapProperty) != int(PictureWrap::None);
}

}  // namespace

// Takes up exactly one position in either branch, which SetPicturePlacement relies on when it puts
// a picture back in its old place.
void insertPictureObject(QTextCursor& cursor, const QTextCharFormat& format) {
    QTextCharFormat f = format;
    // The index names the layout frame of the place the format was copied from; a new picture must
    // not share it.
    f.clearProperty(QTextFormat::ObjectIndex);
    if (!showsBesideText(f)) {
        cursor.insertText(QString(kObjectChar), f);
        return;
    }
    // The layout floats an object whose format points to a floating frame; inserting an image
    // is the way to make one. The picture's own format then replaces the image's, the frame kept.
    const int pos = cursor.position();
    // Keeps the insertion and the change of format one step to undo; inside a caller's edit block
    // it simply nests.
    cursor.beginEditBlock();
    cursor.insertImage(QTextImageFormat(), QTextFrameFormat::FloatLeft);
    QTextCursor object(cursor.document());
    object.setPosition(pos);
    object.setPosition(pos + 1, QTextCursor::KeepAnchor);
    // setCharFormat preserves the object index already at the character, so the frame made by
    // insertImage stays attached although f carries no index.
    object.setCharFormat(f);
    cursor.endEditBlock();
}

// PNG and JPEG bytes are kept as they are, so nothing is lost by encoding them again; other
// formats that Qt can read are converted to PNG. Bytes that cannot be read or converted give an
// empty format, which has no picture object type.
QTextCharFormat PictureFormatOf(const QByteArray& bytes, int widthTwips, int heightTwips) {
    PictureKind kind;
    QByteArray data = bytes;
    if (bytes.startsWith("\x89PNG")) {
        kind = PictureKind::Png;
    } else if (bytes.startsWith("\xFF\xD8")) {
        kind = PictureKind::Jpeg;
    } else {
        const QImage img = QImage::fromData(bytes);
        if (img.isNull()) return {};
        // Emptied only after the image has been decoded; the buffer then writes the PNG into the
        // same array.
        data.clear();
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        if (!img.save(&buffer, "PNG")) return {};
        kind = PictureKind::Png;
    }
    QTextCharFormat f;
    f.setObjectType(kPictureObjectType);
    f.setProperty(kPictureKindProperty, int(kind));
    f.setProperty(kPictureDataProperty, data);
    // A negative size becomes 0, which intrinsicSize takes as not known and replaces by the size
    // in pixels. The upper limit cuts 2000000 twips to 1000000.
    f.setProperty(kPictureWidthProperty, std::clamp(widthTwips, 0, 1000000));
    f.setProperty(kPictureHeightProperty, std::clamp(heightTwips, 0, 1000000));
    return f;
}

QImage PictureImage(const QTextFormat& format) {
    return format.objectType() == kPictureObjectType ? ObjectHandler::decodePicture(format) : QImage();
}

// Drops the object characters and widens paragraph ends: "a", a start marker, "b", a CR and "c"
// become "ab", CR LF, "c". A line break inside a paragraph stays a single LF.
QString PlainTextOfFlat(QStringView flat) {
    QString out;
    out.reserve(flat.size());
    for (QChar c : flat) {
        if (c == kOtherObjectChar || c == kStartMarkerChar || c == kEndMarkerChar) continue;
        if (c == u'\r')
            out += QStringLiteral("\r\n");
        else
            out += c;
    }
    return out;
}

namespace {
// Declared ahead because the constructor's change handler calls them; the definitions stand beside
// flatText, whose helpers they use.
void patchFlatText(QString& flat, bool& valid, const QTextDocument* doc, int position, int removed, int added);
void patchFlatInsertions(QString& flat, bool& valid, const QTextDocument* doc, const QVector<Insertion>& spans);
}  // namespace

// The range is checked before the cast, so a stored number outside 1 to 4 reads as no marker and
// not as an enum value that does not exist.
MarkerKind markerKindOf(const QTextCharFormat& format) {
    if (format.objectType() != kMarkerObjectType) return MarkerKind::None;
    const int k = format.intProperty(kMarkerKindProperty);
    if (k < 1 || k > 4) return MarkerKind::None;
    return static_cast<MarkerKind>(k);
}

RichText::RichText()
    : doc_(std::make_unique<QTextDocument>()), objectHandler_(std::make_unique<ObjectHandler>()) {
    // No page, no layout: a view or SetPageWidth gives the document its width when it is shown.
    doc_->setPageSize(QSizeF(0, 0));
    // Runs before the change handler is connected, so its changes of state are the starting values
    // and not a reported edit.
    afterLoad();
    // Must come before the connect below: slots run in the order they were connected, so the
    // marker list has already followed a change when the handler here asks for markers.
    keepMarkerIndex(doc_.get());
    contentsConnection_ = QObject::connect(doc_.get(), &QTextDocument::contentsChange,
                                           [this](int position, int removed, int added) {
        // Not empty only while an ExactInsertions object lives and its insertions add up to this
        // very report, as in BookmarkInput.
        const QVector<Insertion> exact = exactInsertions(doc_.get(), position, removed, added);
        if (exact.isEmpty()) {
            patchFlatText(flat_, flatValid_, doc_.get(), position, removed, added);
            trackFloats(position, added);
        } else {
            // Only what was inserted is read, not the stretch between the insertions.
            patchFlatInsertions(flat_, flatValid_, doc_.get(), exact);
            for (const Insertion& i : exact) trackFloats(i.pos, i.length);
        }
        // The selection follows the whole report in both cases; a method that needs a certain
        // selection sets it after its edit block.
        followEdit(position, removed, added);
    });
}

// The handler captures this and writes to members, so it is cut off before the members, the
// document among them, are destroyed.
RichText::~RichText() {
    QObject::disconnect(contentsConnection_);
}

// The common end of construction, loading and clearing. Undo comes back on only here, so what was
// loaded cannot be undone, and the first edit afterwards asks for permission again.
void RichText::afterLoad() {
    auto* handler = static_cast<ObjectHandler*>(objectHandler_.get());
    doc_->documentLayout()->registerHandler(kMarkerObjectType, handler);
    doc_->documentLayout()->registerHandler(kPictureObjectType, handler);
    doc_->setUndoRedoEnabled(true);
    doc_->setModified(false);
    anchor_ = caret_ = 0;
    changeGranted_ = false;
    undoPoint_ = true;
    // -1 equals no caret position, so the next typed text cannot join an earlier undo step.
    lastInsertEnd_ = -1;
    flatValid_ = false;
    forgetMarkerIndex(doc_.get());
}

// --- Loading and saving -------------------------------------------------------------------------

bool RichText::LoadFromBytes(const QByteArray& bytes, LoadFormat format) {
    // What is neither RTF nor HTML ends in the plain text import, where Utf8 alone is read as
    // UTF-8 and everything else as ANSI.
    if (format == LoadFormat::Auto) format = detectFormat(bytes);
    // Off before the clearing, so that neither the old text nor the load enters the undo history.
    doc_->setUndoRedoEnabled(false);
    // Clearing inside the edit block that loads makes the new content one whole-document change,
    // which the layout then does lazily (what is shown first) instead of at once.
    QTextCursor edit(doc_.get());
    edit.beginEditBlock();
    doc_->clear();
    bool ok = true;
    switch (format) {
        case LoadFormat::Rtf:
            // Reading RTF is the only branch that can make the load fail. afterLoad runs all the
            // same, so after a failure the selection and the kept copies are reset as well.
            ok = readRtf(bytes, doc_.get());
            break;
        case LoadFormat::Html:
            importHtml(bytes, doc_.get());
            break;
        case LoadFormat::Utf8:
        case LoadFormat::Ansi:
        case LoadFormat::Auto:
            importPlain(bytes, format == LoadFormat::Utf8, doc_.get());
            break;
    }
    // The document reports the change here and the handler follows it, so afterLoad has to come
    // later to reset the positions and copies.
    edit.endEditBlock();
    afterLoad();
    return ok;
}

// Takes the same steps as the HTML branch of LoadFromBytes and in the same order, but hands the
// picture folder to the importer and passes its list back to the caller.
QStringList RichText::LoadHtml(const QByteArray& bytes, const QString& pictureFolder) {
    doc_->setUndoRedoEnabled(false);
    QTextCursor edit(doc_.get());
    edit.beginEditBlock();
    doc_->clear();
    const QStringList leftOut = importHtml(bytes, doc_.get(), pictureFolder);
    edit.endEditBlock();
    afterLoad();
    return leftOut;
}

// Works like a load of nothing: it does not ask CanChange, runs on a read-only text too and leaves
// no undo step.
void RichText::Clear() {
    doc_->setUndoRedoEnabled(false);
    doc_->clear();
    afterLoad();
}

// The range up to CharCount() takes in the final paragraph end, which a selection, and so
// SelTextAsRtf, does not reach.
QByteArray RichText::SaveToRtf() const {
    return writeRtf(doc_.get(), 0, CharCount());
}

QByteArray RichText::SaveToAnsi() const {
    return kv::rt::StringToAnsi(Text());
}

// For a document holding "ab" the flat text is "ab" and a CR; without that last character no line
// end is added to the result.
QString RichText::Text() const {
    // The document's final paragraph end is not part of its text.
    const QString& flat = flatText();
    return PlainTextOfFlat(QStringView(flat).left(std::max<qsizetype>(0, flat.size() - 1)));
}

// --- Positions ----------------------------------------------------------------------------------

int RichText::CharCount() const {
    // Counts the final paragraph end, so an empty document has 1 and the last place for the caret
    // is CharCount() - 1.
    return doc_->characterCount();
}

int RichText::clampPos(int pos) const {
    return std::clamp(pos, 0, std::max(0, CharCount() - 1));
}

int RichText::SelStart() const {
    return std::min(anchor_, caret_);
}
int RichText::SelLength() const {
    return std::abs(caret_ - anchor_);
}

namespace {

// Whether a short change holds a picture, character by character: a marker put into a paragraph
// of many others must not make the paragraph's pieces be walked to find out.
bool mayHoldPicture(QTextDocument* doc, int from, int to) {
    // Made only when an object character turns up, so plain text does not pay for a cursor.
    std::optional<QTextCursor> cursor;
    to = std::min(to, doc->characterCount());
    for (int pos = std::max(0, from); pos < to; ++pos) {
        addMarkerScanWork(1);
        if (doc->characterAt(pos) != kObjectChar) continue;
        if (!cursor) cursor.emplace(doc);
        // The format a cursor reports belongs to the character before it: the object at 7 is read
        // with the cursor at 8.
        cursor->setPosition(pos + 1);
        if (cursor->charFormat().objectType() == kPictureObjectType) return true;
    }
    return false;
}

}  // namespace

// Runs after each reported change: first drops the frames that are no longer live, then looks
// through the new range for floating pictures to add.
void RichText::trackFloats(int position, int added) {
    bool gone = false;
    // The index moves on only past an entry that stays; removing one brings the next into its
    // place.
    for (qsizetype i = 0; i < floats_.size();) {
        QTextFrame* f = floats_[i];
        if (isLiveFloat(f)) {
            ++i;
            continue;
        }
        if (f) f->setLayoutData(nullptr);
        floats_.removeAt(i);
        gone = true;
    }
    // The text beside a float that is gone is laid out again from the top, at once.
    if (gone) doc_->rootFrame()->setLayoutData(nullptr);
    if (added <= 0) return;
    const int end = position + added;
    // A range read by characters is first searched for pictures, and without one the walk through
    // the paragraphs is spared. Other ranges go straight to the walk.
    if (scanByCharacters(doc_.get(), position, end) && !mayHoldPicture(doc_.get(), position, end)) return;
    for (QTextBlock b = doc_->findBlock(position); b.isValid() && b.position() < end; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            addMarkerScanWork(1);
            const QTextFragment fragment = it.fragment();
            // The first and last paragraphs may reach beyond the change: for the range 10 to 12, a
            // piece from 4 to 9 is passed over.
            if (fragment.position() + fragment.length() <= position || fragment.position() >= end) continue;
            const QTextCharFormat cf = fragment.charFormat();
            // A picture without an object index has no layout frame and so does not float.
            if (cf.objectType() != kPictureObjectType || cf.objectIndex() < 0) continue;
            auto* frame = qobject_cast<QTextFrame*>(doc_->objectForFormat(cf));
            // A change of format reports characters that were there before, so the frame may
            // already be listed.
            if (isLiveFloat(frame) && !floats_.contains(frame)) floats_.append(frame);
        }
    }
}

void RichText::followEdit(int position, int removed, int added) {
    // Positions at or after the replaced stretch shift by the difference, those inside are cut to
    // the end of the new text, and those at or before its start stay. With 4 characters at 5
    // replaced by 1, position 12 becomes 9, 7 becomes 6 and 5 stays. When nothing is removed, a
    // position right at the insertion moves behind the new text.
    auto follow = [&](int& p) {
        if (p >= position + removed)
            p += added - removed;
        else if (p > position)
            p = std::min(p, position + added);
    };
    follow(anchor_);
    follow(caret_);
}

// A position never falls between the two halves of a surrogate pair.
int RichText::snapToCharacter(int pos) const {
    pos = clampPos(pos);
    if (pos > 0 && doc_->characterAt(pos).isLowSurrogate() && doc_->characterAt(pos - 1).isHighSurrogate())
        return pos - 1;
    return pos;
}

void RichText::SetSelStart(int pos) {
    anchor_ = caret_ = snapToCharacter(pos);
}

// Keeps the start and sets a new length. SetSelStart collapses the selection, so a caller sets the
// start first and the length after it.
void RichText::SetSelLength(int len) {
    SetSelection(SelStart(), len);
}

// The start snaps back and the end snaps forward, so a surrogate pair is selected whole: for a
// pair at 4 and 5, a start of 5 becomes 4 and an end of 5 becomes 6. The length counts from the
// start after snapping, and a negative one gives an empty selection.
void RichText::SetSelection(int start, int length) {
    anchor_ = snapToCharacter(start);
    int end = clampPos(anchor_ + std::max(0, length));
    if (end > anchor_ && doc_->characterAt(end).isLowSurrogate() &&
        doc_->characterAt(end - 1).isHighSurrogate())
        ++end;
    caret_ = end;
}

// Leaves out the final paragraph end, which is not part of the user's text.
void RichText::SelectAll() {
    SetSelection(0, CharCount() - 1);
}

namespace {

// The document's characters as the text queries read them; returns whether any object is among
// them. Markers are told apart from other objects afterwards (markFlat).
bool flattenChars(QChar* c, qsizetype n) {
    bool anyObject = false;
    for (QChar* end = c + n; c != end; ++c) {
        switch (c->unicode()) {
            case QChar::ParagraphSeparator:
            case 0xfdd0:  // frame start and end: the paragraph ends around table cells
            case 0xfdd1:
                *c = u'\r';
                break;
            case QChar::LineSeparator:
                *c = u'\n';
                break;
            case QChar::ObjectReplacementCharacter:
                // The result lets the callers leave out the marker look-up when the text holds no
                // object at all.
                anyObject = true;
                *c = kOtherObjectChar;
                break;
            default:
                break;
        }
    }
    return anyObject;
}

// Positions must be indexes into flat. What keeps kOtherObjectChar afterwards is an object that is
// no marker, that is, a picture.
void markFlat(QString& flat, const QVector<MarkerAt>& markers) {
    for (const MarkerAt& m : markers) {
        const bool start = m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::HyperlinkStart;
        flat[m.pos] = start ? kStartMarkerChar : kEndMarkerChar;
    }
}

}  // namespace

// The reference is to the member that later changes are patched into, so it must not be held
// across an edit. While an edit block is open, a valid copy still shows the text from before it,
// since the document reports the change at the block's end.
const QString& RichText::flatText() const {
    if (flatValid_) return flat_;
    QString raw = doc_->toRawText();
    // toRawText leaves out the document's final paragraph end; positions count it.
    raw.resize(CharCount(), QChar::ParagraphSeparator);
    // Asking for the whole range lets scanMarkers answer from its kept list instead of walking the
    // document.
    if (flattenChars(raw.data(), raw.size())) markFlat(raw, scanMarkers(doc_.get()));
    flat_ = raw;
    flatValid_ = true;
    return flat_;
}

namespace {

// A small change is copied into the kept text instead of reading the whole document again: a
// coding or a typed word must not cost the length of the document.
// The flat form of the document's characters [position, position + added).
QString flatPart(const QTextDocument* doc, int position, int added) {
    QString part(added, Qt::Uninitialized);
    for (int i = 0; i < added; ++i) part[i] = doc->characterAt(position + i);
    if (flattenChars(part.data(), part.size())) {
        QVector<MarkerAt> markers = scanMarkers(doc, position, position + added);
        // Markers come with document positions while part starts at 0: with position 40, the
        // marker at 42 belongs to index 2.
        for (MarkerAt& m : markers) m.pos -= position;
        markFlat(part, markers);
    }
    return part;
}

void patchFlatText(QString& flat, bool& valid, const QTextDocument* doc, int position, int removed, int added) {
    constexpr int kLargestPatch = 4096;
    if (!valid) return;
    // Cleared first, so that each early return leaves the copy to be built afresh at the next
    // query.
    valid = false;
    const int length = doc->characterCount();
    // The patch is made only when the lengths add up: 100 characters less 3 removed plus 5 added
    // must equal a document of 102. Larger insertions are left to a full rebuild.
    if (position < 0 || removed < 0 || added < 0 || added > kLargestPatch ||
        position + removed > flat.size() || flat.size() - removed + added != length || position + added > length)
        return;
    flat.replace(position, removed, flatPart(doc, position, added));
    valid = true;
}

// Insertions in text order, each placed in the text after all of them.
void patchFlatInsertions(QString& flat, bool& valid, const QTextDocument* doc, const QVector<Insertion>& spans) {
    if (!valid) return;
    valid = false;
    qint64 total = 0;
    for (const Insertion& i : spans) total += i.length;
    if (flat.size() + total != doc->characterCount()) return;
    // Going from the front works because each position already counts the insertions before it:
    // markers around the text from 5 to 8 come as 5 and 9, and once the first is in, the old
    // position 8 is indeed 9.
    for (const Insertion& i : spans) flat.insert(i.pos, flatPart(doc, i.pos, i.length));
    valid = true;
}

}  // namespace

QChar RichText::CharAt(int pos) const {
    const QString& flat = flatText();
    // The last valid position, CharCount() - 1, gives the CR of the final paragraph end; anything
    // outside gives a null character.
    if (pos < 0 || pos >= flat.size()) return QChar();
    return flat[pos];
}

QString RichText::TextRange(int start, int length) const {
    const QString& flat = flatText();
    // A negative start loses the part that lies before the text: start -2 with length 5 becomes
    // start 0 with length 3. An end beyond the text is cut by mid.
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (length <= 0 || start >= flat.size()) return {};
    return flat.mid(start, length);
}

QString RichText::SelText() const {
    return PlainTextOfFlat(TextRange(SelStart(), SelLength()));
}

QByteArray RichText::SelTextAsRtf() const {
    return writeRtf(doc_.get(), SelStart(), SelStart() + SelLength());
}

int RichText::ParagraphCount() const {
    return doc_->blockCount();
}

int RichText::PositionOfParagraph(int paragraph) const {
    if (paragraph < 0 || paragraph >= doc_->blockCount()) return -1;
    return doc_->findBlockByNumber(paragraph).position();
}

// Passes on the -1 of a paragraph that does not exist. The offset is not checked, so it is for the
// caller to keep it within the paragraph.
int RichText::PositionOf(int paragraph, int offset) const {
    const int start = PositionOfParagraph(paragraph);
    return start < 0 ? -1 : start + offset;
}

// Walks the paragraphs once, which spares a look-up by number for each of them.
QVector<int> RichText::PositionOfAllParagraphs() const {
    QVector<int> starts;
    starts.reserve(doc_->blockCount());
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) starts.append(b.position());
    return starts;
}

// A position outside the text counts as the nearest end, so it gives the first or the last
// paragraph and not an error.
int RichText::ParagraphOf(int pos) const {
    return doc_->findBlock(clampPos(pos)).blockNumber();
}

// --- Markers ------------------------------------------------------------------------------------

void RichText::insertMarker(QTextCursor& cursor, MarkerKind kind, const QString& name) {
    // Adds one character and so shifts everything behind it, which is why callers insert the end
    // marker before the start marker.
    cursor.insertText(QString(kObjectChar), markerFormat(kind, name));
}

bool RichText::findBookmark(const QString& name, int& start, int& end) const {
    // Only a start that has its end counts, by the rule of pairBookmarks. On failure both
    // positions stay -1.
    start = end = -1;
    const QVector<MarkerAt> markers = scanMarkers(doc_.get());
    for (const MarkerPair& p : pairBookmarks(markers)) {
        if (markers[p.start].name != name) continue;
        start = markers[p.start].pos;
        end = markers[p.end].pos;
        return true;
    }
    return false;
}

// Removes [from, to). Within one paragraph flow this is Qt's removal; a range that crosses table
// cells loses the text of each paragraph part but keeps the table's structure, since a
// selection across cells would otherwise take whole cells.
void RichText::removeRange(int from, int to) {
    if (to <= from) return;
    QTextCursor c(doc_.get());
    const QTextBlock first = doc_->findBlock(from), last = doc_->findBlock(to - 1);
    QTextCursor probeA(first), probeB(last);
    // Paragraphs in one frame can still lie in different cells of a table, hence the second test
    // below.
    if (first == last || probeA.currentFrame() == probeB.currentFrame()) {
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        // Qt widens a selection across cells to whole cells. Only when its ends are exactly those
        // asked for is the range removed in one go; otherwise the part below works paragraph by
        // paragraph.
        if (c.selectionStart() == from && c.selectionEnd() == to) {
            c.removeSelectedText();
            return;
        }
    }
    // Goes from the last paragraph to the first, so that a removal does not shift the parts still
    // to come.
    for (QTextBlock b = last; b.isValid() && b.position() + b.length() > from; b = b.previous()) {
        const int s = std::max(from, b.position());
        // Stops before the paragraph's own end character; removing that would merge paragraphs or
        // break the table.
        const int e = std::min(to, b.position() + b.length() - 1);
        if (e > s) {
            c.setPosition(s);
            c.setPosition(e, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        if (b == first) break;
    }
}

void RichText::deletePositions(QVector<int> positions) {
    // Highest first, since each removal shifts what follows: with 3 and 9, removing 3 first would
    // leave the other at 8.
    std::sort(positions.begin(), positions.end(), std::greater<int>());
    for (int p : positions) removeRange(p, p + 1);
}

// Asks OnChangeRequest until it grants once; edits then pass unasked until a load or
// SetModified(false) takes the grant back. A refusal is not remembered, so the next edit asks
// again. Without a callback the change is granted, and a read-only text refuses without asking.
bool RichText::CanChange() {
    if (readOnly_) return false;
    if (!changeGranted_ && OnChangeRequest) {
        if (!OnChangeRequest()) return false;
    }
    changeGranted_ = true;
    return true;
}

// --- Bookmarks ----------------------------------------------------------------------------------

bool RichText::BookmarkExists(const QString& name) const {
    int s, e;
    return findBookmark(name, s, e);
}

bool RichText::BookmarkInput(const QString& name) {
    // A name counts as used even when its marker has no partner, so a new pair cannot mix with
    // markers left over.
    if (name.isEmpty() || bookmarkNameUsed(doc_.get(), name)) return false;
    if (!CanChange()) return false;
    const int s = SelStart();
    const int e = s + SelLength();
    QTextCursor c(doc_.get());
    // One step to undo, told as the two markers it inserts.
    const ExactInsertions told(doc_.get(), {{e, 1}, {s, 1}});
    // The end goes in first, so that s still holds for the start, and told lists them in that
    // order. For the text from 5 to 8 the end enters at 8 and the start at 5, which moves the end
    // to 9 and the text to 6.
    c.beginEditBlock();
    c.setPosition(e);
    insertMarker(c, MarkerKind::BookmarkEnd, name);
    c.setPosition(s);
    insertMarker(c, MarkerKind::BookmarkStart, name);
    // The report is sent here, so told has to be alive at this point; the listeners then read two
    // characters and not the whole stretch.
    c.endEditBlock();
    // Selects the same text as before, now one position further because of the start marker.
    SetSelection(s + 1, e - s);
    lastInsertEnd_ = -1;
    return true;
}

// With markers at 5 and 9, onlyText selects the 3 characters from 6 and otherwise the 5 from 5,
// markers included. The callback gets false here and true where bookmarks are deleted.
bool RichText::BookmarkSelect(const QString& name, bool onlyText) {
    int s, e;
    if (!findBookmark(name, s, e)) return false;
    if (onlyText)
        SetSelection(s + 1, e - s - 1);
    else
        SetSelection(s, e - s + 1);
    if (OnBookmarkChange) OnBookmarkChange(false);
    return true;
}

bool RichText::BookmarkMoveTo(const QString& name) {
    int s, e;
    if (!findBookmark(name, s, e)) return false;
    // The caret stands behind the start marker, so text typed there lies inside the bookmark.
    SetSelStart(s + 1);
    return true;
}

// Either flag removes the markers of the name; text also removes what lies between them. When the
// markers form no pair, the markers alone go even if text is set.
bool RichText::BookmarkDelete(const QString& name, bool marks, bool text) {
    QVector<int> own;
    int s = -1, e = -1;
    const QVector<MarkerAt> markers = scanMarkers(doc_.get());
    for (const MarkerAt& m : markers) {
        if (m.name != name) continue;
        if (m.kind != MarkerKind::BookmarkStart && m.kind != MarkerKind::BookmarkEnd) continue;
        own.append(m.pos);
        if (m.kind == MarkerKind::BookmarkStart && s < 0) s = m.pos;
        // Takes the first end after the first start, the same pair that findBookmark reports.
        if (m.kind == MarkerKind::BookmarkEnd && s >= 0 && e < 0) e = m.pos;
    }
    if (own.isEmpty() || !(marks || text)) return false;
    if (!CanChange()) return false;
    QTextCursor c(doc_.get());
    c.beginEditBlock();
    QVector<QPair<int, int>> ranges;  // [from, to) to delete
    if (text && s >= 0 && e > s) {
        // Everything from start marker to end marker goes, except the markers of other
        // bookmarks and links: those codings keep their ends and only lose characters.
        int from = s;
        for (const MarkerAt& m : markers) {
            if (m.pos <= s || m.pos >= e || own.contains(m.pos)) continue;
            // Closes a range before each foreign marker and starts the next behind it: for markers
            // at 5 and 12 and a foreign one at 8, the ranges are 5 to 8 and 9 to 13, ends
            // excluded.
            if (m.pos > from) ranges.append({from, m.pos});
            from = m.pos + 1;
        }
        ranges.append({from, e + 1});
        // Further markers of the same name outside the stretch go one by one; those inside are
        // already covered by the ranges.
        for (int p : own)
            if (p < s || p > e) ranges.append({p, p + 1});
    } else {
        for (int p : own) ranges.append({p, p + 1});
    }
    // From back to front, so that a removal leaves the positions of the remaining ranges right.
    std::sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& r : ranges) removeRange(r.first, r.second);
    c.endEditBlock();
    lastInsertEnd_ = -1;
    if (OnBookmarkChange) OnBookmarkChange(true);
    return true;
}

QVector<BookmarkSpan> RichText::Bookmarks() const {
    const QVector<MarkerAt> markers = scanMarkers(doc_.get());
    const QVector<MarkerPair> pairs = pairBookmarks(markers);
    QVector<BookmarkSpan> out;
    out.reserve(pairs.size());
    // Start markers come in text order, so their paragraphs are found walking forward.
    QTextBlock block = doc_->begin();
    int number = 0;
    for (const MarkerPair& p : pairs) {
        const int s = markers[p.start].pos;
        // Moves on while the start marker lies behind the paragraph; the walk does not go back, so
        // all bookmarks together cost one pass.
        while (block.isValid() && block.position() + block.length() <= s) {
            block = block.next();
            ++number;
        }
        out.append({markers[p.start].name, block.isValid() ? number : doc_->findBlock(s).blockNumber(), s,
                    markers[p.end].pos});
    }
    return out;
}

QStringList RichText::BookmarkList() const {
    QStringList names;
    for (const BookmarkSpan& b : Bookmarks()) names.append(b.name);
    return names;
}

// Takes out the bookmark markers whether they pair or not; the text and the link markers stay. The
// callback runs only when something was removed.
void RichText::RemoveAllBookmarks() {
    if (!CanChange()) return;
    QVector<int> positions;
    for (const MarkerAt& m : scanMarkers(doc_.get()))
        if (m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::BookmarkEnd) positions.append(m.pos);
    if (positions.isEmpty()) return;
    QTextCursor c(doc_.get());
    c.beginEditBlock();
    deletePositions(positions);
    c.endEditBlock();
    lastInsertEnd_ = -1;
    if (OnBookmarkChange) OnBookmarkChange(true);
}

// --- Hyperlinks ---------------------------------------------------------------------------------

QVector<HyperlinkSpan> RichText::Hyperlinks() const {
    const QVector<MarkerAt> markers = scanMarkers(doc_.get());
    QVector<HyperlinkSpan> out;
    for (const MarkerPair& p : pairHyperlinks(markers)) {
        HyperlinkSpan h;
        h.target = markers[p.start].name;
        // The span leaves out both markers: with markers at 4 and 10, pos is 5 and len is 5. So
        // pos - 1 is the start marker and pos + len the end marker, which the other link methods
        // rely on.
        h.pos = markers[p.start].pos + 1;
        h.len = markers[p.end].pos - h.pos;
        h.text = PlainTextOfFlat(TextRange(h.pos, h.len));
        out.append(h);
    }
    return out;
}

// Needs a target and a selection that is not empty. Beside a link with markers at 4 and 10,
// selecting 0 to 4 or from 11 onwards is accepted, while a selection starting at 10 is refused.
bool RichText::InputHyperlink(const QString& target) {
    const int s = SelStart();
    const int e = s + SelLength();
    if (target.isEmpty() || e <= s) return false;
    // Links do not nest, and a link end may not move into or out of another link.
    for (const HyperlinkSpan& h : Hyperlinks())
        if (h.pos - 1 < e && h.pos + h.len >= s) return false;
    if (!CanChange()) return false;
    QTextCursor c(doc_.get());
    c.beginEditBlock();
    c.setPosition(e);
    insertMarker(c, MarkerKind::HyperlinkEnd, QString());
    c.setPosition(s);
    insertMarker(c, MarkerKind::HyperlinkStart, target);
    c.endEditBlock();
    SetSelection(s + 1, e - s);
    lastInsertEnd_ = -1;
    return true;
}

bool RichText::ReadHyperlinkAt(int pos, QString& text, QString& target) const {
    text.clear();
    target.clear();
    for (const HyperlinkSpan& h : Hyperlinks()) {
        // The upper end is included because pos is a caret, which may stand right behind the
        // link's last character.
        if (pos >= h.pos && pos <= h.pos + h.len) {
            text = h.text;
            target = h.target;
            return true;
        }
    }
    return false;
}

bool RichText::ReadHyperlink(QString& text, QString& target) const {
    if (ReadHyperlinkAt(SelStart(), text, target)) return true;
    // With no link at the start of the selection, the first one whose start marker lies inside the
    // selection is taken.
    const int s = SelStart(), e = s + SelLength();
    for (const HyperlinkSpan& h : Hyperlinks()) {
        if (h.pos - 1 >= s && h.pos - 1 < e) {
            text = h.text;
            target = h.target;
            return true;
        }
    }
    return false;
}

bool RichText::ReadHyperlinkFromXY(double x, double y, QString& target, QString& text) const {
    target.clear();
    text.clear();
    if (doc_->pageSize().isNull()) doc_->setPageSize(QSizeF(-1, -1));  // laid out at its natural width
    const int pos = doc_->documentLayout()->hitTest(QPointF(x, y), Qt::ExactHit);
    if (pos < 0) return false;
    for (const HyperlinkSpan& h : Hyperlinks()) {
        // Here the upper end is excluded, unlike in ReadHyperlinkAt: a hit names a character, and
        // the one at pos + len is the end marker.
        if (pos >= h.pos && pos < h.pos + h.len) {
            text = h.text;
            target = h.target;
            return true;
        }
    }
    return false;
}

// Takes out the two markers of the first link that holds the caret or overlaps the selection; the
// link's text stays, and further links in the selection are left alone.
bool RichText::DeleteHyperlink() {
    const int s = SelStart(), e = s + SelLength();
    for (const HyperlinkSpan& h : Hyperlinks()) {
        const int startMarker = h.pos - 1, endMarker = h.pos + h.len;
        const bool atCaret = s >= h.pos && s <= endMarker;
        const bool overlaps = e > s && startMarker < e && endMarker >= s;
        if (!atCaret && !overlaps) continue;
        if (!CanChange()) return false;
        QTextCursor c(doc_.get());
        c.beginEditBlock();
        deletePositions({startMarker, endMarker});
        c.endEditBlock();
        lastInsertEnd_ = -1;
        return true;
    }
    return false;
}

bool RichText::SelectHyperlinkByTarget(const QString& target) {
    for (const HyperlinkSpan& h : Hyperlinks()) {
        if (h.target.compare(target, Qt::CaseInsensitive) == 0) {
            SetSelection(h.pos, h.len);
            return true;
        }
    }
    return false;
}

// --- Pictures -----------------------------------------------------------------------------------

bool RichText::InsertPicture(const Picture& picture) {
    if (picture.data.isEmpty() || !CanChange()) return false;
    QTextCharFormat f;
    f.setObjectType(kPictureObjectType);
    f.setProperty(kPictureKindProperty, int(picture.kind));
    f.setProperty(kPictureDataProperty, picture.data);
    f.setProperty(kPictureWidthProperty, picture.widthTwips);
    f.setProperty(kPictureHeightProperty, picture.heightTwips);
    QTextCursor c(doc_.get());
    // Goes in at the start of the selection without replacing the selected text; the caret ends
    // behind the picture.
    c.setPosition(SelStart());
    c.insertText(QString(kObjectChar), f);
    SetSelStart(c.position());
    lastInsertEnd_ = -1;
    return true;
}

// Markers have characters of their own in the flat text, so the objects left over are counted.
int RichText::PictureCount() const {
    const QString& flat = flatText();
    return int(std::count(flat.begin(), flat.end(), kOtherObjectChar));
}

bool RichText::IsPicture(int pos) const {
    // The last position is the final paragraph end, so it is ruled out before a cursor is set
    // behind it.
    if (pos < 0 || pos >= CharCount() - 1 || doc_->characterAt(pos) != kObjectChar) return false;
    QTextCursor c(doc_.get());
    c.setPosition(pos + 1);
    return c.charFormat().objectType() == kPictureObjectType;
}

bool RichText::SetPicturePlacement(int pos, PicturePosition position, PictureWrap wrap) {
    if (!IsPicture(pos) || !CanChange()) return false;
    QTextCursor c(doc_.get());
    c.setPosition(pos + 1);
    QTextCharFormat f = c.charFormat();
    f.setProperty(kPicturePositionProperty, int(position));
    f.setProperty(kPictureWrapProperty, int(wrap));
    // The picture goes in again with its new placement, so that the layout floats it or not;
    // it keeps its one position.
    c.beginEditBlock();
    c.setPosition(pos);
    c.setPosition(pos + 1, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    insertPictureObject(c, f);
    c.endEditBlock();
    lastInsertEnd_ = -1;
    return true;
}

bool RichText::PicturePlacementAt(int pos, PicturePosition& position, PictureWrap& wrap) const {
    if (!IsPicture(pos)) return false;
    QTextCursor c(doc_.get());
    c.setPosition(pos + 1);
    const QTextCharFormat f = c.charFormat();
    // The stored numbers are brought into 0 to 2 before the cast, so a value out of range still
    // gives a valid placement.
    position = PicturePosition(std::clamp(f.intProperty(kPicturePositionProperty), 0, 2));
    wrap = PictureWrap(std::clamp(f.intProperty(kPictureWrapProperty), 0, 2));
    return true;
}

void RichText::RemoveGraphics() {
    const QString& flat = flatText();
    QVector<int> positions;
    // The document is asked as well, since a text character equal to kOtherObjectChar looks like a
    // picture in the flat text.
    for (int i = 0; i < flat.size(); ++i)
        if (flat[i] == kOtherObjectChar && doc_->characterAt(i) == kObjectChar) positions.append(i);
    if (positions.isEmpty() || !CanChange()) return;
    QTextCursor c(doc_.get());
    c.beginEditBlock();
    deletePositions(positions);
    c.endEditBlock();
    lastInsertEnd_ = -1;
}

// --- Text editing -------------------------------------------------------------------------------

namespace {
QString toDocumentText(QString text) {
    // CR LF has to go first; otherwise its CR would become a second line break. Text with CR LF,
    // lone CR or LF comes out alike.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}
}  // namespace

bool RichText::InsertText(const QString& text) {
    if (SelLength() > 0) return ReplaceSelection(text);
    if (!CanChange()) return false;
    const int pos = SelStart();
    QTextCursor c(doc_.get());
    c.setPosition(pos);
    // Take the format of the nearest text before the caret, never that of a marker.
    // Only the few positions before the caret are looked at: typing must not cost the length of
    // the document.
    QTextCharFormat fmt;
    {
        QTextCursor probe(doc_.get());
        auto isMarker = [&](int at) {
            if (doc_->characterAt(at) != kObjectChar) return false;
            probe.setPosition(at + 1);
            return markerKindOf(probe.charFormat()) != MarkerKind::None;
        };
        int p = pos - 1;
        while (p >= 0 && isMarker(p)) --p;
        // With markers at 7 and 8 and the caret at 9, p stops at 6 and the cursor at 7 gives the
        // format of the character at 6. When only markers or nothing stand before the caret, the
        // format comes from the caret itself.
        probe.setPosition(std::max(0, p + 1));
        fmt = textFormat(p >= 0 ? probe.charFormat() : c.charFormat());
    }
    // Joins the last undo step only when the caret is still where the last typed text ended and no
    // undo point was set since, so typing in one run is undone at once.
    if (!undoPoint_ && lastInsertEnd_ == pos)
        c.joinPreviousEditBlock();
    else
        c.beginEditBlock();
    c.insertText(toDocumentText(text), fmt);
    c.endEditBlock();
    SetSelStart(c.position());
    lastInsertEnd_ = c.position();
    undoPoint_ = false;
    return true;
}

bool RichText::ReplaceText(int start, int length, const QString& text) {
    start = clampPos(start);
    // Stops short of the final paragraph end, which cannot be replaced.
    length = std::clamp(length, 0, CharCount() - 1 - start);
    if (!CanChange()) return false;
    // Read before the removal, which has to leave the markers in place: replacing text must not
    // destroy the codings and links that begin or end in it.
    const QVector<MarkerAt> markers = scanMarkers(doc_.get(), start, start + length);
    QTextCursor c(doc_.get());
    c.setPosition(start);
    // The new text takes the format of the first character replaced, so it is read while that
    // character is still there.
    c.setPosition(std::min(start + 1, CharCount() - 1), QTextCursor::KeepAnchor);
    const QTextCharFormat fmt = textFormat(c.charFormat());
    c.beginEditBlock();
    int to = start + length;
    // Removes the text between the markers from the back: for 10 to 20 with markers at 13 and 16
    // these are 17 to 20, 14 to 16 and then 10 to 13. The new text goes in at start, so the kept
    // markers end up behind it.
    for (auto it = markers.crbegin(); it != markers.crend(); ++it) {
        removeRange(it->pos + 1, to);
        to = it->pos;
    }
    removeRange(start, to);
    c.setPosition(start);
    c.insertText(toDocumentText(text), fmt);
    c.endEditBlock();
    SetSelStart(c.position());
    // Typing on after text typed over a selection belongs to the same undo step.
    lastInsertEnd_ = c.position();
    undoPoint_ = false;
    return true;
}

// Searches the flat text, so the result is a document position and -1 means not found. Markers are
// characters there too, so a pattern does not match across one.
int RichText::Find(const QString& pattern, int from, const FindOptions& options) const {
    if (pattern.isEmpty()) return -1;
    const QString& flat = flatText();
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int n = int(pattern.size());
    auto wholeWordAt = [&](int i) {
        if (!options.wholeWord) return true;
        const bool before = i > 0 && isWordChar(flat[i - 1]);
        const bool after = i + n < flat.size() && isWordChar(flat[i + n]);
        return !before && !after;
    };
    if (!options.backward) {
        int i = std::max(0, from);
        while ((i = int(flat.indexOf(pattern, i, cs))) >= 0) {
            if (wholeWordAt(i)) return i;
            ++i;
        }
        return -1;
    }
    // Going backward, from is the end that the match may not pass: from 20 and a pattern of 3
    // characters, the latest start is 17.
    int i = std::min(from, int(flat.size())) - n;
    // The loop must end below zero, since lastIndexOf takes a negative start as counted from the
    // end of the text.
    while (i >= 0) {
        i = int(flat.lastIndexOf(pattern, i, cs));
        if (i < 0) return -1;
        if (wholeWordAt(i)) return i;
        --i;
    }
    return -1;
}

bool RichText::FindNext(const QString& pattern, const FindOptions& options) {
    // Starts behind the current match, or before it when going backward, so repeated calls move
    // from match to match.
    const int from = options.backward ? SelStart() : SelStart() + SelLength();
    const int at = Find(pattern, from, options);
    if (at < 0) return false;
    SetSelection(at, int(pattern.size()));
    return true;
}

// --- Editing state ------------------------------------------------------------------------------

bool RichText::Modified() const {
    return doc_->isModified();
}

void RichText::SetModified(bool value) {
    doc_->setModified(value);
    // Once the text counts as unchanged, for instance after saving, the next edit has to ask for
    // permission again.
    if (!value) changeGranted_ = false;
}

// Ends the current run of typing: the next InsertText opens an undo step of its own.
void RichText::SaveChanging() {
    undoPoint_ = true;
    lastInsertEnd_ = -1;
}

bool RichText::CanUndo() const {
    return doc_->isUndoAvailable();
}
bool RichText::CanRedo() const {
    return doc_->isRedoAvailable();
}

// Qt moves the cursor to the place of the undone change, and the caret goes there with nothing
// selected. The undo point keeps text typed next from joining an older step. CanChange is not
// asked; only a read-only text refuses.
void RichText::Undo() {
    if (readOnly_) return;
    QTextCursor c(doc_.get());
    doc_->undo(&c);
    SetSelStart(c.position());
    SaveChanging();
}

void RichText::Redo() {
    if (readOnly_) return;
    QTextCursor c(doc_.get());
    doc_->redo(&c);
    SetSelStart(c.position());
    SaveChanging();
}

void RichText::SetPageWidth(double width) {
    doc_->setTextWidth(width);
}

// The caller owns the copy. Changes made to it do not reach this object, whose flat text and
// selection follow only its own document.
std::unique_ptr<QTextDocument> RichText::CloneDocument() const {
    std::unique_ptr<QTextDocument> copy(doc_->clone());
    if (copy->pageSize().isNull()) copy->setPageSize(QSizeF(-1, -1));  // the copy is for showing
    // The handler belongs to the copy, so it lives exactly as long as the layout that calls it.
    auto* handler = new ObjectHandler(copy.get());
    // The copy has a layout of its own that knows no handlers; unregistered, its markers and
    // pictures would be neither measured nor painted.
    copy->documentLayout()->registerHandler(kMarkerObjectType, handler);
    copy->documentLayout()->registerHandler(kPictureObjectType, handler);
    copy->setDefaultTextOption(doc_->defaultTextOption());
    copy->setDefaultFont(doc_->defaultFont());
    return copy;
}

}  // namespace richtext

#include "RichText.moc"
