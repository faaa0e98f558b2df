/*
 * Converts HTML bytes to RTF and finds out which character set to read them in. HTMLTORTF() resets
 * the shared settings record, settles the encoding number, has the HTML cleaned into Unicode text
 * and lets the rich-text editor write that text as RTF. The encoding helpers translate between a
 * declared name, its number in the table and the name the cleaner takes.
 */
#include "import/email/fHTMLtoRTF.h"

#include "platform/mail/HtmlClean.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/CodePage.h"

#include <cstring>

namespace fHTMLtoRTF {

namespace {

// One record for the whole process, overwritten by each conversion.
TConvertSettings g_settings;

// A set's number is its position plus one, so UTF-8 is 5. The count of 13 is written out in the
// loops and range tests below and must change with the table.
const char* const kEncodings[] = {"ISO-8859-1",   "ISO-8859-5",   "KOI8-R",       "WINDOWS-1251", "UTF-8",
                                  "WINDOWS-1254", "WINDOWS-1256", "WINDOWS-1250", "WINDOWS-1252", "WINDOWS-1253",
                                  "WINDOWS-1255", "WINDOWS-1257", "WINDOWS-1258"};

}  // namespace

const TConvertSettings& Settings() {
    return g_settings;
}

void Initialize() {
    // Whatever is not set below is zero or an empty text, Encoding included.
    std::memset(&g_settings, 0, sizeof g_settings);
    TConvertSettings& s = g_settings;
    s.PreserveTables = s.PreserveImages = s.PreserveHyperlinks = s.PreserveFontFace = s.PreserveFontSize = 1;
    s.PreserveFontColor = s.PreserveBackgroundColor = s.PreserveAlignment = s.PreserveTableWidth = 1;
    s.PreserveNestedTables = 1;
    s.PageMarginLeft = s.PageMarginRight = s.PageMarginTop = s.PageMarginBottom = 10;
    s.BorderVisibility = 1;
    s.FontSize = 10;
    s.RtfLanguage = 1033;
    s.PreservePageBreaks = 1;
    s.ImageCompatible = 1;
    s.PageNumbersAlignV = 5;
    s.PageNumbersAlignH = 2;
    s.PreserveHR = 1;
}

int EncodingNumber(const QByteArray& upperName) {
    for (int i = 0; i < 13; ++i)
        if (upperName == kEncodings[i]) return i + 1;
    return -1;
}

QByteArray EncodingName(int number) {
    return number >= 1 && number <= 13 ? QByteArray(kEncodings[number - 1]) : QByteArray();
}

int getXMLEncodingFromString(const QString& text) {
    struct Marker {
        const char16_t* text;
        int skip;
    };
    // The quoted form comes before the bare one, which would also match charset="utf-8" but leave
    // the start on the quote. That example skips 9 characters, ends at the next quote and gives 5.
    static const Marker markers[] = {{u"encoding=\"", 10}, {u"charset=\"", 9}, {u"charset=", 8}};
    qsizetype start = -1;
    for (const Marker& m : markers) {
        const qsizetype at = text.indexOf(QStringView(m.text));
        if (at >= 0) {
            start = at + m.skip;
            break;
        }
    }
    if (start < 0) return 0;
    qsizetype end = text.indexOf(u'"', start);
    if (end < 0) end = text.indexOf(u';', start);
    if (end < 0) return 0;
    const QString name = text.mid(start, end - start);
    if (name.isEmpty()) return 0;
    return EncodingNumber(name.toUpper().toLatin1());
}

QByteArray HTMLTORTF(const QByteArray& html, const QByteArray& /*extra*/, int encoding,
                     const QByteArray& fallbackCharset) {
    // Must come before Encoding is set, since it clears the whole record.
    Initialize();
    // Only the head of a page can declare its character set; a long body need not be searched.
    g_settings.Encoding = encoding == -1 ? getXMLEncodingFromString(QString::fromLatin1(html.left(64 * 1024)))
                                         : encoding;
    kv::mail::HtmlCleanOptions options;
    if (g_settings.Encoding >= 1 && g_settings.Encoding <= 13)
        options.encoding = EncodingName(g_settings.Encoding);
    else if (g_settings.Encoding == 0)
        options.encoding = fallbackCharset.isEmpty() ? kv::rt::AnsiCodePage()->Name().toLatin1() : fallbackCharset;
    // -1 (declared, not in the table): the parser reads the page's own declaration.
    const QString clean = kv::mail::CleanHtml(html, options);
    // The cleaned text is Unicode by now, so it goes to the editor as UTF-8 whatever the page was
    // stored in.
    richtext::RichText editor;
    editor.LoadFromBytes(clean.toUtf8(), richtext::LoadFormat::Html);
    return editor.SaveToRtf();
}

}  // namespace fHTMLtoRTF
