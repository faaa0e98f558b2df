/*
 * Checks how codings are gathered into a grid of quoted excerpts, with one row per code and one
 * column per case or, in a crosstab, per key. A test writes documents in the letter notation, puts
 * them as cases into the in-memory source, adjusts the shared build input and reads back the text,
 * counts and formats of the cells. The fixture starts with Joy and Fear, so row 0 is Joy and row 1
 * Fear unless a test changes the codes. Integer input is checked apart, without the fixture.
 */
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>

#include "MemoryRetrievalSource.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "document/CommentMemo.h"
#include "retrieval/coding/QuotationMatrix.h"
#include "support/TempDir.h"

namespace quotation_matrix_test {

using namespace FrameworkFrm;
using namespace retrievaltest;

namespace {

// A coding name with a single memo of one type.
QString withMemo(const QString& code, int key, int type, const QString& memo) {
    // The digit after the dash is the memo type, and the memo follows the broken bar: key 2, type
    // 4 and "careful" for Joy give Joy:45000&Ann%K2-400¦careful. The coding() helper ends at the
    // bar, so its codings have no memo.
    return code + QStringLiteral(":45000&Ann%K") + QString::number(key) + u'-' + QString::number(type) +
           QStringLiteral("00") + QChar(0x00A6) + memo;
}

class Quotations : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Loading and saving the quotation settings then work on a file in the temporary folder.
        KMisc::LpjFile = path("KVDPROJ.LPJ");
        in.codes = {QStringLiteral("Joy"), QStringLiteral("Fear")};
        in.docVars = {QStringLiteral("TEXT")};
        in.memoLabels = MemoTypeFrm::DefaultMemoLabels();
    }
    void TearDown() override {
        // The path is shared by the whole program; left set, it would point later tests at this
        // test's file.
        KMisc::LpjFile.clear();
        TempDirTest::TearDown();
    }
    // Gives the case one document, TEXT, and an AGE of 41. The age reaches a cell, as the closing
    // line "AGE: 41", when the test also lists AGE in addedVars.
    MemoryCase oneCase(const QString& desc, const QString& notation, const QHash<QChar, QString>& names) {
        MemoryCase c;
        c.desc = desc;
        c.documents.insert("TEXT", rtfOf(notation, names));
        c.values.insert("AGE", QStringLiteral("41"));
        return c;
    }
    ScriptedUi ui;
    MemoryRetrievalSource source;
    BuildInput in;
};

TEST_F(Quotations, DefaultsWithoutTheSectionAndWhatIsWritten) {
    const QuotationSettings s = LoadQuotationSettings();
    EXPECT_EQ(s.codes, QString());
    EXPECT_EQ(s.addedVars, QStringLiteral("[]"));
    EXPECT_TRUE(s.caseDescriptor);
    EXPECT_EQ(s.content, int(CodedText));
    EXPECT_EQ(s.memoType, 0);
    EXPECT_FALSE(s.quote || s.memoLabels || s.memoColor || s.removeEmpty);
    EXPECT_EQ(s.fontName, QStringLiteral("Tahoma"));
    EXPECT_EQ(s.fontSize, 8);
    EXPECT_EQ(s.separator, int(StringSeparator));
    EXPECT_EQ(s.stringSeparator, QStringLiteral("[...]"));
    EXPECT_EQ(s.maximum, 20);

    QuotationSettings changed = s;
    changed.codes = QStringLiteral("[Joy]");
    changed.separator = CoderInfo;
    changed.maximum = 7;
    changed.fontSize = 12;
    SaveQuotationSettings(changed, false);  // from the crosstab: "Codes" stays as it was
    QuotationSettings back = LoadQuotationSettings();
    EXPECT_EQ(back.codes, QString());
    EXPECT_EQ(back.separator, int(CoderInfo));
    EXPECT_EQ(back.maximum, 7);
    EXPECT_EQ(back.fontSize, 12);
    EXPECT_EQ(KMisc::GetLpjOption("QUOTATION", "Coder info", QString()), QStringLiteral("1"));
    EXPECT_EQ(KMisc::GetLpjOption("QUOTATION", "Empty line", QString()), QStringLiteral("0"));
    SaveQuotationSettings(changed, true);
    EXPECT_EQ(LoadQuotationSettings().codes, QStringLiteral("[Joy]"));
    // Out-of-range numbers in the file are brought back into range.
    KMisc::SetLpjOption("QUOTATION", "Maximum", 400);
    KMisc::SetLpjOption("QUOTATION", "Font size", 2);
    back = LoadQuotationSettings();
    EXPECT_EQ(back.maximum, 50);
    EXPECT_EQ(back.fontSize, 6);
}

TEST_F(Quotations, NamesAreMatchedWhole) {
    // Semicolons on both sides of each name are what tell whole names apart: ";Fear;" does not
    // occur in ";Joy;Fear of loss;", although "Fear" does.
    const QString semi = WithSemiColumns(QStringLiteral("[Joy;Fear of loss]"));
    EXPECT_EQ(semi, QStringLiteral(";Joy;Fear of loss;"));
    EXPECT_TRUE(NameListed(semi, QStringLiteral("Joy")));
    EXPECT_FALSE(NameListed(semi, QStringLiteral("Fear")));
    EXPECT_TRUE(NameListed(semi, QStringLiteral("Fear of loss")));
}

TEST_F(Quotations, ColumnLimit) {
    struct Case {
        int n;
        bool removeEmpty;
        std::deque<int> answers;
        bool goesOn;
        QString shown;
    };
    // Up to 250 columns nothing is asked, and from 251 to 1000 the user decides. At 1001 the run
    // is refused with a message, unless empty columns are to be removed: then it goes on without a
    // word, since the final number is not known yet and BuildMatrix itself stops at 1000.
    const Case cases[] = {
        {250, false, {}, true, {}},
        {251, false, {UiServices::mrYes}, true, TooManyQuestion()},
        {251, false, {UiServices::mrNo}, false, TooManyQuestion()},
        {1000, true, {UiServices::mrYes}, true, TooManyQuestion()},
        {1001, false, {}, false, TooManyMessage()},
        {1001, true, {}, true, {}},
    };
    for (const Case& c : cases) {
        ui.messages.clear();
        ui.answers = c.answers;
        EXPECT_EQ(RunEvenIfTooBig(c.n, c.removeEmpty), c.goesOn) << c.n;
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(ui.messages.empty()) << c.n;
        } else {
            ASSERT_EQ(ui.messages.size(), 1u) << c.n;
            EXPECT_EQ(ui.messages[0].message, c.shown);
        }
    }
}

TEST_F(Quotations, TwentyThreeExcerptsShowTwentyThenCount) {
    QHash<QChar, QString> names;
    QString notation;
    for (int i = 0; i < 23; ++i) {
        const QChar letter(u'a' + i);
        names.insert(letter, coding(QStringLiteral("Joy"), i));
        notation += u'<' + QString(letter) + QStringLiteral("part") + QString::number(i) + u'>' + letter + u' ';
    }
    source.cases = {oneCase(QStringLiteral("Alice"), notation, names)};
    in.addedVars = {QStringLiteral("AGE")};
    const Matrix m = BuildMatrix(in, source);
    ASSERT_EQ(m.rows(), 2);
    ASSERT_EQ(m.columns(), 1);
    EXPECT_EQ(m.columnHeaders, QStringList{"Alice"});
    const Cell& cell = m.cells[0][0];
    EXPECT_EQ(cell.count, 23);
    const QStringList lines = cell.text().split(u'\n');
    EXPECT_EQ(lines.last(), QStringLiteral("**** 3 additional segments ****"));
    // Numbering starts at 0, so the twenty excerpts shown are part0 to part19, while the count
    // above still covers all 23.
    EXPECT_TRUE(cell.text().contains(QStringLiteral("part19")));
    EXPECT_FALSE(cell.text().contains(QStringLiteral("part20")));
    // The closing line follows the 20th excerpt, the separator each one before it.
    EXPECT_EQ(cell.text().count(QStringLiteral("[...]")), 19);
    const qsizetype close = lines.indexOf(QStringLiteral("AGE: 41"));
    ASSERT_GT(close, 0);
    // An empty line stands between the last excerpt and the closing line, hence two lines back.
    EXPECT_EQ(lines[close - 2], QStringLiteral("part19"));
    EXPECT_TRUE(m.cells[1][0].empty());
}

// In the text the Fear coding lies between the second and third Joy codings, but it goes to its
// own row and leaves Joy's separators alone.
TEST_F(Quotations, SeparatorsMemosAndClosingLines) {
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1)},
                                         {'b', withMemo("Joy", 2, 4, QStringLiteral("careful"))},
                                         {'c', coding("Joy", 3)},
                                         {'f', withMemo("Fear", 4, 0, QStringLiteral("thought"))}};
    source.cases = {oneCase(QStringLiteral("Alice"), QStringLiteral("<afirst>a <bsecond>b <fdark>f <cthird>c"), names)};
    in.addedVars = {QStringLiteral("AGE")};
    in.settings.content = CodedTextAndMemos;
    in.settings.memoLabels = true;
    Matrix m = BuildMatrix(in, source);
    // No memo: the separator follows; a memo: none follows; the last of the code closes the group.
    EXPECT_EQ(m.cells[0][0].text(),
              QStringLiteral("first\n[...]\nsecond\n\nWARNING: careful\n\nthird\n\nAGE: 41\n"));
    EXPECT_EQ(m.cells[1][0].text(), QStringLiteral("dark\n\nREFLECTIONS: thought\n\nAGE: 41\n"));
    // The memo is indented and italic; the closing line right-aligned, bold and navy.
    QTextDocument& doc = *m.cells[0][0].doc;
    // Plain text has one character for each document position, paragraph ends included, so an
    // index found in it can be used to look up the block.
    QTextBlock memo = doc.findBlock(int(doc.toPlainText().indexOf(QStringLiteral("WARNING"))));
    EXPECT_EQ(memo.blockFormat().textIndent(), 10);
    EXPECT_TRUE(QTextCursor(memo).charFormat().fontItalic() || memo.begin().fragment().charFormat().fontItalic());
    QTextBlock close = doc.findBlock(int(doc.toPlainText().indexOf(QStringLiteral("AGE: 41"))));
    EXPECT_EQ(close.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    const QTextCharFormat cf = close.begin().fragment().charFormat();
    EXPECT_EQ(cf.fontWeight(), QFont::Bold);
    EXPECT_EQ(cf.foreground().color(), QColor(0, 0, 128));
    EXPECT_EQ(cf.fontFamilies().toStringList().value(0), QStringLiteral("Tahoma"));

    // Comments only of the "Warning" type: only that memo, no text.
    in.settings.content = CommentsOnly;
    in.memoType = 4;
    m = BuildMatrix(in, source);
    // Of the three Joy codings only the one with a type 4 memo is counted. Fear's memo is of type
    // 0, so its cell stays wholly empty, without even a closing line.
    EXPECT_EQ(m.cells[0][0].count, 1);
    EXPECT_EQ(m.cells[0][0].text(), QStringLiteral("WARNING: careful\n\nAGE: 41\n"));
    EXPECT_TRUE(m.cells[1][0].empty());

    // Coded text if memos: codings without one are left out; quotes around the text.
    in.settings.content = CodedTextIfMemos;
    // With -1 memos are not narrowed to one type, and the type 4 memo still qualifies its coding.
    in.memoType = -1;
    in.settings.quote = true;
    in.settings.memoLabels = false;
    m = BuildMatrix(in, source);
    EXPECT_EQ(m.cells[0][0].count, 1);
    EXPECT_TRUE(m.cells[0][0].text().startsWith(QStringLiteral("\"second\"\n\ncareful")));
}

// A coder stamp belongs to the excerpt before it, so the last excerpt gets one too, whereas the
// empty line only stands between two excerpts. Just the start of the stamp, up to the coder's
// name, is compared.
TEST_F(Quotations, CoderStampsAndEmptyLines) {
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1, "Ann")}, {'c', coding("Joy", 3, "Bob")}};
    source.cases = {oneCase(QStringLiteral("Alice"), QStringLiteral("<afirst>a <cthird>c"), names)};
    in.settings.separator = CoderInfo;
    Matrix m = BuildMatrix(in, source);
    const QString text = m.cells[0][0].text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("first\n\n[Ann "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("third\n\n[Bob "))) << text.toStdString();
    in.settings.separator = EmptyLine;
    m = BuildMatrix(in, source);
    EXPECT_EQ(m.cells[0][0].text(), QStringLiteral("first\n\nthird\n"));
}

TEST_F(Quotations, VirtualGroupsFillTheirGroupsRow) {
    in.codes = {QStringLiteral("Feelings")};
    // Each entry is a code, a tab and the group it counts for. Only the group is in the list of
    // codes, so Joy and Fear share row 0, in text order and with a separator between them as if
    // they were one code.
    in.virtualGroups = {QStringLiteral("Joy\tFeelings"), QStringLiteral("Fear\tFeelings")};
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1)}, {'f', coding("Fear", 2)}};
    source.cases = {oneCase(QStringLiteral("Alice"), QStringLiteral("<ahappy>a <fafraid>f"), names)};
    const Matrix m = BuildMatrix(in, source);
    EXPECT_EQ(m.cells[0][0].count, 2);
    EXPECT_EQ(m.cells[0][0].text(), QStringLiteral("happy\n[...]\nafraid\n"));
}

TEST_F(Quotations, RemovingEmptyStopsAtAThousandColumns) {
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1)}};
    const MemoryCase coded = oneCase(QStringLiteral("C"), QStringLiteral("<atext>a"), names);
    MemoryCase empty;
    empty.desc = QStringLiteral("Empty");
    empty.documents.insert("TEXT", QByteArray("{\\rtf1 nothing}"));
    source.cases = {empty};
    // Makes 1001 coded cases with empty ones strewn among them. The empty ones take no column, so
    // the first header is Case 1 although an empty case precedes it, and Case 1001 is the one that
    // finds no room.
    for (int i = 0; i < 1001; ++i) {
        source.cases.append(coded);
        // The name must be set before the empty case is appended, because last() would then be
        // that empty case.
        source.cases.last().desc = QStringLiteral("Case %1").arg(i + 1);
        if (i % 100 == 0) source.cases.append(empty);
    }
    in.settings.removeEmpty = true;
    const Matrix m = BuildMatrix(in, source);
    EXPECT_TRUE(m.stopped);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, StoppedMessage());
    EXPECT_EQ(m.columns(), 1000);
    EXPECT_EQ(m.columnHeaders.first(), QStringLiteral("Case 1"));
    EXPECT_EQ(m.columnHeaders.last(), QStringLiteral("Case 1000"));
    // The empty Fear row goes; one row always stays.
    EXPECT_EQ(m.rowHeaders, QStringList{"Joy"});

    // Without removal every case keeps its column, empty ones too.
    source.cases = {empty, coded};
    in.settings.removeEmpty = false;
    EXPECT_EQ(BuildMatrix(in, source).columns(), 2);
}

TEST_F(Quotations, TransposingTwiceGivesTheSameCells) {
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1)}, {'f', coding("Fear", 2)}};
    source.cases = {oneCase(QStringLiteral("Alice"), QStringLiteral("<ahappy>a <fafraid>f"), names),
                    oneCase(QStringLiteral("Bruno"), QStringLiteral("<fscared>f"), names)};
    Matrix m = BuildMatrix(in, source);
    m.cells[1][1].memo = QStringLiteral("note");
    const Matrix before = m;
    Transpose(m);
    EXPECT_EQ(m.rowHeaders, before.columnHeaders);
    EXPECT_EQ(m.columnHeaders, before.rowHeaders);
    // Fear for Alice, "afraid", must now stand in Alice's row under Fear. The mirrored cell, Joy
    // for Bruno, was empty, so a cell left in place would show.
    EXPECT_EQ(m.cells[0][1].text(), before.cells[1][0].text());
    Transpose(m);
    ASSERT_EQ(m.rows(), before.rows());
    for (int r = 0; r < m.rows(); ++r)
        for (int c = 0; c < m.columns(); ++c) {
            EXPECT_EQ(m.cells[r][c].text(), before.cells[r][c].text());
            EXPECT_EQ(m.cells[r][c].memo, before.cells[r][c].memo);
        }
}

TEST_F(Quotations, CrosstabColumnsByKey) {
    const QHash<QChar, QString> names = {{'a', coding("Joy", 1)}};
    source.cases = {oneCase(QStringLiteral("Alice"), QStringLiteral("<ahappy>a"), names),
                    oneCase(QStringLiteral("Bruno"), QStringLiteral("<aglad>a"), names),
                    oneCase(QStringLiteral("Carla"), QStringLiteral("<aelated>a"), names)};
    in.crosstab = true;
    in.columnHeaders = {QStringLiteral("Young"), QStringLiteral("Old")};
    in.columnKeys = {QStringLiteral("1"), QStringLiteral("2")};
    const QStringList keyOfCase = {"2", "9", "2"};  // Bruno falls in no column
    // The walk sets source.current before it visits a case, so the key asked for during the build
    // is that of the visited case. Alice and Carla get "2" and land in the second column; Bruno's
    // "9" matches no key. The function refers to the local list and is valid only within this
    // test.
    in.columnKey = [&] { return keyOfCase.value(source.current); };
    const Matrix m = BuildMatrix(in, source);
    EXPECT_EQ(m.columnHeaders, in.columnHeaders);
    EXPECT_TRUE(m.cells[0][0].empty());
    // The case descriptor closes each case's group.
    EXPECT_EQ(m.cells[0][1].text(), QStringLiteral("happy\n\nAlice\n\nelated\n\nCarla\n"));
}

// A refused text leaves the value at 0. "-5" is a number below the minimum and so out of range,
// while a lone "-" is no number and invalid.
TEST(IntegerInput, Checks) {
    struct Case {
        const char* text;
        InputCheck expected;
        int value;
    };
    const Case cases[] = {{"400", InputCheck::Ok, 400},         {"100", InputCheck::Ok, 100},
                          {"1000", InputCheck::Ok, 1000},       {"99", InputCheck::OutOfRange, 0},
                          {"1001", InputCheck::OutOfRange, 0}, {"-5", InputCheck::OutOfRange, 0},
                          {"", InputCheck::Invalid, 0},         {"-", InputCheck::Invalid, 0},
                          {"12a", InputCheck::Invalid, 0}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(CheckIntegerInput(QString::fromLatin1(c.text), 100, 1000, v), c.expected) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int v = 0;
    // A maximum of 0 lies below the minimum of 1 and would refuse every number if it were applied
    // as a limit.
    EXPECT_EQ(CheckIntegerInput(QStringLiteral("5000"), 1, 0, v), InputCheck::Ok);  // no maximum
    EXPECT_EQ(RangeMessage(100, 1000), QStringLiteral("Value must be between 100 and 1000"));
}

}  // namespace
}  // namespace quotation_matrix_test
