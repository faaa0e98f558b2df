#pragma once

// The main window's cases: the case list (tree or flat list) with its navigation, the variables
// grid of the current case, the case filter and case descriptor commands, and the document
// view showing the current case's document. The rules live in the main-window and document
// logic; this class wires them to the widgets of the main window.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "mainwindow/CaseDescriptor.h"
#include "mainwindow/CaseList.h"

class QAbstractButton;
class QComboBox;
class QDialog;
class QTabBar;
class QTableView;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TAdsTable;
class TCaseDescForm;
class TMain;
class TSimpleQuery;
class TWPRichText;
class CaseListModel;

namespace MainUnit {
struct SessionOptions;
}
namespace FilterEx {
class SavedQueryStore;
}

class TCasesPane : public QObject {
    Q_OBJECT
public:
    explicit TCasesPane(TMain& main);
    ~TCasesPane() override;

    // The widgets the main window places: the cases pane's content, the variables grid and the
    // document view.
    QWidget* casesWidget() const { return cases_; }
    QTableWidget* dataGrid() const { return dataGrid_; }
    TWPRichText* memo() const { return memo_; }
    // The document selector and the coding bar, made by the main window.
    void attach(QComboBox* textList, QTabBar* textTabs, QToolBar* codingBar);

    // Set by the project machinery: the command log and the session options of the open project.
    std::function<void(const QString& code, const QString& options, const QString& details, int category)> keepLog;
    MainUnit::SessionOptions* options = nullptr;
    // The open project's saved queries, where the filter dialog saves and loads filters (not
    // owned; none hides the dialog's Save and Load buttons).
    FilterEx::SavedQueryStore* queryStore = nullptr;
    // While set (bulk passes over the cases), loading the view does nothing.
    bool batchMode = false;
    // What loading a variable asks of the document subsystem's other parts: clearing the coding
    // margin, showing an image variable in the image viewer, forgetting the current coding; and
    // where the trace line goes.
    std::function<void()> clearMargin;
    std::function<void(const QString& variable)> showImage;
    std::function<void()> clearCurrentCoding;
    // Told when a document has been loaded into the view, so that its codings are drawn, and
    // when a project was opened (before its first document loads) or closed.
    std::function<void()> documentLoaded;
    // Told when the document view's edits were stored into the case (not in bulk passes).
    std::function<void()> documentStored;
    std::function<void()> projectOpened, projectClosed;
    std::function<void(const QString& line)> trace;
    // The text length of the shown document after the last load.
    qsizetype totalMemoSize() const { return totalMemoSize_; }
    // Runs a dialog modally; tests replace it to fill the dialog in and close it.
    std::function<int(QDialog*)> execDialog;

    // A project was opened (or closed): descriptor, filter, document selector and case list.
    void ProjectOpened();
    void ProjectClosed();
    // After the case table's fields changed (and the structure was read again): the filter's
    // lists, the document selector, the variables grid and the case list, at that record.
    void StructureChanged(quint32 record);
    // The case descriptor's description template; a renamed variable changes it.
    QString descriptionTemplate() const { return descriptor_.templateText; }
    void setDescriptionTemplate(const QString& text);
    // Writes the shown document into the current case when it was edited.
    void SaveModifications();
    bool DocumentModified() const;

    QString GetDesc();
    void LoadRecordList(quint32 record);
    // After a variable transformation: reloads the list at the current case when the
    // description shows the changed variable (MainUnit::LastTransformedVar).
    void UpdateIfVarInDesc();
    void ReadRecord(bool rebuildRows = false, bool marks = false, bool force = false);
    void MoveToRecord(quint32 record);
    void GetTextVar(const QString& name);
    void LoadMemo();
    QString shownVariable() const { return shownVar_; }

    void FirstCaseBtnClick();
    void PriorCaseBtnClick();
    void NextCaseBtnClick();
    // A step from the keyboard: a pending edit of the variables grid ends first; then the next or
    // prior case, or with nonEmpty the next or prior one whose document is not empty.
    void StepCase(bool forward, bool nonEmpty);
    void LastcaseBtnClick();
    // Ctrl+Delete in the flat list.
    void DeleteCurrentCase();

    void FilterCmdClick();
    // Re-runs a logged "RAF" entry: the rows of its options (LogFrm::LogOptionList) are shown in
    // the filter dialog, whose Apply filters as usual.
    void LoadLogOptions();
    void MainFilterBtnClick(bool down);
    void CaseDescriptorClick();
    void FixParagraphsAllCases();
    // Ctrl+Alt+G: after asking, deletes the pictures of the shown variable's document in every
    // case, then packs the project's files.
    void RemoveGraphicsAllCases();

    // The variables grid's events.
    void DataGridSelectCell(int row);
    void DataGridCellValidate(int row, const QString& text);
    void DataGridDblClickCell(int row);
    void DataGridPaste();

    const std::vector<MainUnit::CaseNode>& nodes() const { return nodes_; }
    const MainUnit::CaseDescriptor& descriptor() const { return descriptor_; }
    TSimpleQuery* filterDialog();
    TCaseDescForm* descriptorDialog();
    QTreeWidget* recordList() const { return recordList_; }
    QTableView* flatList() const { return dbGrid_; }
    bool caseListLoading() const { return caseListLoading_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TAdsTable* table() const;
    QString rights() const;
    int runDialog(QDialog* dialog);
    void logCommand(const QString& code, const QString& options, const QString& details, int category);
    void NextRecord();
    void PriorRecord();
    void stepNonEmpty(bool forward);
    void selectNode(int index);
    int currentNode() const;
    // The record of the first (or last) case the list shows; 0 when it shows none.
    quint32 listedEnd(bool last) const;
    void applyFilterOutcome(int result, const QString& before, quint32 record);
    // Runs the filter dialog from the current record; Prepare fills it before it shows.
    void runFilter(const std::function<void(TSimpleQuery*)>& Prepare);
    void rememberDescriptor();
    void updateStatus();
    void setEditorMode();
    bool onMemoKey(int key, Qt::KeyboardModifiers modifiers);

    TMain& main_;
    QWidget* cases_ = nullptr;
    QTreeWidget* recordList_ = nullptr;
    QTableView* dbGrid_ = nullptr;
    CaseListModel* listModel_ = nullptr;
    QTableWidget* dataGrid_ = nullptr;
    TWPRichText* memo_ = nullptr;
    QComboBox* textList_ = nullptr;
    QTabBar* textTabs_ = nullptr;
    QAbstractButton* firstBtn_ = nullptr;
    QAbstractButton* priorBtn_ = nullptr;
    QAbstractButton* nextBtn_ = nullptr;
    QAbstractButton* lastBtn_ = nullptr;
    QPointer<TSimpleQuery> filterDialog_;
    QPointer<TCaseDescForm> descDialog_;

    MainUnit::CaseDescriptor descriptor_;
    std::vector<MainUnit::CaseNode> nodes_;
    std::vector<QTreeWidgetItem*> items_;  // the tree item of each node
    bool rebuildIndex_ = true;
    bool caseListLoading_ = false;
    bool rowsRebuilding_ = false;
    bool loadingMemo_ = false;
    qsizetype totalMemoSize_ = 0;
    QString shownVar_;
    int listedCount_ = 0;
    int totalCount_ = 0;
};
