/*
 * Converts text between bytes of a code page and QString, and holds the program-wide choice of
 * ANSI page. ForName turns a name or a Windows number into one of three page classes: a built-in
 * table, Qt's UTF-8 or an ICU converter. SetAnsiCodePage stores the new page's owner in `kept` and
 * then publishes its raw pointer in ansiPage; the conversion functions read that pointer without a
 * lock. The Windows-1252 page is a single shared instance, and code that takes a shortcut for it
 * recognises it by address.
 */
#include "platform/runtime/CodePage.h"

#include "platform/runtime/Exceptions.h"

#include <unicode/ucnv.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace kv::rt {

namespace {

// 0x80..0x9F of Windows-1252; zero marks the five undefined bytes, which map to themselves.
const char16_t kHigh1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The table is filled in the constructor and read-only afterwards, so threads can share one
// instance.
class Windows1252Page final : public TCodePage {
public:
    Windows1252Page() {
        for (int b = 0; b < 256; ++b) {
            char16_t u = char16_t(b);
            // Byte 0x80 becomes U+20AC, while 0x81 has a zero entry and stays U+0081. Bytes
            // outside 0x80..0x9F equal their code point.
            if (b >= 0x80 && b < 0xA0 && kHigh1252[b - 0x80] != 0) u = kHigh1252[b - 0x80];
            toUnicode_[b] = u;
        }
    }
    QString Name() const override { return QStringLiteral("windows-1252"); }
    QString ToUnicode(const char* bytes, qsizetype length) const override {
        // One unit per byte makes this size exact, so ToUnits fills the whole uninitialised
        // buffer.
        QString out(length, Qt::Uninitialized);
        ToUnits(bytes, length, reinterpret_cast<char16_t*>(out.data()));
        return out;
    }
    void ToUnits(const char* bytes, qsizetype length, char16_t* out) const {
        // The cast matters where char is signed: byte 0x80 would otherwise index at -128.
        for (qsizetype i = 0; i < length; ++i) out[i] = toUnicode_[uchar(bytes[i])];
    }
    QByteArray FromUnicode(QStringView text) const override {
        // The result has at most one byte per UTF-16 unit; surrogate pairs make it shorter, hence
        // the truncate at the end.
        QByteArray out(text.size(), Qt::Uninitialized);
        char* d = out.data();
        qsizetype o = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode()))
                ++i;  // one character, one '?'
            d[o++] = char(fromUnicode(u));
        }
        out.truncate(o);
        return out;
    }

private:
    static uchar fromUnicode(char16_t u) {
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uchar(u);
        // U+0080 becomes '?' because byte 0x80 already means U+20AC, whereas U+0081 goes back to
        // byte 0x81. This keeps the two directions consistent.
        if (u >= 0x80 && u < 0xA0) return kHigh1252[u - 0x80] == 0 ? uchar(u) : uchar('?');
        // U+20AC is found at index 0 and gives 0x80. The zero entries cannot match here, since
        // values below 0x80 have already returned.
        for (int i = 0; i < 32; ++i)
            if (kHigh1252[i] == u) return uchar(0x80 + i);
        return '?';
    }
    char16_t toUnicode_[256];
};

class Utf8Page final : public TCodePage {
public:
    QString Name() const override { return QStringLiteral("utf-8"); }
    QString ToUnicode(const char* bytes, qsizetype length) const override {
        return QString::fromUtf8(bytes, length);
    }
    QByteArray FromUnicode(QStringView text) const override { return text.toUtf8(); }
};

// Lets ConverterPtr close the converter on every way out, including the throws after a failed
// conversion.
struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Holds just the ICU name, so const calls from several threads share no converter state.
class IcuPage final : public TCodePage {
public:
    explicit IcuPage(QByteArray icuName) : icuName_(std::move(icuName)) {}
    QString Name() const override { return QString::fromLatin1(icuName_); }

    // A converter keeps state while it works, so each call opens its own; ICU shares the tables.
    ConverterPtr open() const {
        UErrorCode err = U_ZERO_ERROR;
        ConverterPtr c(ucnv_open(icuName_.constData(), &err));
        if (U_FAILURE(err)) throw EConvertError(QStringLiteral("Unknown code page '%1'").arg(Name()));
        return c;
    }
    QString ToUnicode(const char* bytes, qsizetype length) const override {
        if (length == 0) return QString();
        ConverterPtr c = open();
        // Two units per byte plus a little. A longer result would set ICU's buffer overflow error,
        // which counts as a failure and throws below rather than returning cut text.
        QString out(length * 2 + 4, Qt::Uninitialized);
        UErrorCode err = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(c.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                                        bytes, int32_t(length), &err);
        if (U_FAILURE(err))
            throw EConvertError(QStringLiteral("Cannot convert text from code page '%1'").arg(Name()));
        out.truncate(n);
        return out;
    }
    QByteArray FromUnicode(QStringView text) const override {
        if (text.isEmpty()) return QByteArray();
        ConverterPtr c = open();
        UErrorCode err = U_ZERO_ERROR;
        // Characters the page lacks become '?' instead of the converter's own substitute.
        ucnv_setSubstChars(c.get(), "?", 1, &err);
        // A converter may refuse a one-byte substitute. Clearing the error lets the conversion run
        // anyway, as ICU functions return at once when handed an error code that already holds a
        // failure.
        err = U_ZERO_ERROR;
        QByteArray out(text.size() * 4 + 4, Qt::Uninitialized);
        const int32_t n =
            ucnv_fromUChars(c.get(), out.data(), int32_t(out.size()),
                            reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &err);
        if (U_FAILURE(err))
            throw EConvertError(QStringLiteral("Cannot convert text to code page '%1'").arg(Name()));
        out.truncate(n);
        return out;
    }

private:
    QByteArray icuName_;
};

// Windows code-page numbers as the original's settings give them.
QByteArray icuNameFor(const QString& name) {
    // Text that is no number, such as "windows-1250", goes to ICU trimmed but otherwise unchanged;
    // numbers are mapped to ICU names below.
    bool numeric = false;
    const int number = name.trimmed().toInt(&numeric);
    if (!numeric) return name.trimmed().toLatin1();
    if ((number >= 1250 && number <= 1258) || number == 874 || number == 932 || number == 936 ||
        number == 949 || number == 950)
        return "windows-" + QByteArray::number(number);
    // 28591 gives iso-8859-1 and 28605 gives iso-8859-15.
    if (number >= 28591 && number <= 28606) return "iso-8859-" + QByteArray::number(number - 28590);
    if (number == 20866) return "koi8-r";
    if (number == 21866) return "koi8-u";
    // 850 becomes "cp850". 65001 becomes "cp65001", which ForName recognises as UTF-8.
    return "cp" + QByteArray::number(number);
}

// Conversions read the page on every call, so reading takes no lock; every page ever set stays
// alive in `kept` so that a reader never sees a freed one.
std::mutex ansiMutex;
std::vector<std::shared_ptr<const TCodePage>> kept;  // guarded by ansiMutex
// Null stands for Windows-1252; otherwise it points to a page owned by `kept`.
std::atomic<const TCodePage*> ansiPage{nullptr};

// The acquire load pairs with the release store in SetAnsiCodePage, so a reader that sees the
// pointer also sees the finished page. The reference outlives later changes of the setting because
// `kept` drops nothing.
const TCodePage& currentAnsi() {
    const TCodePage* p = ansiPage.load(std::memory_order_acquire);
    static const TCodePage* const fallback = TCodePage::Windows1252().get();
    return p ? *p : *fallback;
}

}  // namespace

// Callers compare this address, so ForName must return this instance for each spelling of the name
// and not build another.
std::shared_ptr<const TCodePage> TCodePage::Windows1252() {
    static const std::shared_ptr<const TCodePage> page = std::make_shared<Windows1252Page>();
    return page;
}

std::shared_ptr<const TCodePage> TCodePage::ForName(const QString& name) {
    const QByteArray icu = icuNameFor(name);
    const QByteArray lower = icu.toLower();
    if (lower == "windows-1252" || lower == "cp1252" || lower == "1252") return Windows1252();
    if (lower == "utf-8" || lower == "utf8" || lower == "cp65001") return std::make_shared<Utf8Page>();
    // A blank name is refused here, before ICU is asked.
    if (icu.isEmpty()) throw EConvertError(QStringLiteral("Unknown code page '%1'").arg(name));
    auto page = std::make_shared<IcuPage>(icu);
    page->open();  // fails here, not at the first conversion, for a name ICU cannot load
    return page;
}

std::shared_ptr<const TCodePage> AnsiCodePage() {
    std::lock_guard<std::mutex> lock(ansiMutex);
    // The raw pointer carries no ownership, so its owner is looked up by address. The lock keeps
    // SetAnsiCodePage from growing the vector during the search.
    const TCodePage* p = ansiPage.load();
    for (const auto& page : kept)
        if (page.get() == p) return page;
    return TCodePage::Windows1252();
}

void SetAnsiCodePage(const QString& name) {
    // Resolved before the lock is taken; if the name is unknown this throws and the current page
    // stays in force.
    auto page = TCodePage::ForName(name);
    std::lock_guard<std::mutex> lock(ansiMutex);
    // Ownership is stored before the pointer is published, since a reader may use the page the
    // moment it is visible.
    kept.push_back(page);
    ansiPage.store(page.get(), std::memory_order_release);
}

void ResetAnsiCodePage() {
    // `kept` is left alone, so a conversion still running on the former page can finish.
    ansiPage.store(nullptr, std::memory_order_release);
}

QString AnsiToString(const QByteArray& bytes) {
    return currentAnsi().ToUnicode(bytes);
}

QString AnsiToString(const char* bytes, qsizetype length) {
    return currentAnsi().ToUnicode(bytes, length);
}

bool AnsiToUtf16Units(const char* bytes, qsizetype length, char16_t* out) {
    static const TCodePage* const windows1252 = TCodePage::Windows1252().get();
    const TCodePage& page = currentAnsi();
    // The address match is what makes the cast below valid. On false the caller has to convert
    // through AnsiToString.
    if (&page != windows1252) return false;
    static_cast<const Windows1252Page&>(page).ToUnits(bytes, length, out);
    return true;
}

bool AnsiIsWindows1252() {
    // Text comparisons ask this for every pair; no page set is the commonest answer.
    const TCodePage* p = ansiPage.load(std::memory_order_acquire);
    if (!p) return true;
    static const TCodePage* const windows1252 = TCodePage::Windows1252().get();
    return p == windows1252;
}

QByteArray StringToAnsi(QStringView text) {
    return currentAnsi().FromUnicode(text);
}

// The lead byte gives the length and the top bits, and continuation bytes add six bits apiece: E2
// 82 AC runs 0x2, 0x82, 0x20AC. Empty input is valid.
bool IsValidUtf8(const QByteArray& bytes) {
    // Strict: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
    const auto* s = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint cp;
        // C0 and C1 could only begin overlong forms, so they fall through to the rejection and
        // two-byte sequences need no check afterwards.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to i + len - 1.
        if (i + len > n) return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // E0 80 80 decodes to 0 and is overlong, ED A0 80 decodes to the surrogate U+D800, and F4
        // can lead to values above U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

QString Utf8OrAnsiToString(const QByteArray& bytes) {
    QByteArray b = bytes;
    // A mark settles the matter: what follows is read as UTF-8 without a validity test.
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.constData() + 3, b.size() - 3);
    // A lone byte E9 is not valid UTF-8 and goes to the ANSI page; plain ASCII passes here.
    if (IsValidUtf8(b)) return QString::fromUtf8(b);
    return AnsiToString(b);
}

// Unlike Utf8OrAnsiToString, unmarked bytes are not tried as UTF-8: C3 A9 reads as two characters
// under Windows-1252.
QString BomOrAnsiToString(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    // The division drops an odd last byte: five bytes hold the mark and one unit.
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return AnsiToString(bytes);
}

}  // namespace kv::rt
