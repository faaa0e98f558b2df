/*
 * Exercises the operations on a retrieved hit list: coding one or all hits, undoing a row
 * deletion, grouping, text search and column order. The list is plain rows of strings with a
 * header in row 0, so hits are numbered from 1. Coding goes through a CodingService: a hit is
 * shown first, the code is then applied to what is shown, and a log entry closes the work. The
 * fake service here records these calls so that the tests can count stores, log entries and bulk
 * mode. Undo and column order also depend on state that is carried from one call to the next.
 */
#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

#include "retrieval/coding/HitList.h"

namespace hit_list_test {

using namespace HitList;

namespace {

// Rows run by variable, then case, then hit, so the hits of one document stand next to each other.
// The last cell locates the hit as case number, variable and name, separated by tabs;
// "1\tTEXT\tname" belongs to document "1\tTEXT".
Rows grid(int cases, int hitsPerCase, const QStringList& variables = {"TEXT"}) {
    Rows rows{{"", "Case", "Text", ""}};
    for (const QString& var : variables)
        for (int c = 1; c <= cases; ++c)
            for (int h = 0; h < hitsPerCase; ++h)
                rows.append({"", QString("Case %1").arg(c), QString("hit %1").arg(h), QString("%1\t%2\tname").arg(c).arg(var)});
    return rows;
}

// The main window as far as coding hits goes: which case and document are shown, and how often
// each document is stored.
class FakeCodingService : public CodingService {
public:
    // Only a reference to the rows is kept, so the caller's list must outlive the service, and a
    // temporary must not be passed.
    explicit FakeCodingService(const Rows& rows) : rows_(rows) {}
    bool showHit(int row) override {
        shown = rows_[row];
        return true;
    }
    // Works on the row last given to showHit, so the order of those two calls decides which
    // document is credited. The call is recorded before the failure check: with failAt at 5 the
    // fifth code is counted, but no key is returned for it.
    QString codeSelection(const QString& code, bool storeNow) override {
        codes.append(code);
        const QString doc = shown.value(3).section(u'\t', 0, 1);
        if (storeNow) ++stores[doc];
        if (failAt && codes.size() == failAt) throw std::runtime_error("disk full");
        return QString("K%1").arg(codes.size());
    }
    QString caseDesc() override { return shown.value(1); }
    void keepLog(const QString& code, const QString& text, const QString& details, int category) override {
        log.append({code, text, details, QString::number(category)});
    }
    // A counter instead of a flag lets a test see an unbalanced pair: the value is 0 at the end
    // only if each begin had its end.
    void beginBulk() override { ++bulk; }
    void endBulk() override { --bulk; }

    const Rows& rows_;
    QStringList shown;
    QStringList codes;
    QHash<QString, int> stores;
    QVector<QStringList> log;
    int bulk = 0;
    int failAt = 0;
};

// The 3 and the tab agree with the rows built by grid, where column 3 holds the tab-separated
// locator.
Traits traits() {
    return Traits{"Code retrieval - ", 3, u'\t'};
}

TEST(HitList, CodingAllHitsStoresEachDocumentOnceAndLogsOneEntry) {
    Rows rows = grid(40, 3);
    ASSERT_EQ(HitCount(rows), 120);
    EXPECT_EQ(CodeAllQuestion(HitCount(rows)), "Are you sure you want to code all 120 hits?");
    FakeCodingService service(rows);
    const QStringList keys = CodeAllHits(rows, "Joy", "[TEXT]", -1, traits(), service);
    EXPECT_EQ(keys.size(), 120);
    EXPECT_EQ(service.stores.size(), 40);
    // With three hits per document, a store for each hit would give 3 here. The size check before
    // it makes sure that no document was left out.
    for (auto it = service.stores.begin(); it != service.stores.end(); ++it) EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    ASSERT_EQ(service.log.size(), 1);
    EXPECT_EQ(service.log[0][0], "KHA") << "and no KHM";
    EXPECT_EQ(service.log[0][1], "<B>Code: </B>Joy\r\n<B>Number: </B>120");
    EXPECT_TRUE(service.log[0][2].endsWith("K120\t[TEXT]"));
    EXPECT_EQ(service.log[0][3], "7");
    EXPECT_EQ(service.bulk, 0);
}

TEST(HitList, StoreRuleHoldsWhenTheNextDocumentSortsEitherWay) {
    // Two document variables of one case, in an order where the next one sorts above: each
    // document is still stored exactly once.
    Rows rows{{"", "Case", "Text", ""},
              {"", "A", "1", "1\tNOTES\tn"},
              {"", "A", "2", "1\tNOTES\tn"},
              {"", "A", "3", "1\tTEXT\tn"},
              {"", "A", "4", "1\tBIO\tn"},
              {"", "B", "5", "2\tBIO\tn"}};
    FakeCodingService service(rows);
    CodeAllHits(rows, "Joy", "[TEXT;NOTES;BIO]", -1, traits(), service);
    // value() gives 0 for an absent key, so a missed store fails just like a repeated one. The two
    // BIO documents are told apart by their case number.
    EXPECT_EQ(service.stores.value("1\tNOTES"), 1);
    EXPECT_EQ(service.stores.value("1\tTEXT"), 1);
    EXPECT_EQ(service.stores.value("1\tBIO"), 1);
    EXPECT_EQ(service.stores.value("2\tBIO"), 1);
}

TEST(HitList, AnErrorStillLogsTheHitsCodedSoFarAndLeavesBulkMode) {
    Rows rows = grid(4, 2);
    FakeCodingService service(rows);
    // The fifth of eight codings throws. The exception must not leave CodeAllHits: the four keys
    // obtained before it are returned and logged, and bulk mode is ended.
    service.failAt = 5;
    const QStringList keys = CodeAllHits(rows, "Joy", "[TEXT]", -1, traits(), service);
    EXPECT_EQ(keys.size(), 4);
    ASSERT_EQ(service.log.size(), 1);
    EXPECT_TRUE(service.log[0][1].endsWith("Number: </B>4"));
    EXPECT_EQ(service.bulk, 0);
}

TEST(HitList, CodingOneHitLogsItsCaseAndDocument) {
    Rows rows = grid(2, 1);
    FakeCodingService service(rows);
    // The code box holds a category path, and only the part after the backslash is the code.
    EXPECT_EQ(CodeOfCodeBox("Feelings\\Joy"), "Joy");
    EXPECT_EQ(CodeOneHit(rows, 2, "Joy", traits(), service), "K1");
    ASSERT_EQ(service.log.size(), 1);
    EXPECT_EQ(service.log[0][0], "KHM");
    EXPECT_EQ(service.log[0][1], "<B>Code: </B>Joy\r\n<B>User: </B>Case 2");
    EXPECT_EQ(service.log[0][2], "K1\t2\tTEXT");
    EXPECT_EQ(service.stores.value("2\tTEXT"), 1);
    EXPECT_TRUE(CodeOneHit(rows, 1, "", traits(), service).isEmpty()) << "no code, nothing coded";
}

TEST(HitList, DeletedRowComesBackOnceAtItsPlace) {
    // The deleted row is remembered outside the list passed in, so one saved by earlier work could
    // otherwise be restored here.
    ForgetDeletedRow();
    Rows rows = grid(3, 1);
    const QStringList second = rows[2];
    SaveAndDeleteRow(rows, 2);
    EXPECT_EQ(HitCount(rows), 2);
    EXPECT_EQ(RestoreDeletedRow(rows), 2);
    EXPECT_EQ(rows[2], second);
    EXPECT_EQ(RestoreDeletedRow(rows), -1) << "a second undo does nothing";
    EXPECT_EQ(HitCount(rows), 3);

    // A list keeps at least one row below its header. The cleared row does not count as a hit, and
    // restoring fills it again at index 1.
    Rows one = grid(1, 1);
    SaveAndDeleteRow(one, 1);
    EXPECT_EQ(one.size(), 2) << "the only hit row is cleared, not removed";
    EXPECT_EQ(HitCount(one), 0);
    EXPECT_EQ(RestoreDeletedRow(one), 1);
    EXPECT_EQ(HitCount(one), 1);
}

TEST(HitList, GroupsInValueOrderKeepTheHitsInTheirOrder) {
    // Column 1 is grouped: numbers come first by value, then words regardless of case; within a
    // group the hits keep the order the search gave them; an empty row forms no group.
    const Rows rows{{"", "Group", "Hit"}, {"", "beta", "1"}, {"", "10", "2"}, {"", "Alpha", "3"}, {"", "9", "4"},
                    {"", "beta", "5"},    {"", "", ""},      {"", "alpha", "6"}};
    const QVector<HitGroup> groups = GroupRows(rows, 1);
    QStringList got;
    for (const HitGroup& g : groups) {
        QStringList hits;
        // Group members are row indexes, not hit numbers: the empty row 6 pushes hit "6" to row 7.
        // Reading column 2 turns them back into hits.
        for (int r : g.rows) hits << rows[r][2];
        got << g.value + u':' + hits.join(u',');
    }
    EXPECT_EQ(got, QStringList({"9:4", "10:2", "Alpha:3", "alpha:6", "beta:1,5"}));
    EXPECT_TRUE(GroupRows(Rows{{"", "Group"}, {"", ""}}, 1).isEmpty());
}

TEST(HitListSearchFooter, FindsTheNextRowHoldingTheTextAndWrapsRound) {
    const Rows rows{{"", "Case", "Text"},
                    {"1\tTEXT\t1", "Alice", "the <B>storm</B> came"},
                    {"2\tTEXT\t1", "Bruno", "a calm sea"},
                    {"3\tTEXT\t1", "Carla", "Storm again"}};
    // The search starts after the given row and leaves out the header: "TEXT" would match the
    // title "Text" if row 0 counted. A blank search text finds nothing.
    const struct {
        const char* text;
        int from;
        int found;
    } cases[] = {
        {"storm", 0, 1},  // bold marks and letter case do not count
        {"storm", 1, 3},
        {"storm", 3, 1},  // from the last row round to the top
        {"BRUNO", 0, 2},
        {"TEXT", 0, -1},  // the locator column is skipped
        {"fog", 0, -1},
        {"  ", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindRow(rows, QString::fromLatin1(c.text), c.from, {0}), c.found) << c.text << " from " << c.from;
}

TEST(HitListColumnOrder, MovedColumnsKeepTheirPlaceInLaterResults) {
    QStringList order = DefaultColumnOrder();
    const QStringList header{"", "Case #", "Case", "Variable", "Paragraph", "Nb hits", "Text", "AGE"};
    // Unknown titles (variables) are appended; the default order is the header's.
    EXPECT_EQ(VisualOrder(order, header), (QVector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(order.last(), QStringLiteral("AGE"));
    // "Text" dragged to the far left, then "AGE" just after "Case #".
    ColumnMoved(order, QStringLiteral("Text"), QString());
    // The last argument names the column that ends up on the left of the moved one; an empty name,
    // as in the call before, means the far left.
    ColumnMoved(order, QStringLiteral("AGE"), QStringLiteral("Case #"));
    // The result lists header indexes from left to right: Text is 6 and AGE is 7, which now
    // follows "Case #" at 1.
    EXPECT_EQ(VisualOrder(order, header), (QVector<int>{6, 0, 1, 7, 2, 3, 4, 5}));
    // A sentence result, without "Paragraph" but with "Sentence", keeps the moved places.
    const QStringList sentences{"", "Case #", "Case", "Variable", "Sentence", "Nb hits", "Text"};
    // AGE is missing from this header and is simply passed over. Sentence lands between Variable
    // and "Nb hits", so the order already knew its place and did not append it.
    EXPECT_EQ(VisualOrder(order, sentences), (QVector<int>{6, 0, 1, 2, 3, 4, 5}));
}

}  // namespace

}  // namespace hit_list_test
