/*
 * Presents the case table as an editable grid in which edits wait in memory until they are
 * applied. Load builds the columns from the table's fields and reads just the record numbers; a
 * row's values are fetched when a cell of it is asked for. Typing, cutting and pasting go through
 * markCell into edits_, keyed by record number and column, and data shows such an edit in place of
 * the stored text. Apply writes the edits to the table and drops those that were accepted. The
 * table's cursor is shared with the rest of the program, so code that moves it returns to the
 * record it started from.
 */
#include "mainwindow/SpreadsheetModel.h"

#include <algorithm>
#include <exception>

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include "core/CaseTableHost.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "mainwindow/VariableCommands.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace MainUnit {

namespace {

const QString kNewValue = QStringLiteral("<new value>");

// Decides which fields get a column; a field of a type not listed here is left out of the grid.
bool shown(TFieldType t) {
    switch (t) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
        case ftFixedWideChar:
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftLargeint:
        case ftBoolean:
        case ftFloat:
        case ftCurrency:
        case ftDate:
        case ftDateTime:
            return true;
        default:
            return false;
    }
}

}  // namespace

SpreadsheetModel::SpreadsheetModel(TAdsTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

// Rebuilds everything from the table and discards edits that were not applied, so call Apply first
// if they are to be kept.
void SpreadsheetModel::Load() {
    beginResetModel();
    columns_.clear();
    records_.clear();
    edits_.clear();
    modifiedRows_.clear();
    pending_ = 0;
    cachedRow_ = -1;
    for (int i = 0; i < table_.FieldCount(); ++i) {
        TField* f = table_.Fields()[i];
        if (f->FieldName() == QStringLiteral("R3C_N0") || !shown(f->DataType())) continue;
        Column c;
        c.name = f->FieldName();
        // The field's index is stored because skipped fields make column numbers and field indexes
        // drift apart.
        c.field = i;
        const int varNo = KMisc::GetVarNo(c.name);
        c.readOnly = varNo >= 0 && KMisc::NVar[size_t(varNo)]->ReadOnly;
        const TFieldType t = f->DataType();
        c.type = t;
        // Numbers align right, but an integer variable with value labels aligns left because its
        // cells are chosen from label texts.
        c.align = t == ftBoolean                                                  ? Qt::AlignHCenter
                  : t == ftFloat || t == ftCurrency                               ? Qt::AlignRight
                  : (t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint) && !KMisc::AnyLabel(varNo)
                      ? Qt::AlignRight
                      : Qt::AlignLeft;
        // A width stays 0 for other types, which the editing methods read as no length limit.
        if (t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar) c.width = f->Size();
        if (t == ftBoolean) {
            c.items = QStringList{QStringLiteral("True"), QStringLiteral("False")};
        } else if ((t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint) && KMisc::AnyLabel(varNo)) {
            const KMisc::VariableInfo* v = KMisc::NVar[size_t(varNo)].get();
            // A variable linked to another one offers that variable's labels. One link is
            // followed, not a chain.
            if (v->LinkToVar >= 0 && v->LinkToVar < int(KMisc::NVar.size())) v = KMisc::NVar[size_t(v->LinkToVar)].get();
            c.items = ShownLabels(v->ValueLabel);
            c.items << kNewValue;
        }
        columns_.push_back(c);
    }
    // Only the record numbers are read now: the rows' values follow when they are shown.
    const quint32 was = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    // Disabled controls and fast browsing have to be undone on both the normal and the failing
    // path, which is why the catch block below repeats the clean-up before it rethrows.
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        records_.reserve(table_.AdsGetRecordCount(true));
        for (table_.First(); !table_.Eof(); table_.Next()) records_.push_back(table_.AdsGetRecordNum());
    } catch (...) {
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        // beginResetModel needs its matching end even on failure, or attached views would stay in
        // the middle of a reset.
        endResetModel();
        throw;
    }
    // 0 means the table was closed or at its end, so there is no record to go back to.
    if (was) table_.AdsGotoRecord(was);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    endResetModel();
}

int SpreadsheetModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(records_.size());
}

int SpreadsheetModel::columnCount(const QModelIndex& parent) const {
    // The extra column is column 0, the record number; grid column n therefore maps to columns_[n
    // - 1] throughout.
    return parent.isValid() ? 0 : int(columns_.size()) + 1;
}

// Views ask for one cell at a time, so the whole row is read with a single move of the cursor and
// kept. The cache is tied to a row position and not to a record, which is why Load, sort and Apply
// reset cachedRow_ to -1.
void SpreadsheetModel::fillCache(int row) const {
    if (cachedRow_ == row) return;
    cache_.clear();
    const quint32 was = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    table_.AdsGotoRecord(records_[size_t(row)]);
    for (const Column& c : columns_) cache_ << GridValueText(table_, *table_.Fields()[c.field]);
    // Goes back to the caller's record, since painting a cell must not change the current case.
    if (was && was != records_[size_t(row)]) table_.AdsGotoRecord(was);
    cachedRow_ = row;
}

QString SpreadsheetModel::storedText(int row, int column) const {
    try {
        fillCache(row);
        return cache_.value(column - 1);
    } catch (const std::exception&) {
        return QString();
    }
}

QVariant SpreadsheetModel::data(const QModelIndex& index, int role) const {
    if (index.isValid() && role == Qt::TextAlignmentRole)
        return int(alignment(index.column()) | Qt::AlignVCenter);
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    const int row = index.row(), col = index.column();
    if (col == 0) return records_[size_t(row)];
    // A waiting edit hides the stored text, for display and for the editor alike.
    const auto it = edits_.find({records_[size_t(row)], col});
    return it != edits_.end() ? it->second : storedText(row, col);
}

QVariant SpreadsheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // The vertical header numbers the rows from 1 in their present order; the record number is in
    // the CASE column.
    if (orientation == Qt::Vertical) return section + 1;
    return section == 0 ? QStringLiteral("CASE") : columns_[size_t(section - 1)].name;
}

Qt::ItemFlags SpreadsheetModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() > 0 && !readOnly(index.column())) f |= Qt::ItemIsEditable;
    return f;
}

bool SpreadsheetModel::readOnly(int column) const {
    return column <= 0 || columns_[size_t(column - 1)].readOnly;
}

bool SpreadsheetModel::modified(int row, int column) const {
    // Looked up by record number, so the mark follows the record when the rows are sorted.
    return edits_.count({records_[size_t(row)], column}) > 0;
}

bool SpreadsheetModel::rowModified(int row) const {
    return modifiedRows_.count(records_[size_t(row)]) > 0;
}

QStringList SpreadsheetModel::listItems(int column) const {
    return column <= 0 ? QStringList() : columns_[size_t(column - 1)].items;
}

int SpreadsheetModel::columnWidth(int column) const {
    return column <= 0 ? 0 : columns_[size_t(column - 1)].width;
}

bool SpreadsheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || readOnly(index.column())) return false;
    QString text = value.toString();
    // Cut before the comparison: with a width of 5, typing "abcdefg" over "abcde" counts as no
    // change.
    if (const int w = columnWidth(index.column()); w > 0) text = text.left(w);
    if (text == data(index, Qt::EditRole).toString()) return false;
    markCell(index.row(), index.column(), text);
    return true;
}

// The common entry for edits, used by setData, Cut and both paste methods. It replaces an earlier
// edit of the same cell and writes nothing to the table.
void SpreadsheetModel::markCell(int row, int column, const QString& text) {
    if (readOnly(column)) return;
    const quint32 r = records_[size_t(row)];
    edits_[{r, column}] = text;
    modifiedRows_.insert(r);
    ++pending_;
    emit dataChanged(index(row, column), index(row, column));
}

// Drops the edit so that the stored text shows again. The record stays in modifiedRows_, so
// rowModified keeps answering true for it.
void SpreadsheetModel::unmark(int row, int column) {
    if (edits_.erase({records_[size_t(row)], column}) && pending_ > 0) --pending_;
    emit dataChanged(index(row, column), index(row, column));
}

// Puts the first line of the block into each of the given rows and returns the number of cells
// set. "a", tab, "b" pasted at column 2 into three rows sets six cells if both columns are
// editable. Values are cut to the width but not checked against the field type, unlike in
// PasteBlock.
int SpreadsheetModel::PasteRepeated(const QString& block, const std::vector<int>& rows, int firstColumn) {
    const QStringList fields = block.split(u'\n').value(0).remove(u'\r').split(u'\t');
    int set = 0;
    for (int row : rows)
        for (int k = 0; k < fields.size(); ++k) {
            const int col = firstColumn + k;
            // A field that falls on a read-only column is dropped, not moved on to the next one.
            if (col <= 0 || col >= columnCount() || readOnly(col)) continue;
            QString text = fields[k];
            if (const int w = columnWidth(col); w > 0) text = text.left(w);
            markCell(row, col, text);
            ++set;
        }
    return set;
}

// The text comes from data, so it includes edits not yet applied. Rows and columns past the end
// are left off.
QString SpreadsheetModel::BlockText(int top, int left, int bottom, int right) const {
    QStringList lines;
    for (int r = top; r <= bottom && r < rowCount(); ++r) {
        QStringList cells;
        for (int c = left; c <= right && c < columnCount(); ++c) cells << data(index(r, c)).toString();
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Only empties the cells; a caller that wants their text has to take it with BlockText first.
// Column 0 and read-only columns are passed over and not counted.
int SpreadsheetModel::Cut(int top, int left, int bottom, int right) {
    int emptied = 0;
    for (int r = qMax(top, 0); r <= bottom && r < rowCount(); ++r)
        for (int c = qMax(left, 1); c <= right && c < columnCount(); ++c) {
            if (readOnly(c)) continue;
            markCell(r, c, QString());
            ++emptied;
        }
    return emptied;
}

// Tells whether a pasted text suits the column. It may shorten the text in place, and sets badDate
// only when a date could not be understood.
bool SpreadsheetModel::PasteCellAccepted(int column, QString& text, bool* badDate) const {
    if (badDate) *badDate = false;
    if (column <= 0 || column >= columnCount() || readOnly(column)) return false;
    const Column& c = columns_[size_t(column - 1)];
    const TFieldType t = c.type;
    if (c.width > 0) {
        text = text.left(c.width);
        return true;
    }
    if (t == ftSmallint || t == ftInteger || t == ftWord || t == ftLargeint) {
        const int varNo = KMisc::GetVarNo(c.name);
        // For a labelled variable the text has to be one that LabelToValue turns into a non-blank
        // value.
        if (KMisc::AnyLabel(varNo)) return !KMisc::LabelToValue(varNo, text).trimmed().isEmpty();
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        // Accepts -2147483648 to 2147483646 for all four integer types; 2147483647 itself is
        // refused.
        return ok && v != 2147483647 && v <= 2147483647 && v >= -2147483648LL;
    }
    if (t == ftFloat || t == ftCurrency) {
        bool ok = false;
        text.trimmed().toDouble(&ok);
        // The decimal point is tried first and the user's locale second, so "1,5" passes where the
        // comma is the decimal sign. The text itself is left as it was.
        if (!ok) QLocale().toDouble(text.trimmed(), &ok);
        return ok;
    }
    if (t == ftDate || t == ftDateTime) {
        const QString v = text.trimmed();
        const QLocale l;
        // ISO dates are tried along with the short formats of the user's locale, each with and
        // without a time.
        const bool ok = QDate::fromString(v, Qt::ISODate).isValid() ||
                        QDateTime::fromString(v, Qt::ISODate).isValid() ||
                        l.toDate(v, QLocale::ShortFormat).isValid() || l.toDateTime(v, QLocale::ShortFormat).isValid();
        if (!ok && badDate) *badDate = true;
        return ok;
    }
    // Boolean columns end up here and take any text at this stage; WriteTypedValue has its say in
    // Apply.
    return true;
}

// Lays the lines and tab-separated cells out from the given corner and returns how many cells were
// set. What reaches past the last row or column is dropped, so three lines pasted on the last row
// set only the first.
int SpreadsheetModel::PasteBlock(const QString& text, int top, int left, QStringList* badDates) {
    QStringList lines = QString(text).remove(u'\r').split(u'\n');
    // The clipboard's last line end makes no row of its own.
    if (lines.size() > 1 && lines.back().isEmpty()) lines.removeLast();
    int set = 0;
    for (int k = 0; k < lines.size(); ++k) {
        const int r = top + k;
        if (r < 0 || r >= rowCount()) break;
        const QStringList cells = lines[k].split(u'\t');
        for (int j = 0; j < cells.size(); ++j) {
            const int c = left + j;
            if (c >= columnCount()) break;
            QString value = cells[j];
            bool badDate = false;
            if (!PasteCellAccepted(c, value, &badDate)) {
                if (badDate && badDates) *badDates << value;
                // A refused cell still uses up its position, which keeps the following values in
                // their own columns.
                continue;
            }
            markCell(r, c, value);
            ++set;
        }
    }
    return set;
}

Qt::Alignment SpreadsheetModel::alignment(int column) const {
    if (column <= 0 || column >= columnCount()) return Qt::AlignHCenter;
    return columns_[size_t(column - 1)].align;
}

void SpreadsheetModel::setAlignment(int column, Qt::Alignment a) {
    if (column <= 0 || column >= columnCount()) return;
    columns_[size_t(column - 1)].align = a;
    // Naming the role tells views that only the alignment changed. The setting lasts until Load
    // rebuilds the columns.
    emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::TextAlignmentRole});
}

void SpreadsheetModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= columnCount()) return;
    emit layoutAboutToBeChanged();
    // The keys are collected before sorting, so each row is read once instead of at every
    // comparison.
    std::vector<std::pair<QString, quint32>> keyed;
    keyed.reserve(records_.size());
    for (int r = 0; r < int(records_.size()); ++r)
        keyed.emplace_back(column == 0 ? QString() : data(index(r, column)).toString(), records_[size_t(r)]);
    // Values compare as text without regard to case, so "10" comes before "9"; only the CASE
    // column sorts by number. Equal keys keep their order, so sorting by a second column first and
    // the main one after it gives a two-level order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (column == 0) return order == Qt::AscendingOrder ? a.second < b.second : a.second > b.second;
        const int c = a.first.compare(b.first, Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) records_[i] = keyed[i].second;
    cachedRow_ = -1;
    emit layoutChanged();
}

int SpreadsheetModel::Apply() {
    int written = 0;
    const quint32 was = table_.Active() && !table_.Eof() ? table_.AdsGetRecordNum() : 0;
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        // Edits of one record lie next to each other in edits_, so each record is opened and
        // posted once for all its cells.
        auto it = edits_.begin();
        while (it != edits_.end()) {
            const quint32 record = it->first.first;
            table_.AdsGotoRecord(record);
            // The record can no longer be reached, so its edits are stepped over and stay in
            // edits_.
            if (table_.Eof() || table_.AdsGetRecordNum() != record) {
                while (it != edits_.end() && it->first.first == record) ++it;
                continue;
            }
            table_.Edit();
            while (it != edits_.end() && it->first.first == record) {
                const Column& c = columns_[size_t(it->first.second - 1)];
                TField* f = table_.Fields()[c.field];
                if (WriteTypedValue(*f, KMisc::GetVarNo(c.name), it->second)) {
                    // erase returns the following edit, which keeps the loop valid while entries
                    // disappear.
                    it = edits_.erase(it);
                    ++written;
                } else {
                    ++it;  // kept and marked: the user sees what was not saved
                }
            }
            table_.Post();
        }
    } catch (...) {
        // An open edit is given up before the controls are enabled again.
        if (table_.State() != dsBrowse) table_.Cancel();
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    if (was) table_.AdsGotoRecord(was);
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
    pending_ = 0;
    // The cached row may still hold the text from before the write.
    cachedRow_ = -1;
    if (written) KMisc::ProjectModified = true;
    emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    return written;
}

}  // namespace MainUnit
