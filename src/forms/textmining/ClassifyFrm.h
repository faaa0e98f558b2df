#pragma once

// The classification panel that a retrieval window docks under its hits: it applies an older
// classifier model (".lclas" in the models folder) to every hit and shows per hit the predicted
// class, the confidence and one score per class; the rows can be filtered by confidence, sorted,
// copied, saved, coded with codes named after their classes or stored as case variables.
// Selecting a row selects the same hit in the window, and the other way round.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "textmining/Classification.h"

class QComboBox;
class QDialog;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace codebook {
class Codebook;
}
namespace LXClass {
class TLXObject;
}

// What the panel needs of the program around it.
struct ClassifyServices {
    std::function<QString()> modelsFolder;
    std::function<codebook::Codebook*()> codebook;
    std::function<int(QDialog*)> execDialog;
    std::function<void(QTableWidget*, const QString& title)> saveTable, printTable, appendToReport;
    std::function<bool()> reportPagesOffered;
    // The main window reads the current case again, its variable grid rebuilt.
    std::function<void()> caseChanged;
    // F2 in the result grid: the list of the codes' shortcuts.
    std::function<void()> listShortcuts;
};

class TClassifyDlg : public QWidget {
    Q_OBJECT
public:
    explicit TClassifyDlg(ClassifyServices services, QWidget* parent = nullptr);
    ~TClassifyDlg() override;

    // Docks the panel into host for the window's hits; lists the models again.
    void Execute(QWidget* host, Classification::HitSource* hits, int hiddenColumn, int textColumn,
                 int alternateColumn);
    // Shows every column again, empties the result and undocks the panel.
    void EndExecute();
    bool IsExecuting() const { return hits_ != nullptr; }
    // A new retrieval in the window: the result is emptied.
    void ClearGrid();
    // The window's hit row changed: the panel selects the result row of the same hit.
    void HitGridRowChanging(int newRow);

    void ReadModels();
    void ClassificationModelChange();
    void CheckButtons();
    void ClassifyBtnClick();
    void MinRatioChange();
    void InfoBtnClick();
    void AutoCodeBtnClick();
    void ComputeVarBtnClick();
    void DelBtnClick();
    void RemoveRows();
    void CopySelectedRows();
    void CopyTable();

    const Classification::Result& result() const { return result_; }
    // The result rows the Min Ratio filter leaves visible, in grid order.
    QVector<int> VisibleRows() const;
    // A result row's cells as the grid shows them.
    QStringList RowCells(int gridRow) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();
    void applyFilter();
    bool selectResultRow(int gridRow);
    int hitRowOfKey(const QString& key) const;
    QString keyOf(int gridRow) const;

    ClassifyServices services_;
    std::unique_ptr<LXClass::TLXObject> model_;
    Classification::HitSource* hits_ = nullptr;
    Classification::Columns columns_;
    Classification::Result result_;
    bool syncing_ = false;

    QComboBox* ClassificationModel = nullptr;
    QPushButton* ClassifyBtn = nullptr;
    QSpinBox* MinRatio = nullptr;
    QToolButton* InfoBtn = nullptr;
    QToolButton* AutoCodeBtn = nullptr;
    QToolButton* ComputeVarBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* isMultiLines = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn2 = nullptr;
    QToolButton* SaveToReport = nullptr;
    QTableWidget* CGrid = nullptr;
};
