#pragma once

// The hit grid every retrieval window shows, with the commands they share: showing a hit in the
// main window, deleting hits and bringing the last one back with Ctrl+Z, the caption with the
// count, and coding one hit or all of them. A window gives its traits (caption title, locator
// column) and the main window's coding service; the rules themselves are in HitList.

#include <QObject>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

#include "retrieval/coding/HitList.h"
#include "textmining/Classification.h"
#include "textmining/CompanionHandOver.h"

namespace services {
class AiTableQuery;
class CompanionHandOver;
}  // namespace services

class QBoxLayout;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;

// The hit grid's "Text" cells: the words found are marked "<B>" ... "</B>" in the hit rows
// (which are saved and copied as they are) and shown bold, every other character as text.
class THitTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The rich text a cell of that markup is drawn from.
    static QString CellRichText(const QString& cell);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The two table commands every hit window offers on its grid: "Run an AI Query on the table
// below" and "Run Lexmetra on retrieved segments". The buttons are enabled only while the grid
// lists a hit and the AI engine (or the companion) is set up and allowed; otherwise their hint
// says why.
class THitTableCommands : public QObject {
    Q_OBJECT
public:
    THitTableCommands(QTableWidget* grid, QWidget* window, services::AiTableQuery& ai,
                      services::CompanionHandOver& companion);

    // The buttons, made as tool buttons of parent for the window's tool bar.
    QToolButton* MakeAiQueryButton(QWidget* parent);
    // textColumns: the grid's text column(s) when the button is pressed (the same one twice for
    // one text column; -1 for none).
    QToolButton* MakeHandOverButton(QWidget* parent, std::function<std::pair<int, int>()> textColumns);
    QToolButton* aiQueryButton() const { return aiBtn_; }
    QToolButton* handOverButton() const { return handOverBtn_; }

    // Whether the grid lists a hit; unset, a data row with any text counts.
    std::function<bool()> listed;
    // The grid as handed over; unset, the grid as it shows (hidden columns left out).
    std::function<textmining::HandOverGrid()> handOverGrid;
    // Runs after the AI reply, which may have hidden rows (the count and the row heights).
    std::function<void()> afterQuery;
    // Whether the window offers the hand-over for its current result (a window's own rule, such
    // as no hand-over of whole documents); unset, always.
    std::function<bool()> handOverOffered;

    void Refresh();
    void AIQueryBtnClick();
    void RunLexmetraClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasHit() const;

    QTableWidget* grid_;
    QWidget* window_;
    services::AiTableQuery& ai_;
    services::CompanionHandOver& companion_;
    QToolButton* aiBtn_ = nullptr;
    QToolButton* handOverBtn_ = nullptr;
    std::function<std::pair<int, int>()> textColumns_;
    bool refreshQueued_ = false;
};

class THitList : public QObject {
    Q_OBJECT
public:
    // grid and window are the owning window's; service is the main window's side of coding.
    THitList(QTableWidget* grid, QWidget* window, HitList::Traits traits);

    HitList::CodingService* service = nullptr;
    // Columns kept out of sight (the locator).
    QList<int> hiddenColumns;
    // Whether the window's caption shows the hit count (a window that counts its hits its own
    // way keeps its caption).
    bool countInCaption = true;
    // The width the "Text" column gets with each new result.
    static constexpr int kTextColumnWidth = 400;

    // Where this result keeps each hit's locator.
    void setLocatorColumn(int column) { traits_.locatorColumn = column; }
    // A new result: the grid shows the rows, the last deleted row is forgotten.
    void SetRows(const HitList::Rows& rows);
    const HitList::Rows& rows() const { return rows_; }
    // One hit row (from 1) rewritten in place, the grid's cells with it.
    void SetRow(int row, const QStringList& cells);
    // A new search result (titles and hit rows, the locator in column 0): the grid shows it, and
    // the hits page of pages is enabled and shown with its first hit selected when there is one,
    // else the first page is shown. Returns whether there is a hit.
    bool ShowResult(const QStringList& header, const QVector<QStringList>& hits, QTabWidget* pages, int hitsPage);
    int NbHits() const { return nbHits_; }
    void ShowNbHits();
    // Groups the hits by a column's value under a row per value, the column out of sight, or
    // ungroups them (-1). A click on a group row folds its hits away or brings them back. The
    // grouping outlives new results and deletions until it is changed.
    void GroupBy(int column);
    int groupColumn() const { return groupColumn_; }
    // The hit row (from 1) a grid row shows; 0 for a group row, -1 outside the grid.
    int HitAt(int gridRow) const;
    int GridRowOf(int hitRow) const;

    // The hit row selected in the grid (from 1), -1 when none or on a group row.
    int CurrentRow() const;
    void SelectRow(int row);
    // Selects a hit row (from 1) without telling the grid's listeners and shows it in the main
    // window; false when it cannot be shown.
    bool ShowRow(int row);

    // The shared commands.
    void HitGridSelectCell(int row);
    void DelBtnClick();
    // Ctrl+Z: the last deleted row comes back; true when there was one.
    bool RestoreLastDeleted();
    QString CodeBtnClick(const QString& codeBoxText);
    // Asks "Are you sure you want to code all N hits?" first (unless ask is false); returns the
    // number coded.
    int CodeAllBtnClick(const QString& codeBoxText, const QString& docVarList, int variableColumn, bool ask = true);

    bool isRetrieving = false;
    bool bulkCoding() const { return bulk_; }

    // "Multilines": rows grow to their wrapped text (each at most the program's maximum row
    // height) or keep the default height. The button, when given, follows and drives it; it
    // starts in the state of the program's multi-line setting.
    void AttachMultilines(QToolButton* button);
    void SetMultilines(bool on);
    bool multilines() const { return multilines_; }
    void FitRows();
    // "Search table": a search footer under the grid, shown while the button is down; Enter
    // (or "Find next") selects the next hit row holding the text; closing it raises the button.
    void AttachSearchFooter(QToolButton* button);
    QLineEdit* searchFooter() const { return searchEdit_; }
    void SearchNext();
    // A right click selects the row and opens "Copy to clipboard" at the mouse.
    void EnableCopyMenu();
    // Opens a popup menu (tests replace it to pick an item).
    std::function<void(QMenu*, const QPoint&)> popupMenu;
    // The columns are shown in the order the user last left them in this window, kept in the
    // program settings under the window's name; defaultOrder (when given) is the order before the
    // user moved any column.
    void KeepColumnOrder(const QString& formName, const QStringList& defaultOrder = {});
    const QStringList& columnOrder() const { return order_; }
    // The AI question and the companion hand-over on this hit grid (made on the first call;
    // later calls return the same). They follow the hits: enabled only while there is one.
    THitTableCommands& TableCommands(services::AiTableQuery& ai, services::CompanionHandOver& companion);
    THitTableCommands* tableCommands() const { return tableCommands_; }
    // The window's buttons of those commands, placed in its tool bar bar (null: the layout that
    // holds after) after after (at the end when null): the AI question when withAi, the hand-over of the "Text" column (offered while
    // the result has one) when withHandOver.
    // textColumns, when given, names the text columns instead of "Text".
    THitTableCommands& AddTableCommands(services::AiTableQuery& ai, services::CompanionHandOver& companion,
                                        QBoxLayout* bar, QWidget* after, bool withAi, bool withHandOver,
                                        std::function<std::pair<int, int>()> textColumns = {});
    // F2 lists the code shortcuts; Ctrl+Shift with a digit or letter applies its code to the
    // document view's selection (the whole document when nothing is selected).
    bool shortcutKeys = false;

signals:
    void hitsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillGrid();
    void applyColumnOrder();
    void showCopyMenu(const QPoint& at);

    QTableWidget* grid_;
    QWidget* window_;
    HitList::Traits traits_;
    HitList::Rows rows_;
    int nbHits_ = 0;
    bool bulk_ = false;
    bool deleting_ = false;
    QString lastLocator_;
    int groupColumn_ = -1;
    THitTextDelegate* textDelegate_ = nullptr;
    // For every grid row the hit row it shows, 0 for a group row.
    QVector<int> gridToHit_;
    bool multilines_ = false;
    QToolButton* multilinesBtn_ = nullptr;
    QToolButton* searchBtn_ = nullptr;
    QWidget* footer_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    bool copyMenu_ = false;
    QString orderForm_;
    QStringList order_;
    bool ordering_ = false;
    THitTableCommands* tableCommands_ = nullptr;
};

// The hits of a hit list as the classification panel reads them; documentText gives the main
// window's current document as plain text.
class THitListClassifySource : public Classification::HitSource {
public:
    THitListClassifySource(THitList& hits, std::function<QString()> documentText);
    QStringList Header() const override;
    int HitCount() const override;
    QString Cell(int row, int column) const override;
    bool SelectHit(int row) override;
    QString DocumentText() override;
    bool CodeSelection(const QString& code) override;
    void BeginBulk() override;
    // The main window shows the selected hit again, as the hit list remembers it.
    void EndBulk() override;

private:
    THitList& hits_;
    std::function<QString()> documentText_;
};
