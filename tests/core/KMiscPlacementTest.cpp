#include <gtest/gtest.h>

#include "core/KMiscPlacement.h"

namespace k_misc_placement_test {

namespace {

const QRect left(0, 0, 1920, 1040);      // work area of the first monitor (taskbar below)
const QRect right(1920, 0, 1280, 1024);  // a second monitor to the right

TEST(PlaceWithinWorkArea, KeepsFormsOnTheMonitors) {
    const struct {
        QRect form;
        bool largestOnly;
        QRect placed;
    } cases[] = {
        {{100, 100, 400, 300}, false, {100, 100, 400, 300}},     // fully visible: unchanged
        {{1800, 900, 400, 300}, false, {1520, 740, 400, 300}},   // hangs over the bottom right
        {{-50, -20, 400, 300}, false, {0, 0, 400, 300}},         // negative position
        {{1800, 100, 400, 300}, false, {1520, 100, 400, 300}},   // straddles: ends on the first
        {{5000, 5000, 400, 300}, false, {1520, 740, 400, 300}},  // on no monitor: onto the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::PlaceWithinWorkArea(c.form, {left, right}, c.largestOnly), c.placed) << c.form.x();
}

TEST(FormPositionToMainCenter, ShrinksToTheMonitorAndCentres) {
    const QRect monitor(0, 0, 1920, 1080);
    EXPECT_EQ(KMisc::FormPositionToMainCenter({10, 10, 400, 301}, monitor), QRect(760, 389, 400, 301));
    EXPECT_EQ(KMisc::FormPositionToMainCenter({10, 10, 2500, 1200}, monitor), QRect(25, 25, 1870, 1030));
    EXPECT_EQ(KMisc::FormPositionToMainCenter({0, 0, 400, 300}, right), QRect(2360, 362, 400, 300));
}

TEST(CenterToMainFormMonitor, BringsDialogsBackAndCentresOnTheMainWindow) {
    const QRect monitor(0, 0, 1920, 1080);
    const QRect main(100, 100, 800, 600);
    const struct {
        QRect dialog;
        bool onMain;
        QRect placed;
    } cases[] = {
        {{200, 200, 400, 300}, false, {200, 200, 400, 300}},   // inside: left alone
        {{2000, 200, 400, 300}, false, {760, 390, 400, 300}},  // outside: centred on the monitor
        {{0, 0, 400, 2000}, false, {760, 108, 400, 864}},      // too tall: 80 % of the monitor
        {{200, 200, 400, 300}, true, {300, 250, 400, 300}},    // centred on the main window
        {{200, 200, 1400, 300}, true, {260, 250, 1400, 300}},  // would stick out left: monitor centre
    };
    for (const auto& c : cases)
        EXPECT_EQ(KMisc::CenterToMainFormMonitor(c.dialog, monitor, main, c.onMain), c.placed)
            << c.dialog.x();
}

}  // namespace

}  // namespace k_misc_placement_test
