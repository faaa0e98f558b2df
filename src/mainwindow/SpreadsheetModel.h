#pragma once

// The spreadsheet editor's table without its widget: one row per case (in the table's order and
// under its filter), column 0 the record number, then one column per ordinary variable. Rows are
// read from the case table only when shown; changed cells live in the model, marked, until
// Apply writes them. Changes are kept by record number, so sorting the rows moves them along.

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/dataset/DBTypes.h"

class TAdsTable;

namespace MainUnit {

class SpreadsheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SpreadsheetModel(TAdsTable& table, QObject* parent = nullptr);

    // Reads the record numbers and the columns; the values are read when asked for.
    void Load();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // A changed text marks the cell and its row and counts as a pending change.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    quint32 recordOf(int row) const { return records_[size_t(row)]; }
    QString variableOf(int column) const { return columns_[size_t(column - 1)].name; }
    bool readOnly(int column) const;
    bool modified(int row, int column) const;
    bool rowModified(int row) const;
    int pendingChanges() const { return pending_; }
    // The items of a column's drop-down: labels and "<new value>", or "True"/"False"; empty for a
    // plain edit.
    QStringList listItems(int column) const;
    int columnWidth(int column) const;  // characters of a string variable, 0 for others

    // Writes every marked cell into its case; a cell that cannot be written keeps its mark.
    // Returns the number of cells written.
    int Apply();
    // Marks a cell whether or not its text changed (paste repetition, cut).
    void markCell(int row, int column, const QString& text);
    // Repeats a copied block (tab-separated lines) down the selected rows from its first column;
    // read-only columns are left alone. Returns the cells set.
    int PasteRepeated(const QString& block, const std::vector<int>& rows, int firstColumn);
    // Forgets a cell's change: an edit given back (Cancel of a new label).
    void unmark(int row, int column);

    // The cells of a rectangle as the clipboard takes them: tab-separated, one line per row.
    QString BlockText(int top, int left, int bottom, int right) const;
    // Empties every cell of the rectangle outside read-only columns, each marked. Returns the count.
    int Cut(int top, int left, int bottom, int right);
    // Whether a pasted text may go into a column, the text cut to a string's width; a refused
    // date is told in badDate.
    bool PasteCellAccepted(int column, QString& text, bool* badDate = nullptr) const;
    // Pastes a clipboard text (tab-separated lines) from a cell on; cells outside the grid or
    // refused stay as they were, the others are set and marked. Refused dates are collected.
    int PasteBlock(const QString& text, int top, int left, QStringList* badDates = nullptr);

    // A column's alignment (its type's until the user chose another).
    Qt::Alignment alignment(int column) const;
    void setAlignment(int column, Qt::Alignment a);

private:
    struct Column {
        QString name;
        int field = 0;
        bool readOnly = false;
        int width = 0;
        QStringList items;
        Qt::Alignment align = Qt::AlignLeft;
        TFieldType type = ftUnknown;
    };
    QString storedText(int row, int column) const;
    void fillCache(int row) const;

    TAdsTable& table_;
    std::vector<Column> columns_;
    std::vector<quint32> records_;
    // Changed texts by record number and column.
    std::map<std::pair<quint32, int>, QString> edits_;
    std::set<quint32> modifiedRows_;
    int pending_ = 0;
    mutable int cachedRow_ = -1;
    mutable QStringList cache_;
};

}  // namespace MainUnit
