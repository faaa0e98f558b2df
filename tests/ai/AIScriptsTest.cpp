// The prompts and reply readers of the AI coding: categories, themes with their one revision,
// classification lines checked against the category names, data files, sub-samples and the
// code tree made of a theme list. Requests go to the scripted server.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "AITestSupport.h"
#include "ai/AIScripts.h"
#include "codebook/CodeTreeModel.h"

namespace ai_scripts_test {

namespace {

using namespace AIScripts;

// Reads the prompt back out of a request: the content of the last entry in the body's messages
// array, so entries before it are skipped.
QString UserOf(const FakeLlmServer::Request& r) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return messages.last().toObject().value(QStringLiteral("content")).toString();
}

// Splits on CR LF only, so a file with bare line feeds would come back as one line. A single empty
// piece after the final line break is dropped, while a blank line that belongs to the data stays.
// A file that can't be opened gives an empty list, the same as an empty file.
QStringList ReadLines(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// Builds an engine whose OpenAI requests go to the fake server. The engine is made from services
// and clock and is declared after them, so it is also destroyed before them.
class AIScriptsTest : public AIFixture {
protected:
    void SetUp() override {
        AIFixture::SetUp();
        // Runs before and after each test because the scripts keep state outside the fixture, such
        // as AnyOther, which a test reads without an object.
        ResetAIScripts();
        services.AIServices[QStringLiteral("OpenAI")] = QStringLiteral("sk-scripts-0123456789");
        services.AvailableServices = {{QStringLiteral("OpenAI"), 0}};
        engine = std::make_unique<TAIEngine>(services, clock);
        engine->client().setBaseUrl(TAIClient::aiOpenAI, QUrl(server.base() + QStringLiteral("/v1")));
        // Service name and model, parted by a tab. The name has to match the entry put into
        // services above.
        engine->AILastModel = QStringLiteral("OpenAI\tgpt-4o-mini");
    }
    void TearDown() override {
        // The engine goes before the base class resets the folders and settings it was running
        // with.
        engine.reset();
        ResetAIScripts();
        AIFixture::TearDown();
    }
    // Queues one successful answer. Replies are used in the order they are queued, so each
    // expected request needs its reply queued before the call.
    void reply(const QString& text) { server.plan.push_back({200, FakeLlmServer::Chat(text)}); }

    ScriptedUi ui;
    VirtualClock clock;
    FakeLlmServer server;
    TAIServiceList services;
    std::unique_ptr<TAIEngine> engine;
};

TEST(AIScriptsReaders, BulletsCategoriesAndNumbers) {
    // The result is the one-based position of a leading dash, counting the blanks or tabs before
    // it: two spaces put it at 3. A dash after other text, or a blank line, gives 0.
    EXPECT_EQ(ABullet(QStringLiteral("  - Price")), 3);
    EXPECT_EQ(ABullet(QStringLiteral("Theme - x")), 0);
    EXPECT_EQ(ABullet(QStringLiteral("   ")), 0);
    EXPECT_EQ(ABullet(QStringLiteral("\t-x")), 2);

    // A category line needs both CAT: in capitals and DEF:. Bold marks around CAT: do no harm,
    // Speed is dropped for want of DEF:, and Staff stays with an empty definition. The result
    // joins name and definition with a tab.
    const QStringList reply{QStringLiteral("Here are the categories:"), QStringLiteral("**CAT:** Price DEF: the cost"),
                            QStringLiteral("CAT: Speed"), QStringLiteral("  CAT: Staff   DEF:  "),
                            QStringLiteral("cat: lower DEF: not a category line")};
    EXPECT_EQ(ParseCategoryReply(reply),
              (QStringList{QStringLiteral("Price\tthe cost"), QStringLiteral("Staff\t")}));

    bool ok = false;
    // The comma inside 1,204 is skipped as a thousands separator and a minus sign is kept. Without
    // a digit only the flag tells the caller that there was no number.
    EXPECT_EQ(GetFirstInteger(QStringLiteral("Response <1,204> x"), &ok), 1204);
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetFirstInteger(QStringLiteral("<-7>"), &ok), -7);
    GetFirstInteger(QStringLiteral("<> nothing"), &ok);
    EXPECT_FALSE(ok);
}

TEST(AIScriptsReaders, ThemeRepliesSayWhenARevisionIsNeeded) {
    // Replies are matched against the part before the tab; the definition plays no role, so "-
    // Price" finds the first entry.
    const QStringList categories{QStringLiteral("Price\tthe cost"), QStringLiteral("Speed\t"), QStringLiteral("Staff\t")};
    struct Case {
        const char* name;
        QStringList reply;
        bool revision;
        QStringList themes;
    };
    // A revision is needed when a category stands under two themes, is left out (Staff in
    // "Missing"), or is not in the list (Tips). The last case needs none: the theme Price gets the
    // suffix _C to keep it apart from the category, "Empty" is dropped because another theme
    // follows it at once, and "Last" stays.
    const std::vector<Case> cases = {
        {"Clean",
         {"## Money", "  - Price", "", "**Service**", "  - Speed", "  - Staff"},
         false,
         {"Money", "\tPrice", "Service", "\tSpeed", "\tStaff"}},
        {"ListedTwice", {"Money", "- Price", "Service", "- Price", "- Speed", "- Staff"}, true, {}},
        {"Missing", {"Money", "- Price", "Service", "- Speed"}, true, {}},
        {"NotACategory", {"Money", "- Price", "- Tips", "Service", "- Speed", "- Staff"}, true, {}},
        {"ThemeNamedLikeACategoryAndAnEmptyTheme",
         {"Empty", "Price", "- Price", "Service", "- Speed", "- Staff", "Last"},
         false,
         {"Price_C", "\tPrice", "Service", "\tSpeed", "\tStaff", "Last"}},
    };
    for (const Case& c : cases) {
        bool revision = false;
        const QStringList themes = ParseThemeReply(c.reply, categories, revision);
        EXPECT_EQ(revision, c.revision) << c.name;
        // Cases that expect a revision leave themes empty, and for them only the flag is compared.
        if (!c.themes.isEmpty()) {
            EXPECT_EQ(themes, c.themes) << c.name;
        }
    }
    // Blanks around a theme's name do not make it a second theme.
    EXPECT_EQ(ParseRevisionReply({"Service \\t Speed", "Money\tPrice", "no tab here", "Service\tStaff"}),
              (QStringList{"Money", "\tPrice", "Service", "\tStaff", "\tSpeed"}));
}

TEST(AIScriptsReaders, UnknownNamesBecomeOtherAndEmptyRepliesStay) {
    QStringList lines{QStringLiteral("<12> Price;Delivery"), QStringLiteral("<13> Price; Speed"),
                      QStringLiteral("<14>Tips"), QStringLiteral("<15> "), QStringLiteral("no number"),
                      QStringLiteral("<16> No response")};
    bool other = false, none = false;
    EXPECT_TRUE(ValidateClassification(lines, {"Price", "Speed", "Other", "No response"}, other, none));
    // The list is rewritten in place. Delivery and Tips are no category names and become Other,
    // and <14> also gains the blank after its number. The empty answer and the line without a
    // number stay as they were.
    EXPECT_EQ(lines, (QStringList{"<12> Price;Other", "<13> Price; Speed", "<14> Other", "<15> ", "no number",
                                  "<16> No response"}));
    EXPECT_TRUE(other);
    EXPECT_TRUE(none);
    QStringList clean{QStringLiteral("<1> price")};
    other = none = false;
    // Names match without regard to case, so "price" counts as Price and nothing is replaced.
    EXPECT_FALSE(ValidateClassification(clean, {"Price"}, other, none));
    EXPECT_FALSE(other);
}

TEST_F(AIScriptsTest, DataFilesFollowTheTokenAndItemLimits) {
    EXPECT_EQ(AISaveDataToDisk({"<1>\ta", "<2>\tb"}, 1000, 0, true), 1);
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(1)), (QStringList{"<1>\ta", "<2>\tb"}));
    QStringList many;
    for (int i = 1; i <= 25000; ++i) many << ResponseLine(i, QStringLiteral("ok"));
    // The token limit is far out of reach here, so the limit of 10 000 items alone makes the cuts:
    // 10 000, 10 000 and 5 000, which puts item 20001 first in the third file.
    EXPECT_EQ(AISaveDataToDisk(many, 10000000, 0, true), 3);
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(1)).size(), 10000);
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(2)).size(), 10000);
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(3)).size(), 5000);
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(3)).first(), ResponseLine(20001, QStringLiteral("ok")));
    // Paragraph items: a blank line ends an item; the block may pass the limit by that item.
    EXPECT_EQ(AISaveDataToDisk({"a", "b", "", "c", "", "d"}, 100, 1, false), 3);
    // With a limit of 1 each item fills a block of its own. The blank line that ends an item is
    // written with it.
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(1)), (QStringList{"a", "b", ""}));
    EXPECT_EQ(ReadLines(TAIEngine::BlockFile(3)), (QStringList{"d"}));
}

TEST_F(AIScriptsTest, CategoriesOfAWholeListOrOfASample) {
    QStringList lines;
    for (int i = 1; i <= 351; ++i) lines << ResponseLine(i, QStringLiteral("answer %1").arg(i));
    reply(QStringLiteral("CAT: Price DEF: the cost\nCAT: Speed DEF: how fast"));
    // A leftover entry, to show that the call replaces the list and does not append to it.
    QStringList categories{QStringLiteral("stale")};
    AIfindCategories(*engine, QStringLiteral("Those documents are answers"), lines.mid(0, 350), categories, false);
    EXPECT_EQ(categories, (QStringList{"Price\tthe cost", "Speed\thow fast"}));
    ASSERT_EQ(server.requests.size(), 1);
    QString sent = UserOf(server.requests[0]);
    EXPECT_TRUE(sent.startsWith(QStringLiteral("Those documents are answers\nPlease group the following responses")));
    // The last of the 350 lines is in the prompt, so a list of this size goes out whole.
    EXPECT_TRUE(sent.contains(ResponseLine(350, QStringLiteral("answer 350"))));
    EXPECT_TRUE(engine->AIStepCaption.isEmpty());

    // 351 lines: a sample, here every other line.
    int calls = 0;
    reply(QStringLiteral("CAT: Price DEF: the cost"));
    AIfindCategories(*engine, QStringLiteral("Topic"), lines, categories, true, [&](int bound) {
        EXPECT_EQ(bound, 351);
        return (calls++ % 2) ? 1000 : 0;
    });
    ASSERT_EQ(server.requests.size(), 2);
    sent = UserOf(server.requests[1]);
    // The true passed above selects this prompt in place of the plain grouping one.
    EXPECT_TRUE(sent.contains(QStringLiteral("aspect-based sentiment analysis")));
    EXPECT_TRUE(sent.contains(ResponseLine(1, QStringLiteral("answer 1")) + u'\n'));
    EXPECT_FALSE(sent.contains(ResponseLine(2, QStringLiteral("answer 2"))));

    // A sample above the cap loses its longest lines first.
    const QStringList mixed{"<1>\t" + QString(40, u'a'), "<2>\t" + QString(400, u'b'), "<3>\t" + QString(40, u'c')};
    // The callback answers 0 throughout, so all three lines enter the sample and the cap of 30
    // tokens alone removes the one with 400 letters. The two left are joined by a line break, with
    // none at the end.
    const QString cut = SubSample(mixed, 350, 30, [](int) { return 0; });
    EXPECT_EQ(cut, mixed[0] + u'\n' + mixed[2]);
    EXPECT_LE(TAIEngine::TokenEstimate(cut), 30);

    // A cancelled request leaves the list empty.
    server.plan.push_back({401, "{}"});
    AIfindCategories(*engine, QStringLiteral("Topic"), lines.mid(0, 3), categories, false);
    EXPECT_TRUE(categories.isEmpty());
}

TEST_F(AIScriptsTest, ADoubleListedCategoryAsksExactlyOneRevision) {
    const QStringList categories{"Price\tthe cost", "Speed\t", "Staff\t"};
    reply(QStringLiteral("Money\n - Price\nService\n - Price\n - Speed\n - Staff"));
    // The tabs arrive as a backslash and a letter t, which the reader accepts as well. Service is
    // named first here, yet Money leads the resulting list.
    reply(QStringLiteral("Service\\tSpeed\nMoney\\tPrice\nService\\tStaff"));
    QStringList themes;
    AIGroupCategories(*engine, categories, themes);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(UserOf(server.requests[0]).startsWith(QStringLiteral("Please group the following 3categories into broader themes.")));
    const QString revision = UserOf(server.requests[1]);
    EXPECT_TRUE(revision.startsWith(QStringLiteral("Please assign one of the following theme to the 3categories. The themes are:\n  Money\n  Service\n")));
    // Only the names are sent: Price goes without the definition that follows its tab.
    EXPECT_TRUE(revision.contains(QStringLiteral("Here are the categories to classify:\n  Price\n  Speed\n  Staff\n")));
    EXPECT_EQ(themes, (QStringList{"Money", "\tPrice", "Service", "\tSpeed", "\tStaff"}));

    // A clean grouping sends nothing more.
    reply(QStringLiteral("Money\n - Price\nService\n - Speed\n - Staff"));
    AIGroupCategories(*engine, categories, themes);
    // The server counts from the start of the test: two requests above and one for this call.
    EXPECT_EQ(server.requests.size(), 3);
}

TEST_F(AIScriptsTest, ClassificationRewritesTheResponseFile) {
    // AIClassify below reads block 1, so the block has to be written first.
    EXPECT_EQ(AISaveDataToDisk({"<12>\tcheap but late", "<13>\tfine"}, 1000, 0, true), 1);
    reply(QStringLiteral("<12> Price;Delivery\n<13> Speed"));
    EXPECT_TRUE(AIClassify(*engine, QStringLiteral("Those text segments are answers"), {"Price\tthe cost", "Speed"}, 1, true));
    EXPECT_EQ(ReadLines(TAIEngine::ResponseFile()), (QStringList{"<12> Price;Other", "<13> Speed"}));
    EXPECT_TRUE(AnyOther);
    EXPECT_FALSE(AnyNoResponse);
    const QString sent = UserOf(server.requests[0]);
    // The caller passed two categories; Other and No response are added to the prompt, and the
    // definition of Price is left out.
    EXPECT_TRUE(sent.contains(QStringLiteral("\n   Price\n   Speed\n   Other\n   No response\n")));
    EXPECT_TRUE(sent.contains(QStringLiteral("<12>\tcheap but late")));
    // The block file is removed once its classification has succeeded.
    EXPECT_FALSE(QFile::exists(TAIEngine::BlockFile(1)));
}

TEST(AIScriptsTree, ThemeListsBecomeCodeTrees) {
    const QStringList categories{"Price\tthe cost", "Speed\thow fast", "Staff\t"};
    codebook::CodeTreeModel tree;
    FillCodeList(QStringLiteral("ANSWER"), tree, categories, {"Money", "\tPrice", "Service", "\tSpeed", "\tStaff", "Lone"});
    QStringList shown;
    // Each item is shown with one dot per level; a slash marks a category, and an equals sign
    // comes before a code's first column, which holds the definition.
    for (const codebook::CodeItem* item : tree.Items())
        shown << QString(item->Level(), u'.') + item->Name() + (item->IsCategory() ? "/" : "=" + item->Column(0));
    // Lone has no indented line after it and so becomes a code with an empty definition, not an
    // empty category.
    EXPECT_EQ(shown, (QStringList{"ANSWER/", ".Money/", "..Price=the cost", ".Service/", "..Speed=how fast",
                                  "..Staff=", ".Lone="}));
}

}  // namespace

}  // namespace ai_scripts_test
