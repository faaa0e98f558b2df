#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QPushButton;
class QTableView;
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

    MainUnit::SpreadsheetModel& model() { return *model_; }
    QTableView* AGrid;
    QPushButton* ApplyBtn;
    QPushButton* CloseBtn;
    std::function<int(QDialog*)> execDialog;

private:
    std::unique_ptr<MainUnit::SpreadsheetModel> model_;
};
