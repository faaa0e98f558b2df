/*
 * Keeps the rows of a hit grid, codes their hits and remembers the order of their columns. Row 0
 * holds the titles, so the loops and range checks start at 1. Deleting and restoring share a
 * single program-wide slot. Coding goes through the CodingService, which must show a hit before it
 * codes the selection, while the row's locator cell tells which case and variable the hit belongs
 * to. The column functions work on a list of titles that the caller keeps between results.
 */
#include "retrieval/coding/HitList.h"

#include <QHash>

#include <algorithm>
#include <optional>

#include "core/KMiscText.h"

namespace HitList {

namespace {
struct DeletedRow {
    QStringList cells;  // kept apart: a cell may hold line breaks of its own
    int index = -1;
};
// Holds one row at a time: a second deletion replaces the first, whichever grid it came from.
std::optional<DeletedRow> gDeleted;
}  // namespace

CodingService::~CodingService() = default;

bool RowEmpty(const QStringList& row) {
    // all_of is true for an empty list, so a row without cells also counts as empty.
    return std::all_of(row.begin(), row.end(), [](const QString& s) { return s.isEmpty(); });
}

int HitCount(const Rows& rows) {
    const int n = int(rows.size()) - 1;
    if (n <= 0) return 0;
    if (n == 1 && RowEmpty(rows[1])) return 0;
    return n;
}

void ForgetDeletedRow() {
    gDeleted.reset();
}

bool HasDeletedRow() {
    return gDeleted.has_value();
}

void SaveAndDeleteRow(Rows& rows, int row) {
    // The title row and indexes out of range are ignored, and a row remembered earlier stays
    // remembered.
    if (row < 1 || row >= rows.size()) return;
    gDeleted = DeletedRow{rows[row], row};
    // The only hit is replaced by as many empty cells, so the grid keeps its shape while HitCount
    // gives 0.
    if (rows.size() == 2)
        rows[1] = QStringList(rows[1].size());
    else
        rows.removeAt(row);
}

int RestoreDeletedRow(Rows& rows) {
    if (!gDeleted) return -1;
    // Copied out first, because the reset destroys the stored row.
    const DeletedRow d = *gDeleted;
    gDeleted.reset();
    const QStringList& cells = d.cells;
    // A cleared only row takes the cells back in place.
    if (rows.size() == 2 && RowEmpty(rows[1])) {
        rows[1] = cells;
        return 1;
    }
    // The grid may have shrunk since: index 5 in a grid of 3 rows becomes 3, which appends. The
    // lower bound keeps the titles in row 0.
    const int at = std::clamp(d.index, 1, int(rows.size()));
    rows.insert(at, cells);
    return at;
}

namespace {
QString field(const QStringList& row, const Traits& t, int n) {
    if (t.locatorColumn < 0 || t.locatorColumn >= row.size()) return {};
    return KMisc::GetTokenEx(row[t.locatorColumn], n, t.locatorSeparator);
}
}  // namespace

quint32 RecordOf(const QStringList& row, const Traits& traits) {
    // toUInt gives 0 for a missing or non-numeric field, so an empty row has record 0.
    return field(row, traits, 1).toUInt();
}

QString VariableOf(const QStringList& row, const Traits& traits) {
    return field(row, traits, traits.variableField);
}

// For example, Themes\Joy gives Joy. Text that ends in a backslash gives an empty code, which the
// coding functions turn down.
QString CodeOfCodeBox(const QString& text) {
    const qsizetype slash = text.lastIndexOf(u'\\');
    return slash < 0 ? text : text.mid(slash + 1);
}

QString CodeOneHit(const Rows& rows, int row, const QString& code, const Traits& traits, CodingService& service) {
    if (code.isEmpty() || row < 1 || row >= rows.size() || RowEmpty(rows[row])) return {};
    if (!service.showHit(row)) return {};
    // A single hit has no later row to trigger the storing, so its document is stored at once.
    const QString key = service.codeSelection(code, true);
    if (key.isEmpty()) return {};
    // Reached only with a key in hand, so a refused or failed coding leaves no log entry.
    service.keepLog(QStringLiteral("KHM"),
                    KMisc::Bold(QStringLiteral("Code: ")) + code + QStringLiteral("\r\n") +
                        KMisc::Bold(QStringLiteral("User: ")) + service.caseDesc(),
                    key + u'\t' + QString::number(RecordOf(rows[row], traits)) + u'\t' + VariableOf(rows[row], traits), 7);
    return key;
}

// Compares the row with the next one only: hits in case 3, 3 and 4 of one variable give false,
// true, true. It therefore relies on the rows' final order, and CodeAllHits sorts before asking.
bool StoreNow(const Rows& rows, int row, const Traits& traits) {
    if (row + 1 >= rows.size()) return true;
    return RecordOf(rows[row + 1], traits) != RecordOf(rows[row], traits) ||
           VariableOf(rows[row + 1], traits) != VariableOf(rows[row], traits);
}

QString CodeAllQuestion(int hitCount) {
    return QStringLiteral("Are you sure you want to code all %1 hits?").arg(hitCount);
}

QStringList CodeAllHits(Rows& rows, const QString& code, const QString& docVarList, int sortVariableColumn,
                        const Traits& traits, CodingService& service) {
    QStringList keys;
    if (code.isEmpty() || HitCount(rows) == 0) return keys;
    // A semicolon in the list means several variables were searched. The caller's own rows are
    // reordered, titles excepted, and the indexes later passed to showHit refer to this new order.
    if (sortVariableColumn >= 0 && docVarList.contains(u';')) {
        std::stable_sort(rows.begin() + 1, rows.end(), [&](const QStringList& a, const QStringList& b) {
            return a.value(sortVariableColumn) < b.value(sortVariableColumn);
        });
    }
    service.beginBulk();
    try {
        for (int row = 1; row < rows.size(); ++row) {
            if (RowEmpty(rows[row]) || !service.showHit(row)) continue;
            const QString key = service.codeSelection(code, StoreNow(rows, row, traits));
            if (!key.isEmpty()) keys.append(key);
        }
    } catch (const std::exception&) {
        // The hits coded so far are kept and logged below.
    }
    // Reached after a caught error too, so bulk mode is left before the log is written. The entry
    // is written even when the number coded is 0.
    service.endBulk();
    service.keepLog(QStringLiteral("KHA"),
                    KMisc::Bold(QStringLiteral("Code: ")) + code + QStringLiteral("\r\n") +
                        KMisc::Bold(QStringLiteral("Number: ")) + QString::number(keys.size()),
                    keys.join(QStringLiteral("\r\n")) + u'\t' + docVarList, 7);
    return keys;
}

QVector<HitGroup> GroupRows(const Rows& rows, int column) {
    QVector<HitGroup> groups;
    // Maps a value to its place in groups while they are being filled; the sort below makes these
    // places stale. Values are matched exactly, so Joy and joy form two groups.
    QHash<QString, int> where;
    for (int r = 1; r < rows.size(); ++r) {
        if (RowEmpty(rows[r])) continue;
        const QString value = rows[r].value(column);
        auto it = where.find(value);
        if (it == where.end()) {
            it = where.insert(value, int(groups.size()));
            groups.append(HitGroup{value, {}});
        }
        groups[*it].rows.append(r);
    }
    // The values 10, b, 9 and A come out as 9, 10, A, b.
    std::stable_sort(groups.begin(), groups.end(), [](const HitGroup& a, const HitGroup& b) {
        bool na = false, nb = false;
        const double da = a.value.toDouble(&na), db = b.value.toDouble(&nb);
        if (na && nb) return da < db;
        if (na != nb) return na;  // numbers before words
        return a.value.compare(b.value, Qt::CaseInsensitive) < 0;
    });
    return groups;
}

int FindRow(const Rows& rows, const QString& text, int from, const QList<int>& skip) {
    const QString wanted = text.trimmed();
    const int n = int(rows.size()) - 1;
    if (wanted.isEmpty() || n < 1) return -1;
    for (int k = 1; k <= n; ++k) {
        // With 5 hits and from = 3 the rows are tried as 4, 5, 1, 2, 3, so the starting row comes
        // last and is found again if it is the only match.
        const int r = (std::max(0, from) + k - 1) % n + 1;
        const QStringList& row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            if (skip.contains(c)) continue;
            // The marks are stripped first, so a match may run across one.
            if (KMisc::NoHighlight(row[c]).contains(wanted, Qt::CaseInsensitive)) return r;
        }
    }
    return -1;
}

QStringList DefaultColumnOrder() {
    return {QStringLiteral("a a a"), QStringLiteral("Case #"), QStringLiteral("Case"), QStringLiteral("Variable"),
            QStringLiteral("Paragraph"), QStringLiteral("Segment"), QStringLiteral("Sentence"),
            QStringLiteral("Nb hits"), QStringLiteral("Text")};
}

namespace {
QString orderTitle(const QString& title) {
    return title.isEmpty() ? QStringLiteral("a a a") : title;
}
}  // namespace

void ColumnMoved(QStringList& order, const QString& moved, const QString& leftOf) {
    const QString title = orderTitle(moved);
    // Removed before the neighbour is looked up, so the index fits the shortened list: moving A
    // after C in A, B, C gives B, C, A.
    order.removeAll(title);
    // A null leftOf means no neighbour, while an empty one that is not null is the locator's
    // title.
    const qsizetype left = leftOf.isNull() ? -1 : order.indexOf(orderTitle(leftOf));
    order.insert(left < 0 ? 0 : left + 1, title);
}

QVector<int> VisualOrder(QStringList& order, const QStringList& header) {
    // Unknown titles must be added before sorting, since indexOf would give -1 and put them first.
    for (const QString& t : header)
        if (!order.contains(orderTitle(t))) order.append(orderTitle(t));
    QVector<int> columns;
    for (int c = 0; c < header.size(); ++c) columns.append(c);
    std::stable_sort(columns.begin(), columns.end(), [&](int a, int b) {
        return order.indexOf(orderTitle(header[a])) < order.indexOf(orderTitle(header[b]));
    });
    return columns;
}

}  // namespace HitList
