/*
 * Works out as plain data which main-menu items each menu mode shows, and converts the short-menu
 * list and the advanced options to and from text. MenuEditorTree flattens the menu specification
 * into one list in display order, where depth is just a level number; the check-box functions and
 * MenuModeVisibility work on that list. A checked node means an item to hide, so custom visibility
 * is the reverse of the check mark. Nothing here changes a menu: the result is a map from item
 * name to visibility.
 */
#include "mainwindow/MenuModes.h"

#include "core/KMiscText.h"
#include "mainwindow/MainMenuTree.h"
#include "mainwindow/MainRights.h"

namespace MenuEditFrm {

int MenuLevel = 1;
bool HideADC = false, HideQueries = false, HideCA = false, HideHeatmap = false;

void ResetMenuModes() {
    MenuLevel = 1;
    HideADC = HideQueries = HideCA = HideHeatmap = false;
}

}  // namespace MenuEditFrm

namespace MainUnit {

namespace {

bool containsName(const QStringList& names, const QString& name) {
    return names.contains(name, Qt::CaseInsensitive);
}

// Items whose own items the editor does not list.
bool listsSubitems(const QString& name) {
    // The names are run together and searched as one case-sensitive text, so a name added here
    // must be spelt exactly as in the menu tree.
    return !QStringLiteral("Reopenproject1LanguageMnuTransform1Zoom1").contains(name);
}

// Separators carry names too, such as N8 in the built-in list, so they get a line of dashes as
// text and can be hidden like other items.
void addNode(std::vector<TMenuEditorNode>& nodes, const TMenuSpec& item, int level, const QStringList& hidden) {
    TMenuEditorNode node;
    node.text = item.isSeparator() ? QString(14, QChar(0x2014)) : KMisc::NoAccel(item.caption);
    node.name = item.name;
    node.level = level;
    node.checked = containsName(hidden, item.name);
    nodes.push_back(node);
}

}  // namespace

const QStringList& BuiltInShortMenu() {
    static const QStringList list = [] {
        QStringList names = QStringLiteral(
            "QuerybyExample1,ClusterRetrieval1,Statistics1,Appendfromadatafile1,CodeSimilarity1,Cluster1,"
            "ListCoding1,Combine1,SearchSimilar1,StructureSegmentation1,KeywordRetrieval1,Bycode1,Sequence1,"
            "Codestatistics1,Bycoders1,RunLexmetra,RunNumbrix,N8,Consolidate2,CodeSystem1,CodeMarkscolor1,N20,"
            "Compute1,Transform1,Reorder1,Transform,Reorder2,Fromadatafile1,Combine1,Hide1,Hide2,Codesystem1,"
            "PackFile1,TeamWork,N29,ClearCodings1,FindLostCodings1,VirtualMerge1,Log1,ListShortCuts1,"
            "ProgramSettings1,WebUpdate2,LexmetraHomepage1,Halvernhomepage1,ContactHalvern1,ProjectProperties,"
            "Whatsnewinv301,N12,N5,N42,TextViewMode1,N43,Append1,N34,ViewCodeBar1,ViewToolBar,ViewRuler,"
            "ViewCodePanel1,MemoReadOnly,ExportMenu,TimeLocation,MonitorExternalsource1,n55,FindDuplicatesCmd,"
            "Extract1,Geocoding1,Scalle1,Rotate1")
                                .split(QLatin1Char(','));
        // An empty entry also matches an item without a name, but such a node has no check box and
        // is skipped wherever the checks are read.
        names.prepend(QString());
        names.append(QString());
        return names;
    }();
    return list;
}

// Splits at each comma before looking at quotes, so a quoted name cannot contain one. Blanks and
// one pair of quotes around a name are dropped, and empty pieces are kept.
QStringList ShortMenuNames(const QString& commaText) {
    if (commaText.trimmed().isEmpty()) return BuiltInShortMenu();
    QStringList names;
    for (QString name : commaText.split(QLatin1Char(','))) {
        name = name.trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        names << name;
    }
    return names;
}

// Writes no quotes. An empty list gives an empty text, which ShortMenuNames reads back as the
// built-in list.
QString ShortMenuCommaText(const QStringList& names) {
    return names.join(QLatin1Char(','));
}

TAdvancedOptions ParseAdvancedOptions(const QString& text) {
    // Four blanks guarantee that positions 0 to 3 exist: "TF" sets hideADC and leaves the other
    // three off. Just a capital T counts.
    const QString padded = text + QStringLiteral("    ");
    auto at = [&](int i) { return padded.at(i) == QLatin1Char('T'); };
    return {at(0), at(1), at(2), at(3)};
}

QString AdvancedOptionsText(const TAdvancedOptions& o) {
    auto c = [](bool b) { return b ? QStringLiteral("T") : QStringLiteral("F"); };
    // The order of the letters must stay the one ParseAdvancedOptions reads.
    return c(o.hideADC) + c(o.hideQueries) + c(o.hideCA) + c(o.hideHeatmap);
}

std::vector<TMenuEditorNode> MenuEditorTree(const QStringList& hidden) {
    std::vector<TMenuEditorNode> nodes;
    for (const TMenuSpec& top : MainMenuSpec()) {
        const QString caption = KMisc::NoAccel(top.caption).toUpper();
        // Skipping a top menu drops its items as well.
        if (caption == QLatin1String("-") || top.fixed()) continue;
        nodes.push_back({caption + QStringLiteral(" MENU"), QString(), 0, false});
        for (const TMenuSpec& item : top.items) {
            if (item.fixed()) continue;
            addNode(nodes, item, 1, hidden);
            if (item.items.empty() || !listsSubitems(item.name)) continue;
            for (const TMenuSpec& sub : item.items)
                if (!sub.fixed()) addNode(nodes, sub, 2, hidden);
        }
    }
    return nodes;
}

void CheckMenuEditorNode(std::vector<TMenuEditorNode>& nodes, int index, bool checked) {
    if (index < 0 || index >= int(nodes.size())) return;
    nodes[index].checked = checked;
    // The nodes below an item are the run of deeper levels right after it. With levels 0 1 2 2 1,
    // checking index 1 also sets 2 and 3 and stops at 4; the parent keeps its state.
    for (int i = index + 1; i < int(nodes.size()) && nodes[i].level > nodes[index].level; ++i)
        nodes[i].checked = checked;
}

QStringList CheckedMenuNames(const std::vector<TMenuEditorNode>& nodes) {
    QStringList names;
    for (const TMenuEditorNode& node : nodes)
        if (node.hasCheckBox() && node.checked) names << node.name;
    return names;
}

QHash<QString, bool> MenuModeVisibility(int mode, const QString& projectShortMenu, bool userLogon,
                                        const QString& rights) {
    QHash<QString, bool> visible;
    if (mode != mmFull && mode != mmSimple && mode != mmCustom) return visible;
    const QStringList custom = ShortMenuNames(projectShortMenu);
    for (const TMenuEditorNode& node : MenuEditorTree(custom)) {
        if (!node.hasCheckBox()) continue;
        switch (mode) {
        case mmFull: visible[node.name] = true; break;
        case mmSimple: visible[node.name] = !containsName(BuiltInShortMenu(), node.name); break;
        default: visible[node.name] = !node.checked; break;
        }
    }
    // These settings come after the loop so that they win over the tree, and they add the name
    // even if the tree left it out.
    if (mode == mmFull) visible[QStringLiteral("Consolidate2")] = true;
    if (mode == mmSimple) {
        visible[QStringLiteral("Consolidate2")] = false;
        visible[QStringLiteral("TimeLocation")] = false;
        visible[QStringLiteral("Hyperlink1")] = false;
    }
    // Hidden only when all three conditions hold; without a log-on the item shows whatever the
    // rights say.
    visible[QStringLiteral("Menu1")] = !(userLogon && RightAt(rights, 18) != QLatin1Char('0') &&
                                         RightAt(rights, 15) == QLatin1Char('0'));
    // Set last, so a custom list that names these items cannot hide them.
    visible[QStringLiteral("Save1")] = true;
    visible[QStringLiteral("Saveas1")] = true;
    return visible;
}

}  // namespace MainUnit
