#include "platform/runtime/StringCompare.h"

#include "platform/runtime/CodePage.h"

#include <QLocale>

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

int strengthOf(quint32 flags) {
    const bool ignoreCase = (flags & NORM_IGNORECASE) != 0, ignoreAccents = (flags & NORM_IGNORENONSPACE) != 0;
    return ignoreAccents ? (ignoreCase ? 0 : 3) : (ignoreCase ? 1 : 2);
}

bool ignoredInWordSort(char16_t c);

// Index searches, sorts and filters compare short Latin texts all the time, and a collator call
// per comparison (with the conversion of both texts before it) costs far more than the answer
// needs. So each collator gets a table of the collation weights of the characters most text is
// made of: the UTF-16 units up to U+00FF and the characters of the Windows-1252 bytes. A
// character is plain when on its own it makes exactly one collation element, with a primary
// weight, and continues no contraction or prefix rule (see buildTable). Texts of plain characters
// order level by level: their primary weights position by position (a text that runs out first
// comes first), then, all primaries being equal, their secondary weights, then their tertiary
// ones. The table keeps each weight as the character's rank among the table's characters at that
// level, which orders the same way. Any other character, or a collator whose settings change that scheme
// (backwards secondaries, shifted punctuation, a case level, numeric order), leaves the
// comparison to the collator.
struct CollationTable {
    struct Entry {
        quint16 rank[3] = {0, 0, 0};
        quint8 plain = 0;  // PlainInStringSort, PlainInWordSort
    };
    static constexpr quint8 PlainInStringSort = 1;
    static constexpr quint8 PlainInWordSort = 2;
    Entry units[256];  // by UTF-16 unit
    Entry ansi[256];   // by Windows-1252 byte
    int levels = 0;    // 0: the table decides nothing
};

std::atomic<bool> tablesEnabled{true};

bool settingsAllowTable(UCollator* c) {
    UErrorCode err = U_ZERO_ERROR;
    const bool plain = ucol_getAttribute(c, UCOL_FRENCH_COLLATION, &err) == UCOL_OFF &&
                       ucol_getAttribute(c, UCOL_ALTERNATE_HANDLING, &err) == UCOL_NON_IGNORABLE &&
                       ucol_getAttribute(c, UCOL_CASE_LEVEL, &err) == UCOL_OFF &&
                       ucol_getAttribute(c, UCOL_NUMERIC_COLLATION, &err) == UCOL_OFF;
    return plain && U_SUCCESS(err);
}

// The number of collation elements of one character, continuations not counted; -1 on failure.
int elementCount(UCollator* c, UChar unit) {
    UErrorCode err = U_ZERO_ERROR;
    UCollationElements* e = ucol_openElements(c, &unit, 1, &err);
    if (U_FAILURE(err)) return -1;
    int count = 0;
    for (;;) {
        const int32_t ce = ucol_next(e, &err);
        if (U_FAILURE(err)) {
            count = -1;
            break;
        }
        if (ce == UCOL_NULLORDER) break;
        // The second half of a long element carries the continuation mark in its low bits.
        if ((ce & 0xC0) != 0xC0) ++count;
    }
    ucol_closeElements(e);
    return count;
}

// What the collator's rules say of single characters: the ones that expand to several collation
// elements, and the contraction and prefix rules as strings of code units (a rule's first unit
// starts it; a later unit continues it).
struct CollatorRules {
    std::vector<bool> expands = std::vector<bool>(0x10000, false);
    std::vector<std::u16string> contractions;
};

bool readRules(UCollator* c, CollatorRules& rules) {
    UErrorCode err = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    USet* expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(c, contractions, expansions, true, &err);
    bool ok = U_SUCCESS(err);
    for (USet* set : {contractions, expansions}) {
        const int32_t items = ok ? uset_getItemCount(set) : 0;
        for (int32_t i = 0; i < items && ok; ++i) {
            UChar32 start = 0, end = 0;
            UChar text[64];
            UErrorCode itemErr = U_ZERO_ERROR;
            const int32_t length = uset_getItem(set, i, &start, &end, text, 64, &itemErr);
            if (U_FAILURE(itemErr)) {
                ok = false;
            } else if (length == 0) {
                // Single code points; as a contraction that would be one that needs nothing more.
                for (UChar32 cp = start; cp <= end && cp < 0x10000; ++cp) rules.expands[size_t(cp)] = true;
            } else if (length == 1) {
                rules.expands[text[0]] = true;
            } else {
                rules.contractions.emplace_back(reinterpret_cast<const char16_t*>(text), size_t(length));
            }
        }
    }
    uset_close(contractions);
    uset_close(expansions);
    return ok;
}

std::unique_ptr<CollationTable> buildTable(LCID locale, int strength) {
    auto table = std::make_unique<CollationTable>();
    if (strength > 2) return table;
    // The collators of the three levels: primary, secondary, tertiary.
    UCollator* levels[3] = {collator(locale, true, true), collator(locale, true, false),
                            collator(locale, false, false)};
    for (UCollator* c : levels)
        if (c == nullptr || !settingsAllowTable(c)) return table;
    CollatorRules rules;
    if (!readRules(levels[2], rules)) return table;

    std::vector<char16_t> repertoire;
    for (int u = 1; u < 256; ++u) repertoire.push_back(char16_t(u));
    char16_t ansiUnits[256];
    {
        char bytes[256];
        for (int b = 0; b < 256; ++b) bytes[b] = char(b);
        // The table of the bytes is the Windows-1252 one whatever the current code page; it is
        // used only while that page is the current one.
        const std::shared_ptr<const TCodePage> page = TCodePage::Windows1252();
        const QString text = page->ToUnicode(bytes, 256);
        for (int b = 0; b < 256; ++b) {
            ansiUnits[b] = text.at(b).unicode();
            if (ansiUnits[b] >= 256) repertoire.push_back(ansiUnits[b]);
        }
    }
    std::vector<bool> candidate(0x10000, false);
    for (char16_t u : repertoire) {
        if (rules.expands[u] || QChar::isSurrogate(u)) continue;
        if (elementCount(levels[2], u) != 1) continue;
        // A character without a primary weight is ignored where plain ones are not.
        const UChar nothing[1] = {0};
        if (ucol_strcoll(levels[0], &u, 1, nothing, 0) == UCOL_EQUAL) continue;
        candidate[u] = true;
    }
    // A rule that starts with a plain character makes the characters that continue it not plain:
    // the comparison stops at them, and decides at a plain character only when the next one is
    // plain too, so a rule never applies inside what the table decides. A rule whose start is
    // not plain is never reached. Taking characters out can leave rules without a plain start,
    // which changes nothing then; one pass over the rules per change settles it.
    for (bool changed = true; changed;) {
        changed = false;
        for (const std::u16string& rule : rules.contractions) {
            if (!candidate[rule[0]]) continue;
            for (size_t k = 1; k < rule.size(); ++k)
                if (candidate[rule[k]]) {
                    candidate[rule[k]] = false;
                    changed = true;
                }
        }
    }
    std::vector<char16_t> plain;
    for (char16_t u : repertoire)
        if (candidate[u]) plain.push_back(u);
    std::map<char16_t, CollationTable::Entry> entries;
    for (int level = 0; level <= strength; ++level) {
        UCollator* c = levels[level];
        std::vector<char16_t> order = plain;
        std::stable_sort(order.begin(), order.end(), [c](char16_t x, char16_t y) {
            return ucol_strcoll(c, &x, 1, &y, 1) == UCOL_LESS;
        });
        quint16 rank = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || ucol_strcoll(c, &order[i - 1], 1, &order[i], 1) != UCOL_EQUAL) ++rank;
            entries[order[i]].rank[level] = rank;
        }
    }
    for (auto& [unit, entry] : entries)
        entry.plain = quint8(CollationTable::PlainInStringSort |
                             (ignoredInWordSort(unit) ? 0 : CollationTable::PlainInWordSort));
    auto entryOf = [&entries](char16_t u) {
        const auto it = entries.find(u);
        return it == entries.end() ? CollationTable::Entry() : it->second;
    };
    for (int u = 0; u < 256; ++u) table->units[u] = entryOf(char16_t(u));
    for (int b = 0; b < 256; ++b) table->ansi[b] = entryOf(ansiUnits[b]);
    table->levels = strength + 1;
    return table;
}

// The table of a locale and strength, made on first use (with the collators of the thread that
// first needs it) and kept, unchanged, until the process ends: a caller may keep the table it was
// given and read it from any thread. Each thread remembers the last one it asked for.
const CollationTable& collationTable(LCID locale, int strength) {
    thread_local LCID lastLocale = 0;
    thread_local int lastStrength = -1;
    thread_local const CollationTable* last = nullptr;
    if (last && locale == lastLocale && strength == lastStrength) return *last;
    static std::mutex lock;
    // Never destroyed: a thread may still compare while the process's statics are torn down.
    static auto* const tables = new std::map<std::pair<LCID, int>, std::unique_ptr<const CollationTable>>;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto& slot = (*tables)[std::make_pair(locale, strength)];
        if (!slot) slot = buildTable(locale, strength);
        last = slot.get();
    }
    lastLocale = locale;
    lastStrength = strength;
    return *last;
}

constexpr int Undecided = 0;

// CSTR_* from the table, or Undecided when it cannot tell. EntryOf maps a text's unit to its table
// entry. A negative length ends the text at its first zero unit.
template <class Unit, class EntryOf>
int tableCompare(const CollationTable& table, quint8 plainBit, const Unit* a, qsizetype na, const Unit* b,
                 qsizetype nb, EntryOf entryOf) {
    auto ends = [](const Unit* s, qsizetype n, qsizetype i) { return n < 0 ? s[i] == 0 : i >= n; };
    auto plainAt = [&](const Unit* s, qsizetype n, qsizetype i) {
        return ends(s, n, i) || (entryOf(s[i]).plain & plainBit) != 0;
    };
    qsizetype i = 0;
    // Texts that are the same unit for unit are equal whatever they hold; a text with a unit that
    // is not plain is decided only so.
    bool same = true, plain = true;
    for (;; ++i) {
        const bool endA = ends(a, na, i), endB = ends(b, nb, i);
        if (endA || endB) {
            if (endA && endB) {
                if (same) return CSTR_EQUAL;
                break;
            }
            if (!plain) return Undecided;
            // The rest of the longer text must be plain too, or it might not count at all.
            const Unit* rest = endA ? b : a;
            const qsizetype n = endA ? nb : na;
            for (qsizetype k = i; !ends(rest, n, k); ++k)
                if (!(entryOf(rest[k]).plain & plainBit)) return Undecided;
            return endA ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
        if (a[i] == b[i]) {
            if (!(entryOf(a[i]).plain & plainBit)) plain = false;
            continue;
        }
        same = false;
        if (!plain) return Undecided;
        const CollationTable::Entry& x = entryOf(a[i]);
        const CollationTable::Entry& y = entryOf(b[i]);
        if (!(x.plain & y.plain & plainBit)) return Undecided;
        if (x.rank[0] != y.rank[0]) {
            // A character after them that is not plain might belong with them to a rule.
            if (!plainAt(a, na, i + 1) || !plainAt(b, nb, i + 1)) return Undecided;
            return x.rank[0] < y.rank[0] ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
    }
    // Both texts are plain throughout and of one length i.
    for (int level = 1; level < table.levels; ++level)
        for (qsizetype k = 0; k < i; ++k) {
            if (a[k] == b[k]) continue;
            const quint16 x = entryOf(a[k]).rank[level], y = entryOf(b[k]).rank[level];
            if (x != y) return x < y ? CSTR_LESS_THAN : CSTR_GREATER_THAN;
        }
    return CSTR_EQUAL;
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

quint8 plainBitOf(quint32 flags) {
    return (flags & SORT_STRINGSORT) ? CollationTable::PlainInStringSort : CollationTable::PlainInWordSort;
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
    const auto* ua = reinterpret_cast<const UChar*>(a);
    const auto* ub = reinterpret_cast<const UChar*>(b);
    if (tablesEnabled.load(std::memory_order_relaxed)) {
        const CollationTable& table = collationTable(locale, strengthOf(flags));
        if (table.levels > 0) {
            static const CollationTable::Entry none;
            const int r = tableCompare(table, plainBitOf(flags), ua, na, ub, nb,
                                       [&table](UChar u) -> const CollationTable::Entry& {
                                           return u < 256 ? table.units[u] : none;
                                       });
            if (r != Undecided) return r;
        }
    }
    UCollator* c = collator(locale, (flags & NORM_IGNORECASE) != 0, (flags & NORM_IGNORENONSPACE) != 0);
    if (c == nullptr) return 0;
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
    if (tablesEnabled.load(std::memory_order_relaxed) && AnsiIsWindows1252()) {
        const LCID l = locale == 0 || locale == LOCALE_SYSTEM_DEFAULT ? LOCALE_USER_DEFAULT : locale;
        const CollationTable& table = collationTable(l, strengthOf(flags));
        if (table.levels > 0) {
            // Texts read to their terminator are measured only when the table cannot decide.
            const int r = tableCompare(table, plainBitOf(flags), a ? a : "", a ? lengthA : 0, b ? b : "",
                                       b ? lengthB : 0, [&table](char c) -> const CollationTable::Entry& {
                                           return table.ansi[quint8(c)];
                                       });
            if (r != Undecided) return r;
        }
    }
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

void SetCollationTablesEnabled(bool Enabled) {
    tablesEnabled.store(Enabled);
}

TAnsiCollation::TAnsiCollation(LCID locale, quint32 flags) : FLocale(locale), FFlags(flags) {
    if (!tablesEnabled.load(std::memory_order_relaxed) || !AnsiIsWindows1252()) return;
    const LCID l = locale == 0 || locale == LOCALE_SYSTEM_DEFAULT ? LOCALE_USER_DEFAULT : locale;
    const CollationTable& table = collationTable(l, strengthOf(flags));
    if (table.levels > 0) FTable = &table;
}

int TAnsiCollation::Compare(const char* a, const char* b) const {
    if (FTable && a && b) {
        const auto& table = *static_cast<const CollationTable*>(FTable);
        const int r = tableCompare(table, plainBitOf(FFlags), a, -1, b, -1,
                                   [&table](char c) -> const CollationTable::Entry& {
                                       return table.ansi[quint8(c)];
                                   });
        if (r != Undecided) return r;
    }
    return CompareStringA(FLocale, FFlags, a, -1, b, -1);
}

TAnsiTableCompare::TAnsiTableCompare(LCID locale, quint32 flags) : FLocale(locale), FFlags(flags), FMade(true) {
    const LCID l = locale == 0 || locale == LOCALE_SYSTEM_DEFAULT ? LOCALE_USER_DEFAULT : locale;
    const CollationTable& table = collationTable(l, strengthOf(flags));
    if (table.levels > 0) FTable = &table;
}

int TAnsiTableCompare::Decide(const char* a, const char* b) const {
    // CompareStringA asks the tables only under these conditions; both may change after we were made.
    if (!FTable || !a || !b || !tablesEnabled.load(std::memory_order_relaxed) || !AnsiIsWindows1252())
        return 0;
    const auto& table = *static_cast<const CollationTable*>(FTable);
    return tableCompare(table, plainBitOf(FFlags), a, -1, b, -1, [&table](char c) -> const CollationTable::Entry& {
        return table.ansi[quint8(c)];
    });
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
