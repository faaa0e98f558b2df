/*
 * Checks how bytes become text and how text becomes bytes again, for single strings and for whole
 * files. The broad checks run over fixture tables with one tab-separated case per line, and short
 * hand-written cases cover particular files. Loading chooses between UTF-8 and the ANSI code page
 * by looking at the bytes. SaveStringsToFile instead goes by the global LegacyAnsiProject, which
 * has to be set before the call.
 */
#include "ScriptedUi.h"
#include "core/FastStringList.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscOptions.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QFile>

#include <gtest/gtest.h>

namespace k_misc_encoding_test {

namespace {

// Being built from its code point, the letter does not depend on how this source file is encoded.
const QString kEAcute = QString(QChar(0xE9));

QStringList fixtureLines(const QString& name) {
    QFile f(kvtest::fixturePath(QStringLiteral("core/") + name));
    // A missing file is reported but does not stop the caller, which then gets an empty list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Python's strict UTF-8 decoder on random byte strings that lean towards the hard cases
// (cut sequences, overlong forms, surrogates, bytes above F4): the detection must agree.
TEST(Encoding, Utf8DetectionAgreesWithStrictDecoding) {
    const QStringList rows = fixtureLines(QStringLiteral("utf8_validity.tsv"));
    // A loop over no rows would pass without having checked anything.
    ASSERT_FALSE(rows.isEmpty());
    for (const QString& row : rows) {
        const QStringList cells = row.split(u'\t');
        // The first column holds the bytes in hex, and the second is 1 when a strict decoder
        // accepts them.
        const QByteArray bytes = QByteArray::fromHex(cells.at(0).toLatin1());
        const bool valid = cells.at(1) == QLatin1String("1");
        ASSERT_EQ(kv::rt::IsValidUtf8(bytes), valid) << cells.at(0).toStdString();
        // Valid bytes decode as UTF-8; others are read in the code page, never as U+FFFD.
        const QString decoded = KMisc::UTF8ToWideString(bytes);
        if (valid)
            ASSERT_EQ(decoded, QString::fromUtf8(bytes));
        else
            ASSERT_EQ(decoded, kv::rt::AnsiToString(bytes));
    }
}

// Each byte of each code page as Python's codecs decode it. Bytes Python leaves undefined
// must come out as nothing, a control character, the byte's own Latin-1 character or a
// private-use character, never as a letter of another script.
TEST(Encoding, CodePagesAgreeWithPythonCodecs) {
    for (const QString& row : fixtureLines(QStringLiteral("codepages.tsv"))) {
        const QStringList cells = row.split(u'\t');
        // A row holds the page number, a tab and 256 hex code points separated by spaces, with "-"
        // for an undefined byte.
        const int page = cells.at(0).toInt();
        const QStringList expected = cells.at(1).split(u' ');
        // The position in the row is the byte value, so the count has to be right before the loop
        // indexes it.
        ASSERT_EQ(expected.size(), 256);
        for (int b = 0; b < 256; ++b) {
            const QString got = hvAnsiStringUtils::hvAnsiToWideString(QByteArray(1, char(b)), page);
            if (expected.at(b) == QLatin1String("-")) {
                // An empty result is treated as 0 and passes the range check below. The
                // replacement character is accepted as well.
                const char16_t c = got.isEmpty() ? 0 : got.at(0).unicode();
                EXPECT_TRUE(c < 0xA0 || c == b || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF))
                    << "page " << page << " byte " << b << " gives U+" << std::hex << int(c);
                continue;
            }
            // This stops the test before at(0) could be applied to an empty string.
            ASSERT_EQ(got.size(), 1) << "page " << page << " byte " << b;
            EXPECT_EQ(got.at(0).unicode(), expected.at(b).toUInt(nullptr, 16))
                << "page " << page << " byte " << b;
        }
    }
}

TEST(Encoding, Utf8Conversions) {
    EXPECT_EQ(KMisc::WideStringToUTF8(QString()), QByteArray());
    EXPECT_EQ(KMisc::WideStringToUTF8(kEAcute), QByteArray("\xC3\xA9"));
    EXPECT_EQ(KMisc::UTF8ToWideString("caf\xE9"), "caf" + kEAcute);  // Windows-1252, not U+FFFD
    EXPECT_EQ(KMisc::UTF8ToWideString("caf\xC3\xA9"), "caf" + kEAcute);
    // UTF-8 bytes that were read as ANSI come back decoded; other text stays as it is.
    EXPECT_EQ(KMisc::ForceUTF8ToAnsi(QString::fromUtf8("caf\xC3\x83\xC2\xA9")), "caf" + kEAcute);
    // A lone E9 at the end is not valid UTF-8, so this text stays. The case above changes because
    // its characters à and © have the ANSI bytes C3 and A9, which together spell é. The Chinese
    // character below has no ANSI byte at all and is left alone.
    EXPECT_EQ(KMisc::ForceUTF8ToAnsi("caf" + kEAcute), "caf" + kEAcute);
    EXPECT_EQ(KMisc::ForceUTF8ToAnsi(QString::fromUtf16(u"\u4E2D")), QString::fromUtf16(u"\u4E2D"));
    EXPECT_EQ(KMisc::hvUTF8ToAnsi("\xC3\xA9t\xC3\xA9"), kEAcute + "t" + kEAcute);
}

TEST(Encoding, NotAnsiTellsTheUserOnlyForCharactersOutsideThePage) {
    ScriptedUi ui;
    EXPECT_FALSE(KMisc::NotAnsi("caf" + kEAcute + QChar(0x20AC)));  // the euro sign is in 1252
    // Checked before the second call, so the single message counted below must come from that one.
    EXPECT_TRUE(ui.plain.empty());
    EXPECT_TRUE(KMisc::NotAnsi(QString::fromUtf16(u"\u0416")));
    ASSERT_EQ(ui.plain.size(), 1u);
    EXPECT_EQ(
        ui.plain.front(),
        "Non-ANSI character used.\nFor full UNICODE support, please save into the new .HPRJ file format!");
}

TEST(Encoding, HvSameTextIgnoresTrailingZerosAndLineEnds) {
    // Line ends and zeros are taken off the first text while it is longer than the second. Here
    // six characters shrink to three; "abd" below is trimmed the same way but still differs in its
    // last letter.
    EXPECT_TRUE(KMisc::HvSameText(QString("abc\r\n") + QChar(0), "abc"));
    EXPECT_TRUE(KMisc::HvSameText("abc", "abc"));
    EXPECT_FALSE(KMisc::HvSameText("abd\r\n", "abc"));
    EXPECT_FALSE(KMisc::HvSameText("ab", "abc"));
    EXPECT_TRUE(KMisc::HvSameText("abc\r", "abc\r"));  // only what is longer than the original goes
}

class EncodingFiles : public kvtest::TempDirTest {};

TEST_F(EncodingFiles, RobustLoadReadsEveryEncodingTheProgramWrote) {
    // Between them the rows end lines with CR LF, LF and a lone CR, and a final line end adds no
    // empty item. The marked file with a broken line is decoded line by line: the first as UTF-8,
    // the second in the code page.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"utf8 without mark",
         "caf\xC3\xA9\r\nna\xC3\xAFve",
         {"caf" + kEAcute, QString::fromUtf8("na\xC3\xAFve")}},
        {"utf8 with mark",
         "\xEF\xBB\xBF"
         "a\nb\n",
         {"a", "b"}},
        {"windows-1252", "caf\xE9\rx", {"caf" + kEAcute, "x"}},
        {"marked utf8 with one broken line",
         "\xEF\xBB\xBF\xC3\xA9\n\xE9t\xE9\n",
         {kEAcute, kEAcute + "t" + kEAcute}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        // The old item must disappear in each case, including the one with an empty file.
        QStringList list{"stale"};
        KMisc::RobustLoadFromFile(list, writeFile("f.txt", c.bytes));
        EXPECT_EQ(list, c.expected) << c.name;
    }
    QStringList list;
    EXPECT_THROW(KMisc::RobustLoadFromFile(list, path("missing.txt")), kv::rt::EInOutError);
}

TEST_F(EncodingFiles, SaveWritesAnsiForLegacyProjectsAndMarkedUtf8Otherwise) {
    const QStringList items{"caf" + kEAcute, "x"};
    // The flag picks the encoding: é becomes the single byte E9 for a legacy project, otherwise C3
    // A9 behind a byte order mark. Each item, also the last, ends with CR LF.
    KMisc::LegacyAnsiProject = true;
    KMisc::SaveStringsToFile(items, path("legacy.txt"));
    EXPECT_EQ(readFile(path("legacy.txt")), QByteArray("caf\xE9\r\nx\r\n"));
    KMisc::LegacyAnsiProject = false;
    KMisc::SaveStringsToFile(items, path("new.txt"));
    EXPECT_EQ(readFile(path("new.txt")), QByteArray("\xEF\xBB\xBF"
                                                    "caf\xC3\xA9\r\nx\r\n"));
    KMisc::LegacyAnsiProject = false;
    QStringList back;
    KMisc::RobustLoadFromFile(back, path("new.txt"));
    EXPECT_EQ(back, items);
    EXPECT_THROW(KMisc::SaveStringsToFile(items, path("no/such/folder/x.txt"), false), kv::rt::EInOutError);
}

TEST_F(EncodingFiles, FastStringListFiles) {
    FastStringList l;
    // The old item shows that loading a missing file empties the list without an error, whereas
    // RobustLoadFromFile throws.
    l.Cumulate("stale", 1, 1);
    l.LoadFromFile(path("missing.txt"));
    EXPECT_EQ(l.Count(), 0);

    l.LoadFromFile(writeFile("ansi.txt", "b\r\ncaf\xE9\r\na\r\na"));
    EXPECT_EQ(l.ToStringList(), (QStringList{"b", "caf" + kEAcute, "a", "a"}));

    FastStringList sorted;
    // Sorting is switched on before loading. The same file then gives three items in order where
    // the unsorted list kept all four as they came.
    sorted.SetSorted(true);
    sorted.LoadFromFile(path("ansi.txt"));
    EXPECT_EQ(sorted.ToStringList(), (QStringList{"a", "b", "caf" + kEAcute}));  // duplicates ignored

    ASSERT_TRUE(sorted.SaveToFile(path("out.txt")));
    // The list is saved in the code page and without a mark.
    EXPECT_EQ(readFile(path("out.txt")), QByteArray("a\r\nb\r\ncaf\xE9\r\n"));
}

TEST_F(EncodingFiles, LoadListWithRepair) {
    // The UTF-16 bytes are given with an explicit length of 10 because they contain zeros, at the
    // first of which a plain C string would end.
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList expected;
    } cases[] = {
        {"marked utf8",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\nb",
         {"caf" + kEAcute, "b"}},
        {"utf16 le",
         QByteArray("\xFF\xFE"
                    "a\0\r\0\n\0\xE9\0",
                    10),
         {"a", kEAcute}},
        {"ansi", "caf\xE9", {"caf" + kEAcute}},
        // The mark promises UTF-8 but a byte breaks it: the lines are repaired, the mark stays
        // as U+FEFF at the start of the first item.
        {"marked utf8 with a broken byte",
         "\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\r\nx\xFFy",
         {QString(QChar(0xFEFF)) + kEAcute + "t" + kEAcute, QString("x") + QChar(0xFFFD) + "y"}},
    };
    for (const auto& c : cases) {
        FastStringList l;
        HVLoadListFromFile(l, writeFile("list.txt", c.bytes));
        EXPECT_EQ(l.ToStringList(), c.expected) << c.name;
    }
    FastStringList none;
    none.Add("stale");
    // As with LoadFromFile, a missing file gives an empty list and no exception.
    HVLoadListFromFile(none, path("missing.txt"));
    EXPECT_EQ(none.Count(), 0);
}

}  // namespace

}  // namespace k_misc_encoding_test
