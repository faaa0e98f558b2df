// The main window's AI commands: the engine and key settings, the project's AI options, the
// usage window and the assistant, all through the one set of AI windows.
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>

#include "forms/ai/AIAssistant.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycle.h"

TAIAssistant& TMain::aiWindows() {
    if (!ai_) {
        TAIAssistant::Hooks hooks;
        hooks.statusInfo = [this](const QString& info) {
            if (QLabel* p = statusPanel(1)) p->setText(info);
        };
        hooks.table.save = [this](const QString& title, QTableView* grid) { SaveTableToDisk(true, title, grid, false, true); };
        hooks.table.print = [this](const QString& title, QTableView* grid) { PrintTheGrid(title, grid); };
        hooks.table.report = [this](const QString& title, QTableView* grid) { AppendGridToReport(title, QString(), grid); };
        hooks.projectName = [this] {
            return project_->isOpen() ? QFileInfo(project_->projectFile()).completeBaseName() : QString();
        };
        ai_ = new TAIAssistant(this, std::move(hooks));
    }
    return *ai_;
}
