// Every window the main window's commands open fits a 1366x768 laptop screen: each command of
// the menus is run with a project open, and each window it opens is measured and closed again.

#include <QDialog>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "forms/document/CodingWindowFixture.h"
#include "mainwindow/MainMenuTree.h"

namespace window_sizes_journey_test {

namespace {

constexpr int kScreenWidth = 1366;
constexpr int kScreenHeight = 768;

// Commands that leave the program, change the open project for another, hand over to another
// program (a browser, a mail client) or change which items the menus show (the menu modes): none
// of them opens a window of its own to measure.
const QStringList kNotRun = {
    QStringLiteral("Quit1"),          QStringLiteral("Open1"),            QStringLiteral("Reopenproject1"),
    QStringLiteral("Newproject1"),    QStringLiteral("Restore1"),         QStringLiteral("Help2"),
    QStringLiteral("Lexmetrahomepage1"), QStringLiteral("Halvernhomepage1"), QStringLiteral("Whatsnewinv301"),
    QStringLiteral("Halvernforum1"),  QStringLiteral("ContactHalvern1"),  QStringLiteral("Basic1"),
    QStringLiteral("Full1"),          QStringLiteral("Custom1"),          QStringLiteral("Clearcodings1"),
    QStringLiteral("Record1"),
    QStringLiteral("Variable2"),      QStringLiteral("Code2"),
};

struct Measured {
    std::string command;
    QSize minimum, opened;
};

class WindowSizes : public codingtest::CodingWindow {
protected:
    // Closes every window but the main window that is up now, noting its sizes under command.
    void measureAndClose(const QString& command) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == main.get() || !w->isVisible() || qobject_cast<QMenu*>(w)) continue;
            if (w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup) continue;
            const std::string name = (w->metaObject()->className() + QStringLiteral(" \"") + w->windowTitle() + u'"').toStdString();
            if (!measured.count(name))
                measured[name] = {command.toStdString(), w->minimumSizeHint().expandedTo(w->minimumSize()), w->size()};
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            else
                w->close();
        }
    }
    std::map<std::string, Measured> measured;
};

TEST_F(WindowSizes, EveryWindowOfTheMenusFitsALaptopScreen) {
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    save();
    measured["TMain"] = {"", main->minimumSizeHint().expandedTo(main->minimumSize()), QSize()};

    QString running;
    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] { measureAndClose(running); });
    closer.start();
    for (const QString& name : MainUnit::AllMenuItemNames()) {
        if (kNotRun.contains(name)) continue;
        if (QMenu* m = main->menu(name)) {
            emit m->aboutToShow();
            continue;
        }
        QAction* action = main->menuItem(name);
        if (!action || action->isSeparator() || !action->isEnabled() || action->menu()) continue;
        if (!parts->session().isOpen()) openWithCodes();
        running = name;
        action->trigger();
        QApplication::processEvents();
        measureAndClose(name);
    }
    closer.stop();

    ASSERT_GT(measured.size(), 20u) << "the commands opened too few windows to measure";
    // The widest windows of the analyses are among them.
    for (const char* window : {"TCodeFreqDlg", "TSearchDlg", "TDendrogram", "TCodeListDlg"}) {
        bool found = false;
        for (const auto& [name, m] : measured) found = found || name.rfind(window, 0) == 0;
        EXPECT_TRUE(found) << window;
    }
    for (const auto& [window, m] : measured)
        std::printf("%s %dx%d (opened %dx%d)\n", window.c_str(), m.minimum.width(), m.minimum.height(), m.opened.width(),
                    m.opened.height());
    for (const auto& [window, m] : measured) {
        EXPECT_LE(m.minimum.width(), kScreenWidth) << window << " from " << m.command;
        EXPECT_LE(m.minimum.height(), kScreenHeight) << window << " from " << m.command;
        EXPECT_LE(m.opened.width(), kScreenWidth) << window << " from " << m.command;
        EXPECT_LE(m.opened.height(), kScreenHeight) << window << " from " << m.command;
    }
}

}  // namespace

}  // namespace window_sizes_journey_test
