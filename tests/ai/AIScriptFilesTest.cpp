// The files of reusable AI instructions: data scripts read and written (damaged ones refused),
// scripts shown or moved to "Others", saved queries with the project's role and topic as
// placeholders, the question histories, and the tasks the text transformation builds on them.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "AITestSupport.h"
#include "ai/AIScriptFiles.h"
#include "ai/AITransform.h"

namespace ai_script_files_test {

namespace {

using namespace AIScriptFiles;

class ScriptFilesTest : public AIFixture {
protected:
    // The parent folder is made first, because opening a QFile for writing does not create missing
    // folders. The file closes when the method returns, so the caller can pass the returned path
    // straight to the code under test. EXPECT is used since ASSERT cannot stand in a function that
    // returns a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    }
};

// A value has to fit on one line of the file, so a line break inside it is written as "</n>". The
// "<n>" in the multiple task is something else: ordinary text of the instruction.
const QByteArray kComplete =
    "Name=SPELL\r\nType=100\r\nDescription=Fixes spelling</n>and grammar\r\nRole=$ROLE$ and an editor\r\n"
    "MultipleTask=Correct each <n> document in $LANG$\r\nSingleTask=Correct this document in $LANG$\r\n"
    "Warning=Small models mangle names\r\nSingle line=True\r\nBlocksize=4000\r\nVariable=Integer number\r\n"
    "VariableName=SPELLED\r\nValue labels=\r\n";

TEST_F(ScriptFilesTest, ScriptsAreReadOrRefusedLineByLine) {
    // For a refused script the last three fields are not compared, so those rows hold fillers such
    // as 0 and an empty string.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool ok;
        int blocksize;
        QString warning;
        bool singleLine;
    };
    // The two numbers are treated differently: an unreadable block size falls back to 10000, while
    // an unreadable type refuses the whole script. The garbage row passes its length of 6
    // explicitly, because its first byte is zero and would otherwise end the string at once.
    const Case cases[] = {
        {"complete", kComplete, true, 4000, "Small models mangle names", true},
        {"block size not a number", "Name=A\nSingleTask=s\nMultipleTask=m\nBlocksize=big\n", true, 10000, "", false},
        {"lines without a key ignored", "Name=A\nSingleTask=s\n=Warning=x\nno equal sign\nMultipleTask=m\n", true,
         10000, "", false},
        {"a later key replaces", "Name=A\nSingleTask=s\nMultipleTask=m\nWarning=one\nWarning=two\n", true, 10000, "two",
         false},
        {"single line only for True", "Name=A\nSingleTask=s\nMultipleTask=m\nSingle line=true\n", true, 10000, "", false},
        {"keys are matched exactly", "name=A\nSingleTask=s\nMultipleTask=m\n", false, 0, "", false},
        {"multiple task missing", "Name=A\nSingleTask=s\n", false, 0, "", false},
        {"type not an integer", "Name=A\nType=x\nSingleTask=s\nMultipleTask=m\n", false, 0, "", false},
        {"binary garbage", QByteArray("\x00\xff\x01=\x02\x03", 6), false, 0, "", false},
        {"empty file", "", false, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = write(QStringLiteral("s.aiscrt"), c.bytes);
        ScriptType s;
        // The name is set beforehand so that a refused read which had already filled part of the
        // record would show up.
        s.Name = QStringLiteral("kept");
        ASSERT_EQ(RetrieveScriptInfo(file, s), c.ok);
        if (!c.ok) {
            EXPECT_EQ(s.Name, QStringLiteral("kept")) << "a refused script leaves the record as it was";
            continue;
        }
        // The public name comes from the file name without its extension; the Name key inside the
        // file fills a different field.
        EXPECT_EQ(s.PublicName, QStringLiteral("s"));
        EXPECT_EQ(s.Blocksize, c.blocksize);
        EXPECT_EQ(s.Warning, c.warning);
        EXPECT_EQ(s.SingleLine, c.singleLine);
    }
    ScriptType s;
    ASSERT_TRUE(RetrieveScriptInfo(write(QStringLiteral("Spell check.aiscrt"), kComplete), s));
    EXPECT_EQ(s.Description, QStringLiteral("Fixes spelling\r\nand grammar"));
    EXPECT_EQ(s.Variable, QStringLiteral("Integer number"));
    EXPECT_EQ(s.TypeNo, 100);
    EXPECT_FALSE(RetrieveScriptInfo(path(QStringLiteral("missing.aiscrt")), s));
}

TEST_F(ScriptFilesTest, AWrittenScriptReadsBackTheSame) {
    ScriptType s;
    s.PublicName = QStringLiteral("Tone of voice");
    s.Name = QStringLiteral("TONE");
    // This break is a bare "\n" and comes back as "\r\n", so the description is compared with a
    // literal below. The multiple task already uses "\r\n" and must return unchanged.
    s.Description = QStringLiteral("Two\nlines");
    s.Role = QStringLiteral("$ROLE$");
    s.MultipleTask = QStringLiteral("For each <n> document, rate its tone.\r\nOne line each.");
    s.SingleTask = QStringLiteral("Rate the tone of this document.");
    s.Warning = QStringLiteral("Needs a large model");
    s.SingleLine = true;
    s.Blocksize = 3000;
    s.Variable = kNominalType;
    s.VariableName = QStringLiteral("TONE");
    s.ValueLabels = QStringLiteral("Positive\r\nNegative");
    const QString file = path(QStringLiteral("Tone of voice.aiscrt"));
    ASSERT_TRUE(WriteScript(file, s));
    // The lines are checked by position, which fixes the order of the keys as well as their text:
    // Name first, Description third, Variable tenth.
    const QStringList lines = QString::fromUtf8(readFile(file)).split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.value(0), QStringLiteral("Name=TONE"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Description=Two</n>lines"));
    EXPECT_EQ(lines.value(9), QStringLiteral("Variable=Nominal/Ordinal"));
    ScriptType back;
    ASSERT_TRUE(RetrieveScriptInfo(file, back));
    EXPECT_EQ(back.PublicName, s.PublicName);
    EXPECT_EQ(back.Description, QStringLiteral("Two\r\nlines"));
    EXPECT_EQ(back.MultipleTask, s.MultipleTask);
    EXPECT_EQ(back.ValueLabels, s.ValueLabels);
    EXPECT_EQ(back.Blocksize, 3000);
    EXPECT_TRUE(back.SingleLine);
    // WriteScript reports failure when the folder does not exist and does not create it.
    EXPECT_FALSE(WriteScript(path(QStringLiteral("no/such/folder/x.aiscrt")), s));
}

TEST(ScriptEditing, SaveNeedsNamesInstructionsAndLabels) {
    // This record passes, and each case below alters a copy of it, so a refusal can come only from
    // that one change.
    ScriptType ok;
    ok.PublicName = QStringLiteral("Tones");
    ok.Name = QStringLiteral("TONE");
    // Twenty characters is just enough for an instruction. The case with 19 letters and a space is
    // also 20 long but is refused, so the length counts after trimming.
    ok.MultipleTask = QString(20, u'm');
    ok.SingleTask = QString(20, u's');
    struct Case {
        const char* what;
        std::function<void(ScriptType&)> change;
        bool can;
    };
    // " Tone " counts as 4 characters once trimmed, which is too short for the descriptive name,
    // though 4 are enough for the short name "TONE". The blank line after "Yes" does not count as
    // a second label.
    const Case cases[] = {
        {"all there", [](ScriptType&) {}, true},
        {"descriptive name of 4", [](ScriptType& s) { s.PublicName = QStringLiteral(" Tone "); }, false},
        {"short name of 3", [](ScriptType& s) { s.Name = QStringLiteral("TON"); }, false},
        {"instruction of 19", [](ScriptType& s) { s.SingleTask = QString(19, u's') + u' '; }, false},
        {"nominal with one label", [](ScriptType& s) {
             s.Variable = kNominalType;
             s.ValueLabels = QStringLiteral("Yes\n\n");
         }, false},
        {"nominal with two labels", [](ScriptType& s) {
             s.Variable = kNominalType;
             s.ValueLabels = QStringLiteral("Yes\nNo");
         }, true},
    };
    for (const Case& c : cases) {
        ScriptType s = ok;
        c.change(s);
        EXPECT_EQ(CanSave(s), c.can) << c.what;
    }
    // Forbidden characters are removed without leaving a space, so "A/B" becomes "AB".
    for (QChar c : QStringLiteral("\"*/:<>?\\|")) EXPECT_TRUE(IsForbiddenNameChar(c)) << int(c.unicode());
    EXPECT_EQ(CleanPublicName(QStringLiteral("What? A/B: \"x\"")), QStringLiteral("What AB x"));
}

TEST_F(ScriptFilesTest, UncheckedScriptsMoveToOthersAndBack) {
    // The path ends with a slash because file names are appended to it directly.
    const QString folder = path(QStringLiteral("AI Scripts")) + u'/';
    write(QStringLiteral("AI Scripts/beta.aiscrt"), kComplete);
    write(QStringLiteral("AI Scripts/Alpha.aiscrt"), kComplete);
    write(QStringLiteral("AI Scripts/notes.txt"), "not a script");
    write(QStringLiteral("AI Scripts/others/Gamma.aiscrt"), kComplete);
    // The text file is left out, which leaves three entries. Gamma is found although its folder is
    // spelled "others" in lower case, and ScriptFile must return that spelling for the path to
    // work where letter case matters.
    const QVector<ScriptEntry> listed = ListScripts(folder);
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(listed[1].name, QStringLiteral("beta"));
    EXPECT_EQ(listed[2].name, QStringLiteral("Gamma"));
    EXPECT_TRUE(listed[0].shown && listed[1].shown && !listed[2].shown);
    EXPECT_EQ(ScriptFile(folder, listed[2]), folder + QStringLiteral("others/Gamma.aiscrt"));

    // Hiding beta uses the "others" folder already there; showing Gamma brings it back.
    EXPECT_TRUE(ApplySelection(folder, {{"Alpha", true}, {"beta", false}, {"Gamma", true}}).isEmpty());
    // The names are sorted here so that the check does not depend on the order in which
    // ScriptNames returns them.
    QStringList shown = ScriptNames(folder);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Alpha", "Gamma"}));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("others/beta.aiscrt")));
    // Where the file system ignores letter case, both spellings find the same folder, so the two
    // are tested together. The check fails only if "Others" is found and "others" is not.
    EXPECT_FALSE(QDir(folder + QStringLiteral("Others")).exists() && !QDir(folder + QStringLiteral("others")).exists());

    // Without an "Others" folder one is made; a name already on the other side is not overwritten.
    const QString fresh = path(QStringLiteral("fresh")) + u'/';
    // The two files called Two hold different names inside, MINE and SPELL, so reading one back
    // later shows which of them is in the folder.
    write(QStringLiteral("fresh/One.aiscrt"), kComplete);
    write(QStringLiteral("fresh/Two.aiscrt"), "Name=MINE\nSingleTask=s\nMultipleTask=m\n");
    write(QStringLiteral("fresh/Others/Two.aiscrt"), kComplete);
    // The result lists the scripts that could not be moved. Two is blocked by its namesake, yet
    // One is still moved, so one conflict does not stop the rest.
    EXPECT_EQ(ApplySelection(fresh, {{"One", false}, {"Two", false}}), QStringList{QStringLiteral("Two")});
    EXPECT_TRUE(QFile::exists(fresh + QStringLiteral("Others/One.aiscrt")));
    ScriptType two;
    ASSERT_TRUE(RetrieveScriptInfo(fresh + QStringLiteral("Two.aiscrt"), two));
    EXPECT_EQ(two.Name, QStringLiteral("MINE")) << "the script stays where it was";
}

TEST_F(ScriptFilesTest, SavedQueriesKeepRoleAndTopicAsPlaceholders) {
    SavedQuery q;
    q.system = QStringLiteral("You are a Sociologist\nBe brief.");
    q.user = QStringLiteral("the data consist of harbour interviews\nList the themes.");
    q.engine = QStringLiteral("OpenAI");
    q.model = QStringLiteral("gpt-4o-mini");
    q.temperature = QStringLiteral("0.3");
    // The role is given with outer spaces and in another letter case, and still matches. The whole
    // phrase "You are a Sociologist" is replaced, not just the role, and likewise "the data
    // consist of harbour interviews" becomes $TOPIC$.
    const QString text = QueryFileText(q, QStringLiteral(" a sociologist "), QStringLiteral("harbour interviews"));
    EXPECT_EQ(text.split(QStringLiteral("\r\n")).mid(0, 4),
              (QStringList{"Lexmetra", "[RULE]", "System=$ROLE$</n>Be brief.", "User=$TOPIC$</n>List the themes."}));

    // The first role is in force when the query is written and the second when it is read, as if
    // the file had gone from one project to another.
    struct Case {
        const char* what;
        QString savedRole, loadRole;
        QString system, loaded;
    };
    // In the first case "You are a sociologist" is stored as a placeholder, which the reader fills
    // with its own role. With an empty role on reading, the opening words "You are " remain,
    // including the space.
    const Case cases[] = {
        {"another project's role", "a sociologist", "an economist", "You are a sociologist", "You are an economist"},
        {"no role where loaded", "a sociologist", "", "You are a sociologist", "You are "},
        // Nothing stands for an empty role: the prompt is kept as typed, not glued to a later role.
        {"no role where saved", "", "a nurse", "You are kind. You are quick.", "You are kind. You are quick."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavedQuery s;
        s.system = c.system;
        s.engine = QStringLiteral("Mistral");
        s.temperature = QStringLiteral("abc");
        const QString file = path(QStringLiteral("q.aiscr"));
        ASSERT_TRUE(WriteQuery(file, s, c.savedRole, QString()));
        SavedQuery back;
        ASSERT_TRUE(ReadQuery(file, c.loadRole, QString(), back));
        EXPECT_EQ(back.system, c.loaded);
        EXPECT_EQ(back.engine, QStringLiteral("Mistral"));
        EXPECT_EQ(back.temperature, QStringLiteral("abc")) << "the dialog decides whether it is a number";
    }

    // A file without the section, or damaged, loads nothing; a missing one cannot be read.
    SavedQuery none;
    ASSERT_TRUE(ReadQuery(write(QStringLiteral("bad.aiscr"), QByteArray("\xff\xfe[OTHER]\nSystem=x\n", 20)), "r", "t", none));
    // The System line stands under another section and is not picked up. ReadQuery still returns
    // true, so its result tells whether the file could be read, not whether a query was found.
    EXPECT_TRUE(none.system.isEmpty() && none.engine.isEmpty());
    EXPECT_FALSE(ReadQuery(path(QStringLiteral("gone.aiscr")), "r", "t", none));
    // Another extension is replaced, while one that differs just in letter case is kept as typed.
    EXPECT_EQ(QueryFileName(QStringLiteral("/a/b/query.txt")), QStringLiteral("/a/b/query.aiscr"));
    EXPECT_EQ(QueryFileName(QStringLiteral("/a/b/query.AISCR")), QStringLiteral("/a/b/query.AISCR"));
}

TEST_F(ScriptFilesTest, HistoriesKeepThirtyQuestionsNewestFirst) {
    // Question 1 goes out when number 31 comes in. The repeat of 31 adds nothing, and the last
    // entry pushes out question 2, leaving that entry plus questions 31 down to 3, which makes 30.
    QStringList h;
    for (int i = 1; i <= 31; ++i) AddToHistory(h, QStringLiteral("Question number %1?").arg(i));
    AddToHistory(h, QStringLiteral("  question NUMBER 31?  "));  // a repeat, letter case ignored
    AddToHistory(h, QStringLiteral("Two\nlines\tand a tab"));
    SaveHistory(QStringLiteral("AI Assistant"), h);
    const QStringList back = LoadHistory(QStringLiteral("AI Assistant"));
    ASSERT_EQ(back.size(), 30);
    EXPECT_EQ(back[0], QStringLiteral("Two\r\nlines and a tab"));
    EXPECT_EQ(back[1], QStringLiteral("Question number 31?"));
    EXPECT_EQ(back.last(), QStringLiteral("Question number 3?")) << "the oldest went out";
    // The newest entry is stored under the key "1". Its line break is kept as a dagger, which
    // LoadHistory turns back into "\r\n", whereas the tab became a space for good.
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("AI Assistant"), QStringLiteral("1"), QString()),
              QStringLiteral("Two\u2020lines and a tab"));
    EXPECT_TRUE(LoadHistory(QStringLiteral("AI Custom Queries")).isEmpty()) << "one history per purpose";

    // Empty and repeated entries written by hand are skipped on reading.
    KMisc::SetProgramOption(QStringLiteral("Mixed"), QStringLiteral("1"), QStringLiteral("  "));
    // Of two entries that differ just in letter case, the one with the lower number stays, in its
    // own spelling.
    KMisc::SetProgramOption(QStringLiteral("Mixed"), QStringLiteral("2"), QStringLiteral("Same one"));
    KMisc::SetProgramOption(QStringLiteral("Mixed"), QStringLiteral("3"), QStringLiteral("SAME ONE"));
    EXPECT_EQ(LoadHistory(QStringLiteral("Mixed")), QStringList{QStringLiteral("Same one")});
    // A caption is cut to 100 characters before the dots are added, so this one is 103 long. A
    // "\r\n" pair becomes a single dagger.
    EXPECT_EQ(HistoryCaption(QString(120, u'x')), QString(100, u'x') + QStringLiteral("..."));
    EXPECT_EQ(HistoryCaption(QStringLiteral("a\r\nb")), QStringLiteral("a\u2020b"));
}

TEST_F(ScriptFilesTest, TransformationTasksAndOptions) {
    const AIScriptFiles::ScriptType own = AITransform::OwnQuestionTask();
    // WithQuestion returns a filled copy and leaves the task it was given unchanged, so the
    // placeholder is still there for another question. $TOPIC$ stays unfilled in the copy.
    const AIScriptFiles::ScriptType asked = AITransform::WithQuestion(own, QStringLiteral("is it sunny?"));
    EXPECT_EQ(asked.SingleTask, QStringLiteral("$TOPIC$\nis it sunny?"));
    EXPECT_EQ(asked.MultipleTask, AITransform::OwnQuestionMultipleTask(QStringLiteral("is it sunny?")));
    EXPECT_TRUE(own.MultipleTask.contains(QStringLiteral("$QUESTION$"))) << "the next run asks its own question";
    EXPECT_EQ(AITransform::TypeLabel(own, true), QStringLiteral("of type [document]"));
    ScriptType s;
    s.TranslateVariable = QStringLiteral("Integer number");
    EXPECT_EQ(AITransform::TypeLabel(s, false), QStringLiteral("of type INTEGER NUMBER"));

    // The files are written out of order, so the sorted result cannot come from the order of
    // creation. The script in "Others" is not offered, and the entry for one's own question comes
    // after the scripts.
    write(QStringLiteral("scripts/zeta.aiscrt"), kComplete);
    write(QStringLiteral("scripts/Alpha.aiscrt"), kComplete);
    write(QStringLiteral("scripts/Others/hidden.aiscrt"), kComplete);
    EXPECT_EQ(AITransform::ScriptChoices(path(QStringLiteral("scripts")) + u'/'),
              (QStringList{"Alpha", "zeta", AITransform::kOwnQuestion}));

    // This read must come before WriteOptions, since it checks the values used when nothing has
    // been stored yet.
    const AITransform::Options defaults = AITransform::ReadOptions();
    EXPECT_EQ(defaults.script, QStringLiteral("Spell check / translate in specifed language"));
    EXPECT_TRUE(defaults.allCases);
    EXPECT_EQ(defaults.output, 2);
    // Each value differs from its default, so a field that was not stored would show up in the
    // read that follows.
    AITransform::WriteOptions({QStringLiteral("zeta"), false, 3});
    const AITransform::Options o = AITransform::ReadOptions();
    EXPECT_EQ(o.script, QStringLiteral("zeta"));
    EXPECT_FALSE(o.allCases);
    EXPECT_EQ(o.output, 3);
    // The number is set directly in the program options, bypassing WriteOptions, to show that the
    // check is made on reading: 3 came back as 3, but 9 falls back to 2.
    KMisc::SetProgramOption(QStringLiteral("AI"), QStringLiteral("Data output"), 9);
    EXPECT_EQ(AITransform::ReadOptions().output, 2) << "any other value reads as storing";
}

}  // namespace

}  // namespace ai_script_files_test
