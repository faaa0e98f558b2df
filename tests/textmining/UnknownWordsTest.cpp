// The semi-automatic spelling correction without its window: counting and merging the
// project's words, screening, what the two tabs show, the pending actions, the correction file
// and the replacement of corrected words in every document.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/DataModuleFixture.h"
#include "core/FastStringList.h"
#include "core/KMiscVariables.h"
#include "document/DocNotation.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/UnknownWords.h"

namespace unknown_words_test {

using namespace UnknownWords;

namespace {

// Renders the list as word=tag strings in list order, so one comparison checks spelling, count and
// sort order together.
QStringList Entries(const FastStringList& w) {
    QStringList out;
    for (int i = 0; i < w.Count(); ++i) out << w.Strings(i) + u'=' + QString::number(w.Tag(i));
    return out;
}

// Braces follow the field order of TUnknownRow: word, replacement, frequency, score, tagged.
// Reordering those fields would change the meaning of each table built here.
TUnknownRow Row(const char* word, const char* replacement, qint64 freq, int score, bool tagged = false) {
    return {QString::fromUtf8(word), QString::fromUtf8(replacement), freq, score, tagged};
}

// Shown gives indexes into t.rows, not words, so the result also pins the order in which a tab
// lists its rows.
QStringList Words(const TCorrectionTable& t, TTab tab) {
    QStringList out;
    for (int i : t.Shown(tab)) out << t.rows[size_t(i)].word;
    return out;
}

// A file that cannot be opened gives an empty array, so a missing file and an empty one look the
// same to the caller.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Digits and the apostrophe end a run of letters: "teh2teh" counts teh twice, "café's" gives café
// and s, and "42" gives nothing. With the separate "teh" that makes 3, while "Teh" keeps its own
// entry, since merging by case is left to BuildWordList.
TEST(UnknownWordsCountTest, RunsOfLettersAreCountedWithTheirCase) {
    QHash<QString, qint64> counts;
    CountWords(QStringLiteral("Teh teh, teh2teh! café's 42"), counts);
    EXPECT_EQ(counts.value("teh"), 3);
    EXPECT_EQ(counts.value("Teh"), 1);
    EXPECT_EQ(counts.value(QStringLiteral("café")), 1);
    EXPECT_EQ(counts.value("s"), 1);
    EXPECT_EQ(counts.size(), 4);
}

// BuildWordList adds up the counts of spellings that differ only in case and keeps one spelling. A
// dictionary spelling beats a more frequent one: Paris 1, paris 9 and PARIS 2 become Paris=12.
// Without one, the larger count decides, and at 2 against 2 "Teh" stays. The result is ordered by
// falling count, then by text, so a=2 precedes b=2.
TEST(UnknownWordsCountTest, VariantsMergeIntoTheDictionaryOrTheMoreFrequentSpelling) {
    THvSpeller speller(true);
    speller.AddWords(QStringLiteral("Paris\nthe\n"), true);
    struct Case {
        const char* name;
        QHash<QString, qint64> counts;
        QStringList entries;
    };
    const std::vector<Case> cases = {
        {"MoreFrequentWins", {{"Teh", 1}, {"teh", 3}}, {"teh=4"}},
        {"MoreFrequentWinsEitherWay", {{"Teh", 5}, {"teh", 3}}, {"Teh=8"}},
        {"TieKeepsTheLaterSpelling", {{"Teh", 2}, {"teh", 2}}, {"Teh=4"}},
        {"DictionarySpellingWins", {{"Paris", 1}, {"paris", 9}, {"PARIS", 2}}, {"Paris=12"}},
        {"OrderByCountThenOrdinal", {{"b", 2}, {"a", 2}, {"c", 5}}, {"c=5", "a=2", "b=2"}},
    };
    for (const Case& c : cases) {
        FastStringList w;
        BuildWordList(c.counts, speller, w);
        EXPECT_EQ(Entries(w), c.entries) << c.name;
    }
}

TEST(UnknownWordsCountTest, FrequentLimitGrowsWhileWordsOccurTenTimes) {
    // Builds a list whose tags are the given counts, in the given order. The list is held by a
    // unique_ptr, and the temporary lives until the end of the full expression, so *list(...)
    // stays valid during the call to FrequentLimit.
    auto list = [](std::vector<int> counts) {
        auto w = std::make_unique<FastStringList>();
        for (size_t i = 0; i < counts.size(); ++i) w->AddTagged(QStringLiteral("w%1").arg(i), counts[i]);
        return w;
    };
    std::vector<int> thirty(30, 1);
    EXPECT_EQ(FrequentLimit(*list(thirty)), 3);  // position 3 occurs once: M stays |W|/10
    // Only the first seven of the thirty words become frequent. The limit therefore starts at
    // 30/10 = 3, grows, and stops at 6, before the ceiling of 30/3 = 10 can play a part.
    for (int i = 0; i < 7; ++i) thirty[size_t(i)] = 50;
    EXPECT_EQ(FrequentLimit(*list(thirty)), 6);  // positions 3..6 occur 10 times or more
    // With every count at 20 no word stops the growth, so only the ceiling ends it.
    std::fill(thirty.begin(), thirty.end(), 20);
    EXPECT_EQ(FrequentLimit(*list(thirty)), 10);  // at most |W|/3
    // An empty list must give 0 without reading an entry.
    EXPECT_EQ(FrequentLimit(*list({})), 0);
}

// STORM is known through "storm" and lONDON through "London". NASA is known as it stands in the
// dictionary, but Nasa is not, because neither "Nasa" nor "nasa" is there. Capitals in the
// dictionary are thus significant, while those of the text are forgiven in these forms.
TEST(UnknownWordsCountTest, AWordIsKnownInItsLowerOrInitialCapitalForm) {
    THvSpeller speller(true);
    speller.AddWords(QStringLiteral("storm\nLondon\nNASA\n"), true);
    const std::vector<std::pair<QString, bool>> cases = {
        {"storm", false}, {"Storm", false}, {"STORM", false}, {"London", false}, {"LONDON", false},
        {"london", false}, {"NASA", false},  {"Nasa", true},   {"stormy", true}, {"lONDON", false},
    };
    for (const auto& [word, unknown] : cases) EXPECT_EQ(IsUnknownWord(speller, word), unknown) << word.toStdString();
    // The letters after the first are lowered, not just the first one raised. A word of one letter
    // comes back unchanged.
    EXPECT_EQ(InitialCap("lONDON"), "London");
    EXPECT_EQ(InitialCap("x"), "x");
}

TEST(UnknownWordsScreenTest, UnknownWordsGetRowsAndPendingWordsAreLeftOut) {
    THvSpeller speller(true);
    speller.AddWords(QStringLiteral("the\nharbour\nstorm\nwind\nboat\n"), true);
    speller.SetPhonetic(true);
    QHash<QString, qint64> counts = {{"the", 40}, {"storm", 12}, {"harbour", 9}, {"harbuor", 2},
                                     {"zzqx", 1},  {"wind", 5},   {"boaat", 1}};
    FastStringList w;
    BuildWordList(counts, speller, w);
    TCorrectionTable t;
    // The third argument names words that already have a pending action. It is matched without
    // regard to case, so "BOAAT" keeps "boaat" out of both the unknown words and the rows.
    t.Screen(speller, w, {"BOAAT"});
    QStringList unknown;
    for (const auto& [word, f] : t.unknown) unknown << word;
    // Sorted here so that the check does not depend on the order in which Screen collects the
    // unknown words.
    unknown.sort();
    EXPECT_EQ(unknown, (QStringList{"harbuor", "zzqx"}));
    // SupListNo gives the index of a word's row, or -1 without one, so it must be checked before
    // it is used as an index.
    const int harbuor = t.SupListNo("harbuor");
    ASSERT_GE(harbuor, 0);
    EXPECT_EQ(t.rows[size_t(harbuor)].replacement, "harbour");
    EXPECT_EQ(t.rows[size_t(harbuor)].freq, 2);
    // Without any suggestion: a row with score 0, shown under "Remaining".
    const int zzqx = t.SupListNo("zzqx");
    ASSERT_GE(zzqx, 0);
    EXPECT_EQ(t.rows[size_t(zzqx)].replacement, "");
    EXPECT_EQ(t.rows[size_t(zzqx)].score, 0);
    EXPECT_TRUE(Words(t, TTab::Remaining).contains("zzqx"));
    EXPECT_FALSE(Words(t, TTab::Best).contains("zzqx"));
    EXPECT_EQ(t.SupListNo("boaat"), -1);
}

// A row is on the best tab when it is untagged, has a replacement and reaches minScore; 75 is
// enough for "recieve" at a minimum of 75. "wierd" is tagged and "nil" has frequency 0, so both
// stay under Remaining despite scores of 95 and 99. Neither tab shows the single letter "q", nor
// "the", which is itself proposed for "teh".
TEST(UnknownWordsTableTest, TabsFollowScoreTagCaseFilterAndProposals) {
    TCorrectionTable t;
    t.rows = {Row("teh", "the", 4, 90),         Row("Teh", "The", 1, 80),     Row("recieve", "receive", 2, 75),
              Row("adress", "Address", 2, 88),  Row("zzqx", "", 3, 0),        Row("q", "", 1, 0),
              Row("the", "", 9, 0),             Row("wierd", "weird", 1, 95, true), Row("nil", "nul", 0, 99)};
    // The case filter applies to both tabs. It looks at the replacement as well as the word:
    // "adress" is lower case, but its proposal "Address" puts it under UpperMixed. Raising the
    // minimum to 90 moves "Teh", "recieve" and "adress" to Remaining, in row order.
    for (const auto& [minScore, show, best, remaining] :
         std::vector<std::tuple<int, TCases, QStringList, QStringList>>{
             {75, TCases::Any, {"teh", "Teh", "recieve", "adress"}, {"zzqx", "wierd", "nil"}},
             {90, TCases::Any, {"teh"}, {"Teh", "recieve", "adress", "zzqx", "wierd", "nil"}},
             {75, TCases::Lower, {"teh", "recieve"}, {"zzqx", "wierd", "nil"}},
             {75, TCases::UpperMixed, {"Teh", "adress"}, {}},
         }) {
        t.minScore = minScore;
        t.casesToShow = show;
        EXPECT_EQ(Words(t, TTab::Best), best) << minScore << " " << int(show);
        EXPECT_EQ(Words(t, TTab::Remaining), remaining) << minScore << " " << int(show);
    }
}

TEST(UnknownWordsActionTest, ActionsTagRowsAndRemovingThemPutsRowsBack) {
    TCorrectionTable t;
    t.rows = {Row("teh", "the", 4, 90), Row("zzqx", "", 3, 0), Row("wierd", "weird", 2, 95)};
    // The word "gone" has a frequency here but no row, which is the state needed further down,
    // when removing its action has to create one.
    t.unknown = {{"teh", 4}, {"zzqx", 3}, {"wierd", 2}, {"gone", 7}};
    t.Ignore({"teh"}, TTab::Best);
    t.Ignore({"zzqx"}, TTab::Remaining);
    t.AddToDictionary({"wierd"});
    // A word may have several pending actions at once: "wierd" is now both added to the dictionary
    // and replaced, and the actions stay in the order they were given.
    t.Replace("wierd", "weird");
    EXPECT_EQ(t.actions, (QStringList{"IGNORE: teh", "IGNORE: zzqx", "ADD WORD: wierd", "REPLACE: wierd -> weird"}));
    EXPECT_TRUE(t.rows[0].tagged);   // ignored on the best tab
    EXPECT_FALSE(t.rows[1].tagged);  // ignored on the remaining tab: shows again
    EXPECT_TRUE(t.rows[2].tagged);
    // Nothing is left on the best tab: "teh" and "wierd" are tagged, and "zzqx" has no
    // replacement.
    EXPECT_EQ(Words(t, TTab::Best), QStringList());

    // A replacement typed in the dialog: the row takes it with its score; a new word is added.
    t.SetReplacement("zzqx", "zz", 3);
    EXPECT_EQ(t.rows[1].replacement, "zz");
    EXPECT_EQ(t.rows[1].score, 50);
    EXPECT_TRUE(t.rows[1].tagged);
    // The third argument becomes the frequency of the new row. SetReplacement tags or adds rows
    // but appends no action, so the list still holds four entries when the next two are appended.
    t.SetReplacement("novel", "navel", 5);
    ASSERT_EQ(t.rows.size(), 4u);
    EXPECT_EQ(t.rows[3].freq, 5);

    // Removing a replace action shows its row again, untagged, with the action's replacement;
    // an ignore action's row is untagged; a word the search no longer knows is added.
    t.actions << "REPLACE: gone -> went" << "REPLACE: fresh -> new";
    // The numbers are positions in the list as it stands before the call, in any order. Of the six
    // actions, 1 and 2 remain. Deleting one by one in the given order, without allowing for the
    // shift, would hit the wrong entries after the first.
    t.RemoveActions({3, 0, 4, 5});
    EXPECT_EQ(t.actions, (QStringList{"IGNORE: zzqx", "ADD WORD: wierd"}));
    EXPECT_FALSE(t.rows[0].tagged);
    EXPECT_FALSE(t.rows[2].tagged);
    EXPECT_EQ(t.rows[2].replacement, "weird");
    const int gone = t.SupListNo("gone");
    ASSERT_GE(gone, 0);
    // The frequency of a row that is put back comes from the unknown words, where "gone" has 7.
    // "fresh" is not among them, so its row gets 1.
    EXPECT_EQ(t.rows[size_t(gone)].freq, 7);
    EXPECT_EQ(t.rows[size_t(gone)].replacement, "went");
    const int fresh = t.SupListNo("fresh");
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(t.rows[size_t(fresh)].freq, 1);
}

// Only a replace action yields a pending word; ignore and add actions give an empty string. Blanks
// around the word are trimmed but those inside are kept, so "  a b " becomes "a b". The blank
// after "REPLACE:" belongs to the prefix, which is why "REPLACE:x" is not recognised.
TEST(UnknownWordsActionTest, PendingWordsAndActionTexts) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"REPLACE: teh -> the", "teh"}, {"IGNORE: teh", ""}, {"ADD WORD: teh", ""}, {"REPLACE:  a b  -> c", "a b"}};
    for (const auto& [action, word] : cases) EXPECT_EQ(PendingWordOf(action), word) << action.toStdString();
    QString w, r;
    EXPECT_TRUE(SplitReplaceAction("REPLACE: teh -> the", w, r));
    EXPECT_EQ(w + "|" + r, "teh|the");
    EXPECT_FALSE(SplitReplaceAction("IGNORE: teh", w, r));
    EXPECT_TRUE(IsAddAction("ADD WORD: x"));
    EXPECT_FALSE(IsReplaceAction("REPLACE:x"));
}

TEST(UnknownWordsActionTest, PerformingActionsWritesTheCorrectionFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Autocorrect.usr");
    TCorrectionTable t;
    t.autocorrect = LoadAutocorrect(file);  // absent: empty
    EXPECT_TRUE(t.autocorrect.isEmpty());
    t.actions = {"IGNORE: a", "ADD WORD: Zorb", "REPLACE: teh -> the", "REPLACE: paris -> Paris"};
    QStringList added;
    // TakeActions empties the list, hands each word to be added to the callback and returns the
    // replacements from last to first. It also enters them in t.autocorrect, which is why the save
    // below writes both. The ignore action leaves no trace in any of these.
    const auto replacements = t.TakeActions([&](const QString& w) { added << w; });
    EXPECT_TRUE(t.actions.isEmpty());
    EXPECT_EQ(added, QStringList{"Zorb"});
    ASSERT_EQ(replacements.size(), 2);
    EXPECT_EQ(replacements[0].first, "paris");  // last action first
    EXPECT_EQ(replacements[1].first, "teh");
    ASSERT_TRUE(SaveAutocorrect(file, t.autocorrect));
    // One correction per line, word and replacement parted by a tab, with a UTF-8 mark in front
    // and CR LF at each end. The lines are sorted, so "paris" precedes "teh" although it was
    // entered last.
    EXPECT_EQ(ReadAll(file), QByteArray("\xEF\xBB\xBFparis\tParis\r\nteh\tthe\r\n"));

    // A new correction for a word replaces its earlier line; the file is read back sorted.
    QStringList lines = LoadAutocorrect(file);
    // The word before the tab is the key: "teh" is overwritten in place instead of getting a
    // second line, and "Apple" is inserted where the sort order wants it, at the front.
    SetCorrection(lines, "teh", "tea");
    SetCorrection(lines, "Apple", "apple");
    EXPECT_EQ(lines, (QStringList{"Apple\tapple", "paris\tParis", "teh\ttea"}));

    // Prior corrections: lines naming words of the list, the most frequent word left out.
    TCorrectionTable again;
    again.autocorrect = lines;
    again.rows = {Row("teh", "ten", 3, 80), Row("other", "", 1, 0)};
    FastStringList w;
    w.AddTagged("paris", 9);
    w.AddTagged("teh", 3);
    w.AddTagged("other", 1);
    // Of the three stored corrections only "teh" counts. "Apple" is not in the word list, and
    // "paris", with 9 occurrences, is the most frequent word and is left out.
    EXPECT_EQ(again.PriorCorrections(w), 1);
    again.ApplyPriorCorrections();
    // The stored correction "tea" wins over "ten", the replacement suggested in the row.
    EXPECT_EQ(again.actions, QStringList{"REPLACE: teh -> tea"});
    EXPECT_TRUE(again.rows[0].tagged);
    EXPECT_FALSE(again.rows[1].tagged);
}

// The arguments after the text are match case and whole cell. The search starts below the current
// row, wraps at the end and stops before reaching the current row again. From row 1 it visits 2
// and then 0, so "the" is found in the second column of row 0. It gives -1 when no other row
// matches.
TEST(UnknownWordsFindTest, FindInTableWrapsAndSkipsTheCurrentRow) {
    const std::vector<QStringList> grid = {{"teh", "the"}, {"Adress", "address"}, {"wierd", "weird"}};
    auto cells = [&](int r) { return grid[size_t(r)]; };
    EXPECT_EQ(FindInTable(3, 0, cells, "ADDR", false, false), 1);
    EXPECT_EQ(FindInTable(3, 1, cells, "the", false, false), 0);    // wraps to the top
    EXPECT_EQ(FindInTable(3, 1, cells, "adress", false, false), -1);  // only the current row has it
    EXPECT_EQ(FindInTable(3, 2, cells, "adress", true, false), -1);   // case must match
    EXPECT_EQ(FindInTable(3, 2, cells, "Adress", true, true), 1);
    EXPECT_EQ(FindInTable(3, 2, cells, "addr", false, true), -1);     // whole cell
}

// The second argument is the model: its capitals are laid over the first. A lower-case model also
// lowers the text, so "Paris" after "paris" becomes "paris". A correction that changes only the
// case would be undone by this, so the document replacement below must treat it differently.
TEST(UnknownWordsReplaceTest, MatchCasesFollowsTheModel) {
    struct Case {
        QString text, model, result;
    };
    const std::vector<Case> cases = {
        {"the", "teh", "the"},     {"the", "Teh", "The"},   {"the", "TEH", "THE"},   {"the", "tEH", "the"},
        {"Paris", "paris", "paris"}, {"Paris", "Paris", "Paris"}, {"x", "1abc", "X"}, {"", "Abc", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(MatchCases(c.text, c.model), c.result) << c.model.toStdString();
}

// Only whole words match, so "tehx" stays. A lower-case replacement takes on the capitals of each
// occurrence, while one with capitals of its own is used as written: both "usa" and "Usa" become
// "USA". Pairs are applied in turn on the changed text, so "teh" becomes "the" and then "a", which
// counts as 2. An occurrence already spelled right is counted too: "Paris" is one of the 4.
TEST(UnknownWordsReplaceTest, ReplacementFollowsEachOccurrenceAndKeepsCodings) {
    struct Case {
        const char* name;
        QString text;
        QList<QPair<QString, QString>> replacements;
        QString result;
        int count;
    };
    const std::vector<Case> cases = {
        {"CaseCarriesOver", "teh Teh TEH tehx", {{"teh", "the"}}, "the The THE tehx", 3},
        {"CaseOnlyCorrection", "paris PARIS pAris Paris", {{"paris", "Paris"}}, "Paris Paris Paris Paris", 4},
        {"StandInWordIsLeftAlone", "XYZABC paris", {{"paris", "Paris"}}, "XYZABC Paris", 1},
        {"CapitalReplacement", "usa Usa", {{"usa", "USA"}}, "USA USA", 2},
        {"InOrder", "teh cat", {{"teh", "the"}, {"the", "a"}}, "a cat", 2},
        {"NothingToDo", "the cat", {{"teh", "the"}}, "the cat", 0},
    };
    for (const Case& c : cases) {
        richtext::RichText rt;
        rt.InsertText(c.text);
        // Clears the flag after filling the document, so that Modified below reports only what the
        // replacement did.
        rt.SetModified(false);
        EXPECT_EQ(ReplaceWordsInDocument(rt, c.replacements), c.count) << c.name;
        EXPECT_EQ(rt.Text(), c.result) << c.name;
        EXPECT_EQ(rt.Modified(), c.count > 0) << c.name;
    }
    richtext::RichText rt;
    // Both words touch the edge of a coding, and "there" is two letters longer than "teh". The end
    // markers must move with the text, otherwise a coding would lose its last letters.
    doctest::build(rt, QStringLiteral("<Ateh>A and <Bsome TEH>B"));
    EXPECT_EQ(ReplaceWordsInDocument(rt, {{"teh", "there"}}), 2);
    const auto spans = rt.Bookmarks();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(rt.TextRange(spans[0].textStart(), spans[0].endMarker - spans[0].textStart()), "there");
    EXPECT_EQ(rt.TextRange(spans[1].textStart(), spans[1].endMarker - spans[1].textStart()), "some THERE");
}

// Holds three cases with two document variables. The filter hides K3, which also contains the
// word, so a replacement that respected the filter would find one occurrence in TEXT instead of
// two.
class ReplaceAllCasesTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        // Must come first: dm, used by the lines below, is set up by the base fixture.
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL;NOTE,BINARY,10,NULL;AGE,INTEGER,4",
                  {{"K1", doc("teh storm"), doc("Teh note"), 1},
                   {"K2", doc("calm sea"), QVariant(), 2},
                   {"K3", doc("TEH end"), doc("nothing"), 3}});
        // The fields are plain binary columns; this call declares them as document variables.
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsDocument("NOTE", QString());
        dm->Table1.SetFilter("AGE<>3");
        dm->Table1.SetFiltered(true);
        dm->Table1.First();
    }
    // Gives the text as RTF bytes, the form in which the fixture stores its documents.
    static QByteArray doc(const QString& text) {
        richtext::RichText rt;
        rt.InsertText(text);
        return rt.SaveToRtf();
    }
    // Reads one variable from every case in table order. The filter is switched off for the
    // reading, since K3 would otherwise be missing, and then put back as it was. A null field,
    // such as NOTE in K2, gives an empty text.
    QStringList texts(const char* variable) {
        QStringList out;
        TAdsTable& t = dm->Table1;
        const bool filtered = t.Filtered();
        t.SetFiltered(false);
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            rt.LoadFromBytes(static_cast<TBlobField*>(t.FieldByName(variable))->AsBytes(), richtext::LoadFormat::Auto);
            out << rt.Text();
        }
        t.SetFiltered(filtered);
        return out;
    }
};

TEST_F(ReplaceAllCasesTest, EveryCaseWhateverTheFilterOnlyTheTickedVariables) {
    // "teh storm" in K1 and the hidden "TEH end" in K3 give two replacements in two documents.
    // "Teh note" in K1 stays, because NOTE is not among the variables passed.
    const TReplaceResult r = ReplaceWordsAllCases(dm->Table1, nullptr, {"TEXT"}, {{"teh", "the"}});
    EXPECT_EQ(r.replacements, 2);
    EXPECT_EQ(r.documentsChanged, 2);
    EXPECT_EQ(texts("TEXT"), (QStringList{"the storm", "calm sea", "THE end"}));
    EXPECT_EQ(texts("NOTE"), (QStringList{"Teh note", "", "nothing"}));
    // The filter is back on, the case shown is the first again.
    EXPECT_TRUE(dm->Table1.Filtered());
    EXPECT_EQ(dm->Table1.AdsGetRecordNum(), 1u);
}

}  // namespace unknown_words_test
