/*
 * Keeps a copy of a data set's records, indexed by bookmark, and shows it to Qt views, while edits
 * and navigation go to the data set itself. A nested data link receives the events: opening,
 * closing and layout changes rebuild the copy, scrolling recomputes the current row, and record
 * changes start a timer that leads to a re-read and a diff. These paths share the rows, the
 * bookmark index and the end marker, and busy_ turns away fetches, re-reads and edits while those
 * are changing. The current row depends on the index, so it is worked out after the index is up to
 * date.
 */
#include "platform/dataset/DataSetModel.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Fields.h"

#include <QScopedValueRollback>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>

// The model's ear on the data set: each notification goes to the model, which never lets an
// exception travel back into the data set's operation.
class DataSetModel::Link final : public TDataLink {
public:
    explicit Link(DataSetModel* model) : model_(model) {}

protected:
    void ActiveChanged() override { model_->linkActiveChanged(); }
    void LayoutChanged() override { model_->linkLayoutChanged(); }
    void DataSetChanged() override { model_->linkDataSetChanged(); }
    // TDataLink's own version forwards to DataSetChanged, so without this override each cursor
    // move would schedule a re-read of the rows.
    void DataSetScrolled(int /*Distance*/) override { model_->linkScrolled(); }
    void RecordChanged(TField* Field) override { model_->linkRecordChanged(Field); }

private:
    DataSetModel* model_;
};

namespace {

// A data-set error keeps its own text, any other error its description.
QString messageOf(const std::exception& error) {
    if (const auto* dataSet = dynamic_cast<const EDatabaseError*>(&error)) return dataSet->Message();
    return QString::fromUtf8(error.what());
}

// Positions (into seq) of a longest strictly increasing run of the non-negative entries.
std::vector<bool> longestIncreasing(const std::vector<int>& seq) {
    // tailValue[p] is the smallest value that can end an increasing run of length p + 1, tailAt[p]
    // is its position in seq, and before[] links an entry to its predecessor in the run. For {0,
    // 2, 1, -1} the 1 replaces the 2 as the end of the two-entry run, so positions 0 and 2 are
    // kept.
    std::vector<int> tailValue, tailAt, before(seq.size(), -1);
    for (int i = 0; i < static_cast<int>(seq.size()); ++i) {
        if (seq[i] < 0) continue;
        // lower_bound finds the first tail not smaller than the entry, so an equal value replaces
        // that tail instead of lengthening the run, which keeps the run strict.
        const auto pos = std::lower_bound(tailValue.begin(), tailValue.end(), seq[i]) - tailValue.begin();
        if (pos > 0) before[i] = tailAt[pos - 1];
        if (pos == static_cast<long>(tailValue.size())) {
            tailValue.push_back(seq[i]);
            tailAt.push_back(i);
        } else {
            tailValue[pos] = seq[i];
            tailAt[pos] = i;
        }
    }
    std::vector<bool> keep(seq.size(), false);
    // Walks back from the end of the longest run; with no non-negative entry there is no tail and
    // nothing is kept.
    for (int i = tailAt.empty() ? -1 : tailAt.back(); i >= 0; i = before[i]) keep[i] = true;
    return keep;
}

}  // namespace

DataSetModel::DataSetModel(QObject* parent)
    : QAbstractTableModel(parent),
      source_(std::make_unique<TDataSource>()),
      link_(std::make_unique<Link>(this)),
      revalidateTimer_(new QTimer(this)) {
    revalidateTimer_->setSingleShot(true);
    revalidateTimer_->setInterval(0);
    connect(revalidateTimer_, &QTimer::timeout, this, &DataSetModel::revalidate);
    link_->SetDataSource(source_.get());
}

DataSetModel::~DataSetModel() {
    // The link goes first, so that leaving the data set reports nothing to a half-gone model.
    link_.reset();
    // With the link gone this just leaves the data set. In the other order the source's destructor
    // would detach the link, and the resulting ActiveChanged would start a rebuild of the model
    // being destroyed.
    source_.reset();
}

// The explicit rebuild is needed because swapping one open data set for another leaves the link
// active throughout, so ActiveChanged is not raised. Where the swap does raise it, settingDataSet_
// suppresses that rebuild, and the views see one reset instead of two.
void DataSetModel::setDataSet(TDataSet* dataSet) {
    {
        const QScopedValueRollback quiet(settingDataSet_, true);
        source_->SetDataSet(dataSet);
    }
    rebuild();
}

TDataSet* DataSetModel::dataSet() const {
    return source_->DataSet();
}

void DataSetModel::setFetchSize(int value) {
    fetchSize_ = std::max(1, value);
}

TField* DataSetModel::field(int column) const {
    if (column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
    return columns_[static_cast<size_t>(column)].field;
}

TBookmark DataSetModel::bookmark(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    return rows_[static_cast<size_t>(row)].bookmark;
}

// Has to hold before a field pointer in columns_ is followed or the data set is asked for a
// bookmark. The link's flag is already updated when ActiveChanged arrives, so a rebuild started
// from there sees the new state.
bool DataSetModel::usable() const {
    return source_->DataSet() && link_->Active();
}

// ---------------------------------------------------------------------------------------------
// Reading

void DataSetModel::buildColumns() {
    // Expects usable() to have been checked, as the data set is used without a null test.
    // Invisible fields are skipped, so a column number is not an index into Fields().
    columns_.clear();
    TDataSet* ds = dataSet();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields()[i];
        if (!f->Visible()) continue;
        Column column;
        column.field = f;
        column.header = f->DisplayName();
        column.blob = f->IsBlob();
        if (column.blob) {
            const auto* blob = dynamic_cast<const TBlobField*>(f);
            column.blobText = blob && blob->IsText() ? QStringLiteral("(memo)") : QStringLiteral("(binary)");
        }
        columns_.push_back(column);
    }
}

DataSetModel::Row DataSetModel::readCurrent(const TBookmark& bookmark) const {
    // The fields show whichever record the data set's state points them at: the candidate of
    // a ReadRecords walk, or the current record.
    Row row;
    row.bookmark = bookmark;
    row.values.reserve(static_cast<qsizetype>(columns_.size()));
    row.texts.reserve(static_cast<qsizetype>(columns_.size()));
    for (const Column& column : columns_) {
        // BLOB columns still get an entry in both lists, because values and texts are looked up by
        // column number.
        if (column.blob) {
            row.values.append(QVariant());
            row.texts.append(column.blobText);
        } else {
            row.values.append(column.field->AsVariant());
            row.texts.append(column.field->DisplayText());
        }
    }
    return row;
}

std::vector<DataSetModel::Row> DataSetModel::readRows(const TBookmark& after, int count, bool& pastEnd,
                                                      bool& repeated) {
    std::vector<Row> rows;
    repeated = false;
    // Repeats are looked for in continued walks alone. A walk from the start meets the held
    // records again by design, and checking it would end it at the first one.
    const bool continuing = !after.isEmpty();
    pastEnd = dataSet()->ReadRecords(after, count, [&](const TBookmark& bookmark) {
        // A walk that continues after a record another session deleted may start over: a
        // record already held means the rows must be read again from the start.
        if (continuing && rowOf_.contains(bookmark)) {
            repeated = true;
            return false;
        }
        rows.push_back(readCurrent(bookmark));
        return true;
    });
    // A walk broken off by the callback has not shown where the data ends, so the caller must not
    // take it as complete.
    if (repeated) pastEnd = false;
    return rows;
}

// Needed whenever rows have been removed, replaced or inserted in the middle, since the positions
// behind them shift. Appending in fetchMore extends the index directly instead.
void DataSetModel::reindex() {
    rowOf_.clear();
    rowOf_.reserve(static_cast<qsizetype>(rows_.size()));
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) rowOf_.insert(rows_[static_cast<size_t>(i)].bookmark, i);
}

// Starts from nothing, so a pending re-read is dropped. A data set that is open but being edited,
// or has its controls disabled, gets its columns and no rows; pastEnd_ then stays false, and a
// later revalidate reads the first step.
void DataSetModel::rebuild() {
    revalidateTimer_->stop();
    {
        // Views and testers that ask for more rows on hearing of the reset get them later.
        const QScopedValueRollback busy(busy_, true);
        beginResetModel();
        rows_.clear();
        rowOf_.clear();
        columns_.clear();
        pastEnd_ = true;
        if (usable()) {
            buildColumns();
            pastEnd_ = false;
            TDataSet* ds = dataSet();
            if (ds->State() == dsBrowse && !ds->ControlsDisabled()) {
                try {
                    bool repeated = false;
                    rows_ = readRows({}, fetchSize_, pastEnd_, repeated);
                } catch (const std::exception& error) {
                    rows_.clear();
                    // Marks the end after a failed read, so that a view does not ask for the same
                    // failing rows over and over.
                    pastEnd_ = true;
                    fail(messageOf(error));
                }
            }
            reindex();
        }
        endResetModel();
    }
    updateCurrentRow();
}

bool DataSetModel::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid() || busy_ || pastEnd_ || !usable()) return false;
    const TDataSet* ds = dataSet();
    return ds->State() == dsBrowse && !ds->ControlsDisabled();
}

void DataSetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // Continuing from rows that may be out of date could skip or repeat records.
    if (revalidateTimer_->isActive()) {
        revalidate();
        // The re-read may have reached the end of the data or left the model unable to fetch, so
        // the question is asked again.
        if (!canFetchMore(parent)) return;
    }
    std::vector<Row> more;
    bool pastEnd = false;
    bool repeated = false;
    {
        const QScopedValueRollback busy(busy_, true);
        try {
            more = readRows(rows_.empty() ? TBookmark() : rows_.back().bookmark, fetchSize_, pastEnd, repeated);
        } catch (const std::exception& error) {
            // Stops the view from repeating a failing request; the rows already held stay, and a
            // later successful revalidate sets the marker anew.
            pastEnd_ = true;
            fail(messageOf(error));
            return;
        }
        if (!repeated && !more.empty()) {
            const int first = static_cast<int>(rows_.size());
            // Qt takes the last row inclusively: with 256 rows held and 100 read, the new rows are
            // 256 to 355.
            beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
            for (Row& row : more) {
                // The index entry comes before the push, while rows_.size() is still the number
                // this row will get and its bookmark has not been moved away.
                rowOf_.insert(row.bookmark, static_cast<int>(rows_.size()));
                rows_.push_back(std::move(row));
            }
            pastEnd_ = pastEnd;
            endInsertRows();
        }
    }
    // Handled outside the block above, because revalidate returns at once while busy_ is set.
    if (repeated) {
        revalidate();
        return;
    }
    pastEnd_ = pastEnd;
    updateCurrentRow();
}

void DataSetModel::revalidate() {
    revalidateTimer_->stop();
    if (busy_ || !usable()) return;
    TDataSet* ds = dataSet();
    // Edits in progress and loops under DisableControls end with an event that brings the
    // model back here.
    if (ds->State() != dsBrowse || ds->ControlsDisabled()) return;
    const int held = static_cast<int>(rows_.size());
    // With the end already reached, one extra step is requested so that records added since can
    // appear: 300 held rows and a step of 256 ask for 556. Otherwise the 300 are read again, and
    // further rows are left to fetchMore.
    const int wanted = pastEnd_ ? held + fetchSize_ : std::max(held, fetchSize_);
    std::vector<Row> fresh;
    bool pastEnd = false;
    {
        const QScopedValueRollback busy(busy_, true);
        try {
            bool repeated = false;
            fresh = readRows({}, wanted, pastEnd, repeated);
        } catch (const std::exception& error) {
            // The held rows and pastEnd_ are left as they were, so the view keeps its last good
            // content.
            fail(messageOf(error));
            return;
        }
        pastEnd_ = pastEnd;
        applyDiff(std::move(fresh));
    }
    // Rows inserted or removed above the current record change its row number even when the data
    // set has not moved.
    updateCurrentRow();
}

// Works in two passes, removals first and insertions second, so that views keep selection and
// scroll position on the surviving rows. Held A B C D against fresh A C B E gives the sequence 0,
// 2, 1, -1: A and C stay, D and then B are removed, and B and E are inserted as rows 2 and 3. A
// moved record is thus a removal plus an insertion.
void DataSetModel::applyDiff(std::vector<Row> fresh) {
    QHash<TBookmark, int> freshAt;
    freshAt.reserve(static_cast<qsizetype>(fresh.size()));
    for (int j = 0; j < static_cast<int>(fresh.size()); ++j) freshAt.insert(fresh[static_cast<size_t>(j)].bookmark, j);

    // The rows that stay are the longest run of held records that keep their order; the rest
    // leave (deleted, filtered out, or moved by an edit of an index field).
    std::vector<int> seq;
    seq.reserve(rows_.size());
    for (const Row& row : rows_) seq.push_back(freshAt.value(row.bookmark, -1));
    const std::vector<bool> keep = longestIncreasing(seq);
    // Goes from the bottom up and removes adjoining rows in one call, so the positions in keep
    // still match the rows not yet visited.
    for (int i = static_cast<int>(rows_.size()) - 1; i >= 0;) {
        if (keep[static_cast<size_t>(i)]) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !keep[static_cast<size_t>(i)]) --i;
        const int first = i + 1;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
    }

    // What is left is a subsequence of the fresh rows: insert the records between them and
    // note the kept rows whose values changed.
    std::vector<int> changed;
    size_t pos = 0;
    size_t j = 0;
    while (j < fresh.size()) {
        if (pos < rows_.size() && rows_[pos].bookmark == fresh[j].bookmark) {
            if (!(rows_[pos] == fresh[j])) {
                rows_[pos] = std::move(fresh[j]);
                // These numbers stay valid to the end, since later insertions happen behind this
                // position.
                changed.push_back(static_cast<int>(pos));
            }
            ++pos;
            ++j;
            continue;
        }
        // Gathers the fresh rows up to the next kept one, or up to the end when no kept row is
        // left, into a single insertion.
        size_t k = j;
        while (k < fresh.size() && !(pos < rows_.size() && fresh[k].bookmark == rows_[pos].bookmark)) ++k;
        const int first = static_cast<int>(pos);
        beginInsertRows({}, first, first + static_cast<int>(k - j) - 1);
        rows_.insert(rows_.begin() + static_cast<long>(pos), std::make_move_iterator(fresh.begin() + static_cast<long>(j)),
                     std::make_move_iterator(fresh.begin() + static_cast<long>(k)));
        endInsertRows();
        pos += k - j;
        j = k;
    }
    // Comes before dataChanged, so that listeners looking up a bookmark find the final positions.
    reindex();
    if (columns_.empty()) return;
    const int lastColumn = static_cast<int>(columns_.size()) - 1;
    for (size_t c = 0; c < changed.size();) {
        size_t d = c;
        while (d + 1 < changed.size() && changed[d + 1] == changed[d] + 1) ++d;
        // Neighbouring changed rows share one signal: 2, 3, 4 and 7 are reported as 2 to 4 and
        // then 7.
        emit dataChanged(index(changed[c], 0), index(changed[d], lastColumn));
        c = d + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Following the data set

void DataSetModel::linkActiveChanged() {
    // During setDataSet the rebuild is left to that method.
    if (!settingDataSet_) rebuild();
}

void DataSetModel::linkLayoutChanged() {
    rebuild();
}

void DataSetModel::linkDataSetChanged() {
    updateCurrentRow();
    // Starting a running timer restarts it, so fifty posts in one loop lead to one re-read. The
    // current row set just before rests on the old index and is worked out again by revalidate.
    revalidateTimer_->start();
}

void DataSetModel::linkScrolled() {
    updateCurrentRow();
}

void DataSetModel::linkRecordChanged(TField* changed) {
    // While busy_ is set the index and the rows may not match, so a row number looked up now could
    // point at the wrong record.
    if (!usable() || busy_) return;
    try {
        const int row = rowOf_.value(dataSet()->GetBookmark(), -1);
        // A record not read so far has no cell to update.
        if (row < 0) return;
        Row& held = rows_[static_cast<size_t>(row)];
        int first = -1;
        int last = -1;
        for (int c = 0; c < static_cast<int>(columns_.size()); ++c) {
            const Column& column = columns_[static_cast<size_t>(c)];
            // A null field means that the whole record may have changed, so every non-BLOB column
            // is refreshed. A field without a column matches nothing, first stays -1 and no signal
            // is sent.
            if (column.blob || (changed && column.field != changed)) continue;
            held.values[c] = column.field->AsVariant();
            held.texts[c] = column.field->DisplayText();
            if (first < 0) first = c;
            last = c;
        }
        if (first >= 0) emit dataChanged(index(row, first), index(row, last));
    } catch (const std::exception& error) {
        fail(messageOf(error));
    }
}

void DataSetModel::updateCurrentRow() {
    int row = -1;
    if (usable()) row = rowOf_.value(dataSet()->GetBookmark(), -1);
    // Staying silent on an unchanged row also ends the circle when a view answers
    // currentRowChanged by calling setCurrentRow.
    if (row == currentRow_) return;
    currentRow_ = row;
    emit currentRowChanged(row);
}

bool DataSetModel::setCurrentRow(int row) {
    const TBookmark target = bookmark(row);
    if (target.isEmpty() || !usable()) return false;
    try {
        // The comparison spares the data set a move, and its listeners the events, when the record
        // is already current.
        if (dataSet()->GetBookmark() != target) dataSet()->GotoBookmark(target);
    } catch (const std::exception& error) {
        fail(messageOf(error));
        return false;
    }
    updateCurrentRow();
    // Moving can trigger events that change the rows, so the answer is taken from where the data
    // set ended up.
    return currentRow_ == row;
}

void DataSetModel::fail(const QString& message) {
    lastError_ = message;
    emit errorOccurred(message);
}

// ---------------------------------------------------------------------------------------------
// The item model

int DataSetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DataSetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Answers from the copy alone, so painting works in any state of the data set and does not touch
// its fields.
QVariant DataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) ||
        index.column() >= static_cast<int>(columns_.size()))
        return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.texts.value(index.column());
        case Qt::EditRole:
            return row.values.value(index.column());
        default:
            return {};
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
        // Read each time: a window may label its fields after opening the data set.
        const Column& column = columns_[static_cast<size_t>(section)];
        // Without an active data set the field pointer is left alone and the title stored by
        // buildColumns is used.
        return usable() ? column.field->DisplayName() : column.header;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (!usable() || index.column() >= static_cast<int>(columns_.size())) return result;
    const Column& column = columns_[static_cast<size_t>(index.column())];
    const TField* f = column.field;
    // BLOB cells hold a placeholder instead of the value, so editing them is ruled out along with
    // read-only fields, links and data sets.
    if (!column.blob && f->FieldKind() == fkData && !f->ReadOnly() && !link_->ReadOnly() && dataSet()->CanModify())
        result |= Qt::ItemIsEditable;
    return result;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // The editable flag also proves that the data set is usable and the column in range, which the
    // code below relies on; the row is checked separately.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) return false;
    if (busy_ || index.row() >= static_cast<int>(rows_.size())) return false;
    TDataSet* ds = dataSet();
    TField* f = columns_[static_cast<size_t>(index.column())].field;
    // Taken by value, because events raised during the edit may rebuild rows_.
    const TBookmark target = rows_[static_cast<size_t>(index.row())].bookmark;
    lastError_.clear();
    // An edit someone else started on this record stays theirs to post or cancel.
    const bool ownEdit = !(ds->State() == dsEdit && ds->GetBookmark() == target);
    try {
        if (ownEdit) {
            if (ds->GetBookmark() != target) ds->GotoBookmark(target);
            ds->Edit();
        }
        if (value.typeId() == QMetaType::QString)
            f->SetText(value.toString());
        else
            f->SetAsVariant(value);
        if (ownEdit) ds->Post();
    } catch (const std::exception& error) {
        const QString message = messageOf(error);
        // A failure before Edit() took effect can leave the data set browsing, with nothing to
        // cancel. An edit begun by someone else is left open even when setting the field failed.
        if (ownEdit && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            try {
                ds->Cancel();
            } catch (const std::exception&) {
                // Clean-up only: it must not hide the outcome already on its way to the caller.
            }
        }
        fail(message);
        return false;
    }
    // Show what was stored (the storage may have trimmed or converted it) without waiting
    // for the rows to be read again.
    if (ownEdit) linkRecordChanged(nullptr);
    return true;
}
