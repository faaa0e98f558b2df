#pragma once

// The small building blocks the retrieval and analysis windows share: named check lists, combo
// boxes and tool buttons, and the ticks of a check list read, set and kept across a refill.

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QToolButton;
class QWidget;

namespace CheckLists {

QListWidget* checkList(const QString& name, QWidget* parent);
QComboBox* combo(const QString& name, const QStringList& items, QWidget* parent);
QToolButton* tool(const QString& name, const QString& text, const QString& tip, QWidget* parent);

// The texts of the ticked items, in list order.
QStringList checkedItems(const QListWidget* list);
// Ticks exactly the items named (letter case aside), without telling the list's listeners.
void checkItems(QListWidget* list, const QStringList& names);
// Puts new items in, each tickable; an item that was ticked before stays ticked.
void fillCheckList(QListWidget* list, const QStringList& items);

// Whether the current user's rights string grants the right at position (from 1); a rights
// string shorter than the position grants it.
bool UserHasRight(int position);

}  // namespace CheckLists
