// Creating links between places of a project, completing them, and removing them with what they
// left in other documents, over two cases' documents and a Link table kept in memory.

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "DocNotation.h"
#include "core/DataM.h"
#include "document/Hyperlinks.h"
#include "document/LinkCommands.h"
#include "platform/richtext/RichText.h"

namespace link_commands_test {

using namespace HyperlinkFrm;

// Stands between type, target and description in the expected rows below.
const QChar RS = kLinkFieldSep;

LinkInput input(int type, const QString& text, const QString& description) {
    LinkInput in;
    in.type = type;
    in.linkText = text;
    in.description = description;
    return in;
}

// One line of the link table. The context holds the whole link string, while key names the stamp
// or coding that the link starts from.
struct Row {
    QString caseId, key, context;
};

// Stands in for the project: documents live in a map, link rows in a vector, and the commands
// reach both through callbacks. Tests can then check documents and rows together after each
// command.
class LinkCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A marked source waits in variables outside the fixture, such as XRefKey. Resetting
        // before and after each test keeps a half-made link from being completed by the next one.
        ResetHyperlinkFrm();
        doctest::build(doc("R1", "TEXT"), QStringLiteral("Alice talked about the harbour."));
        doctest::build(doc("R2", "TEXT"), QStringLiteral("Bruno remembered the storm."));
        // Rows keep the order in which they were appended, and the tests rely on that when they
        // read table[0] and table[1].
        rows.append = [this](const QString& c, const QString& k, const QString& ctx) { table.push_back({c, k, ctx}); };
        // Removes the first row with this key and returns at once, since erase invalidates the
        // iterator. An unknown key changes nothing.
        rows.remove = [this](const QString& k) {
            for (auto it = table.begin(); it != table.end(); ++it)
                if (it->key == k) {
                    table.erase(it);
                    return;
                }
        };
        // A missing row reads as an empty string, which PlanFollow turns into no action.
        rows.get = [this](const QString& k) {
            for (const Row& r : table)
                if (r.key == k) return r.context;
            return QString();
        };
    }
    void TearDown() override { ResetHyperlinkFrm(); }

    // Creates the document on first use under a name such as "R1/TEXT". Each one is held by a
    // unique_ptr, so the address stored in a LinkPlace stays good when more documents are added.
    richtext::RichText& doc(const QString& caseId, const QString& var) {
        auto& p = docs[caseId + u'/' + var];
        if (!p) p = std::make_unique<richtext::RichText>();
        return *p;
    }
    // Describes where the user stands. PHOTO is listed as a variable but not as a document
    // variable, a difference that decides below whether a source still counts as present.
    LinkPlace at(const QString& caseId, int recordNo) {
        LinkPlace p;
        p.editor = &doc(caseId, "TEXT");
        p.caseId = caseId;
        p.recordNo = recordNo;
        p.variable = "TEXT";
        p.documentVariables = {"TEXT"};
        p.listedVariables = {"TEXT", "PHOTO"};
        // Asks the map before calling doc(), because doc() would create the document that is being
        // looked for. False tells the command that there is nothing to edit.
        p.editCase = [this](const QString& c, const QString& v, const std::function<void(richtext::RichText&)>& f) {
            if (!docs.count(c + u'/' + v)) return false;
            f(doc(c, v));
            return true;
        };
        // Gives predictable keys of ten characters: the first is KEY1ABCDEF. From the tenth on the
        // number is longer, and left(10) cuts the tail to keep the length.
        p.newKey = [this] { return QStringLiteral("KEY%1ABCDEF").arg(++keys).left(10); };
        return p;
    }
    // Must return void because ASSERT_GE leaves the function with a plain return. A text that is
    // not found ends this helper and marks the test as failed, but the test itself goes on.
    void select(const QString& caseId, const QString& text) {
        richtext::RichText& d = doc(caseId, "TEXT");
        const int at = d.Find(text, 0, {});
        ASSERT_GE(at, 0) << text.toStdString();
        d.SetSelection(at, text.size());
    }
    // Returns a marker for a missing row, so that it cannot be mistaken for a row with an empty
    // context.
    QString rowOf(const QString& key) {
        for (const Row& r : table)
            if (r.key == key) return r.context;
        return QStringLiteral("<none>");
    }
    QStringList stamps(const QString& caseId) {
        QStringList s;
        for (const auto& h : doc(caseId, "TEXT").Hyperlinks()) s << h.target;
        return s;
    }

    std::map<QString, std::unique_ptr<richtext::RichText>> docs;
    std::vector<Row> table;
    LinkRows rows;
    int keys = 0;
};

// A link is made in two steps: marking the source sets a bookmark, and setting the destination
// writes rows and stamps. With the link back wanted, each end gets a row that points at the other.
TEST_F(LinkCommandsTest, TwoWayPassageLinkGivesTwoStampsAndTwoRows) {
    select("R1", "harbour");
    ASSERT_TRUE(CreatePassageLink(at("R1", 1), rows, input(5, QString(), QStringLiteral("see storm"))));
    // Copied now, because completing the link ends the pending state that XRefKey belongs to.
    const QString s = XRefKey;
    EXPECT_TRUE(doc("R1", "TEXT").BookmarkExists(s));
    EXPECT_TRUE(table.empty());  // nothing written until the destination is set

    select("R2", "storm");
    SetDestinationAtPassage(at("R2", 2), rows, true);
    ASSERT_EQ(table.size(), 2u);
    const QString k = table[0].key;
    EXPECT_EQ(table[0].caseId, QStringLiteral("R2"));
    // The destination's row is written first and names the source: key plus end mark A, then case
    // and variable. The source's row names the destination with end mark B, and both carry the
    // same description.
    EXPECT_EQ(table[0].context, QString("5") + RS + s + "A:R1/TEXT" + RS + "see storm");
    EXPECT_EQ(table[1].caseId, QStringLiteral("R1"));
    EXPECT_EQ(table[1].key, s);
    EXPECT_EQ(table[1].context, QString("5") + RS + k + "B:R2/TEXT" + RS + "see storm");
    EXPECT_EQ(stamps("R2"), QStringList{LinkStamp(k)});
    EXPECT_EQ(stamps("R1"), QStringList{LinkStamp(s)});
    // The temporary bookmark is gone and the stamp covers the same passage.
    EXPECT_FALSE(doc("R1", "TEXT").BookmarkExists(s));
    EXPECT_EQ(doc("R1", "TEXT").Hyperlinks().first().text, QStringLiteral("harbour"));
    EXPECT_FALSE(SourcePending());

    // Following the source's hyperlink leads to the destination's stamp, and back.
    FollowPlan p = PlanFollow("harbour", LinkStamp(s), "R1", rows.get);
    EXPECT_EQ(p.action, FollowAction::GoToText);
    EXPECT_EQ(p.caseId, QStringLiteral("R2"));
    // A followed key carries an end mark after its ten characters, and following switches that
    // mark. Row and stamp use the bare ten, so the comparison cuts there.
    EXPECT_EQ(p.key.left(10), k);
    EXPECT_TRUE(doc("R2", "TEXT").SelectHyperlinkByTarget(LinkStamp(p.key.left(10))));
    p = PlanFollow("storm", LinkStamp(k), "R2", rows.get);
    EXPECT_EQ(p.caseId, QStringLiteral("R1"));
    EXPECT_EQ(p.key.left(10), s);

    // Removing one end removes the other end's hyperlink and both rows.
    doc("R1", "TEXT").SetSelection(doc("R1", "TEXT").Find("harb", 0, {}), 0);
    // A caret without a selection is enough, as long as it stands on the linked word. The stamp in
    // the other case is reached through the key in this end's row.
    ASSERT_TRUE(RemoveHyperlinkAtCaret(at("R1", 1), rows));
    EXPECT_TRUE(stamps("R1").isEmpty());
    EXPECT_TRUE(stamps("R2").isEmpty());
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(doc("R2", "TEXT").Text(), QStringLiteral("Bruno remembered the storm."));
}

// Without the link back there is one row, of type 7, and the destination gets a bookmark in place
// of a stamp. Nothing visible in R2 leads back to R1.
TEST_F(LinkCommandsTest, OneWayLinkLeavesABookmarkThatGoesWithTheSource) {
    select("R1", "harbour");
    CreatePassageLink(at("R1", 1), rows, input(5, QString(), QString()));
    const QString s = XRefKey;
    select("R2", "storm");
    SetDestinationAtPassage(at("R2", 2), rows, false);
    ASSERT_EQ(table.size(), 1u);
    // The bookmark's name is drawn inside the command, so the test has to read it from the target
    // in the row.
    const DocumentTarget t = ParseDocumentTarget(SplitLink(table[0].context).target);
    EXPECT_EQ(table[0].key, s);
    EXPECT_EQ(SplitLink(table[0].context).type, u'7');
    EXPECT_TRUE(doc("R2", "TEXT").BookmarkExists(t.key));
    EXPECT_TRUE(stamps("R2").isEmpty());

    doc("R1", "TEXT").SetSelection(doc("R1", "TEXT").Find("harb", 0, {}), 0);
    ASSERT_TRUE(RemoveHyperlinkAtCaret(at("R1", 1), rows));
    // The bookmark is known from the source's row alone. If removal dropped the row without it,
    // the bookmark would stay in R2 for good.
    EXPECT_FALSE(doc("R2", "TEXT").BookmarkExists(t.key));
    EXPECT_TRUE(table.empty());
}

// One source can wait at a time. Marking another has to clear the first bookmark in its own
// document, here in a different case, since no row records it yet.
TEST_F(LinkCommandsTest, MarkingASecondSourceDropsTheFirstBookmark) {
    select("R1", "harbour");
    CreatePassageLink(at("R1", 1), rows, input(5, QString(), QString()));
    const QString first = XRefKey;
    select("R2", "storm");
    CreatePassageLink(at("R2", 2), rows, input(5, QString(), QString()));
    EXPECT_FALSE(doc("R1", "TEXT").BookmarkExists(first));
    EXPECT_TRUE(doc("R2", "TEXT").BookmarkExists(XRefKey));
    EXPECT_EQ(xRefRecId, QStringLiteral("R2"));
}

TEST_F(LinkCommandsTest, CodingSourcesAndDestinations) {
    // The ten characters after the percent sign, CODINGKEY1, become the key of the coding's row.
    // The coding itself needs no stamp in the text.
    const QString coding = QStringLiteral("Joy:45000&ann%CODINGKEY1-000\u00A6");
    CreateCodingLink(at("R1", 1), rows, coding, input(5, QString(), QStringLiteral("d")));
    EXPECT_EQ(XRefKey, coding);
    select("R2", "storm");
    SetDestinationAtPassage(at("R2", 2), rows, true);
    ASSERT_EQ(table.size(), 2u);
    const QString k = table[0].key;
    // The type tells what the target is: 6 in the passage's row because it points at a coding, 5
    // in the coding's row because it points at a passage. Neither target has an end mark.
    EXPECT_EQ(table[0].context, QString("6") + RS + "CODINGKEY1:R1/TEXT" + RS + "d");
    EXPECT_EQ(rowOf("CODINGKEY1"), QString("5") + RS + k + ":R2/TEXT" + RS + "d");
    EXPECT_EQ(stamps("R2"), QStringList{LinkStamp(k)});

    // Coding to coding, with the link back.
    table.clear();
    CreateCodingLink(at("R1", 1), rows, coding, input(5, QString(), QString()));
    // The callback answers whether a link back is wanted. True gives a second row for the other
    // coding, while the photo example below answers false and gets one row.
    EXPECT_TRUE(SetDestinationAtCoding(at("R2", 2), rows, "OTHERKEY01", [] { return true; }));
    EXPECT_EQ(rowOf("CODINGKEY1"), QString("6") + RS + "OTHERKEY01:R2/TEXT" + RS);
    EXPECT_EQ(rowOf("OTHERKEY01"), QString("6") + RS + "CODINGKEY1:R1/TEXT" + RS);

    // Codings of a picture's areas: the source variable holds no rich text, yet is listed.
    table.clear();
    LinkPlace photo1 = at("R1", 1), photo2 = at("R2", 2);
    photo1.variable = photo2.variable = "PHOTO";
    CreateCodingLink(photo1, rows, coding, input(5, QString(), QStringLiteral("the fear")));
    EXPECT_TRUE(SetDestinationAtCoding(photo2, rows, "OTHERKEY01", [] { return false; }));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(rowOf("CODINGKEY1"), QString("6") + RS + "OTHERKEY01:R2/PHOTO" + RS + "the fear");
    // A coding source whose variable was deleted meanwhile writes nothing.
    table.clear();
    CreateCodingLink(photo1, rows, coding, input(5, QString(), QString()));
    // The check uses the variables listed at the moment of completion, not those known when the
    // source was marked. The failed attempt also drops the pending source, so the user starts
    // afresh.
    photo2.listedVariables = {"TEXT"};
    EXPECT_FALSE(SetDestinationAtCoding(photo2, rows, "OTHERKEY01", [] { return true; }));
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(SourcePending());

    // A passage source whose variable is no document any more writes nothing.
    table.clear();
    select("R1", "harbour");
    CreatePassageLink(at("R1", 1), rows, input(5, QString(), QString()));
    LinkPlace elsewhere = at("R2", 2);
    // A passage source is held to a stricter rule than a coding: its variable must still be a
    // document variable. TEXT remains listed here, and the link is refused all the same.
    elsewhere.documentVariables.clear();
    EXPECT_FALSE(SetDestinationAtCoding(elsewhere, rows, "OTHERKEY01", {}));
    EXPECT_TRUE(table.empty());
    EXPECT_FALSE(SourcePending());
}

// Web and case links know their target from the start, so row and stamp are written at once and no
// source stays pending.
TEST_F(LinkCommandsTest, WebAndCaseLinksOnPassages) {
    select("R1", "harbour");
    ASSERT_TRUE(CreatePassageLink(at("R1", 1), rows, input(0, QStringLiteral("https://example.org"), QString())));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(stamps("R1"), QStringList{LinkStamp(table[0].key)});
    // The id of the target case comes from LinkCase and the label from the input's text; together
    // they form "R2/Case#2 - Bruno".
    LinkCase = QStringLiteral("R2");
    select("R1", "Alice");
    ASSERT_TRUE(CreatePassageLink(at("R1", 1), rows, input(4, QStringLiteral("Case#2 - Bruno"), QStringLiteral("d"))));
    EXPECT_EQ(table[1].context, QString("4") + RS + "R2/Case#2 - Bruno" + RS + "d");
    // No selection, no link.
    doc("R1", "TEXT").SetSelection(3, 0);
    EXPECT_FALSE(CreatePassageLink(at("R1", 1), rows, input(0, QStringLiteral("x"), QString())));
    EXPECT_EQ(table.size(), 2u);

    // A web hyperlink of the editor's own is removed without touching a row.
    doctest::build(doc("R2", "TEXT"), QStringLiteral("see site now"));
    richtext::RichText& d = doc("R2", "TEXT");
    d.SetSelection(d.Find("site", 0, {}), 4);
    // This hyperlink has the address itself as its target, not a stamp with a key, so there is no
    // row to look up when it is removed.
    ASSERT_TRUE(d.InputHyperlink(QStringLiteral("https://example.org")));
    ASSERT_EQ(stamps("R2").size(), 1);
    d.SetSelection(d.Hyperlinks().first().pos + 1, 0);
    ASSERT_TRUE(RemoveHyperlinkAtCaret(at("R2", 2), rows));
    EXPECT_TRUE(stamps("R2").isEmpty());
    EXPECT_EQ(table.size(), 2u);
}

// For a type 5 link the typed text is ignored and the description alone changes, because the
// target holds a key that both ends depend on. A web link takes address and description from the
// input.
TEST_F(LinkCommandsTest, EditingKeepsDocumentTargets) {
    const QString old = MakeLink(u'5', "KKKKKKKKKKB:R2/TEXT", "old");
    EXPECT_EQ(EditedLink(old, input(5, QStringLiteral("ignored"), QStringLiteral("new"))),
              MakeLink(u'5', "KKKKKKKKKKB:R2/TEXT", "new"));
    EXPECT_EQ(EditedLink(MakeLink(u'0', "a", "b"), input(0, QStringLiteral("https://x.org"), QStringLiteral("c"))),
              MakeLink(u'0', "https://x.org", "c"));
}

}  // namespace link_commands_test
