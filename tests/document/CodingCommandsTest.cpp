// The coding commands without the window: applying a code, renaming, removing and recoding
// codings, memos, the memo dialog's logic and labels, and sentence selection.

#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "DocNotation.h"
#include "core/DataM.h"
#include "core/KMiscNumbers.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "document/hvWPToolsVersionCompatibility.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/IniFiles.h"

namespace coding_commands_test {

using namespace MainUnit;

namespace {

// One call of the keepLog callback, with its arguments in the order they arrive.
struct LogRow {
    QString code, text, details;
    int category;
};

// Gives the commands a CodingTarget that points at the fixture's own editor and records log calls
// in rows. A test prepares rt, runs a command and then looks at the bookmarks, the text and the
// rows.
class CodingCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The user name, the action counter and the commands' own state live outside the fixture.
        // They are set anew for each test, so that a test may expect exact counts.
        ResetCodingCommands();
        CurrentUser = QStringLiteral("Ann");
        DataM::ActionsSinceBackup = 0;
        target.editor = &rt;
        target.caseDesc = QStringLiteral("CASE #1");
        target.record = 7;
        target.variable = QStringLiteral("TEXT");
        // The callback writes to the fixture through this, so target must not be used after the
        // fixture is gone.
        target.keepLog = [this](const QString& code, const QString& text, const QString& details, int category) {
            rows.push_back({code, text, details, category});
        };
    }
    void TearDown() override { ResetCodingCommands(); }

    // The text a bookmark covers.
    QString covered(const QString& name) {
        // Selecting the bookmark is how its text is read, so a call moves the editor's selection.
        // The marker text keeps a missing bookmark apart from one that covers nothing.
        if (!rt.BookmarkSelect(name, true)) return QStringLiteral("<none>");
        return rt.SelText();
    }

    richtext::RichText rt;
    CodingTarget target;
    std::vector<LogRow> rows;
};

TEST_F(CodingCommandsTest, CodingTheSelectionFormsTheNameLogsAndKeepsReadOnly) {
    rt.InsertText(QStringLiteral("We felt joy that day."));
    rt.SetReadOnly(true);
    // The eight characters of "We felt " come first, so this selects "joy".
    rt.SetSelection(8, 3);
    // A path of categories is given, but only its last part, Joy, goes into the name.
    const QString name = CodeSelection(target, QStringLiteral("Emotions\\Positive\\Joy"), false);
    // The first group takes the number that NowStr gives, the second the ten-character key, which
    // is new for every coding and so can only be matched by shape. The digits 000 mean that there
    // is no memo yet.
    const QRegularExpression shape(QStringLiteral("^Joy:(\\d+)&Ann%(.{10})-000\u00a6$"));
    const auto m = shape.match(name);
    ASSERT_TRUE(m.hasMatch()) << name.toStdString();
    EXPECT_EQ(m.captured(1), KMisc::NowStr());
    EXPECT_EQ(covered(name), QStringLiteral("joy"));
    // The editor was read-only before the call. The command has to write all the same, and must
    // leave the editor read-only again.
    EXPECT_TRUE(rt.ReadOnly());
    EXPECT_TRUE(rt.Modified());
    EXPECT_EQ(DataM::ActionsSinceBackup, 1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, QStringLiteral("KMC"));
    EXPECT_EQ(rows[0].category, 7);
    EXPECT_EQ(rows[0].text, QStringLiteral("<B>Code: </B>Joy\r\n<B>Case: </B>CASE #1"));
    // The details are the key, the target's record and its variable, parted by tabs.
    EXPECT_EQ(rows[0].details, m.captured(2) + QStringLiteral("\t7\tTEXT"));
}

TEST_F(CodingCommandsTest, BlankSelectionsAndMissingCodesCodeNothing) {
    rt.InsertText(QStringLiteral("a    b"));
    // These are the four blanks between a and b, with nothing in them worth coding.
    rt.SetSelection(1, 4);
    EXPECT_FALSE(SelectionCodable(rt));
    EXPECT_TRUE(CodeSelection(target, QStringLiteral("Joy"), false).isEmpty());
    // This selection contains a letter and could be coded, so the empty result must come from the
    // path, which has no code after its last backslash.
    rt.SetSelection(0, 2);
    EXPECT_TRUE(CodeSelection(target, QStringLiteral("Cat\\"), false).isEmpty());
    EXPECT_TRUE(rt.BookmarkList().isEmpty());
    EXPECT_TRUE(rows.empty());
}

TEST_F(CodingCommandsTest, SelectAfterLeavesTheNewCodingSelectedAndBracesBecomeBlanks) {
    rt.InsertText(QStringLiteral("one two three"));
    rt.SetSelection(4, 3);
    const QString name = CodeSelection(target, QStringLiteral("a{b"), true);
    // A brace in the code becomes a blank in the name. The third argument, true, leaves the new
    // coding selected; with false the selection ends up empty, as the second call shows.
    ASSERT_TRUE(name.startsWith(QStringLiteral("a b:")));
    EXPECT_EQ(rt.SelText(), QStringLiteral("two"));
    rt.SetSelection(0, 3);
    CodeSelection(target, QStringLiteral("x"), false);
    EXPECT_EQ(rt.SelLength(), 0);
}

TEST_F(CodingCommandsTest, AutomaticConsolidationRunsOnTheNewCodingsCode) {
    rt.InsertText(QStringLiteral("one two"));
    QString seen;
    // The callback receives the bare code, not the full coding name.
    target.autoConsolidate = [&](richtext::RichText&, const QString& code) { seen = code; };
    rt.SetSelection(0, 3);
    CodeSelection(target, QStringLiteral("Joy"), false);
    EXPECT_EQ(seen, QStringLiteral("Joy"));
}

TEST_F(CodingCommandsTest, RecodeKeepsTheExtentAndEverythingAfterTheCode) {
    // This name has memo digits and a memo after the bar, so the test can see that recoding
    // carries both over.
    const QString old = QStringLiteral("Anger:45000&Ann%KKKKKKKKKK-100\u00a6note");
    // The coding spans a paragraph end, which has to stay inside the renamed bookmark.
    doctest::build(rt, QStringLiteral("ab<Acd\nef>Agh"), {{u'A', old}});
    rt.SetReadOnly(true);
    const QString now = RecodeCoding(target, old, QStringLiteral("Joy"));
    // Only the part before the colon is exchanged. Key, digits and memo stay, so references by key
    // still find the coding.
    EXPECT_EQ(now, QStringLiteral("Joy:45000&Ann%KKKKKKKKKK-100\u00a6note"));
    EXPECT_FALSE(rt.BookmarkExists(old));
    EXPECT_EQ(covered(now), QStringLiteral("cd\r\nef"));
    EXPECT_TRUE(rt.ReadOnly());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, QStringLiteral("KRC"));
    EXPECT_EQ(rows[0].text, QStringLiteral("<B>From: </B>Anger\r\n<B>To: </B>Joy\r\n<B>Case: </B>CASE #1"));
    // Unlike the details of a new coding, these include the memo digits after the key and end with
    // the old code.
    EXPECT_EQ(rows[0].details, QStringLiteral("KKKKKKKKKK-100\t7\tTEXT\tAnger"));
    // The recoded coding is selected.
    EXPECT_EQ(rt.SelText(), QStringLiteral("cd\r\nef"));
}

TEST_F(CodingCommandsTest, RenamingKeepsTheCharactersOfCodingsAroundAndInside) {
    const QHash<QChar, QString> names = {{u'A', QStringLiteral("A:1&Ann%KKKKKKKKKK\u00a6")},
                                         {u'B', QStringLiteral("B:1&Ann%LLLLLLLLLL\u00a6")},
                                         {u'C', QStringLiteral("C:1&Ann%MMMMMMMMMM\u00a6")}};
    // B lies inside A, and C begins right after A's end marker. Replacing A's markers must leave
    // both with their characters.
    doctest::build(rt, QStringLiteral("x<Aab<Bcd>Bef>A<Cgh>C"), names);
    // The brace before the colon does not reach the stored name, so the coding is looked up as Z:1
    // below.
    ASSERT_TRUE(ReplaceCodeName(rt, names[u'A'], QStringLiteral("Z{:1&Ann%KKKKKKKKKK\u00a6")));
    EXPECT_EQ(covered(QStringLiteral("Z:1&Ann%KKKKKKKKKK\u00a6")), QStringLiteral("abcdef"));
    EXPECT_EQ(covered(names[u'B']), QStringLiteral("cd"));
    EXPECT_EQ(covered(names[u'C']), QStringLiteral("gh"));
    // A taken name or a missing coding changes nothing.
    EXPECT_FALSE(ReplaceCodeName(rt, names[u'B'], names[u'C']));
    EXPECT_FALSE(ReplaceCodeName(rt, QStringLiteral("gone"), QStringLiteral("new")));
    // Both refused calls left the bookmarks alone: the renamed A, B and C.
    EXPECT_EQ(rt.BookmarkList().size(), 3);
}

TEST_F(CodingCommandsTest, RemovingACodingKeepsItsTextAndItsLinkGoes) {
    const QString name = QStringLiteral("A:1&Ann%KKKKKKKKKK-000\u00a6");
    doctest::build(rt, QStringLiteral("x<Aab>Ay"), {{u'A', name}});
    bool refreshAsked = false;
    // The handler keeps just the flag of its latest call, so the last change reported must ask for
    // a refresh.
    rt.OnBookmarkChange = [&](bool refresh) { refreshAsked = refresh; };
    QString linkKey;
    ASSERT_TRUE(RemoveCoding(target, name, true, [&](const QString& key) { linkKey = key; }));
    EXPECT_EQ(rt.Text(), QStringLiteral("xaby"));
    EXPECT_TRUE(rt.BookmarkList().isEmpty());
    // Links go by the ten-character key alone, without the memo digits that follow it in the name.
    EXPECT_EQ(linkKey, QStringLiteral("KKKKKKKKKK"));
    EXPECT_TRUE(refreshAsked);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, QStringLiteral("KRM"));
    EXPECT_EQ(rows[0].text, QStringLiteral("<B>Code: </B>A\r\n<B>Case: </B>CASE #1"));
    // The coding is gone by now, so a second removal reports false.
    EXPECT_FALSE(RemoveCoding(target, name));
}

TEST_F(CodingCommandsTest, RemovingTheCodingsOfChosenCodes) {
    // Joyful begins with Joy, which shows that codes are compared whole and not by their
    // beginning.
    const QHash<QChar, QString> names = {{u'A', QStringLiteral("Joy:1&Ann%KKKKKKKKKK\u00a6")},
                                         {u'B', QStringLiteral("Joy:1&Ann%LLLLLLLLLL\u00a6")},
                                         {u'C', QStringLiteral("Fear:1&Ann%MMMMMMMMMM\u00a6")},
                                         {u'D', QStringLiteral("Joyful:1&Ann%NNNNNNNNNN\u00a6")}};
    doctest::build(rt, QStringLiteral("<Aa>A<Bb>B<Cc>C<Dd>D"), names);
    // The list is taken before the removal and passed in, since the command works through these
    // names while bookmarks disappear.
    const QStringList all = rt.BookmarkList();
    EXPECT_EQ(CodeCounts(all), (QStringList{"Fear (1)", "Joy (2)", "Joyful (1)"}));
    EXPECT_EQ(RemoveCodingsOfCodes(target, {QStringLiteral("Joy")}, all), 2);
    EXPECT_EQ(rt.BookmarkList(), (QStringList{names[u'C'], names[u'D']}));
    EXPECT_EQ(rt.Text(), QStringLiteral("abcd"));
    // The whole batch is logged in one row with the number removed, not in one row per coding.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].code, QStringLiteral("KDM"));
    EXPECT_EQ(rows[0].text, QStringLiteral("<B>Number of codes: </B>2\r\n<B>Case: </B>CASE #1"));
}

TEST_F(CodingCommandsTest, MemosRenameTheCodingWithTheirDigits) {
    // One change of a memo: the coding name before, what the dialog returns as memo string and
    // digits, and the name and log code expected afterwards.
    struct Case {
        const char* what;
        QString before;
        QString memo;  // the memo dialog's memo string
        QString digits;
        QString after;
        const char* log;
    };
    // Inside a name, us parts the six memo texts, the bar starts the memo, the dagger stands for a
    // line break and nb closes the memo.
    const QChar us(0x1F), nb(0xA0), bar(0xA6), dagger(0x2020);
    // Two separators before the text and three after it put it in the third of six places, which
    // is memo type 2 and goes with the digits 200.
    const QString six2 = QString(us) + us + QStringLiteral("A") + dagger + QStringLiteral("B") + us + us + us + nb;
    // In the first case the name has neither digits nor memo: "-200" goes in before the bar, the
    // line break becomes a dagger and a no-break space is added at the end. Adding, editing and
    // deleting log as KAC, KEC and KDC. With every text deleted the digits fall back to 000 and
    // nothing follows the bar. A name without a bar gets digits and bar together.
    const std::vector<Case> cases = {
        {"first memo on a bulk coding", QStringLiteral("Joy:1&Ann%KKKKKKKKKK") + bar,
         QString(us) + us + QStringLiteral("A\r\nB") + us + us + us, QStringLiteral("200"),
         QStringLiteral("Joy:1&Ann%KKKKKKKKKK-200") + bar + six2, "KAC"},
        {"edited", QStringLiteral("Joy:1&Ann%KKKKKKKKKK-200") + bar + six2,
         QString(us) + us + QStringLiteral("C") + us + us + us, QStringLiteral("200"),
         QStringLiteral("Joy:1&Ann%KKKKKKKKKK-200") + bar + us + us + QStringLiteral("C") + us + us + us + nb, "KEC"},
        {"every text deleted", QStringLiteral("Joy:1&Ann%KKKKKKKKKK-200") + bar + six2, QString(),
         QStringLiteral("000"), QStringLiteral("Joy:1&Ann%KKKKKKKKKK-000") + bar, "KDC"},
        {"a name without the bar", QStringLiteral("Joy:1&Ann%KKKKKKKKKK"), QStringLiteral("x") + us + us + us + us + us,
         QStringLiteral("000"), QStringLiteral("Joy:1&Ann%KKKKKKKKKK-000") + bar + QStringLiteral("x") + us + us + us +
                                    us + us + nb,
         "KAC"},
    };
    for (const Case& c : cases) {
        // Cleared in every round, so that the single row expected below belongs to this case.
        rows.clear();
        doctest::build(rt, QStringLiteral("x<Aab>Ay"), {{u'A', c.before}});
        const QString now = ApplyCodingMemo(target, c.before, c.memo, c.digits, MemoTypeOfName(c.before), 2);
        EXPECT_EQ(now, c.after) << c.what;
        EXPECT_EQ(covered(c.after), QStringLiteral("ab")) << c.what;
        ASSERT_EQ(rows.size(), 1u) << c.what;
        EXPECT_EQ(rows[0].code, QString::fromLatin1(c.log)) << c.what;
        // The logged key is taken from the name as it was before the change, not from the new one.
        EXPECT_EQ(rows[0].details, GetRKey(c.before) + QStringLiteral("\t7")) << c.what;
    }
    // Closing the dialog without a change writes nothing and keeps the name.
    rows.clear();
    const QString same = QStringLiteral("Joy:1&Ann%KKKKKKKKKK-200") + bar + six2;
    doctest::build(rt, QStringLiteral("<Aab>A"), {{u'A', same}});
    // MemoOfName gives the text just as the dialog would show it, so passing it back with the same
    // digits amounts to no change. The empty result tells the caller that the name stands.
    EXPECT_TRUE(ApplyCodingMemo(target, same, MemoOfName(same),
                                QStringLiteral("200"), 2, 2)
                    .isEmpty());
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(rt.BookmarkExists(same));
}

TEST(CodingMemoNamesTest, MemoAndTypeAsTheMemoDialogOpensThem) {
    const QChar bar(0xA6);
    // Reading a memo turns the dagger into a line break and the character 1A into a tab, and drops
    // the closing no-break space.
    EXPECT_EQ(MemoOfName(QStringLiteral("A:1&a%K-300") + bar + QStringLiteral("x\u2020y\u001az\u00a0")),
              QStringLiteral("x\r\ny\tz"));
    EXPECT_EQ(MemoOfName(QStringLiteral("A:1&a%K")), QString());
    // The type is the first digit after the hyphen. Types run from 0 to 5, so 6 falls back to 0,
    // and a hyphen after the bar belongs to the memo and is not read as digits.
    EXPECT_EQ(MemoTypeOfName(QStringLiteral("A:1&a%K-300") + bar), 3);
    EXPECT_EQ(MemoTypeOfName(QStringLiteral("A:1&a%K-600") + bar), 0);
    EXPECT_EQ(MemoTypeOfName(QStringLiteral("A:1&a%K") + bar + QStringLiteral("-5")), 0);
    // With true a closing no-break space is added unless the text is empty or already has one;
    // with false it is taken off.
    EXPECT_EQ(FixComment(QString(), true), QString());
    EXPECT_EQ(FixComment(QStringLiteral("a"), true), QStringLiteral("a\u00a0"));
    EXPECT_EQ(FixComment(QStringLiteral("a\u00a0"), true), QStringLiteral("a\u00a0"));
    EXPECT_EQ(FixComment(QStringLiteral("a\u00a0"), false), QStringLiteral("a"));
}

TEST(SentenceSelectionTest, SelectsTheSentenceAroundTheCaret) {
    struct Case {
        const char* text;
        int caret;
        const char* selected;
    };
    // The point in 3.5 does not end a sentence. A later sentence starts right after the previous
    // end mark, so its selection includes the blank in between. Text without an end mark is
    // selected up to the end, and a sentence does not reach past its paragraph, which is why
    // "Second one." has no blank in front.
    const std::vector<Case> cases = {
        {"Costs rose 3.5 percent. Then they fell.", 0, "Costs rose 3.5 percent."},
        {"Costs rose 3.5 percent. Then they fell.", 26, " Then they fell."},
        {"Stop! Go on?", 7, " Go on?"},
        {"No end here", 3, "No end here"},
        {"First.\nSecond one. Third.", 9, "Second one."},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        rt.InsertText(QString::fromLatin1(c.text));
        rt.SetSelStart(c.caret);
        hvWPToolsVersionCompatibility::hvSelectSentence(rt);
        EXPECT_EQ(rt.SelText(), QString::fromLatin1(c.selected)) << c.text << " @" << c.caret;
    }
    richtext::RichText empty;
    empty.InsertText(QStringLiteral("a\r\n\r\nb"));
    // A paragraph end takes one position here, so 2 is the empty paragraph between a and b, where
    // there is nothing to select.
    empty.SetSelStart(2);
    hvWPToolsVersionCompatibility::hvSelectSentence(empty);
    EXPECT_EQ(empty.SelLength(), 0);

    richtext::RichText paragraphs;
    paragraphs.InsertText(QStringLiteral("one\r\ntwo words\r\nthree"));
    // Paragraphs count from 0, and the selection leaves out the paragraph end. An index past the
    // last one gives false.
    ASSERT_TRUE(hvWPToolsVersionCompatibility::hvSelectParagraph(paragraphs, 1));
    EXPECT_EQ(paragraphs.SelText(), QStringLiteral("two words"));
    EXPECT_FALSE(hvWPToolsVersionCompatibility::hvSelectParagraph(paragraphs, 5));
}

// --- The memo dialog's logic and the memo labels -----------------------------------------------

TEST(CommentMemoTest, DigitsAndMemoStrings) {
    // The dialog's texts and digits are shared variables of its module, so they are reset before
    // and after the test.
    commentfrm::ResetCommentFrm();
    struct Case {
        QStringList texts;
        const char* digits;
    };
    // The digits name the first three types that have text, filled up with 0. Texts in places 0, 2
    // and 4 give 024, and texts in 1 and 5 give 150. No text at all gives 000, just like text in
    // type 0 alone, so the digits cannot tell these two apart.
    const std::vector<Case> cases = {
        {{"a", "", "b", "", "c", ""}, "024"},
        {{"", "a", "", "", "", "b"}, "150"},
        {{"", "", "", "", "", ""}, "000"},
        {{"a", "b", "c", "d", "e", "f"}, "012"},
    };
    for (const Case& c : cases) EXPECT_EQ(commentfrm::MemoTypeDigits(c.texts), QString::fromLatin1(c.digits));

    commentfrm::TCommentMemo memo;
    // A string without separators is a single memo and goes to the place named by the type, here
    // 3.
    memo.SetCommentStrings(QStringLiteral("plain text"), 3);
    EXPECT_EQ(memo.Tag, 3);
    EXPECT_EQ(commentfrm::CommentStrings, (QStringList{"", "", "", "plain text", "", ""}));
    // Close takes the text of the box for the current type before the digits are worked out.
    memo.Close(commentfrm::CommentStrings[3]);
    EXPECT_EQ(commentfrm::First3Colors, QStringLiteral("300"));
    const QChar us(0x1F);
    // Three separators before and two after the text: five in all, which makes six places.
    EXPECT_EQ(memo.GetCommentString(), QString(us) + us + us + QStringLiteral("plain text") + us + us);
    EXPECT_EQ(memo.Tag, 3);

    // A trailing no-break space reads as a blank; the six-part result is trimmed.
    memo.SetCommentStrings(QStringLiteral("a ") + us + QStringLiteral("b\u00a0") + us + us + us + us, 0);
    EXPECT_EQ(commentfrm::CommentStrings[1], QStringLiteral("b"));
    memo.SetCommentStrings(QStringLiteral("tail\u00a0"), 1);
    EXPECT_EQ(commentfrm::CommentStrings[1], QStringLiteral("tail "));
    EXPECT_EQ(memo.GetCommentString(), QString(us) + QStringLiteral("tail") + us + us + us + us);

    // Choosing another type keeps the box's text under the old one.
    memo.SetCommentStrings(QString(), 0);
    // The text goes to the old type 0, and the call returns what type 4 holds so far, which is
    // nothing.
    EXPECT_EQ(memo.ChooseType(4, QStringLiteral("typed under 0")), QString());
    memo.Close(QStringLiteral("typed under 4"));
    // Types 0 and 4 have text, and the third digit is filled up with 0.
    EXPECT_EQ(commentfrm::First3Colors, QStringLiteral("040"));
    memo.SetCommentStrings(QStringLiteral("   "), 2);
    memo.Close(QString());
    EXPECT_TRUE(memo.GetCommentString().isEmpty());
    // With no text left under any type, Tag is -1 instead of a type number.
    EXPECT_EQ(memo.Tag, -1);
    commentfrm::ResetCommentFrm();
}

TEST(MemoLabelsTest, ProjectLabelsWinAndChangesReachBothFiles) {
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("korvadel.ini"));
    const QString project = dir.filePath(QStringLiteral("KVDProj.lpj"));
    MemoTypeFrm::ResetMemoTypeFrm();
    {
        kv::rt::TIniFile ini(program);
        // The keys count from 1 and the list from 0, so L2 is the label at index 1. L3 is written
        // to both files to show which one wins, and labels found in neither keep their defaults.
        ini.WriteString(QStringLiteral("MEMOS"), QStringLiteral("L2"), QStringLiteral("Keep"));
        ini.WriteString(QStringLiteral("MEMOS"), QStringLiteral("L3"), QStringLiteral("Discuss"));
        kv::rt::TIniFile lpj(project);
        lpj.WriteString(QStringLiteral("MEMOS"), QStringLiteral("L3"), QStringLiteral("Projekt"));
    }
    MemoTypeFrm::LoadMemoTypes(program, project);
    EXPECT_EQ(MemoTypeFrm::MemoTypeStrings,
              (QStringList{"Reflections", "Keep", "Projekt", "Need review", "Warning", "Miscellaneous"}));
    // This form takes the digit as it stands in a coding name, counted from 0. A 6, or an index
    // outside 0 to 5, gives an empty label.
    EXPECT_EQ(MemoTypeFrm::GetMemoLabel(u'1'), QStringLiteral("Keep"));
    EXPECT_TRUE(MemoTypeFrm::GetMemoLabel(u'6').isEmpty());
    EXPECT_TRUE(MemoTypeFrm::GetMemoLabelI(6).isEmpty());
    EXPECT_TRUE(MemoTypeFrm::GetMemoLabelI(-1).isEmpty());

    QStringList labels = MemoTypeFrm::MemoTypeStrings;
    // Index 0 is stored under L1, in the program file and in the project file alike.
    labels[0] = QStringLiteral("Thoughts");
    MemoTypeFrm::KeepMemoLabels(labels, program, project);
    EXPECT_EQ(kv::rt::TIniFile(program).ReadString(QStringLiteral("MEMOS"), QStringLiteral("L1"), QString()),
              QStringLiteral("Thoughts"));
    EXPECT_EQ(kv::rt::TIniFile(project).ReadString(QStringLiteral("MEMOS"), QStringLiteral("L1"), QString()),
              QStringLiteral("Thoughts"));
    // Without a project only the program settings change.
    labels[0] = QStringLiteral("Alone");
    MemoTypeFrm::KeepMemoLabels(labels, program, QString());
    EXPECT_EQ(kv::rt::TIniFile(project).ReadString(QStringLiteral("MEMOS"), QStringLiteral("L1"), QString()),
              QStringLiteral("Thoughts"));
    MemoTypeFrm::ResetMemoTypeFrm();
}

// A code shortcut is the key pressed with Ctrl+Shift: a digit key counts as its digit whether
// the platform reports the digit or the symbol Shift makes of it.
TEST(CodeShortcutKeyTest, DigitsAndLettersWhateverShiftMadeOfThem) {
    // On X11 the digit row has the key codes 10 to 19: 10 to 18 are the digits 1 to 9 and 19 is 0,
    // so code 14 gives 5. A code outside this row makes a symbol key no digit. With code 0 the
    // symbol itself decides, so "(" gives 9.
    const struct {
        int key;
        quint32 scanCode;
        char expected;  // 0: no shortcut
    } cases[] = {
        {Qt::Key_1, 0, '1'},           {Qt::Key_0, 0, '0'},          {Qt::Key_J, 0, 'J'},
        {Qt::Key_Exclam, 10, '1'},     // X11: Shift+1 arrives as "!" from the digit row's first key
        {Qt::Key_ParenRight, 19, '0'}, {Qt::Key_At, 11, '2'},        {Qt::Key_Percent, 14, '5'},
        {Qt::Key_Exclam, 0, '1'},      // no key code: the US keyboard's shifted symbols
        {Qt::Key_ParenLeft, 0, '9'},   {Qt::Key_Asterisk, 0, '8'},
        {Qt::Key_Exclam, 61, 0},       // a "!" key of its own (not the digit row) is no digit
        {Qt::Key_Comma, 0, 0},         {Qt::Key_F1, 67, 0},          {Qt::Key_Space, 65, 0},
    };
    for (const auto& c : cases) {
        const QChar got = ShortcutKeyChar(c.key, c.scanCode);
        // The character '0' is not the value 0, so the digit 0 is still told apart from "no
        // shortcut", which is a null QChar.
        EXPECT_EQ(got, c.expected ? QChar(QLatin1Char(c.expected)) : QChar()) << c.key << " / " << c.scanCode;
    }
}

}  // namespace

}  // namespace coding_commands_test
