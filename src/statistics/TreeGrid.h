#pragma once

// The tree view of a per-code table without the window: which items of the code tree stay
// (categories that keep codes, codes and virtual groups that have a row in the table) and how
// they are marked for display.

#include <QString>
#include <QStringList>
#include <QVector>

namespace TreeGrid {

inline constexpr int kMaxColumns = 1000;  // a grid of more columns gets no tree view

struct Item {
    QString name;
    int kind = 0;   // codebook state: categories 0, 6, 7; codes 2, 3, 4
    int level = 0;  // depth, from 0
};

// Items in tree order; returns the kept ones, in tree order, with kinds re-marked for display
// (categories and virtual groups 1 when re-marked, codes 2).
QVector<Item> Prune(const QVector<Item>& items, const QStringList& keys);

// The rows of a table selected by names: each data row (from 1) whose key text is one of the
// names, without regard to case. Returns the flags by row (index 0 unused).
QVector<bool> SelectRows(const QVector<QStringList>& grid, int keyColumn, const QStringList& names);

}  // namespace TreeGrid
