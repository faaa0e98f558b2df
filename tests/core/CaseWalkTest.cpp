/*
 * Runs passes over a six-record case table and checks what each visit receives and what is left
 * afterwards. A visitor callback gets the record number, the index from 0 and the count, and ends
 * the pass by answering false or throwing; the progress variant also ends on the shared
 * StopRequested flag. However a pass ends, the record that was current must be current again. The
 * plain pass is also checked for clearing FastBrowsing and for telling the views in a fixed order.
 */
#include "core/CaseWalk.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>
#include <vector>

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "ProjectTableMaker.h"
#include "ScriptedUi.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

namespace case_walk_test {

// Records the order in which the pass told the views, and what the pass state was at each call.
class RecordingViews : public casewalk::CaseWalkViews {
public:
    explicit RecordingViews(TAdsTable& table) : table_(table) {}
    void PassStarts() override { calls << QStringLiteral("starts"); }
    void StepsEnded() override { calls << QStringLiteral("steps ended"); }
    void PassEnds() override {
        // The record number is read inside the call, so the test can tell that the table was put
        // back before the views heard of the end, not after.
        calls << QStringLiteral("ends at %1").arg(table_.AdsGetRecordNum());
        fastWhenEnded = DataM::FastBrowsing;
    }
    QStringList calls;
    // Starts true so that the check for false also fails when PassEnds is never called.
    bool fastWhenEnded = true;

private:
    TAdsTable& table_;
};

class CaseWalk : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        kvtest::project::makeTable(path(QStringLiteral("CASES.DBF")), 3, 6);
        table.DatabaseName = path();
        table.TableName = QStringLiteral("CASES.DBF");
        table.Open();
    }
    void TearDown() override {
        table.Close();
        // The flag is static and outlives the fixture; left set, it would carry over into later
        // tests.
        KMisc::StopRequested = false;
    }
    TAdsTable table;
    ScriptedUi ui;
};

// The records of a pass that ends where the visitor says stop, and those it ends on an error.
TEST_F(CaseWalk, VisitsInOrderAndPutsTheTableAndViewsBack) {
    struct Case {
        const char* name;
        quint32 current;  // the record current before the pass
        int endAt;        // the index whose visit answers false (-1: none)
        int throwAt;      // the index whose visit throws (-1: none)
        std::vector<quint32> visited;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"every case", 4, -1, -1, {1, 2, 3, 4, 5, 6}, true},
        {"the visitor ends it", 2, 2, -1, {1, 2, 3}, false},
        {"ended at the first", 6, 0, -1, {1}, false},
        {"a step throws", 5, -1, 3, {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In each case this record differs from the last one visited, for example 4 against 6, so
        // a pass that forgot to go back would show.
        table.AdsGotoRecord(c.current);
        DataM::FastBrowsing = false;
        RecordingViews views(table);
        std::vector<quint32> seen;
        std::vector<int> counts;
        casewalk::WalkResult result;
        bool thrown = false;
        try {
            result = casewalk::WalkCaseTable(table, &views, [&](quint32 record, int index, int count) {
                seen.push_back(record);
                counts.push_back(count);
                EXPECT_TRUE(DataM::FastBrowsing);
                if (index == c.throwAt) throw std::runtime_error("unreadable case");
                return index != c.endAt;
            });
        } catch (const std::runtime_error&) {
            thrown = true;
        }
        EXPECT_EQ(thrown, c.throwAt >= 0);
        EXPECT_EQ(seen, c.visited);
        EXPECT_EQ(counts, std::vector<int>(c.visited.size(), 6));
        // After a throw nothing was assigned to result, so it is checked only for passes that
        // returned. The visit that answers false still counts: ending at index 2 gives 3.
        if (!thrown) {
            EXPECT_EQ(result.visited, int(c.visited.size()));
            EXPECT_EQ(result.complete, c.complete);
        }
        // These checks run for the throwing case as well: the exception reaches the caller only
        // after the table, the flag and the views have been put right.
        EXPECT_EQ(table.AdsGetRecordNum(), c.current);
        EXPECT_FALSE(DataM::FastBrowsing);
        EXPECT_EQ(views.calls, (QStringList{QStringLiteral("starts"), QStringLiteral("steps ended"),
                                            QStringLiteral("ends at %1").arg(c.current)}));
        EXPECT_FALSE(views.fastWhenEnded);
    }
}

TEST_F(CaseWalk, AFilteredTableIsWalkedThroughItsFilter) {
    table.SetFilter(QStringLiteral("R3C_N0 > \"K000000004\""));
    table.SetFiltered(true);
    std::vector<quint32> seen;
    int counted = 0;
    // The count follows the filter, 2 and not 6, while the records keep their own numbers, 5 and
    // 6. The views may be null.
    const casewalk::WalkResult result = casewalk::WalkCaseTable(table, nullptr, [&](quint32 record, int, int count) {
        seen.push_back(record);
        counted = count;
        return true;
    });
    EXPECT_EQ(seen, (std::vector<quint32>{5, 6}));
    EXPECT_EQ(counted, 2);
    EXPECT_EQ(result.visited, 2);
}

// The progress window: it moves with the pass, Stop ends the pass, and it closes afterwards.
TEST_F(CaseWalk, TheProgressPassHonoursStopAndClosesItsWindow) {
    struct Case {
        const char* name;
        int stopDuringVisit;  // the index whose visit presses Stop (-1: none)
        int visited;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"runs through", -1, 6, true},
        {"Stop during the third case", 2, 3, false},
        {"Stop during the last case", 5, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.gauges.clear();
        KMisc::StopRequested = true;  // left over from an earlier command: the pass starts afresh
        table.AdsGotoRecord(3);
        const casewalk::WalkResult result =
            casewalk::WalkCasesWithProgress(table, nullptr, QStringLiteral("Reading cases"), [&](quint32, int index, int) {
                // The visitor still answers true, so only the flag can end the pass. Set during
                // the last case it cuts nothing off, and the pass counts as complete.
                if (index == c.stopDuringVisit) KMisc::StopRequested = true;
                return true;
            });
        EXPECT_EQ(result.visited, c.visited);
        EXPECT_EQ(result.complete, c.complete);
        EXPECT_FALSE(KMisc::StopRequested) << "a later command does not see this Stop";
        EXPECT_EQ(table.AdsGetRecordNum(), 3u);
        ASSERT_GE(ui.gauges.size(), 2u);
        EXPECT_TRUE(ui.gauges.front().visible);
        EXPECT_TRUE(ui.gauges.front().showStop);
        EXPECT_EQ(ui.gauges.front().message, QStringLiteral("Reading cases"));
        EXPECT_FALSE(ui.gauges.back().visible) << "the window closes";
        // One update per case of six: each moves the bar.
        EXPECT_EQ(int(ui.gauges.size()), std::min(c.visited + 1, 6) + 1);
    }
}

}  // namespace case_walk_test
