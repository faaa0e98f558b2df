#pragma once

#include <QDialog>

#include <functional>

class QRadioButton;
class QTableView;
class QTableWidget;

// "AI Engine Usage": the cost summary per engine and model, overall and for the open project,
// or the log lines themselves; the table can be saved, printed or added to the report.
class TAIUsageDlg : public QDialog {
    Q_OBJECT
public:
    // What the table buttons call with the title and the table shown.
    struct TableCommands {
        std::function<void(const QString&, QTableView*)> save, print, report;
    };
    TAIUsageDlg(const QString& logFile, const QString& projectName, TableCommands commands, QWidget* parent = nullptr);

    // Reads the log and fills the summary; the caller shows the dialog.
    void Execute();
    void ShowLog(bool fullList);
    void showSummary();
    QString ReturnTitle() const;
    QTableWidget* shownTable() const;
    void SaveBtnClick();
    void PrintBtnClick();
    void ReportBtnClick();

private:
    QString logFile_, project_;
    TableCommands commands_;
    QRadioButton* SummaryBtn = nullptr;
    QRadioButton* ProjectLogBtn = nullptr;
    QRadioButton* FullLogBtn = nullptr;
    QTableWidget* SummaryGrid = nullptr;
    QTableWidget* LogGrid = nullptr;
};
