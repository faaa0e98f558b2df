#pragma once

#include <QDialog>

#include <functional>
#include <memory>

#include <QString>

class QAction;
class QMenu;
class QPushButton;
class QTableView;
class QToolButton;
class TAdsTable;

namespace MainUnit {
class SpreadsheetModel;
}

// "Spreadsheet Editor": the cases as rows and the ordinary variables as columns of one grid.
// Changed cells are marked until "Apply" writes them; "Close" with pending changes asks first.
class TSpreadsheetEditor : public QDialog {
    Q_OBJECT
public:
    TSpreadsheetEditor(TAdsTable& table, QWidget* parent = nullptr);
    ~TSpreadsheetEditor() override;

    void Loaddata();
    void ApplyBtnClick();
    void CloseClick();
    // A label list's "<new value>": asks for the label, adds it to the variable at once.
    void NewLabel(int row, int column);

    // Cut, copy and paste of the grid's selection (also its clipboard keys).
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    // Enables the clipboard commands for the selection and the clipboard as they stand.
    void CheckButtons();
    void AlignClick(Qt::Alignment a);
    void PropertiesClick();
    void StatisticsClick();
    void SynchronizeClick(bool down);

    MainUnit::SpreadsheetModel& model() { return *model_; }
    QTableView* AGrid;
    QPushButton* ApplyBtn;
    QPushButton* CloseBtn;
    QToolButton* CutBtn;
    QToolButton* CopyBtn;
    QToolButton* PasteBtn;
    QToolButton* AlignBtn;
    QToolButton* PropertiesBtn;
    QToolButton* StatisticsBtn;
    QToolButton* SaveBtn;
    QToolButton* PrintBtn;
    QToolButton* SyncBtn;
    QMenu* GridPopup;
    QAction* Cut1;
    QAction* Copy1;
    QAction* Paste1;
    QAction* AlignLeft1;
    QAction* AlignCenter1;
    QAction* AlignRight1;
    std::function<int(QDialog*)> execDialog;
    // The main window's services: saving and printing a grid, the variable editor and the
    // statistics of a variable, and following a case.
    std::function<void(const QString& title, QTableView* grid)> saveTable, printTable;
    std::function<void(const QString& variable)> properties, statistics;
    std::function<void(quint32 record)> moveToRecord;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Block {
        QString text;
        int left = -1, right = -1, top = -1, bottom = -1;
    };
    struct Rect {
        int top = -1, left = -1, bottom = -1, right = -1;
        bool empty() const { return top < 0; }
    };
    Rect selection() const;
    std::unique_ptr<MainUnit::SpreadsheetModel> model_;
    Block copied_;
    bool copiedWritable_ = true;  // no column of the last copied block was read-only
};
