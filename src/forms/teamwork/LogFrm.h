#pragma once

// The "Command log" window: the project's log in a grid with its filter panel, notes, the
// delete keys, clearing, undo and re-run, printing, saving and appending the grid. The log
// itself, its undo and its re-run are teamwork's (TCommandLog, TCommandUndo, RerunDispatch);
// this window shows them and passes on what the user does.

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "teamwork/CommandLog.h"
#include "teamwork/CommandRerun.h"
#include "teamwork/CommandUndo.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QTableView;
class QTextEdit;
class QToolButton;
class QWidget;
class TDM;

namespace codebook {
class Codebook;
}

class TLogGridModel;

// What the main window gives the log window.
struct LogDlgSetup {
    QString user;    // the current user
    QString rights;  // and the rights string
    teamwork::RerunDispatch rerun;
    teamwork::UndoHost undoHost;
    // The grid's print, save and report commands, each with its title; unset ones are hidden.
    std::function<void(const QString& title, QTableView* grid)> print, save, appendToReport;
    // The case-table file's name without folder and extension, for the print title.
    QString projectName;
};

class TLogDlg : public QDialog {
    Q_OBJECT

public:
    TLogDlg(TDM& dm, codebook::Codebook& codebook, LogDlgSetup setup, QWidget* parent = nullptr);
    ~TLogDlg() override;

    // The log read for the window, and the grid row (an index into its entries) selected; -1
    // when none. Tests read them.
    const teamwork::TCommandLog& log() const { return log_; }
    int currentEntry() const;

    // TLogDlg.FillGrid: reads the log again, all filters off, the last entry selected.
    void FillGrid();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    // Reads the next part of a long log and shows what it added.
    void fillMore();
    void refreshLists();
    teamwork::LogFilter currentFilter(int& level) const;
    void rowChanged(int previousEntry);
    void saveNote(int entry);
    void applyFilter(int level);
    void userChanged();
    void categoryChanged();
    void updateLF2(const QString& keep);
    void updateLF3(const QString& keep);
    void refill(QComboBox* box, const QStringList& values, const QString& keep);
    void selectEntry(int entry);
    void sizeColumns();
    void undoClick();
    void rerunClick();
    void clearClick();
    void deleteKey(Qt::KeyboardModifiers modifiers);
    void searchNext();

    TDM& dm_;
    LogDlgSetup setup_;
    teamwork::TCommandLog log_;
    teamwork::TCommandUndo undo_;
    bool filled_ = false;
    bool busy_ = false;
    int shownNote_ = -1;

    std::unique_ptr<TLogGridModel> model_;
    QTableView* LGrid = nullptr;
    QWidget* FilterPanel = nullptr;
    QLabel* UsersLabel = nullptr;
    QComboBox* LF1 = nullptr;
    QComboBox* LF2 = nullptr;
    QComboBox* LF3 = nullptr;
    QToolButton* FilterBtn = nullptr;
    QToolButton* NoteBtn = nullptr;
    QToolButton* ClearBtn = nullptr;
    QToolButton* UndoBtn = nullptr;
    QToolButton* RerunBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* SearchBtn = nullptr;
    QSplitter* Splitter = nullptr;
    QTextEdit* Memo = nullptr;
    QWidget* SearchFooter = nullptr;
    QLineEdit* SearchEdit = nullptr;
};
