/*
 * Converts a chart font to one tab-separated line and back. Reading takes the fields off the front
 * of the text one by one, so both directions must keep the same field order.
 */
#include "charts/FontStr.h"

namespace FontStr {

namespace {

const QString kTab = QStringLiteral("\t");

// Takes the field off rest even when it is not a number; target changes on success alone.
bool readInt(QString& rest, int& target) {
    bool ok = false;
    const int v = FirstWordSeperator(rest, kTab).trimmed().toInt(&ok);
    if (ok) target = v;
    return ok;
}

}  // namespace

QString FirstWordSeperator(QString& remainder, const QString& separator) {
    const int at = remainder.indexOf(separator);
    if (at < 0) {
        QString word = remainder;
        remainder.clear();
        return word;
    }
    QString word = remainder.left(at);
    // Two separators in a row therefore yield an empty word, not a skipped field.
    remainder.remove(0, at + separator.size());
    return word;
}

QString FontToStr(const TChartFont& font) {
    auto yn = [](bool b) { return b ? QLatin1Char('y') : QLatin1Char('n'); };
    return QString::number(font.color) + kTab + QString::number(font.height) + kTab + font.name + kTab +
           QString::number(font.pitch) + kTab + QString::number(font.pixelsPerInch) + kTab +
           QString::number(font.size) + kTab + yn(font.bold) + yn(font.italic) + yn(font.underline) +
           yn(font.strikeOut);
}

// Fields are stored as they are read, so a bad height leaves the new colour in place and the old
// name.
void StrToFont(const QString& text, TChartFont& font) {
    if (text.isEmpty()) return;
    QString rest = text;
    int color = font.color;
    if (!readInt(rest, color)) return;
    font.color = color;
    if (!readInt(rest, font.height)) return;
    // Taken as it stands, without trimming; a tab inside a name would shift the fields after it.
    font.name = FirstWordSeperator(rest, kTab);
    if (!readInt(rest, font.pitch)) return;
    if (!readInt(rest, font.pixelsPerInch)) return;
    if (!readInt(rest, font.size)) return;
    // Letters missing at the end count as "n".
    auto letter = [&](int i) { return i < rest.size() && rest[i] == QLatin1Char('y'); };
    font.bold = letter(0);
    font.italic = letter(1);
    font.underline = letter(2);
    font.strikeOut = letter(3);
}

}  // namespace FontStr
