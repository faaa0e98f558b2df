#include "platform/runtime/CodePage.h"
#include "platform/runtime/StringCompare.h"

#include <gtest/gtest.h>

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
