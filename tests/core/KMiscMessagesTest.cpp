/*
 * Checks the progress gauge, message boxes, duration text and key state without real windows. A
 * ScriptedUi records what would be shown and supplies the answers; it is never passed to the
 * functions under test, so it has to be declared before they are called. The stop flag is a global
 * shared between the operation and the event handler.
 */
#include <gtest/gtest.h>

#include "ScriptedUi.h"
#include "core/KMiscMessages.h"
#include "core/KMiscWorkFiles.h"

namespace k_misc_messages_test {

namespace {

// Halves go to the even neighbour: 37.5 gives 38 but 36.5 gives 36, where rounding halves up would
// give 37.
TEST(GaugePosition, RoundsHalfToEvenAndEmptiesNegativeBars) {
    const struct {
        double percentage;
        int position;
    } cases[] = {{37.5, 38}, {36.5, 36}, {0.5, 0},  {1.5, 2},  {99.5, 100},
                 {12.4, 12}, {-3, 0},    {-0.5, 0}, {100, 100}};
    for (const auto& c : cases) EXPECT_EQ(KMisc::GaugePosition(c.percentage), c.position) << c.percentage;
}

TEST(SetGaugeDlg, ShowsUpdatesAndClosesThenPumpsEvents) {
    ScriptedUi ui;
    KMisc::SetGaugeDlg(QStringLiteral("Reading cases"), 37.5, true);
    KMisc::SetGaugeDlg(QString(), 0, false);     // the closing call of every long operation
    KMisc::SetGaugeDlg(QString(), 12.0, false);  // an empty message with progress still shows

    ASSERT_EQ(ui.gauges.size(), 3u);
    EXPECT_TRUE(ui.gauges[0].visible);
    EXPECT_EQ(ui.gauges[0].message, QStringLiteral("Reading cases"));
    EXPECT_EQ(ui.gauges[0].position, 38);
    EXPECT_TRUE(ui.gauges[0].showStop);
    EXPECT_FALSE(ui.gauges[1].visible);
    EXPECT_FALSE(ui.gauges[1].showStop);
    EXPECT_TRUE(ui.gauges[2].visible);
    // The closing call pumps events too, so three calls make three pumps.
    EXPECT_EQ(ui.eventPumps, 3);
}

// The stop protocol: the operation clears the flag, reports each step (which pumps events,
// where the click on Stop arrives) and ends at the next step after the click.
TEST(SetGaugeDlg, StopClickedDuringAStepEndsTheLoopAtTheNextStep) {
    ScriptedUi ui;
    int step = 0;
    // The handler captures step by reference and so sees the loop's current value whenever events
    // are pumped.
    ui.onProcessEvents = [&] {
        if (step == 3) KMisc::StopRequested = true;
    };
    // A flag left true would end the loop before its first step.
    KMisc::StopRequested = false;
    for (step = 0; step < 10 && !KMisc::StopRequested; ++step)
        KMisc::SetGaugeDlg(QStringLiteral("Step"), step * 10.0, true);
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The flag is set while step is 3; the increment makes it 4, and then the loop condition
    // fails.
    EXPECT_EQ(step, 4);
    EXPECT_FALSE(ui.gauges.back().visible);
    KMisc::ResetMessages();
}

TEST(SetGaugeDlg, AFailingDisplayClosesTheGaugeInsteadOfStoppingTheCaller) {
    struct ThrowingUi : ScriptedUi {
        int calls = 0;
        void updateGauge(const GaugeUpdate& update) override {
            // The update is recorded before the throw, so the failed call counts as the first
            // gauge and the closing one as the second.
            ScriptedUi::updateGauge(update);
            if (++calls == 1) throw std::runtime_error("display gone");
        }
    } ui;
    EXPECT_NO_THROW(KMisc::SetGaugeDlg(QStringLiteral("x"), 50, false));
    ASSERT_EQ(ui.gauges.size(), 2u);
    EXPECT_FALSE(ui.gauges[1].visible);
}

// Leading zero units are dropped but later ones are kept, as in 1h 0m 0s. Hours do not roll over
// into days: 90061 is 25 * 3600 + 60 + 1.
TEST(DisplayHMS, FormatsSecondsMinutesAndHours) {
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {{0, "0s"},         {59, "59s"},        {60, "1m 0s"},      {61, "1m 1s"},
                 {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {3725, "1h 2m 5s"}, {90061, "25h 1m 1s"}};
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::DisplayHMS(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Messages, ConfirmerIsTrueOnlyForYesAndShowsAnEmptyCaption) {
    ScriptedUi ui;
    // Answers the two questions below in this order.
    ui.answers = {UiServices::mrYes, UiServices::mrNo};
    EXPECT_TRUE(KMisc::Confirmer(QStringLiteral("Delete?")));
    EXPECT_FALSE(KMisc::Confirmer(QStringLiteral("Delete?")));
    KMisc::hvShowMessage(QStringLiteral("Done"));
    ASSERT_EQ(ui.messages.size(), 3u);
    EXPECT_TRUE(ui.messages[0].yesNo);
    EXPECT_TRUE(ui.messages[0].caption.isEmpty());
    EXPECT_FALSE(ui.messages[2].yesNo);
    // Stands after the size check, so it cannot disturb the count of three.
    EXPECT_EQ(KMisc::MyMessageDlg(QStringLiteral("?"), QStringLiteral("Title"), false), UiServices::mrOk);
}

TEST(Messages, ErrorMessageShowsNothingForAnEmptyText) {
    ScriptedUi ui;
    // Must leave no entry, since errors[0] is expected to be the second text.
    KMisc::ErrorMessage(QString());
    KMisc::ErrorMessage(QStringLiteral("Disk full"));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], QStringLiteral("Disk full"));
}

// Declare no ScriptedUi here: the point is that a question nobody can answer counts as a refusal.
TEST(Messages, WithoutInstalledWindowsQuestionsAreAnsweredNo) {
    EXPECT_FALSE(KMisc::Confirmer(QStringLiteral("Overwrite?")));
}

TEST(Messages, KeyStateComesFromTheInstalledServices) {
    ScriptedUi ui;
    // Alt is left out to show that the keys are tested separately.
    ui.modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    EXPECT_TRUE(KMisc::IsCTRLDown());
    EXPECT_TRUE(KMisc::isShiftDown());
    EXPECT_FALSE(KMisc::IsAltDown());
}

}  // namespace

}  // namespace k_misc_messages_test
