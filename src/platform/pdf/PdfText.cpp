#include "platform/pdf/PdfText.h"

#include <QFile>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <memory>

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
        // Words come in reading order; a word that starts left of the previous one's end, or
        // whose middle lies outside the previous line's height, starts a new line.
        double lineTop = 0, lineBottom = 0, lastRight = 0, lastHeight = 0;
        bool lineOpen = false;
        bool lastSpace = true;
        QString pending;
        FontLook pendingLook;
        auto flush = [&] {
            if (!pending.isEmpty()) cursor.insertText(pending, formatOf(pendingLook));
            chars += pending.size();
            pending.clear();
        };
        for (const poppler::text_box& box : boxes) {
            const poppler::rectf r = box.bbox();
            const double mid = r.y() + r.height() / 2;
            const bool sameLine = lineOpen && mid >= lineTop && mid <= lineBottom && r.x() >= lastRight - r.height();
            if (!sameLine) {
                flush();
                if (lineOpen && r.y() - lineBottom > std::max(lastHeight, r.height())) newParagraph();  // a blank line's gap
                newParagraph();
                lineTop = r.y();
                lineBottom = r.y() + r.height();
                lineOpen = true;
            } else if (!lastSpace) {
                // Words the file sets apart without a blank between them: a tab stop or a
                // table's next cell.
                const double gap = r.x() - lastRight;
                if (gap > r.height()) pending += QLatin1Char('\t');
                else if (gap > 0.15 * r.height()) pending += QLatin1Char(' ');
            }
            const FontLook look = lookOf(box);
            if (!(look == pendingLook) && !pending.isEmpty()) flush();
            pendingLook = look;
            pending += fromUstring(box.text());
            lastSpace = box.has_space_after();
            if (lastSpace) pending += QLatin1Char(' ');
            lastRight = r.x() + r.width();
            lastHeight = r.height();
        }
        flush();
        checkSize(chars, fileName);
        if (progress && !progress(i + 1, count)) break;
    }
}

}  // namespace kv::pdf
