#include "platform/runtime/CodePage.h"
#include "platform/runtime/StringCompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <thread>
#include <utility>

namespace string_compare_test {

using namespace kv::rt;

namespace {

constexpr LCID kEnglishUS = 0x0409;
constexpr LCID kGerman = 0x0407;
constexpr LCID kSwedish = 0x041D;

int compare(LCID lcid, quint32 flags, const QString& a, const QString& b) {
    return CompareStringW(lcid, flags, a.constData(), a.size(), b.constData(), b.size());
}

TEST(CompareStringW, OrdersTextTheWayTheLocaleDoes) {
    struct Case {
        LCID lcid;
        quint32 flags;
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {kEnglishUS, 0, "a", "B", CSTR_LESS_THAN},      // not code-unit order
        {kEnglishUS, 0, "abc", "ABC", CSTR_LESS_THAN},  // lower case first when case counts
        {kEnglishUS, NORM_IGNORECASE, "abc", "ABC", CSTR_EQUAL},
        {kEnglishUS, NORM_IGNORECASE, "abc", "ABD", CSTR_LESS_THAN},
        {kEnglishUS, NORM_IGNORECASE, "resume", "résumé", CSTR_LESS_THAN},  // accents still count
        {kEnglishUS, NORM_IGNORECASE | NORM_IGNORENONSPACE, "resume", "RÉSUMÉ", CSTR_EQUAL},
        {kEnglishUS, 0, "é", "f", CSTR_LESS_THAN},
        {kEnglishUS, 0, "item2", "item10", CSTR_GREATER_THAN},       // digits compare as characters
        {kEnglishUS, SORT_STRINGSORT, "a-c", "ab", CSTR_LESS_THAN},  // the hyphen is a symbol
        {kEnglishUS, 0, "a-c", "ab", CSTR_GREATER_THAN},             // word sort looks past it
        {kEnglishUS, 0, "co-op", "coo", CSTR_GREATER_THAN},          // co-op sorts with coop
        {kEnglishUS, SORT_STRINGSORT, "co-op", "coo", CSTR_LESS_THAN},
        {kEnglishUS, 0, "coop", "co-op", CSTR_GREATER_THAN},  // the hyphen only breaks the tie
        {kGerman, 0, "ö", "z", CSTR_LESS_THAN},
        {kSwedish, 0, "ö", "z", CSTR_GREATER_THAN},  // Swedish puts ö after z
        {kEnglishUS, 0, "", "a", CSTR_LESS_THAN},
        {kEnglishUS, 0, "", "", CSTR_EQUAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare(c.lcid, c.flags, QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " vs " << c.b << " flags " << c.flags << " lcid " << c.lcid;
}

TEST(CompareStringW, HonoursLengthsAndTerminators) {
    const QString smith = QStringLiteral("Smith");
    const QString sm = QStringLiteral("Sm");
    EXPECT_EQ(CompareStringW(kEnglishUS, 0, smith.constData(), 2, sm.constData(), 2), CSTR_EQUAL);
    // -1 reads to the terminating zero that QString keeps after its characters.
    EXPECT_EQ(CompareStringW(kEnglishUS, 0, smith.constData(), -1, sm.constData(), -1), CSTR_GREATER_THAN);
}

TEST(CompareStringA, ComparesAnsiBytesAsTheirCharacters) {
    ResetAnsiCodePage();
    // 0xE9 is e with acute in Windows-1252: it sorts with e, before f, unlike its byte value.
    EXPECT_EQ(CompareStringA(kEnglishUS, 0, "\xE9", -1, "f", -1), CSTR_LESS_THAN);
    EXPECT_EQ(CompareStringA(kEnglishUS, NORM_IGNORECASE, "\xC9t\xE9", 3, "\xE9T\xC9", 3), CSTR_EQUAL);
}

TEST(CompareStringA, AgreesWithItsTextsInEveryCodePage) {
    // Short texts in Windows-1252 take a path of their own; it must order like the conversion.
    const QByteArray longer = QByteArray(300, 'a');
    const QByteArray pairs[][2] = {{"apple", "Apple"},
                                   {"\x80uro", "euro"},
                                   {"\xE9t\xE9", "ete"},
                                   {"co-op", "coop"},
                                   {"", "a"},
                                   {"\x9Fx", "Yx"},
                                   {longer, longer + "\xE9"},
                                   {"\xC0"
                                    "b",
                                    "\xE0"
                                    "B"}};
    for (const char* page : {"windows-1252", "windows-1251"}) {
        SetAnsiCodePage(QString::fromLatin1(page));
        for (const auto& p : pairs) {
            for (quint32 flags : {quint32(0), quint32(NORM_IGNORECASE), quint32(SORT_STRINGSORT)}) {
                const QString a = AnsiToString(p[0]), b = AnsiToString(p[1]);
                EXPECT_EQ(CompareStringA(kEnglishUS, flags, p[0].constData(), p[0].size(), p[1].constData(),
                                         p[1].size()),
                          compare(kEnglishUS, flags, a, b))
                    << page << " " << p[0].toHex().constData() << " " << p[1].toHex().constData();
            }
        }
    }
    ResetAnsiCodePage();
}

// The tables of collation weights must answer exactly as the collator does, in every locale whose
// rules bend the plain scheme (contractions, expansions, backwards accents, shifted punctuation,
// upper case first) and for every flag combination. Random texts are drawn from an alphabet of the
// characters the tables cover and a few they leave to the collator; texts often share a long
// beginning, so that the later levels and the ends of texts decide.
TEST(CompareString, WeightTablesAgreeWithTheCollator) {
    ResetAnsiCodePage();
    const LCID locales[] = {
        0x007F /* invariant */, 0x0409 /* en_US */, 0x0407 /* de_DE */, 0x0406 /* da_DK */,
        0x040A /* traditional Spanish: ch, ll */, 0x0405 /* cs_CZ: ch */, 0x041D /* sv_SE */,
        0x0C0C /* fr_CA: backwards accents */, 0x041F /* tr_TR */, 0x040E /* hu_HU: many contractions */,
        0x0415 /* pl_PL */, 0x041E /* th_TH: shifted */, 0x0411 /* ja_JP */, 0x0427 /* lt_LT */,
        LOCALE_USER_DEFAULT};
    const quint32 flagSets[] = {0,
                                NORM_IGNORECASE,
                                SORT_STRINGSORT,
                                SORT_STRINGSORT | NORM_IGNORECASE,
                                NORM_IGNORENONSPACE,
                                NORM_IGNORENONSPACE | NORM_IGNORECASE | SORT_STRINGSORT};
    // ASCII, Latin-1 letters and signs, the Windows-1252 extras, word-sort marks, controls and a
    // character beyond the tables.
    QString alphabet = QStringLiteral("aAbBcChHlLsSzZyY09 .,-'_~\t");
    for (char16_t u : {0x00C5, 0x00E5, 0x00C6, 0x00E6, 0x00DF, 0x00E9, 0x00C9, 0x00F6, 0x00D6, 0x00FC, 0x00B4,
                       0x00AD, 0x00A0, 0x00BD, 0x00FE, 0x0001, 0x0000, 0x20AC, 0x0153, 0x0160, 0x2013, 0x0107})
        alphabet.append(QChar(u));
    std::mt19937 random(20261214);
    auto draw = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i) text.append(alphabet.at(int(random() % alphabet.size())));
        return text;
    };
    auto both = [](const std::function<int()>& compare) {
        SetCollationTablesEnabled(false);
        const int expected = compare();
        SetCollationTablesEnabled(true);
        return std::make_pair(expected, compare());
    };
    // Pairs that the rules of some locales order differently from their characters one by one.
    const char16_t* const rulePairs[][2] = {
        {u"ch", u"d"},      {u"aa", u"b"},      {u"ch", u"h"},       {u"cha", u"hz"},     {u"Ch", u"H"},
        {u"ll", u"lz"},     {u"l\u00b7l", u"lz"}, {u"aa", u"z"},       {u"Aa", u"Z"},       {u"dzs", u"dz"},
        {u"cs", u"cz"},     {u"\u00e6", u"ae"}, {u"\u00df", u"ss"},   {u"ss", u"st"},      {u"co-op", u"coop"},
        {u"a\u00adb", u"ab"}, {u"\u00c5", u"Az"}};
    int mismatches = 0;
    for (LCID locale : locales) {
        for (quint32 flags : flagSets) {
            const int pairs = int(sizeof rulePairs / sizeof rulePairs[0]);
            for (int round = 0; round < 300 + 2 * pairs; ++round) {
                const QString stem = draw(int(random() % 4));
                QString a = stem + draw(int(random() % 4)), b = stem + draw(int(random() % 4));
                if (round % 3 == 0) b = a.size() > 0 ? a.left(a.size() - 1) + draw(1) : b;
                if (round >= 300) {
                    const int pair = (round - 300) / 2;
                    a = QString::fromUtf16(rulePairs[pair][round % 2]);
                    b = QString::fromUtf16(rulePairs[pair][1 - round % 2]);
                }
                const auto [wantW, gotW] = both([&] {
                    return CompareStringW(locale, flags, a.constData(), a.size(), b.constData(), b.size());
                });
                EXPECT_EQ(gotW, wantW) << std::hex << "lcid " << locale << " flags " << flags << " "
                                       << a.toUtf8().toHex().constData() << " vs " << b.toUtf8().toHex().constData();
                const QByteArray ansiA = StringToAnsi(a), ansiB = StringToAnsi(b);
                const auto [wantA, gotA] = both([&] {
                    return CompareStringA(locale, flags, ansiA.constData(), ansiA.size(), ansiB.constData(),
                                          ansiB.size());
                });
                EXPECT_EQ(gotA, wantA) << std::hex << "lcid " << locale << " flags " << flags << " "
                                       << ansiA.toHex().constData() << " vs " << ansiB.toHex().constData();
                mismatches += (gotW != wantW) + (gotA != wantA);
                if (mismatches > 20) return;
            }
        }
    }
}

// A comparison prepared once for a scan answers only where the tables answer CompareStringA, and
// then as CompareStringA does with the collator alone: hand-picked pairs (texts equal under the
// collation but not in their bytes, characters that collate as nothing, rules of several
// characters, a prefix), then random texts of ASCII in both cases, Windows-1252 accented letters
// and signs, controls, soft hyphens and word-sort marks, in locales whose rules bend the plain order.
TEST(TAnsiTableCompare, DecidesAsTheCollatorOrLeavesTheQuestionOpen) {
    ResetAnsiCodePage();
    const struct {
        LCID lcid;
        quint32 flags;
        const char* a;
        const char* b;
        int decided;  // 1: the tables answer it themselves, 0: only the collator does, -1: either
    } cases[] = {
        {kEnglishUS, SORT_STRINGSORT, "w123", "w45", 1},
        {kEnglishUS, SORT_STRINGSORT, "w45", "w45", 1},
        {kEnglishUS, SORT_STRINGSORT, "w4", "w45", 1},
        {kEnglishUS, SORT_STRINGSORT, "", "a", 1},
        {kEnglishUS, SORT_STRINGSORT, "abc", "ABC", 1},
        {kEnglishUS, SORT_STRINGSORT | NORM_IGNORECASE, "abc", "ABC", 1},
        {kEnglishUS, SORT_STRINGSORT | NORM_IGNORECASE, "\xC9t\xE9", "\xE9T\xC9", -1},
        {kEnglishUS, SORT_STRINGSORT | NORM_IGNORECASE, "\xC9t\xE9", "\xC9t\xE9", 1},  // the same bytes
        {kEnglishUS, SORT_STRINGSORT, "\xE9", "f", -1},
        {kEnglishUS, SORT_STRINGSORT, "a\x01" "b", "ab", 0},  // the control collates as nothing
        {kEnglishUS, SORT_STRINGSORT, "a\xAD" "b", "ab", 0},  // nor does the soft hyphen
        {kEnglishUS, 0, "co-op", "coop", 0},                  // word sort looks past the hyphen
        {kEnglishUS, SORT_STRINGSORT, "co-op", "coop", 1},
        {kGerman, SORT_STRINGSORT | NORM_IGNORECASE, "Stra\xDF" "e", "STRASSE", 0},  // ß expands
        {kSwedish, SORT_STRINGSORT, "\xF6", "z", -1},
        {0x040A, SORT_STRINGSORT, "ch", "cz", 0},  // traditional Spanish: ch is one letter
    };
    for (const auto& c : cases) {
        SetCollationTablesEnabled(false);
        const int collator = CompareStringA(c.lcid, c.flags, c.a, -1, c.b, -1);
        SetCollationTablesEnabled(true);
        const int decided = TAnsiTableCompare(c.lcid, c.flags).Decide(c.a, c.b);
        if (decided != 0) {
            EXPECT_EQ(decided, collator) << c.a << " vs " << c.b;
        }
        if (c.decided == 1) {
            EXPECT_NE(decided, 0) << c.a << " vs " << c.b;
        }
        if (c.decided == 0) {
            EXPECT_EQ(decided, 0) << c.a << " vs " << c.b;
        }
    }

    const LCID locales[] = {0x007F, kEnglishUS, kGerman, 0x0406, 0x040A, 0x0405, kSwedish, 0x0C0C, 0x041F,
                            0x040E, 0x041E, LOCALE_USER_DEFAULT};
    const quint32 flagSets[] = {0, NORM_IGNORECASE, SORT_STRINGSORT, SORT_STRINGSORT | NORM_IGNORECASE};
    const QByteArray alphabet("aAbBcChHlLsSzZwW019 -'\x01\xAD\xA0\xE9\xC9\xE0\xC5\xE5\xDF\xF6\xD6\xE6\x80\x8A\x9A\x9C");
    std::mt19937 random(20261216);
    auto draw = [&](int length) {
        QByteArray text;
        for (int i = 0; i < length; ++i) text.append(alphabet.at(int(random() % alphabet.size())));
        return text;
    };
    int mismatches = 0, decided = 0, asked = 0;
    for (LCID locale : locales)
        for (quint32 flags : flagSets) {
            const TAnsiTableCompare prepared(locale, flags);
            for (int round = 0; round < 200; ++round) {
                const QByteArray stem = draw(int(random() % 4));
                const QByteArray a = stem + draw(int(random() % 3));
                const QByteArray b = round % 4 == 0 ? a : stem + draw(int(random() % 3));
                SetCollationTablesEnabled(false);
                const int collator = CompareStringA(locale, flags, a.constData(), -1, b.constData(), -1);
                SetCollationTablesEnabled(true);
                const int answer = prepared.Decide(a.constData(), b.constData());
                ++asked;
                if (answer == 0) continue;
                ++decided;
                EXPECT_EQ(answer, collator) << std::hex << "lcid " << locale << " flags " << flags << " "
                                            << a.toHex().constData() << " vs " << b.toHex().constData();
                if (answer != collator && ++mismatches > 20) return;
            }
        }
    // Most of these texts are the tables' to decide; a prepared comparison that decided nothing
    // would pass the checks above and help no scan.
    EXPECT_GT(decided, asked / 4);
}

// What a prepared comparison answers depends on the state of things when it is asked, not when it
// was made; and it may be asked in any thread, also after the one that made it has ended.
TEST(TAnsiTableCompare, FollowsTheTablesAndTheCodePageAndOutlivesItsThread) {
    ResetAnsiCodePage();
    std::optional<TAnsiTableCompare> prepared;
    // A locale no other test asks for first, so that the thread below makes its table.
    std::thread([&] { prepared.emplace(0x0424 /* sl_SI */, SORT_STRINGSORT); }).join();
    EXPECT_EQ(prepared->Decide("abc", "abd"), CSTR_LESS_THAN);
    EXPECT_EQ(prepared->Decide("abd", "abc"), CSTR_GREATER_THAN);
    SetCollationTablesEnabled(false);
    EXPECT_EQ(prepared->Decide("abc", "abd"), 0);
    SetCollationTablesEnabled(true);
    // In Windows-1251 the bytes are other characters: the Windows-1252 tables answer nothing.
    SetAnsiCodePage(QStringLiteral("windows-1251"));
    EXPECT_EQ(prepared->Decide("abc", "abd"), 0);
    ResetAnsiCodePage();
    EXPECT_EQ(prepared->Decide("abc", "abd"), CSTR_LESS_THAN);
    EXPECT_EQ(TAnsiTableCompare().Decide("a", "b"), 0);
    EXPECT_EQ(prepared->Decide(nullptr, "b"), 0);
}

TEST(RuntimeCompare, OrdinalAndLocaleHelpersDiffer) {
    EXPECT_GT(CompareStr(u"a", u"B"), 0);
    EXPECT_LT(CompareText(u"abc", u"ABD"), 0);
    EXPECT_TRUE(SameText(u"Hello", u"hELLO"));
    EXPECT_FALSE(SameText(u"\u00E4", u"\u00C4"));  // only ASCII letters fold
    EXPECT_EQ(CompareText(u"ab", u"abc"), -1);
}

TEST(CaseMapping, MapsEachCharacterAndKeepsPositions) {
    struct Case {
        const char16_t* text;
        const char16_t* upper;
        const char16_t* lower;
    };
    const Case cases[] = {
        {u"Straße", u"STRAßE", u"straße"},  // ß has no one-character capital here
        {u"\u01C6x", u"\u01C4X", u"\u01C6x"},
        {u"σς", u"ΣΣ", u"σς"},
        {u"\U00010428", u"\U00010400", u"\U00010428"},  // outside the BMP, still one character
        {u"İ", u"İ", u"i"},
        {u"", u"", u""},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(WideUpperCase(text), QString::fromUtf16(c.upper)) << text.toStdString();
        EXPECT_EQ(WideLowerCase(text), QString::fromUtf16(c.lower)) << text.toStdString();
        EXPECT_EQ(WideUpperCase(text).size(), text.size());
    }
    EXPECT_EQ(UpperCase(u"äbc"), QStringLiteral("äBC"));
    EXPECT_EQ(LowerCase(u"ÄBC"), QStringLiteral("Äbc"));
}

}  // namespace

}  // namespace string_compare_test
