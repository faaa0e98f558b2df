/*
 * Checks how a codebook tree is written to the [CODES] section of an options file and read back.
 * Trees are built by hand, from fixed lines or from seeded random data, then sent through
 * SaveCodebook and LoadCodeFile or through LoadCode, and compared as text made by dump. Most tests
 * use the global KMisc::LpjFile, which the fixture points into a temporary folder, so it has to be
 * set before a save. The rest covers merging, encodings, files that cannot be read, and the coder
 * names and colours kept in the same options file.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <iostream>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/Codebook.h"
#include "core/Encryp.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/IniFiles.h"
#include "support/TempDir.h"

namespace codebook_storage_test {

namespace {

using codebook::Codebook;
using codebook::CodeItem;
using codebook::CodeItemData;
using cbtest::dump;

const QChar DAGGER = QChar(0x2020);
const QChar ESC = QChar(27);
const QChar SUB = QChar(26);
const QChar NBSP = QChar(0xA0);

// Builds a category with one column, its description. States 6 and 7 come with the check mark set,
// as the loader leaves them, so that a dump before saving equals the one after loading.
CodeItemData category(const QString& name, int state = 0, const QString& description = {}, qint32 color = 255) {
    return {name, true, color, state, state == 6 || state == 7, {description}};
}

// Codes carry six columns, and every state above 2 goes with a check mark.
CodeItemData code(const QString& name, int state = 2, qint32 color = 255, const QStringList& columns = {"", "", "", "", "", ""}) {
    return {name, false, color, state, state > 2, columns};
}

class CodebookStorage : public kvtest::TempDirTest {
protected:
    // The options are reset before the two settings below are made, so each test starts from the
    // same globals.
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::ResetOptions();
        KMisc::LpjFile = path("KVDPROJ.LPJ");
        KMisc::LegacyAnsiProject = false;
    }
    void TearDown() override { KMisc::ResetOptions(); }

    // Loads [CODES] lines into a fresh codebook and returns its dump.
    static QString load(const QStringList& lines, bool withColumns = false) {
        // A new codebook for every call keeps one set of lines from influencing the names or
        // levels of the next.
        Codebook book;
        book.LoadCode(lines, false);
        return dump(book.Tree(), withColumns);
    }
};

// Fixes the exact layout. Colour and state of a code stand between columns 2 and 3, so Love is
// written as description, stamp, column 2, 33023, 3 and then the other three. Empty fields keep
// their tabs, as Hate shows, and negative colours are written with their sign.
TEST_F(CodebookStorage, WritesTheDocumentedLines) {
    Codebook book;
    auto& tree = book.Tree();
    CodeItem* top = tree.AddItem(nullptr, category("Feelings", 6, "All\r\nfeelings", 12345));
    CodeItem* sub = tree.AddItem(top, category("Positive", 7, "", -16777201));
    tree.AddItem(sub, code("Love", 3, 0x0080FF, {"desc\r\nline\ttab", "0-14305", "LOVE", "L", "col4", "LOVE\r\nADORE"}));
    tree.AddItem(top, code("Hate", 4, 0));
    EXPECT_EQ(Codebook::CodebookLines(tree),
              QStringList({"Feelings\t6\tAll" + QString(DAGGER) + "feelings\t12345",
                           "\tPositive\t7\t\t-16777201",
                           "\\\\Love\tdesc" + QString(DAGGER) + "line" + SUB + "tab\t0-14305\tLOVE\t33023\t3\tL\tcol4\tLOVE" +
                               ESC + "ADORE",
                           "\\Hate\t\t\t\t0\t4\t\t\t"}));
}

// Covers the awkward contents in one tree: tabs and line breaks in text, quoted names, hidden and
// grouped states, and colours at the edges of the 32-bit range.
TEST_F(CodebookStorage, SavingAndLoadingGivesTheSameTree) {
    Codebook book;
    auto& tree = book.Tree();
    CodeItem* a = tree.AddItem(nullptr, category("Feelings", 6, "Top\r\nlevel\twith tab", 0x00FF8040));
    CodeItem* a1 = tree.AddItem(a, category("Positive", 0, "", 255));
    tree.AddItem(a1, code("Love", 3, 0x0000FF, {"two\r\nlines", "0-9530", "LOVE", "1", "kept", "LOVE\r\nAFFECTION"}));
    tree.AddItem(a1, code("Joy", 2, 65280, {"", "0-9531", "", "", "", ""}));
    CodeItem* a2 = tree.AddItem(a, category("Hidden stripes", 7, "d", 16777215));
    // The smallest 32-bit number is written as a subtraction, because 2147483648 does not fit an
    // int before the minus is applied.
    tree.AddItem(a2, code("Fear", 4, -2147483647 - 1, {"tab\there", "", "", "Z", "", "F_E_A_R"}));
    CodeItem* b = tree.AddItem(nullptr, category(QString(NBSP) + "\"Quoted\" category", 0));
    tree.AddItem(b, code(QString(NBSP) + "\"quoted code\"", 2));
    ASSERT_TRUE(book.Tree().ItemCount() == 8);
    // Taken before saving, so that it shows the tree as built and not as a save might have left
    // it.
    const QString before = dump(tree);

    // Other sections of the options file stay; [CODES] moves to the end.
    writeFile("KVDPROJ.LPJ", "[OPTIONS]\r\nMax levels=5\r\n[CODES]\r\nOld\t0\t\t255\r\n\\Gone\r\n[MEMOS]\r\nL1=Memo\r\n\r\n\r\n");
    book.SaveCodebook();
    // A second save has to find the section written by the first and replace it whole; otherwise
    // blank lines or a second [CODES] would pile up.
    book.SaveCodebook();  // saving twice changes nothing
    const QString text = QString::fromUtf8(readFile(KMisc::LpjFile));
    // The file gains a byte order mark, the three line breaks after the memo line shrink to a
    // single empty line, and the section follows the other ones.
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("\xEF\xBB\xBF[OPTIONS]\r\nMax levels=5\r\n[MEMOS]\r\nL1=Memo\r\n\r\n[CODES]\r\nFeelings\t6\t")))
        << cbtest::visible(text).toStdString();
    EXPECT_EQ(text.count(QStringLiteral("[CODES]")), 1);
    EXPECT_FALSE(text.contains(QStringLiteral("Gone")));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "Max levels", 0), 5);

    Codebook back;
    back.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(dump(back.Tree()), before);
    EXPECT_EQ(back.CategoryAdded, 4);
    EXPECT_EQ(back.CodeAdded, 4);
}

TEST_F(CodebookStorage, LoneLineBreaksComeBackAsPairs) {
    Codebook book;
    CodeItem* c = book.Tree().AddItem(nullptr, category("C", 0, "a\rb\nc"));
    book.Tree().AddItem(c, code("K", 2, 255, {"x\ry", "", "", "", "", "A\nB"}));
    book.SaveCodebook();
    Codebook back;
    back.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(dump(back.Tree()),
              "C C s0 #255 [a<CRLF>b<CRLF>c]\n  K K s2 #255 [x<CRLF>y|||||A<CRLF>B]");
}

// Each case is a rule of the reader. Among them: a repeated code name is dropped, while a code
// that shares its name with a category is kept under a free one. With category Love and code
// Love_2 present, a code Love tries Love_2 and becomes Love_3. Categories that end up without
// codes are removed, and so is a chain of them.
TEST_F(CodebookStorage, ReaderCases) {
    const QString q = QStringLiteral("\"");
    // The expected text has one line per item, indented by two spaces per level: C or K for
    // category or code, the name, s with the state, x if checked, and # with the colour. So "K Hid
    // s4x #3" is a checked code in state 4 with colour 3.
    const struct {
        // Printed on failure, since every case runs through the same line of code.
        const char* what;
        QStringList lines;
        QString tree;
    } cases[] = {
        {"category without codes is dropped", {"A\t0\t\t1", "B\t0\t\t2", "\\K\t\t\t\t3\t2\t\t\t"},
         "C B s0 #2\n  K K s2 #3"},
        {"chain of empty categories is dropped", {"A\t0\t\t1", "\tA1\t0\t\t1", "\t\tA2\t0\t\t1", "B\t0\t\t2", "\\K\t\t\t\t3\t2"},
         "C B s0 #2\n  K K s2 #3"},
        {"code before any category is dropped", {"\\Early\t\t\t\t1\t2", "A\t0\t\t1", "\\K\t\t\t\t3\t2"},
         "C A s0 #1\n  K K s2 #3"},
        {"indented category without a parent is dropped", {"\tLost\t0\t\t1", "\\K\t\t\t\t3\t2", "A\t0\t\t1", "\\J\t\t\t\t3\t2"},
         "C A s0 #1\n  K J s2 #3"},
        {"second code of the same name, in any case, is dropped",
         {"A\t0\t\t1", "\\Love\t\t\t\t3\t2", "B\t0\t\t1", "\\LOVE\t\t\t\t4\t2", "\\Other\t\t\t\t5\t2"},
         "C A s0 #1\n  K Love s2 #3\nC B s0 #1\n  K Other s2 #5"},
        {"code named like a category gets a free name",
         {"Love\t0\t\t1", "\\Love\t\t\t\t3\t2", "\\Love_2x\t\t\t\t4\t2"},
         "C Love s0 #1\n  K Love_2 s2 #3\n  K Love_2x s2 #4"},
        {"free name skips names already taken",
         {"Love\t0\t\t1", "\\Love_2\t\t\t\t3\t2", "\\Love\t\t\t\t4\t2"},
         "C Love s0 #1\n  K Love_2 s2 #3\n  K Love_3 s2 #4"},
        {"category named like a code gets a free name",
         {"A\t0\t\t1", "\\Love\t\t\t\t3\t2", "Love\t0\t\t5", "\\K\t\t\t\t6\t2"},
         "C A s0 #1\n  K Love s2 #3\nC Love_2 s0 #5\n  K K s2 #6"},
        {"old T and F states", {"A\t0\t\t1", "\\Hid\t\t\t\t3\tT", "\\Shown\t\t\t\t4\tF"},
         "C A s0 #1\n  K Hid s4x #3\n  K Shown s2 #4"},
        {"code states", {"A\t0\t\t1", "\\G\t\t\t\t1\t3", "\\H\t\t\t\t1\t4", "\\N\t\t\t\t1\t2", "\\Bad\t\t\t\t1\tx", "\\Odd\t\t\t\t1\t9"},
         "C A s0 #1\n  K G s3x #1\n  K H s4x #1\n  K N s2 #1\n  K Bad s2 #1\n  K Odd s3x #1"},
        {"category states", {"V\t6\t\t1", "\\a\t\t\t\t1\t2", "H\t7\t\t1", "\\b\t\t\t\t1\t2", "E\t\t\t1", "\\c\t\t\t\t1\t2",
                             "X\tx\t\t1", "\\d\t\t\t\t1\t2"},
         "C V s6x #1\n  K a s2 #1\nC H s7x #1\n  K b s2 #1\nC E s0 #1\n  K c s2 #1\nC X s0 #1\n  K d s2 #1"},
        {"virtual group under a virtual group ends normal but checked",
         {"V\t6\t\t1", "\tW\t6\t\t1", "\\\\a\t\t\t\t1\t2", "\tH\t7\t\t1", "\\\\b\t\t\t\t1\t2"},
         "C V s6x #1\n  C W s0x #1\n    K a s2 #1\n  C H s7x #1\n    K b s2 #1"},
        {"unreadable colours are red", {"A\t0\t\tblue", "\\K\t\t\t\t\t2", "\\L\t\t\t\t99999999999\t2"},
         "C A s0 #255\n  K K s2 #255\n  K L s2 #255"},
        {"names starting with a quote get one no-break space",
         {"Top\t0\t\t1", "\t" + q + "Sub\t0\t\t1", "\\\\" + q + "K" + q + "\t\t\t\t1\t2",
          "\\\\" + QString(NBSP) + q + "Again\t\t\t\t1\t2"},
         "C Top s0 #1\n  C <NBSP>\"Sub s0 #1\n    K <NBSP>\"K\" s2 #1\n    K <NBSP>\"Again s2 #1"},
        {"same category twice collects the codes of both lines",
         {"A\t0\t\t1", "\\K\t\t\t\t1\t2", "B\t0\t\t1", "\\L\t\t\t\t1\t2", "a\t6\t\t9", "\\M\t\t\t\t1\t2"},
         "C A s0 #1\n  K K s2 #1\n  K M s2 #1\nC B s0 #1\n  K L s2 #1"},
        {"levels follow the indentation",
         {"A\t0\t\t1", "\tB\t0\t\t1", "\t\tC\t0\t\t1", "\\\\\\K\t\t\t\t1\t2", "\\\\L\t\t\t\t1\t2", "\\M\t\t\t\t1\t2",
          "\tD\t0\t\t1", "\\\\N\t\t\t\t1\t2"},
         "C A s0 #1\n  C B s0 #1\n    C C s0 #1\n      K K s2 #1\n    K L s2 #1\n  K M s2 #1\n  C D s0 #1\n    K N s2 #1"},
        {"a deeper code than its category hangs under the category",
         {"A\t0\t\t1", "\\\\\\K\t\t\t\t1\t2"}, "C A s0 #1\n  K K s2 #1"},
        // Two items of one name would collapse into one at the next load.
        {"code differing from a category only in case gets a free name", {"love\t0\t\t1", "\\Love\t\t\t\t3\t2"},
         "C love s0 #1\n  K Love_2 s2 #3"},
        {"a quoted name meets its stored form",
         {"Top\t0\t\t1", "\t" + q + "q\t0\t\t1", "\\\\" + q + "q\t\t\t\t1\t2", "\\\\" + QString(NBSP) + q + "q\t\t\t\t1\t2"},
         "C Top s0 #1\n  C <NBSP>\"q s0 #1\n    K <NBSP>\"q_2 s2 #1\n    K <NBSP>\"q_3 s2 #1"},
        {"empty lines are skipped", {"", "A\t0\t\t1", "", "\\K\t\t\t\t1\t2"}, "C A s0 #1\n  K K s2 #1"},
    };
    // EXPECT instead of ASSERT lets the remaining cases run after one has failed.
    for (const auto& c : cases) EXPECT_EQ(load(c.lines), c.tree) << c.what;
}

// Merging reads into a tree that already has items. What exists wins: "feelings" with state 6 and
// colour 999 leaves Feelings as it was and only brings Hope, and "love" is a code already there.
TEST_F(CodebookStorage, MergeAddsToTheExistingTree) {
    Codebook book;
    book.LoadCode({"Feelings\t0\tOld description\t100", "\\Love\t\t\t\t1\t2", "Topics\t0\t\t200", "\\Work\t\t\t\t2\t2",
                   "Empty\t0\t\t1", "\\X\t\t\t\t1\t2"},
                  false);
    // The loader would not accept an empty category, so it is made by removing its only code
    // afterwards. The merge then has to clear it away too.
    book.Tree().RemoveItem(book.Tree().FindItem("X"));  // leaves "Empty" without codes
    QStringList logged;
    // This callback takes the category before the text, unlike the log function used by the tree
    // commands.
    book.KeepLog = [&](const QString& code, int category, const QString& text) {
        logged << code + "/" + QString::number(category) + "/" + text;
    };
    const QString file = writeFile("import.lpj", QString("[CODES]\r\n"
                                                         "feelings\t6\tNew description\t999\r\n"
                                                         "\\Hope\t\t\t\t3\t2\r\n"
                                                         "\\love\t\t\t\t4\t3\r\n"
                                                         "\\TOPICS\t\t\t\t5\t2\r\n"
                                                         "Topics\t0\t\t1\r\n"
                                                         "\\Topics\t\t\t\t5\t2\r\n"
                                                         "New\t0\t\t7\r\n"
                                                         "\\Fresh\t\t\t\t8\t2\r\n"
                                                         "Vacant\t0\t\t9\r\n").toUtf8());
    book.LoadCodeFile(file, true);
    // The existing category keeps state, description and colour; a merged code named like a
    // category that existed before is not added, whatever its case; empty categories go.
    EXPECT_EQ(dump(book.Tree()), "C Feelings s0 #100 [Old description]\n"
                                 "  K Love s2 #1 [|||||]\n"
                                 "  K Hope s2 #3 [|||||]\n"
                                 "C Topics s0 #200 []\n"
                                 "  K Work s2 #2 [|||||]\n"
                                 "  K Topics_2 s2 #5 [|||||]\n"
                                 "C New s0 #7 []\n"
                                 "  K Fresh s2 #8 [|||||]");
    // New and Vacant are counted, although Vacant has no codes and is gone from the final tree.
    EXPECT_EQ(book.CategoryAdded, 2);
    // Hope, Topics_2 and Fresh. The line TOPICS under feelings adds nothing, while the one under
    // Topics itself gets the free name.
    EXPECT_EQ(book.CodeAdded, 3);
    EXPECT_EQ(logged, QStringList({"CIM/5/<B>From: </B>" + file}));
}

TEST_F(CodebookStorage, OptionsFileNamesAndEncodings) {
    // Any name but a codebook file's reads the options file beside it, in either case.
    writeFile("proj.LPJ", "[CODES]\r\nA\t0\t\t1\r\n\\K\t\t\t\t1\t2\r\n");
    Codebook book;
    // No proj.dbf exists; the name merely leads to the options file beside it, whose extension is
    // in upper case here.
    book.LoadCodeFile(path("proj.dbf"), false);
    EXPECT_EQ(dump(book.Tree(), false), "C A s0 #1\n  K K s2 #1");
    book.LoadCodeFile(path("missing.lpj"), false);
    EXPECT_EQ(book.Tree().ItemCount(), 2) << "a missing file leaves the tree as it was";

    // A project of the older kind stores its options in the 8-bit code page.
    KMisc::LegacyAnsiProject = true;
    // Saving and loading both happen while the flag is set, as it decides which encoding is used
    // in either direction.
    Codebook legacy;
    CodeItem* c = legacy.Tree().AddItem(nullptr, category(QString::fromUtf8("Café"), 0));
    legacy.Tree().AddItem(c, code(QString::fromUtf8("Crème")));
    legacy.SaveCodebook();
    const QByteArray bytes = readFile(KMisc::LpjFile);
    // In the 8-bit code page é is the single byte E9, whereas UTF-8 would have written C3 A9.
    EXPECT_TRUE(bytes.contains("Caf\xe9\t0")) << bytes.toStdString();
    Codebook back;
    back.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(dump(back.Tree(), false), QString::fromUtf8("C Café s0 #255\n  K Crème s2 #255"));

    // A Unicode project whose older version wrote UTF-8 bytes into an 8-bit file.
    KMisc::LegacyAnsiProject = false;
    // The lone E9 in [OPTIONS] is not valid UTF-8, but the bytes C3 A9 in [CODES] are. Judging the
    // file as a whole would spoil one of them, so the section's encoding has to be worked out for
    // itself.
    writeFile("mixed.lpj", QByteArray("[OPTIONS]\r\nName=Caf\xe9\r\n[CODES]\r\nCaf\xc3\xa9\t0\t\t1\r\n\\K\t\t\t\t1\t2\r\n"));
    Codebook mixed;
    mixed.LoadCodeFile(path("mixed.lpj"), false);
    EXPECT_EQ(dump(mixed.Tree(), false), QString::fromUtf8("C Café s0 #1\n  K K s2 #1"));
}

// A top-level category has no indentation, so its line begins with "[" just like a section header.
// If the reader took it for one, [CODES] would end at once and both categories would be lost.
TEST_F(CodebookStorage, TopLevelCategoryStartingWithABracketDoesNotEndTheSection) {
    Codebook book;
    CodeItem* a = book.Tree().AddItem(nullptr, category("[Draft]", 0));
    book.Tree().AddItem(a, code("One"));
    CodeItem* b = book.Tree().AddItem(nullptr, category("Later", 0));
    book.Tree().AddItem(b, code("Two"));
    book.SaveCodebook();
    // Saving again shows that the writer, too, finds the real end of the old section and leaves
    // none of its lines behind.
    book.SaveCodebook();
    Codebook back;
    back.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(dump(back.Tree(), false), "C [Draft] s0 #255\n  K One s2 #255\nC Later s0 #255\n  K Two s2 #255");
    // Four lines, one per item, and the section name is found in any case.
    EXPECT_EQ(codebook::GetIniSection(KMisc::LpjFile, "[codes]", false).size(), 4);
}

// A failure has to surface as an exception and not as an empty result: a load must not clear the
// tree, and a save must not replace what it could not read.
TEST_F(CodebookStorage, UnreadableFileLeavesTreeAndFileAsTheyWere) {
    Codebook book;
    book.LoadCode({"A\t0\t\t1", "\\K\t\t\t\t1\t2"}, false);
    // A folder where the file should be cannot be read, whatever the rights of the user.
    KMisc::LpjFile = path("proj.lpj");
    ASSERT_TRUE(QDir().mkpath(KMisc::LpjFile));
    EXPECT_THROW(book.SaveCodebook(), kv::rt::EInOutError);
    EXPECT_THROW(book.LoadCodeFile(KMisc::LpjFile, false), kv::rt::EInOutError);
    EXPECT_EQ(dump(book.Tree(), false), "C A s0 #1\n  K K s2 #1");
    EXPECT_TRUE(QFileInfo(KMisc::LpjFile).isDir());
}

// Random text that keeps to what names and fields may hold.
QString randomText(QRandomGenerator& rng, int maxLength, bool name) {
    // The pool has quotes, spaces and letters from several scripts, but neither tab nor backslash,
    // which mark levels and fields. Every character is a single UTF-16 unit, so picking by index
    // cannot split one.
    static const QString pool = QString::fromUtf8("abcdefXYZ 0123456789_-.,'()éßø日本ЖΩ\"");
    QString s;
    // Names have 1 to maxLength characters, other fields 0 to maxLength - 1; a field may end one
    // longer when a CRLF pair comes last.
    const int n = (name ? 1 : 0) + rng.bounded(maxLength);
    while (s.size() < n) {
        // About one step in twelve puts a line break or tab into a field; names never get one.
        if (!name && rng.bounded(12) == 0) {
            s += rng.bounded(2) ? QStringLiteral("\r\n") : QStringLiteral("\t");
            continue;
        }
        s += pool.at(rng.bounded(int(pool.size())));
    }
    // A name of spaces only becomes "n", and one with a leading quote gets its no-break space now.
    // Without this the loader would change it and the comparison would fail on the name.
    if (name) s = KMisc::FixCodeNameWithNBSP(s.trimmed().isEmpty() ? QStringLiteral("n") : s, true);
    return s;
}

// Builds a large tree, saves and loads it, and expects every line of the dump to match. The names
// carry serial numbers, so random endings cannot produce duplicates, which the loader would drop
// or rename.
TEST_F(CodebookStorage, FiveThousandCodesInEightLevelsComeBackIdentical) {
    QRandomGenerator rng(38);
    Codebook book;
    auto& tree = book.Tree();
    QVector<CodeItem*> categories;
    int serial = 0;
    // Categories on levels 0 to 6, codes on levels 1 to 7: eight levels in all.
    for (int top = 0; top < 10; ++top) {
        // Numbering the names Top0 to Top9 keeps them apart whatever text follows.
        CodeItem* c = tree.AddItem(nullptr, category(QStringLiteral("Top%1 ").arg(top) + randomText(rng, 8, true),
                                                    QVector<int>{0, 6, 7}[rng.bounded(3)], randomText(rng, 30, false),
                                                    qint32(rng.generate())));
        categories << c;
    }
    // One chain reaches the deepest level.
    for (int level = 1; level <= 6; ++level)
        categories << tree.AddItem(categories.last(), category(QStringLiteral("Deep%1").arg(level)));
    while (categories.size() < 400) {
        CodeItem* parent = categories[rng.bounded(int(categories.size()))];
        // A category at level 6 may hold codes but no further category, since those codes already
        // lie at level 7. Skipping it picks another parent, and the loop still ends because the
        // top categories always qualify.
        if (parent->Level() >= 6) continue;
        // State 6 is left to the top level here, as a virtual group inside another one would come
        // back as state 0.
        categories << tree.AddItem(parent, category(QStringLiteral("Cat%1 ").arg(++serial) + randomText(rng, 8, true),
                                                    QVector<int>{0, 7}[rng.bounded(2)], randomText(rng, 30, false),
                                                    qint32(rng.generate())));
    }
    for (int i = 0; i < 5000; ++i) {
        // The loop above stops at exactly 400 categories, so the first 400 codes give each of them
        // one. A category without codes would vanish on loading and break the comparison.
        CodeItem* parent = categories[i < 400 ? i : rng.bounded(int(categories.size()))];
        QStringList columns;
        columns << randomText(rng, 40, false) << QStringLiteral("0-%1").arg(i) << randomText(rng, 10, false)
                << QString(QChar(u'A' + rng.bounded(26))) << randomText(rng, 6, true).remove(u'\t')
                << QStringLiteral("KEY_%1\r\nWORD").arg(i);
        // 2 + rng.bounded(3) yields the code states 2, 3 and 4.
        tree.AddItem(parent, code(QStringLiteral("Code%1 ").arg(i) + randomText(rng, 10, true), 2 + rng.bounded(3),
                                  qint32(rng.generate()), columns));
    }
    // The style rule decides the states a load gives, so the tree starts in that form.
    for (CodeItem* item : tree.Items()) {
        // The check mark is set first, from the random state, and SetCodeStyle then works out the
        // final state from the tree.
        tree.SetChecked(item, item->State() != 0 && item->State() != 2);
        codebook::SetCodeStyle(tree, item, item->State() == 4 || item->State() == 7);
    }
    int maxLevel = 0;
    for (const CodeItem* item : tree.Items()) maxLevel = std::max(maxLevel, item->Level());
    // Guards the premise of the test: Deep6 lies at level 6 and is among the 400 categories given
    // a code, so level 7 must occur.
    ASSERT_EQ(maxLevel, 7);
    const QString before = dump(tree);

    // The times are recorded and printed but never compared with a limit, so a slow machine does
    // not fail the test.
    QElapsedTimer timer;
    timer.start();
    book.SaveCodebook();
    const qint64 saveMs = timer.restart();
    Codebook back;
    back.LoadCodeFile(KMisc::LpjFile, false);
    const qint64 loadMs = timer.elapsed();
    EXPECT_EQ(back.CodeAdded, 5000);
    const QStringList want = before.split(u'\n'), got = dump(back.Tree()).split(u'\n');
    // Checked before the loop, which uses the indices of want for both lists.
    ASSERT_EQ(got.size(), want.size());
    // Comparing line by line stops at the first difference and reports it, instead of printing two
    // dumps of thousands of lines.
    for (int i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
    RecordProperty("save_ms", int(saveMs));
    RecordProperty("load_ms", int(loadMs));
    std::cout << "5,000 codes in 8 levels: saved in " << saveMs << " ms, loaded in " << loadMs << " ms\n";
}

}  // namespace

namespace {

// Lines in the [CODES] shape with random indentation, names from a small pool (so that names
// meet again in any case), states, colours and odd fields.
QStringList randomSection(QRandomGenerator& rng, int count) {
    // The names are chosen to collide: the same word in different case, Love_2 as the free name of
    // a second Love, a quoted name with and without its no-break space, one that looks like a
    // section header, and an empty one.
    static const QStringList names = {"a", "A", "b", "B", "love", "Love", "LOVE", "Love_2", "\"q", QString(NBSP) + "\"q",
                                      "[x]", "ß", "SS", "c d", ""};
    // Includes the old letters T and F and values that are no valid state.
    static const QStringList states = {"", "0", "2", "3", "4", "6", "7", "T", "F", "x", "9", "-1"};
    // Two entries cannot be read as a 32-bit number: a word, and one that is too large.
    static const QStringList colors = {"", "255", "-1", "+5", "blue", "2147483647", "99999999999"};
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        const bool isCode = rng.bounded(2) == 0;
        // The level is drawn without regard to the line before, so lines without a fitting parent
        // and sudden jumps in depth occur.
        const int level = rng.bounded(4);
        const QString name = names[rng.bounded(int(names.size()))];
        QStringList fields;
        if (isCode) {
            // One more backslash than the level, since a code at level 0 would have no category
            // above it.
            fields << QString(level + 1, u'\\') + name << "d" + QString(DAGGER) + "x" << "0-1" << "" << colors[rng.bounded(int(colors.size()))]
                   << states[rng.bounded(int(states.size()))] << "K" << QString(SUB) + "c4" << "W" + QString(ESC) + "V";
            // Keeps 1 to 9 of the nine fields, so that the reader also meets lines cut short at
            // any point.
            fields = fields.mid(0, 1 + rng.bounded(9));
        } else {
            fields << QString(level, u'\t') + name << states[rng.bounded(int(states.size()))] << "desc"
                   << colors[rng.bounded(int(colors.size()))];
            // The same for the four fields of a category; with an empty name at level 0 and one
            // field this even gives an empty line.
            fields = fields.mid(0, 1 + rng.bounded(4));
        }
        lines << fields.join(u'\t');
    }
    return lines;
}

}  // namespace

// Each entry is an enciphered record with fields separated by slashes, the name first and the
// colour fourth. Four entries are written and three come back, sorted by name.
TEST_F(CodebookStorage, CoderColoursComeFromTheEncipheredCoderEntries) {
    // Encrypts with the same key the reader uses, so the test can state its records in plain form.
    const auto entry = [](const QString& record) { return Encryp::EncryptW(record, Encryp::CoderListKey()); };
    {
        kv::rt::TIniFile ini(KMisc::LpjFile);
        ini.WriteString("COLORS", "Foreground", "4");
        // The entry numbers are not in name order on purpose of the check: zoe is first here but
        // must come last in the sorted list.
        ini.WriteString("COLORS", "Colour #1", entry("zoe/pw/111/255/"));
        ini.WriteString("COLORS", "Color #2", entry("Ann/pw/111/65280/"));
        ini.WriteString("COLORS", "Colour #3", entry("/pw/111/7/"));
        ini.WriteString("COLORS", "Colour #4", entry("bob/pw/111/16711680/"));
    }
    const codebook::NamedColorList coders = codebook::ReadCoderColors(KMisc::LpjFile);
    ASSERT_EQ(coders.Count(), 3) << "an entry without a name is skipped";
    EXPECT_EQ(coders.Name(0), "Ann") << "the older spelling of the key is read too; sorted without regard to case";
    EXPECT_EQ(coders.Name(2), "zoe");
    // The lookup ignores case, so BOB finds the colour stored for bob.
    EXPECT_EQ(coders.ColorOf("BOB"), 16711680);
    EXPECT_EQ(coders.ColorOf("ann"), 65280);

    // Changes this one value and leaves the entries in place, which shows that the value alone
    // makes the reader return nothing.
    kv::rt::TIniFile(KMisc::LpjFile).WriteString("COLORS", "Foreground", "1");
    EXPECT_EQ(codebook::ReadCoderColors(KMisc::LpjFile).Count(), 0) << "a single coder has no colours of its own";
    EXPECT_EQ(codebook::ReadCoderColors(path("missing.lpj")).Count(), 0);
    EXPECT_EQ(codebook::ReadCoderColors(QString()).Count(), 0);
}

// The names are expected as the entries are numbered, zoe before Ann, and not sorted as in the
// colour list.
TEST_F(CodebookStorage, CoderNamesComeInEntryOrderAndTheFileStaysAsItWas) {
    const auto entry = [](const QString& record) { return Encryp::EncryptW(record, Encryp::CoderListKey()); };
    {
        kv::rt::TIniFile ini(KMisc::LpjFile);
        ini.WriteString("COLORS", "Foreground", "4");
        ini.WriteString("COLORS", "Colour #1", entry("zoe/secret/111/255/"));
        ini.WriteString("COLORS", "Color #2", entry("Ann/pw/111/65280/"));
        ini.WriteString("COLORS", "Colour #3", entry("/pw/111/7/"));
        // This entry is enciphered in its 8-bit form and passed through Latin-1, which maps each
        // byte to one character and so keeps it intact.
        ini.WriteString("COLORS", "Colour #4", QString::fromLatin1(Encryp::EncryptA("bob/pw/1/2/", Encryp::CoderListKey())));
    }
    // Read after the ini object has gone out of scope, so the bytes include all that it wrote.
    const QByteArray before = readFile(KMisc::LpjFile);
    EXPECT_EQ(codebook::ReadCoderNames(KMisc::LpjFile), QStringList({"zoe", "Ann", "bob"}))
        << "the list's order, an older key and an 8-bit entry included; a nameless entry skipped";
    EXPECT_EQ(readFile(KMisc::LpjFile), before) << "reading never rewrites the entries";

    kv::rt::TIniFile(KMisc::LpjFile).WriteString("COLORS", "Foreground", "1");
    EXPECT_TRUE(codebook::ReadCoderNames(KMisc::LpjFile).isEmpty()) << "a single user is no list of coders";
    EXPECT_TRUE(codebook::ReadCoderNames(path("missing.lpj")).isEmpty());
}

// Feeds 300 random sections to the reader and checks that one load brings any of them into a
// stable form. The input itself cannot serve as the expectation, because names, states and empty
// categories are put right on the way in; so the lines written from the tree are compared with
// those written after reading them again.
TEST(CodebookReader, WhatIsWrittenReadsBackAsTheSameTree) {
    QRandomGenerator rng(6101);
    for (int round = 0; round < 300; ++round) {
        const QStringList input = randomSection(rng, 1 + rng.bounded(40));
        Codebook book;
        book.LoadCode(input, false);
        // A second section of up to 19 lines is merged in, so the rules must also hold for a tree
        // that was not empty.
        book.LoadCode(randomSection(rng, rng.bounded(20)), true);
        for (const CodeItem* item : book.Tree().Items()) {
            // No code may stand at the top level, since it must belong to a category.
            ASSERT_FALSE(!item->IsCategory() && item->Level() == 0) << input.join('\n').toStdString();
            // No category may be left without children, neither from the load nor from the merge.
            ASSERT_FALSE(item->IsCategory() && item->ChildCount() == 0) << input.join('\n').toStdString();
        }
        const QStringList written = Codebook::CodebookLines(book.Tree());
        Codebook again;
        again.LoadCode(written, false);
        const QStringList reread = Codebook::CodebookLines(again.Tree());
        // The sizes must agree before the lines are compared by index; a failure prints both
        // versions with their control characters made visible.
        ASSERT_EQ(reread.size(), written.size()) << cbtest::visible(written.join('\n')).toStdString() << "\n---\n"
                                                 << cbtest::visible(reread.join('\n')).toStdString();
        for (int i = 0; i < written.size(); ++i)
            ASSERT_EQ(cbtest::visible(reread[i]), cbtest::visible(written[i])) << "line " << i << "\n"
                << cbtest::visible(written.join('\n')).toStdString();
    }
}

}  // namespace codebook_storage_test
