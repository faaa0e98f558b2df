/*
 * Builds an RTF string in one pass, escaping what RTF treats as syntax and dropping characters
 * below code 32 other than tabs and line breaks.
 */
#include "import/data/PlainRtf.h"

QByteArray PlainTextToRtf(const QString& text) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\fs20 ";
    QString t = text;
    // CR LF goes first; otherwise each pair would become two line ends and so two paragraphs.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += "\\par ";
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u >= 0x20) {
            // Signed 16-bit code units, each followed by one fallback character.
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
    out += "\\par }";
    return out;
}
