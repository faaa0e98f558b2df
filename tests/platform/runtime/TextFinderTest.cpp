#include "platform/runtime/TextFinder.h"

#include <gtest/gtest.h>

#include <vector>

namespace text_finder_test {

using kv::rt::TextFinder;

// Remembered answers are the answers a plain search gives, in any order of positions, and a
// search answered from memory goes over nothing.
TEST(TextFinder, AnswersAsAPlainSearchAndCountsOnlyWhatItReads) {
    const QString text = QStringLiteral("<a>one</a><b/><a>two</a>");
    struct Step {
        const char* needle;
        qsizetype from;
        qint64 read;  // characters this search adds to the counter
    };
    const std::vector<Step> steps = {
        {"<a>", 0, 3},     // found at 0
        {"<a>", 0, 0},     // the same question: from memory
        {"<a>", 1, 16},    // past the remembered match: searched again, found at 14
        {"<a>", 5, 0},     // still before 14: from memory
        {"<a>", 15, 9},    // past it, to the end: nothing
        {"<a>", 20, 0},    // nothing from 15, so nothing from 20
        {"<a>", 2, 15},    // before the remembered "nothing": searched again
        {"</c>", 0, 24},   // never there
        {"</c>", 99, 0},   // beyond the end, after a miss: from memory
        {"x", 99, 0},      // beyond the end: nothing to go over
    };
    qint64 searched = 0;
    TextFinder find(text, searched);
    for (const Step& s : steps) {
        const qint64 before = searched;
        const QString needle = QString::fromLatin1(s.needle);
        EXPECT_EQ(find.indexOf(needle, s.from), text.indexOf(needle, s.from)) << s.needle << " from " << s.from;
        EXPECT_EQ(searched - before, s.read) << s.needle << " from " << s.from;
    }
}

// Two finders working for two readers keep their counts apart.
TEST(TextFinder, EachReaderCountsItsOwnWork) {
    const QString text = QStringLiteral("abcabc");
    qint64 first = 0, second = 0;
    TextFinder a(text, first), b(text, second);
    EXPECT_EQ(a.indexOf(QStringLiteral("c"), 0), 2);
    EXPECT_EQ(b.indexOf(QStringLiteral("z"), 0), -1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 6);
}

}  // namespace text_finder_test
