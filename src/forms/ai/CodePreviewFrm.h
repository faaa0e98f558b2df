#pragma once

#include <QDialog>
#include <QStringList>
#include <QVector>

#include <functional>

#include "ai/CodingPreview.h"
#include "ai/CrosstabStats.h"
#include "forms/ai/AIUsageFrm.h"

class QAction;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// "Coding Preview": the result of an AI classification before anything reaches the project, the
// code tree with each code's count and percentage beside one row per answer and its codes. The
// edits change the preview's rows and store together; "Apply" hands over to `apply`, which writes
// codes and codings, and closes the dialog when it succeeded.
namespace AISentiment {
class TSentimentPreview;
}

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

    // --- The AI operations and the sentiment views -------------------------------------------
    // Classifies the data lines once more for the stability test (the request window shows, so
    // another model can be chosen): the reply lines; false when cancelled or stopped.
    std::function<bool(const QStringList& dataLines, const QStringList& codes, QStringList& reply)> classifyAgain;
    // Shows a report table: caption, title, TAB-separated lines, column alignments.
    std::function<void(const QString&, const QString&, const QString&, const QString&)> showTable;
    // Opens the crosstab window on the preview's tree, the classes, the view, the count matrix,
    // the codes, the preview's valid responses and the indicator file.
    std::function<void(const codebook::CodeItem*, const QStringList&, bool, const CrosstabStats::TFreqMatrix&,
                       const QStringList&, qint64, const QString&)>
        crosstab;
    // Runs the refinement of a code (its requests and classification) and changes the preview;
    // message receives what to tell the user. False when nothing changed.
    std::function<bool(const QString& code, QString& message)> refine;
    // "Refine "<code>"...".
    void Refine1Click();
    // The preview of a sentiment run: four columns, the two views and the crosstab.
    void SetSentiment(AISentiment::TSentimentPreview* sentiment);
    // "Stability Test...".
    void CrosscheckBtnClick();
    // "User Sentiment" and "Pros && Cons".
    void isUsersClick();
    void isFeaturesClick();
    // "Crosstab codes by sentiment".
    void CrosstabBtnClick();
    QRadioButton* usersButton() const { return isUsers_; }
    QRadioButton* featuresButton() const { return isFeatures_; }
    QPushButton* crosstabButton() const { return CrosstabBtn_; }
    QPushButton* aiButton() const { return AIBtn_; }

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

    void switchView(bool userView);
    void restoreRunColumns();
    // The grid row a reply line of a classification names; -1 for none.
    int realRow(const QString& replyLine) const;
    QString sentimentLabel(int row) const;
    QHBoxLayout* tools_ = nullptr;
    QPushButton *AIBtn_ = nullptr, *CrosstabBtn_ = nullptr;
    QAction* RefineItem_ = nullptr;
    QRadioButton *isUsers_ = nullptr, *isFeatures_ = nullptr;
    AISentiment::TSentimentPreview* sentiment_ = nullptr;
    int codesColumn_ = 2;
    int stabilityRuns_ = 0;
};
