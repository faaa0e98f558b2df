#pragma once

#include "import/data/SpreadsheetImport.h"
#include "platform/sheets/Workbook.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

// "Import ": one sheet of a workbook, all of it or a typed range, written as the tab file the
// caller names; the delimited-text reader then builds the case table from it. Serves ".xlsx" and
// ".xls" (TImportSpreadsheetDlg) and ".ods" (TImportOpenForm), which differ only in their
// cleaning rules and column limit.
class TImportSpreadsheetDlg : public QDialog {
    Q_OBJECT
public:
    explicit TImportSpreadsheetDlg(QWidget* owner = nullptr,
                                   SpreadsheetImport::Rules rules = SpreadsheetImport::Rules::Spreadsheet);

    // Reads the workbook and fills the sheet list (the first sheet chosen); false, with the
    // user told why, when it cannot be read.
    bool LoadSpreadsheet(const QString& fileName);
    // The tab file "Next >" writes.
    QString TabFileName;

    QComboBox* SheetList;
    QRadioButton* AllBtn;
    QRadioButton* RangeBtn;
    QLineEdit* RangeEdit;
    QPushButton* NextBtn;
    QPushButton* CancelBtn;
    QPushButton* PreviewBtn;
    QTableWidget* Preview;

    // "Next >": writes the tab file and closes with OK; "Not a valid range" keeps it open.
    void ConvertSpreadsheet();
    void PreviewBtnClick();

private:
    void fillPreview();

    SpreadsheetImport::Rules rules_;
    kv::sheets::Workbook book_;
};

class TImportOpenForm : public TImportSpreadsheetDlg {
    Q_OBJECT
public:
    explicit TImportOpenForm(QWidget* owner = nullptr);
    bool LoadOO(const QString& fileName) { return LoadSpreadsheet(fileName); }
};
