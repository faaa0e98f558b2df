#pragma once

// "Clustered Coding": the clusters of a cut chosen in the Cluster Extraction window, one item a
// row, cluster by cluster, with the codings that already lie on each item. The user reshapes the
// clusters, gives codes and memos to clusters and items, and "Apply" writes it all into the
// documents at once. The table and its rules live in ClusteredCoding; this window maps the
// gestures (drag and drop, popups, double clicks, check boxes) onto it.

#include <QDialog>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>

#include "retrieval/text/ClusterExtraction.h"
#include "retrieval/text/ClusteredCoding.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;
class TInverseIndex;
class TMain;
class TMyCluster;

namespace ClusteredCodingFrm {

// What a drag carries inside this window.
inline const QString kDragMime = QStringLiteral("application/x-korvadel-clustered-coding");
enum DragMode { DragCode = 1, DragRow = 2, DragSuggestions = 3 };

// A widget that takes drops through the functions its window sets.
struct DropHooks {
    std::function<bool(const QMimeData*, const QPoint&)> accepts;
    std::function<void(const QMimeData*, const QPoint&)> dropped;
};

class TDropGrid : public QTableWidget {
    Q_OBJECT
public:
    using QTableWidget::QTableWidget;
    DropHooks hooks;
    std::function<QMimeData*()> makeMime;

protected:
    QStringList mimeTypes() const override { return {kDragMime}; }
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TDropTree : public QTreeWidget {
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    DropHooks hooks;
    std::function<QMimeData*()> makeMime;

protected:
    QStringList mimeTypes() const override { return {kDragMime}; }
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TDropPanel : public QFrame {
    Q_OBJECT
public:
    explicit TDropPanel(QWidget* parent = nullptr);
    DropHooks hooks;
    std::function<void()> doubleClicked;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace ClusteredCodingFrm

class TClusteredCodingDlg : public QDialog {
    Q_OBJECT
public:
    TClusteredCodingDlg(TMain& main, QWidget* parent = nullptr);
    ~TClusteredCodingDlg() override;

    // Fills the window from a chosen cut: units is the unit list the cut was made from (line k-1
    // = item k); cluster and index the clustering and its word index (either may be null: no
    // similarities and suggestions then).
    void LoadDataFromList(const ClusteredRetrievalFrm::ClusterHandOver& handOver, const QStringList& units,
                          const TMyCluster* cluster, TInverseIndex* index);

    ClusteredCodingFrm::ClusterTable& table() { return table_; }

    QLineEdit* SearchCode = nullptr;
    QToolButton* ViewCheckBox = nullptr;
    QToolButton* NewCodeBtn = nullptr;
    ClusteredCodingFrm::TDropPanel* Panel4 = nullptr;
    QLabel* Panel4Caption = nullptr;
    QToolButton* AddNewCodeBtn = nullptr;
    ClusteredCodingFrm::TDropTree* CodeList = nullptr;
    ClusteredCodingFrm::TDropGrid* AGrid = nullptr;
    ClusteredCodingFrm::TDropGrid* BGrid = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* TrackingBtn = nullptr;
    QToolButton* RemoveCodeBtn = nullptr;
    QToolButton* CommentBtn = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn2 = nullptr;
    QPushButton* ApplyBtn = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QLabel* StatusBar = nullptr;
    QMenu* AGridPopup = nullptr;
    QMenu* AGridPopup2 = nullptr;
    QMenu* BGridPopup = nullptr;

    // Runs a dialog modally (code definition, memo); tests replace it to fill the dialog in.
    std::function<int(QDialog*)> execDialog;
    // Shows a popup menu at a screen point; tests replace it to pick an entry.
    std::function<void(QMenu*, const QPoint&)> popupMenu;
    // Asks for the text to find (Ctrl+F); tests replace it.
    std::function<QString()> askFindText;

    // The reaction to a new current cell (buttons, suggestions, check marks, tracking).
    void AGridSelectCell(int column, int row);
    void DisplayCount();
    void ShowUnclustered(int row);
    void SearchCodeChange();
    void ViewCheckBoxClick();
    // Defines a new code with a preset name; returns its name, empty when cancelled.
    QString NewCodebtnClick(const QString& preset = QString());
    void SaveCodeKeywords();

    // --- Gestures ---------------------------------------------------------------------------
    // A code dropped on a cell (column 0: the cluster, else the item). False when refused.
    bool DropCode(const QString& code, int row, int column);
    // A row (column 0: its whole cluster) dropped on another cluster's row.
    bool DropRow(int sourceRow, int sourceColumn, int targetRow);
    // The selected suggestions dropped on a row's cluster; ask when it is another cluster than
    // the one they were suggested for.
    bool DropSuggestions(int targetRow, bool ask = true);
    // A row (column 0: its cluster) dropped on a code of the tree.
    void DropOnTree(int sourceRow, int sourceColumn, QTreeWidgetItem* target);
    // A row (column 0: its cluster) dropped on the suggestions: taken out of the clusters.
    void DropOnSuggestions(int sourceRow, int sourceColumn);
    void DropOnNewCode(int sourceRow, int sourceColumn);
    void Panel4DoubleClick();
    void CodeListDblClick(QTreeWidgetItem* item);
    void CodeListItemChecked(QTreeWidgetItem* item);

    // --- Commands ----------------------------------------------------------------------------
    void RemoveCodeBtnClick();
    void RemoveCode(const QString& code);
    void CommentBtnClick();
    void CommentCode(const QString& code);
    void Above1Click();
    void SplitBelow();
    void Moveout1Click();
    void Movetocluster1Click();
    void Mergetoprevious1Click();
    void Mergetonext1Click();
    void AddToNewCategoryClick();
    void DelBtnClick();
    void QuoteBtnClick();
    void SaveBtn2Click();
    void PrintBtn2Click();
    void TrackingBtnClick();
    void ApplyBtnClick();
    void BitBtn1Click();
    // Ctrl+F: the next row whose text holds the find text, from the row after the current one.
    void FindDialog1Find(const QString& text);
    // Down in the cluster-code column: the next cluster's first row.
    void AGridKeyDown();

    int currentRow() const;
    int currentColumn() const;
    void setCurrentCell(int row, int column);
    // Whether a code tree item is a code (not a category).
    static bool IsCode(const QTreeWidgetItem* item);
    QTreeWidgetItem* findCode(const QString& name) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;
    // Asks "Are you sure you want to lose N changes?" when changes are pending.
    bool mayClose();
    void copyTable(bool html);
    void fillCodeTree();
    void fillGrid();
    void fitVisibleRows();
    void refreshRow(int row);
    void afterMembershipChange(int currentRow, int currentColumn);
    void afterCodeChange(int row, int column);
    void followCheckMarks(int row, int column);
    void fillPopups();
    void showPopup(QMenu* menu, const QPoint& at);
    int runDialog(QDialog* dialog);
    QString colorTag(const QString& code) const;
    bool locateItem(int row);
    QMimeData* rowMime() const;
    QMimeData* codeMime() const;
    QMimeData* suggestionMime() const;
    void dropped(const QMimeData* mime, int targetRow, int targetColumn);
    QVector<ClusteredCodingFrm::Suggestion> selectedSuggestions() const;

    TMain& main_;
    ClusteredCodingFrm::ClusterTable table_;
    QStringList units_;
    const TMyCluster* cluster_ = nullptr;
    TInverseIndex* index_ = nullptr;
    int mode_ = ClusteredCodingFrm::ParagraphLocators;
    bool busy_ = false;
    bool settingChecks_ = false;
    bool fitting_ = false;
    int shownCluster_ = 0;
    int lastHandledRow_ = -1;
    int suggestionsFor_ = -1;  // first row of the cluster the suggestions belong to
    QVector<ClusteredCodingFrm::Suggestion> suggestions_;

private:
    // The steps of building the window, in the order they run.
    QWidget* buildCodePanel(QSplitter* splitter);
    QWidget* buildItemPanel(QSplitter* splitter);
    void connectSignals();
    void installDragHooks();
};
