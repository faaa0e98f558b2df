#pragma once

// The quotation matrix window: codes down, cases (or crosstab columns) across, each cell the
// formatted excerpts of its code in its case. The user edits cells and their memos, transposes,
// zooms, sets column widths, removes rows or columns, and prints, saves or appends the grid to
// the report.

#include <QDialog>
#include <QString>

#include <functional>

#include "retrieval/coding/QuotationMatrix.h"

class QTableWidget;
class QToolButton;
class TMain;
class TFrameworkSettingsDlg;

class TFrameworkDlg : public QDialog {
    Q_OBJECT
public:
    TFrameworkDlg(TMain& main, QWidget* parent = nullptr);

    QTableWidget* FGrid = nullptr;
    QToolButton* TransposeBtn = nullptr;
    QToolButton* EditBtn = nullptr;
    QToolButton* MemoBtn = nullptr;
    QToolButton* AdjustBtn = nullptr;  // "Adjust row heights", down at creation
    QToolButton* SmallerBtn = nullptr;
    QToolButton* BiggerBtn = nullptr;
    QToolButton* WidthBtn = nullptr;
    QToolButton* RemoveRowBtn = nullptr;
    QToolButton* RemoveColBtn = nullptr;
    QToolButton* ReportBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* PrintBtn = nullptr;

    // Builds the matrix from the settings dialog's choices and shows it; false when nothing was
    // built (too many columns, no open table).
    bool Execute(TFrameworkSettingsDlg& settings, bool crosstab);
    // Shows a built matrix (tests and Execute).
    void setMatrix(FrameworkFrm::Matrix m, const QString& fontName, int fontSize);
    FrameworkFrm::Matrix& matrix() { return m_; }

    void TransposeClick();
    // The cell editor on a cell; true when its text was taken.
    bool EditCell(int row, int column);
    void MemoClick();
    void AdjustRows();
    void Zoom(int delta);
    void ColumnWidthsClick();
    void RemoveRows();
    void RemoveColumns();
    void AppendClick();
    void SaveClick();
    void PrintClick();
    // Runs the window's dialogs modally (the editor, the memo dialog, the width box); tests
    // replace it to fill them in.
    std::function<int(QDialog*)> execDialog;

private:
    void fill();
    void showCell(int row, int column);
    int run(QDialog* d);

    TMain& main_;
    FrameworkFrm::Matrix m_;
    QString fontName_;
    int fontSize_ = 8;
};
