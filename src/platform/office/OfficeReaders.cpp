/*
 * Turns word-processing packages into a QTextDocument and presentations into lists of slides with
 * their text and notes. Each XML part is streamed once; what is found goes straight to a writer,
 * FlowWriter for the body or NoteCollector for a Word note, so one reading routine serves both.
 * Notes are gathered in the order the body refers to them and written after it. Relationship parts
 * translate the ids used in Office Open XML into member names. The loops end quietly at an XML
 * error, so checkParse has to follow each of them.
 */
#include "platform/office/OfficeReaders.h"

#include "platform/office/OfficePackage.h"
#include "platform/richtext/RichText.h"

#include <QColor>
#include <QDir>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace kv::office {

namespace {

// The Unicode line separator, which QTextDocument shows as a new line inside the same paragraph.
constexpr QChar kLineBreak = QChar(0x2028);
constexpr int kMaxSlides = 10000;

// An empty value counts as true because a Word switch may stand without one: <w:b/> turns bold on,
// <w:b w:val="0"/> turns it off again.
bool isTrue(QStringView v) {
    return v.isEmpty() || !(v == u"0" || v == u"false" || v == u"off");
}

// Takes exactly six hexadecimal digits: "FF8000" becomes 0xffff8000, opaque orange. Anything else,
// such as Word's "auto", gives an invalid colour, which the callers test for and leave unset.
QColor hexColor(QStringView v) {
    if (v.size() != 6) return QColor();
    bool ok = false;
    const uint rgb = v.toString().toUInt(&ok, 16);
    return ok ? QColor::fromRgb(QRgb(0xff000000u | rgb)) : QColor();
}

// atEnd() is also true after an error, so a damaged part ends a reading loop just as a complete
// one does; only this check, made after the loop, tells them apart.
void checkParse(const QXmlStreamReader& xml, const QString& file, const QString& part) {
    if (xml.hasError())
        throw EOfficeError(QStringLiteral("The part %2 of %1 is damaged: %3").arg(file, part, xml.errorString()));
}

const QString kRelNs = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

struct Relationship {
    QString type;
    QString target;
};

// A target named relative to the folder of the part that refers to it, as a member name.
QString resolveTarget(const QString& fromFolder, const QString& target) {
    // A leading slash means the package root: "/word/media/a.png" becomes "word/media/a.png".
    // Otherwise "../media/a.png" seen from "ppt/slides" becomes "ppt/media/a.png". Member names
    // carry no leading slash, so both forms can be looked up directly.
    if (target.startsWith(QLatin1Char('/'))) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(fromFolder + QLatin1Char('/') + target);
}

QString folderOf(const QString& part) {
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QHash<QString, Relationship> readRelationships(const OfficePackage& package, const QString& part) {
    QHash<QString, Relationship> rels;
    // The relationships of "word/document.xml" are in "word/_rels/document.xml.rels". A part
    // without such a member simply has none, which is no error.
    const QString relsPart = folderOf(part) + QStringLiteral("/_rels/") + part.mid(part.lastIndexOf(QLatin1Char('/')) + 1) +
                             QStringLiteral(".rels");
    if (!package.contains(relsPart)) return rels;
    QXmlStreamReader xml(package.readXml(relsPart, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship") continue;
        const QXmlStreamAttributes a = xml.attributes();
        // An external target is an address outside the package, not a member. With it left out, a
        // linked picture's id finds no relationship and the picture is passed over.
        if (a.value(QStringLiteral("TargetMode")) == u"External") continue;
        rels.insert(a.value(QStringLiteral("Id")).toString(),
                    {a.value(QStringLiteral("Type")).toString(), resolveTarget(folderOf(part), a.value(QStringLiteral("Target")).toString())});
    }
    checkParse(xml, package.fileName(), relsPart);
    return rels;
}

// Appends paragraphs, text, pictures and tables to a document; the first paragraph reuses the
// document's empty one, and so does the first paragraph of each table cell.
class FlowWriter {
public:
    // The whole read is one edit block with no undo: outside one, every insertion lays out
    // its paragraph again to place the cursor, which makes a long paragraph quadratic.
    explicit FlowWriter(QTextDocument* doc) : doc_(doc), cursor_(doc), undo_(doc->isUndoRedoEnabled()) {
        // The old undo setting was saved in the initialiser list, before it is switched off here.
        // Both cursors are taken again once the document has been emptied.
        doc->clear();
        doc->setUndoRedoEnabled(false);
        cursor_ = QTextCursor(doc);
        // Kept apart from cursor_, which is replaced at each cell and after each table, so that
        // the edit block is closed by the cursor that opened it.
        edit_ = QTextCursor(doc);
        edit_.beginEditBlock();
    }
    // Also runs when a reader throws, so the edit block is closed and the caller's undo setting
    // restored; the document then holds what was read up to that point.
    ~FlowWriter() {
        edit_.endEditBlock();
        doc_->setUndoRedoEnabled(undo_);
    }
    FlowWriter(const FlowWriter&) = delete;
    FlowWriter& operator=(const FlowWriter&) = delete;
    void paragraph() {
        // Default formats are passed so that the new paragraph does not inherit those of the one
        // before it.
        if (!first_) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
        first_ = false;
    }
    void text(const QString& t, const QTextCharFormat& f) {
        // Text that comes before any paragraph goes into the existing empty one and uses it up, so
        // the next paragraph() starts a new one.
        if (first_) first_ = false;
        if (!t.isEmpty()) cursor_.insertText(t, f);
    }
    void object(const QTextCharFormat& f) {
        if (first_) first_ = false;
        // A picture is one object replacement character in the text; its format carries everything
        // else.
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }

    // Tables nested deeper than the document model holds are read as the enclosing cell's
    // paragraphs.
    void beginTable() {
        // The second test makes tables inside such a placeholder placeholders too. One is pushed
        // all the same, so that each endTable() pops the entry of its own beginTable().
        if (tables_.size() >= size_t(richtext::kMaxTableNesting) || (!tables_.empty() && !tables_.back().table)) {
            tables_.push_back(Table());
            return;
        }
        QTextTableFormat tf;
        tf.setBorder(1);
        tf.setCellSpacing(0);
        tf.setCellPadding(2);
        Table t;
        // The size is not known in advance, so the table starts as one cell and grows as rows and
        // cells arrive.
        t.table = cursor_.insertTable(1, 1, tf);
        tables_.push_back(t);
    }
    void beginRow() {
        if (tables_.empty() || !tables_.back().table) return;
        Table& t = tables_.back();
        // From -1 the first row becomes 0, the one the table was made with; a row is appended only
        // from the second on.
        ++t.row;
        t.col = -1;
        if (t.row >= t.table->rows()) t.table->appendRows(1);
    }
    void beginCell() {
        if (tables_.empty() || !tables_.back().table) return;
        Table& t = tables_.back();
        // A cell that comes before any row opens the first one, so that the row index is never -1
        // in cellAt.
        if (t.row < 0) beginRow();
        // Rows wider than any writer makes: the rest joins the last cell.
        if (t.col < kMaxColumns - 1) ++t.col;
        while (t.col >= t.table->columns()) t.table->appendColumns(1);
        // The 64th cell of a row keeps column 62, and its text is put at the end of what that cell
        // already holds.
        cursor_ = t.table->cellAt(t.row, t.col).lastCursorPosition();
        // An empty block has length 1, its separator alone. Then the cell's first paragraph reuses
        // it; in a cell that already ends with text, paragraph() must insert a new one.
        first_ = cursor_.block().length() <= 1;
    }
    void endTable() {
        if (tables_.empty()) return;
        // Copied, since the entry is popped before its table is used.
        const Table t = tables_.back();
        tables_.pop_back();
        if (!t.table) return;
        // From the table's last position the next block is the one behind the table. For a nested
        // table that block lies in the outer cell, so reading goes on there.
        cursor_ = t.table->lastCursorPosition();
        cursor_.movePosition(QTextCursor::NextBlock);
        first_ = true;  // the paragraph after the table is the table's own
    }

private:
    static constexpr int kMaxColumns = 63;
    struct Table {
        QTextTable* table = nullptr;  // null for a table read as paragraphs
        // Indexes of the current row and cell; -1 until the first has begun.
        int row = -1, col = -1;
    };
    QTextDocument* doc_;
    QTextCursor cursor_;
    QTextCursor edit_;
    bool undo_;
    // True while the cursor stands in an empty paragraph that nothing has claimed yet: the next
    // paragraph() takes it over instead of inserting one.
    bool first_ = true;
    std::vector<Table> tables_;
};

// The largest picture read from a package.
constexpr qint64 kMaxPictureBytes = qint64(64) << 20;

// A note's paragraphs, with kNoteNumber where the note shows its own number.
constexpr QChar kNoteNumber = QChar(0x0001);
using NoteText = QVector<TextParagraph>;

// Notes are kept after the body, in the order the body refers to them, each starting a
// paragraph of its own; the body keeps each note's number where the note was referred to.
void writeNotes(FlowWriter& out, const std::vector<std::pair<QString, NoteText>>& notes) {
    for (const auto& [mark, text] : notes) {
        bool firstParagraph = true;
        for (const TextParagraph& p : text) {
            out.paragraph();
            for (const TextSpan& span : p) {
                QString t = span.text;
                // U+0001 cannot occur in XML 1.0 text, so the placeholder is never mistaken for a
                // character of the note. For the note marked 3 it becomes "3" and keeps its
                // superscript format.
                t.replace(kNoteNumber, mark);
                out.text(t, span.format);
            }
            firstParagraph = false;
        }
        if (firstParagraph) out.paragraph();  // an empty note still keeps its place
    }
}

QTextCharFormat superscript(QTextCharFormat f) {
    f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    return f;
}

// ---- Office Open XML word-processing documents ----------------------------------------------

void readRunProperties(QXmlStreamReader& xml, QTextCharFormat& f) {
    // Visits the direct children of the properties element and returns at its end. Only the
    // properties named there are set, the others stay unset in f; each child has to be skipped to
    // its end before the next can be found.
    while (xml.readNextStartElement()) {
        const QStringView n = xml.name();
        const QStringView val = xml.attributes().value(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), QStringLiteral("val"));
        if (n == u"b")
            f.setFontWeight(isTrue(val) ? QFont::Bold : QFont::Normal);
        else if (n == u"i")
            f.setFontItalic(isTrue(val));
        else if (n == u"u")
            f.setFontUnderline(!(val == u"none") && isTrue(val));
        else if (n == u"strike")
            f.setFontStrikeOut(isTrue(val));
        else if (n == u"sz") {
            // Sizes are in half points: 24 is 12 pt, and the upper bound 3276 is 1638 pt. A
            // missing or unreadable number gives 0 and leaves the size unset.
            const int halfPoints = val.toInt();
            if (halfPoints > 0 && halfPoints <= 3276) f.setFontPointSize(halfPoints / 2.0);
        } else if (n == u"color") {
            const QColor c = hexColor(val);
            if (c.isValid()) f.setForeground(c);
        }
        xml.skipCurrentElement();
    }
}

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// Collects a note's paragraphs; its tables are read as paragraphs and its pictures left out.
class NoteCollector {
public:
    // The methods below have the names and parameters of FlowWriter's, which is all that
    // readWordContent asks of its output.
    NoteText note;
    void paragraph() { note.append(TextParagraph()); }
    void text(const QString& t, const QTextCharFormat& f) {
        // Text before the first paragraph gets one made for it, because last() needs a paragraph
        // to be there.
        if (note.isEmpty()) note.append(TextParagraph());
        if (!t.isEmpty()) note.last().append({t, f});
    }
    void object(const QTextCharFormat&) {}
    void beginTable() {}
    void beginRow() {}
    void beginCell() {}
    void endTable() {}
};

// Calls visit at each start element inside the current element, up to that element's end; an
// element for which visit answers false is skipped whole, its content unread.
template <class Visit>
void walkInside(QXmlStreamReader& xml, Visit visit) {
    // Counts the elements that visit let the walk enter. A skipped element takes its own end with
    // it, so an end met at depth 0 belongs to the element the walk started in. For the same reason
    // visit may look at the name and attributes but must not move the reader.
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            if (depth == 0) return;
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        if (visit())
            ++depth;
        else
            xml.skipCurrentElement();
    }
}

// The package member as a picture of the given size (twips). A picture too large or damaged is
// left out: the text is what matters.
template <class Out>
void placePicture(const OfficePackage& package, const QString& member, int widthTwips, int heightTwips, Out& out) {
    QByteArray bytes;
    try {
        bytes = package.read(member, kMaxPictureBytes);
    } catch (const EOfficeError&) {
        return;
    }
    const QTextCharFormat f = richtext::PictureFormatOf(bytes, widthTwips, heightTwips);
    // A format that is not of the picture type means the bytes gave no picture, so nothing is
    // placed.
    if (f.objectType() == richtext::kPictureObjectType) out.object(f);
}

// A drawing or an old-style picture element: its picture, at the size it is shown. Text boxes
// inside stay unread. Reads to the element's end.
template <class Out>
void readWordPicture(QXmlStreamReader& xml, const OfficePackage& package, const QHash<QString, Relationship>& rels,
                     Out& out) {
    // The size in EMU from the first extent with a width. An element without one leaves both at 0,
    // and that is passed on.
    qint64 cx = 0, cy = 0;
    QString id;
    walkInside(xml, [&] {
        const QStringView n = xml.name();
        // Answering false keeps pictures inside a text box, or in the fallback copy of the same
        // drawing, from being taken for this one's.
        if (n == u"txbxContent" || n == u"Fallback") return false;
        const QXmlStreamAttributes a = xml.attributes();
        if (n == u"extent" && cx == 0) {
            cx = a.value(QStringLiteral("cx")).toLongLong();
            // Newer drawings name their picture in a blip, the old-style ones in imagedata.
            // Whichever comes first gives the id; later ones do not replace it.
            cy = a.value(QStringLiteral("cy")).toLongLong();
        } else if (n == u"blip" && id.isEmpty()) {
            id = a.value(kRelNs, QStringLiteral("embed")).toString();
        } else if (n == u"imagedata" && id.isEmpty()) {
            id = a.value(kRelNs, QStringLiteral("id")).toString();
        }
        return true;
    });
    const auto rel = rels.constFind(id);
    // An id that is empty, has no internal relationship or points to no member leaves the picture
    // out without an error.
    if (id.isEmpty() || rel == rels.cend() || !package.contains(rel->target)) return;
    // 914400 EMU per inch, 1440 twips per inch.
    placePicture(package, rel->target, int(std::clamp<qint64>(cx / 635, 0, 1000000)),
                 int(std::clamp<qint64>(cy / 635, 0, 1000000)), out);
}

// The content of a word-processing part up to the end of the element named stop (the whole
// part when stop is empty). onNote(endnote, id, run format) is called where a note is referred to.
template <class Out, class OnNote>
void readWordContent(QXmlStreamReader& xml, Out& out, const OfficePackage& package,
                     const QHash<QString, Relationship>& rels, OnNote onNote, QStringView stop) {
    // The format of the open run: emptied at each run's start, filled by its properties, which
    // come before its text, and used for whatever the run holds.
    QTextCharFormat run;
    // Elements whose content is no body text: text boxes (also in the fallback copy that older
    // readers get), embedded objects, deleted revisions, field codes.
    static const QStringList skipped = {"object", "Fallback", "txbxContent", "del", "delText", "instrText",
                                        "pPr", "sectPr", "commentReference"};
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // The reader stands inside the stop element when this is called, and the end of that
            // element hands control back to the caller, which can go on to its next sibling.
            if (!stop.isEmpty() && xml.name() == stop) return;
            if (xml.name() == u"tbl") out.endTable();
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        if (n == u"drawing" || n == u"pict") {
            readWordPicture(xml, package, rels, out);
        } else if (skipped.contains(n)) {
            // Takes the element's end along too, so the loop never sees it. Skipping pPr matters
            // beyond its layout: it can hold an rPr for the paragraph mark, which would otherwise
            // be read as a run's properties.
            xml.skipCurrentElement();
        } else if (n == u"p") {
            out.paragraph();
        } else if (n == u"tbl") {
            out.beginTable();
        } else if (n == u"tr") {
            out.beginRow();
        } else if (n == u"tc") {
            out.beginCell();
        } else if (n == u"r") {
            run = QTextCharFormat();
        } else if (n == u"rPr") {
            readRunProperties(xml, run);
        } else if (n == u"t") {
            // readElementText moves on to the end of the element, so nothing of it is left for the
            // loop.
            out.text(xml.readElementText(), run);
        } else if (n == u"tab") {
            out.text(QStringLiteral("\t"), run);
        } else if (n == u"noBreakHyphen") {
            out.text(QString(QChar(0x2011)), run);
        } else if (n == u"footnoteReference" || n == u"endnoteReference") {
            onNote(n == u"endnoteReference", xml.attributes().value(kWordNs, QStringLiteral("id")).toString(), run);
        } else if (n == u"footnoteRef" || n == u"endnoteRef") {
            // The note's number is not known while its part is read; the placeholder stands in
            // until writeNotes puts the number there.
            out.text(QString(kNoteNumber), superscript(run));
        } else if (n == u"br" || n == u"cr") {
            // A page break starts a new paragraph, and the rest of the run follows in it. Any
            // other break, one without a type included, stays a line break within the paragraph.
            if (xml.attributes().value(kWordNs, QStringLiteral("type")) == u"page")
                out.paragraph();
            else
                out.text(QString(kLineBreak), run);
        }
    }
}

// The notes of a footnotes or endnotes part by their id.
QHash<QString, NoteText> readWordNotes(const OfficePackage& package, const QString& part, const QString& element) {
    QHash<QString, NoteText> notes;
    // A document without such a part gives an empty table, and each lookup in it then yields an
    // empty note.
    if (part.isEmpty() || !package.contains(part)) return notes;
    // Ids are local to a part, so the notes need the relationships of their own part, not those of
    // the body.
    const QHash<QString, Relationship> rels = readRelationships(package, part);
    QXmlStreamReader xml(package.readXml(part, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != element) continue;
        const QString id = xml.attributes().value(kWordNs, QStringLiteral("id")).toString();
        NoteCollector note;
        // The reader is just behind the note's start, and the call returns at the note's end.
        // References inside a note are dropped, so they do not disturb the body's numbering.
        readWordContent(xml, note, package, rels, [](bool, const QString&, const QTextCharFormat&) {}, element);
        notes.insert(id, note.note);
    }
    checkParse(xml, package.fileName(), part);
    return notes;
}

}  // namespace

void ReadDocx(const QString& fileName, QTextDocument* doc) {
    const auto package = OfficePackage::open(fileName);
    const QString part = QStringLiteral("word/document.xml");
    const QByteArray bytes = package->readXml(part, kMaxXmlPartBytes);
    const QHash<QString, Relationship> rels = readRelationships(*package, part);
    // Made only after the body and its relationships have been read, because its constructor
    // empties the document: a file that fails before this leaves the caller's document as it was.
    FlowWriter out(doc);
    struct Reference {
        bool endnote;
        QString id;
        int number;
    };
    QVector<Reference> references;
    int footnotes = 0, endnotes = 0;
    auto onNote = [&](bool endnote, const QString& id, const QTextCharFormat& run) {
        // Footnotes and endnotes count separately, from 1, by their order in the body; the ids in
        // the file play no part. References to footnote 5, endnote 2 and footnote 7 are numbered
        // 1, 1 and 2.
        const int number = endnote ? ++endnotes : ++footnotes;
        out.text(QString::number(number), superscript(run));
        references.append({endnote, id, number});
    };
    QXmlStreamReader xml(bytes);
    readWordContent(xml, out, *package, rels, onNote, QStringView());
    checkParse(xml, fileName, part);
    if (references.isEmpty()) return;

    // The usual names serve as a fallback; a relationship whose type ends in the matching word
    // replaces them.
    QString footnotesPart = QStringLiteral("word/footnotes.xml"), endnotesPart = QStringLiteral("word/endnotes.xml");
    for (const Relationship& r : rels) {
        if (r.type.endsWith(QLatin1String("/footnotes"))) footnotesPart = r.target;
        if (r.type.endsWith(QLatin1String("/endnotes"))) endnotesPart = r.target;
    }
    const QHash<QString, NoteText> foot = readWordNotes(*package, footnotesPart, QStringLiteral("footnote"));
    const QHash<QString, NoteText> end = readWordNotes(*package, endnotesPart, QStringLiteral("endnote"));
    std::vector<std::pair<QString, NoteText>> notes;
    // All footnotes come first, then all endnotes: with the references above, 1 and 2, then 1. An
    // id that its part does not hold gives an empty note, for which writeNotes still adds a
    // paragraph.
    for (bool endnote : {false, true})
        for (const Reference& r : references)
            if (r.endnote == endnote) notes.emplace_back(QString::number(r.number), (endnote ? end : foot).value(r.id));
    writeNotes(out, notes);
}

// ---- OpenDocument text ------------------------------------------------------------------------

namespace {

const QString kOdfTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOdfDrawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
const QString kOdfTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOdfSvgNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0");
const QString kXlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

// A length such as "2.5cm" or "72pt" in twips; 0 when it cannot be read.
int odfLengthTwips(QStringView v) {
    // Twips for one of each unit. All unit names have two letters, which the chopped(2) below
    // relies on: "2.5cm" is 2.5 * 1440 / 2.54, cut to 1417, and "72pt" is 1440.
    static const std::pair<const char16_t*, double> units[] = {
        {u"cm", 1440 / 2.54}, {u"mm", 144 / 2.54}, {u"in", 1440}, {u"pt", 20}, {u"pc", 240}, {u"px", 15}};
    for (const auto& [unit, twips] : units) {
        if (!v.endsWith(QStringView(unit))) continue;
        bool ok = false;
        const double n = v.chopped(2).toDouble(&ok);
        // The cap is applied before the conversion, as a larger double might not fit an int. Zero
        // and negative lengths count as unreadable.
        return ok && n > 0 ? int(std::min(n * twips, 1e6)) : 0;
    }
    return 0;
}

// A frame: its first picture (the preferred of its alternatives), at the frame's size. Text
// boxes and other drawings inside stay unread. Reads to the frame's end.
void readOdfFrame(QXmlStreamReader& xml, const OfficePackage& package, FlowWriter& out) {
    // Copied before the walk moves the reader on; the size is needed after it.
    const QXmlStreamAttributes frame = xml.attributes();
    QString href;
    walkInside(xml, [&] {
        // Elements of other namespaces are entered, since an image may lie inside one.
        if (xml.namespaceUri() != kOdfDrawNs) return true;
        if (xml.name() == u"image" && href.isEmpty())
            href = xml.attributes().value(kXlinkNs, QStringLiteral("href")).toString();
        return xml.name() != u"text-box";
    });
    // Only a picture of the package itself: a link to a file elsewhere is not followed.
    if (href.isEmpty() || href.contains(u':') || href.startsWith(u'/')) return;
    // "./Pictures/a.png" becomes "Pictures/a.png". Cleaning also folds inner steps, so "a/../../b"
    // becomes "../b", and the test for a leading ".." refuses it.
    const QString member = QDir::cleanPath(href.startsWith(QLatin1String("./")) ? href.mid(2) : href);
    if (member.startsWith(QLatin1String("..")) || !package.contains(member)) return;
    placePicture(package, member, odfLengthTwips(frame.value(kOdfSvgNs, QStringLiteral("width"))),
                 odfLengthTwips(frame.value(kOdfSvgNs, QStringLiteral("height"))), out);
}

// A note: its citation (the mark the body shows) and its body's paragraphs, the first starting
// with the mark. Reads to the note's end.
void readOdfNote(QXmlStreamReader& xml, QString& citation, NoteText& body) {
    // depth counts the elements entered, as in walkInside; paragraphs counts the open paragraphs
    // and headings, so that blanks between elements are not taken for text.
    int depth = 0, paragraphs = 0;
    bool inCitation = false, lastWasSpace = true;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) {
            if (depth == 0) break;
            --depth;
            if (xml.namespaceUri() == kOdfTextNs && xml.name() == u"note-citation") inCitation = false;
            if (xml.namespaceUri() == kOdfTextNs && (xml.name() == u"p" || xml.name() == u"h")) --paragraphs;
            continue;
        }
        if (t == QXmlStreamReader::Characters) {
            // The citation's text is kept apart from the body, which receives a placeholder for it
            // at the end.
            if (inCitation) {
                citation += xml.text();
            } else if (paragraphs > 0 && !body.isEmpty()) {
                QString text;
                for (QChar c : xml.text()) {
                    if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
                        if (!lastWasSpace) text += u' ';
                        lastWasSpace = true;
                    } else {
                        text += c;
                        lastWasSpace = false;
                    }
                }
                if (!text.isEmpty()) body.last().append({text, QTextCharFormat()});
            }
            continue;
        }
        if (t != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        const bool text = xml.namespaceUri() == kOdfTextNs;
        // Skipped before depth is raised, because the skip takes the element's end with it and no
        // end will come to lower depth again.
        if ((xml.namespaceUri() == kOdfDrawNs && n == u"frame") || (text && n == u"tracked-changes") || n == u"annotation") {
            xml.skipCurrentElement();
            continue;
        }
        ++depth;
        if (!text) continue;
        if (n == u"note-citation") {
            inCitation = true;
        } else if (n == u"p" || n == u"h") {
            ++paragraphs;
            body.append(TextParagraph());
            // Blanks at the start of a paragraph are dropped, as if one had just been written.
            lastWasSpace = true;
        } else if (!body.isEmpty() && (n == u"s" || n == u"tab" || n == u"line-break")) {
            const QString c = n == u"tab" ? QStringLiteral("\t") : n == u"line-break" ? QString(kLineBreak) : QStringLiteral(" ");
            body.last().append({c, QTextCharFormat()});
            lastWasSpace = true;
        }
    }
    // Ensures that first() has a paragraph to work on, even for a note without any text.
    if (body.isEmpty()) body.append(TextParagraph());
    body.first().prepend({QStringLiteral(" "), QTextCharFormat()});
    // Prepended last and so standing first: the paragraph reads mark, blank, text. writeNotes
    // later turns the placeholder into the citation.
    body.first().prepend({QString(kNoteNumber), superscript(QTextCharFormat())});
}

}  // namespace

void ReadOdt(const QString& fileName, QTextDocument* doc) {
    const auto package = OfficePackage::open(fileName);
    const QString part = QStringLiteral("content.xml");
    const QByteArray bytes = package->readXml(part, kMaxXmlPartBytes);
    const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
    const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
    const QString foNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
    const QString drawNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:drawing:1.0");
    const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

    FlowWriter out(doc);
    QXmlStreamReader xml(bytes);
    // What each style sets itself, and below it each style's parent. Automatic styles stand before
    // the body in content.xml, so both are filled by the time a paragraph asks for them.
    QHash<QString, QTextCharFormat> styles;
    QHash<QString, QString> parents;
    QString currentStyle;
    QVector<QTextCharFormat> formats;  // the open paragraph's format, then each open span's
    // Either 0 or 1, as a paragraph met inside another is skipped whole.
    int paragraphDepth = 0;
    bool lastWasSpace = true;
    std::vector<std::pair<QString, NoteText>> notes;

    auto styleFormat = [&](const QString& name) {
        QTextCharFormat f;
        QStringList chain;
        // Builds the chain from the outermost ancestor down, so that in the merge a style
        // overrules its parents: T1 with the parent Base gives Base, T1. The contains test ends a
        // circle of parents and 32 bounds the length; an unknown name adds nothing.
        for (QString s = name; !s.isEmpty() && !chain.contains(s) && chain.size() < 32; s = parents.value(s)) chain.prepend(s);
        for (const QString& s : chain) f.merge(styles.value(s));
        return f;
    };
    auto addText = [&](QStringView raw) {
        // White space in OpenDocument text collapses as in HTML; runs of blanks are text:s.
        QString t;
        t.reserve(raw.size());
        for (QChar c : raw) {
            if (c == u' ' || c == u'\n' || c == u'\r' || c == u'\t') {
                // lastWasSpace outlives the call, so blanks also collapse where a span begins or
                // ends between them: "a " followed by " b" becomes "a b".
                if (!lastWasSpace) t += u' ';
                lastWasSpace = true;
            } else {
                t += c;
                lastWasSpace = false;
            }
        }
        out.text(t, formats.isEmpty() ? QTextCharFormat() : formats.last());
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Characters) {
            // Characters outside a paragraph are mostly the indentation of the XML and would
            // otherwise end up in the text.
            if (paragraphDepth > 0) addText(xml.text());
            continue;
        }
        const QStringView n = xml.name();
        const QStringView ns = xml.namespaceUri();
        if (token == QXmlStreamReader::EndElement) {
            if (ns == textNs && (n == u"p" || n == u"h")) {
                --paragraphDepth;
                formats.clear();
            } else if (ns == textNs && n == u"span" && formats.size() > 1) {
                formats.removeLast();
            } else if (ns == kOdfTableNs && n == u"table") {
                out.endTable();
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (ns == styleNs && n == u"style") {
            // Stays set until the next style begins; the text properties that follow are filed
            // under this name.
            currentStyle = a.value(styleNs, QStringLiteral("name")).toString();
            parents.insert(currentStyle, a.value(styleNs, QStringLiteral("parent-style-name")).toString());
        } else if (ns == styleNs && n == u"text-properties" && !currentStyle.isEmpty()) {
            QTextCharFormat f;
            // A property is set only when its attribute is present, so that styleFormat lets the
            // parent's value through. A stated "normal" is set and does overrule a bold parent.
            if (a.hasAttribute(foNs, QStringLiteral("font-weight")))
                f.setFontWeight(a.value(foNs, QStringLiteral("font-weight")) == u"bold" ? QFont::Bold : QFont::Normal);
            if (a.hasAttribute(foNs, QStringLiteral("font-style")))
                f.setFontItalic(a.value(foNs, QStringLiteral("font-style")) == u"italic");
            if (a.hasAttribute(styleNs, QStringLiteral("text-underline-style")))
                f.setFontUnderline(a.value(styleNs, QStringLiteral("text-underline-style")) != u"none");
            const QStringView size = a.value(foNs, QStringLiteral("font-size"));
            // Only sizes in points are taken; a percentage leaves the size to the parent style.
            if (size.endsWith(u"pt")) {
                const double pt = size.chopped(2).toDouble();
                if (pt > 0 && pt <= 1638) f.setFontPointSize(pt);
            }
            const QStringView color = a.value(foNs, QStringLiteral("color"));
            if (color.startsWith(u'#')) {
                const QColor c = hexColor(color.mid(1));
                if (c.isValid()) f.setForeground(c);
            }
            styles[currentStyle].merge(f);
        } else if (ns == textNs && n == u"note") {
            QString citation;
            NoteText body;
            // Reads the note to its end, so its paragraphs never reach this loop or the body.
            readOdfNote(xml, citation, body);
            citation = citation.trimmed();
            // The third note, if it has no citation, is shown as 3.
            if (citation.isEmpty()) citation = QString::number(notes.size() + 1);
            out.text(citation, superscript(formats.isEmpty() ? QTextCharFormat() : formats.last()));
            // The mark is visible text, so a blank right after it has to be kept.
            lastWasSpace = false;
            notes.emplace_back(citation, body);
        } else if (ns == drawNs && n == u"frame") {
            readOdfFrame(xml, *package, out);
        } else if (ns == kOdfTableNs && n == u"table") {
            out.beginTable();
        } else if (ns == kOdfTableNs && n == u"table-row") {
            out.beginRow();
        } else if (ns == kOdfTableNs && (n == u"table-cell" || n == u"covered-table-cell")) {
            // A covered cell, hidden under a spanning neighbour, still takes its column, so the
            // cells after it stay under the right ones.
            out.beginCell();
        } else if ((ns == textNs && n == u"tracked-changes") || (ns == officeNs && n == u"annotation")) {
            // These hold deleted text and comments, whose paragraphs would otherwise be read as
            // body text.
            xml.skipCurrentElement();
        } else if (ns == textNs && (n == u"p" || n == u"h")) {
            if (paragraphDepth > 0) {  // nested paragraphs belong to skipped frames only
                xml.skipCurrentElement();
                continue;
            }
            ++paragraphDepth;
            out.paragraph();
            lastWasSpace = true;
            // Starts the stack anew with the paragraph's format; spans add theirs on top.
            formats = {styleFormat(a.value(textNs, QStringLiteral("style-name")).toString())};
        } else if (paragraphDepth > 0 && ns == textNs) {
            QTextCharFormat f = formats.isEmpty() ? QTextCharFormat() : formats.last();
            if (n == u"span") {
                // The span's style is laid over the format around it, so an italic span in a bold
                // paragraph gives both.
                f.merge(styleFormat(a.value(textNs, QStringLiteral("style-name")).toString()));
                formats.append(f);
            } else if (n == u"s") {
                // No count means one blank. A count of 0 or one that is no number is raised to 1,
                // and 10000 bounds what a single element can insert.
                const int c = a.hasAttribute(textNs, QStringLiteral("c")) ? a.value(textNs, QStringLiteral("c")).toInt() : 1;
                out.text(QString(std::clamp(c, 1, 10000), u' '), f);
                // The element counts as a blank too, so ordinary white space directly after it is
                // dropped.
                lastWasSpace = true;
            } else if (n == u"tab") {
                out.text(QStringLiteral("\t"), f);
                lastWasSpace = true;
            } else if (n == u"line-break") {
                out.text(QString(kLineBreak), f);
                lastWasSpace = true;
            }
        }
    }
    // Checked before the notes are written, so a damaged part raises its error instead of ending
    // like a finished document.
    checkParse(xml, fileName, part);
    writeNotes(out, notes);
}

// ---- Office Open XML presentations ---------------------------------------------------------------

QString ShapeText::plainText() const {
    QStringList lines;
    for (const TextParagraph& p : paragraphs) {
        QString line;
        for (const TextSpan& s : p) line += s.text;
        lines << line;
    }
    // Joined, not ended, by CR LF: two paragraphs give one break, and none follows the last. Line
    // breaks inside a paragraph remain U+2028.
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

// Expects the reader on the start of a txBody and returns at its end. Paragraphs are appended to
// shape as they open, and text goes to the last one.
void readTextBody(QXmlStreamReader& xml, ShapeText& shape) {
    QTextCharFormat run;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"txBody") return;
        if (token != QXmlStreamReader::StartElement) continue;
        const QStringView n = xml.name();
        if (n == u"p") {
            shape.paragraphs.append(TextParagraph());
        } else if (n == u"r" || n == u"fld") {
            // A field, such as a slide number, stores its shown text like a run and is read as
            // one.
            run = QTextCharFormat();
        } else if (n == u"rPr") {
            const QXmlStreamAttributes a = xml.attributes();
            if (a.hasAttribute(QStringLiteral("b"))) run.setFontWeight(isTrue(a.value(QStringLiteral("b"))) ? QFont::Bold : QFont::Normal);
            if (a.hasAttribute(QStringLiteral("i"))) run.setFontItalic(isTrue(a.value(QStringLiteral("i"))));
            if (a.hasAttribute(QStringLiteral("u"))) run.setFontUnderline(a.value(QStringLiteral("u")) != u"none");
            // Sizes are in hundredths of a point: 1800 is 18 pt. A missing attribute reads as 0
            // and leaves the size unset.
            const int size = a.value(QStringLiteral("sz")).toInt();
            if (size > 0 && size <= 400000) run.setFontPointSize(size / 100.0);
            // The run's own fill colour, when it names one outright.
            int depth = 0;
            // Walks to the end of rPr, the end element met at depth 0. A fill is solidFill at
            // depth 1 with srgbClr at depth 2; an outline's colour sits one deeper, under ln, and
            // is passed over.
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType t = xml.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (xml.name() == u"srgbClr" && depth == 2) {
                        const QColor c = hexColor(xml.attributes().value(QStringLiteral("val")));
                        if (c.isValid()) run.setForeground(c);
                    }
                } else if (t == QXmlStreamReader::EndElement) {
                    if (depth == 0) break;
                    --depth;
                }
            }
        } else if (n == u"endParaRPr" || n == u"pPr" || n == u"bodyPr" || n == u"lstStyle") {
            // These carry formatting only. Skipping them whole keeps the properties inside from
            // being taken for a run's.
            xml.skipCurrentElement();
        } else if (n == u"t") {
            if (shape.paragraphs.isEmpty()) shape.paragraphs.append(TextParagraph());
            shape.paragraphs.last().append({xml.readElementText(), run});
        } else if (n == u"br") {
            if (shape.paragraphs.isEmpty()) shape.paragraphs.append(TextParagraph());
            shape.paragraphs.last().append({QString(kLineBreak), run});
        }
    }
}

// A shape may hold paragraphs and runs that are all empty; such a placeholder is not worth
// listing.
bool hasText(const ShapeText& shape) {
    for (const TextParagraph& p : shape.paragraphs)
        for (const TextSpan& s : p)
            if (!s.text.isEmpty()) return true;
    return false;
}

// The shapes with text of a slide or notes page, in drawing order (groups looked into).
QVector<ShapeText> readShapes(const OfficePackage& package, const QString& part) {
    QVector<ShapeText> shapes;
    QXmlStreamReader xml(package.readXml(part, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        // The loop keeps no track of nesting, which is how shapes inside groups are found as well.
        // A text body with the prefix "a" belongs to the drawing language, as in table cells, and
        // not to a shape.
        if (xml.name() == u"txBody" && xml.prefix() != u"a") {
            ShapeText shape;
            readTextBody(xml, shape);
            if (hasText(shape)) shapes.append(shape);
        } else if (xml.name() == u"graphicFrame") {
            xml.skipCurrentElement();  // tables and charts have no text frame of their own
        }
    }
    checkParse(xml, package.fileName(), part);
    return shapes;
}

}  // namespace

QVector<Slide> ReadPptxSlides(const QString& fileName) {
    const auto package = OfficePackage::open(fileName);
    const QString presentation = QStringLiteral("ppt/presentation.xml");
    const QHash<QString, Relationship> rels = readRelationships(*package, presentation);
    QStringList slideParts;
    QXmlStreamReader xml(package->readXml(presentation, kMaxXmlPartBytes));
    while (!xml.atEnd()) {
        // The order of the slides is that of this list; the numbers in the part names need not
        // follow it.
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sldId") continue;
        // Taken from the relationships namespace, because sldId also has a plain id attribute that
        // means something else.
        const QString id = xml.attributes().value(kRelNs, QStringLiteral("id")).toString();
        if (rels.contains(id)) slideParts << rels.value(id).target;
        // Tested after the append: 10000 slides pass, the next one raises the error before any
        // slide has been read.
        if (slideParts.size() > kMaxSlides)
            throw EOfficeError(QStringLiteral("%1 holds more than %2 slides.").arg(fileName).arg(kMaxSlides));
    }
    checkParse(xml, fileName, presentation);

    QVector<Slide> slides;
    for (const QString& part : slideParts) {
        Slide slide;
        slide.shapes = readShapes(*package, part);
        for (const Relationship& r : readRelationships(*package, part))
            if (r.type.endsWith(QLatin1String("/notesSlide")) && package->contains(r.target)) {
                // A slide's notes page is found through the slide's own relationships; the first
                // one present in the package is used.
                slide.notes = readShapes(*package, r.target);
                break;
            }
        // Slides without text or notes are added too, so positions in the result keep following
        // the presentation's list.
        slides.append(slide);
    }
    return slides;
}

}  // namespace kv::office
