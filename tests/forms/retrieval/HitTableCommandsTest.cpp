// The AI question and the companion hand-over that every hit window takes from the shared hit
// list, driven through recording fakes of the two services.

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QHBoxLayout>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "forms/retrieval/HitListFrm.h"
#include "forms/services/WindowServices.h"

namespace hit_table_commands_test {

namespace {

class FakeAi : public services::AiTableQuery {
public:
    bool CanAsk() override { return why.isEmpty(); }
    QString WhyNotAsk() override {
        if (whileAsked) std::exchange(whileAsked, nullptr)();
        return why;
    }
    void AskAboutTable(QTableView* grid, const QString& caption) override {
        asked << caption;
        // The reply hides the second row.
        if (grid && grid->model()->rowCount() > 1) grid->setRowHidden(1, true);
    }
    QString why;
    QStringList asked;
    // Runs once, the next time the service is asked whether a question may be put.
    std::function<void()> whileAsked;
};

class FakeCompanion : public services::CompanionHandOver {
public:
    bool CanHandOver() override { return why.isEmpty(); }
    QString WhyNotHandOver() override { return why; }
    bool HandOverGrid(const textmining::HandOverGrid& grid, int text1, int text2) override {
        handed << grid;
        columns << std::pair{text1, text2};
        return true;
    }
    QString why;
    QList<textmining::HandOverGrid> handed;
    QList<std::pair<int, int>> columns;
};

// A hit window: a tool bar with a save button and the hit grid.
struct Window {
    Window() {
        auto* v = new QVBoxLayout(&widget);
        auto* bar = new QHBoxLayout;
        save = new QToolButton(&widget);
        bar->addWidget(save);
        v->addLayout(bar);
        grid = new QTableWidget(&widget);
        v->addWidget(grid);
    }
    QWidget widget;
    QToolButton* save;
    QTableWidget* grid;
};

const HitList::Rows kRows = {{QString(), QStringLiteral("Case"), QStringLiteral("Text"), QStringLiteral("Code")},
                             {QStringLiteral("1\tTEXT\t1"), QStringLiteral("Alice"), QStringLiteral("the storm"),
                              QStringLiteral("Fear")},
                             {QStringLiteral("2\tTEXT\t1"), QStringLiteral("Bruno"), QStringLiteral("calm"),
                              QStringLiteral("Joy")}};

}  // namespace

TEST(HitTableCommands, ButtonsFollowTheHitsAndTheServicesAndSayWhyNot) {
    struct Row {
        const char* name;
        bool hits;
        QString aiWhy;
        QString companionWhy;
        bool aiEnabled;
        bool handOverEnabled;
    };
    const Row rows[] = {
        {"hits and both services", true, {}, {}, true, true},
        {"no hit", false, {}, {}, false, false},
        {"no AI engine", true, "No AI engine is currently configured.", {}, false, true},
        {"no companion", true, {}, "Lexmetra is not installed", true, false},
        {"no right to the companion", true, {}, "You do not have the right to use this command.", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        FakeAi ai;
        FakeCompanion companion;
        ai.why = row.aiWhy;
        companion.why = row.companionWhy;
        THitList hits(w.grid, &w.widget, HitList::Traits{QStringLiteral("Hits - "), 0, u'\t'});
        hits.hiddenColumns = {0};
        THitTableCommands& commands = hits.AddTableCommands(ai, companion, nullptr, w.save, true, true);
        hits.SetRows(row.hits ? kRows : HitList::Rows{kRows[0], QStringList(4)});
        QToolButton* aiBtn = commands.aiQueryButton();
        QToolButton* handOver = commands.handOverButton();
        ASSERT_NE(aiBtn, nullptr);
        ASSERT_NE(handOver, nullptr);
        EXPECT_EQ(aiBtn->objectName(), QStringLiteral("AIQueryBtn"));
        EXPECT_EQ(handOver->objectName(), QStringLiteral("RunLexmetra"));
        EXPECT_EQ(aiBtn->isEnabled(), row.aiEnabled);
        EXPECT_EQ(handOver->isEnabled(), row.handOverEnabled);
        EXPECT_TRUE(aiBtn->toolTip().startsWith(QStringLiteral("Run an AI Query on the table below")));
        EXPECT_EQ(aiBtn->toolTip().contains(row.aiWhy), true);
        EXPECT_EQ(handOver->toolTip().endsWith(row.companionWhy), true);
        // A disabled button does nothing, even when its click arrives.
        commands.AIQueryBtnClick();
        commands.RunLexmetraClick();
        EXPECT_EQ(ai.asked.size(), row.aiEnabled ? 1 : 0);
        EXPECT_EQ(companion.handed.size(), row.handOverEnabled ? 1 : 0);
    }
}

// Whether a question may be put is asked of a local model server, in an event loop of its own.
// A user who closes the hit window while that loop runs ends the window's modal run; before, the
// window was asked from its show, ahead of its run, which then went on with the window hidden.
TEST(HitTableCommands, AWindowClosedWhileTheServiceIsAskedEndsItsModalRun) {
    QDialog dialog;
    auto* v = new QVBoxLayout(&dialog);
    auto* save = new QToolButton(&dialog);
    auto* grid = new QTableWidget(&dialog);
    v->addWidget(save);
    v->addWidget(grid);
    FakeAi ai;
    FakeCompanion companion;
    THitList hits(grid, &dialog, HitList::Traits{QStringLiteral("Hits - "), 0, u'\t'});
    hits.AddTableCommands(ai, companion, nullptr, save, true, true);
    hits.SetRows(kRows);
    bool asked = false;
    ai.whileAsked = [&] {
        asked = true;
        QEventLoop wait;
        QTimer::singleShot(0, &wait, [&] {
            dialog.reject();
            wait.quit();
        });
        wait.exec();
    };
    // A run that goes on with its window hidden is ended after many idle passes, and said so.
    int hiddenPasses = 0;
    bool stuck = false;
    QTimer watchdog;
    watchdog.setInterval(0);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (dialog.isVisible() || ++hiddenPasses < 2000) return;
        stuck = true;
        dialog.show();
        dialog.reject();
    });
    watchdog.start();
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(stuck) << "the window's modal run went on after it was closed";
}

TEST(HitTableCommands, HandOverTakesTheShownHitsWithTheTextColumnAndTheQueryRecountsThem) {
    Window w;
    FakeAi ai;
    FakeCompanion companion;
    THitList hits(w.grid, &w.widget, HitList::Traits{QStringLiteral("Hits - "), 0, u'\t'});
    hits.hiddenColumns = {0};
    THitTableCommands& commands = hits.AddTableCommands(ai, companion, nullptr, w.save, true, true);
    // The buttons go right after the save button.
    auto* bar = qobject_cast<QHBoxLayout*>(w.widget.layout()->itemAt(0)->layout());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->indexOf(commands.aiQueryButton()), 1);
    EXPECT_EQ(bar->indexOf(commands.handOverButton()), 2);
    hits.SetRows(kRows);
    commands.RunLexmetraClick();
    ASSERT_EQ(companion.handed.size(), 1);
    const textmining::HandOverGrid& grid = companion.handed[0];
    EXPECT_EQ(grid.cells, QList<QStringList>(kRows.begin(), kRows.end()));
    EXPECT_EQ(grid.hidden, (QList<bool>{true, false, false, false}));
    EXPECT_EQ(companion.columns[0], (std::pair{2, 2}));

    // The question goes with the caption of the query dialog; the reply may hide rows.
    commands.AIQueryBtnClick();
    EXPECT_EQ(ai.asked, QStringList{QStringLiteral("AI Query")});
    EXPECT_TRUE(w.grid->isRowHidden(1));

    // A result without a "Text" column (whole documents) is not handed over.
    hits.SetRows({{QString(), QStringLiteral("Case"), QStringLiteral("Nb hits")},
                  {QStringLiteral("1\tTEXT"), QStringLiteral("Alice"), QStringLiteral("2")}});
    EXPECT_FALSE(commands.handOverButton()->isEnabled());
    EXPECT_TRUE(commands.aiQueryButton()->isEnabled());
}

TEST(HitTableCommands, GridOfAViewMarksItsHiddenColumns) {
    QTableWidget grid(2, 3);
    grid.setHorizontalHeaderLabels({QStringLiteral("key"), QStringLiteral("Case"), QStringLiteral("Text")});
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) grid.setItem(r, c, new QTableWidgetItem(QStringLiteral("%1.%2").arg(r).arg(c)));
    grid.setColumnHidden(0, true);
    const textmining::HandOverGrid out = services::HandOverGridOf(grid);
    ASSERT_EQ(out.cells.size(), 3);
    EXPECT_EQ(out.cells[0], (QStringList{QStringLiteral("key"), QStringLiteral("Case"), QStringLiteral("Text")}));
    EXPECT_EQ(out.cells[2], (QStringList{QStringLiteral("1.0"), QStringLiteral("1.1"), QStringLiteral("1.2")}));
    EXPECT_EQ(out.hidden, (QList<bool>{true, false, false}));
    // Handed over, the hidden column is left out and the text column kept.
    const QList<textmining::HandOverColumn> columns = textmining::GridHandOverColumns(out, 2, 2);
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[0].name, QStringLiteral("CASE"));
    EXPECT_TRUE(columns[1].text);
}

}  // namespace hit_table_commands_test
