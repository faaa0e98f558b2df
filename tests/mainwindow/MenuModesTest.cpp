/*
 * Checks which main menu items each menu mode shows, and the tree in which a user picks the items
 * of the short menu. MenuModeVisibility takes a mode, a stored list, the log-on flag and a string
 * of rights, and returns a map from item name to visible or not. The editor works on the same
 * names: a stored list becomes names, the names become checked nodes, and the checked nodes become
 * a stored list again. The helpers lower the case of names, so the comparisons depend neither on
 * spelling in capitals nor on the order of the hash.
 */
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "mainwindow/MainMenuTree.h"
#include "mainwindow/MenuModes.h"

namespace menu_modes_test {

using namespace MainUnit;

namespace {

// Rights are read by position, one character each; the log-on test replaces two of these
// characters.
const QString kAllRights = QString(25, QLatin1Char('1'));

// Collects the names mapped to false. An item missing from the map is not reported as hidden, so
// an empty set alone does not prove that an item was listed.
std::set<QString> hiddenBy(const QHash<QString, bool>& visibility) {
    std::set<QString> hidden;
    for (auto it = visibility.begin(); it != visibility.end(); ++it)
        if (!it.value()) hidden.insert(it.key().toLower());
    return hidden;
}

// Builds the expected side in the same lower-case form that hiddenBy produces; both have to change
// together.
std::set<QString> lower(std::initializer_list<const char*> names) {
    std::set<QString> set;
    for (const char* n : names) set.insert(QString::fromLatin1(n).toLower());
    return set;
}

// Names serve as keys and are compared without regard to case, so two that differ only in capitals
// would clash. Lowering them before removeDuplicates makes such a pair shrink the list and fail
// the size check.
TEST(MainMenuTree, NamesAreUniqueAndCaptionsAsStored) {
    const QStringList names = AllMenuItemNames();
    QStringList lowered;
    for (const QString& n : names) lowered << n.toLower();
    lowered.removeDuplicates();
    EXPECT_EQ(lowered.size(), names.size());
    ASSERT_EQ(MainMenuSpec().size(), 11u);  // ten menus and the hidden state menu
    EXPECT_EQ(MainMenuSpec().front().caption, QStringLiteral("Project"));
    EXPECT_EQ(FindMenuItem(QStringLiteral("Automate1"))->caption, QStringLiteral("Step 2 && 3 -Synchronize..."));
    EXPECT_EQ(FindMenuItem(QStringLiteral("Save1"))->shortcut, QStringLiteral("Ctrl+S"));
    EXPECT_TRUE(FindMenuItem(QStringLiteral("Open1"))->fixed());
    EXPECT_TRUE(FindMenuItem(QStringLiteral("SwitchCoder"))->flags & TMenuSpec::Hidden);
    EXPECT_TRUE(FindMenuItem(QStringLiteral("Reorder1"))->flags & TMenuSpec::Disabled);
}

// The list of items simple mode hides, read off the menu menu by menu.
TEST(MenuModes, SimpleModeHidesExactlyTheListedItems) {
    // The comparison is between whole sets, so it fails for an item missing here as well as for
    // one too many. A change to what simple mode hides has to be repeated in this list. The names
    // starting with N followed by digits are entries of their own and must be listed too.
    const auto expected = lower({
        "ExportMenu", "TeamWork", "Packfile1", "N29", "Clearcodings1", "Findlostcodings1", "Log1",
        "Programsettings1",                                                                    // Project
        "Appendfromadatafile1", "N55", "Monitorexternalsource1", "FindDuplicatesCmd",          // Cases
        "Compute1", "Extract1", "Transform1", "Reorder1", "N43", "Append1", "Geocoding1", "Statistics1",
        "Combine1", "VirtualMerge1", "Consolidate2", "Hide2", "Codesystem1", "N20", "Codemarkscolor1",
        "Scalle1", "Rotate1",                                                                  // Image
        "Textviewmode1", "ViewToolBar", "Viewcodebar1", "ViewRuler", "Viewcodepanel1", "N34", "MemoReadOnly",
        "Hyperlink1",                                                                          // Document
        "StructureSegmentation1", "KeywordRetrieval1", "TimeLocation", "ClusterRetrieval1", "CodeSimilarity1",
        "QuerybyExample1", "Listcoding1",                                                      // Retrieve
        "Bycode1", "Sequence1", "Codestatistics1", "Bycoders1", "N8", "RunLexmetra", "RunNumbrix",
        "N12", "Lexmetrahomepage1", "Halvernhomepage1", "ContactHalvern1", "WebUpdate2", "N5",
        "Listshortcuts1", "Whatsnewinv301", "N42"});                                           // Help
    EXPECT_EQ(hiddenBy(MenuModeVisibility(mmSimple, QString(), false, kAllRights)), expected);
}

TEST(MenuModes, CustomWithoutListIsSimpleExceptHyperlink) {
    // Not const, because Hyperlink1 is taken out below to give the set expected for custom mode.
    // The key erased is in lower case, as hiddenBy returns it.
    auto simple = hiddenBy(MenuModeVisibility(mmSimple, QString(), false, kAllRights));
    const auto custom = hiddenBy(MenuModeVisibility(mmCustom, QString(), false, kAllRights));
    simple.erase(QStringLiteral("hyperlink1"));
    EXPECT_EQ(custom, simple);
}

TEST(MenuModes, FullShowsEveryListedItemAndSaveStaysVisible) {
    // QHash::value gives false for an absent key, so the loop below also proves that these items
    // are in the map, which the empty hidden set cannot do.
    const auto full = MenuModeVisibility(mmFull, QString(), false, kAllRights);
    EXPECT_TRUE(hiddenBy(full).empty());
    for (const char* shownAtLast : {"Restructure1", "MemoReadOnly", "Halvernforum1", "Consolidate2"})
        EXPECT_TRUE(full.value(QString::fromLatin1(shownAtLast))) << shownAtLast;

    // The stored list names the items to hide, yet Save1 and Saveas1 stay visible although they
    // are in it. Of the three names, Newproject1 alone ends up hidden.
    const auto custom = MenuModeVisibility(mmCustom, QStringLiteral("Save1,Saveas1,Newproject1"), false, kAllRights);
    EXPECT_TRUE(custom.value(QStringLiteral("Save1")));
    EXPECT_TRUE(custom.value(QStringLiteral("Saveas1")));
    EXPECT_FALSE(custom.value(QStringLiteral("Newproject1")));
    EXPECT_EQ(hiddenBy(custom), lower({"Newproject1"}));

    // Mode 4 returns an empty map, which says nothing about any item, neither to show nor to hide
    // it.
    EXPECT_TRUE(MenuModeVisibility(4, QString(), false, kAllRights).isEmpty());
}

// The submenu disappears when three things meet: log-on is in use, position 15 is '0' and position
// 18 is '2'. Starting from that row, each of the others changes one of the three and brings the
// submenu back.
TEST(MenuModes, MenuLevelSubmenuFollowsLogOnAndRights) {
    const struct {
        bool logon;
        char pos15, pos18;
        bool visible;
    } cases[] = {
        {false, '0', '2', true},  // no log-on: always there
        {true, '0', '2', false},  // the user may not change it
        {true, '1', '2', true},
        {true, '0', '0', true},   // level "0": not locked
    };
    for (const auto& c : cases) {
        QString rights = kAllRights;
        // Positions are counted from one, the string from zero: position 15 is index 14 and
        // position 18 is index 17.
        rights[14] = QLatin1Char(c.pos15);
        rights[17] = QLatin1Char(c.pos18);
        EXPECT_EQ(MenuModeVisibility(mmSimple, QString(), c.logon, rights).value(QStringLiteral("Menu1")), c.visible)
            << c.logon << c.pos15 << c.pos18;
    }
}

// Each option has its own place in the text: ADC, queries, CA, heatmap. A capital T switches it
// on; a small t, another letter or a missing place leaves it off, so "tFxT" sets the heatmap
// alone.
TEST(MenuModes, AdvancedOptions) {
    const struct {
        const char* text;
        bool adc, queries, ca, heatmap;
    } cases[] = {
        {"", false, false, false, false},
        {"T", true, false, false, false},
        {"FFTF", false, false, true, false},
        {"TTTT", true, true, true, true},
        {"tFxT", false, false, false, true},
    };
    for (const auto& c : cases) {
        const TAdvancedOptions o = ParseAdvancedOptions(QString::fromLatin1(c.text));
        EXPECT_EQ(o.hideADC, c.adc) << c.text;
        EXPECT_EQ(o.hideQueries, c.queries) << c.text;
        EXPECT_EQ(o.hideCA, c.ca) << c.text;
        EXPECT_EQ(o.hideHeatmap, c.heatmap) << c.text;
    }
    // Writing gives all four places, so a short text comes back longer: "T" is read as one option
    // on and written as "TFFF".
    EXPECT_EQ(AdvancedOptionsText(ParseAdvancedOptions(QStringLiteral("FFTF"))), QStringLiteral("FFTF"));
    EXPECT_EQ(AdvancedOptionsText(ParseAdvancedOptions(QStringLiteral("T"))), QStringLiteral("TFFF"));
}

TEST(MenuEditorTree, ListsItemsTwoLevelsDeepWithoutFixedOnes) {
    const auto nodes = MenuEditorTree({});
    // Stops the test here if the tree is empty, since front() on an empty container is undefined.
    ASSERT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.front().text, QStringLiteral("PROJECT MENU"));
    EXPECT_FALSE(nodes.front().hasCheckBox());
    QStringList names, roots;
    // A node without a check box is the heading of a menu. Sorting the nodes this way lets the
    // headings be checked in order, apart from the items.
    for (const auto& n : nodes) {
        if (n.hasCheckBox())
            names << n.name;
        else
            roots << n.text;
    }
    EXPECT_EQ(roots, QStringList({"PROJECT MENU", "CASES MENU", "VARIABLES MENU", "CODES MENU", "IMAGE MENU",
                                  "GRID MENU", "DOCUMENT MENU", "RETRIEVE MENU", "ANALYZE MENU", "HELP MENU"}));
    for (const char* never : {"Open1", "ProjectProperties", "Menu1", "Quit1", "Full1", "Garbage1", "Record1"})
        EXPECT_FALSE(names.contains(QString::fromLatin1(never))) << never;
    // Reopen, Language, Transform and the image Zoom are listed without their items.
    EXPECT_TRUE(names.contains(QStringLiteral("Transform1")));
    EXPECT_FALSE(names.contains(QStringLiteral("asNominal")));
    EXPECT_FALSE(names.contains(QStringLiteral("N251")));
    EXPECT_TRUE(names.contains(QStringLiteral("Z50")));  // the document's zoom is listed
    // Deeper levels never are.
    EXPECT_TRUE(names.contains(QStringLiteral("Backup2")));
    EXPECT_FALSE(names.contains(QStringLiteral("Backup3")));
    EXPECT_FALSE(names.contains(QStringLiteral("CurrentselectionMnu")));
    const auto separator = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.name == "N39"; });
    // A separator has no caption of its own to show, so the editor displays a row of fourteen em
    // dashes.
    EXPECT_EQ(separator->text, QString(14, QChar(0x2014)));
    const auto about = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.name == "About1"; });
    EXPECT_EQ(about->text, QStringLiteral("About..."));
}

TEST(MenuEditorTree, CheckingAnItemChecksItsItemsAndTheListRoundTrips) {
    auto nodes = MenuEditorTree({});
    const auto exportNode = std::find_if(nodes.begin(), nodes.end(), [](const auto& n) { return n.name == "ExportMenu"; });
    // The function takes an index into the node list, hence the iterator difference. Checking
    // ExportMenu also checks the four items under it, and the names come back in tree order.
    CheckMenuEditorNode(nodes, int(exportNode - nodes.begin()), true);
    EXPECT_EQ(CheckedMenuNames(nodes),
              QStringList({"ExportMenu", "Projectfile1", "Codestatistics2", "CodedSegments", "ExportDocuments"}));

    // Confirming the editor without touching it keeps the stored list.
    const QString stored = QStringLiteral("TeamWork,Setting1,N59,N2Distribute1,Merge2,N41,Automate1,Hyperlink1");
    // The round trip works because the stored names are already in menu order and spelled as in
    // the menu. Any other list is normalised: the next check puts n55 before hyperlink1 and
    // restores the capitals.
    EXPECT_EQ(ShortMenuCommaText(CheckedMenuNames(MenuEditorTree(ShortMenuNames(stored)))), stored);
    // Names are compared without regard to case; the built-in list stands in for an empty one.
    EXPECT_EQ(CheckedMenuNames(MenuEditorTree(ShortMenuNames(QStringLiteral("hyperlink1, \"n55\"")))),
              QStringList({"N55", "Hyperlink1"}));
    EXPECT_EQ(ShortMenuNames(QString()), BuiltInShortMenu());
    // The count includes the empty first and last entries, so at most 68 of the 70 are names.
    EXPECT_EQ(BuiltInShortMenu().size(), 70);
    EXPECT_TRUE(BuiltInShortMenu().front().isEmpty());
    EXPECT_TRUE(BuiltInShortMenu().back().isEmpty());
}

}  // namespace

}  // namespace menu_modes_test
