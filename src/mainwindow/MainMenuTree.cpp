#include "mainwindow/MainMenuTree.h"

#include <functional>

namespace MainUnit {

namespace {

using M = TMenuSpec;

// Makes one item, with or without children. The flags are a plain unsigned because M::Fixed |
// M::Hidden yields a number, which a parameter of the enum type would not take without a cast.
M I(const char* caption, const char* name, unsigned flags = M::None, const char* shortcut = "",
    std::vector<M> items = {}) {
    // Captions are read as UTF-8 for the sake of the degree signs in the Image menu: read as
    // Latin-1, each would turn into two characters. This relies on the compiler storing narrow
    // literals as UTF-8.
    return M{QString::fromUtf8(caption), QString::fromUtf8(name), flags, QString::fromUtf8(shortcut),
             std::move(items)};
}
// Lets a submenu without flags or shortcut be written with its children as the third argument. A
// submenu that has flags must pass "" for the shortcut to reach the children.
M I(const char* caption, const char* name, std::vector<M> items) {
    return I(caption, name, M::None, "", std::move(items));
}
// A separator is an ordinary item whose caption is "-", which is what isSeparator() tests. It
// still has a name of its own, so lookups and name lists include it.
M S(const char* name) {
    return I("-", name);
}

// The entries marked Fixed stay out of the menu modes' reach, among them Open, Exit and the Menu
// Level submenu with its full and simple modes, so a mode cannot hide the way back to another
// mode. The flag is set item by item: "Custom mode" lacks it although its parent has it. User
// Logoff is both Fixed and Hidden, so it starts invisible and no menu mode brings it up.
M projectMenu() {
    return I("Project", "File1",
        {I("New...", "Newproject1"), I("Open...", "Open1", M::Fixed),
         I("Reopen", "Reopenproject1", M::Disabled), I("Save", "Save1", M::None, "Ctrl+S"),
         I("Save as...", "Saveas1"), S("N39"),
         I("Export", "ExportMenu",
           {I("Project File...", "Projectfile1"), I("Code Statistics...", "Codestatistics2"),
            I("Coded Segments...", "CodedSegments"), I("Documents...", "ExportDocuments")}),
         I("Teamwork", "TeamWork",
           {I("Step 1 - Users Settings...", "Setting1"), S("N59"),
            I("Step 2 - Distribute", "N2Distribute1",
              {I("Duplicate...", "Duplicate1"), I("Send by Email...", "Send1")}),
            I("Step 3 - Merge...", "Merge2"), S("N41"), I("Step 2 && 3 -Synchronize...", "Automate1")}),
         S("N37"),
         I("Maintenance", "Merge1",
           {I("Backup", "Backup2", {I("Create...", "Backup3"), I("Restore...", "Restore1")}),
            I("Pack or Repair Datafile", "Packfile1"), S("N29"), I("Clear all Codings...", "Clearcodings1"),
            I("Retrieve Misplaced Codes...", "Findlostcodings1")}),
         S("N11"), I("Project Properties...", "ProjectProperties", M::Fixed),
         I("Notes...", "Notepad1", M::None, "F3"), I("Pagehold...", "Outputmanager1"),
         I("Command Log...", "Log1"), S("N15"),
         I("AI Setup", "AISettings1",
           {I("Engine Settings..", "APIkeysettings1"), I("Project Settings...", "Projectsettings1"), S("N64"),
            I("AI Usage...", "AIUsage1", M::Fixed, "Ctrl+L")}),
         I("Printer Setup...", "Printersetup1"), I("Program Setup...", "Programsettings1"),
         I("Menu Level", "Menu1", M::Fixed, "",
           {I("Full mode", "Full1", M::Fixed), I("Simple mode", "Basic1", M::Fixed),
            I("Custom mode", "Custom1")}),
         I("Language", "LanguageMnu"), S("N1"), I("User Logoff...", "SwitchCoder", M::Fixed | M::Hidden),
         I("Exit", "Quit1", M::Fixed)});
}

// The item names keep the word "Record" where the caption says Cases: this menu is "RecordMenu".
// "Delete..." starts hidden and is Fixed, while "Delete Cases..." is a separate item with neither
// flag.
M casesMenu() {
    return I("Cases", "RecordMenu",
        {I("Add...", "Add1", M::None, "Ctrl+N"),
         I("Append", "Append2",
           {I("Documents/Images...", "Appenddocuments1"), I("From a Datafile...", "Appendfromadatafile1"),
            S("N55"), I("Monitor External Source...", "Monitorexternalsource1")}),
         S("N44"), I("Delete...", "Delete1", M::Fixed | M::Hidden), I("Delete Cases...", "Deletemultiple1"),
         I("Find Duplicates...", "FindDuplicatesCmd"), S("N3"), I("Filter...", "FilterCmd"),
         I("Code Filter...", "Codefilter1"), I("Grouping/Descriptor...", "CaseDescriptor"), S("N18"),
         I("Expand All", "Expandall2"), I("Collapse All", "Collapseall2")});
}

// Names in the Transform submenu can differ by a digit alone: "asString" converts from nominal,
// "asString2" from real and "AsString3" from integer. Lookup ignores case, so a new name must
// differ by more than its capitals. "Extract..." also occurs twice, as "Extract1" here and as
// "Extract2" inside Restructure, which starts hidden.
M variablesMenu() {
    return I("Variables", "VariableMenu",
        {I("Add...", "Add2"), I("Delete...", "Delete2"), I("Compute...", "Compute1"), I("Extract...", "Extract1"),
         I("Restructure", "Restructure1", M::Hidden, "",
           {I("Extract...", "Extract2"), I("Concatenate...", "Combine3")}),
         I("Transform", "Transform1",
           {I("String -> Nominal/Ordinal", "asNominal"), I("String -> Document", "asDocument"),
            I("String -> Numeric", "StringNumeric2"), I("String -> Date", "StringDate1"),
            I("String -> Date && Time", "StringDateTime1"), I("Real -> Integer", "asInteger"),
            I("Real -> String", "asString2"), I("Real -> Nominal/Ordinal", "AsNominal2"),
            I("Integer -> Real", "asFloat"), I("Integer -> String", "AsString3"),
            I("Integer -> Nominal/Ordinal", "AsNominal3"), I("Nominal -> String", "asString"),
            I("Date -> String", "DateString2"), I("Date -> Nominal/Ordinal", "DateNominal2"),
            I("Document -> String", "DocumentToString"), I("Filename -> Document", "FilenameDocument1"),
            S("N35"), I("Recode...", "Recode1"), I("Binning...", "Binning2"),
            I("Transform date...", "TransformDate2"), I("Numeric Compute...", "ComputeNumber2")}),
         I("Undo Last Change of Variables", "UndoVariables1"),
         I("AI Operations", "AIAssist2",
           {I("Extract / Summarize...", "Exrtract1"), I("Information Extraction...", "InformationExtraction1"),
            I("Analyse / Transform...", "AnalyzeTransform1", M::Fixed),
            S("N60"), I("Select/Edit/Create Data Scripts...", "SelectCreateEditScripts1", M::Fixed)}),
         I("Classify...", "Classify1"), I("Reorder...", "Reorder1", M::Disabled), S("N43"),
         I("Append from a File...", "Append1"), I("Geocoding...", "Geocoding1"), S("N13"),
         I("Properties...", "Editlabels1"), I("Statistics...", "Statistics1"),
         I("Spreadsheet Editor...", "Spreadsheet1")});
}

// Both Consolidate commands are Fixed but their parent is not, so a menu mode may still act on the
// submenu as a whole.
M codesMenu() {
    return I("Codes", "CodeMenu",
        {I("Add...", "Add3", M::None, "Ctrl+Ins"), I("Delete...", "Delete3"), I("Edit...", "Edit1"), S("N31"),
         I("Search && Replace...", "Replace1"), I("Split Code...", "Split1"), I("Merge into...", "Mergeinto1"),
         I("Combine...", "Combine1"), I("Virtual Grouping", "VirtualMerge1"),
         I("Consolidate", "Consolidate2",
           {I("Manual...", "Consolidate1", M::Fixed), I("Automatic", "Automatically1", M::Fixed)}),
         S("N28"), I("Expand All", "ExpandallCodes"), I("Collapse All", "CollapseallCodes"),
         I("Sort Codebook", "SortCodebook1"), I("Hide Coding Stripes", "Hide2"), I("Redact...", "Redact1"),
         S("N25"), I("Import...", "Codesystem1"), I("Export...", "Export3"), I("Print Codebook...", "Print3"),
         S("N20"), I("Coder Name...", "SetCodeName1", M::Fixed | M::Hidden),
         I("Coding Stripes Color", "Codemarkscolor1", {I("By code", "Bycode2"), I("By coder", "Bycoder1")})});
}

// The whole menu starts invisible through the flag on its top item; of the entries below, Edit
// alone carries Hidden itself. The zoom names do not follow the percentages: 75% is "N1001" and
// 100% is "N1002". They also look like separator names such as "N26", so a separator must be
// recognized by its caption, not by its name.
M imageMenu() {
    return I("Image", "ImageMenu", M::Hidden, "",
        {I("File", "Imagefile1", {I("Import...", "Load1"), I("Export...", "Savetodisk1")}),
         I("Paste Bitmap", "Paste2"), S("N26"), I("Scale...", "Scalle1"),
         I("Rotate", "Rotate1",
           {I("90\u00b0 Left", "Left1"), I("90\u00b0 Right", "Right1"), I("180\u00b0", "N180degree1")}),
         S("N54"), I("Zoom in", "Zoomin1"), I("Zoom out", "Zoomout1"),
         I("Zoom", "Zoom1",
           {I("25%", "N251"), I("50%", "N501"), I("75%", "N1001"), I("100%", "N1002"), I("150%", "N1501"),
            I("200%", "N2001"), I("300%", "N3001"), I("Fit window", "Fittowindow1")}),
         I("Highlight...", "Highlight1"), S("N32"), I("View toolbar", "Viewtoolbar2"),
         I("View coding bar", "Viewcodingpanel1"), I("Edit", "Edit2", M::Fixed | M::Hidden)});
}

// The Filter entries are named for their effect, not their caption: "Disable" is "FilterOff" and
// "Edit..." is "FilterOn". The filter of the Cases menu is another item, "FilterCmd".
M gridMenu() {
    return I("Grid", "GridMenu",
        {I("View", "Visible1", {I("On", "On1"), I("Off", "Off1")}),
         I("Filter", "Filter2", {I("Disable", "FilterOff"), I("Edit...", "FilterOn")}),
         I("Sort", "Sort2",
           {I("Alphabetically", "Alphabetically1"), I("Text length", "extLength1"),
            I("Number of codes", "Numberofcodes1"), I("Record number", "Recordnumber1")}),
         I("Word Cloud...", "WordCloud1"), S("N57"), I("Settings...", "Settings4")});
}

// This menu's name is "EditMenu" although it reads Document, and "Edit1" and "Edit2" belong to the
// Codes and Image menus. Fix Paragraphs nests its commands four levels deep, counting the top
// menu, so code that handles the tree has to recurse rather than stop at submenus. "Read Only"
// starts hidden but is not Fixed, unlike "Select All", which is both.
M documentMenu() {
    return I("Document", "EditMenu",
        {I("Cut", "CutCmd"), I("Copy", "CopyCmd"), I("Paste", "PasteCmd"), I("Save Quote", "SaveQuote2"),
         I("Select All", "SelectAllCmd", M::Fixed | M::Hidden), S("N23"),
         I("Find...", "Searchtext1", M::None, "Ctrl+F"), I("Replace...", "Replacetext1", M::None, "Ctrl+R"),
         S("N22"), I("Document File", "File2", {I("Import...", "Import2"), I("Export...", "Export2")}),
         I("Print", "Print4", {I("Document only...", "Print1"), I("Document && Codes...", "DocumentCodes1")}),
         I("Format", "Format1",
           {I("Font...", "Font1"), I("Paragraph...", "Paragraph2"), I("Border...", "Border2"),
            I("Tab stops...", "Tab1"), I("Bullets...", "Bullets2"), I("Page...", "Page2"), S("N52"),
            I("Redact", "RedactSelection"),
            I("Fix Paragraphs", "FixParagraph1",
              {I("Current selection", "CurrentselectionMnu"), I("Current document", "CurrentdocumentMnu"),
               I("All cases", "AllcasesMnu")})}),
         S("N2"),
         I("Spell Checking", "SpellChecking1",
           {I("Current Document (manual)...", "Currentdocument1"),
            I("All Cases (semi-automatic)...", "Unknowwords1"), S("N7"), I("Settings...", "Settings1")}),
         S("N17"),
         I("Hyperlink", "Hyperlink1",
           {I("Create...", "CreateLink1"), I("Edit...", "EditLink1"), I("Remove", "RemoveLink1"), S("N48"),
            I("Set as destination", "SetAsDestination3")}),
         I("Text View", "Textviewmode1",
           {I("Draft mode", "Draftmode1"), I("Page mode", "Pagemode1"), S("N24"), I("View Tool Bar", "ViewToolBar"),
            I("View Coding Bar", "Viewcodebar1"), I("View Ruler", "ViewRuler"),
            I("View Code Panel", "Viewcodepanel1"), I("View Line Numbers", "Viewlinenumbers1")}),
         I("Zoom", "Zoom2",
           {I("50%", "Z50"), I("75%", "Z75"), I("100%", "Z100"), I("125%", "Z125"), I("150%", "Z150"),
            I("200%", "Z200"), S("N56"), I("Other...", "ZOther")}),
         I("Coded text", "Highlightcodedtext1",
           {I("Normal", "CodeView0"), I("Highlight", "CodeView1"), I("Dim text", "CodeView2"),
            I("Hide text", "CodeView3"), I("Mask text", "CodeView4"), I("Code colors", "CodeView5"), S("N33"),
            I("Settings...", "Settings2")}),
         S("N63"),
         I("AI Assist", "AIAssist1",
           {I("Text summary...", "extsummary1"), I("Bullet points summary...", "Bulletpointssummary1"),
            S("N62"), I("Ask a question...", "Askaquestion1")}),
         I("Coding Overview", "Overview1"), I("Chart...", "ChartDoc1", M::None, "F8"),
         I("Word cloud...", "Wordclould2"), S("N34"), I("Read Only", "MemoReadOnly", M::Hidden)});
}

// Some names differ in meaning from their captions: "List Memos..." is "Listcomments1" and "List
// Hyperlinks..." is "Listcoding1".
M retrieveMenu() {
    return I("Retrieve", "RetrievalMenu",
        {I("Text Retrieval...", "Textretrieval1"), I("Section Retrieval...", "StructureSegmentation1"),
         I("AI Retrieval...", "AIRetrieval1"), I("Speaker Segments...", "Speakers1"),
         I("Keyword Retrieval...", "KeywordRetrieval1"), I("Date && Location...", "TimeLocation"), S("N16"),
         I("Cluster Extraction...", "ClusterRetrieval1"), I("Code Similarity...", "CodeSimilarity1"),
         I("Query by Example...", "QuerybyExample1"), S("N47"), I("Coding Retrieval...", "CodeRetrieval"),
         I("List Memos...", "Listcomments1"), I("List Hyperlinks...", "Listcoding1"),
         I("Quotation Matrix...", "QuotationMatrix1")});
}

// Several names here are close to names elsewhere: "Bycoders1" is Coding Agreement while
// "Bycoder1" colors the coding stripes, and "Codestatistics1" is Coding by Variables while
// "Codestatistics2" is an export in the Project menu.
M analyzeMenu() {
    return I("Analyze", "AnalyzeMenu",
        {I("Coding Frequency...", "List1"), I("Coding Co-occurrences...", "Bycode1"),
         I("Case Similarity...", "CaseSimilarity1"), I("Coding Sequences...", "Sequence1"),
         I("Coding by Variables...", "Codestatistics1"), I("Coding Agreement...", "Bycoders1"), S("N8"),
         I("AI Analysis scripts", "AIScripts",
           {I("Open-Ended Analysis && Codings...", "Openendedcodings1"),
            I("Case and Feature-Level Sentiment...", "Sentimentanalysis1")}),
         I("Word/Phrase Frequencies...", "Wordfrequencies1"), S("N58"), I("Content Analysis...", "RunLexmetra"),
         I("Statistical Analysis...", "RunNumbrix")});
}

// Contents shows no shortcut here, although MainKeyCommand answers F1 alone with HelpContents. F5
// is the key that IsApplicationKey claims.
M helpMenu() {
    return I("Help", "Help1",
        {I("Contents", "Help2"), S("N12"), I("AI Assistant...", "AIAssistant2", M::None, "F5"),
         I("Korvadel Home Page", "Lexmetrahomepage1"), I("Halvern Home Page", "Halvernhomepage1"),
         I("Halvern Forum", "Halvernforum1", M::Hidden), I("Email Halvern", "ContactHalvern1"), S("N46"),
         I("Web Update...", "WebUpdate2"), S("N5"), I("List Shortcuts...", "Listshortcuts1", M::None, "F4"),
         I("What's New in v2024...", "Whatsnewinv301"), S("N42"), I("&About...", "About1")});
}

// The pane state items: a check mark means the pane is open.
M paneStateMenu() {
    // Fixed and Hidden are set on the parent alone, so fixed() returns false for the three items
    // inside.
    return I("Garbage", "Garbage1", M::Fixed | M::Hidden, "",
        {I("Cases", "Record1"), I("Variables", "Variable2"), I("Codes", "Code2")});
}

// The order here is the order of the top menus and decides which match find meets first. A new top
// menu belongs before the last entry, which is the hidden one.
std::vector<M> buildMenu() {
    return {projectMenu(), casesMenu(), variablesMenu(), codesMenu(), imageMenu(),
            gridMenu(), documentMenu(), retrieveMenu(), analyzeMenu(), helpMenu(), paneStateMenu()};
}

// Tests an item before its children and returns the first match, so a name used twice would leave
// the later item out of reach. For "backup3" it passes "File1", enters that menu, goes down
// through "Merge1" and "Backup2" and matches there. The pointer leads into the given tree and is
// good only while that tree lives unchanged.
const M* find(const std::vector<M>& items, const QString& name) {
    for (const M& item : items) {
        if (item.name.compare(name, Qt::CaseInsensitive) == 0) return &item;
        if (const M* found = find(item.items, name)) return found;
    }
    return nullptr;
}

}  // namespace

const std::vector<TMenuSpec>& MainMenuSpec() {
    // Built on first use, so it does not depend on the order in which global objects are set up.
    // It is const and lasts until the program ends, which keeps the pointers from FindMenuItem
    // valid.
    static const std::vector<TMenuSpec> menu = buildMenu();
    return menu;
}

const TMenuSpec* FindMenuItem(const QString& name) {
    return find(MainMenuSpec(), name);
}

QStringList AllMenuItemNames() {
    QStringList names;
    // The lambda needs a named std::function type to call itself. It holds names and itself by
    // reference, so it must not outlive this call.
    std::function<void(const std::vector<M>&)> walk = [&](const std::vector<M>& items) {
        for (const M& item : items) {
            // Adding the name before descending gives tree order: "ExportMenu" comes before its
            // child "Projectfile1". Separator names are added too.
            names << item.name;
            walk(item.items);
        }
    };
    walk(MainMenuSpec());
    return names;
}

}  // namespace MainUnit
