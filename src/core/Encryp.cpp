/*
 * Scrambles text with a 16-bit key and turns it back, in a byte form that keeps the length and a
 * hexadecimal form whose key moves on with each byte. Saved lists use the hexadecimal form: a
 * first line "1" marks them, and each item has its own key drawn from the file name and its
 * position. Saving and loading must agree on name, order and key arithmetic, or the items come
 * back as other text.
 */
#include "core/Encryp.h"

#include "core/KMiscEncoding.h"
#include "platform/runtime/Exceptions.h"

#include <QFileInfo>

namespace Encryp {

namespace {

// Constants shared by scrambling and unscrambling; texts written with other values cannot be
// read back, so they never change.
constexpr int kControlBound = 31;  // codes up to this one are copied as they are
constexpr int kRangeFirst = 32;    // first code of the printable target range
constexpr int kRangeSize = 224;    // codes 32 to 255
constexpr char16_t kTabStandIn = kRangeFirst + kRangeSize - 1;
constexpr quint16 kAddend = 0x3C6B;
constexpr quint16 kMultiplier = 0x9E37;

KeySettingReader keyReader = nullptr;

int hexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}

// Unsigned throughout: the product passes the range of int, and the key is meant to wrap at 16 bits.
quint16 nextKey(quint16 key, quint8 scrambled) {
    // Feeding in the scrambled byte, which both directions have at hand, lets DecryptW rebuild the
    // same run of keys.
    return quint16(quint32(kAddend) - (quint32(key) + scrambled) * quint32(kMultiplier));
}

}  // namespace

void SetCoderListKeyReader(KeySettingReader reader) {
    keyReader = reader;
}

quint16 CoderListKey() {
    return keyReader ? keyReader(kDefaultCoderListKey) : kDefaultCoderListKey;
}

QByteArray EncryptA(const QByteArray& text, quint16 key) {
    QByteArray out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        int c = quint8(out.at(i));
        if (c == '\t') c = kTabStandIn;
        // With key 0, 'A' (65) at position 0 gives 32 + (65 - 31) % 224 = 66, 'B'. The position is
        // added so that a repeated letter changes along the text.
        if (c > kControlBound)
            out[i] = char(kRangeFirst + (int(key) + int(i) + c - kControlBound) % kRangeSize);
    }
    return out;
}

QByteArray DecryptA(const QByteArray& text, quint16 key) {
    QByteArray out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const int d = quint8(out.at(i));
        if (d <= kControlBound) continue;
        // Undoes the sum of EncryptA, with the extra 1 making v count from 0: 66 gives 33 and so
        // 65 again. A scrambled tab, 32, gives -1, which the next line wraps to 223.
        int v = d - int(key) - int(i % kRangeSize) - kRangeFirst - 1;
        v = ((v % kRangeSize) + kRangeSize) % kRangeSize;
        out[i] = v == kRangeSize - 1 ? '\t' : char(kRangeFirst + v);
    }
    return out;
}

QString EncryptW(const QString& text, quint16 key) {
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 2);
    quint16 running = key;
    for (char b : bytes) {
        // Only the key's high byte masks the text: with key 0x1234, 'A' (0x41) becomes 0x41 ^ 0x12
        // = 0x53.
        const quint8 s = quint8(b) ^ quint8(running >> 8);
        running = nextKey(running, s);
        out += QStringLiteral("%1").arg(s, 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString DecryptW(const QString& hex, quint16 key) {
    const QString upper = hex.toUpper();
    QByteArray bytes;
    bytes.reserve(upper.size() / 2);
    quint16 running = key;
    // A last digit without a partner is left out.
    for (qsizetype i = 0; i + 1 < upper.size(); i += 2) {
        const int hi = hexDigit(upper.at(i)), lo = hexDigit(upper.at(i + 1));
        if (hi < 0 || lo < 0)
            throw kv::rt::EConvertError(
                QStringLiteral("'$%1' is not a valid integer value").arg(upper.mid(i, 2)));
        const quint8 s = quint8(hi * 16 + lo);
        bytes += char(s ^ quint8(running >> 8));
        running = nextKey(running, s);
    }
    return QString::fromUtf8(bytes);
}

// Only the first two characters of the bare name count, in upper case: index 3 of "Library.txt"
// gets 76 + 73 + 3 = 152. Moving the file keeps its keys; renaming it can change them.
quint16 ListLineKey(const QString& fileName, int index) {
    const QString name = QFileInfo(fileName).fileName().toUpper();
    quint32 sum = quint32(index);
    for (int i = 0; i < 2 && i < name.size(); ++i) sum += name.at(i).unicode();
    return quint16(sum);
}

bool SaveEncryptList(QStringList& list, const QString& fileName) {
    QStringList lines;
    lines.reserve(list.size() + 1);
    lines.append(QStringLiteral("1"));
    for (int i = 0; i < list.size(); ++i) lines.append(EncryptW(list.at(i), ListLineKey(fileName, i)));
    try {
        KMisc::SaveStringsToFile(lines, fileName, true);  // hexadecimal lines: plain ASCII
    } catch (const kv::rt::EInOutError&) {
        return false;
    }
    return true;
}

bool SaveCompressList(QStringList& list, const QString& fileName) {
    return SaveEncryptList(list, fileName);
}

void LoadEncryptList(QStringList& list, const QString& fileName) {
    KMisc::RobustLoadFromFile(list, fileName);
    // Without the marker line the text is already plain and stays as loaded.
    if (list.isEmpty() || list.first() != QLatin1String("1")) return;
    list.removeFirst();
    for (int i = 0; i < list.size(); ++i) list[i] = DecryptW(list.at(i), ListLineKey(fileName, i));
}

void LoadCompressList(QStringList& list, const QString& fileName) {
    LoadEncryptList(list, fileName);
}

}  // namespace Encryp
