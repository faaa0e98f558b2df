/*
 * Checks how a coding is packed into one bookmark name, code:date&coder%key-digits plus a memo
 * after a broken bar, and how it is read back. The early tests take names apart through decode,
 * which wraps GetCodeInfo and the two MainUnit globals it works with. The middle ones build names
 * and memos, change them, and insert one into a document. The last feeds random names through an
 * RTF save and load and compares the names and the marked positions. The random sources are
 * seeded, so a failure comes back on the next run.
 */
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <gtest/gtest.h>

#include "DocNotation.h"
#include "core/KMiscNumbers.h"
#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"

namespace coding_names_test {

namespace {

const QString K = QStringLiteral("aB3dE6gH9j");  // a ten-character key
// The marks of an encoded memo: US parts the six memo texts, CUT parts key and digits from the
// memo, and NBSP closes the encoded memo. DAGGER stands for a line break and SUB for a tab.
const QChar US = MainUnit::kMemoTypeSeparator;
const QChar CUT = QChar(0x00A6);
const QChar NBSP = QChar(0x00A0);
const QChar DAGGER = QChar(0x2020);
const QChar SUB = QChar(0x1A);

// The case table fills this by position, so the order of the members matters: a swapped pair of
// strings would still compile and compare the wrong parts.
struct Decoded {
    QString code, date, coder, memo, key, codeBytes;
    int memoType;
};

// GetCodeInfo hands part of its result back in globals. CurrentCommentType is set first because a
// name with an unreadable type digit leaves it as it was, and without the reset one case would
// leak into the next.
Decoded decode(const QString& name, int memoTypeBefore = 0) {
    MainUnit::CurrentCommentType = memoTypeBefore;
    Decoded d;
    MainUnit::GetCodeInfo(name, d.code, d.date, d.coder, d.memo, d.key, kv::rt::TFormatSettings::EnglishUS());
    d.codeBytes = MainUnit::CodeBytes;
    d.memoType = MainUnit::CurrentCommentType;
    return d;
}

// rkey is what GetRKey must return for the same name: the key with its digits, or nothing when the
// name has no memo mark.
struct DecodeCase {
    const char* what;
    QString name;
    Decoded expected;
    QString rkey;
};

TEST(GetCodeInfo, DecodesEveryFormTheWritersProduce) {
    // Dates are day counts from 30 December 1899, so 45000 is 3/15/2023 and a fraction of .5 adds
    // noon. Digits are filled up with zeros on the right: "-5" reads as "500", whose first digit
    // gives memo type 5. Text that is no number stays as the date, but the dotted form comes out
    // empty.
    const DecodeCase cases[] = {
        {"manual coding", "Love:45000&Ann%" + K + "-000" + CUT, {"Love", "3/15/2023", "Ann", "", K, "000", 0}, K + "-000"},
        {"bulk coder, no digits", "Love:45000&Ann%" + K + CUT, {"Love", "3/15/2023", "Ann", "", K, "000", 0}, K},
        {"coding table, no memo mark", "Love:45000&Ann%" + K, {"Love", "3/15/2023", "Ann", "", K, "000", 0}, ""},
        {"one digit after the dash", "Love:45000&Ann%" + K + "-5" + CUT, {"Love", "3/15/2023", "Ann", "", K, "500", 5}, K + "-5"},
        {"digits without memo mark", "Love:45000&Ann%" + K + "-200", {"Love", "3/15/2023", "Ann", "", K, "200", 2}, ""},
        {"day count with a fraction", "Love:45000.5&Ann%" + K + CUT,
         {"Love", "3/15/2023 12:00:00 PM", "Ann", "", K, "000", 0}, K},
        {"comma fraction is shown as it stands", "Love:45000,5&Ann%" + K + CUT,
         {"Love", "45000,5", "Ann", "", K, "000", 0}, K},
        {"text date part", "Love:yesterday&Ann%" + K + CUT, {"Love", "yesterday", "Ann", "", K, "000", 0}, K},
        {"dotted date that is no number", "Love:15.3.2023&Ann%" + K + CUT, {"Love", "", "Ann", "", K, "000", 0}, K},
        {"consolidated coders", "Love:45000&Ann+Bob%" + K + CUT, {"Love", "3/15/2023", "Ann+Bob", "", K, "000", 0}, K},
        {"coder with an ampersand", "Love:45000&Ann&Co%" + K + CUT, {"Love", "3/15/2023", "Ann&Co", "", K, "000", 0}, K},
        // A "%" in a coder's name ends the coder part: the rest belongs to the key.
        {"coder with a percent sign", "Love:45000&A%B%" + K + CUT, {"Love", "3/15/2023", "A", "", "B%" + K, "000", 0}, "B%" + K},
        {"single memo, older form", "Love:45000&Ann%" + K + "-300" + CUT + "Note" + DAGGER + "two" + SUB + "cols",
         {"Love", "3/15/2023", "Ann", "Note\r\ntwo\tcols", K, "300", 3}, K + "-300"},
        {"six memo texts", "Love:45000&Ann%" + K + "-100" + CUT + US + "A" + DAGGER + "B" + US + US + US + US + NBSP,
         {"Love", "3/15/2023", "Ann", QString(US) + "A\r\nB" + US + US + US + US + NBSP, K, "100", 1}, K + "-100"},
        {"memo holding the separators", "Love:45000&Ann%" + K + "-000" + CUT + "a:b&c%d-e" + CUT + "f",
         {"Love", "3/15/2023", "Ann", "a:b&c%d-e" + QString(CUT) + "f", K, "000", 0}, K + "-000"},
        {"code with blanks and accents", QString::fromUtf8("Été à Paris:45000&Zoë%") + K + CUT,
         {QString::fromUtf8("Été à Paris"), "3/15/2023", QString::fromUtf8("Zoë"), "", K, "000", 0}, K},
        {"no separators at all", "Love", {"", "", "", "", "Love", "000", 0}, ""},
        {"empty name", "", {"", "", "", "", "", "000", 0}, ""},
        {"only a code", "Love:", {"Love", "", "", "", "", "000", 0}, ""},
        {"image area coding", "Love:45000&Ann%" + K + "-400" + CUT + "area memo",
         {"Love", "3/15/2023", "Ann", "area memo", K, "400", 4}, K + "-400"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = decode(c.name);
        EXPECT_EQ(d.code, c.expected.code);
        EXPECT_EQ(d.date, c.expected.date);
        EXPECT_EQ(d.coder, c.expected.coder);
        EXPECT_EQ(d.memo, c.expected.memo);
        EXPECT_EQ(d.key, c.expected.key);
        EXPECT_EQ(d.codeBytes, c.expected.codeBytes);
        EXPECT_EQ(d.memoType, c.expected.memoType);
        EXPECT_EQ(MainUnit::GetRKey(c.name), c.rkey);
    }
}

// The type comes from the first digit. With "x00" there is none to read, so the 4 set before the
// call stays, while a name without digits counts as "000" and does set the type to 0.
TEST(GetCodeInfo, MemoTypeKeepsItsValueWhenTheDigitIsNone) {
    EXPECT_EQ(decode("Love:45000&Ann%" + K + "-x00" + CUT, 4).memoType, 4);
    EXPECT_EQ(decode("Love:45000&Ann%" + K + "-x00" + CUT, 4).codeBytes, "x00");
    EXPECT_EQ(decode("Love:45000&Ann%" + K + CUT, 4).memoType, 0) << "no digits read as 000";
}

TEST(CodingNames, ManualNameHasDigitsAndAnEmptyMemo) {
    EXPECT_EQ(MainUnit::FormCodingName("Love", "45000", "Ann", K), "Love:45000&Ann%" + K + "-000" + CUT);
    EXPECT_EQ(MainUnit::FormCodingName("Feelings\\Positive\\Love", "45000", "Ann", K),
              "Love:45000&Ann%" + K + "-000" + CUT) << "the category path is not part of the name";

    // A fixed seed makes the two keys the same in each run; they must still differ from one
    // another, because the key is what tells two codings of one code by one coder on one day
    // apart.
    KMisc::RandSeed(7);
    const QString a = MainUnit::NewCodingName("Love", "Ann");
    const QString b = MainUnit::NewCodingName("Love", "Ann");
    EXPECT_NE(a, b) << "each coding gets its own key";
    const Decoded d = decode(a);
    EXPECT_EQ(d.code, "Love");
    EXPECT_EQ(d.coder, "Ann");
    EXPECT_EQ(d.key.size(), 10);
    // The date part is cut out by hand, from the first colon to the next ampersand, to see the
    // stored text and not the date GetCodeInfo makes of it.
    EXPECT_EQ(a.section(u':', 1).section(u'&', 0, 0), KMisc::NowStr());
}

// A coder's name sits between "&" and "%", so a name holding a separator could not be read back
// whole. Hyphens, apostrophes, blanks and accents do no harm, and the accepted names are sent
// through decode to show it.
TEST(CodingNames, CoderNamesThatWouldBreakACodingNameAreRefused) {
    for (const QString& ok : {QStringLiteral("Ann"), QStringLiteral("Jean-Luc"), QStringLiteral("Zoë O'Neil")}) {
        EXPECT_TRUE(MainUnit::CoderNameAllowed(ok)) << ok.toStdString();
        // What the name decodes to is the name itself.
        EXPECT_EQ(decode(MainUnit::FormCodingName("Love", "45000", ok, K)).coder, ok);
    }
    for (const QString& bad : {QString(), QStringLiteral("  "), QStringLiteral("a:b"), QStringLiteral("a&b"),
                              QStringLiteral("a%b"), QStringLiteral("a;b"), QStringLiteral("a{b"), QStringLiteral("a|b"),
                              QStringLiteral("a") + CUT + QStringLiteral("b"), QStringLiteral("a\tb")})
        EXPECT_FALSE(MainUnit::CoderNameAllowed(bad)) << bad.toStdString();
}

// Each digit is the index of a text that is not blank, in rising order, at most three of them,
// with zeros behind. Texts 0 and 2 give "02" and then "020"; six filled texts give "012" and the
// last three go unlisted. An index 0 and a filling zero look alike.
TEST(CodingNames, MemoDigitsListTheTypesThatHoldText) {
    const struct {
        QStringList texts;
        const char* digits;
    } cases[] = {
        {{"", "", "", "", "", ""}, "000"},
        {{"a", "", "b", "", "", ""}, "020"},
        {{"", "", "", "c", "", ""}, "300"},
        {{"", "x", "", "", "", ""}, "100"},
        {{"", "", "", "", "", "z"}, "500"},
        {{"a", "b", "c", "d", "e", "f"}, "012"},
        {{"", "b", "", "d", "e", ""}, "134"},
        {{" \t", "", "", "", "", "\r\n"}, "000"},  // blank texts are no memo
    };
    for (const auto& c : cases) EXPECT_EQ(MainUnit::MemoDigits(c.texts), c.digits) << c.texts.join('|').toStdString();
}

// A CR LF pair, a lone CR and a lone LF each turn into one dagger, and blanks around a text are
// dropped. Five separators always stand between six texts, so a text's place tells its type. When
// all the texts are blank the result is empty, without separators or closing mark.
TEST(CodingNames, MemoEncodingKeepsTheMemoOnOneLine) {
    const struct {
        QStringList texts;
        QString encoded;
    } cases[] = {
        {{"", "A\r\nB", "", "", "", ""}, QString(US) + "A" + DAGGER + "B" + US + US + US + US + NBSP},
        {{"  padded  ", "", "", "", "", ""}, "padded" + QString(US) + US + US + US + US + NBSP},
        {{"lone\rCR and\nLF", "", "", "", "", "tab\there"},
         "lone" + QString(DAGGER) + "CR and" + DAGGER + "LF" + US + US + US + US + US + "tab" + SUB + "here" + NBSP},
        {{"", "", "", "", "", "ends" + QString(NBSP)}, QString(US) + US + US + US + US + "ends" + NBSP},
        {{"", "", "", "", "", ""}, ""},
        {{" ", "\r\n", "", "", "", ""}, ""},
    };
    for (const auto& c : cases) {
        const QString encoded = MainUnit::EncodeMemo(c.texts);
        EXPECT_EQ(encoded, c.encoded) << c.texts.join('|').toStdString();
        // The coding table keeps memos as tab-separated lines, one for a code, so a raw tab or
        // line break in here would split such a line.
        EXPECT_FALSE(encoded.contains(u'\r') || encoded.contains(u'\n') || encoded.contains(u'\t'));
    }
}

// The new digits go behind the key whether the name had digits, only a memo mark, or neither, and
// the old memo is dropped. The dash must be looked for after the "%": in "A-B%" the first dash
// belongs to the coder.
TEST(CodingNames, MemoCommandReplacesOrAddsTheDigits) {
    const QString memo = MainUnit::EncodeMemo({"", "", "note", "", "", ""});
    const struct {
        QString before;
        QString after;
    } cases[] = {
        {"Love:45000&Ann%" + K + "-000" + CUT, "Love:45000&Ann%" + K + "-200" + CUT + memo},
        {"Love:45000&Ann%" + K + "-100" + CUT + "old", "Love:45000&Ann%" + K + "-200" + CUT + memo},
        {"Love:45000&Ann%" + K + CUT + "bulk memo", "Love:45000&Ann%" + K + "-200" + CUT + memo},
        {"Love:45000&Ann%" + K, "Love:45000&Ann%" + K + "-200" + CUT + memo},
        {"Love:45000&A-B%" + K + CUT, "Love:45000&A-B%" + K + "-200" + CUT + memo},  // a dash in the coder
    };
    for (const auto& c : cases) EXPECT_EQ(MainUnit::NameWithMemo(c.before, "200", memo), c.after);

    // Clearing a memo takes the same route with empty lists: they give "000" and an empty text, so
    // the name ends at the memo mark like a new manual coding.
    const QString cleared = MainUnit::NameWithMemo(cases[1].after, MainUnit::MemoDigits({}), MainUnit::EncodeMemo({}));
    EXPECT_EQ(cleared, "Love:45000&Ann%" + K + "-000" + CUT);
}

TEST(CodingNames, RecodingKeepsEverythingAfterTheCode) {
    EXPECT_EQ(MainUnit::RecodedName("Joy", "Love:45000&Ann%" + K + "-100" + CUT + "m"),
              "Joy:45000&Ann%" + K + "-100" + CUT + "m");
    // An opening brace in the new code is left out here, whereas AddBookmark below puts a blank in
    // its place.
    EXPECT_EQ(MainUnit::RecodedName("Jo{y", "Love:45000&Ann%" + K), "Joy:45000&Ann%" + K);
}

TEST(CodingNames, BracesBecomeBlanksWhenInserted) {
    richtext::RichText rt;
    doctest::build(rt, "some text");
    rt.SetSelection(0, 4);
    // Only the opening brace is replaced; the closing one stays in the stored name. The result
    // must be read from the document, since the name passed in is not the name kept.
    ASSERT_TRUE(MainUnit::AddBookmark(rt, "A{b}:45000&Ann%" + K + "-000" + CUT));
    EXPECT_EQ(rt.BookmarkList(), QStringList{"A b}:45000&Ann%" + K + "-000" + CUT});
    rt.SetReadOnly(true);
    rt.SetSelection(6, 2);
    EXPECT_FALSE(MainUnit::AddBookmark(rt, "B:1&x%" + K));
}

// Random text of the characters names really hold, the awkward ones weighted up.
QString randomText(QRandomGenerator& rng, int maxLength, const QString& avoid) {
    static const QString pool = QString::fromUtf8("abcXYZ019 _-.,!?'\"()[]/\\{}+=<>#@$^~éßøæ日本語ёЖ") + QChar(0x1A) +
                                QChar(0x1F) + QChar(0xA0) + QChar(0x2020) + QChar(0xA6);
    QString s;
    // The length runs from 0 to maxLength, so empty codes, coders and memos come up too.
    const int n = rng.bounded(maxLength + 1);
    while (s.size() < n) {
        QChar c = pool.at(rng.bounded(int(pool.size())));
        // The highest value drawn is U+D7FE, just below the surrogates, so no half of a pair can
        // get in alone.
        if (rng.bounded(40) == 0) c = QChar(char16_t(0x20 + rng.bounded(0xD7FF - 0x20)));  // any BMP character
        // An avoided character is drawn again, not skipped, so the text still reaches its length.
        if (!avoid.contains(c)) s += c;
    }
    if (rng.bounded(20) == 0) s += QString::fromUtf8("😀");  // a surrogate pair
    return s;
}

TEST(CodingNames, TwoThousandNamesSurviveAnRtfSaveAndLoad) {
    QRandomGenerator rng(20261213);
    KMisc::RandSeed(3);
    richtext::RichText rt;
    QString text;
    for (int i = 0; i < 500; ++i) text += QStringLiteral("Paragraph %1 with words to code.\n").arg(i);
    ASSERT_TRUE(rt.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8));

    QStringList names;
    QSet<QString> used;
    while (names.size() < 2000) {
        // The code also avoids the backslash, because FormCodingName keeps just what follows the
        // category path, and the opening brace, which does not survive insertion.
        const QString code = randomText(rng, 30, QStringLiteral(":&%;|{") + CUT + "\\");
        const QString coder = randomText(rng, 12, QStringLiteral(":&%") + CUT);
        QStringList memoTexts;
        // About one memo type in three gets text, and the fixed tail makes sure that a line break
        // and a tab pass through the encoding.
        for (int t = 0; t < 6; ++t) memoTexts << (rng.bounded(3) == 0 ? randomText(rng, 40, {}) + "\r\nline\ttab" : "");
        QString name;
        // The three forms a name can take: digits with an empty memo, a memo mark with free text
        // behind the bare key, and a bare key. Half of them then get an encoded memo on top.
        switch (rng.bounded(3)) {
            case 0:
                name = MainUnit::FormCodingName(code, QString::number(40000 + rng.bounded(10000)), coder, KMisc::RandomKey());
                break;
            case 1:
                name = code + ":45000&" + coder + "%" + KMisc::RandomKey() + CUT + randomText(rng, 60, {});
                break;
            default:
                name = code + ":45000&" + coder + "%" + KMisc::RandomKey();
                break;
        }
        if (rng.bounded(2) == 0) name = MainUnit::NameWithMemo(name, MainUnit::MemoDigits(memoTexts), MainUnit::EncodeMemo(memoTexts));
        // Names identify the codings, so a double would spoil the count and the comparison below.
        if (used.contains(name)) continue;
        used.insert(name);
        // Straight into the document: the editor's own insertion checks every name already there,
        // which would make this test quadratic in the number of codings.
        const int length = rt.CharCount() - 1;
        const int start = rng.bounded(length);
        // The end lies 0 to 200 characters after the start and not past length, so empty spans and
        // spans over several paragraphs are both drawn.
        doctest::insertBookmark(rt, start, start + rng.bounded(std::min(200, length - start) + 1), name);
        names << name;
    }

    const QByteArray rtf = rt.SaveToRtf();
    richtext::RichText back;
    ASSERT_TRUE(back.LoadFromBytes(rtf, richtext::LoadFormat::Rtf));
    ASSERT_EQ(rt.BookmarkList().size(), names.size());
    // Both lists are sorted because this step asks which names came back, not in what order.
    QStringList expected = names, got = back.BookmarkList();
    expected.sort();
    got.sort();
    ASSERT_EQ(got.size(), expected.size());
    for (int i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << i;

    // Every coding still covers the same text.
    const QVector<richtext::BookmarkSpan> before = rt.Bookmarks(), after = back.Bookmarks();
    ASSERT_EQ(before.size(), after.size());
    // Spans are paired by their place in the two lists, so this also needs both documents to list
    // their codings in the same order.
    for (int i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].startMarker, after[i].startMarker) << i;
        EXPECT_EQ(before[i].endMarker, after[i].endMarker) << i;
    }
}

}  // namespace

}  // namespace coding_names_test
