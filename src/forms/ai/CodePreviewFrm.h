#pragma once

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "ai/CodingPreview.h"
#include "forms/ai/AIUsageFrm.h"

class QMenu;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// "Coding Preview": the result of an AI classification before anything reaches the project, the
// code tree with each code's count and percentage beside one row per answer and its codes. The
// edits change the preview's rows and store together; "Apply" hands over to `apply`, which writes
// codes and codings, and closes the dialog when it succeeded.
class TCodingPreviewDlg : public QDialog {
    Q_OBJECT
public:
    TCodingPreviewDlg(AIOpenEnded::TCodingPreview& preview, QWidget* parent = nullptr);

    std::function<bool()> apply;
    // Asks for a name (caption, prompt, preset); empty when cancelled.
    std::function<QString(const QString&, const QString&, const QString&)> askText;
    // Asks to pick one of the choices; -1 when cancelled.
    std::function<int(const QString&, const QStringList&)> askChoice;
    // The bar chart of an item table: labels, values in tenths, the total, percentages, title.
    std::function<void(const QStringList&, const QVector<int>&, int, bool, const QString&)> chart;
    // "Save table to disk", "Print table" and "Append table to report".
    TAIUsageDlg::TableCommands table;

    void ApplyBtnClick();
    void NewCodeBtnClick();
    void EditCodeBtnClick();
    void DeleteCodeBtnClick();
    void Merge1Click();
    void FilterBtnClick();
    void Add1Click();
    void RemoveCode(const QString& code);
    void StatClick();
    // "Frequency..." (percent false) and "Case percent..." of the chart button.
    void Frequency1Click(bool percent);
    void SaveBtn2Click();
    void PrintBtn2Click();
    void SaveToReportClick();
    // "Copy table": as text (TAB-separated) or as HTML.
    void CopyTable(bool html);
    // "Display check boxes allows one to  add or remove codes".
    void ViewCheckBoxClick(bool on);

    // For the tests and the journey.
    QTreeWidget* tree() const { return CodeList_; }
    QTableWidget* grid() const { return AGrid_; }
    bool selectItem(const QString& name);
    void selectRow(int row);
    QString shownStat(const QString& name) const;
    // Drops the selected tree item on another, as dragging it there does.
    void DropOn(const QString& targetName);
    // Ticks or unticks a code while check boxes are shown.
    void tick(const QString& name, bool on);

private:
    void fillTree();
    void fillGrid();
    void applyFilter();
    void refreshButtons();
    void refreshTicks();
    void dropped(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    codebook::CodeItem* selectedItem() const;
    int selectedRow() const;
    QString ask(const QString& caption, const QString& prompt, const QString& preset);
    int choose(const QString& question, const QStringList& choices);

    AIOpenEnded::TCodingPreview& preview_;
    QTreeWidget* CodeList_ = nullptr;
    QTableWidget* AGrid_ = nullptr;
    QPushButton *ApplyBtn_ = nullptr, *NewBtn_ = nullptr, *EditBtn_ = nullptr, *DeleteBtn_ = nullptr;
    QPushButton *MergeBtn_ = nullptr, *FilterBtn_ = nullptr, *CheckBtn_ = nullptr, *GraphBtn_ = nullptr;
    QPushButton* OutputBtn_ = nullptr;
    bool ticking_ = false;
    QMenu* gridMenu_ = nullptr;
};
