/*
 * Runs the data module's page writers against the test's OUTPUT table and reads the stored rows
 * back, then checks the prompt shown while Pagehold is running. The fixture opens the support
 * database and installs a window whose filter and edit answers each test sets; a writer's effects
 * show up in the new row, the marker file in the temporary folder, the recorded flashes and the
 * static counters and switches of DataM. Those statics outlive a single call, so tests set a
 * switch just before the call it concerns and measure the counter as a difference.
 */
#include "DataModuleFixture.h"

#include "core/KMiscFolders.h"
#include "core/KMiscReportViewer.h"

#include <QFile>

namespace kvtest::report_pages_test {
namespace {

// A window that has a case filter and may let the user edit a page's title and description.
class FilterWindow : public RecordingWindow {
public:
    // Handed out as the case filter expression; the writers that use it put it in front of the
    // page description.
    QString filter;
    bool edits = false;
    int editCalls = 0;
    QString caseFilterExpression() override { return filter; }
    bool editDescription(QString& title, QString& description) override {
        ++editCalls;
        if (!edits) return false;
        title = QStringLiteral("Edited");
        description = QStringLiteral("by hand <B>x</B>");
        return true;
    }
};

// The fixture owns the window and the data module is only given its address, so the base TearDown
// still runs while the window exists.
class ReportPages : public DataModuleTest {
protected:
    // The base set-up comes first because path() and dm are used right after it. The folder has to
    // exist before a writer puts its marker there, and a failed assertion here keeps the test body
    // from running.
    void SetUp() override {
        DataModuleTest::SetUp();
        KMisc::TempPath = path(QStringLiteral("work/"));
        QDir().mkpath(KMisc::TempPath);
        dm->SetWindow(&fwin);
        ASSERT_TRUE(dm->OpenSupDB());
    }
    // TempPath is shared by the whole program, so it is emptied to keep this test's folder from
    // leaking into the next one.
    void TearDown() override {
        KMisc::TempPath.clear();
        DataModuleTest::TearDown();
    }
    // PageId, PageDate, PageInfo, PageType, PageContent, PageComment, PageRandomKey of every page
    // after the two the table starts with.
    std::vector<QVariantList> pages() {
        auto all = rows(QStringLiteral("OUTPUT"));
        // The min() keeps the erase within bounds when the table holds fewer than two rows; the
        // result is then empty.
        all.erase(all.begin(), all.begin() + std::min<size_t>(2, all.size()));
        return all;
    }
    QString marker() const { return path(QStringLiteral("work/KVTree.new")); }
    FilterWindow fwin;
};

TEST_F(ReportPages, PageRecordOfEachWriter) {
    struct Case {
        const char* name;
        std::function<void(TDM&)> append;
        int type;
        const char* kind;
        bool marker;
        bool counts;
        bool flash;
    };
    // Only the rich text writer is told its page type by the caller (5 here); the others take
    // none, so their numbers check what the writer itself stores.
    const Case cases[] = {
        {"rtf", [](TDM& d) { d.AppendRTF(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), 5, "{\\rtf1 x}"); }, 5, "Q", true, true, true},
        {"grid", [](TDM& d) { d.AppendGrid(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), "grid"); }, 1, "Q", true, true, true},
        {"chart", [](TDM& d) { d.AppendChart(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), "chart"); }, 2, "Q", true, true, true},
        {"bitmap", [](TDM& d) { d.AppendBitmap(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), "BM"); }, 3, "Q", true, true, true},
        {"diagram", [](TDM& d) { d.AppendDiagram(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), "dg"); }, 12, "Q", true, true, true},
        {"timeline", [](TDM& d) { d.AppendTimeLine(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), QStringLiteral("tl")); }, 8, "Q", false, true, true},
        {"cloud", [](TDM& d) { d.AppendWordCloud(QStringLiteral("A\r\ntitle"), QStringLiteral("d"), "wc"); }, 13, "W", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftovers of the previous case must go: the diagram case leaves a marker, and the
        // timeline case right after it expects none.
        QFile::remove(marker());
        ui.flashes.clear();
        const int before = DataM::ActionsSinceBackup;
        c.append(*dm);
        // The new page is taken to be the last row. In its title the CR and the LF each turn into
        // a blank of their own, which is why "A\r\ntitle" is expected with two blanks.
        const QVariantList page = pages().back();
        EXPECT_EQ(page[3].toInt(), c.type);
        // Line breaks of a title become blanks; a word cloud's title is kept as it is.
        EXPECT_EQ(page[2].toString(), QString::fromLatin1(c.kind) + QStringLiteral("\tAdmin\t") +
                                          (c.type == 13 ? QStringLiteral("A\r\ntitle") : QStringLiteral("A  title")));
        EXPECT_EQ(QFile::exists(marker()), c.marker);
        EXPECT_EQ(DataM::ActionsSinceBackup - before, c.counts ? 1 : 0);
        EXPECT_EQ(ui.flashes, c.flash ? std::vector<QString>{QStringLiteral("Saved!")} : std::vector<QString>{});
        EXPECT_GE(page[6].toLongLong(), 0);
        EXPECT_LE(qAbs(page[1].toDateTime().secsTo(QDateTime::currentDateTime())), 60);
    }
    // The loop looks at the last row only, so this count is what catches a writer that adds two
    // rows.
    EXPECT_EQ(pages().size(), std::size(cases));
}

TEST_F(ReportPages, MarkerHoldsOneCharacter) {
    dm->AppendGrid(QStringLiteral("t"), QString(), "g");
    EXPECT_EQ(readFile(marker()), QByteArray("1"));
}

TEST_F(ReportPages, FilterPrefixAndItsOneShotSuppression) {
    fwin.filter = QStringLiteral("AGE > 30");
    dm->AppendChart(QStringLiteral("c1"), QStringLiteral("first"), "c");
    dm->AppendChart(QStringLiteral("c2"), QStringLiteral("second"), "c");
    // A quotation of the current document goes without the prefix; the next page has it again.
    DataM::QuoteNoFilterPrefix = true;
    // The rich text writer both obeys the switch and turns it off again, so the suppression lasts
    // for exactly one such page.
    dm->AppendRTF(QStringLiteral("q"), QStringLiteral("quote"), 5, "{\\rtf1 q}");
    EXPECT_FALSE(DataM::QuoteNoFilterPrefix);
    dm->AppendRTF(QStringLiteral("n"), QStringLiteral("next"), 0, "{\\rtf1 n}");
    // Timeline and word cloud pages never carry it, and leave the switch alone.
    DataM::QuoteNoFilterPrefix = true;
    dm->AppendTimeLine(QStringLiteral("t"), QStringLiteral("line"), QStringLiteral("x"));
    EXPECT_TRUE(DataM::QuoteNoFilterPrefix);
    const auto p = pages();
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0][5].toString(), QStringLiteral("FILTER: AGE > 30\r\n\r\nfirst"));
    EXPECT_EQ(p[1][5].toString(), QStringLiteral("FILTER: AGE > 30\r\n\r\nsecond"));
    EXPECT_EQ(p[2][5].toString(), QStringLiteral("quote"));
    EXPECT_EQ(p[3][5].toString(), QStringLiteral("FILTER: AGE > 30\r\n\r\nnext"));
    EXPECT_EQ(p[4][5].toString(), QStringLiteral("line"));
}

TEST_F(ReportPages, BoldTagsLeaveTheDescription) {
    dm->AppendGrid(QStringLiteral("t"), QStringLiteral("Code <B>Joy</B> in <B>all</B>"), "g");
    EXPECT_EQ(pages().back()[5].toString(), QStringLiteral("Code Joy in all"));
    // Matching is case-sensitive: the upper-case pair is removed, the lower-case pair stays.
    EXPECT_EQ(DataM::HTMLToRtf(QStringLiteral("<B>a</B><b>c</b>")), QStringLiteral("a<b>c</b>"));
}

TEST_F(ReportPages, ShiftLetsTheUserEditTitleAndDescription) {
    ui.modifiers = Qt::ShiftModifier;
    fwin.edits = true;
    dm->AppendGrid(QStringLiteral("t"), QStringLiteral("d"), "g");
    EXPECT_EQ(fwin.editCalls, 1);
    EXPECT_EQ(pages().back()[2].toString(), QStringLiteral("Q\tAdmin\tEdited"));
    // The tags typed in the editor are gone as well, so they are stripped after the edit, not
    // before it.
    EXPECT_EQ(pages().back()[5].toString(), QStringLiteral("by hand x"));
    // Cancelled: both stay as they were.
    fwin.edits = false;
    // This cancelled edit still counts as a call, which brings editCalls to 2; the append without
    // Shift below must leave it there.
    dm->AppendGrid(QStringLiteral("t"), QStringLiteral("d"), "g");
    EXPECT_EQ(pages().back()[2].toString(), QStringLiteral("Q\tAdmin\tt"));
    // Without Shift nobody is asked.
    ui.modifiers = Qt::NoModifier;
    dm->AppendGrid(QStringLiteral("t"), QStringLiteral("d"), "g");
    EXPECT_EQ(fwin.editCalls, 2);
}

TEST_F(ReportPages, FlashSuppressionSilencesOnlyRichText) {
    DataM::QuoteNoFlash = true;
    ui.flashes.clear();
    dm->AppendRTF(QStringLiteral("q"), QString(), 6, "{\\rtf1 q}");
    EXPECT_TRUE(ui.flashes.empty());
    // The recorded flashes are still empty at this point, so the single entry expected next can
    // only come from the grid page.
    dm->AppendGrid(QStringLiteral("t"), QString(), "g");
    EXPECT_EQ(ui.flashes.size(), 1u);
}

TEST_F(ReportPages, TimelineLeavesNoMarkerBehind) {
    dm->AppendTimeLine(QStringLiteral("t"), QString(), QStringLiteral("2020-01-01 event"));
    EXPECT_FALSE(QFile::exists(marker()));
    EXPECT_EQ(pages().back()[4].toByteArray(), QByteArray("2020-01-01 event"));
}

TEST_F(ReportPages, NoSupportDatabaseIsAnError) {
    // Undoes the opening done in SetUp; the writer has to throw instead of silently losing the
    // page.
    dm->CloseSUP();
    EXPECT_THROW(dm->AppendGrid(QStringLiteral("t"), QString(), "g"), std::exception);
}

TEST_F(ReportPages, ReportViewerIsAskedToCloseOnlyWhenItRuns) {
    // None runs: false at once, nobody asked.
    EXPECT_FALSE(KMisc::IsStillPageholdRunning());
    EXPECT_TRUE(ui.messages.empty());

    bool running = true;
    QStringList posted;
    // The two hooks stand in for the window system and share the running flag: posting the close
    // message clears it, so a probe made afterwards finds the viewer gone.
    KMisc::WindowClassProbe = [&](const QString& cls) { return cls == QStringLiteral("TPageholdM") && running; };
    KMisc::PostCloseMessage = [&](const QString& cls) {
        posted << cls;
        running = false;
    };
    // Yes: the close message goes out and the command may go on.
    ui.answers = {UiServices::mrYes};
    EXPECT_FALSE(KMisc::IsStillPageholdRunning());
    EXPECT_EQ(posted, QStringList{QStringLiteral("TPageholdM")});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message,
              QStringLiteral("Cannot perform this command while Pagehold is running!\n\nDo you want to close Pagehold?"));
    // No: it still runs, "Failed!", and the command stops.
    running = true;
    // Without clearing, the question from the Yes round would be counted too; the two messages
    // expected below are the new question and "Failed!".
    ui.messages.clear();
    ui.answers = {UiServices::mrNo};
    EXPECT_TRUE(KMisc::IsStillPageholdRunning());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].message, QStringLiteral("Failed!"));
    // Both hooks capture locals of this test by reference and would outlive them, so they are
    // removed before it returns.
    KMisc::WindowClassProbe = nullptr;
    KMisc::PostCloseMessage = nullptr;
}

}  // namespace
}  // namespace kvtest::report_pages_test
