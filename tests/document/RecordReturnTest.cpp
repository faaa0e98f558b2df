#include "document/RecordReturn.h"
#include "platform/dbf/AdsTable.h"
#include "support/TempDir.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace record_return_test {

namespace {

class RecordReturnTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        AdsResetSettings();
        AdsCreateTable(path(QStringLiteral("Cases.DBF")), QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,20"));
        t.DatabaseName = path();
        t.TableName = QStringLiteral("Cases.DBF");
        t.Open();
    }
    void TearDown() override { AdsResetSettings(); }

    void fill(int rows) {
        for (int i = 1; i <= rows; ++i) {
            t.Append();
            t.FieldByName("R3C_N0")->SetAsString(QStringLiteral("KEY%1").arg(i));
            t.FieldByName("NAME")->SetAsString(QStringLiteral("case %1").arg(i));
            t.Post();
        }
    }

    TAdsTable t;
};

// Whatever happens while the holder lives, the table ends on the record it started from, and
// the controls are free again (or still held by an outer hold, which the holder leaves alone).
TEST_F(RecordReturnTest, TheTableGoesBackAndItsControlsAreFreedOnEveryExit) {
    const struct {
        const char* name;
        quint32 start;
        quint32 visit;
        bool fails;
        bool outerHold;
    } cases[] = {
        {"a look that ends normally", 2, 4, false, false},
        {"a look ended by an error", 2, 4, true, false},
        {"a look that stays on the record", 3, 3, false, false},
        {"a look inside an outer hold", 1, 4, true, true},
    };
    fill(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.AdsGotoRecord(c.start);
        if (c.outerHold) t.DisableControls();
        try {
            const MainUnit::RecordReturn keep(t);
            EXPECT_EQ(keep.Record(), c.start);
            EXPECT_TRUE(t.ControlsDisabled());
            t.AdsGotoRecord(c.visit);
            if (c.fails) throw std::runtime_error("damaged document");
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(c.fails);
        }
        EXPECT_EQ(t.AdsGetRecordNum(), c.start);
        EXPECT_EQ(t.ControlsDisabled(), c.outerHold);
        if (c.outerHold) t.EnableControls();
        EXPECT_EQ(t.FieldByName("NAME")->AsString(), QStringLiteral("case %1").arg(c.start));
    }
}

// An empty table has no record to go back to: the look may add one, and the table stays there.
TEST_F(RecordReturnTest, AnEmptyTableStaysWhereTheLookLeftIt) {
    {
        const MainUnit::RecordReturn keep(t);
        EXPECT_EQ(keep.Record(), 0u);
        fill(1);
    }
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_EQ(t.AdsGetRecordNum(), 1u);
}

}  // namespace

}  // namespace record_return_test
