/*
 * Shows a vector of case nodes as a one-column table without copying it. The vector stays with the
 * caller, which must call reset() when its content is replaced and keep it alive while it is set.
 * A row's text is the one stored in its node, unless preview() has set a function that describes
 * the record instead.
 */
#pragma once

#include <functional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include "mainwindow/CaseList.h"

// The flat case list: one row per listed case, its description.
class CaseListModel : public QAbstractTableModel {
public:
    explicit CaseListModel(QObject* parent) : QAbstractTableModel(parent) {}
    // Passing null empties the list. A reset also drops the preview function, so the rows go back
    // to their stored texts.
    void reset(const std::vector<MainUnit::CaseNode>* nodes, bool filtered) {
        beginResetModel();
        nodes_ = nodes;
        filtered_ = filtered;
        describe_ = {};
        endResetModel();
    }
    // While the descriptor's template is being typed, rows are described with it as drawn.
    void preview(const std::function<QString(quint32 record)>& describe) {
        describe_ = describe;
        // An empty list has no last row to name in the signal, hence the test.
        if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole});
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !nodes_ ? 0 : int(nodes_->size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!nodes_ || !index.isValid() || index.row() >= int(nodes_->size())) return {};
        if (role == Qt::DisplayRole)
            return describe_ ? describe_((*nodes_)[index.row()].record) : (*nodes_)[index.row()].text;
        if (role == Qt::BackgroundRole) return filtered_ ? QColor::fromRgb(MainUnit::CaseFilterColor) : QColor(Qt::white);
        if (role == Qt::ForegroundRole) return QColor(Qt::black);
        return {};
    }
    // Gives 0 for a row outside the list, which callers take as "no case".
    quint32 record(int row) const { return nodes_ && row >= 0 && row < int(nodes_->size()) ? (*nodes_)[row].record : 0; }

private:
    const std::vector<MainUnit::CaseNode>* nodes_ = nullptr;
    bool filtered_ = false;
    std::function<QString(quint32)> describe_;
};
