#include "platform/runtime/StringCompare.h"

#include "platform/runtime/CodePage.h"

#include <QLocale>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace kv::rt {

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorCloser>;

// A collator is used by one thread at a time, so each thread keeps its own, one per locale id and
// strength; opening one costs far more than a comparison, and index searches compare constantly.
UCollator* collator(LCID locale, bool ignoreCase, bool ignoreAccents) {
    thread_local std::map<std::pair<LCID, int>, CollatorPtr> cache;
    const int strength = ignoreAccents ? (ignoreCase ? 0 : 3) : (ignoreCase ? 1 : 2);
    auto key = std::make_pair(locale, strength);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.get();
    UErrorCode err = U_ZERO_ERROR;
    const QByteArray name = LocaleNameFromLcid(locale).toLatin1();
    CollatorPtr c(ucol_open(name.constData(), &err));
    if (U_FAILURE(err)) return nullptr;
    ucol_setStrength(c.get(), strength == 1 ? UCOL_SECONDARY : strength == 2 ? UCOL_TERTIARY : UCOL_PRIMARY);
    if (strength == 3) {
        // Without accents but still telling case apart.
        err = U_ZERO_ERROR;
        ucol_setAttribute(c.get(), UCOL_CASE_LEVEL, UCOL_ON, &err);
    }
    UCollator* raw = c.get();
    cache.emplace(key, std::move(c));
    return raw;
}

qsizetype lengthOf(const QChar* s, qsizetype length) {
    if (length >= 0 || s == nullptr) return s == nullptr ? 0 : length;
    qsizetype n = 0;
    while (s[n].unicode() != 0) ++n;
    return n;
}

bool ignoredInWordSort(char16_t c) {
    return c == u'-' || c == u'\'' || c == 0x00AD || c == 0x2011;
}

int toCstr(UCollationResult r) {
    return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

QString LocaleNameFromLcid(LCID locale) {
    struct Entry {
        LCID id;
        const char* name;
    };
    static const Entry table[] = {
        {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"},
        {0x0407, "de_DE"}, {0x0807, "de_CH"}, {0x0C07, "de_AT"}, {0x040C, "fr_FR"},
        {0x0C0C, "fr_CA"}, {0x080C, "fr_BE"}, {0x0C0A, "es_ES"}, {0x040A, "es_ES@collation=traditional"},
        {0x080A, "es_MX"}, {0x0410, "it_IT"}, {0x0413, "nl_NL"}, {0x0416, "pt_BR"},
        {0x0816, "pt_PT"}, {0x0415, "pl_PL"}, {0x0405, "cs_CZ"}, {0x041B, "sk_SK"},
        {0x040E, "hu_HU"}, {0x0418, "ro_RO"}, {0x0419, "ru_RU"}, {0x0422, "uk_UA"},
        {0x041F, "tr_TR"}, {0x0408, "el_GR"}, {0x041D, "sv_SE"}, {0x0406, "da_DK"},
        {0x0414, "nb_NO"}, {0x040B, "fi_FI"}, {0x0411, "ja_JP"}, {0x0804, "zh_CN"},
        {0x0404, "zh_TW"}, {0x0412, "ko_KR"}, {0x040D, "he_IL"}, {0x0401, "ar_SA"},
        {0x041E, "th_TH"}, {0x0424, "sl_SI"}, {0x041A, "hr_HR"}, {0x0425, "et_EE"},
        {0x0426, "lv_LV"}, {0x0427, "lt_LT"}, {0x0402, "bg_BG"}, {0x0403, "ca_ES"},
    };
    if (locale == 0 || locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) {
        static const QString user = [] {
            const QLocale sys = QLocale::system();
            return sys.language() == QLocale::C ? QString() : sys.name();
        }();
        return user;
    }
    if (locale == LOCALE_INVARIANT) return QString();
    for (const auto& e : table)
        if (e.id == locale) return QString::fromLatin1(e.name);
    return QString();
}

int CompareStringW(LCID locale, quint32 flags, const QChar* a, qsizetype lengthA, const QChar* b,
                   qsizetype lengthB) {
    const qsizetype na = lengthOf(a, lengthA);
    const qsizetype nb = lengthOf(b, lengthB);
    if (locale == 0 || locale == LOCALE_SYSTEM_DEFAULT) locale = LOCALE_USER_DEFAULT;
    UCollator* c = collator(locale, (flags & NORM_IGNORECASE) != 0, (flags & NORM_IGNORENONSPACE) != 0);
    if (c == nullptr) return 0;
    const auto* ua = reinterpret_cast<const UChar*>(a);
    const auto* ub = reinterpret_cast<const UChar*>(b);
    if (!(flags & SORT_STRINGSORT)) {
        // Word sort: compare as if hyphens and apostrophes were not there; only texts that are then
        // equal are ordered by them. Most texts hold none, and they are compared without copies.
        auto hasIgnored = [](const UChar* s, qsizetype n) {
            return std::any_of(s, s + n, ignoredInWordSort);
        };
        if (hasIgnored(ua, na) || hasIgnored(ub, nb)) {
            auto strip = [](const UChar* s, qsizetype n) {
                QString out;
                out.reserve(n);
                for (qsizetype i = 0; i < n; ++i)
                    if (!ignoredInWordSort(s[i])) out += QChar(s[i]);
                return out;
            };
            const QString sa = strip(ua, na);
            const QString sb = strip(ub, nb);
            const UCollationResult r =
                ucol_strcoll(c, reinterpret_cast<const UChar*>(sa.utf16()), int32_t(sa.size()),
                             reinterpret_cast<const UChar*>(sb.utf16()), int32_t(sb.size()));
            if (r != UCOL_EQUAL) return toCstr(r);
        }
    }
    return toCstr(ucol_strcoll(c, ua, int32_t(na), ub, int32_t(nb)));
}

int CompareStringA(LCID locale, quint32 flags, const char* a, qsizetype lengthA, const char* b,
                   qsizetype lengthB) {
    auto len = [](const char* s, qsizetype n) -> qsizetype {
        if (s == nullptr) return 0;
        if (n >= 0) return n;
        return qsizetype(qstrlen(s));
    };
    const qsizetype na = len(a, lengthA), nb = len(b, lengthB);
    // Index searches compare all the time; short texts in a one-unit-per-byte code page convert
    // on the stack instead of into two new strings.
    constexpr qsizetype StackUnits = 256;
    if (na <= StackUnits && nb <= StackUnits) {
        char16_t ua[StackUnits], ub[StackUnits];
        if (AnsiToUtf16Units(a, na, ua) && AnsiToUtf16Units(b, nb, ub))
            return CompareStringW(locale, flags, reinterpret_cast<const QChar*>(ua), na,
                                  reinterpret_cast<const QChar*>(ub), nb);
    }
    const QString wa = AnsiToString(a, na);
    const QString wb = AnsiToString(b, nb);
    return CompareStringW(locale, flags, wa.constData(), wa.size(), wb.constData(), wb.size());
}

int AnsiCompareStr(QStringView a, QStringView b) {
    return CompareStringW(LOCALE_USER_DEFAULT, 0, a.data(), a.size(), b.data(), b.size()) - CSTR_EQUAL;
}

int AnsiCompareText(QStringView a, QStringView b) {
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), a.size(), b.data(), b.size()) -
           CSTR_EQUAL;
}

bool AnsiSameStr(QStringView a, QStringView b) {
    return AnsiCompareStr(a, b) == 0;
}

bool AnsiSameText(QStringView a, QStringView b) {
    return AnsiCompareText(a, b) == 0;
}

int CompareStr(QStringView a, QStringView b) {
    return sign(a.compare(b, Qt::CaseSensitive));
}

int CompareText(QStringView a, QStringView b) {
    const qsizetype n = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t ca = a[i].unicode(), cb = b[i].unicode();
        if (ca >= u'a' && ca <= u'z') ca = char16_t(ca - 32);
        if (cb >= u'a' && cb <= u'z') cb = char16_t(cb - 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(QStringView a, QStringView b) {
    return CompareText(a, b) == 0;
}

namespace {

template <typename Map>
QString mapEachCharacter(QStringView text, Map map) {
    QString out(text.size(), Qt::Uninitialized);
    auto* d = reinterpret_cast<UChar*>(out.data());
    const auto* s = reinterpret_cast<const UChar*>(text.data());
    const int32_t n = int32_t(text.size());
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 cp;
        U16_NEXT(s, i, n, cp);
        const UChar32 mapped = map(cp);
        // Keep positions: a mapping that would change the number of code units is not applied.
        if (U16_LENGTH(mapped) == i - start) {
            int32_t o = start;
            UBool error = false;
            U16_APPEND(d, o, n, mapped, error);
            if (!error) continue;
        }
        for (int32_t k = start; k < i; ++k) d[k] = s[k];
    }
    return out;
}

}  // namespace

QString WideUpperCase(QStringView text) {
    // Most text is ASCII; its case needs no table.
    return mapEachCharacter(text, [](UChar32 c) {
        return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : u_toupper(c);
    });
}

QString WideLowerCase(QStringView text) {
    return mapEachCharacter(text, [](UChar32 c) {
        return c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : u_tolower(c);
    });
}

QString UpperCase(QStringView text) {
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'a' && c.unicode() <= u'z') c = QChar(char16_t(c.unicode() - 32));
    return out;
}

QString LowerCase(QStringView text) {
    QString out = text.toString();
    for (QChar& c : out)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') c = QChar(char16_t(c.unicode() + 32));
    return out;
}

}  // namespace kv::rt
