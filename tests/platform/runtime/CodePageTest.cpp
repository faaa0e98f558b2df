/*
 * Checks conversion between bytes and QString through a settable ANSI page, through pages looked
 * up by name, and through a reader that tries UTF-8 first. The ANSI page is state shared across
 * the process, so the tests run in a fixture that restores it after each one.
 */
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"

#include <gtest/gtest.h>

namespace code_page_test {

using namespace kv::rt;

namespace {

class CodePageTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a switched page can't leak into the next
    // test.
    void TearDown() override { ResetAnsiCodePage(); }
};

TEST_F(CodePageTest, EveryWindows1252ByteRoundTrips) {
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = char(b);
    const QString text = AnsiToString(all);
    ASSERT_EQ(text.size(), 256);
    // This also shows that the mapping is one-to-one: two bytes decoded to the same character
    // could not both be restored.
    EXPECT_EQ(StringToAnsi(text), all);
    // Spot checks against the published table, including the bytes the code page leaves undefined.
    EXPECT_EQ(text[0x80], QChar(0x20AC));
    EXPECT_EQ(text[0x9F], QChar(0x0178));
    EXPECT_EQ(text[0x81], QChar(0x0081));
    EXPECT_EQ(text[0xE9], QChar(0x00E9));
}

TEST_F(CodePageTest, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    EXPECT_EQ(StringToAnsi(QStringLiteral("a\u0142b")), QByteArray("a?b"));      // Polish l with stroke
    EXPECT_EQ(StringToAnsi(QStringLiteral("x\U0001F600y")), QByteArray("x?y"));  // one character, one '?'
    EXPECT_EQ(StringToAnsi(QStringLiteral("\u20AC")), QByteArray("\x80"));
}

TEST_F(CodePageTest, OtherCodePagesByName) {
    const auto cp1250 = TCodePage::ForName(QStringLiteral("1250"));
    EXPECT_EQ(cp1250->ToUnicode(QByteArray("\xB3\xF3")), QStringLiteral("\u0142\u00F3"));
    EXPECT_EQ(cp1250->FromUnicode(QStringLiteral("\u0142\u00F3\u4E2D")), QByteArray("\xB3\xF3?"));
    const auto cp850 = TCodePage::ForName(QStringLiteral("cp850"));
    EXPECT_EQ(cp850->ToUnicode(QByteArray("\x82")), QStringLiteral("\u00E9"));
    EXPECT_THROW(TCodePage::ForName(QStringLiteral("no-such-page")), EConvertError);
}

TEST_F(CodePageTest, TheProgramSettingSwitchesTheAnsiPage) {
    SetAnsiCodePage(QStringLiteral("windows-1251"));
    EXPECT_EQ(AnsiToString(QByteArray("\xC0")), QStringLiteral("\u0410"));
    EXPECT_EQ(StringToAnsi(QStringLiteral("\u0410")), QByteArray("\xC0"));
    ResetAnsiCodePage();
    EXPECT_EQ(AnsiToString(QByteArray("\xC0")), QStringLiteral("\u00C0"));
}

TEST_F(CodePageTest, Utf8IsPreferredWhenValid) {
    EXPECT_EQ(Utf8OrAnsiToString(QByteArray("Gr\xC3\xBC\xC3\x9F")), QStringLiteral("Grüß"));
    // FC can't occur in UTF-8, so the whole text falls back to the ANSI page.
    EXPECT_EQ(Utf8OrAnsiToString(QByteArray("Gr\xFC\xDF")), QStringLiteral("Grüß"));
    // The literal is split because a hex escape takes in all hex digits after it, "abc" included.
    EXPECT_EQ(Utf8OrAnsiToString(QByteArray("\xEF\xBB\xBF"
                                            "abc")),
              QStringLiteral("abc"));
    EXPECT_FALSE(IsValidUtf8(QByteArray("\xC3")));
    EXPECT_TRUE(IsValidUtf8(QByteArray()));
}

}  // namespace

}  // namespace code_page_test
