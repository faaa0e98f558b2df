// The AI coding of open-ended answers against the scripted server: answers cut into blocks,
// a long run that fails halfway and is resumed without losing or doubling an answer, replies
// that cannot be used reported by answer number, the preview's counts checked against a count
// made here from the same replies, and "Apply" with its undo checked on the case table and the
// codebook.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include "AITestSupport.h"
#include "ai/AIOpenEnded.h"
#include "ai/AIScripts.h"
#include "ai/CodingPreview.h"
#include "codebook/Codebook.h"
#include "codebook/CodeDefinition.h"
#include "core/VariableFixture.h"
#include "document/DocumentEditing.h"
#include "platform/richtext/RichText.h"

namespace ai_open_ended_test {

namespace {

using namespace AIOpenEnded;
using codebook::CodeItem;

// Takes the content of the last message, which is where the text to be coded stands. A body that
// is not JSON leads to an empty array and so to an empty string, not to a crash.
QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

// The answer numbers a request sent.
QList<qint64> NumbersSent(const FakeLlmServer::Request& r) {
    QList<qint64> out;
    // MultilineOption lets ^ match at the start of every line and not just of the whole text. The
    // tab is part of the pattern, so a number in angle brackets elsewhere in the prompt is not
    // taken for an answer: "<12>\tgood" gives 12.
    static const QRegularExpression line(QStringLiteral("^<(\\d+)>\\t"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(UserOf(r));
    while (it.hasNext()) out << it.next().captured(1).toLongLong();
    return out;
}

// What the scripted model answers for an answer: by its number, so that the test can count.
QString AnswerText(qint64 n) {
    // The remainder by 4 ties this function to ReplyFor and ExpectedCodes. A change to one case
    // must be made in all three, or the counts no longer agree. Remainder 1 has a line break on
    // purpose, to show how a break travels through the request.
    switch (n % 4) {
    case 0: return QStringLiteral("the price is high");
    case 1: return QStringLiteral("kind staff\nand a fair price");
    case 2: return QStringLiteral("it came late");
    default: return QStringLiteral("nothing to say");
    }
}
// The raw reply as a model would write it, with several codes parted by a semicolon. ExpectedCodes
// gives what the run should make of it.
QString ReplyFor(qint64 n) {
    switch (n % 4) {
    case 0: return QStringLiteral("Price");
    case 1: return QStringLiteral("Staff; Price");
    case 2: return QStringLiteral("Delivery");  // no category: becomes "Other"
    default: return QStringLiteral("No response");
    }
}
// The order within a list matters, because the lists are compared as a whole: answer 5 has
// remainder 1 and must give Staff before Price.
QStringList ExpectedCodes(qint64 n) {
    switch (n % 4) {
    case 0: return {"Price"};
    case 1: return {"Staff", "Price"};
    case 2: return {"Other"};
    default: return {"No response"};
    }
}

// Accepts control characters and the Unicode paragraph separator. An empty text also passes, which
// is what a coding that starts at the very beginning leaves in front of it.
bool OnlyMarks(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 32 || c == QChar(0x2029); });
}

// Numbers start at 1 while positions start at 0, so answer n stands at index n - 1.
QVector<Response> Answers(int count) {
    QVector<Response> out;
    for (int i = 1; i <= count; ++i) out.push_back({i, AnswerText(i)});
    return out;
}

// Sets up an engine that talks to the scripted server. For each coding request the handler works
// out a reply from the request itself and puts it at the front of the server's plan, so that the
// tests need not write out replies for thousands of answers. Other requests are served from what a
// test has queued.
class OpenEndedRunTest : public AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        // The scripts are state shared by the whole process, so they are reset before and after
        // each test.
        AIScripts::ResetAIScripts();
        services.AIServices[QStringLiteral("OpenAI")] = QStringLiteral("sk-open-ended-0123456789");
        // The engine is entered by hand, so no key store and no CheckInstalledServices call are
        // needed.
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}};
        engine = std::make_unique<TAIEngine>(services, clock);
        engine->client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
        // A classification request is answered line by line from its own data; `extra` adds
        // lines to the reply of a given request, `fail` answers one request with a status.
        server.onRequest = [this](const FakeLlmServer::Request& r) {
            ++seen;
            // Coding requests are known by this phrase of the prompt. If its wording changes, they
            // go unanswered here and the counters used as keys below stop moving.
            if (!UserOf(r).contains(QStringLiteral("Each of those responses are identified"))) return;
            ++classifications;
            if (fail.contains(classifications)) {
                // push_front puts the reply ahead of any that a test queued, so it answers this
                // very request.
                server.plan.push_front({fail.value(classifications), "{\"error\":\"no\"}"});
                return;
            }
            QStringList lines;
            for (qint64 n : NumbersSent(r)) lines << u'<' + QString::number(n) + QStringLiteral("> ") + ReplyFor(n);
            // value() gives an empty list for a request without an entry, which adds nothing.
            lines << extra.value(classifications);
            server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
        };
    }
    void TearDown() override {
        // The engine was built on services and clock, so it goes first, before the scripts and the
        // base fixture are cleaned up.
        engine.reset();
        AIScripts::ResetAIScripts();
        AIFixture::TearDown();
    }

    ScriptedUi ui;
    VirtualClock clock;
    FakeLlmServer server;
    TAIServiceList services;
    std::unique_ptr<TAIEngine> engine;
    int seen = 0, classifications = 0;
    // Both tables are keyed by the running number of the coding request, counted from 1 and across
    // passes: one gives the status to fail with, the other the lines to append.
    QHash<int, int> fail;
    QHash<int, QStringList> extra;
    // The name and its description, parted by a tab.
    const QStringList categories{"Price\tthe cost", "Staff\tthe people"};
};

TEST(OpenEndedBlocks, TwoHundredShortAnswersMakeBlocksOf75And75And50) {
    const QList<QStringList> blocks = SplitIntoBlocks(Answers(200));
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(blocks[0].size(), 75);
    EXPECT_EQ(blocks[1].size(), 75);
    EXPECT_EQ(blocks[2].size(), 50);
    // A line break inside an answer becomes a dagger, so that one answer stays one line. The
    // reading of numbers at line starts relies on this.
    EXPECT_EQ(blocks[0][0], QStringLiteral("<1>\tkind staff") + QChar(0x2020) + QStringLiteral("and a fair price"));
    EXPECT_EQ(blocks[2].last(), QStringLiteral("<200>\tthe price is high"));
    // Long answers close a block by its length first.
    QVector<Response> longOnes;
    for (int i = 1; i <= 5; ++i) longOnes.push_back({i, QString(6000, u'x')});
    const QList<QStringList> cut = SplitIntoBlocks(longOnes);
    // Two answers of 6000 characters fit into a block and a third does not, so five make blocks of
    // 2, 2 and 1, long before the count of 75 is reached.
    ASSERT_EQ(cut.size(), 3);
    EXPECT_EQ(cut[0].size(), 2);
    EXPECT_EQ(cut[2].size(), 1);
}

TEST_F(OpenEndedRunTest, ALongRunThatFailsHalfwayIsResumedWithoutLosingOrDoublingAnAnswer) {
    const int total = 2000;
    ClassificationRun run(Answers(total));
    // The counter goes on in the second pass with 11, so this entry strikes once and the resumed
    // run is not refused again.
    fail.insert(10, 401);  // the tenth block is refused: the run stops there
    // Block 3's reply also carries lines that cannot be used.
    extra.insert(3, {QStringLiteral("<1> Staff"), QStringLiteral("<99999> Price"),
                     QStringLiteral("Sure, here is the classification:")});
    // Block 2's reply names nothing for answer 80.
    server.onRequest = [this, inner = server.onRequest](const FakeLlmServer::Request& r) {
        inner(r);
        if (classifications == 2 && !server.plan.empty()) {
            // Answer 80 falls into block 2, which holds 76 to 150, and its remainder 0 makes the
            // reply "Price". Removing the name leaves a number with nothing after it.
            QByteArray& body = server.plan.front().body;
            body.replace("<80> Price", "<80> ");
        }
    };
    EXPECT_FALSE(run.Classify(*engine, QStringLiteral("Those text segments are answers"), categories, true));
    // Nine blocks that worked and the refused one: a 401 is not tried again, and the 17 blocks
    // after it are not sent.
    EXPECT_EQ(classifications, 10);
    // Nine blocks of 75 came back, less answer 80 whose reply was empty.
    EXPECT_EQ(run.Result().size(), 9 * 75 - 1);
    // 9 x 75 - 1 = 674 answers are settled, so 2000 - 674 = 1326 remain, among them answer 80 from
    // the middle of a block that otherwise worked.
    EXPECT_EQ(run.Pending().size(), total - (9 * 75 - 1));
    EXPECT_TRUE(run.Pending().contains(80));
    EXPECT_TRUE(run.Problems().contains(QStringLiteral("Answer 80: the reply could not be read: <80>")));
    EXPECT_TRUE(run.Problems().contains(QStringLiteral("Answer 1 was answered twice; the first reply was kept.")));
    EXPECT_TRUE(run.Problems().contains(
        QStringLiteral("Answer 99999 was not among the answers sent; its reply was left out.")));
    EXPECT_TRUE(run.Problems().contains(
        QStringLiteral("A reply line without an answer number was left out: Sure, here is the classification:")));

    // The second pass sends exactly the answers still pending.
    const QVector<qint64> pending = run.Pending();
    // The server keeps the requests of both passes, so the start of the second one is remembered.
    const qsizetype firstOfPass = server.requests.size();
    // A flag shared by the whole process. It is cleared so that the second pass does not begin
    // with a stop still pending.
    KMisc::StopRequested = false;
    EXPECT_TRUE(run.Classify(*engine, QStringLiteral("Those text segments are answers"), categories, true));
    QList<qint64> resent;
    for (qsizetype i = firstOfPass; i < server.requests.size(); ++i) resent << NumbersSent(server.requests[i]);
    // The lists are compared with their order, so an answer sent twice, left out or moved would
    // show.
    EXPECT_EQ(resent, QList<qint64>(pending.begin(), pending.end()));
    EXPECT_EQ(run.Passes(), 2);

    ASSERT_EQ(run.Result().size(), total);
    // ASSERT ends the test at the first wrong answer instead of reporting up to 2000. Answer 1
    // must still hold Staff and Price, although block 3 offered Staff alone.
    for (qint64 n = 1; n <= total; ++n) ASSERT_EQ(run.Result().value(n), ExpectedCodes(n)) << n;
    EXPECT_TRUE(run.AnyOther());
    EXPECT_TRUE(run.AnyNoResponse());
    EXPECT_TRUE(run.Pending().isEmpty());
}

TEST_F(OpenEndedRunTest, AFailedServiceKeepsThePartialResultWhenTheUserGoesOn) {
    TOpenEndedRun openEnded(*engine, Options{QStringLiteral("TEXT"), QStringLiteral("answers about a shop"), false,
                                             false, false, {"Price", "Staff"}});
    fail.insert(2, 503);  // "retry?" is answered No: the run stops after block 1
    int asked = 0;
    // Of 100 answers the first block settles 75, which leaves 25. Returning false declines another
    // pass, and Run still succeeds with what it has.
    openEnded.askResume = [&](int pendingCount, const QStringList&) {
        ++asked;
        EXPECT_EQ(pendingCount, 25);
        return false;
    };
    codebook::CodeTreeModel mainTree;
    auto* people = mainTree.AddItem(mainTree.Root(), {QStringLiteral("People"), true, 255, 0, false, {}});
    mainTree.AddItem(people, {QStringLiteral("Staff"), false, 255, 2, false, {"the people", {}, {}, {}, {}, {}}});
    mainTree.AddItem(people, {QStringLiteral("Price"), false, 255, 2, false, {"", {}, {}, {}, {}, {}}});
    mainTree.AddItem(people, {QStringLiteral("Unpicked"), false, 255, 2, false, {"", {}, {}, {}, {}, {}}});
    TCodingPreview preview;
    ASSERT_TRUE(openEnded.Run(Answers(100), 100, mainTree, preview));
    EXPECT_EQ(asked, 1);
    // The rows cover every answer, while the store holds just the 75 that were coded.
    EXPECT_EQ(preview.Rows().size(), 100);
    EXPECT_EQ(preview.Store().size(), 75);
    // Index 80 is answer 81, which was in the block that failed: it is shown, but without codes.
    EXPECT_TRUE(preview.Rows()[80].codes.isEmpty());
    // Existing codes: a copy of the codebook with the picked codes only.
    QStringList names;
    for (const CodeItem* item : preview.Tree().Items()) names << item->Name();
    // The codes stand in the order of the codebook, Staff before Price, although they were picked
    // the other way round. The category comes along because picked codes lie below it.
    EXPECT_EQ(names, (QStringList{"People", "Staff", "Price"}));
    EXPECT_FALSE(preview.EditableCodes);
}

TEST(PickedCodes, TreeWhereTheCodebookHasThemAndCategoryList) {
    codebook::CodeTreeModel book;
    CodeItem* places = book.AddItem(book.Root(), {QStringLiteral("Places"), true, 0, 0, false, {}});
    book.AddItem(places, {QStringLiteral("Sea"), false, 255, 2, false, {}});
    CodeItem* harbour = book.AddItem(places, {QStringLiteral("Harbour"), true, 0, 0, false, {}});
    book.AddItem(harbour, {QStringLiteral("Dock"), false, 0x00FF00, 2, false, {"at the quay", {}, {}, {}, {}, {}}});
    // A category that holds nothing but another empty category. With no code below it, it must not
    // turn up in a picked tree.
    CodeItem* empty = book.AddItem(places, {QStringLiteral("Empty"), true, 0, 0, false, {}});
    book.AddItem(empty, {QStringLiteral("Nested"), true, 0, 0, false, {}});
    CodeItem* moods = book.AddItem(book.Root(), {QStringLiteral("Moods"), true, 0, 0, false, {}});
    book.AddItem(moods, {QStringLiteral("Joy"), false, 255, 2, false, {}});
    // Writes a tree as one string per item, with a blank per level and a slash after a category.
    // Dock lies below Harbour and Places, so it gets two blanks. The root itself is not counted.
    const auto shapeOf = [](const codebook::CodeTreeModel& tree) {
        QStringList out;
        for (const CodeItem* item : tree.Items()) {
            int depth = 0;
            for (const CodeItem* p = item->Parent(); p && p != tree.Root(); p = p->Parent()) ++depth;
            out << QString(depth, u' ') + item->Name() + (item->IsCategory() ? QStringLiteral("/") : QString());
        }
        return out;
    };
    struct Case {
        QStringList picked;
        QStringList shape;
    };
    const Case cases[] = {
        // Letter case ignored; a category kept only for a picked code below it, however deep.
        {{"dock", "JOY"}, {"Places/", " Harbour/", "  Dock", "Moods/", " Joy"}},
        {{"Sea"}, {"Places/", " Sea"}},
        {{}, {}},
        {{"Unknown"}, {}},
    };
    for (const Case& c : cases) {
        codebook::CodeTreeModel tree;
        // The target tree starts with an item of its own, to show that PickedCodeTree empties it
        // first, even when nothing is picked.
        tree.AddItem(tree.Root(), {QStringLiteral("Left over"), true, 0, 0, false, {}});
        PickedCodeTree(book, c.picked, tree);
        EXPECT_EQ(shapeOf(tree), c.shape) << c.picked.join(u',').toStdString();
    }
    // A copied code keeps its colour and description.
    codebook::CodeTreeModel tree;
    PickedCodeTree(book, {QStringLiteral("Dock")}, tree);
    const CodeItem* dock = tree.FindItem(QStringLiteral("Dock"));
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->Color(), book.FindItem(QStringLiteral("Dock"))->Color());
    EXPECT_EQ(dock->Column(0), QStringLiteral("at the quay"));
    EXPECT_EQ(shapeOf(book).size(), 8) << "the codebook itself is untouched";

    // The category list of the picked codes, with or without their descriptions.
    book.AddItem(moods, {QStringLiteral("Calm"), false, 255, 2, false, {"quiet\r\nand still", {}, {}, {}, {}, {}}});
    const QStringList picked{QStringLiteral("Dock"), QStringLiteral("Joy"), QStringLiteral("Calm")};
    EXPECT_EQ(PickedCategories(picked, book, false), picked);
    // The carriage return and the line feed each become a blank, hence the two blanks in the
    // result, and the entry stays on one line. A code without a description keeps its tab, so the
    // format is the same for each entry.
    EXPECT_EQ(PickedCategories(picked, book, true),
              (QStringList{"Dock\tat the quay", "Joy\t", "Calm\tquiet  and still"}));
}

TEST_F(OpenEndedRunTest, TheWholeRunFillsThePreviewAndItsCountsMatchTheReplies) {
    TOpenEndedRun openEnded(*engine, Options{QStringLiteral("ANSWER"), QStringLiteral("answers about a shop"), false,
                                             true, false, {}});
    // The first proposal answers the opening request and the second the request made after Retry.
    // Neither prompt is a coding request, so they are taken from the plan in the order queued.
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("CAT: Cost DEF: money"))});
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("CAT: Price DEF: the cost\nCAT: Staff DEF: the people"))});
    int reviews = 0;
    openEnded.review = [&](QStringList& cats, QStringList& themes) {
        ++reviews;
        // Retry has the categories proposed again, so the callback runs twice. Without the counter
        // it would not know which proposal it is looking at.
        if (reviews == 1) {
            EXPECT_EQ(cats, QStringList{"Cost\tmoney"});
            return Review::Retry;
        }
        EXPECT_EQ(themes, (QStringList{"ANSWER", "\tPrice", "\tStaff"}));
        return Review::Apply;
    };
    TCodingPreview preview;
    const QVector<Response> answers = Answers(200);
    // 250 cases passed the filter; 50 of them had codings and were left out.
    const codebook::CodeTreeModel noCodes;
    // The second argument is the base for the percentages: 50 of 250 cases are 20%, where the 200
    // answers alone would give 25%.
    ASSERT_TRUE(openEnded.Run(answers, 250, noCodes, preview));
    EXPECT_EQ(reviews, 2);
    EXPECT_EQ(classifications, 3);
    EXPECT_TRUE(preview.EditableCodes);

    // The count made here from the same replies.
    QMap<QString, int> expected;
    int priceOrStaff = 0;
    for (const Response& r : answers) {
        const QStringList codes = ExpectedCodes(r.number);
        for (const QString& c : codes) ++expected[c];
        // A category counts a row once, even if the row holds two of its codes. Price has 100 rows
        // and Staff 50, but those 50 also hold Price, so the category stands at 100 and not at
        // 150.
        if (codes.contains("Price") || codes.contains("Staff")) ++priceOrStaff;
    }
    QStringList shown;
    for (const CodeItem* item : preview.Tree().Items()) {
        const TCodingPreview::Stat s = preview.StatOf(item);
        // An item without a statistic is written by its name alone. That tells the top item from
        // the category of the same name just below it.
        shown << item->Name() + (s.set ? QStringLiteral(" %1 %2").arg(s.count).arg(TCodingPreview::PercentText(s.percent)) : "");
        if (TCodingPreview::IsACode(item)) {
            EXPECT_EQ(s.count, expected.value(item->Name())) << item->Name().toStdString();
            EXPECT_DOUBLE_EQ(s.percent, expected.value(item->Name()) * 100.0 / 250) << item->Name().toStdString();
        }
    }
    // "Other" and "No response" are no reviewed category: they stand under "Misc".
    EXPECT_EQ(shown, (QStringList{"ANSWER", "ANSWER " + QString::number(priceOrStaff) + " " +
                                                TCodingPreview::PercentText(priceOrStaff * 100.0 / 250),
                                  "Price 100 40.0%", "Staff 50 20.0%", "Misc 100 40.0%", "Other 50 20.0%",
                                  "No response 50 20.0%"}));
    // The preview keeps the answer with its real line break; the dagger exists only in the text
    // that is sent.
    EXPECT_EQ(preview.Rows()[0].text, QStringLiteral("kind staff\nand a fair price"));
}

TEST(CodingPreviewEdits, CountsEditsAndFiltersKeepRowsAndStoreTogether) {
    TCodingPreview preview;
    AIScripts::FillCodeList(QStringLiteral("ANSWER"), preview.Tree(), {"Price\t", "Cost\t", "Staff\t"},
                            {"Money", "\tPrice", "\tCost", "People", "\tStaff"});
    preview.SetContent({{1, "a", {"Price", "price"}}, {2, "b", {"Cost"}}, {3, "c", {"Staff"}}, {4, "d", {}}},
                       {{1, {"Price", "price"}}, {2, {"Cost"}}, {3, {"Staff"}}});
    preview.StatClick();
    EXPECT_EQ(preview.NResponses, 4);  // no divisor given: the rows
    // Items are looked up by name each time, because the edits below delete some of them and a
    // pointer kept from earlier could dangle.
    const auto item = [&](const QString& name) { return preview.Tree().FindItem(name); };
    // A code twice in a row counts twice, its category once.
    EXPECT_EQ(preview.StatOf(item("Price")).count, 2);
    EXPECT_EQ(preview.StatOf(item("Money")).count, 2);
    // Rows 1 and 2 of the four hold a code of this category, so 2 x 100 / 4 = 50.
    EXPECT_DOUBLE_EQ(preview.StatOf(item("Money")).percent, 50.0);
    EXPECT_FALSE(preview.StatOf(item("ANSWER")).set);

    EXPECT_TRUE(preview.AddCoding(3, QStringLiteral("Staff")));  // row 4 has no store entry
    EXPECT_FALSE(preview.Store().contains(4));
    // Index 1 is answer 2. The name is stored as it was passed, in lower case, and later
    // comparisons ignore the case.
    EXPECT_TRUE(preview.AddCoding(1, QStringLiteral("staff")));
    EXPECT_EQ(preview.Store().value(2), (QStringList{"Cost", "staff"}));
    // One call removes both spellings of the code from the row, and from the store as well.
    EXPECT_TRUE(preview.RemoveCoding(0, QStringLiteral("PRICE")));
    EXPECT_TRUE(preview.Rows()[0].codes.isEmpty());
    EXPECT_TRUE(preview.Store().value(1).isEmpty());

    // A name of two letters is turned down without a message, so an empty result does not prove
    // that a code was made. The tree has to be asked.
    EXPECT_EQ(preview.NewCode(QStringLiteral("ab"), item("Money")), QString());
    EXPECT_EQ(preview.Tree().FindItem(QStringLiteral("ab")), nullptr);
    EXPECT_EQ(preview.NewCode(QStringLiteral("COST"), item("Money")), QStringLiteral("Code already exists!"));
    EXPECT_EQ(preview.NewCode(QStringLiteral("Tips"), item("Money")), QString());
    EXPECT_EQ(item("Tips")->Parent(), item("Money"));
    // A new code goes in front of the others in its category.
    EXPECT_EQ(item("Tips")->Row(), 0);

    EXPECT_EQ(preview.RenameCode(item("Cost"), QStringLiteral("Staff")), QStringLiteral("Code already exists!"));
    EXPECT_EQ(preview.RenameCode(item("Cost"), QStringLiteral("Expense")), QString());
    // Renaming has to reach the tree, the rows and the store together, or codings would point to a
    // name that no longer exists.
    EXPECT_EQ(preview.Rows()[1].codes, (QStringList{"Expense", "staff"}));
    EXPECT_EQ(preview.Store().value(2), (QStringList{"Expense", "staff"}));

    // Merging a category of two codes: rows holding either hold the category's name once.
    preview.SetContent({{1, "a", {"Tips", "Price"}}, {2, "b", {"Expense"}}, {3, "c", {"Staff"}}},
                       {{1, {"Tips", "Price"}}, {2, {"Expense"}}, {3, {"Staff"}}});
    // The category turns into a code and its children vanish. Row 1 held two of them and must end
    // with a single Money, or it would be counted twice.
    ASSERT_TRUE(preview.MergeCategory(item("Money")));
    EXPECT_FALSE(item("Money")->IsCategory());
    EXPECT_EQ(item("Tips"), nullptr);
    EXPECT_EQ(preview.Rows()[0].codes, QStringList{"Money"});
    EXPECT_EQ(preview.Store().value(2), QStringList{"Money"});
    // The result holds row indexes from 0, not answer numbers. For a category the rows of the
    // codes below it are taken.
    EXPECT_EQ(preview.FilterRows(item("Money")), (QVector<int>{0, 1}));
    EXPECT_EQ(preview.FilterRows(item("People")), QVector<int>{2});
    EXPECT_EQ(preview.FilterRows(item("ANSWER")), (QVector<int>{0, 1, 2}));

    // Drag and drop: at the end of a category, before a code, a category before a code.
    ASSERT_TRUE(preview.NewCode(QStringLiteral("Tips"), item("People")).isEmpty());
    EXPECT_FALSE(preview.MoveItem(item("People"), item("Staff")));  // below itself
    EXPECT_TRUE(preview.MoveItem(item("Tips"), item("ANSWER")));
    EXPECT_EQ(item("Tips")->Parent(), item("ANSWER"));
    // Dropped on a category, the item goes to the end: Money and People are at 0 and 1, so it
    // lands at 2. Dropped on a code, as next, it takes the place before that code.
    EXPECT_EQ(item("Tips")->Row(), 2);
    EXPECT_TRUE(preview.MoveItem(item("Tips"), item("Staff")));
    EXPECT_EQ(item("Tips")->Parent(), item("People"));
    EXPECT_EQ(item("Tips")->Row(), 0);
    // Money has been a code since the merge, so People is placed before it instead of inside it.
    EXPECT_TRUE(preview.MoveItem(item("People"), item("Money")));
    EXPECT_EQ(item("People")->Row(), 0);
    // Tips has to go first, so that Staff is the last code of People and its removal takes the
    // category along.
    ASSERT_TRUE(preview.DeleteCode(item("Tips")));

    // Deleting the last code of a category deletes the category.
    ASSERT_TRUE(preview.DeleteCode(item("Staff")));
    EXPECT_EQ(item("People"), nullptr);
    EXPECT_TRUE(preview.Store().value(3).isEmpty());
    // Duplicates are judged with letter case, so "A" and "a" both stay while the second "b" goes,
    // and the result is sorted.
    EXPECT_EQ(WithoutDuplicate({"b", "A"}, {"a", "b"}), (QStringList{"A", "a", "b"}));
}

// --- The case table, the codebook, apply and undo -----------------------------------------------

class OpenEndedApplyTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        VariableTest::SetUp();
        // The path is shared by the whole process and is cleared in TearDown, so that later tests
        // do not write to this project's file.
        KMisc::LpjFile = path(QStringLiteral("KVDProj.lpj"));
        writeFile(QStringLiteral("KVDProj.lpj"), "[OPTIONS]\r\n");
        makeTable("R3C_N0,C,10;TEXT,BINARY,10,NULL;AGE,INTEGER,4",
                  {{"K1", QByteArray("{\\rtf1\\ansi cheap\\par but late}"), 1},
                   {"K2", QByteArray("{\\rtf1\\ansi kind staff}"), 2},
                   {"K3", QVariant(), 3},
                   {"K4", QByteArray("{\\rtf1\\ansi already coded}"), 4}});
        KMisc::SetAsDocument("TEXT", QString());
        // Case 4 holds a coding already.
        host.table.Last();
        richtext::RichText rt;
        MainUnit::LoadDocument(host.table, "TEXT", rt);
        rt.SelectAll();
        // The name is built as code, day, coder and key, closed by a broken bar. The selection
        // made just before gives the coding its extent, and it reaches the table only with
        // StoreDocument.
        ASSERT_TRUE(rt.BookmarkInput(QStringLiteral("Old:46000&Admin%AAAAAAAAAA-000") + QChar(0xA6)));
        MainUnit::StoreDocument(host.table, "TEXT", rt);
        host.table.First();
        // The codebook holds a category "Price" and a code "Staff".
        book.LoadCode({"Price", "\\Cheap", "People", "\\Staff"}, false);
        // Saved so that the file and the tree agree from the start; the undo test compares both.
        book.SaveCodebook();
    }
    void TearDown() override {
        KMisc::LpjFile.clear();
        VariableTest::TearDown();
    }
    QStringList codebookLines() const { return codebook::Codebook::CodebookLines(book.Tree()); }

    codebook::Codebook book;
};

TEST_F(OpenEndedApplyTest, AnswersAreReadFromTheVariableSkippingCodedOnesWhenAsked) {
    // Leaves the first record, so that the check of the record number shows a position being
    // restored and not merely a return to the top.
    host.table.Next();
    const quint32 current = host.table.AdsGetRecordNum();
    QVector<Response> all = CollectResponses(host.table, "TEXT", false);
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all[0].number, 1);
    EXPECT_EQ(all[0].text, QStringLiteral("cheap\r\nbut late"));
    // A NULL document gives an empty answer and is not left out, so the numbers stay those of the
    // records.
    EXPECT_EQ(all[2].text, QString());
    EXPECT_EQ(host.table.AdsGetRecordNum(), current);
    QVector<Response> uncoded = CollectResponses(host.table, "TEXT", true);
    ASSERT_EQ(uncoded.size(), 3);
    EXPECT_EQ(uncoded.last().number, 3);
    // An unknown variable gives an empty list instead of an error.
    EXPECT_TRUE(CollectResponses(host.table, "NOSUCH", false).isEmpty());
}

TEST_F(OpenEndedApplyTest, ApplyCodesWholeDocumentsRenamesClashesColoursCategoriesAndUndoesExactly) {
    const std::vector<kvtest::Row> before = rows();
    const QStringList codebookBefore = codebookLines();

    TCodingPreview preview;
    AIScripts::FillCodeList(QStringLiteral("TEXT"), preview.Tree(), {"Price\tthe cost", "Staff\t", "Speed\t"},
                            {"Money", "\tPrice", "Service", "\tStaff", "\tSpeed"});
    // Case 1: Price twice and Other; case 2: Staff; case 3 (an empty document): Speed; case 5
    // was never a case; case 4 has codes in the grid but no store entry.
    preview.SetContent({{1, "cheap but late", {"Price", "Other"}}, {2, "kind staff", {"Staff"}},
                        {3, "", {"Speed"}}, {4, "already coded", {"Price"}}},
                       {{1, {"Price", "Other", "Price"}}, {2, {"Staff"}}, {3, {"Speed"}}, {5, {"Price"}}});
    // The hue is passed by pointer because applying moves it on, which lets the next colours
    // continue from there.
    int hue = 100;
    int keys = 0;
    ApplyRequest request;
    request.variable = "TEXT";
    request.coder = "Ann";
    request.hue = &hue;
    // Day and keys come from callbacks, so the names of the codings can be compared letter by
    // letter. The key counter is padded to seven digits, giving KEY0000001 first.
    request.day = [] { return QStringLiteral("46100"); };
    request.newKey = [&] { return QStringLiteral("KEY%1").arg(++keys, 7, 10, QChar(u'0')); };
    host.table.Next();
    const ApplyRecord record = ApplyPreview(preview, host.table, book, request);
    EXPECT_EQ(host.table.AdsGetRecordNum(), 2u);

    // The preview's "Price" clashes with the category: it becomes Price_1 everywhere.
    EXPECT_EQ(record.renamed, QStringList{"Price\tPrice_1"});
    EXPECT_EQ(preview.Store().value(1), (QStringList{"Price_1", "Other", "Price_1"}));
    EXPECT_EQ(preview.Rows()[0].codes, (QStringList{"Price_1", "Other"}));
    // Staff is missing because the codebook already has it. Other is missing because the preview's
    // tree does not hold it, although its coding is still written.
    EXPECT_EQ(record.createdItems, (QStringList{"TEXT", "Money", "Price_1", "Service", "Speed"}));
    // Red first, then the hue in steps of 110 degrees from where it stood.
    const CodeItem* text = book.Tree().FindItem("TEXT");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Color(), 255);
    int expectedHue = 100;
    const qint32 second = codebook::NextAutoColor(expectedHue);
    const qint32 third = codebook::NextAutoColor(expectedHue);
    EXPECT_EQ(book.Tree().FindItem("Money")->Color(), second);
    EXPECT_EQ(book.Tree().FindItem("Service")->Color(), third);
    // A third step, though just two colours were taken from the hue: the red of the first category
    // also moves it on.
    codebook::NextAutoColor(expectedHue);
    EXPECT_EQ(hue, expectedHue);
    EXPECT_EQ(book.Tree().FindItem("Price_1")->Parent()->Name(), QStringLiteral("Money"));
    EXPECT_EQ(book.Tree().FindItem("Price_1")->Column(0), QStringLiteral("the cost"));
    EXPECT_EQ(book.Tree().FindItem("Price_1")->Color(), second);
    // "Staff" exists: its codings join it, no second code.
    EXPECT_EQ(book.Tree().CodeNames().count("Staff"), 1);
    // The codebook reached the options file.
    codebook::Codebook reread;
    reread.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(codebook::Codebook::CodebookLines(reread.Tree()), codebookLines());

    // One whole-document coding per code per case.
    EXPECT_EQ(record.codings, 4);
    QMap<quint32, QStringList> found;
    richtext::RichText rt;
    for (host.table.First(); !host.table.Eof(); host.table.Next()) {
        MainUnit::LoadDocument(host.table, "TEXT", rt);
        for (const richtext::BookmarkSpan& b : rt.Bookmarks()) {
            if (b.name.startsWith(QLatin1String("Old:"))) continue;
            found[host.table.AdsGetRecordNum()] << b.name;
            // Sorted, so that the comparison does not depend on the order in which the document
            // lists its bookmarks.
            found[host.table.AdsGetRecordNum()].sort();
            // Nothing but markers and the final paragraph end lies outside the coding.
            EXPECT_TRUE(OnlyMarks(rt.TextRange(0, b.startMarker))) << b.name.toStdString();
            EXPECT_TRUE(OnlyMarks(rt.TextRange(b.endMarker + 1, rt.CharCount() - b.endMarker - 1)))
                << b.name.toStdString();
        }
    }
    const QString bar(QChar(0xA6));
    // Other has the first key although Price_1 comes first in the store, so the keys follow the
    // names in sorted order.
    EXPECT_EQ(found.value(1), (QStringList{"Other:46100&Ann%KEY0000001" + bar, "Price_1:46100&Ann%KEY0000002" + bar}));
    EXPECT_EQ(found.value(2), QStringList{"Staff:46100&Ann%KEY0000003" + bar});
    EXPECT_EQ(found.value(3), QStringList{"Speed:46100&Ann%KEY0000004" + bar});
    // Case 4 has a code in the grid but no store entry: what is written comes from the store.
    EXPECT_FALSE(found.contains(4));

    // Undo: the case table and the codebook are as they were.
    host.table.First();
    EXPECT_EQ(UndoApply(record, host.table, book), 4);
    // Compares the stored values of the whole table, so undo must bring back the earlier documents
    // exactly and not just remove the bookmarks.
    kvtest::ExpectSameValues(before, rows());
    EXPECT_EQ(codebookLines(), codebookBefore);
    reread.LoadCodeFile(KMisc::LpjFile, false);
    EXPECT_EQ(codebook::Codebook::CodebookLines(reread.Tree()), codebookBefore);
}

TEST_F(OpenEndedApplyTest, UndoAfterALaterEditRemovesOnlyTheCodingsItAdded) {
    TCodingPreview preview;
    AIScripts::FillCodeList(QStringLiteral("TEXT"), preview.Tree(), {"Speed\t"}, {"Service", "\tSpeed"});
    preview.SetContent({{1, "x", {"Speed"}}}, {{1, {"Speed"}}});
    // The hue and the callbacks for day and key are left unset, which ApplyPreview accepts.
    ApplyRequest request;
    request.variable = "TEXT";
    request.coder = "Ann";
    const ApplyRecord record = ApplyPreview(preview, host.table, book, request);
    ASSERT_EQ(record.codings, 1);
    // The document is edited afterwards.
    host.table.First();
    richtext::RichText rt;
    MainUnit::LoadDocument(host.table, "TEXT", rt);
    // The text goes in before the coding, so the stored document differs from what was applied and
    // the coding has moved. Putting back the earlier document would lose this edit.
    rt.SetSelStart(0);
    rt.InsertText(QStringLiteral("Edited "));
    MainUnit::StoreDocument(host.table, "TEXT", rt);
    EXPECT_EQ(UndoApply(record, host.table, book), 1);
    host.table.First();
    MainUnit::LoadDocument(host.table, "TEXT", rt);
    EXPECT_TRUE(rt.Text().startsWith(QStringLiteral("Edited cheap")));
    EXPECT_TRUE(rt.BookmarkList().isEmpty());
    // The code that applying created is taken out of the codebook again, even though the document
    // itself could not simply be restored.
    EXPECT_EQ(book.Tree().FindItem("Speed"), nullptr);
}

}  // namespace

}  // namespace ai_open_ended_test
