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

// A check list with the shared pop-up menu ("Select all", "Clear all") on its right click.
QListWidget* checkList(const QString& name, QWidget* parent);
// Gives a check list made elsewhere the shared pop-up menu: "Select all" (object name
// "Selectall1") ticks every item, "Clear all" ("Clearall1") unticks every item.
void AddSelectListPopup(QListWidget* list);
// Ticks (or unticks) every item of a check list, repainting it once.
void SetAllChecked(QListWidget* list, bool checked);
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
