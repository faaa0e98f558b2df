/*
 * Checks the lookups from RTF character set numbers to code pages and from control words to single
 * characters.
 */
#include "platform/runtime/RtfCharsets.h"

#include <gtest/gtest.h>

#include <optional>

namespace rtf_charsets_test {

namespace {

TEST(RtfCharsets, CodePagesOfCharacterSets) {
    // Set 1 maps to code page 0, so an unknown set must give an empty optional instead.
    const struct {
        int charset;
        std::optional<int> codePage;
    } cases[] = {
        {0, 1252}, {1, 0},      {2, 1252}, {77, 10000}, {128, 932}, {204, 1251},
        {238, 1250}, {255, 850}, {3, std::nullopt}, {99, std::nullopt}, {-1, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(kv::rt::rtf::charsetCodePage(c.charset), c.codePage) << c.charset;
}

TEST(RtfCharsets, NamedCharacters) {
    EXPECT_EQ(kv::rt::rtf::namedCharacter("emdash"), u'\u2014');
    EXPECT_EQ(kv::rt::rtf::namedCharacter("tab"), u'\t');
    EXPECT_EQ(kv::rt::rtf::namedCharacter("zwnj"), u'\u200C');
    // 0 means no such character; the whole word must match.
    EXPECT_EQ(kv::rt::rtf::namedCharacter("par"), 0);
    EXPECT_EQ(kv::rt::rtf::namedCharacter("emdashx"), 0);
}

}  // namespace

}  // namespace rtf_charsets_test
