#pragma once

#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

// Menu modes: full, simple (the built-in list of advanced items hidden) and custom (the
// project's own list hidden), and the custom menu editor's tree, as data over the menu tree.
namespace MenuEditFrm {

// The level other windows consult: 1 full, 2 simple, 3 custom. Keeps the mode last applied, so
// that those windows and a saved project follow the menu the user sees.
extern int MenuLevel;
// Custom level: features whose controls other windows hide.
extern bool HideADC, HideQueries, HideCA, HideHeatmap;

void ResetMenuModes();

}  // namespace MenuEditFrm

namespace MainUnit {

enum TMenuMode { mmFull = 1, mmSimple = 2, mmCustom = 3 };

// The built-in short-menu list: 70 entries, the first and the last empty.
const QStringList& BuiltInShortMenu();
// The names of a comma text; an empty text gives the built-in list.
QStringList ShortMenuNames(const QString& commaText);
QString ShortMenuCommaText(const QStringList& names);

struct TAdvancedOptions {
    bool hideADC = false, hideQueries = false, hideCA = false, hideHeatmap = false;
};
// Four characters "T" or "F"; missing ones count as "F".
TAdvancedOptions ParseAdvancedOptions(const QString& text);
QString AdvancedOptionsText(const TAdvancedOptions& options);

// One node of the custom menu editor's tree. Top menus are roots without a name or a check box.
struct TMenuEditorNode {
    QString text;
    QString name;  // empty for a root
    int level = 0;  // 0 root, 1 item, 2 item of an item
    bool checked = false;
    bool hasCheckBox() const { return !name.isEmpty(); }
};
// The editor's tree; nodes are checked when their name is in hidden (without regard to case).
std::vector<TMenuEditorNode> MenuEditorTree(const QStringList& hidden);
// Checking a node gives its state to every node below it.
void CheckMenuEditorNode(std::vector<TMenuEditorNode>& nodes, int index, bool checked);
// The names of the checked nodes in tree order.
QStringList CheckedMenuNames(const std::vector<TMenuEditorNode>& nodes);

// What applying a mode does to the menu: the visibility of every item it touches, by name as the
// menu tree spells it. Empty for an unknown mode. "Menu Level" is hidden when the project asks
// for a log-on and the rights allow no change of mode; "Save" and "Save as..." stay visible.
QHash<QString, bool> MenuModeVisibility(int mode, const QString& projectShortMenu, bool userLogon,
                                        const QString& rights);

}  // namespace MainUnit
