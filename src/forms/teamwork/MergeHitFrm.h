#pragma once

// "Merge result": the codings a merge placed in the master's documents and those it could not
// place. Selecting a row shows the coding (or where it was expected) in the main window, and a
// coding not found can be given to the text the user selects there.

#include <QDialog>
#include <QVector>

#include <functional>

#include "teamwork/ProjectMerge.h"

class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTableView;

class TMergedHitDlg : public QDialog {
    Q_OBJECT

public:
    explicit TMergedHitDlg(QWidget* parent = nullptr);

    void SetRows(const QVector<MergeFrm::HitRow>& found, const QVector<MergeFrm::HitRow>& notFound);
    QTableWidget* foundGrid() const { return FoundGrid; }
    QTableWidget* notFoundGrid() const { return NotFoundGrid; }

    // The main window's side: showing a row (locator, coding name, whether it was placed), coding
    // its selection with a name (false when it could not), printing and saving a grid, and the
    // resize tool for the selection.
    std::function<void(const QString& locator, const QString& name, bool placed)> showRow;
    std::function<bool(const QString& name)> assignCode;
    std::function<void(const QString& title, QTableView* grid)> printGrid;
    std::function<void(const QString& title, QTableView* grid)> saveGrid;
    std::function<void(const QPoint& at)> resizeSelection;

    void CodeBtnClick();
    void Multilines(bool found, bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill(QTableWidget* grid, const QVector<MergeFrm::HitRow>& rows);
    void rowChosen(QTableWidget* grid);
    QTabWidget* Pages = nullptr;
    QTableWidget* FoundGrid = nullptr;
    QTableWidget* NotFoundGrid = nullptr;
    QToolButton* isMultilines1 = nullptr;
    QToolButton* isMultilines2 = nullptr;
    QPushButton* CodeBtn = nullptr;
};
