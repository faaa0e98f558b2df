/*
 * Trims a code tree, stored as a flat list with depths, to the items named in a table, and flags
 * table rows by name. The two functions are independent and keep no state.
 */
#include "statistics/TreeGrid.h"

#include <QSet>

namespace TreeGrid {

QVector<Item> Prune(const QVector<Item>& items, const QStringList& keys) {
    const QSet<QString> keySet(keys.begin(), keys.end());
    const int n = int(items.size());
    QVector<bool> kept(n, false);
    QVector<int> kinds(n, 0);
    for (int i = n - 1; i >= 0; --i) {
        const Item& it = items[i];
        kinds[i] = it.kind;
        if (it.kind == 0 || it.kind == 1 || it.kind == 7) {
            // Children are decided already: the walk goes from the last item to the first.
            bool any = false;
            // Descendants follow their parent until the depth falls back. Deeper items count
            // through their own parent, so testing direct children is enough.
            for (int j = i + 1; j < n && items[j].level > it.level; ++j)
                if (items[j].level == it.level + 1 && kept[j]) {
                    any = true;
                    break;
                }
            kept[i] = any;
            if (any && it.kind == 7) kinds[i] = 1;
        } else {
            kept[i] = keySet.contains(it.name);
            // Kind 6 is kept by its own name, like a code, but displayed as 1.
            if (kept[i]) kinds[i] = it.kind == 6 ? 1 : 2;
        }
    }
    QVector<Item> out;
    for (int i = 0; i < n; ++i)
        if (kept[i]) out.append({items[i].name, kinds[i], items[i].level});
    return out;
}

QVector<bool> SelectRows(const QVector<QStringList>& grid, int keyColumn, const QStringList& names) {
    QSet<QString> set;
    for (const QString& s : names) set.insert(s.toCaseFolded());
    QVector<bool> out(grid.size(), false);
    // A row too short for keyColumn yields an empty key.
    for (int r = 1; r < grid.size(); ++r) out[r] = set.contains(grid[r].value(keyColumn).toCaseFolded());
    return out;
}

}  // namespace TreeGrid
