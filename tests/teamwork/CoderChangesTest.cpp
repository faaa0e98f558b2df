// Coders renamed, merged or removed in the user table are renamed or removed in the codings of
// every document and picture, whatever the case filter.

#include <gtest/gtest.h>

#include <QImage>
#include <QSet>

#include "../codebook/CodebookTestSupport.h"
#include "codebook/FastChangeCodes.h"
#include "core/DataModuleFixture.h"
#include "core/KMiscOptions.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "platform/dbf/DbfTable.h"
#include "platform/richtext/RichText.h"
#include "teamwork/CoderChanges.h"
#include "teamwork/Users.h"

namespace coder_changes_test {

namespace {

// Builds a coding name with the coder between the ampersand and the percent sign: code "A", coder
// "Ann" and key "K1" give "A:45000&Ann%K1" followed by kBar.
QString codingBy(const QString& code, const QString& coder, const char* key) {
    return code + QStringLiteral(":45000&") + coder + u'%' + QString::fromLatin1(key) + cbtest::kBar;
}

// A change is "old name, tab, new name", and an empty new name means removal. The map leads from
// each old name straight to its final one, so a single pass over the codings is enough.
TEST(CoderChangeMapTest, RenamingsAreFollowedToTheLastNameAndRemovalsWin) {
    struct Case {
        const char* what;
        QStringList changes;
        QHash<QString, QString> expect;
    };
    // A name follows only the changes listed after its own. With Ann to Anna and then Bob to Ann,
    // Bob ends as Ann, because Ann's renaming came before Bob took the name. With Ann to Anna and
    // back, Ann ends as herself and has no entry, while Anna still leads to Ann. Lines without a
    // tab or without an old name are ignored.
    const std::vector<Case> cases = {
        {"one renaming", {"Ann\tAnna"}, {{"Ann", "Anna"}}},
        {"one removal", {"Bob\t"}, {{"Bob", ""}}},
        {"renamed twice", {"Ann\tAnna", "Anna\tAnn-Marie"}, {{"Ann", "Ann-Marie"}, {"Anna", "Ann-Marie"}}},
        {"renamed back", {"Ann\tAnna", "Anna\tAnn"}, {{"Anna", "Ann"}}},
        {"renamed then removed", {"Ann\tAnna", "Anna\t"}, {{"Ann", ""}, {"Anna", ""}}},
        {"a new coder takes a freed name", {"Ann\tAnna", "Bob\tAnn"}, {{"Ann", "Anna"}, {"Bob", "Ann"}}},
        {"merged into another", {"Ann\tBob", "Bob\tCarl"}, {{"Ann", "Carl"}, {"Bob", "Carl"}}},
        {"no name", {"\tX", "", "no tab"}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(teamwork::CoderChangeMap(c.changes), c.expect) << c.what;
}

// The code "A&B" holds an ampersand itself, so the first one in the string does not mark the
// coder. The memo behind the name holds "&Ann%" as well, so the last one does not either.
TEST(CoderChangeMapTest, TheCoderOfACodingNameAndOnlyIt) {
    bool isCoding = false;
    EXPECT_EQ(teamwork::CoderOfCodingName(codingBy("A&B", "Ann", "K1"), &isCoding), "Ann");
    EXPECT_TRUE(isCoding);
    // A memo naming the coder is left as it is.
    const QString withMemo = codingBy("Joy", "Ann", "K1") + "see &Ann% here";
    EXPECT_EQ(teamwork::WithCoder(withMemo, "Bo"), codingBy("Joy", "Bo", "K1") + "see &Ann% here");
    // Text that is not a coding name gives an empty coder, clears the flag and comes back from
    // WithCoder unchanged.
    EXPECT_EQ(teamwork::CoderOfCodingName("http link", &isCoding), "");
    EXPECT_FALSE(isCoding);
    EXPECT_EQ(teamwork::WithCoder("http link", "Bo"), "http link");

    // The first line and the last one are not areas and must survive as they are. Ann's line is
    // renamed, Bob's is dropped and Eve's stays, so the count of 2 covers one renaming and one
    // removal.
    QStringList lines = {"12\t40\t30", "[0,0,1,1] " + codingBy("A", "Ann", "P1"),
                         "[0,0,2,2] " + codingBy("A", "Bob", "P2"), "[0,0,3,3] " + codingBy("A", "Eve", "P3"),
                         "not an area"};
    EXPECT_EQ(teamwork::ChangeCodersInAreaLines(lines, {{"Ann", "Anna"}, {"Bob", ""}}), 2);
    EXPECT_EQ(lines, QStringList({"12\t40\t30", "[0,0,1,1] " + codingBy("A", "Anna", "P1"),
                                  "[0,0,3,3] " + codingBy("A", "Eve", "P3"), "not an area"}));
}

// Three cases, one filtered out, each with a document (TEXT) and a picture (PIC).
class CoderPassTest : public kvtest::DataModuleTest {
protected:
    // The picture is added before the cases, since K1 stores its reference in PIC.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        picture = addPicture({"[0,0,10,10] " + codingBy("A", "Ann", "P1"),
                              "[1,1,5,5] " + codingBy("A", "Bob", "P2"),
                              "[2,2,6,6] " + codingBy("B", "Eve", "P3")});
        makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL;PIC,BINARY,10,NULL;AGE,INTEGER,4",
                  {{"K1",
                    cbtest::document("alpha beta gamma", {{codingBy("A", "Ann", "T1"), 0, 5},
                                                          {codingBy("B", "Bob", "T2"), 6, 4},
                                                          {codingBy("C", "Eve", "T3"), 11, 5}}),
                    picture.toUtf8(), 1},
                   {"K2", cbtest::document("no codings here", {}), QVariant(), 2},
                   {"K3",
                    cbtest::document("delta epsilon", {{codingBy("A", "Bob", "T4"), 0, 5},
                                                       {codingBy("B", "Ann", "T5"), 6, 7}}),
                    QVariant(), 3}});
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsImage("PIC", QString());
        // The filter hides K3, which holds T4 by Bob and T5 by Ann. A pass that kept to the filter
        // would miss both.
        dm->Table1.SetFilter("AGE<>3");
        dm->Table1.SetFiltered(true);
        dm->Table1.First();
    }
    // Stores a small white image, puts the given area lines below the text already kept for it,
    // and returns its reference. That text begins with a line that is no area, which areaCoders
    // skips.
    QString addPicture(const QStringList& areas) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString file = path(QStringLiteral("p.png"));
        EXPECT_TRUE(image.save(file));
        const QString reference = MMEditFrm::AppendMMFile(*dm->MMTable, file);
        MMEditFrm::LocateImage(*dm->MMTable, reference);
        const QString text = MMEditFrm::ReadAreas(*dm->MMTable, reference);
        MMEditFrm::WriteAreas(*dm->MMTable, text + "\r\n" + areas.join("\r\n"));
        return reference;
    }
    // Every case's text with its codings as code/coder, whatever the filter.
    QStringList documents() {
        // The table's filter is switched off to reach K3 and then put back as it was, so that
        // reading here does not disturb a later check of the filter. The codings are sorted, which
        // makes the result independent of the order of the bookmarks.
        QStringList out;
        TAdsTable& t = dm->Table1;
        const bool filtered = t.Filtered();
        t.SetFiltered(false);
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            rt.LoadFromBytes(static_cast<TBlobField*>(t.FieldByName("TEXT"))->AsBytes(),
                             richtext::LoadFormat::Auto);
            QStringList codings;
            for (const QString& n : rt.BookmarkList())
                codings << n.section(u':', 0, 0) + "/" + teamwork::CoderOfCodingName(n);
            codings.sort();
            out << rt.Text().trimmed() + " {" + codings.join(',') + "}";
        }
        t.SetFiltered(filtered);
        return out;
    }
    QStringList areaCoders() {
        QStringList out;
        // A line reads "[0,0,10,10] name", so the coding name starts two characters after the
        // closing bracket.
        for (const QString& line : MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm->MMTable, picture)).mid(1))
            out << teamwork::CoderOfCodingName(line.mid(line.indexOf("] ") + 2));
        return out;
    }
    QString picture;
};

// The six matches are T1 and T5 renamed, T2 and T4 removed, and in the picture P1 renamed and P2
// removed. T4 and T5 lie in the case the filter hides; without them the count would be four. Eve
// is in no change, so T3 and P3 stay.
TEST_F(CoderPassTest, RenamesAndRemovesInEveryDocumentAndPictureKeepingTheText) {
    int actions = 0;
    const codebook::CodingsPassResult result = teamwork::ChangeCoders(
        codebook::PassTargetOf(dm->Table1, dm->MMTable), {"Ann\tAnna", "Bob\t"}, {}, &actions);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.matched, 6);  // four in documents, two in the picture
    EXPECT_EQ(documents(), QStringList({"alpha beta gamma {A/Anna,C/Eve}", "no codings here {}",
                                        "delta epsilon {B/Anna}"}));
    EXPECT_EQ(areaCoders(), QStringList({"Anna", "Eve"}));
    EXPECT_EQ(actions, 2) << "each removed coding counts towards the backup reminder";
    EXPECT_TRUE(dm->Table1.Filtered()) << "the filter comes back";
}

// Nobody is called Zed, and Ann's two renamings cancel out. What is left is Anna to Ann, but no
// coding belongs to Anna, so nothing matches.
TEST_F(CoderPassTest, NoChangeOfCodersTouchesNothing) {
    const QStringList before = documents();
    const codebook::CodingsPassResult result = teamwork::ChangeCoders(
        codebook::PassTargetOf(dm->Table1, dm->MMTable), {"Zed\tZoe", "Ann\tAnna", "Anna\tAnn"}, {});
    EXPECT_EQ(result.matched, 0);
    EXPECT_EQ(documents(), before);
    EXPECT_EQ(areaCoders(), QStringList({"Ann", "Bob", "Eve"}));
}

// These calls return an error text, and an empty one means success. A plain edit refuses a name
// already taken; mergeInto is the way to join two users. The merge is recorded as "Ann, tab, Bob",
// the form that ChangeCoders takes, so the codings can follow later.
TEST(UserMergeTest, RenamingOntoAnotherUserRecordsTheMergeAndKeepsOneRow) {
    teamwork::UserTable table = teamwork::UserTable::Default();
    ASSERT_TRUE(table.add("Ann", "pw", QString(), 0).isEmpty());
    ASSERT_TRUE(table.add("Bob", "pw", QString(), 0).isEmpty());
    // Names are looked up without regard to case. Row numbers are asked for again after the merge,
    // since Ann's row is gone by then.
    const int ann = table.indexOf("ann"), bob = table.indexOf("BOB");
    EXPECT_EQ(table.edit(ann, "Bob", nullptr, QString(), QString()), "User name already exists!");
    ASSERT_TRUE(table.mergeInto(ann, bob).isEmpty());
    EXPECT_EQ(table.indexOf("Ann"), -1);
    EXPECT_GE(table.indexOf("Bob"), 0);
    EXPECT_EQ(table.changes, QStringList({"Ann\tBob"}));
    EXPECT_FALSE(table.mergeInto(table.administratorRow(), table.indexOf("Bob")).isEmpty())
        << "the administrator's row stays";
}

}  // namespace

}  // namespace coder_changes_test
