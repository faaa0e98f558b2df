#pragma once

// "AI Table Query": the question (or the condition of a row filter) put to a language model about
// the rows of a result grid, with its history and the saved queries of the project.

#include <QDialog>
#include <QStringList>

#include <functional>

#include "ai/AITableQuery.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace FilterEx {
class SavedQueryStore;
}

class TAIQueryTable : public QDialog {
    Q_OBJECT
public:
    // store: the open project's saved queries; null without a project.
    TAIQueryTable(FilterEx::SavedQueryStore* store, QWidget* parent = nullptr);

    // Sets the dialog up for a filter or a question: its label, its answer panel and the
    // action's history, the newest entry in the question box.
    void Prepare(AITableQuery::Action action);
    AITableQuery::Action action() const { return action_; }

    // After OK: the trimmed question, put at the top of the action's history (which is written
    // back), and whether one answer per row is wanted.
    QString question() const;
    bool eachRow() const;

    // What a user types and picks (tests, and the history list's own clicks).
    void setQuestion(const QString& text);
    bool okEnabled() const;
    bool saveEnabled() const;
    bool loadEnabled() const;
    void setEachRow(bool eachRow);
    QStringList historyCaptions() const;
    void chooseHistory(int row);
    void SaveQueryClick();
    void LoadQueryClick();

    void accept() override;

private:
    void refresh();
    QChar queryType() const;

    FilterEx::SavedQueryStore* store_;
    AITableQuery::Action action_ = AITableQuery::None;
    QStringList history_;
    QLabel* QueryLabel = nullptr;
    QPlainTextEdit* ExpressionStr = nullptr;
    QToolButton* DropBtn = nullptr;
    QListWidget* HistoryList = nullptr;
    QToolButton* LoadBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QWidget* AnswerPanel = nullptr;
    QRadioButton* WholeData = nullptr;
    QRadioButton* EachRow = nullptr;
    QPushButton* OKBtn = nullptr;
};
