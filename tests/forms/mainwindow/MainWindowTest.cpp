#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycleStandIn.h"

namespace main_window_test {

// The program quits when its main window closes: the event loop must end by itself, with
// exit code 0, and the window must be freed.
TEST(MainWindow, ShowsItsTitleAndQuitsWhenClosed) {
    ProjectLifecycleStandIn project;
    auto* main = new TMain(project);
    main->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy destroyed(main, &QObject::destroyed);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel"));
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(main));

    QTimer::singleShot(0, main, &QWidget::close);
    // A watchdog, so that a window that refuses to close fails the test instead of hanging it.
    // It dies with the test: left armed, it would end a later test's event loop.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    watchdog.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(destroyed.count(), 1);
}

}  // namespace main_window_test
