#pragma once

// The "List of hits" window: the coded segments behind the cells a user picked in an analysis
// (codes against groups of cases). The analysis creates it for one call of SearchSegments, which
// fills the list and shows it modally; variables can be added as columns, and the list goes to a
// coded-segments report, the report pages, a file or the printer.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

#include "retrieval/coding/HitSearch.h"

class QAction;
class QLineEdit;
class QMenu;
class QTableWidget;
class QToolButton;
class TMain;
class THitTableCommands;
namespace services {
struct WindowServices;
}
struct RetrievalChoices;

class THitDlg : public QDialog {
    Q_OBJECT
public:
    THitDlg(TMain& main, services::WindowServices& services, QWidget* owner);
    ~THitDlg() override;

    QToolButton* isMultilines = nullptr;
    QToolButton* SearchTable = nullptr;
    QToolButton* WordCloudBtn = nullptr;
    QLineEdit* SearchEdit = nullptr;  // the search footer
    QToolButton* VarList = nullptr;   // "Add variables:" with a menu of tickable variables
    QMenu* VarMenu = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QToolButton* ReportBtn = nullptr;
    QAction* Setup1 = nullptr;
    QToolButton* SpeedButton11 = nullptr;  // save
    QToolButton* SpeedButton10 = nullptr;  // print
    QTableWidget* HitGrid = nullptr;

    // What the caller decides before the search: the document variables searched, the key of the
    // current case (the grouping variable's value as text, the record number without one) and
    // how a key reads in the grouping column. Unset, the key is read from the case table.
    QStringList searchedVars;
    // The title of the grouping column: the name of the analysis's variable (or variables).
    QString groupColumnTitle;
    std::function<QString(quint32 record)> caseKey;
    std::function<QString(const QString& key)> groupText;
    // Runs a dialog modally; tests replace it to work the dialog and close it.
    std::function<int(QDialog*)> execDialog;

    // Fills the list with every coding of codes in the cases whose key is among values (every
    // case without values), adds the variables named in varsToShow, and shows the window modally.
    void SearchSegments(const QString& variable, const QStringList& codes, const QString& varsToShow,
                        const std::optional<QStringList>& values);
    // Removes the first column with this title.
    void DeleteCol(const QString& title);
    // The chooser's ticked variables become columns after the others.
    void VarListClose();
    QString VarListText() const;

    void HitGridSelectCell(int row);
    void ReportBtnClick();
    void Setup1Click();
    void QuoteBtnClick();
    void SaveToReportClick();
    void SaveBtnClick();
    void PrintBtnClick();
    void SearchNext();

    QString title() const { return title_; }
    int hitCount() const;
    int GetColPos(const QString& title) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillVarChooser(const QString& groupVar, const QString& toShow);
    void fitRows();
    QStringList rowCells(int row) const;
    int runDialog(QDialog* dlg);

    TMain& main_;
    // The variables added at the last closing of the chooser, for the next list.
    RetrievalChoices& choices_;
    // The window's own caption; the hit count follows it.
    QString caption_;
    // True while the list is being filled or rebuilt: selecting a row then does nothing.
    bool searching_ = true;
    // The AI question about the list and its hand-over to the text-mining companion.
    THitTableCommands* table_ = nullptr;
    QStringList order_;
    QString groupTitle_;
    QString lastGroupTitle_;
    QString title_;
    QStringList addedVars_;
    QStringList imageVars_;
};
