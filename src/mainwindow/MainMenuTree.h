#pragma once

#include <vector>

#include <QString>
#include <QStringList>

// The main window's menu as data: captions as stored (a single "&" marks the underlined key, a
// doubled one shows one "&"), item names, the state at creation and the shortcut. The window
// builds its menu bar from it, and the menu modes and the custom menu editor work on it without
// any window.
namespace MainUnit {

struct TMenuSpec {
    enum Flag : unsigned {
        None = 0,
        Fixed = 1,     // no menu mode lists, hides or shows it
        Hidden = 2,    // invisible at creation
        Disabled = 4,  // disabled at creation
    };
    QString caption;  // "-" for a separator
    QString name;
    unsigned flags = None;
    QString shortcut;  // in the portable text form, e.g. "Ctrl+S"
    std::vector<TMenuSpec> items;

    bool isSeparator() const { return caption == QLatin1String("-"); }
    bool fixed() const { return flags & Fixed; }
};

// The ten top menus in order, then the hidden one holding the pane state items.
const std::vector<TMenuSpec>& MainMenuSpec();

// Finds an item anywhere in the tree by name (without regard to case); nullptr when none.
const TMenuSpec* FindMenuItem(const QString& name);
// The names of every item of the tree, top menus included, in tree order.
QStringList AllMenuItemNames();

}  // namespace MainUnit
