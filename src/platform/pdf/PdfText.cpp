#include "platform/pdf/PdfText.h"

#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace kv::pdf {

namespace {

// Poppler reports every oddity of a damaged file on the error stream; the caller's message is
// what the user sees.
void quiet(const std::string&, void*) {}

QString fromUstring(const poppler::ustring& s) {
    const poppler::byte_array utf8 = s.to_utf8();
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::unique_ptr<poppler::document> openPdf(const QString& fileName) {
    poppler::set_debug_error_function(quiet, nullptr);
    if (!QFile::exists(fileName)) throw EPdfError(QStringLiteral("File %1 does not exist.").arg(fileName));
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(QFile::encodeName(fileName).toStdString()));
    if (!doc) throw EPdfError(QStringLiteral("%1 is not a readable PDF file.").arg(fileName));
    if (doc->is_locked()) throw EPdfError(QStringLiteral("%1 is protected by a password.").arg(fileName));
    const int pages = doc->pages();
    if (pages > kMaxPdfPages)
        throw EPdfError(QStringLiteral("%1 has %2 pages; at most %3 pages can be imported.").arg(fileName).arg(pages).arg(kMaxPdfPages));
    return doc;
}

void checkSize(qsizetype chars, const QString& fileName) {
    if (chars > kMaxPdfTextChars) throw EPdfError(QStringLiteral("%1 holds more text than can be imported.").arg(fileName));
}

struct FontLook {
    bool bold = false;
    bool italic = false;
    double size = 0;
    bool operator==(const FontLook& o) const { return bold == o.bold && italic == o.italic && size == o.size; }
};

FontLook lookOf(const poppler::text_box& box) {
    const QString name = QString::fromStdString(box.get_font_name()).toLower();
    FontLook look;
    look.bold = name.contains(QLatin1String("bold")) || name.contains(QLatin1String("black")) || name.contains(QLatin1String("heavy"));
    look.italic = name.contains(QLatin1String("italic")) || name.contains(QLatin1String("oblique"));
    const double size = box.get_font_size();
    look.size = size > 0 && size < 1000 ? std::round(size * 2) / 2 : 0;
    return look;
}

// A word as the page places it, in the order poppler lists it: left to right on the page, even
// on a right-to-left line, whose words also come with their letters in that visual order.
struct PlacedWord {
    QString text;
    FontLook look;
    poppler::rectf box;
    bool spaceAfter = false;
};

// Letters of right-to-left scripts less letters of left-to-right ones.
int rightToLeftWeight(const QString& text) {
    int weight = 0;
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL) ++weight;
        else if (d == QChar::DirL) --weight;
    }
    return weight;
}

bool hasLeftToRight(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.direction() == QChar::DirL; });
}

// A word in visual order turned to reading order, keeping surrogate pairs whole.
QString reversedWord(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = text.size(); i > 0;) {
        qsizetype start = i - 1;
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
        out += QStringView(text).mid(start, i - start);
        i = start;
    }
    return out;
}

// What the file sets between two words of a line, from left to right on the page: a blank where
// it says so, else a tab stop or a table's next cell where the gap is wide, a blank where it is
// narrower, nothing where the words touch.
QString separatorBetween(const PlacedWord& left, const PlacedWord& right) {
    if (left.spaceAfter) return QStringLiteral(" ");
    const double gap = right.box.x() - (left.box.x() + left.box.width());
    if (gap > right.box.height()) return QStringLiteral("\t");
    if (gap > 0.15 * right.box.height()) return QStringLiteral(" ");
    return QString();
}

QTextCharFormat formatOf(const FontLook& look) {
    QTextCharFormat f;
    if (look.bold) f.setFontWeight(QFont::Bold);
    if (look.italic) f.setFontItalic(true);
    if (look.size > 0) f.setFontPointSize(look.size);
    return f;
}

}  // namespace

int PdfPageCount(const QString& fileName) {
    return openPdf(fileName)->pages();
}

QString PdfPlainText(const QString& fileName, const PageProgress& progress) {
    const auto doc = openPdf(fileName);
    const int count = doc->pages();
    QString out;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (page) out += fromUstring(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
        out += QChar(0x0C);
        checkSize(out.size(), fileName);
        if (progress && !progress(i + 1, count)) break;
    }
    return out;
}

void PdfToDocument(const QString& fileName, QTextDocument* target, const PageProgress& progress) {
    const auto doc = openPdf(fileName);
    const int count = doc->pages();
    target->clear();
    QTextCursor cursor(target);
    bool firstParagraph = true;
    auto newParagraph = [&] {
        if (!firstParagraph) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        firstParagraph = false;
    };
    qsizetype chars = 0;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (i > 0) newParagraph();  // the page break
        const std::vector<poppler::text_box> boxes =
            page ? page->text_list(poppler::page::text_list_include_font) : std::vector<poppler::text_box>();
        // Words come left to right; a word that starts left of the previous one's end, or whose
        // middle lies outside the previous line's height, starts a new line. A line written
        // mostly in a right-to-left script is read from its right end, each of its right-to-left
        // words with its letters turned round, as the page's reader reads it.
        double lineTop = 0, lineBottom = 0, lastRight = 0, lastHeight = 0;
        bool lineOpen = false;
        QString pending;
        FontLook pendingLook;
        auto flush = [&] {
            if (!pending.isEmpty()) cursor.insertText(pending, formatOf(pendingLook));
            chars += pending.size();
            pending.clear();
        };
        std::vector<PlacedWord> line;
        auto emitLine = [&] {
            const qsizetype n = qsizetype(line.size());
            int weight = 0;
            for (const PlacedWord& w : line) weight += rightToLeftWeight(w.text);
            const bool rightToLeft = weight > 0;
            for (qsizetype k = 0; k < n; ++k) {
                // k counts words in reading order; i is the word's place on the page.
                const qsizetype i = rightToLeft ? n - 1 - k : k;
                const PlacedWord& w = line[size_t(i)];
                if (!(w.look == pendingLook) && !pending.isEmpty()) flush();
                pendingLook = w.look;
                pending += rightToLeft && rightToLeftWeight(w.text) > 0 && !hasLeftToRight(w.text) ? reversedWord(w.text) : w.text;
                if (k + 1 < n) {
                    const qsizetype left = rightToLeft ? i - 1 : i;
                    pending += separatorBetween(line[size_t(left)], line[size_t(left + 1)]);
                } else if (line[size_t(rightToLeft ? 0 : n - 1)].spaceAfter) {
                    pending += QLatin1Char(' ');
                }
            }
            line.clear();
        };
        for (const poppler::text_box& box : boxes) {
            const poppler::rectf r = box.bbox();
            const double mid = r.y() + r.height() / 2;
            const bool sameLine = lineOpen && mid >= lineTop && mid <= lineBottom && r.x() >= lastRight - r.height();
            if (!sameLine) {
                emitLine();
                flush();
                if (lineOpen && r.y() - lineBottom > std::max(lastHeight, r.height())) newParagraph();  // a blank line's gap
                newParagraph();
                lineTop = r.y();
                lineBottom = r.y() + r.height();
                lineOpen = true;
            }
            line.push_back({fromUstring(box.text()), lookOf(box), r, box.has_space_after()});
            lastRight = r.x() + r.width();
            lastHeight = r.height();
        }
        emitLine();
        flush();
        checkSize(chars, fileName);
        if (progress && !progress(i + 1, count)) break;
    }
}

}  // namespace kv::pdf
