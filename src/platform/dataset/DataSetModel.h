#pragma once

// A Qt item model over any data set of the framework, so that a QTableView can show an engine
// table or the case table: one row per record in the data set's order (its index, filter and
// range), one column per visible field, headed by the field's display name.
//
// Rows are read lazily: the model keeps a copy (bookmark, value and display text of every
// column) of the records read so far and reads the next ones in steps of fetchSize() when a
// view scrolls to the end (canFetchMore/fetchMore). Reading goes through
// TDataSet::ReadRecords, which neither moves the current record nor raises scroll events, so
// a view never disturbs the program's own navigation. BLOB fields are not read for the copy:
// their cells show "(memo)" or "(binary)".
//
// The model follows the data set through a data link. Opening, closing and a change of the
// field layout reset it; scrolling only moves currentRow(); a field changed during an edit
// updates its cell at once. Anything else that changes records (post, insert, delete,
// refresh, filters, another session's changes picked up by a refresh) makes the model read the
// rows it holds again, once control returns to the event loop, and report only the
// differences as row insertions, removals and data changes. revalidate() does that at once.
//
// setData edits through the fields: it makes the row's record current, puts the data set in
// edit state, sets the field (text through the field's text conversion) and posts. A failure
// cancels the edit, answers false and is reported by errorOccurred(); exceptions never reach
// the view.

#include "platform/dataset/DBTypes.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <vector>

class QTimer;
class TDataSet;
class TDataSource;
class TField;

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject* parent = nullptr);
    ~DataSetModel() override;

    // The data set shown (not owned); null shows nothing. Setting it again takes up fields
    // shown or hidden since (Visible).
    void setDataSet(TDataSet* dataSet);
    TDataSet* dataSet() const;

    // Records read per step as a view scrolls down (at least 1).
    int fetchSize() const { return fetchSize_; }
    void setFetchSize(int value);

    // The field behind a column, and the bookmark of a row's record (empty when out of range).
    TField* field(int column) const;
    TBookmark bookmark(int row) const;

    // Row of the data set's current record; -1 when it is not among the rows read so far (or
    // the data set is inserting a new record).
    int currentRow() const { return currentRow_; }
    // Makes the record of a row current in the data set (for a view's selection). False, with
    // errorOccurred, when the record cannot be reached.
    bool setCurrentRow(int row);

    // Reads the rows held again and reports what changed.
    void revalidate();

    // The message of the last failure (empty when the last edit succeeded).
    QString lastError() const { return lastError_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    void currentRowChanged(int row);
    void errorOccurred(const QString& message);

private:
    class Link;
    friend class Link;

    struct Column {
        TField* field = nullptr;
        QString header;
        bool blob = false;
        QString blobText;
    };
    struct Row {
        TBookmark bookmark;
        QVariantList values;
        QStringList texts;
        bool operator==(const Row& other) const = default;
    };

    // Notifications from the link.
    void linkActiveChanged();
    void linkLayoutChanged();
    void linkDataSetChanged();
    void linkScrolled();
    void linkRecordChanged(TField* changed);

    bool usable() const;
    void rebuild();
    void buildColumns();
    // The row as the fields show it now.
    Row readCurrent(const TBookmark& bookmark) const;
    // Reads up to count records after the bookmark; pastEnd tells whether the end was reached,
    // repeated that the walk came back to a record already held.
    std::vector<Row> readRows(const TBookmark& after, int count, bool& pastEnd, bool& repeated);
    // Turns the held rows into fresh ones with the fewest row insertions and removals.
    void applyDiff(std::vector<Row> fresh);
    void reindex();
    void updateCurrentRow();
    void fail(const QString& message);

    std::unique_ptr<TDataSource> source_;
    std::unique_ptr<Link> link_;
    QTimer* revalidateTimer_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
    QHash<TBookmark, int> rowOf_;
    bool pastEnd_ = true;
    int fetchSize_ = 256;
    int currentRow_ = -1;
    // Set while rows are read or rearranged: a view that calls back then gets no fetch.
    bool busy_ = false;
    bool settingDataSet_ = false;
    QString lastError_;
};
