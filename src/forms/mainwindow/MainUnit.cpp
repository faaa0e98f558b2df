/*
 * Builds the main window and binds its menu to the code that carries commands out. The menu tree
 * comes from MainMenuSpec; each entry is registered by name in items_ (submenus also in menus_),
 * and the rest of the window finds, checks, hides or enables entries through those names. A
 * command missing from kBuiltCommands stays grey, both when the menu is built and when
 * setItemEnabled is called later. The constructor then creates the dialogs and coding helpers in
 * dependency order and joins them with callbacks, so that loading a case can switch between
 * document view and image viewer. runCommand turns an exception from a command into a message.
 */
#include "forms/mainwindow/MainUnit.h"

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/Opgraph.h"
#include "forms/codebook/CodeOperations.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/core/Reportd.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MMEditFrm.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/geo/LinkRetrievalMain.h"
#include "forms/geo/LocationFinderMain.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainWindowServices.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "forms/retrieval/DocPortraitFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/UnknownWordsFrm.h"
#include "forms/textmining/hvSpellCheckerFrm.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "import/data/NewImport.h"
#include "mainwindow/MainMenuTree.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/StartupFiles.h"
#include "platform/runtime/Exceptions.h"
#include "statistics/CaseTableChange.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QTimer>
#include <QToolButton>
#include <exception>
#include <functional>

using namespace MainUnit;

namespace {

// The commands this window already runs; every other command item stays in the menu, disabled,
// until the window that carries it out exists.
const QStringList kBuiltCommands = {
    QStringLiteral("RunNumbrix"),   QStringLiteral("RunLexmetra"),
    QStringLiteral("Open1"),        QStringLiteral("Save1"),          QStringLiteral("Quit1"),
    QStringLiteral("Newproject1"),  QStringLiteral("Saveas1"),        QStringLiteral("Backup3"),
    QStringLiteral("Restore1"),     QStringLiteral("Packfile1"),      QStringLiteral("Projectfile1"),
    QStringLiteral("Duplicate1"),   QStringLiteral("CodedSegments"),  QStringLiteral("ExportDocuments"),
    QStringLiteral("Full1"),        QStringLiteral("Basic1"),         QStringLiteral("Custom1"),
    QStringLiteral("Record1"),      QStringLiteral("Variable2"),      QStringLiteral("Code2"),
    QStringLiteral("ViewToolBar"),  QStringLiteral("Viewcodebar1"),   QStringLiteral("ViewRuler"),
    QStringLiteral("Viewcodepanel1"), QStringLiteral("Viewtoolbar2"), QStringLiteral("Viewcodingpanel1"),
    QStringLiteral("FilterCmd"),    QStringLiteral("CaseDescriptor"), QStringLiteral("Expandall2"),
    QStringLiteral("Collapseall2"), QStringLiteral("FixParagraph1"),  QStringLiteral("AllcasesMnu"),
    // The document's formatting dialogs, paragraph repair and text view modes.
    QStringLiteral("Font1"), QStringLiteral("Paragraph2"), QStringLiteral("Border2"), QStringLiteral("Tab1"),
    QStringLiteral("Bullets2"), QStringLiteral("Page2"), QStringLiteral("CurrentselectionMnu"),
    QStringLiteral("CurrentdocumentMnu"), QStringLiteral("Draftmode1"), QStringLiteral("Pagemode1"),
    QStringLiteral("Viewlinenumbers1"),
    QStringLiteral("About1"),       QStringLiteral("Help2"),
    // The command log with its undo and re-run.
    QStringLiteral("Log1"),
    // Merging coders' copies and synchronising them.
    QStringLiteral("Merge2"), QStringLiteral("Automate1"), QStringLiteral("Send1"),
    // The project's properties, its users and the coder switch.
    QStringLiteral("ProjectProperties"), QStringLiteral("Setting1"), QStringLiteral("SwitchCoder"),
    // The AI setup, its usage and the assistant.
    QStringLiteral("APIkeysettings1"), QStringLiteral("Projectsettings1"), QStringLiteral("AIUsage1"),
    QStringLiteral("AIAssistant2"),
    // The AI table query's menu is on the grids; the document assistant is in the Edit menu.
    QStringLiteral("extsummary1"), QStringLiteral("Bulletpointssummary1"), QStringLiteral("Askaquestion1"),
    // The AI coding of open-ended answers.
    QStringLiteral("Openendedcodings1"), QStringLiteral("Sentimentanalysis1"),
    // AI extraction and summaries, and the text extractor.
    QStringLiteral("Exrtract1"), QStringLiteral("InformationExtraction1"),
    // The AI text transformation and its data scripts.
    QStringLiteral("AnalyzeTransform1"), QStringLiteral("SelectCreateEditScripts1"),
    // The Help menu's web pages and e-mail contact.
    QStringLiteral("Lexmetrahomepage1"), QStringLiteral("Halvernhomepage1"), QStringLiteral("Whatsnewinv301"),
    QStringLiteral("Halvernforum1"), QStringLiteral("ContactHalvern1"),
    QStringLiteral("CutCmd"),       QStringLiteral("CopyCmd"),        QStringLiteral("PasteCmd"),
    // Coding: consolidation and the colouring of the coding margin.
    QStringLiteral("Consolidate1"), QStringLiteral("Automatically1"), QStringLiteral("Bycode2"),
    QStringLiteral("Bycoder1"),
    // Retrieval.
    QStringLiteral("CodeRetrieval"), QStringLiteral("Textretrieval1"), QStringLiteral("KeywordRetrieval1"),
    QStringLiteral("ClusterRetrieval1"), QStringLiteral("QuerybyExample1"), QStringLiteral("CodeSimilarity1"),
    QStringLiteral("Sequence1"), QStringLiteral("QuotationMatrix1"), QStringLiteral("AIRetrieval1"),
    QStringLiteral("StructureSegmentation1"), QStringLiteral("Speakers1"),
    QStringLiteral("Codefilter1"), QStringLiteral("Overview1"),
    // Analysis.
    QStringLiteral("Bycoders1"), QStringLiteral("Bycode1"), QStringLiteral("CaseSimilarity1"),
    // Word clouds and word frequencies.
    QStringLiteral("WordCloud1"), QStringLiteral("Wordfrequencies1"), QStringLiteral("Wordclould2"),
    // The grid view of documents.
    QStringLiteral("On1"), QStringLiteral("Off1"), QStringLiteral("FilterOff"), QStringLiteral("FilterOn"),
    QStringLiteral("Alphabetically1"), QStringLiteral("extLength1"), QStringLiteral("Numberofcodes1"),
    QStringLiteral("Recordnumber1"), QStringLiteral("Settings4"),
    // The codebook's own commands.
    QStringLiteral("Add3"), QStringLiteral("Edit1"), QStringLiteral("VirtualMerge1"), QStringLiteral("Hide2"),
    QStringLiteral("SortCodebook1"), QStringLiteral("ExpandallCodes"), QStringLiteral("CollapseallCodes"),
    QStringLiteral("Codesystem1"), QStringLiteral("Export3"), QStringLiteral("Listshortcuts1"), QStringLiteral("SetCodeName1"),
    // Changing codings in every document: deleting, merging, splitting, clearing, recovering.
    QStringLiteral("Delete3"), QStringLiteral("Mergeinto1"), QStringLiteral("Split1"), QStringLiteral("Combine1"), QStringLiteral("Replace1"),
    QStringLiteral("Clearcodings1"),
    QStringLiteral("Findlostcodings1"),
    // Import.
    QStringLiteral("Appenddocuments1"), QStringLiteral("Appendfromadatafile1"), QStringLiteral("Append1"),
    QStringLiteral("Monitorexternalsource1"),
    // Spelling.
    QStringLiteral("Settings1"), QStringLiteral("Currentdocument1"), QStringLiteral("Unknowwords1"),
    // Variable statistics and recoding.
    QStringLiteral("Statistics1"), QStringLiteral("Recode1"), QStringLiteral("ComputeNumber2"),
    // Variables from codings, the conversion of strings to numbers and the code-statistics export.
    QStringLiteral("Compute1"), QStringLiteral("Extract1"), QStringLiteral("StringNumeric2"),
    QStringLiteral("UndoVariables1"), QStringLiteral("Codestatistics2"),
    // Conversions of a variable into another kind, and binning.
    QStringLiteral("asNominal"), QStringLiteral("asDocument"), QStringLiteral("asInteger"),
    QStringLiteral("asString2"), QStringLiteral("AsNominal2"), QStringLiteral("asFloat"),
    QStringLiteral("AsString3"), QStringLiteral("AsNominal3"), QStringLiteral("asString"),
    QStringLiteral("DateString2"), QStringLiteral("DateNominal2"), QStringLiteral("Binning2"),
    QStringLiteral("TransformDate2"), QStringLiteral("StringDate1"), QStringLiteral("StringDateTime1"),
    QStringLiteral("DocumentToString"), QStringLiteral("Combine3"),
    // Cases and variables.
    QStringLiteral("Add1"), QStringLiteral("Deletemultiple1"), QStringLiteral("FindDuplicatesCmd"), QStringLiteral("Delete2"),
    QStringLiteral("Editlabels1"), QStringLiteral("Spreadsheet1"), QStringLiteral("FilenameDocument1"),
    QStringLiteral("Reorder1"),     QStringLiteral("Add2"),
    // Document classification with a classifier model.
    QStringLiteral("Classify1"),
    // Analysis.
    QStringLiteral("Codestatistics1"), QStringLiteral("List1"), QStringLiteral("ChartDoc1"),
    // Link retrieval ("List Hyperlinks...") and the date and location extractor.
    QStringLiteral("Listcoding1"), QStringLiteral("TimeLocation"),
    // Geocoding of case variables.
    QStringLiteral("Geocoding1"),
    // The image viewer's commands in the Image menu.
    QStringLiteral("Load1"), QStringLiteral("Paste2"), QStringLiteral("Left1"), QStringLiteral("Right1"),
    QStringLiteral("N180degree1"), QStringLiteral("Zoomin1"), QStringLiteral("Zoomout1"), QStringLiteral("N251"),
    QStringLiteral("N501"), QStringLiteral("N1001"), QStringLiteral("N1002"), QStringLiteral("N1501"),
    QStringLiteral("N2001"), QStringLiteral("N3001"), QStringLiteral("Fittowindow1"), QStringLiteral("Scalle1"),
    QStringLiteral("Highlight1"), QStringLiteral("Savetodisk1"),
    // Quotations and the zoom of the document view.
    QStringLiteral("SaveQuote2"), QStringLiteral("Z50"), QStringLiteral("Z75"), QStringLiteral("Z100"),
    QStringLiteral("Z125"), QStringLiteral("Z150"), QStringLiteral("Z200"), QStringLiteral("ZOther"),
    // Links in documents, and coded text marked in the text.
    QStringLiteral("CreateLink1"), QStringLiteral("EditLink1"), QStringLiteral("RemoveLink1"),
    QStringLiteral("SetAsDestination3"), QStringLiteral("CodeView0"), QStringLiteral("CodeView1"),
    QStringLiteral("CodeView2"), QStringLiteral("CodeView3"), QStringLiteral("CodeView4"),
    QStringLiteral("CodeView5"), QStringLiteral("Settings2"),
    // Find and replace across cases, redaction, printing and the project notepad.
    QStringLiteral("Searchtext1"), QStringLiteral("Replacetext1"), QStringLiteral("RedactSelection"),
    QStringLiteral("Redact1"), QStringLiteral("Notepad1"),
    QStringLiteral("Print3"), QStringLiteral("DocumentCodes1"),
    // The memo list.
    QStringLiteral("Listcomments1"),
    // Program settings, and a document replaced by a file.
    QStringLiteral("Programsettings1"), QStringLiteral("Import2"),
};

// Submenus with nothing in them in this version: no translation of the program exists, so the
// language choice is not offered.
const QStringList kAbsentMenus = {QStringLiteral("LanguageMnu")};

// Radio groups of the menu, and the items checked at creation.
const QList<QStringList> kRadioGroups = {
    {"Full1", "Basic1", "Custom1"},
    {"Bycode2", "Bycoder1"},
    {"On1", "Off1"},
    {"Draftmode1", "Pagemode1"},
    {"Z50", "Z75", "Z100", "Z125", "Z150", "Z200", "ZOther"},
    {"CodeView0", "CodeView1", "CodeView2", "CodeView3", "CodeView4", "CodeView5"},
};
// Names the starting choice of each radio group except On1/Off1, which begins with neither item
// checked, followed by the switches that start on. Viewlinenumbers1 and MemoReadOnly are checkable
// but not listed, so they start off. Every name must exist in MainMenuSpec, because buildMenus
// uses the looked-up action without a null test.
const QStringList kCheckedAtCreation = {"Full1", "Bycode2", "Draftmode1", "Z100", "CodeView0", "ViewToolBar",
                                        "Viewcodebar1", "ViewRuler", "Viewcodepanel1", "Viewtoolbar2",
                                        "Viewcodingpanel1", "Record1", "Variable2", "Code2"};

}  // namespace

// The project is kept as a bare pointer and not owned, so it has to outlive the window. The order
// of the body matters: menus and panels come first, then the dialogs, then the coding objects that
// are handed references to earlier ones, and last the state that depends on all of them.
TMain::TMain(ProjectLifecycle& project, QWidget* parent)
    : QMainWindow(parent), project_(&project), codingWidgets_(std::make_unique<TCodingWidgets>()) {
    setObjectName(QStringLiteral("Main"));
    // Passes the package name on and returns the importer's result unchanged, so callers of the
    // hook need not know NewImport.
    importExchangePackage = [](const QString& package) { return NewImport::ImportHPJS(package); };
    const QString version = KMisc::getVersion();
    // An empty version gives the bare program name, without the trailing space the joined form
    // would leave.
    setWindowTitle(version.isEmpty() ? QStringLiteral("Korvadel") : QStringLiteral("Korvadel ") + version);
    resize(1024, 700);

    // Read from the palette once, at construction; a later palette change does not alter these
    // four values by itself.
    captionColors_ = {palette().color(QPalette::Dark), palette().color(QPalette::Dark), Qt::white, Qt::white};
    buildMenus();
    buildPanels();
    connectCaseCommands();
    memoTypeDlg_ = new TMemoTypeDlg(this);
    reportDlg_ = new TReportDlg(this);
    // The callback captures the window, not the data module, so dm_ is looked up each time a
    // report is appended and may be set or replaced after the dialog was created.
    reportDlg_->appendToReport = [this](const QByteArray& rtf) {
        // Without a data module or an output table the retrieval is dropped silently; there is
        // nowhere to store it.
        if (!dm_ || !dm_->OutTable) return;
        try {
            dm_->AppendRTF(QStringLiteral("Coding retrieval"), QString(), 0, rtf);
        } catch (const std::exception& e) {
            // The failure is shown here and goes no further, so the report dialog carries on as if
            // the append had returned normally.
            KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
        }
    };
    queryDlg_ = new TQueryDlg(this);
    colorPaletteDlg_ = new TColorPaletteDlg(this);
    graphDlg_ = new TGraphDlg(this);
    // The palette dialog must already exist at this point; the chart dialog shares that one
    // instance instead of creating its own.
    graphDlg_->setPaletteChooser(colorPaletteDlg_);
    graphDlg_->appendChart = [this](const QString& title, const QString& description, const kv::chart::TChart& chart) {
        return AppendChartToReport(title, description, chart);
    };
    queryDlg_->currentUser = [this] { return currentUser(); };
    memoTypeDlg_->LoadMemoTypes();
    spellConfigDlg_ = new TSpellConfigDlg(this);
    spellCheckDlg_ = new TSpellCheckDlg(this);
    unknownWordsDlg_ = new TUnknownWordsDlg(*this);
    // The coding object works on widgets that codingWidgets_ owns and receives them by reference.
    // It also has to exist before connectImageViewer, which wraps the case pane's load handler and
    // expects the coding's steps to be in it already.
    coding_ = new TDocumentCoding(*this, *codingWidgets_);
    // Redraws the portrait after the coding marks are drawn, so the two stay in step; the test
    // covers the time when no portrait exists.
    coding_->marksDrawn = [this] {
        if (portrait_) portrait_->DrawPortrait();
    };
    connectImageViewer();
    connectDocumentExtras();
    connectFormatCommands();
    connectFindCommands();
    connectGridView();
    connectVariableCommands();
    // The codebook commands need the coding object, and the code operations need both, so these
    // two lines cannot change places or move above the creation of coding_.
    codebookCommands_ = new TCodebookCommands(*this, *coding_);
    codeOperations_ = new TCodeOperations(*this, *coding_, *codebookCommands_);
    // The popup may be missing, in which case the extra entry is left out. The entry is added
    // straight to the popup and not registered in items_ here, so this code gives menuItem no way
    // to find it.
    if (QMenu* codePopup = codebookCommands_->CodePopup()) {
        codePopup->addSeparator();
        QAction* hideCodes = codePopup->addAction(QStringLiteral("Hide Coding Panel"));
        hideCodes->setObjectName(QStringLiteral("Hidecode1"));
        connect(hideCodes, &QAction::triggered, this, [this] { paneCommand(TPaneCommand::HideCodes); });
    }
    // The labels are found by object name, so they must have been created by now under exactly
    // these names. One that is missing is skipped without notice and its events never reach the
    // window's event filter.
    for (const char* caption : {"CaptionCase", "CaptionVariable", "CaptionCode", "CaptionText"})
        if (QWidget* label = findChild<QWidget*>(QString::fromLatin1(caption))) label->installEventFilter(this);
    createPeriphery();
    // The timer is created idle; nothing in this constructor starts it. Its timeout only raises
    // the SavePromptDue flag and shows no prompt itself, so the timer does not interrupt whatever
    // is running.
    savingPrompt_ = new QTimer(this);
    savingPrompt_->setObjectName(QStringLiteral("SavingPrompt"));
    connect(savingPrompt_, &QTimer::timeout, this, [] { SavePromptDue = true; });
    // Failing to prepare the projects folder must not stop the window from opening. Every
    // exception type is caught, a message is shown and construction goes on.
    try {
        SeedProjectsFolder(KMisc::FirstRun);
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error in Main.FormCreate"));
    }
    // Comes last because the layout depends on the check marks, panes and dialogs set up above.
    ResetView();
}

// Joins the case pane to the image viewer and binds the Image menu. It needs cases_ and mmEditDlg_
// to exist. Because it wraps the handlers already installed for loading and closing, it should run
// once: a second run would wrap its own handlers and do each step twice.
void TMain::connectImageViewer() {
    TCasesPane& cases = *cases_;
    // Called with the name of the image variable to show; the way back to the document goes
    // through the same method with an empty name.
    cases.showImage = [this](const QString& variable) { ShowImageVariable(variable); };
    // The coding's own steps after a load stay first; the viewer then gives the document view
    // back when the variable shown is no image.
    auto loaded = cases.documentLoaded;
    // The earlier handler is held by value inside the new one, so it survives being overwritten in
    // documentLoaded and can be run first.
    cases.documentLoaded = [this, loaded] {
        if (loaded) loaded();
        TAdsTable* t = CaseHost().Table1();
        const QString shown = cases_->shownVariable();
        // The tests run left to right: KindOfDocVar takes the table by reference, so the null test
        // must precede it. With no table, no variable or a variable of another kind, the document
        // view returns; for an image variable nothing happens here, as showImage brings up the
        // viewer.
        if (!t || shown.isEmpty() || MainUnit::KindOfDocVar(*t, shown) != MainUnit::DocVarKind::Image)
            ShowImageVariable(QString());
    };
    // The grid view's row of the case shows the stored edits.
    cases.documentStored = [this] {
        // This handler is assigned outright, unlike those for loading and closing, so it replaces
        // whatever documentStored held before. The grid view may not exist yet, hence the test.
        if (gridView_) gridView_->TheMemoSaveData(cases_->memo()->Memo().Text());
    };
    auto closed = cases.projectClosed;
    // Runs the earlier close handler first, then leaves the viewer, so no image variable of the
    // closed project stays selected. Status panel 0 is left as it is; only 1 and 2 are cleared.
    cases.projectClosed = [this, closed] {
        if (closed) closed();
        ShowImageVariable(QString());
        // Figures of the project that was open (the grid view's coded share) leave with it.
        for (int i = 1; i < 3; ++i)
            if (status_[i]) status_[i]->clear();
    };
    // The commands below copy this pointer, so they stay with the viewer that exists now.
    // Replacing mmEditDlg_ later would mean binding them again.
    TMMEditDlg* v = mmEditDlg_;
    // Binds a command only if the menu has the item; an unknown name is passed over without
    // notice.
    auto on = [this](const char* name, auto&& f) {
        if (QAction* a = menuItem(QString::fromLatin1(name))) onCommand(a, f);
    };
    on("Load1", [v] { v->LoadButtonClick(); });
    on("Paste2", [v] { v->PasteBtnClick(); });
    on("Left1", [v] { v->RotateLeft(); });
    on("Right1", [v] { v->RotateRight(); });
    on("N180degree1", [v] { v->Rotate180(); });
    on("Zoomin1", [v] { v->ZoomInClick(); });
    on("Zoomout1", [v] { v->ZoomOutClick(); });
    // The percentage comes from this table and not from the item's name: N1001 sets 75 and N1002
    // sets 100.
    const std::pair<const char*, int> zooms[] = {{"N251", 25},   {"N501", 50},   {"N1001", 75}, {"N1002", 100},
                                                 {"N1501", 150}, {"N2001", 200}, {"N3001", 300}};
    // The init-capture gives each command its own copy of the number; before C++20 a lambda may
    // not capture a structured binding by its plain name.
    for (const auto& [name, zoom] : zooms) on(name, [v, zoom = zoom] { v->setZoomPercent(zoom); });
    on("Fittowindow1", [v] {
        // setChecked does not emit clicked, so the button is first put down and the click handler
        // then called by hand. In this order the button already shows fit mode while the handler
        // runs.
        if (auto* fit = v->findChild<QToolButton*>(QStringLiteral("FitImage"))) fit->setChecked(true);
        v->FitImageClick();
    });
}

// Switches the text area between the two views: a variable name shows that image, an empty string
// shows the document. Calling it again with an empty name while the document is visible changes no
// visibility, which is why the load and close handlers can call it freely.
void TMain::ShowImageVariable(const QString& variable) {
    const bool image = !variable.isEmpty();
    // Must be read before setVariable, which replaces the name that tells which view was on.
    const bool was = !mmEditDlg_->variable().isEmpty();
    mmEditDlg_->setVariable(variable);
    // The splitter and the viewer get opposite values, so one of them is shown and the other
    // hidden.
    docSplitter_->setVisible(!image);
    mmEditDlg_->setVisible(image);
    if (image) {
        // The codes and the file are fetched on every call with an image, also when the viewer was
        // already open, since the case or the variable may have changed.
        mmEditDlg_->FillCodeList();
        mmEditDlg_->LoadMMFile(true);
    }
    // The layout is rebuilt only when the kind of view changes. Going from one image to another
    // gives was = true and image = true, so ResetView is skipped; going from document to image
    // gives false and true, so it runs.
    if (was != image) ResetView();
}

// The signal is sent from the destructor's body, while the window's members still exist. QObject's
// own destroyed signal comes only after they are gone, too late for a listener that needs the
// window. The work files are deleted after the listeners have been told.
TMain::~TMain() {
    emit aboutToBeDestroyed();
    DeleteRunWorkFiles();
}

// Compares names without regard to case, which a keyed lookup would not do, so it walks all
// entries. Returns null for an unknown name.
QAction* TMain::menuItem(const QString& name) const {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return nullptr;
}

// Needs the exact spelling, unlike menuItem, and returns null when no submenu has that name.
QMenu* TMain::menu(const QString& name) const {
    return menus_.value(name);
}

// Returns null when no pane carries the id.
TPane* TMain::pane(int id) const {
    for (TPane* p : panes_)
        if (p->id() == id) return p;
    return nullptr;
}

// Valid indexes are 0 to 2; anything else gives null and not an access past the array.
QLabel* TMain::statusPanel(int index) const {
    return index >= 0 && index < 3 ? status_[index] : nullptr;
}

// Works in three stages that depend on each other: create and register the entries, make some
// checkable and set their starting marks, then bind the commands. Later stages find entries by
// name, and several use the result directly, so a name removed from MainMenuSpec must be removed
// here too.
void TMain::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    // A std::function is used because the lambda calls itself for submenus. Capturing by reference
    // is fine since it is not used after this method returns. A null parent stands for the menu
    // bar.
    std::function<void(QMenu*, const TMenuSpec&)> add = [&](QMenu* parent, const TMenuSpec& spec) {
        QAction* action;
        if (spec.isSeparator()) {
            // Separators and plain commands are added to the parent without a null test, so the
            // top level of the specification may hold only submenus.
            action = parent->addSeparator();
        } else if (!spec.items.empty() || spec.name == QLatin1String("Reopenproject1") ||
                   spec.name == QLatin1String("LanguageMnu")) {
            // Reopenproject1 and LanguageMnu become submenus even if the specification gives them
            // no items; otherwise they would be created as plain commands and menu() could not
            // return them.
            QMenu* sub = parent ? parent->addMenu(spec.caption) : menuBar()->addMenu(spec.caption);
            sub->setObjectName(spec.name);
            menus_.insert(spec.name, sub);
            // A submenu is represented in items_ by its menu action, so it can be hidden or
            // disabled by name just like a command.
            action = sub->menuAction();
            for (const TMenuSpec& item : spec.items) add(sub, item);
        } else {
            action = parent->addAction(spec.caption);
            // Applies to commands only; submenus stay enabled whatever they contain.
            if (!kBuiltCommands.contains(spec.name)) action->setEnabled(false);
        }
        action->setObjectName(spec.name);
        if (!spec.shortcut.isEmpty()) action->setShortcut(QKeySequence(spec.shortcut));
        // The flags come after the test against kBuiltCommands and can only take away: a command
        // greyed there is not enabled again by lacking the Disabled flag.
        if (spec.flags & TMenuSpec::Hidden) action->setVisible(false);
        if (spec.flags & TMenuSpec::Disabled) action->setEnabled(false);
        // Separators are registered as well, which is why setItemEnabled has to tell them apart
        // from commands.
        items_.insert(spec.name, action);
    };
    for (const TMenuSpec& top : MainMenuSpec()) add(nullptr, top);

    for (const QStringList& group : kRadioGroups) {
        // A QActionGroup is exclusive by default, so checking one member clears the others:
        // choosing Z50 takes the mark from Z100. The window owns the group.
        auto* radio = new QActionGroup(this);
        for (const QString& name : group)
            if (QAction* a = menuItem(name)) {
                // An action that is not checkable ignores setChecked, so this must happen before
                // the starting marks are set.
                a->setCheckable(true);
                radio->addAction(a);
            }
    }
    for (const char* name : {"ViewToolBar", "Viewcodebar1", "ViewRuler", "Viewcodepanel1", "Viewlinenumbers1",
                             "Viewtoolbar2", "Viewcodingpanel1", "Record1", "Variable2", "Code2", "MemoReadOnly"})
        menuItem(QString::fromLatin1(name))->setCheckable(true);
    // Done before any command is bound below, so setting the starting marks runs no command.
    for (const QString& name : kCheckedAtCreation) menuItem(name)->setChecked(true);

    onCommand(menuItem(QStringLiteral("Open1")), &TMain::Open1Click);
    onCommand(menuItem(QStringLiteral("Save1")), &TMain::Save1Click);
    onCommand(menuItem(QStringLiteral("Newproject1")), &TMain::Newproject1Click);
    onCommand(menuItem(QStringLiteral("Saveas1")), &TMain::Saveas1Click);
    onCommand(menuItem(QStringLiteral("Backup3")), &TMain::BackupCmdClick);
    onCommand(menuItem(QStringLiteral("Projectfile1")), &TMain::ExportDataClick);
    onCommand(menuItem(QStringLiteral("CodedSegments")), &TMain::CodedSegmentsClick);
    onCommand(menuItem(QStringLiteral("ExportDocuments")), [this] { ExportDocumentsClick(false); });
    onCommand(menuItem(QStringLiteral("Duplicate1")), &TMain::Duplicate1Click);
    onCommand(menuItem(QStringLiteral("Restore1")), &TMain::Restore1Click);
    onCommand(menuItem(QStringLiteral("Packfile1")), &TMain::Packfile1Click);
    onCommand(menuItem(QStringLiteral("Quit1")), &TMain::Quit1Click);
    onCommand(menuItem(QStringLiteral("CodeRetrieval")), &TMain::CodeRetrievalClick);
    onCommand(menuItem(QStringLiteral("Log1")), &TMain::Log1Click);
    onCommand(menuItem(QStringLiteral("Merge2")), &TMain::Merge2Click);
    onCommand(menuItem(QStringLiteral("Automate1")), &TMain::Automate1Click);
    onCommand(menuItem(QStringLiteral("Send1")), &TMain::Send1Click);
    // One handler serves two items, told apart by the flag: false from ProjectProperties, true
    // from Setting1.
    onCommand(menuItem(QStringLiteral("ProjectProperties")), [this] { ProjectPropertiesClick(false); });
    onCommand(menuItem(QStringLiteral("Setting1")), [this] { ProjectPropertiesClick(true); });
    onCommand(menuItem(QStringLiteral("SwitchCoder")), &TMain::SwitchCoderClick);
    // aiWindows() is called when the command runs and not while the menu is being built, at which
    // point the panels and dialogs do not exist yet.
    onCommand(menuItem(QStringLiteral("APIkeysettings1")), [this] { aiWindows().EngineSettings(); });
    onCommand(menuItem(QStringLiteral("Projectsettings1")), [this] { aiWindows().ProjectSettings(); });
    onCommand(menuItem(QStringLiteral("AIUsage1")), [this] { aiWindows().Usage(); });
    // Stored as a callback instead of being bound to a menu item here, so other code can open the
    // assistant through it.
    aiAssistant = [this] { aiWindows().Assistant(); };
    onCommand(menuItem(QStringLiteral("Openendedcodings1")), [this] { Openendedcodings1Click(); });
    onCommand(menuItem(QStringLiteral("Sentimentanalysis1")), [this] { Sentimentanalysis1Click(); });
    onCommand(menuItem(QStringLiteral("AnalyzeTransform1")), [this] { AnalyzeTransform1Click(); });
    onCommand(menuItem(QStringLiteral("Exrtract1")), [this] { Exrtract1Click(); });
    onCommand(menuItem(QStringLiteral("InformationExtraction1")), [this] { InformationExtraction1Click(); });
    onCommand(menuItem(QStringLiteral("SelectCreateEditScripts1")), [this] { aiWindows().SelectScripts(); });
    onCommand(menuItem(QStringLiteral("Bycoders1")), &TMain::Bycoders1Click);
    onCommand(menuItem(QStringLiteral("Textretrieval1")), &TMain::Textretrieval1Click);
    onCommand(menuItem(QStringLiteral("AIRetrieval1")), &TMain::AIRetrieval1Click);
    onCommand(menuItem(QStringLiteral("KeywordRetrieval1")), &TMain::KeywordRetrieval1Click);
    onCommand(menuItem(QStringLiteral("ClusterRetrieval1")), &TMain::ClusterRetrieval1Click);
    onCommand(menuItem(QStringLiteral("QuerybyExample1")), &TMain::QuerybyExample1Click);
    onCommand(menuItem(QStringLiteral("CodeSimilarity1")), &TMain::CodeSimilarity1Click);
    onCommand(menuItem(QStringLiteral("Sequence1")), &TMain::Sequence1Click);
    onCommand(menuItem(QStringLiteral("Bycode1")), [this] { Bycode1Click(true); });
    onCommand(menuItem(QStringLiteral("CaseSimilarity1")), [this] { Bycode1Click(false); });
    onCommand(menuItem(QStringLiteral("QuotationMatrix1")), &TMain::QuotationMatrix1Click);
    onCommand(menuItem(QStringLiteral("StructureSegmentation1")), &TMain::StructureSegmentation1Click);
    onCommand(menuItem(QStringLiteral("Speakers1")), &TMain::Speakers1Click);
    onCommand(menuItem(QStringLiteral("Codefilter1")), &TMain::Codefilter1Click);
    // Overview1 is in neither list of checkable items, so it is made checkable here and starts
    // off. Qt flips the mark before the command runs, so the handler sees the new state.
    menuItem(QStringLiteral("Overview1"))->setCheckable(true);
    onCommand(menuItem(QStringLiteral("Overview1")), &TMain::Overview1Click);
    onCommand(menuItem(QStringLiteral("Codestatistics1")), &TMain::Codestatistics1Click);
    onCommand(menuItem(QStringLiteral("List1")), &TMain::List1Click);
    onCommand(menuItem(QStringLiteral("ChartDoc1")), &TMain::ChartDoc1Click);
    onCommand(menuItem(QStringLiteral("Listcomments1")), &TMain::Listcomments1Click);
    onCommand(menuItem(QStringLiteral("Listcoding1")), [this] { ListHyperlinks(*this); });
    onCommand(menuItem(QStringLiteral("TimeLocation")), [this] { TimeLocationClick(*this); });
    onCommand(menuItem(QStringLiteral("Appenddocuments1")), &TMain::Appenddocuments1Click);
    onCommand(menuItem(QStringLiteral("Appendfromadatafile1")), [this] { Appendfromadatafile1Click(false); });
    onCommand(menuItem(QStringLiteral("Append1")), &TMain::Append1Click);
    onCommand(menuItem(QStringLiteral("Monitorexternalsource1")), &TMain::Monitorexternalsource1Click);
    onCommand(menuItem(QStringLiteral("Statistics1")), &TMain::Crosstab1Click);
    onCommand(menuItem(QStringLiteral("WordCloud1")), &TMain::WordCloud1Click);
    // Shares its handler with WordCloud1, but only this item is switched on and off when the
    // Analyze menu opens.
    onCommand(menuItem(QStringLiteral("Wordfrequencies1")), &TMain::WordCloud1Click);
    onCommand(menuItem(QStringLiteral("Wordclould2")), &TMain::Wordcloud2Click);
    // The state is worked out each time the menu opens, because the project and the shown variable
    // change in between. The lambda reads cases_, which is set only after the menus are built;
    // that works because no menu can open before then.
    connect(menu(QStringLiteral("AnalyzeMenu")), &QMenu::aboutToShow, this, [this] {
        // Words are counted in a document variable the selector names, never in an image one.
        TDM* dm = dataModule();
        const QString shown = cases_->shownVariable();
        bool textVar = project_->isOpen() && dm && dm->Table1.Active() && !shown.isEmpty();
        // Kept apart from the line above so that the kind is asked only when the data module
        // exists, its table is active and a variable is shown.
        if (textVar) textVar = MainUnit::KindOfDocVar(dm->Table1, shown) != MainUnit::DocVarKind::Image;
        setItemEnabled(QStringLiteral("Wordfrequencies1"), textVar);
        updateCompanionItems();
    });
    onCommand(menuItem(QStringLiteral("RunNumbrix")), &TMain::RunNumbrixClick);
    onCommand(menuItem(QStringLiteral("RunLexmetra")), &TMain::RunLexmetraClick);
    onCommand(menuItem(QStringLiteral("Recode1")), &TMain::Recode1Click);
    onCommand(menuItem(QStringLiteral("ComputeNumber2")), &TMain::ComputeNumber2Click);
    onCommand(menuItem(QStringLiteral("Compute1")), [this] { Compute1Click(false); });
    onCommand(menuItem(QStringLiteral("Extract1")), [this] { Compute1Click(true); });
    onCommand(menuItem(QStringLiteral("Geocoding1")), [this] { GeocodeVariables(); });
    onCommand(menuItem(QStringLiteral("StringNumeric2")), &TMain::StringNumeric2Click);
    onCommand(menuItem(QStringLiteral("UndoVariables1")), &TMain::UndoVariables1Click);
    {
        // The right-hand text is the only thing TransformVarClick receives to tell the eleven
        // conversions apart, so treat it as a key and not as a label to reword. For example
        // asString2 sends "Real -> String" while AsString3 sends "Integer -> String".
        static const char* const kConversionItems[][2] = {
            {"asNominal", "String -> Nominal/Ordinal"}, {"asDocument", "String -> Document"},
            {"asInteger", "Real -> Integer"},           {"asString2", "Real -> String"},
            {"AsNominal2", "Real -> Nominal/Ordinal"},  {"asFloat", "Integer -> Real"},
            {"AsString3", "Integer -> String"},         {"AsNominal3", "Integer -> Nominal/Ordinal"},
            {"asString", "Nominal -> String"},          {"DateString2", "Date -> String"},
            {"DateNominal2", "Date -> Nominal/Ordinal"}};
        for (const auto& item : kConversionItems) {
            const QString caption = QString::fromLatin1(item[1]);
            // The caption is copied into each command, as the loop variable is gone by the time
            // the command runs.
            onCommand(menuItem(QString::fromLatin1(item[0])), [this, caption] { TransformVarClick(caption); });
        }
    }
    onCommand(menuItem(QStringLiteral("Binning2")), &TMain::Binning2Click);
    onCommand(menuItem(QStringLiteral("TransformDate2")), &TMain::TransformDate2Click);
    onCommand(menuItem(QStringLiteral("StringDate1")), [this] { StringDate1Click(0); });
    onCommand(menuItem(QStringLiteral("StringDateTime1")), [this] { StringDate1Click(1); });
    onCommand(menuItem(QStringLiteral("DocumentToString")), &TMain::DocumentToStringClick);
    onCommand(menuItem(QStringLiteral("Combine3")), &TMain::Combine3Click);
    onCommand(menuItem(QStringLiteral("Codestatistics2")), [this] { Codestatistics2Click(); });
    onCommand(menuItem(QStringLiteral("Full1")), &TMain::Full1Click);
    onCommand(menuItem(QStringLiteral("Basic1")), &TMain::Basic1Click);
    onCommand(menuItem(QStringLiteral("Custom1")), &TMain::Custom1Click);
    // The File and Help handlers run each time their menu is about to open, before its entries are
    // seen, and not when an entry is chosen.
    connect(menu(QStringLiteral("File1")), &QMenu::aboutToShow, this, &TMain::File1Click);
    connect(menu(QStringLiteral("Help1")), &QMenu::aboutToShow, this, &TMain::Help1Click);
    // The view switches show or hide parts of the document area.
    for (const char* name : {"ViewToolBar", "Viewcodebar1", "ViewRuler", "Viewcodepanel1"})
        onCommand(menuItem(QString::fromLatin1(name)), [this] { ResetView(); });
    // Starts grey. As a submenu it is exempt from the test against kBuiltCommands, so
    // setItemEnabled can enable it later.
    menuItem(QStringLiteral("Reopenproject1"))->setEnabled(false);
    onCommand(menuItem(QStringLiteral("About1")), &TMain::About1Click);
    onCommand(menuItem(QStringLiteral("Settings1")), &TMain::Settings1Click);
    onCommand(menuItem(QStringLiteral("Currentdocument1")), &TMain::Currentdocument1Click);
    onCommand(menuItem(QStringLiteral("Unknowwords1")), &TMain::Unknowwords1Click);
    onCommand(menuItem(QStringLiteral("Help2")), &TMain::Help2Click);
    onCommand(menuItem(QStringLiteral("Lexmetrahomepage1")), &TMain::Lexmetrahomepage1Click);
    onCommand(menuItem(QStringLiteral("Halvernhomepage1")), &TMain::Halvernhomepage1Click);
    onCommand(menuItem(QStringLiteral("Whatsnewinv301")), &TMain::Whatsnewinv301Click);
    onCommand(menuItem(QStringLiteral("Halvernforum1")), &TMain::Halvernforum1Click);
    onCommand(menuItem(QStringLiteral("ContactHalvern1")), &TMain::ContactHalvern1Click);
    // Hides them at the start; setItemVisible refuses to show them again.
    for (const QString& name : kAbsentMenus) menuItem(name)->setVisible(false);
}

// A request to show an entry listed in kAbsentMenus hides it instead, so code that switches whole
// sets of items needs no exception for them. Unknown names are ignored.
void TMain::setItemVisible(const QString& name, bool visible) {
    if (QAction* a = menuItem(name)) a->setVisible(visible && !kAbsentMenus.contains(name, Qt::CaseInsensitive));
}

// The one place to enable items by name: calling setEnabled on the action directly would get round
// the rule that unbuilt commands stay grey.
void TMain::setItemEnabled(const QString& name, bool enabled) {
    QAction* a = menuItem(name);
    if (!a) return;
    // Submenus and separators are not commands and follow the caller's wish alone.
    const bool command = !a->menu() && !a->isSeparator();
    // This lookup is case-sensitive, whereas menuItem is not, so callers must pass a command's
    // name exactly as kBuiltCommands spells it; in another spelling the command is found but
    // disabled.
    a->setEnabled(enabled && (!command || kBuiltCommands.contains(name)));
}

// Sets the mark only; setChecked does not emit triggered. In a radio group the previous choice
// loses its mark. Unknown names and items that are not checkable are left alone.
void TMain::checkMode(const QString& name) {
    if (QAction* a = menuItem(name)) a->setChecked(true);
}

void TMain::runCommand(const std::function<void()>& command) {
    // Nothing may leave a slot through the event loop: a failure there ends the program and
    // every unsaved change with it.
    QString failure;
    // Success returns from inside the try block, so everything after the handlers runs only when
    // the command failed.
    try {
        command();
        return;
    } catch (const kv::rt::Exception& e) {
        // This type is caught first so that its own Message() is used, even if it should also
        // count as a std::exception.
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    // The failed command may have been cut off before its own clean-up. Override cursors are
    // stacked, so the loop above removes all of them, and the gauge is reset here before the
    // message appears.
    KMisc::SetGaugeDlg(QString(), 0, false);
    // An exception may carry an empty text; the fixed sentence then keeps the message box from
    // being blank.
    KMisc::hvShowMessage(failure.isEmpty() ? QStringLiteral("The command failed.") : failure);
}
