// The memo list without its window: one row per memo text of every coding, and the rows after a
// memo edit.

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "MemoryRetrievalSource.h"
#include "document/CodingNames.h"
#include "retrieval/coding/MemoList.h"

namespace memo_list_test {

using namespace CommentListFrm;

namespace {

// These characters give a coding name its memo part: kBar opens it, kSep stands between the six
// texts, and kEnd closes them.
const QChar kSep(0x1F);
const QChar kBar(0x00A6);
const QChar kEnd(0x00A0);
// The position in this list is the memo type, so type 1 is "To keep" and type 3 is "Need review".
// Reordering the labels would change what the rows show.
const QStringList kLabels = {"Reflections", "To keep", "To further discuss", "Need review", "Warning", "Miscellaneous"};

// Expects exactly one part per memo type, with empty strings for unused types, because the type is
// known only from the position. Leaving a part out would shift the later texts to other types.
QString six(const QStringList& parts) {
    return parts.join(kSep) + kEnd;
}

TEST(MemoListRows, OneRowPerMemoText) {
    struct Case {
        QString name;
        QVector<std::pair<int, QString>> want;
        const char* why;
    };
    // With six texts the position gives the type, and empty ones make no row. A single text
    // without separators takes its type from the first digit before the bar: "300" gives type 3.
    const Case cases[] = {
        {"Hope:45000&Ann%K1-030" + QString(kBar) + six({"first", "", "", "fourth", "", ""}),
         {{0, "first"}, {3, "fourth"}},
         "types 0 and 3"},
        {"Hope:45000&Ann%K1-300" + QString(kBar) + "single", {{3, "single"}}, "one text under its first digit"},
        {"Hope:45000&Ann%K1-000" + QString(kBar) + six({"", QString(kEnd), "", "", "", ""}), {}, "a lone no-break space"},
        {"Hope:45000&Ann%K1-000" + QString(kBar), {}, "no memo"},
    };
    for (const Case& c : cases) EXPECT_EQ(MemoTexts(c.name), c.want) << c.why;
    EXPECT_EQ(MemoListCaption(0), QStringLiteral("Memo list (0 memo)"));
    EXPECT_EQ(MemoListCaption(1), QStringLiteral("Memo list (1 memo)"));
    EXPECT_EQ(MemoListCaption(2), QStringLiteral("Memo list (2 memos)"));
}

TEST(MemoListCollect, WalksDocumentsAndImages) {
    retrievaltest::MemoryRetrievalSource src;
    // This one coding carries two memo texts and so yields two rows, while the next name ends at
    // the bar and yields none.
    const QString a = "Hope:45000&Ann%K1-030" + QString(kBar) + six({"first", "", "", "fourth", "", ""});
    const QString b = "Fear:45000&Bob%K2-000" + QString(kBar);
    const QString c = "Joy:45000&Ann%K3-100" + QString(kBar) + "image note";
    src.cases.resize(3);
    src.cases[0].desc = "Case one";
    src.cases[0].documents["DOC"] = retrievaltest::rtfOf("x<Ahello world>A<Bno memo>B", {{u'A', a}, {u'B', b}});
    src.cases[1].desc = "Case two";
    src.cases[1].documents["DOC"] = retrievaltest::rtfOf("nothing coded", {});
    src.cases[2].desc = "Case three";
    src.cases[2].images["PIC"] = "IMG 10 10\r\n[1,1,5,5] " + c;
    // The walk follows the cases in order, so both rows of case one come before the image memo of
    // case three. Case two has no coding and leaves no trace.
    const MemoListResult r = CollectMemos(src, {"DOC", "PIC"}, kLabels);
    ASSERT_EQ(r.rows.size(), 3);
    EXPECT_EQ(r.rows[0].type, 0);
    EXPECT_EQ(r.rows[0].label, "Reflections");
    EXPECT_EQ(r.rows[0].memo, "first");
    EXPECT_EQ(r.rows[0].text, "hello world");
    EXPECT_EQ(r.rows[0].caseDesc, "Case one");
    EXPECT_EQ(r.rows[0].coder, "Ann");
    // The record info joins the case number, counted from 1, the variable and the full coding
    // name. An edited memo changes that name, so this text has to be renewed with it.
    EXPECT_EQ(r.rows[0].recinfo, "1\tDOC\t" + a);
    EXPECT_EQ(r.rows[1].type, 3);
    EXPECT_EQ(r.rows[1].label, "Need review");
    EXPECT_EQ(r.rows[2].type, 1);
    EXPECT_EQ(r.rows[2].memo, "image note");
    EXPECT_EQ(r.rows[2].variable, "PIC");
    EXPECT_EQ(r.rows[2].recinfo, "3\tPIC\t" + c);
    // The rows bring up types 0, 3 and 1 in that order; the list of types is sorted and holds no
    // duplicates.
    EXPECT_EQ(r.types, QVector<int>({0, 1, 3}));
}

TEST(MemoListEdit, RowsFollowTheEditedMemo) {
    const QString oldName = "Hope:45000&Ann%K1-030" + QString(kBar) + six({"first", "", "", "fourth", "", ""});
    // The edit covers three outcomes at once: type 0 gets a new text, type 1 appears, and the text
    // of type 3 is emptied.
    const QString newName = "Hope:45000&Ann%K1-010" + QString(kBar) + six({"changed", "kept", "", "", "", ""});
    QVector<MemoRow> rows(3);
    rows[0].type = 0, rows[0].memo = "first", rows[0].recinfo = "1\tDOC\t" + oldName, rows[0].code = "Hope";
    rows[1].type = 3, rows[1].memo = "fourth", rows[1].recinfo = "1\tDOC\t" + oldName;
    rows[2].type = 0, rows[2].memo = "other", rows[2].recinfo = "2\tDOC\tOther:1&x%y";
    // Rows of the edited coding are recognised by the old name in their record info. Type 0 is
    // updated in place, type 3 is removed and type 1 is appended at the end, so row indexes held
    // from before may point elsewhere: "other" moves from 2 to 1.
    AfterMemoEdit(rows, 0, oldName, newName, kLabels);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].memo, "changed");
    EXPECT_EQ(rows[0].recinfo, "1\tDOC\t" + newName);
    EXPECT_EQ(rows[1].memo, "other") << "the type-3 row went";
    EXPECT_EQ(rows[2].type, 1);
    EXPECT_EQ(rows[2].label, "To keep");
    EXPECT_EQ(rows[2].memo, "kept");
    EXPECT_EQ(rows[2].code, "Hope") << "copied from the current row";
}

TEST(MemoListGroups, RowsGatherUnderTheirTypeCategoryCodeOrCoder) {
    struct R {
        int type;
        const char *label, *code, *coder;
    };
    // The row number in this table is what the expected strings list after the colon. Labels,
    // codes and coders are deliberately out of order, with "fear" and "Fear" or "bob" and "Bob" as
    // pairs that must meet in one group.
    const R table[] = {{3, "Fourth", "fear", "Ann"}, {0, "Memo", "Joy", ""}, {3, "Fourth", "Anger", "bob"},
                       {0, "Memo", "Fear", "Ann"}, {1, "Second", "Loose", "Bob"}};
    QVector<MemoRow> rows;
    for (const R& r : table) {
        MemoRow m;
        m.type = r.type, m.label = r.label, m.code = r.code, m.coder = r.coder;
        rows.append(m);
    }
    // Writes each group as its title, a colon and its row indexes. The number in parentheses is
    // part of the title itself and counts the rows.
    auto summary = [](const QVector<MemoGroup>& groups) {
        QStringList out;
        for (const MemoGroup& g : groups) {
            QStringList members;
            for (int i : g.rows) members << QString::number(i);
            out << g.title + u':' + members.join(u',');
        }
        return out.join(u' ');
    };
    // An empty result means that the code has no category. Joy is "Good" and the remaining codes
    // are "Bad", so rows 0, 2 and 3 share one group.
    const auto categoryOf = [](const QString& code) {
        return code == QLatin1String("Loose") ? QString() : code.compare(QLatin1String("Joy")) == 0 ? "Good" : "Bad";
    };
    struct Case {
        MemoGrouping by;
        const char* expected;
    };
    const Case cases[] = {
        {MemoGrouping::None, ""},
        // By type number, not by label; each group keeps the list's order.
        {MemoGrouping::MemoType, "Memo (2):1,3 Second (1):4 Fourth (2):0,2"},
        // Values without regard to case; the first spelling met titles the group.
        {MemoGrouping::Code, "Anger (1):2 fear (2):0,3 Joy (1):1 Loose (1):4"},
        // A coding without coder, and a code outside every category, go last under "(none)".
        {MemoGrouping::Coder, "Ann (2):0,3 bob (2):2,4 (none) (1):1"},
        {MemoGrouping::Category, "Bad (3):0,2,3 Good (1):1 (none) (1):4"},
    };
    // Without grouping no groups are returned, not a single group with all rows, so the summary is
    // empty.
    for (const Case& c : cases)
        EXPECT_EQ(summary(GroupMemoRows(rows, c.by, categoryOf)), QString::fromLatin1(c.expected)) << int(c.by);
}

}  // namespace

}  // namespace memo_list_test
