/*
 * Checks how a dictionary of TAB-indented category and keyword lines is turned into codebook lines
 * and merged into a project's codebook. The first tests work on string lists alone and pass in a
 * clock, so the date stamps come out the same on any day. The later ones go through real files: a
 * dictionary is written to a temporary directory, imported with a scripted answer, and compared as
 * a tree, as messages and as the saved project file. Both halves rest on one rule: a category with
 * nothing but keywords under it becomes a code, one with subcategories stays a category.
 */
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "codebook/CodeTreeModel.h"
#include "codebook/Codebook.h"
#include "codebook/CodebookFiles.h"
#include "codebook/LexmetraDic.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "platform/runtime/DateTime.h"
#include "support/TempDir.h"

namespace lexmetra_dic_test {
namespace {

using namespace codebook;

// Joins the keywords of one code inside a single codebook line; once loaded into the tree the same
// list reads as lines separated by CR LF.
const QString kDagger = QString(QChar(0x2020));

// The day number of a date at midnight.
qint64 day(const QDate& date) {
    // Midnight leaves no fraction of a day, so the cast cannot change the number. The stamps under
    // test do depend on the fraction.
    return qint64(kv::rt::QDateTimeToDateTime(QDateTime(date, QTime(0, 0))));
}

// A clock that stands still at the moment.
std::function<QDateTime()> at(const QDateTime& moment) {
    // The moment is captured by value because the returned function is called after the reference
    // parameter is gone.
    return [moment] { return moment; };
}

// The entry lines only, after the header and the file's own category.
QStringList entries(const QStringList& dictionary, const QDateTime& moment = {QDate(2024, 3, 5), QTime(9, 5, 7)}) {
    // The three lines dropped are the empty one, "[CODES]" and the file name. The default moment,
    // 09:05:07, is what makes the expected stamps end in "-957".
    return LexmetraDicLines(dictionary, QStringLiteral("/some/where/emotions.cat"), at(moment)).mid(3);
}

// Builds the seven fields of a code line: name with its backslashes, an empty field, stamp,
// keywords, 255, F and an empty last field. Category lines carry only TABs and a name, so the
// expected lists write those out directly.
QString code(const QString& prefixAndName, const QString& keywords, const QString& stamp) {
    return prefixAndName + "\t\t" + stamp + "\t" + keywords + "\t255\tF\t";
}

TEST(LexmetraDictionary, OpeningLinesNameTheFileAndStampsShareTheStartingTime) {
    const QStringList lines =
        LexmetraDicLines({"A"}, QStringLiteral("/some/where/emotions.cat"), at({QDate(2024, 3, 5), QTime(9, 5, 7)}));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 3), QStringList({"", "[CODES]", "emotions.cat"}));
    // Hour 9, minute 5 and second 7 are joined without leading zeros, giving 957.
    const QString stamp = QString::number(day(QDate(2024, 3, 5))) + "-957";
    EXPECT_EQ(lines.at(3), code("\\A", "", stamp)) << "before noon the day's own number, time digits unpadded";

    // The day number follows the clock for each code, the time digits are taken once: an
    // import running past noon gives the later codes the next day's number.
    QVector<QDateTime> ticks = {{QDate(2024, 3, 5), QTime(11, 59, 59)},
                                {QDate(2024, 3, 5), QTime(11, 59, 59)},
                                {QDate(2024, 3, 5), QTime(12, 0, 1)}};
    // The clock moves on with each reading and then stays at the third moment, so further readings
    // cannot run past the end of the list. The first two moments are equal, so code A is still
    // stamped before noon.
    int tick = 0;
    const QStringList run = LexmetraDicLines({"A", "B"}, "d.cat", [&] { return ticks.at(std::min(tick++, 2)); });
    const qint64 d = day(QDate(2024, 3, 5));
    EXPECT_EQ(run.at(3), code("\\A", "", QString::number(d) + "-115959"));
    // At 12:00:01 slightly more than half the day is gone and the day number rounds up to d + 1,
    // while the digits stay those of 11:59:59.
    EXPECT_EQ(run.at(4), code("\\B", "", QString::number(d + 1) + "-115959"));
}

TEST(LexmetraDictionary, CategoriesCodesAndKeywords) {
    const QString stamp = QString::number(day(QDate(2024, 3, 5))) + "-957";
    struct Case {
        const char* what;
        QStringList dictionary;
        QStringList expected;
    };
    // The file's own category sits above the dictionary, so a name with one TAB gets two
    // backslashes. In the third case L has no subcategory, yet its path "\tL" also occurs inside
    // "\tX\tL", which is enough to make it a category. In the fourth, "plain(1)" is neither
    // keyword nor category: a keyword needs a blank before the bracket, and the bracket alone
    // keeps the line from being a category.
    const QVector<Case> cases = {
        {"innermost category is a code; keywords with an at sign are left out",
         {"A", "\tB", "\t\tWORD (1)", "\t\tsomeone@example.org (2)"},
         {"\tA", code("\\\\B", "WORD", stamp)}},
        {"a level-1 category without subcategories is a code under the file's category",
         {"Alone", "\tword (3)", "\tother (1.5) (x)"},
         {code("\\Alone", "word" + kDagger + "other", stamp)}},
        {"a path found inside a later path at another place makes a category",
         {"L", "X", "\tL", "\t\tM"},
         {"\tL", "\tX", "\t\tL", code("\\\\\\M", "", stamp)}},
        {"wrong indentation or a line without \" (\" ends the keyword list",
         {"A", "\tone (1)", "\t\ttoo deep (1)", "\tlost (1)", "B", "\tkept (1)", "\tplain(1)", "\tlost (1)"},
         {code("\\A", "one", stamp), code("\\B", "kept", stamp)}},
        {"two categories of one name in any case both take the first one's keywords",
         {"Top", "\tSame", "\t\tfirst (1)", "Other", "\tSAME", "\t\tsecond (1)"},
         {"\tTop", code("\\\\Same", "first", stamp), "\tOther", code("\\\\SAME", "first", stamp)}},
        {"an empty line is a level-1 category with an empty name",
         {"A", "", "B"},
         {code("\\A", "", stamp), code("\\", "", stamp), code("\\B", "", stamp)}},
        {"keyword lines never change the names of the levels",
         {"A", "\tx (1)", "\tB", "\t\ty (1)"},
         {"\tA", code("\\\\B", "y", stamp)}},
    };
    for (const Case& c : cases) EXPECT_EQ(entries(c.dictionary), c.expected) << c.what;
}

TEST(LexmetraDictionary, NestedRoutines) {
    EXPECT_EQ(GetLevel("\t\tname"), 2);
    EXPECT_EQ(GetLevel("name\t"), 0);
    // The path holds one TAB per level and only its last name is kept, so three names give three
    // marks before C.
    EXPECT_EQ(FixPrefix("\tA\tB\tC", u'\\'), "\\\\\\C");
    EXPECT_EQ(FixPrefix("\tA", u'\t'), "\tA");
    const QStringList dictionary = {"A", "\tB", "\t\tw1 (1)", "\t\tw2 (2)", "a", "\tb", "\t\tnot this (1)"};
    // The list stops at "a", the first line that is not a keyword. The later "b" would match too
    // when case is ignored, but the first match wins.
    EXPECT_EQ(GetKeywordUnder(dictionary, "\tA\tB"), "w1" + kDagger + "w2");
    EXPECT_EQ(GetKeywordUnder(dictionary, "\tA"), "") << "the next line is a category";
    EXPECT_EQ(GetKeywordUnder(dictionary, "\tNone"), "");
}

TEST(LexmetraDictionary, DamagedDictionariesAreNamed) {
    EXPECT_EQ(CheckLexmetraDictionary({"A", "\tB"}, "/x/d.cat"), "");
    EXPECT_EQ(CheckLexmetraDictionary({}, "/x/d.lmodel"), "No dictionary could be read from d.lmodel");
    EXPECT_EQ(CheckLexmetraDictionary({"(only keywords)"}, "/x/d.cat"), "No dictionary could be read from d.cat");
    // An empty result means the dictionary is accepted. Here the zero character marks the content
    // as something other than text.
    EXPECT_EQ(CheckLexmetraDictionary({QString("PK") + QChar(0) + "x"}, "/x/d.cat"),
              "The file d.cat is not a Lexmetra dictionary.");
    // The level is the number of TABs plus one: 19 TABs is level 20 and still allowed, 20 TABs
    // before a category name is level 21 and refused.
    EXPECT_EQ(CheckLexmetraDictionary({QString(19, u'\t') + "deepest"}, "/x/d.cat"), "");
    EXPECT_EQ(CheckLexmetraDictionary({QString(20, u'\t') + "word (1)"}, "/x/d.cat"),
              "No dictionary could be read from d.cat")
        << "keywords of a level-20 category stand 20 TABs deep";
    EXPECT_EQ(CheckLexmetraDictionary({QString(20, u'\t') + "too deep"}, "/x/d.cat"),
              "The dictionary d.cat has categories deeper than 20 levels.");
}

// --- The import into a project's codebook ------------------------------------------------------

class Import : public kvtest::TempDirTest {
protected:
    // The codebook is saved once before any import, so the project file exists for the later
    // comparisons. The log hook is set last and therefore records nothing of this preparation.
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::LpjFile = path("KVDProj.lpj");
        book.LoadCode({"Feelings\t0", "\\Sad\t\t\t\t16711680\t2"}, false);
        book.SaveCodebook();
        book.KeepLog = [this](const QString& c, int category, const QString& text) {
            logged << c + u' ' + QString::number(category) + u' ' + text;
        };
    }
    // The path is shared by the whole program, so one left behind would reach the next test.
    void TearDown() override { KMisc::LpjFile.clear(); }
    QStringList names(const Codebook& b) const {
        QStringList out;
        for (const CodeItem* it : b.Tree().Items()) out << QString(it->Level(), u'.') + it->Name();
        return out;
    }
    ScriptedUi ui;
    Codebook book;
    QStringList logged;
};

// The two new categories are Emotions.CAT and Moods, the two new codes Happy and Topics. Sad
// already exists under Feelings, so it is not added under Moods, and its keyword "down" is not
// taken over.
TEST_F(Import, ADictionaryMergesIntoTheCodebookAndIsSaved) {
    const QString file =
        writeFile("Emotions.CAT", "Moods\n\tHappy\n\t\tglad (1)\n\t\tjoyful (2)\n\tSad\n\t\tdown (1)\nTopics\n");
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(ImportCodebookFile(book, file, {}));
    EXPECT_EQ(names(book), QStringList({"Feelings", ".Sad", "Emotions.CAT", ".Moods", "..Happy", ".Topics"}))
        << "the file's category holds the dictionary; an existing code is skipped";
    const CodeItem* happy = book.Tree().FindItem("Happy");
    ASSERT_NE(happy, nullptr);
    // Column 2 is the keyword field, as the columns are counted after the name.
    EXPECT_EQ(happy->Column(2), "glad\r\njoyful");
    EXPECT_EQ(happy->Color(), 255);
    EXPECT_EQ(happy->State(), kCodeNormal);
    EXPECT_EQ(ui.messages.back().message, "Merge resulted in 2 new categorie(s) and 2 new code(s).");
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_EQ(logged.back(), "CIM 5 <B>From: </B>" + file);

    // A second codebook loaded from the project file shows that the import itself saved the
    // result; the test never calls the save.
    Codebook readBack;
    readBack.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(names(readBack), names(book));
    EXPECT_EQ(readBack.Tree().FindItem("Happy")->Column(2), "glad\r\njoyful");

    // Importing it again adds nothing: the categories are reused and the codes exist.
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(ImportCodebookFile(book, file, {}));
    EXPECT_EQ(ui.messages.back().message, "Merge resulted in 0 new categorie(s) and 0 new code(s).");
}

// Only the lines between [CATEGORIZATION] and the next section heading count, so "Name=x" and
// "nothing" do not turn up as categories.
TEST_F(Import, TheCategorisationSectionOfAModelFile) {
    const QString file = writeFile("model.lmodel", "[OPTIONS]\nName=x\n[CATEGORIZATION]\nSports\n\n\tFootball\n"
                                                   "\t\tgoal (1)\n[EXCLUSION]\nnothing\n");
    EXPECT_EQ(ReadLexmetraDictionary(file), QStringList({"Sports", "\tFootball", "\t\tgoal (1)"}))
        << "empty lines are skipped, the next section ends it";
    ui.answers = {UiServices::mrYes};
    ASSERT_TRUE(ImportCodebookFile(book, file, {}));
    EXPECT_EQ(book.Tree().FindItem("Football")->Column(2), "goal");
    EXPECT_EQ(book.Tree().FindItem("Football")->Parent()->Name(), "Sports");
}

TEST_F(Import, BadDictionariesAddNothing) {
    const QStringList before = names(book);
    const QByteArray lpjBefore = readFile(KMisc::LpjFile);
    struct Case {
        const char* file;
        QByteArray bytes;
        QString message;
    };
    // The length 8 is given for the binary bytes because they contain zeros, at which a plain
    // string literal would be cut off.
    const QVector<Case> cases = {
        {"nosection.lmodel", "[OPTIONS]\nName=x\n", "No dictionary could be read from nosection.lmodel"},
        {"empty.cat", "", "No dictionary could be read from empty.cat"},
        {"binary.cat", QByteArray("PK\x03\x04\0\0\x08\0", 8) + QByteArray(64, '\0'),
         "The file binary.cat is not a Lexmetra dictionary."},
        {"deep.cat", "A\n" + QByteArray(20, '\t') + "B\n", "The dictionary deep.cat has categories deeper than 20 levels."},
    };
    for (const Case& c : cases) {
        // Clearing the messages makes the positions below count from this import: the reason is
        // the second message, the merge totals the last.
        ui.messages.clear();
        ui.answers = {UiServices::mrYes};
        EXPECT_FALSE(ImportCodebookFile(book, writeFile(c.file, c.bytes), {})) << c.file;
        ASSERT_GE(ui.messages.size(), 2u) << c.file;
        EXPECT_EQ(ui.messages.at(1).message, c.message);
        EXPECT_EQ(ui.messages.back().message, "Merge resulted in 0 new categorie(s) and 0 new code(s).") << c.file;
        EXPECT_EQ(names(book), before) << c.file;
    }
    ui.messages.clear();
    ui.answers = {UiServices::mrYes};
    EXPECT_FALSE(ImportCodebookFile(book, path("missing.cat"), {}));
    EXPECT_EQ(ui.messages.at(1).message, "File not found: " + path("missing.cat"));
    EXPECT_EQ(names(book), before);
    // Comparing the bytes of the project file also catches a save that would leave the tree in
    // memory unchanged.
    EXPECT_EQ(readFile(KMisc::LpjFile), lpjBefore) << "nothing was saved";
}

}  // namespace
}  // namespace lexmetra_dic_test
