#pragma once

// The search bar a grid shows below itself while its "Search table" button is down: a text,
// find next and previous, letter case, and a close button that lets the owner release its
// button. The search runs over the grid's cells row by row from the current cell and wraps.

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QTableWidget;
class QToolButton;

class TGridSearchBar : public QWidget {
    Q_OBJECT
public:
    TGridSearchBar(QTableWidget* grid, QWidget* parent = nullptr);

    // The next (or previous) cell after (row, col) whose text holds the text, wrapping around;
    // rows and cols give the grid's size and cellText a cell's text. False when none does.
    static bool FindCell(int rows, int cols, const std::function<QString(int, int)>& cellText, const QString& text,
                         bool forward, Qt::CaseSensitivity cs, int& row, int& col);

    // Moves the grid's current cell to the next or previous hit; false (and the text red) when
    // nothing holds the text.
    bool FindNext(bool forward = true);

    QLineEdit* edit() const { return edit_; }
    QToolButton* nextBtn() const { return next_; }
    QToolButton* previousBtn() const { return previous_; }
    QCheckBox* matchCase() const { return case_; }
    QToolButton* closeBtn() const { return close_; }

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableWidget* grid_;
    QLineEdit* edit_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* previous_ = nullptr;
    QCheckBox* case_ = nullptr;
    QToolButton* close_ = nullptr;
};
