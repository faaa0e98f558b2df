// Codings of a coder's copy placed in the master's document: by position, in a window around
// it, by unique fragments, or listed when none of them finds the coded text.

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/richtext/RichText.h"
#include "teamwork/CodingRelocation.h"

namespace {

void loadText(richtext::RichText& doc, const QString& text) {
    ASSERT_TRUE(doc.LoadFromBytes(text.toUtf8(), richtext::LoadFormat::Utf8));
}

// Bookmarks one occurrence of the phrase under the given name, counting from 0. Each search starts
// one character after the last hit, so overlapping hits count too: in "aaa" the phrase "aa" has
// occurrence 0 at position 0 and occurrence 1 at position 1.
void codePhrase(richtext::RichText& doc, const QString& phrase, const QString& name, int occurrence = 0) {
    int from = 0;
    int pos = -1;
    for (int i = 0; i <= occurrence; ++i) {
        pos = doc.Find(phrase, from, {});
        ASSERT_GE(pos, 0) << phrase.toStdString();
        from = pos + 1;
    }
    doc.SetSelection(pos, int(phrase.size()));
    ASSERT_TRUE(doc.BookmarkInput(name));
}

// Reads the text under a bookmark by selecting it, so the document's selection changes. The marker
// text keeps a missing bookmark apart from one that covers nothing.
QString codedText(richtext::RichText& doc, const QString& name) {
    if (!doc.BookmarkSelect(name, true)) return QStringLiteral("<none>");
    return doc.SelText();
}

struct RelocationCase {
    const char* what;
    QString other;   // the coder's document
    QString phrase;  // the coded passage in it
    QString open;    // the master's document
    QString expect;  // the passage the coding must cover in the master, empty: not placed
};

class Relocation : public ::testing::TestWithParam<RelocationCase> {};

// Codes the phrase in the coder's document only, runs the relocation and looks at the master's. A
// coding that was placed makes Run return true and appears once in added(). One that was not makes
// it return false, leaves the master without bookmarks and appears in notFound() with its name and
// the text it covered in the coder's copy.
TEST_P(Relocation, PlacesTheCodingOnTheSameTextOrListsIt) {
    const RelocationCase& c = GetParam();
    richtext::RichText other, open;
    loadText(other, c.other);
    loadText(open, c.open);
    // The name has no brace in it, so it arrives in the master unchanged and can be looked up
    // there as it stands.
    const QString name = QStringLiteral("Joy:46000&Ann%ABCDEFGHIJ-000\u00A6");
    codePhrase(other, c.phrase, name);
    MergeFrm::TCodingRelocation relocation(other, open);
    const bool changed = relocation.Run();
    if (c.expect.isEmpty()) {
        EXPECT_FALSE(changed);
        EXPECT_TRUE(open.BookmarkList().isEmpty());
        ASSERT_EQ(relocation.notFound().size(), 1);
        EXPECT_EQ(relocation.notFound().first().name, name);
        EXPECT_EQ(relocation.notFound().first().text, c.phrase);
    } else {
        EXPECT_TRUE(changed);
        EXPECT_EQ(codedText(open, name), c.expect);
        ASSERT_EQ(relocation.added().size(), 1);
        EXPECT_TRUE(relocation.notFound().isEmpty());
    }
}

// Filler of 102 characters that shares no coded phrase with the cases. Two copies move a passage
// by 204 characters, twelve by 1224.
const QString kLong = QStringLiteral(
    "The harbour was quiet in the early morning. Fishermen mended their nets and talked about the weather. ");

// Each case is aimed at one way of finding the passage. Curly quotes take one character each like
// straight ones, so the position still fits and only the comparison has to treat the quotes as
// equal. In the last case the whole phrase stands in the master twice, so no fragment of it is
// unique and the coding must be listed rather than put on either copy. The tests are named by
// index because googletest allows no spaces in such names, and the descriptions have them.
INSTANTIATE_TEST_SUITE_P(
    Cases, Relocation,
    ::testing::Values(
        RelocationCase{"unchanged text at the same place",
                       QStringLiteral("We met at dawn. The storm came later. Nobody slept."), QStringLiteral("storm came"),
                       QStringLiteral("We met at dawn. The storm came later. Nobody slept."), QStringLiteral("storm came")},
        RelocationCase{"other quotes and the same count of visible characters",
                       QStringLiteral("She said \"never again\" and left."), QStringLiteral("\"never again\""),
                       QStringLiteral("She said \u201Cnever again\u201D and left."), QStringLiteral("\u201Cnever again\u201D")},
        RelocationCase{"text moved by a few hundred characters is found by the window search",
                       QStringLiteral("Start. ") + QStringLiteral("The storm came at night and broke the pier.") + QStringLiteral(" End."),
                       QStringLiteral("broke the pier"),
                       QStringLiteral("Start. ") + kLong + kLong + QStringLiteral("The storm came at night and broke the pier.") +
                           QStringLiteral(" End."),
                       QStringLiteral("broke the pier")},
        RelocationCase{"a coding at the very start goes to fragment matching",
                       QStringLiteral("Harbour life was hard for everyone in the village."),
                       QStringLiteral("Harbour life was hard"),
                       QStringLiteral("Intro line.\nHarbour life was hard for everyone in the village."),
                       QStringLiteral("Harbour life was hard")},
        RelocationCase{"a passage that is gone is listed, never placed on other text",
                       QStringLiteral("The storm came at night and broke the pier."),
                       QStringLiteral("broke the pier"),
                       QStringLiteral("Calm days followed, with sun over the water."), QString()},
        RelocationCase{"fragments that occur twice do not place the coding",
                       QStringLiteral("x ") + QStringLiteral("the same words are here again and again ok"),
                       QStringLiteral("the same words are here again and again ok"),
                       kLong.repeated(12) + QStringLiteral("the same words are here again and again ok, the same words are here again and again ok"),
                       QString()}),
    [](const ::testing::TestParamInfo<RelocationCase>& info) { return "case" + std::to_string(info.index); });

// The master already has the first coding under the same name, so it is counted as kept and not
// added again. Run still returns true because the second one is placed.
TEST(CodingRelocation, KeepsCodingsAlreadyThereAndDropsBracesFromNewNames) {
    richtext::RichText other, open;
    loadText(other, QStringLiteral("One two three four five six seven."));
    loadText(open, QStringLiteral("One two three four five six seven."));
    codePhrase(other, QStringLiteral("two three"), QStringLiteral("A:1&Ann%KEY0000001-000\u00A6"));
    codePhrase(other, QStringLiteral("five six"), QStringLiteral("B{x}:1&Ann%KEY0000002-000\u00A6"));
    codePhrase(open, QStringLiteral("two three"), QStringLiteral("A:1&Ann%KEY0000001-000\u00A6"));
    MergeFrm::TCodingRelocation relocation(other, open);
    EXPECT_TRUE(relocation.Run());
    EXPECT_EQ(relocation.kept(), 1);
    // Only the opening brace is taken out of the name: "B{x}" becomes "Bx}", and the coding has to
    // be looked up under that name.
    EXPECT_EQ(codedText(open, QStringLiteral("Bx}:1&Ann%KEY0000002-000\u00A6")), QStringLiteral("five six"));
}

// The number counts visible characters from 0, and the result is an index into the whole string.
// With a control character in front of "abc", number 0 is the "a" at index 1 and number 2 is the
// "c" at index 3. A result of -1 stands for a number past the end, but also for a visible
// character at index 0, which is why a coding at the very start cannot be placed by position.
TEST(CodingRelocation, VisiblePositionAndUniqueness) {
    EXPECT_EQ(MergeFrm::ReturnVisiblePosition(u"abc", 0), -1);
    EXPECT_EQ(MergeFrm::ReturnVisiblePosition(QString(QChar(2)) + QStringLiteral("abc"), 0), 1);
    EXPECT_EQ(MergeFrm::ReturnVisiblePosition(QString(QChar(2)) + QStringLiteral("abc"), 2), 3);
    EXPECT_EQ(MergeFrm::ReturnVisiblePosition(u"ab", 3), -1);
    // Unique means exactly one occurrence, and an empty fragment does not count as unique.
    EXPECT_TRUE(MergeFrm::Unique(QStringLiteral("ab"), QStringLiteral("xxabyy")));
    EXPECT_FALSE(MergeFrm::Unique(QStringLiteral("ab"), QStringLiteral("abxab")));
    EXPECT_FALSE(MergeFrm::Unique(QString(), QStringLiteral("abc")));
    // Control characters are dropped, and the curly apostrophe, the backtick and the straight
    // apostrophe all become a double quote. Texts that differ only in these therefore compare as
    // equal.
    EXPECT_EQ(MergeFrm::OnlyVisibleText(QString(QChar(3)) + QStringLiteral("it\u2019s `x'")), QStringLiteral("it\"s \"x\""));
}

}  // namespace
