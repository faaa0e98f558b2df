/*
 * Checks the binary work file that holds a cross array, and a handful of helpers: cleaning file
 * names, listing and measuring files, deciding boolean expressions, the machine serial and the
 * delay counters. Tests that touch the disk work in a temporary folder, writing a file and then
 * examining its bytes or reading it back. The others call the helpers directly. The delay counters
 * are shared state, so their test resets them before and after use.
 */
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/KMiscWorkFiles.h"
#include "platform/runtime/Exceptions.h"
#include "support/TempDir.h"

namespace k_misc_work_files_test {

namespace {

class WorkFilesTest : public kvtest::TempDirTest {};

TEST_F(WorkFilesTest, CrossArrayIsACountAndEightBytesPerItem) {
    const KMisc::TCrossArray items{{3, 0.5f}, {-7, 1.25f}, {100000, -3.0e-5f}};
    const QString file = path("co.tmp");
    KMisc::WriteCrossArrayToFile(file, items);
    const QByteArray bytes = readFile(file);
    // Four bytes of count and three items of eight bytes: 4 + 3 * 8 = 28.
    ASSERT_EQ(bytes.size(), 28);
    // The first four bytes are the count 3, the next four the integer of the first item, which is
    // 3 as well. The length is passed explicitly because a zero byte would otherwise end the
    // string.
    EXPECT_EQ(bytes.left(8), QByteArray("\x03\x00\x00\x00\x03\x00\x00\x00", 8));  // little-endian
    EXPECT_EQ(bytes.mid(8, 4), QByteArray("\x00\x00\x00\x3F", 4));                // 0.5f
    KMisc::TCrossArray read;
    KMisc::ReadCrossArrayFromFile(file, read);
    EXPECT_EQ(read, items);
}

TEST_F(WorkFilesTest, AnEmptyCrossArrayIsFourZeroBytes) {
    KMisc::WriteCrossArrayToFile(path("e.tmp"), {});
    EXPECT_EQ(readFile(path("e.tmp")), QByteArray(4, '\0'));
    // Starts with an item in it, to show that reading replaces the contents and does not append.
    KMisc::TCrossArray read{{1, 1}};
    KMisc::ReadCrossArrayFromFile(path("e.tmp"), read);
    EXPECT_TRUE(read.empty());
}

TEST_F(WorkFilesTest, MissingShortAndLyingFilesRaiseReadErrors) {
    // Claims two items, which need 16 bytes after the count, but holds only 8, enough for one.
    writeFile("short.tmp", QByteArray("\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00", 12));
    writeFile("huge.tmp", QByteArray("\xFF\xFF\xFF\x7F", 4));  // claims two billion items
    writeFile("negative.tmp", QByteArray("\xFF\xFF\xFF\xFF", 4));
    writeFile("stub.tmp", QByteArray("\x01\x00", 2));
    for (const char* name : {"missing.tmp", "short.tmp", "huge.tmp", "negative.tmp", "stub.tmp"}) {
        KMisc::TCrossArray read{{9, 9}};
        EXPECT_THROW(KMisc::ReadCrossArrayFromFile(path(name), read), kv::rt::EInOutError) << name;
        // A failed read leaves the caller's array as it was, with its single item.
        EXPECT_EQ(read.size(), 1u) << name;
    }
}

TEST_F(WorkFilesTest, WritingIntoAMissingFolderRaises) {
    EXPECT_THROW(KMisc::WriteCrossArrayToFile(path("no/such/co.tmp"), {{1, 1}}), kv::rt::EInOutError);
}

TEST(FixFilename, RemovesForbiddenCharactersAndTrailingDotsAndBlanks) {
    // Forbidden characters are removed, not replaced, so "2024/05" becomes "202405". Dots and
    // blanks go only at the ends: the dot in ok.txt stays.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"Report: 2024/05?", "Report 202405"},
                 {"name...", "name"},
                 {"  spaced name . . ", "spaced name"},
                 {"a<b>c|d\"e*f\\g;h!", "abcdefgh"},
                 {"ok.txt", "ok.txt"}};
    for (const auto& c : cases) {
        QString name = QString::fromUtf8(c.in);
        KMisc::FixFilename(name);
        EXPECT_EQ(name, QString::fromUtf8(c.out)) << c.in;
    }
    // Once cleaned, these names have nothing left, so a name with a number of one to five digits
    // is made up instead of returning an empty one.
    for (const char* empty : {"? ? ?", "", "...", "   "}) {
        QString name = QString::fromUtf8(empty);
        KMisc::FixFilename(name);
        EXPECT_TRUE(QRegularExpression("^File_\\d{1,5}$").match(name).hasMatch()) << name.toStdString();
    }
}

TEST_F(WorkFilesTest, FileListAndSizes) {
    writeFile("a.stop", "12345");
    writeFile("b.stop", "");
    writeFile("c.txt", "x");
    QStringList names = KMisc::GetFileList(path("*.stop"), true);
    // Sorted here so that the test does not rely on the order of the listing. The names come
    // without folder and, with the second argument true, without extension.
    names.sort();
    EXPECT_EQ(names, (QStringList{"a", "b"}));
    EXPECT_EQ(KMisc::SizeofFile(path("a.stop")), 5);
    // A missing file gives 0, just as an empty one would, so the size does not tell whether a file
    // exists.
    EXPECT_EQ(KMisc::SizeofFile(path("missing")), 0);
}

TEST(FastEval, DecidesBooleanExpressions) {
    // NOT applies to the nearest operand only: "NOT (TRUE OR FALSE) OR NOT FALSE" is false OR
    // true, thus true. Malformed input, such as a missing operand or an unclosed parenthesis,
    // gives false and raises nothing.
    const struct {
        const char* expression;
        bool value;
    } cases[] = {
        {"TRUE", true},
        {"FALSE", false},
        {"TRUE AND FALSE", false},
        {"TRUE OR FALSE", true},
        {"FALSE OR FALSE", false},
        {"TRUE AND TRUE", true},
        {"(TRUE AND FALSE) OR TRUE", true},
        {"TRUE AND (FALSE OR TRUE)", true},
        {"FALSE OR TRUE AND FALSE", false},  // AND binds tighter than OR
        {"NOT TRUE", false},
        {"TRUE AND NOT FALSE", true},
        {"NOT(TRUE)", false},       // NOT before a parenthesis is still NOT
        {"true and false", false},  // operators in lower case
        {"NOT (TRUE OR FALSE) OR NOT FALSE", true},
        {"TRUE AND FALSE OR", false},  // incomplete: not true
        {"((TRUE) OR FALSE AND TRUE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KMisc::FastEval(c.expression), c.value) << c.expression;
}

TEST(FastEval, DeepNestingDoesNotExhaustTheStack) {
    const QString deep = QString(100000, '(') + "TRUE" + QString(100000, ')') + " AND NOT FALSE";
    // The expression is well formed and would be true, yet nesting this deep is answered with
    // false.
    EXPECT_FALSE(KMisc::FastEval(deep));
}

TEST(SystemQueries, MachineSerialHasTwoGroupsOfFourHexDigits) {
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{4}-[0-9A-F]{4}$").match(KMisc::GetHDSerial()).hasMatch());
}

TEST(Delays, AccumulateAndReset) {
    KMisc::ResetDelays();
    KMisc::AddDelay(3, 1.5);
    KMisc::AddDelay(3, 2.0);
    KMisc::AddDelay(11, 9.0);  // out of range: ignored
    EXPECT_DOUBLE_EQ(KMisc::GetDelay(3), 3.5);
    // Reading an index out of range gives 0, in line with the addition that was ignored.
    EXPECT_DOUBLE_EQ(KMisc::GetDelay(11), 0);
    KMisc::ResetDelays();
    EXPECT_DOUBLE_EQ(KMisc::GetDelay(3), 0);
}

}  // namespace

}  // namespace k_misc_work_files_test
