#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "forms/mainwindow/MainUnit.h"

// The program quits when its main window closes: the event loop must end by itself, with
// exit code 0, and the window must be freed.
TEST(MainWindow, ShowsItsTitleAndQuitsWhenClosed) {
    auto* main = new TMain;
    main->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy destroyed(main, &QObject::destroyed);
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Korvadel"));
    EXPECT_TRUE(QApplication::topLevelWidgets().contains(main));

    QTimer::singleShot(0, main, &QWidget::close);
    // A watchdog, so that a window that refuses to close fails the test instead of hanging it.
    bool timedOut = false;
    QTimer::singleShot(5000, qApp, [&] {
        timedOut = true;
        QApplication::exit(1);
    });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(destroyed.count(), 1);
}
