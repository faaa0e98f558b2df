#include "forms/mainwindow/MainUnit.h"

#include "statistics/CaseTableChange.h"

#include <exception>
#include <functional>

#include <QAction>
#include <QListWidget>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QUrl>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/KMiscText.h"
#include <QPlainTextEdit>
#include <QRadioButton>
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscWorkFiles.h"
#include "forms/ai/AIAssistant.h"
#include "forms/import/ImportDocFrm.h"
#include "forms/charts/ColorPaletteFrm.h"
#include "forms/charts/Opgraph.h"
#include "platform/chart/ChartExport.h"
#include "platform/runtime/Exceptions.h"
#include "forms/import/NewFrm.h"
#include "import/documents/DocumentProject.h"
#include "forms/core/Reportd.h"
#include "forms/mainwindow/MainWindowServices.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/document/SelectBookmarkFrm.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/IntroFrm.h"
#include "forms/core/SettingsFrm.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/document/MMEditFrm.h"
#include "document/DocumentEditing.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/CodeSequence.h"
#include "forms/multivariate/Dendrodfm.h"
#include "forms/retrieval/FrameworkSettingsFrm.h"
#include "forms/retrieval/ClusterSettingFrm.h"
#include "forms/retrieval/ClusteredCodingFrm.h"
#include "forms/retrieval/ClusteredRetrievalFrm.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/CodeFilteringFrm.h"
#include "forms/retrieval/DocPortraitFrm.h"
#include "forms/retrieval/SegmentationFrm.h"
#include "forms/retrieval/SpeakerCodingFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/retrieval/SimilarRetrievalFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "forms/charts/BarChart.h"
#include "forms/codebook/CodeSelectionFrm.h"
#include "core/KMiscColors.h"
#include "mainwindow/AnalysisSteps.h"
#include "mainwindow/HelpLinks.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CoderStatFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/textmining/UnknownWordsFrm.h"
#include "forms/textmining/hvSpellCheckerFrm.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"
#include "textmining/Thesaurus.h"
#include "mainwindow/SessionOptions.h"
#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "codebook/FastChangeCodes.h"
#include "forms/codebook/CodeOperations.h"
#include "forms/codebook/CodebookCommands.h"
#include "core/DataM.h"
#include "teamwork/CommandLog.h"
#include "retrieval/coding/CodingRetrieval.h"
#include "document/CodingCommands.h"
#include "forms/richtext/WPRichText.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "forms/geo/LinkRetrievalMain.h"
#include "forms/geo/LocationFinderMain.h"
#include "import/data/NewImport.h"
#include "mainwindow/CommandLine.h"
#include "mainwindow/MainMenuTree.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/MainState.h"
#include "mainwindow/MenuModes.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/StartupFiles.h"
#include "mainwindow/StartupSettings.h"
#include "mainwindow/ViewRules.h"
#include "platform/dbf/AdsTable.h"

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
const QStringList kCheckedAtCreation = {"Full1", "Bycode2", "Draftmode1", "Z100", "CodeView0", "ViewToolBar",
                                        "Viewcodebar1", "ViewRuler", "Viewcodepanel1", "Viewtoolbar2",
                                        "Viewcodingpanel1", "Record1", "Variable2", "Code2"};

QFrame* placeholder(const QString& name, QWidget* parent) {
    auto* w = new QFrame(parent);
    w->setObjectName(name);
    return w;
}

// The codes pane's content: the code search row over the code tree.
QWidget* buildCodesWidget(TCodingWidgets& widgets) {
    auto* codes = new QWidget;
    auto* codesBox = new QVBoxLayout(codes);
    codesBox->setContentsMargins(0, 0, 0, 0);
    codesBox->setSpacing(0);
    auto* search = new QWidget(codes);
    search->setObjectName(QStringLiteral("SearchCodePanel"));
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(0, 0, 0, 0);
    auto* searchBtn = new QToolButton(search);
    searchBtn->setObjectName(QStringLiteral("SearchBtn"));
    searchBtn->setEnabled(false);
    auto* searchCode = new QLineEdit(search);
    searchCode->setObjectName(QStringLiteral("SearchCode"));
    searchRow->addWidget(searchCode, 1);
    searchRow->addWidget(searchBtn);
    auto* codeList = new QTreeWidget(codes);
    codeList->setObjectName(QStringLiteral("CodeList"));
    codeList->setHeaderHidden(true);
    codesBox->addWidget(search);
    codesBox->addWidget(codeList, 1);
    widgets.searchPanel = search;
    widgets.searchBtn = searchBtn;
    widgets.searchCode = searchCode;
    widgets.codeList = codeList;
    return codes;
}

// The document panel: the word-processor tool bars, the coding bar and the ruler over the memo,
// which it takes in.
QWidget* buildDocPanel(QWidget* parent, TWPRichText* memo, TCodingWidgets& widgets) {
    auto* docPanel = new QWidget(parent);
    docPanel->setObjectName(QStringLiteral("DocPanel"));
    auto* doc = new QVBoxLayout(docPanel);
    doc->setContentsMargins(0, 0, 0, 0);
    doc->setSpacing(0);
    auto* wpToolBar1 = new QToolBar(docPanel);
    wpToolBar1->setObjectName(QStringLiteral("WPToolBar1"));
    auto* wpToolBar2 = new QToolBar(docPanel);
    wpToolBar2->setObjectName(QStringLiteral("WPToolBar2"));
    wpToolBar2->hide();
    auto* codingBar = new QToolBar(docPanel);
    codingBar->setObjectName(QStringLiteral("CodingBar"));
    widgets.codingBar = codingBar;
    QFrame* ruler = placeholder(QStringLiteral("WPRuler1"), docPanel);
    ruler->setFixedHeight(18);
    ruler->setFrameShape(QFrame::StyledPanel);
    memo->setParent(docPanel);
    doc->addWidget(wpToolBar1);
    doc->addWidget(wpToolBar2);
    doc->addWidget(codingBar);
    doc->addWidget(ruler);
    doc->addWidget(memo, 1);
    return docPanel;
}

// The coding margin: its caption over the picture the coding draws its brackets into.
QFrame* buildCodePanel(QWidget* parent, TCodingWidgets& widgets) {
    QFrame* codePanel = placeholder(QStringLiteral("CodePanel"), parent);
    codePanel->setFrameShape(QFrame::StyledPanel);
    auto* margin = new QVBoxLayout(codePanel);
    margin->setContentsMargins(0, 0, 0, 0);
    margin->setSpacing(0);
    auto* marginCaption = new QLabel(QStringLiteral(" CODES"), codePanel);
    marginCaption->setObjectName(QStringLiteral("MarginCaption"));
    marginCaption->setFixedHeight(22);
    margin->addWidget(marginCaption);
    widgets.margin = new TMarginImage(codePanel);
    margin->addWidget(widgets.margin, 1);
    return codePanel;
}

// The three panels of the status bar.
void buildStatusBar(QStatusBar* bar, QLabel* (&status)[3]) {
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        status[i] = new QLabel(bar);
        status[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(status[i]);
    }
    status[1]->setAlignment(Qt::AlignCenter);
    status[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Runs a save, which closes and opens the case table again, and then shows the case that was
// current before it, marked in the case list, rather than the table's first.
void keepCaseThroughSave(TDM* dm, TCasesPane& cases, const std::function<bool()>& save) {
    const bool atCase = dm && dm->Table1.Active() && !dm->Table1.IsEmpty();
    const quint32 record = atCase ? dm->Table1.AdsGetRecordNum() : 0;
    save();
    if (record > 0 && dm->Table1.Active()) cases.MoveToRecord(record);
}

}  // namespace

TMain::TMain(ProjectLifecycle& project, QWidget* parent)
    : QMainWindow(parent), project_(&project), codingWidgets_(std::make_unique<TCodingWidgets>()) {
    setObjectName(QStringLiteral("Main"));
    importExchangePackage = [](const QString& package) { return NewImport::ImportHPJS(package); };
    const QString version = KMisc::getVersion();
    setWindowTitle(version.isEmpty() ? QStringLiteral("Korvadel") : QStringLiteral("Korvadel ") + version);
    resize(1024, 700);

    captionColors_ = {palette().color(QPalette::Dark), palette().color(QPalette::Dark), Qt::white, Qt::white};
    buildMenus();
    buildPanels();
    connectCaseCommands();
    memoTypeDlg_ = new TMemoTypeDlg(this);
    reportDlg_ = new TReportDlg(this);
    reportDlg_->appendToReport = [this](const QByteArray& rtf) {
        if (!dm_ || !dm_->OutTable) return;
        try {
            dm_->AppendRTF(QStringLiteral("Coding retrieval"), QString(), 0, rtf);
        } catch (const std::exception& e) {
            KMisc::ErrorMessage(QString::fromLocal8Bit(e.what()));
        }
    };
    queryDlg_ = new TQueryDlg(this);
    colorPaletteDlg_ = new TColorPaletteDlg(this);
    graphDlg_ = new TGraphDlg(this);
    graphDlg_->setPaletteChooser(colorPaletteDlg_);
    graphDlg_->appendChart = [this](const QString& title, const QString& description, const kv::chart::TChart& chart) {
        return AppendChartToReport(title, description, chart);
    };
    queryDlg_->currentUser = [this] { return currentUser(); };
    memoTypeDlg_->LoadMemoTypes();
    spellConfigDlg_ = new TSpellConfigDlg(this);
    spellCheckDlg_ = new TSpellCheckDlg(this);
    unknownWordsDlg_ = new TUnknownWordsDlg(*this);
    coding_ = new TDocumentCoding(*this, *codingWidgets_);
    coding_->marksDrawn = [this] {
        if (portrait_) portrait_->DrawPortrait();
    };
    connectImageViewer();
    connectDocumentExtras();
    connectFormatCommands();
    connectFindCommands();
    connectGridView();
    connectVariableCommands();
    codebookCommands_ = new TCodebookCommands(*this, *coding_);
    codeOperations_ = new TCodeOperations(*this, *coding_, *codebookCommands_);
    if (QMenu* codePopup = codebookCommands_->CodePopup()) {
        codePopup->addSeparator();
        QAction* hideCodes = codePopup->addAction(QStringLiteral("Hide Coding Panel"));
        hideCodes->setObjectName(QStringLiteral("Hidecode1"));
        connect(hideCodes, &QAction::triggered, this, [this] { paneCommand(TPaneCommand::HideCodes); });
    }
    for (const char* caption : {"CaptionCase", "CaptionVariable", "CaptionCode", "CaptionText"})
        if (QWidget* label = findChild<QWidget*>(QString::fromLatin1(caption))) label->installEventFilter(this);
    createPeriphery();
    savingPrompt_ = new QTimer(this);
    savingPrompt_->setObjectName(QStringLiteral("SavingPrompt"));
    connect(savingPrompt_, &QTimer::timeout, this, [] { SavePromptDue = true; });
    try {
        SeedProjectsFolder(KMisc::FirstRun);
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error in Main.FormCreate"));
    }
    ResetView();
}

void TMain::connectImageViewer() {
    TCasesPane& cases = *cases_;
    cases.showImage = [this](const QString& variable) { ShowImageVariable(variable); };
    // The coding's own steps after a load stay first; the viewer then gives the document view
    // back when the variable shown is no image.
    auto loaded = cases.documentLoaded;
    cases.documentLoaded = [this, loaded] {
        if (loaded) loaded();
        TAdsTable* t = CaseHost().Table1();
        const QString shown = cases_->shownVariable();
        if (!t || shown.isEmpty() || MainUnit::KindOfDocVar(*t, shown) != MainUnit::DocVarKind::Image)
            ShowImageVariable(QString());
    };
    // The grid view's row of the case shows the stored edits.
    cases.documentStored = [this] {
        if (gridView_) gridView_->TheMemoSaveData(cases_->memo()->Memo().Text());
    };
    auto closed = cases.projectClosed;
    cases.projectClosed = [this, closed] {
        if (closed) closed();
        ShowImageVariable(QString());
        // Figures of the project that was open (the grid view's coded share) leave with it.
        for (int i = 1; i < 3; ++i)
            if (status_[i]) status_[i]->clear();
    };
    TMMEditDlg* v = mmEditDlg_;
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
    const std::pair<const char*, int> zooms[] = {{"N251", 25},   {"N501", 50},   {"N1001", 75}, {"N1002", 100},
                                                 {"N1501", 150}, {"N2001", 200}, {"N3001", 300}};
    for (const auto& [name, zoom] : zooms) on(name, [v, zoom = zoom] { v->setZoomPercent(zoom); });
    on("Fittowindow1", [v] {
        if (auto* fit = v->findChild<QToolButton*>(QStringLiteral("FitImage"))) fit->setChecked(true);
        v->FitImageClick();
    });
}

void TMain::ShowImageVariable(const QString& variable) {
    const bool image = !variable.isEmpty();
    const bool was = !mmEditDlg_->variable().isEmpty();
    mmEditDlg_->setVariable(variable);
    docSplitter_->setVisible(!image);
    mmEditDlg_->setVisible(image);
    if (image) {
        mmEditDlg_->FillCodeList();
        mmEditDlg_->LoadMMFile(true);
    }
    if (was != image) ResetView();
}

TMain::~TMain() {
    emit aboutToBeDestroyed();
    DeleteRunWorkFiles();
}

QAction* TMain::menuItem(const QString& name) const {
    for (auto it = items_.begin(); it != items_.end(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return nullptr;
}

QMenu* TMain::menu(const QString& name) const {
    return menus_.value(name);
}

TPane* TMain::pane(int id) const {
    for (TPane* p : panes_)
        if (p->id() == id) return p;
    return nullptr;
}

QLabel* TMain::statusPanel(int index) const {
    return index >= 0 && index < 3 ? status_[index] : nullptr;
}

void TMain::buildMenus() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    std::function<void(QMenu*, const TMenuSpec&)> add = [&](QMenu* parent, const TMenuSpec& spec) {
        QAction* action;
        if (spec.isSeparator()) {
            action = parent->addSeparator();
        } else if (!spec.items.empty() || spec.name == QLatin1String("Reopenproject1") ||
                   spec.name == QLatin1String("LanguageMnu")) {
            QMenu* sub = parent ? parent->addMenu(spec.caption) : menuBar()->addMenu(spec.caption);
            sub->setObjectName(spec.name);
            menus_.insert(spec.name, sub);
            action = sub->menuAction();
            for (const TMenuSpec& item : spec.items) add(sub, item);
        } else {
            action = parent->addAction(spec.caption);
            if (!kBuiltCommands.contains(spec.name)) action->setEnabled(false);
        }
        action->setObjectName(spec.name);
        if (!spec.shortcut.isEmpty()) action->setShortcut(QKeySequence(spec.shortcut));
        if (spec.flags & TMenuSpec::Hidden) action->setVisible(false);
        if (spec.flags & TMenuSpec::Disabled) action->setEnabled(false);
        items_.insert(spec.name, action);
    };
    for (const TMenuSpec& top : MainMenuSpec()) add(nullptr, top);

    for (const QStringList& group : kRadioGroups) {
        auto* radio = new QActionGroup(this);
        for (const QString& name : group)
            if (QAction* a = menuItem(name)) {
                a->setCheckable(true);
                radio->addAction(a);
            }
    }
    for (const char* name : {"ViewToolBar", "Viewcodebar1", "ViewRuler", "Viewcodepanel1", "Viewlinenumbers1",
                             "Viewtoolbar2", "Viewcodingpanel1", "Record1", "Variable2", "Code2", "MemoReadOnly"})
        menuItem(QString::fromLatin1(name))->setCheckable(true);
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
    onCommand(menuItem(QStringLiteral("ProjectProperties")), [this] { ProjectPropertiesClick(false); });
    onCommand(menuItem(QStringLiteral("Setting1")), [this] { ProjectPropertiesClick(true); });
    onCommand(menuItem(QStringLiteral("SwitchCoder")), &TMain::SwitchCoderClick);
    onCommand(menuItem(QStringLiteral("APIkeysettings1")), [this] { aiWindows().EngineSettings(); });
    onCommand(menuItem(QStringLiteral("Projectsettings1")), [this] { aiWindows().ProjectSettings(); });
    onCommand(menuItem(QStringLiteral("AIUsage1")), [this] { aiWindows().Usage(); });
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
    onCommand(menuItem(QStringLiteral("Wordfrequencies1")), &TMain::WordCloud1Click);
    onCommand(menuItem(QStringLiteral("Wordclould2")), &TMain::Wordcloud2Click);
    connect(menu(QStringLiteral("AnalyzeMenu")), &QMenu::aboutToShow, this, [this] {
        // Words are counted in a document variable the selector names, never in an image one.
        TDM* dm = dataModule();
        const QString shown = cases_->shownVariable();
        bool textVar = project_->isOpen() && dm && dm->Table1.Active() && !shown.isEmpty();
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
        static const char* const kConversionItems[][2] = {
            {"asNominal", "String -> Nominal/Ordinal"}, {"asDocument", "String -> Document"},
            {"asInteger", "Real -> Integer"},           {"asString2", "Real -> String"},
            {"AsNominal2", "Real -> Nominal/Ordinal"},  {"asFloat", "Integer -> Real"},
            {"AsString3", "Integer -> String"},         {"AsNominal3", "Integer -> Nominal/Ordinal"},
            {"asString", "Nominal -> String"},          {"DateString2", "Date -> String"},
            {"DateNominal2", "Date -> Nominal/Ordinal"}};
        for (const auto& item : kConversionItems) {
            const QString caption = QString::fromLatin1(item[1]);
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
    connect(menu(QStringLiteral("File1")), &QMenu::aboutToShow, this, &TMain::File1Click);
    connect(menu(QStringLiteral("Help1")), &QMenu::aboutToShow, this, &TMain::Help1Click);
    // The view switches show or hide parts of the document area.
    for (const char* name : {"ViewToolBar", "Viewcodebar1", "ViewRuler", "Viewcodepanel1"})
        onCommand(menuItem(QString::fromLatin1(name)), [this] { ResetView(); });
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
    for (const QString& name : kAbsentMenus) menuItem(name)->setVisible(false);
}

void TMain::connectCaseCommands() {
    // The document's clipboard commands follow its selection.
    onCommand(menuItem(QStringLiteral("CutCmd")), [this] {
        const int length = cases_->memo()->Memo().SelLength();
        if (cases_->memo()->View().Cut()) {
            KMisc::ProjectModified = true;
            ++DataM::ActionsSinceBackup;
            if (cases_->options) cases_->options->indexUpdate += length / 10;
        }
        UpdateEditCommands();
    });
    onCommand(menuItem(QStringLiteral("CopyCmd")), [this] {
        cases_->memo()->View().Copy();
        UpdateEditCommands();
    });
    onCommand(menuItem(QStringLiteral("PasteCmd")), [this] {
        // While the variables grid or its editor has the focus, a paste is the grid's.
        QWidget* focus = QApplication::focusWidget();
        QWidget* grid = cases_->dataGrid();
        if (focus && grid && (focus == grid || grid->isAncestorOf(focus))) return;
        if (cases_->memo()->View().Paste()) {
            KMisc::ProjectModified = true;
            ++DataM::ActionsSinceBackup;
            if (cases_->options) cases_->options->indexUpdate += 1;
            recoverPastedLinks();
        }
        UpdateEditCommands();
    });
    connect(cases_->memo(), &TWPRichText::SelectionChanged, this, &TMain::UpdateEditCommands);
    connect(menu(QStringLiteral("EditMenu")), &QMenu::aboutToShow, this, &TMain::UpdateEditCommands);
    UpdateEditCommands();
    onCommand(menuItem(QStringLiteral("FilterCmd")), cases_, &TCasesPane::FilterCmdClick);
    onCommand(menuItem(QStringLiteral("CaseDescriptor")), cases_, &TCasesPane::CaseDescriptorClick);
    onCommand(menuItem(QStringLiteral("Expandall2")), cases_->recordList(), &QTreeWidget::expandAll);
    onCommand(menuItem(QStringLiteral("Collapseall2")), cases_->recordList(), &QTreeWidget::collapseAll);
    onCommand(menuItem(QStringLiteral("AllcasesMnu")), cases_, &TCasesPane::FixParagraphsAllCases);
    connect(menu(QStringLiteral("RecordMenu")), &QMenu::aboutToShow, this, [this] {
        cases_->SaveModifications();
        const bool tree = cases_->descriptor().tree;
        for (const char* name : {"Expandall2", "Collapseall2", "N18"}) setItemVisible(QString::fromLatin1(name), tree);
        const bool view = HasRight(KMisc::UserRights, 14);
        setItemEnabled(QStringLiteral("FilterCmd"), view && project_->isOpen());
        setItemEnabled(QStringLiteral("CaseDescriptor"), view && project_->isOpen());
    });
    if (QAction* filter = findChild<QAction*>(QStringLiteral("MainFilterBtn"))) {
        filter->setCheckable(true);
        filter->setEnabled(true);
        onCommand(filter, cases_, &TCasesPane::MainFilterBtnClick);
    }
}

void TMain::connectGridView() {
    auto* splitter = findChild<QSplitter*>(QStringLiteral("DocSplitter"));
    gridView_ = new TGridView(*this, splitter);
    if (splitter) splitter->insertWidget(0, gridView_);
    gridView_->hide();
    gridView_->chooseCoding = [this](const QStringList& codings) {
        return SelectBookmarkFrm::SelectABookmark(*cases_->memo(), codings, this, execDialog);
    };
    auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    connect(btn, &QToolButton::clicked, this, &TMain::GridViewBtn2Click);
    auto setButton = [this, btn](bool down) {
        btn->setChecked(down);
        GridViewBtn2Click();
    };
    onCommand(menuItem(QStringLiteral("On1")), [setButton] { setButton(true); });
    onCommand(menuItem(QStringLiteral("Off1")), [setButton] { setButton(false); });
    onCommand(menuItem(QStringLiteral("FilterOn")), [this] {
        gridView_->FilterBtn->setChecked(true);
        gridView_->FilterBtnClick();
    });
    onCommand(menuItem(QStringLiteral("FilterOff")), [this] {
        gridView_->FilterBtn->setChecked(false);
        gridView_->FilterBtnClick();
    });
    onCommand(menuItem(QStringLiteral("Alphabetically1")), gridView_, &TGridView::AlphabeticalClick);
    onCommand(menuItem(QStringLiteral("extLength1")), gridView_, &TGridView::TextlengthClick);
    onCommand(menuItem(QStringLiteral("Numberofcodes1")), gridView_, &TGridView::Numberofcodes2Click);
    onCommand(menuItem(QStringLiteral("Recordnumber1")), gridView_, &TGridView::Recordnumber1Click);
    onCommand(menuItem(QStringLiteral("Settings4")), gridView_, &TGridView::SettingsDlgClick);
    connect(menu(QStringLiteral("GridMenu")), &QMenu::aboutToShow, this, [this] {
        const bool on = gridView_->GridViewMode();
        menuItem(on ? QStringLiteral("On1") : QStringLiteral("Off1"))->setChecked(true);
        for (const char* name : {"Sort2", "Settings4", "WordCloud1", "Filter2"})
            setItemEnabled(QString::fromLatin1(name), on);
        setItemEnabled(QStringLiteral("FilterOff"), on && gridView_->FilterBtn->isChecked());
        setItemEnabled(QStringLiteral("FilterOn"), on);
    });
    // Another document variable fills the grid with its documents.
    if (auto* textList = findChild<QComboBox*>(QStringLiteral("TextList")))
        connect(textList, &QComboBox::currentTextChanged, this, [this] {
            if (gridView_->GridViewMode() && gridView_->GridViewEnabled() &&
                cases_->shownVariable() != gridView_->CurrentGridVar())
                gridView_->LoadGrid(true);
        });
}

void TMain::GridViewBtn2Click() {
    auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    if (!btn) return;
    if (btn->isChecked() && !gridView_->GridViewMode()) {
        ResetView();
        gridView_->AttachBoth();
        QApplication::processEvents();
        gridView_->LoadGrid(true);
        if (gridView_->GridViewMode()) gridView_->SelectDataGridRow();
        coding_->RefreshMarks(true);
    } else if (!btn->isChecked() && gridView_->GridViewMode()) {
        gridView_->Detach();
        QApplication::processEvents();
        ResetView();
    }
}

QWidget* TMain::buildPane(int id, const QString& caption, const QString& captionName, const QString& openName,
                          const QString& maxName, QWidget* content) {
    auto* p = new TPane(id);
    p->setObjectName(QStringLiteral("Pane%1").arg(id));
    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* bar = new QWidget(p);
    bar->setFixedHeight(kCollapsedPane);
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    auto* label = new QLabel(caption, bar);
    label->setObjectName(captionName);
    auto* openButton = new QToolButton(bar);
    openButton->setObjectName(openName);
    openButton->setAutoRaise(true);
    openButton->setArrowType(Qt::DownArrow);
    openButton->setToolTip(id == kCodesPane ? QStringLiteral("Open/close window") : QStringLiteral("Open/close section"));
    auto* maxButton = new QToolButton(bar);
    maxButton->setObjectName(maxName);
    maxButton->setAutoRaise(true);
    maxButton->setToolTip(QStringLiteral("Maximize/restore window"));
    maxButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    row->addWidget(label, 1);
    if (id == kCodesPane) {
        // Codes in their own colours while down; in the caption's colours, as the caption.
        auto* colors = new QToolButton(bar);
        colors->setObjectName(QStringLiteral("CodeColorBtn"));
        colors->setAutoRaise(true);
        colors->setCheckable(true);
        colors->setText(QStringLiteral("A"));
        colors->setToolTip(QStringLiteral("Codes in their colours"));
        colors->setPalette(palette);
        row->addWidget(colors);
        if (codingWidgets_) codingWidgets_->codeColorBtn = colors;
    }
    row->addWidget(openButton);
    row->addWidget(maxButton);
    box->addWidget(bar);
    box->addWidget(content, 1);

    const TPaneCommand toggle = id == kCasesPane       ? TPaneCommand::ToggleCases
                                : id == kVariablesPane ? TPaneCommand::ToggleVariables
                                                       : TPaneCommand::ToggleCodes;
    const TPaneCommand maximise = id == kCasesPane       ? TPaneCommand::MaxCases
                                  : id == kVariablesPane ? TPaneCommand::MaxVariables
                                                         : TPaneCommand::MaxCodes;
    connect(openButton, &QToolButton::clicked, this, [this, toggle] { paneCommand(toggle); });
    connect(maxButton, &QToolButton::clicked, this, [this, maximise] { paneCommand(maximise); });
    panes_.append(p);
    return p;
}

void TMain::buildPanels() {
    mainToolBar_ = addToolBar(QStringLiteral("Main"));
    mainToolBar_->setObjectName(QStringLiteral("MainToolBar"));
    mainToolBar_->setFixedHeight(32);
    mainToolBar_->setMovable(false);
    auto tool = [&](const QString& name, const QString& hint, QStyle::StandardPixmap icon, QAction* command) {
        QAction* a = mainToolBar_->addAction(style()->standardIcon(icon), hint);
        a->setObjectName(name);
        a->setToolTip(hint);
        if (command)
            connect(a, &QAction::triggered, command, &QAction::trigger);
        else
            a->setEnabled(false);
    };
    tool(QStringLiteral("OpenBtn"), QStringLiteral("Open another project"), QStyle::SP_DialogOpenButton,
         menuItem(QStringLiteral("Open1")));
    tool(QStringLiteral("NewBtn"), QStringLiteral("Create a new project"), QStyle::SP_FileIcon,
         menuItem(QStringLiteral("Newproject1")));
    tool(QStringLiteral("SaveBtn"), QStringLiteral("Save the current project"), QStyle::SP_DialogSaveButton,
         menuItem(QStringLiteral("Save1")));
    tool(QStringLiteral("MainFilterBtn"), QStringLiteral("Filter cases"), QStyle::SP_FileDialogContentsView, nullptr);
    tool(QStringLiteral("SettingsBtn"), QStringLiteral("Project settings"), QStyle::SP_FileDialogDetailedView, nullptr);
    tool(QStringLiteral("AIAssistantBtn"), QStringLiteral("Ask a question to the AI Assistant - F5"),
         QStyle::SP_MessageBoxQuestion, menuItem(QStringLiteral("AIAssistant2")));

    splitter1_ = new QSplitter(Qt::Horizontal, this);
    splitter1_->setObjectName(QStringLiteral("Splitter1"));
    splitter1_->setHandleWidth(4);
    splitter1_->setChildrenCollapsible(false);
    setCentralWidget(splitter1_);

    leftPanel_ = new TSplitterWnd(splitter1_);
    leftPanel_->setObjectName(QStringLiteral("LeftPanel"));
    leftPanel_->setOrientation(TSplitterLayout::swHorizontal);
    leftPanel_->setThickness(3);
    leftPanel_->setMinimumWidth(30);

    cases_ = new TCasesPane(*this);
    QWidget* cases = cases_->casesWidget();
    QTableWidget* dataGrid = cases_->dataGrid();

    QWidget* codes = buildCodesWidget(*codingWidgets_);

    // The panel's design height, which the panes' design sizes fill.
    leftPanel_->resize(250, 813);
    const int sizes[] = {91, 91, 631};
    const int minima[] = {kCollapsedPane, 23, 21};
    QWidget* paneWidgets[] = {
        buildPane(kCasesPane, QStringLiteral(" CASES:"), QStringLiteral("CaptionCase"), QStringLiteral("RecImage"),
                  QStringLiteral("MaxRec"), cases),
        buildPane(kVariablesPane, QStringLiteral(" VARIABLES"), QStringLiteral("CaptionVariable"),
                  QStringLiteral("VarImage"), QStringLiteral("MaxVar"), dataGrid),
        buildPane(kCodesPane, QStringLiteral(" CODES"), QStringLiteral("CaptionCode"), QStringLiteral("CodeImage"),
                  QStringLiteral("MaxCode"), codes)};
    for (int i = 0; i < 3; ++i) {
        auto* p = static_cast<TPane*>(paneWidgets[i]);
        p->setPaneSize(sizes[i]);
        p->setMinPaneSize(minima[i]);
        leftPanel_->insertPane(p, true);
        p->show();
    }
    leftPanel_->Loaded();
    connect(leftPanel_, &TSplitterWnd::paneResize, this, [this] {
        SyncPaneItems(leftPanel_->layoutModel(), paneState_);
        ResetView();
    });

    rightPanel_ = new QWidget(splitter1_);
    rightPanel_->setObjectName(QStringLiteral("RightPanel"));
    auto* right = new QVBoxLayout(rightPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* top = new QWidget(rightPanel_);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(2, 0, 2, 0);
    auto* captionText = new QLabel(QStringLiteral("  DOCUMENTS:"), top);
    captionText->setObjectName(QStringLiteral("CaptionText"));
    auto* textList = new QComboBox(top);
    textList->setObjectName(QStringLiteral("TextList"));
    topRow->addWidget(captionText);
    topRow->addWidget(textList, 1);
    auto* tabs = new QWidget(rightPanel_);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    auto* textList3 = new QTabBar(tabs);
    textList3->setObjectName(QStringLiteral("TextList3"));
    auto* gridViewBtn = new QToolButton(tabs);
    gridViewBtn->setObjectName(QStringLiteral("GridViewBtn"));
    gridViewBtn->setToolTip(QStringLiteral("Grid view mode"));
    gridViewBtn->setCheckable(true);
    gridViewBtn->setEnabled(false);
    tabRow->addWidget(textList3, 1);
    tabRow->addWidget(gridViewBtn);

    // The grid view docks above the documents while grid-view mode is on.
    auto* docSplitter = new QSplitter(Qt::Vertical, rightPanel_);
    docSplitter->setObjectName(QStringLiteral("DocSplitter"));
    docSplitter->setChildrenCollapsible(false);
    auto* splitter2 = new QSplitter(Qt::Horizontal, docSplitter);
    splitter2->setObjectName(QStringLiteral("Splitter2"));
    buildDocPanel(splitter2, cases_->memo(), *codingWidgets_);
    buildCodePanel(splitter2, *codingWidgets_);
    // The document portrait, beside the margin while "Coding Overview" is on.
    portrait_ = new TDocPortraitDlg(*this, splitter2);
    portrait_->hide();
    splitter2->setSizes({600, codePanelWidth_});
    connect(splitter2, &QSplitter::splitterMoved, this,
            [this, splitter2] { codePanelWidth_ = splitter2->sizes().value(1); });
    cases_->attach(textList, textList3, codingWidgets_->codingBar);
    right->addWidget(top);
    right->addWidget(tabs);
    right->addWidget(docSplitter, 1);
    docSplitter_ = docSplitter;
    mmEditDlg_ = new TMMEditDlg(*this, rightPanel_);
    mmEditDlg_->hide();
    right->addWidget(mmEditDlg_, 1);
    splitter1_->setSizes({leftWidth_, 800});
    connect(splitter1_, &QSplitter::splitterMoved, this, [this] {
        leftWidth_ = splitter1_->sizes().value(0);
        Splitter1Moved();
    });

    buildStatusBar(statusBar(), status_);
}

void TMain::setItemVisible(const QString& name, bool visible) {
    if (QAction* a = menuItem(name)) a->setVisible(visible && !kAbsentMenus.contains(name, Qt::CaseInsensitive));
}

void TMain::setItemEnabled(const QString& name, bool enabled) {
    QAction* a = menuItem(name);
    if (!a) return;
    const bool command = !a->menu() && !a->isSeparator();
    a->setEnabled(enabled && (!command || kBuiltCommands.contains(name)));
}

void TMain::checkMode(const QString& name) {
    if (QAction* a = menuItem(name)) a->setChecked(true);
}

void TMain::SetMenu(int mode) {
    try {
        const TAdvancedOptions advanced = ParseAdvancedOptions(
            KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Advanced options"), QString()));
        MenuEditFrm::HideADC = advanced.hideADC;
        MenuEditFrm::HideQueries = advanced.hideQueries;
        MenuEditFrm::HideCA = advanced.hideCA;
        MenuEditFrm::HideHeatmap = advanced.hideHeatmap;
        const QString shortMenu =
            KMisc::GetLpjOption(QStringLiteral("Settings"), QStringLiteral("Short menu"), QString());
        const QHash<QString, bool> visible = MenuModeVisibility(mode, shortMenu, false, KMisc::UserRights);
        if (visible.isEmpty()) return;
        MenuEditFrm::MenuLevel = mode;
        checkMode(mode == mmFull ? QStringLiteral("Full1")
                                 : mode == mmSimple ? QStringLiteral("Basic1") : QStringLiteral("Custom1"));
        modeHidden_.clear();
        for (auto it = visible.begin(); it != visible.end(); ++it) {
            setItemVisible(it.key(), it.value());
            if (!it.value()) modeHidden_.insert(it.key().toLower());
        }
    } catch (...) {
        // The menu stays as far as the steps got.
    }
}

void TMain::Full1Click() {
    SimpleMenuMode = false;
    SetMenu(mmFull);
}

void TMain::Basic1Click() {
    SimpleMenuMode = true;
    SetMenu(mmSimple);
}

void TMain::Custom1Click() {
    SimpleMenuMode = false;
    SetMenu(mmCustom);
}

void TMain::File1Click() {
    const bool open = project_->isOpen();
    setItemEnabled(QStringLiteral("Save1"), open && project_->isModified());
    setItemEnabled(QStringLiteral("TeamWork"), HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Merge2"), open && HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Automate1"), open && HasRight(KMisc::UserRights, 1));
    setItemEnabled(QStringLiteral("Log1"), HasRight(KMisc::UserRights, 13) && open);
}

void TMain::UpdateEditCommands() {
    TWPRichText* memo = cases_->memo();
    const bool selection = project_->isOpen() && memo->Memo().SelLength() > 0;
    const bool writable = project_->isOpen() && !memo->ReadOnly();
    menuItem(QStringLiteral("CutCmd"))->setEnabled(selection && writable);
    menuItem(QStringLiteral("CopyCmd"))->setEnabled(selection);
    menuItem(QStringLiteral("PasteCmd"))->setEnabled(writable);
}

void TMain::Settings1Click() {
    if (execDialog)
        execDialog(spellConfigDlg_);
    else
        spellConfigDlg_->exec();
}

bool TMain::EnsureSpeller() {
    if (!KMisc::SpellerLoaded || !KMisc::ASpeller || KMisc::DictionariesChanged) {
        spellConfigDlg_->LoadSpellerOptions();
        KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, spellConfigDlg_->Choice());
        if (KMisc::ASpeller) KMisc::ASpeller->SetPhonetic(true);
    }
    return KMisc::ASpeller != nullptr;
}

void TMain::Currentdocument1Click() {
    if (!project_->isOpen() || !EnsureSpeller()) return;
    TWPRichText* memo = cases_->memo();
    spellCheckDlg_->execDialog = execDialog;
    spellCheckDlg_->SpellCheckDocument(*KMisc::ASpeller, memo->Memo(), true, false, false);
    memo->viewport()->update();
    if (cases_->options) cases_->options->indexUpdate += 1;
}

void TMain::Unknowwords1Click() {
    if (!project_->isOpen() || !EnsureSpeller()) return;
    unknownWordsDlg_->Reinitialise = true;
    unknownWordsDlg_->execDialog = execDialog;
    if (execDialog)
        execDialog(unknownWordsDlg_);
    else
        unknownWordsDlg_->exec();
    unknownWordsDlg_->ClearData();
    KMisc::ASpeller.reset();
    KMisc::SpellerLoaded = false;
}

void TMain::About1Click() {
    TIntro about(this);
    about.exec();
}

QString TMain::HelpFile() {
    // The help travels as the README: beside the program's resources, or where the system's
    // packages keep documentation.
    for (const QString& candidate : {KMisc::ProgramPath + QStringLiteral("README.md"),
                                     KMisc::ProgramPath + QStringLiteral("../doc/korvadel/README.md")})
        if (!KMisc::ProgramPath.isEmpty() && QFileInfo(candidate).isFile())
            return QFileInfo(candidate).absoluteFilePath();
    return {};
}

void TMain::Help2Click() {
    const QString file = HelpFile();
    if (file.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("The help file is not installed."));
        return;
    }
    if (openHelp)
        openHelp(file);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TMain::openHelpLink(THelpLink link) {
    if (HelpLinkNeedsInternet(link) && InternetForbidden) {
        KMisc::hvShowMessage(QStringLiteral("Internet connection forbidden!"));
        return;
    }
    // The project's own contact is read where its properties keep it; without a project the
    // maker's applies.
    const bool open = project_->isOpen();
    const bool custom =
        open && KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom email"), QString()) ==
                    QLatin1String("1");
    const QString customAddress =
        open ? KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Custom address"), QString()) : QString();
    const QUrl address = HelpLinkAddress(link, KMisc::GetURLSuffix(), custom, customAddress);
    if (openUrl)
        openUrl(address);
    else
        QDesktopServices::openUrl(address);
}

void TMain::Lexmetrahomepage1Click() { openHelpLink(THelpLink::ProductHome); }
void TMain::Halvernhomepage1Click() { openHelpLink(THelpLink::MakerHome); }
void TMain::Whatsnewinv301Click() { openHelpLink(THelpLink::WhatsNew); }
void TMain::Halvernforum1Click() { openHelpLink(THelpLink::Forum); }
void TMain::ContactHalvern1Click() { openHelpLink(THelpLink::Contact); }

void TMain::Help1Click() {
    setItemVisible(QStringLiteral("Halvernforum1"), false);
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (handleAppEvent(watched, event)) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        const QString name = watched->objectName();
        const int area = name == QLatin1String("CaptionCase")       ? 1
                         : name == QLatin1String("CaptionVariable") ? 2
                         : name == QLatin1String("CaptionCode")     ? 3
                         : name == QLatin1String("CaptionText")     ? 4
                                                                    : 0;
        if (area) ActivateWindow(area);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMain::setCaptionColors(const TCaptionColors& colors) {
    captionColors_ = colors;
    ActivateWindow(activeArea_);
}

void TMain::ActivateWindow(int area) {
    activeArea_ = area;
    const char* captions[] = {"CaptionCase", "CaptionVariable", "CaptionCode", "CaptionText"};
    for (int i = 0; i < 4; ++i) {
        auto* label = findChild<QLabel*>(QString::fromLatin1(captions[i]));
        if (!label) continue;
        const bool active = i + 1 == area;
        label->setAutoFillBackground(true);
        QPalette p = label->palette();
        p.setColor(QPalette::Window, active ? captionColors_.activeBack : captionColors_.inactiveBack);
        p.setColor(QPalette::WindowText, active ? captionColors_.activeText : captionColors_.inactiveText);
        label->setPalette(p);
    }
}

void TMain::paneCommand(TPaneCommand command) {
    PaneCommand(leftPanel_->layoutModel(), paneState_, command, false);
    ResetView();
}

void TMain::ResetView() {
    TViewInput in;
    in.projectOpen = project_->isOpen();
    in.openingInProgress = OpeningInProgress;
    in.modified = project_->isModified();
    in.rights = KMisc::UserRights;
    in.userLogon = userLogon_ && project_->isOpen();
    in.imagePanelVisible = in.projectOpen && mmEditDlg_ && !mmEditDlg_->variable().isEmpty();
    in.textPanelVisible = in.projectOpen && !in.imagePanelVisible;
    in.simpleMenuMode = SimpleMenuMode;
    in.viewCodingBarChecked = menuItem(QStringLiteral("Viewcodebar1"))->isChecked();
    in.viewCodePanelChecked = menuItem(QStringLiteral("Viewcodepanel1"))->isChecked();
    TViewState v;
    try {
        v = ComputeViewState(in);
        if (v.menuMode) SetMenu(v.menuMode);
        leftPanel_->setThickness(3);
        // The layout's rules show items by project and rights; an item the menu mode hides stays
        // hidden, or every layout change would bring advanced items back into a simple menu.
        for (auto it = v.visible.begin(); it != v.visible.end(); ++it)
            setItemVisible(it.key(), it.value() && !modeHidden_.contains(it.key().toLower()));
        for (auto it = v.enabled.begin(); it != v.enabled.end(); ++it) setItemEnabled(it.key(), it.value());

        TPaneInput panes;
        panes.projectOpen = in.projectOpen;
        panes.variablesRight = v.variablesPane;
        panes.codesRight = v.codesPane;
        LayoutPanes(leftPanel_->layoutModel(), paneState_, panes);
        leftPanel_->syncFromModel(panes_);
        for (TPane* p : panes_) {
            p->setVisible(paneState_.visible[p->id()]);
            p->setEnabled(p->id() != kCasesPane || paneState_.casesEnabled);
        }
        if (auto* gridBtn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) gridBtn->setEnabled(in.projectOpen);
        menuItem(QStringLiteral("Record1"))->setChecked(paneState_.open[kCasesPane]);
        menuItem(QStringLiteral("Variable2"))->setChecked(paneState_.open[kVariablesPane]);
        menuItem(QStringLiteral("Code2"))->setChecked(paneState_.open[kCodesPane]);
        if (auto* grid = findChild<QTableWidget*>(QStringLiteral("DataGrid")))
            grid->setEditTriggers(v.gridEditing ? QAbstractItemView::AllEditTriggers
                                                : QAbstractItemView::NoEditTriggers);
        findChild<QWidget*>(QStringLiteral("CodingBar"))->setVisible(v.codingBar);
        findChild<QWidget*>(QStringLiteral("CodePanel"))->setVisible(v.codePanel);
        findChild<QWidget*>(QStringLiteral("WPRuler1"))->setVisible(menuItem(QStringLiteral("ViewRuler"))->isChecked());
        findChild<QWidget*>(QStringLiteral("WPToolBar1"))
            ->setVisible(menuItem(QStringLiteral("ViewToolBar"))->isChecked());
        menuItem(QStringLiteral("MemoReadOnly"))->setChecked(v.readOnly);
        UpdateCaption();
        canCode_ = v.canCode;
        canEditCodebook_ = v.canEditCodebook;
        mainToolBar_->setVisible(v.panels);
        if (v.panels && !splitter1_->isVisible()) {
            splitter1_->setVisible(true);
            // A hidden panel has no width of its own; it gets back the one it had.
            splitter1_->setSizes({leftWidth_, qMax(100, splitter1_->width() - leftWidth_)});
        } else {
            splitter1_->setVisible(v.panels);
        }
    } catch (...) {
        // The layout keeps whatever state the steps reached.
    }
    const QStyle::StandardPixmap maxIcon = QStyle::SP_TitleBarMaxButton, restoreIcon = QStyle::SP_TitleBarNormalButton;
    const char* maxNames[] = {"", "MaxRec", "MaxVar", "MaxCode"};
    for (int id = kCasesPane; id <= kCodesPane; ++id)
        if (auto* button = findChild<QToolButton*>(QString::fromLatin1(maxNames[id]))) {
            const bool restore = IsOnlyOpenPane(paneState_, id);
            button->setProperty("restore", restore);
            button->setIcon(style()->standardIcon(restore ? restoreIcon : maxIcon));
        }
    StatusBarResize();
}

void TMain::Splitter1Moved() {
    auto* grid = findChild<QTableWidget*>(QStringLiteral("DataGrid"));
    if (!grid || grid->columnCount() < 2) return;
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    grid->setColumnWidth(1, qMax(0, ValueColumnWidth(grid->viewport()->width(), grid->columnWidth(0),
                                                     ScrollBarWidth(grid->rowCount(), rowHeight, grid->height()))));
}

void TMain::StatusBarResize() {
    const int width = statusBar()->width();
    status_[0]->setFixedWidth(220);
    status_[1]->setFixedWidth(qMax(0, StatusMiddleWidth(width)));
    status_[2]->setFixedWidth(100);
}

void TMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    StatusBarResize();
}

void TMain::RebuildMRU() {
    QMenu* reopen = menu(QStringLiteral("Reopenproject1"));
    reopen->clear();
    for (int i = 0; i < MyMRU.size(); ++i) {
        const QString file = MyMRU.at(i);
        QAction* a = reopen->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file)));
        onCommand(a, [this, file] { OpenTheFile(file); });
    }
    menuItem(QStringLiteral("Reopenproject1"))->setEnabled(!MyMRU.isEmpty());
}

void TMain::OpenTheFile(const QString& fileName) {
    cases_->SaveModifications();
    storeNotepad(true);
    OpeningInProgress = true;
    bool opened = false;
    try {
        opened = project_->openProject(fileName);
    } catch (...) {
        opened = false;
    }
    OpeningInProgress = false;
    if (opened) {
        // A change of codings that a killed run had committed is finished now.
        try {
            if (TAdsTable* table = CaseHost().Table1(); table && table->Active())
                codebook::RecoverCodingsPass(*table, CaseHost().ImageTable());
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        SetFolders(project_->projectFile());
        // The categories this project logs.
        teamwork::ReadLogSwitches();
        AddMRU(MyMRU, fileName);
        RebuildMRU();
        // Figures of the project open before (the grid view's coded share) are not this one's.
        for (int i = 1; i < 3; ++i) status_[i]->clear();
        cases_->ProjectOpened();
        queryDlg_->GetQueryTypes();
        // The Text Retrieval window rebuilds its lists at its next opening.
        searchDlgReset_ = true;
        if (searchDlg_) searchDlg_->InitAll(true);
        keywordDlgReset_ = true;
        if (keywordDlg_) keywordDlg_->InitAll(true);
        qbeDlgReset_ = true;
        // The finder's results belong to the project they were found in.
        if (codeSequenceForm_) codeSequenceForm_->ProjectOpened();
        if (ai_) ai_->ProjectOpened();
    } else {
        cases_->ProjectClosed();
        QueryFrm::ExistingQueryTypes.clear();
    }
    ResetView();
    monitorProject(opened);
    // An administrator hears of coders' copies that changed since they were last merged.
    if (opened) CheckForFileToMerge();
}

void TMain::projectChanged() {
    // The grid view shows the documents of one project; another project starts without it.
    if (gridView_ && gridView_->GridViewMode()) {
        if (auto* btn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) btn->setChecked(false);
        GridViewBtn2Click();
    }
    if (project_->isOpen()) {
        SetFolders(project_->projectFile());
        AddMRU(MyMRU, project_->projectFile());
        RebuildMRU();
        for (int i = 1; i < 3; ++i) status_[i]->clear();
        cases_->ProjectOpened();
        queryDlg_->GetQueryTypes();
    } else {
        cases_->ProjectClosed();
        QueryFrm::ExistingQueryTypes.clear();
        status_[0]->clear();
    }
    ResetView();
    updateCompanionItems();
}

void TMain::UpdateCaption() {
    // An open project names its file; closing it leaves the plain name.
    if (project_->isOpen())
        setWindowTitle(QStringLiteral("Korvadel - ") + QFileInfo(project_->projectFile()).fileName());
    else if (windowTitle().startsWith(QLatin1String("Korvadel - ")))
        setWindowTitle(QStringLiteral("Korvadel"));
}

void TMain::readRecord() {
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !table->Active()) {
        status_[0]->clear();
        return;
    }
    cases_->ReadRecord();
}

QString TMain::currentUser() {
    return MainUnit::CurrentUser;
}

bool TMain::documentModified() {
    return cases_->DocumentModified();
}

void TMain::saveMemoIfModified() {
    cases_->SaveModifications();
}

void TMain::enableSaveCommand() {
    setItemEnabled(QStringLiteral("Save1"), true);
}

void TMain::Newproject1Click() {
    project_->newProject([this] {
        TNewDlg dialog(this);
        if (runNewDialog)
            runNewDialog(dialog);
        else
            dialog.exec();
    });
    projectChanged();
}

void TMain::Saveas1Click() {
    if (!project_->isOpen()) return;
    keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProjectAs(); });
    projectChanged();
}

void TMain::BackupCmdClick() {
    if (!project_->isOpen()) return;
    project_->backupProject(dateBackup_);
    ResetView();
}

void TMain::Restore1Click() {
    project_->restoreProject();
    projectChanged();
}

void TMain::Packfile1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool repairSupport = KMisc::IsCtrlDown();
    project_->packAndRepair(repairSupport);
    QApplication::restoreOverrideCursor();
    // The case table was closed and opened again: the panes read it anew.
    projectChanged();
}

void TMain::RestartSavingPrompt() {
    if (savingPrompt_->isActive()) savingPrompt_->start();
    SavePromptDue = false;
}

void TMain::AskForSaving() {
    if (!SavePromptDue || !isActiveWindow()) return;
    if (project_->isOpen() &&
        KMisc::Confirmer(QStringLiteral("You worked at least %1 minutes since the last time you save. Do you want to "
                                        "save your project now?")
                             .arg(promptEveryMinutes_))) {
        keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProject(); });
        readRecord();
        ResetView();
    }
    SavePromptDue = false;
}

void TMain::Open1Click() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Open"), KMisc::Datapath,
        QStringLiteral("Korvadel projects (*.hprj *.hpj *.lpj *.lpz *.kdp *.klt *.dbf)"));
    if (!file.isEmpty()) OpenTheFile(file);
}

void TMain::Save1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    storeNotepad(false);
    keepCaseThroughSave(dm_, *cases_, [this] { return project_->saveProject(); });
    readRecord();
    ResetView();
}

bool TMain::closeProjectForExit() {
    if (!project_->isOpen()) return true;
    cases_->SaveModifications();
    storeNotepad(true);
    try {
        return project_->closeProjectOrCancel();
    } catch (...) {
        return true;
    }
}

void TMain::runCommand(const std::function<void()>& command) {
    // Nothing may leave a slot through the event loop: a failure there ends the program and
    // every unsaved change with it.
    QString failure;
    try {
        command();
        return;
    } catch (const kv::rt::Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    KMisc::SetGaugeDlg(QString(), 0, false);
    KMisc::hvShowMessage(failure.isEmpty() ? QStringLiteral("The command failed.") : failure);
}

void TMain::Quit1Click() {
    const QString refusal = CloseRefusal();
    if (!refusal.isEmpty()) {
        KMisc::hvShowMessage(refusal);
        return;
    }
    // A project whose save failed stays open, so that its changes are not thrown away.
    if (!closeProjectForExit()) return;
    close();
}

void TMain::closeEvent(QCloseEvent* event) {
    const QString refusal = CloseRefusal();
    if (!refusal.isEmpty()) {
        KMisc::hvShowMessage(refusal);
        event->ignore();
        return;
    }
    if (!KMisc::AlreadyRunning) {
        if (!closeProjectForExit()) {
            event->ignore();
            return;
        }
        TClosingSettings s;
        s.codePanel = codePanelWidth_;
        s.leftPanel = leftWidth_;
        auto size = [&](int id) { return pane(id)->paneSize(); };
        s.pane1 = size(kCasesPane);
        s.pane2 = size(kVariablesPane);
        s.pane3 = size(kCodesPane);
        s.language = languageSetting_;
        s.exportFormat = exportFormat_;
        s.menuLevel = menuItem(QStringLiteral("Full1"))->isChecked()    ? 1
                      : menuItem(QStringLiteral("Basic1"))->isChecked() ? 2
                      : menuItem(QStringLiteral("Custom1"))->isChecked() ? 3
                                                                          : 0;
        if (!KMisc::Inifilename.isEmpty()) {
            WriteClosingSettings(s);
            WriteMRU(MyMRU);
        }
        MyMRU.clear();
        KMisc::SaveThesaurus(KMisc::IniPath);
        if (!KMisc::TempPath.isEmpty()) KMisc::DeleteKVDProjFiles(false);
    }
    event->accept();
}

void TMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A desktop without a window manager never activates the window; being shown stands in.
    if (FirstActivation) QTimer::singleShot(0, this, &TMain::FormActivate);
}

void TMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && FirstActivation)
        QTimer::singleShot(0, this, &TMain::FormActivate);
}

void TMain::FormActivate() {
    for (const QString& file : {KMisc::ProgramPath + QStringLiteral("Internet.no"),
                                KMisc::ProgramPath + QStringLiteral("IO.Res"),
                                KMisc::CommonIniPath + QStringLiteral("IO.Res")})
        if (!KMisc::ProgramPath.isEmpty() && QFileInfo::exists(file)) InternetForbidden = true;
    // The block may show messages, whose event loop must not start it a second time.
    if (!FirstActivation || activating_) return;
    activating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{activating_};
    int stage = 0;
    try {
        // Working files left by a crash are offered for recovery before anything deletes them.
        const KMisc::LeftoverOutcome leftover =
            KMisc::TempPath.isEmpty() ? KMisc::LeftoverOutcome::None
                                      : KMisc::OfferLeftoverRecovery([this](const QString& package) {
                                            return project_->recoverLeftover(package);
                                        });
        bool cleared = false;
        if (leftover == KMisc::LeftoverOutcome::RecoveryFailed)
            KMisc::hvShowMessage(QStringLiteral("The project left open by the last session could not be recovered.") +
                                 QLatin1Char('\n') +
                                 QStringLiteral("Its working files are kept; Korvadel will use a different temporary path."));
        else
            cleared = KMisc::TempPath.isEmpty() || KMisc::DeleteKVDProjFiles(true);
        if (!cleared) {
            if (leftover != KMisc::LeftoverOutcome::RecoveryFailed)
                KMisc::hvShowMessage(QStringLiteral("Unable to delete temporary files from a prior session.") +
                                     QLatin1Char('\n') + QStringLiteral("Korvadel will use a different temporary path."));
            KMisc::TempPath += QStringLiteral("KVD_temp2/");
            QDir().mkpath(KMisc::TempPath);
        }

        stage = 1;
        const TProgramSettings s = ReadProgramSettings(KMisc::Datapath);
        precision_ = s.precision;
        settingDlg_->Load(s);
        if (InternetForbidden) settingDlg_->ForbidInternet();
        // The stored scheme's colours; its number is already stored.
        ApplyColorScheme(ColorScheme(ColorSchemeIndex(s.style)));
        leftWidth_ = s.leftPanel;
        codePanelWidth_ = s.codePanel;
        languageSetting_ = s.language;
        exportFormat_ = s.exportFormat;
        splitter1_->setSizes({leftWidth_, qMax(100, width() - leftWidth_)});
        if (auto* splitter2 = findChild<QSplitter*>(QStringLiteral("Splitter2")))
            splitter2->setSizes({qMax(100, splitter2->width() - codePanelWidth_), codePanelWidth_});
        // The panel may still be hidden: its own length is the one the panes share.
        const int third = leftPanel_->layoutModel().length() / 3;
        pane(kCasesPane)->setPaneSize(s.pane1 >= 0 ? s.pane1 : third);
        pane(kVariablesPane)->setPaneSize(s.pane2 >= 0 ? s.pane2 : third);
        stage = 101;
        KMisc::LoadThesaurus(KMisc::IniPath, KMisc::ProgramPath);
        MyMRU = ReadMRU([](const QString& file) { return QFileInfo::exists(file); });
        stage = 1011;
        RebuildMRU();
        stage = 103;
        savingPrompt_->setInterval(s.savePromptIntervalMs());
        promptEveryMinutes_ = s.promptEvery;
        dateBackup_ = s.dateBackup;
        if (s.promptToSave) savingPrompt_->start();
        findChild<QWidget*>(QStringLiteral("SearchCodePanel"))->setVisible(s.searchBar);
        stage = 104;
        if (!s.projectFolder.isEmpty()) KMisc::Datapath = KMisc::FixPath(s.projectFolder);
        stage = 105;
        switch (s.menuModeToApply()) {
        case mmFull: Full1Click(); break;
        case mmSimple: Basic1Click(); break;
        case mmCustom: Custom1Click(); break;
        default: break;
        }
        stage = 1051;
        FirstActivation = false;
        ResetView();

        stage = 15;
        const bool noProject = runCommandLine(commandLine_);
        stage = 19;
        if (noProject && settingDlg_->DisplayStartup->isChecked()) ShowStartScreen();
        stage = 21;
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error in Main.FormActivate #%1").arg(stage));
    }
}

// --- Retrieval -------------------------------------------------------------------------------

void TMain::setDataModule(TDM* dm) {
    dm_ = dm;
    if (!dm) {
        queryDlg_->setStorage({});
        cases_->queryStore = nullptr;
        return;
    }
    QueryFrm::QueryStorage storage;
    storage.readRecord = [this]() -> std::optional<QString> {
        if (!dm_ || !project_->isOpen()) return std::nullopt;
        return dm_->FindMiscData(1);
    };
    storage.writeRecord = [this](const QString& content) {
        if (dm_ && project_->isOpen()) dm_->StoreMiscData(1, content);
    };
    // Earlier versions kept the queries in a file named like the working case table.
    storage.legacyFile = [this]() -> QString {
        if (!project_->isOpen() || KMisc::DbfFile.isEmpty()) return {};
        const QFileInfo dbf(KMisc::DbfFile);
        for (const char* ext : {".qry", ".QRY", ".Qry"}) {
            const QString name = dbf.absolutePath() + u'/' + dbf.completeBaseName() + QLatin1String(ext);
            if (QFileInfo::exists(name)) return name;
        }
        return {};
    };
    queryDlg_->setStorage(std::move(storage));
    cases_->queryStore = queryDlg_;
}

TCodeRetrieveDlg& TMain::codeRetrieveDlg() {
    if (!codeRetrieveDlg_) codeRetrieveDlg_ = new TCodeRetrieveDlg(*this, windowServices());
    return *codeRetrieveDlg_;
}

TCodeSequenceForm& TMain::codeSequenceForm() {
    if (!codeSequenceForm_) codeSequenceForm_ = new TCodeSequenceForm(*this, windowServices());
    return *codeSequenceForm_;
}

void TMain::Sequence1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeSequenceForm& form = codeSequenceForm();
    form.FillLists();
    if (form.isMinimized()) form.showNormal();
    KMisc::FormPositionToMainCenter(&form);
    form.show();
    form.raise();
    form.activateWindow();
}

void TMain::Bycode1Click(bool codes) {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    QAction* item = menuItem(codes ? QStringLiteral("Bycode1") : QStringLiteral("CaseSimilarity1"));
    std::unique_ptr<TDendrogram> window;
    // The drawn pages (proximity plot, link diagram) and their chart options are not part of
    // this version, so the steps that make and free them have nothing to do.
    RunGuardedSteps({
        {[&] {
             window = std::make_unique<TDendrogram>(*this);
             window->OpenAs(item ? item->text() : QString(), codes);
             if (cooccurrenceDlgPrepared) cooccurrenceDlgPrepared(*window);
         },
         [] { return CooccurrenceWarning(1); }, false},
        // A window that could not be made is not shown.
        {[&] {
             if (window) window->exec();
         },
         {}, false},
        {[&] { window.reset(); }, [] { return CooccurrenceWarning(4, 'e'); }, false},
    });
}

void TMain::QuotationMatrix1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        // Made for this command only, with the matrix window and its editor.
        TFrameworkSettingsDlg settings(*this, this);
        if (quotationDlgPrepared) quotationDlgPrepared(settings);
        settings.Execute(nullptr);
    }
    if (record > 0) cases_->MoveToRecord(record);
}

TSearchDlg& TMain::searchDlg() {
    if (!searchDlg_) searchDlg_ = new TSearchDlg(*this, windowServices());
    return *searchDlg_;
}

TKeywordRetrievalDlg& TMain::keywordRetrievalDlg() {
    if (!keywordDlg_) keywordDlg_ = new TKeywordRetrievalDlg(*this, windowServices());
    return *keywordDlg_;
}

TSegmentationDlg& TMain::segmentationDlg() {
    if (!segmentationDlg_) segmentationDlg_ = new TSegmentationDlg(*this, windowServices());
    return *segmentationDlg_;
}

void TMain::StructureSegmentation1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSegmentationDlg& dlg = segmentationDlg();
    dlg.resetFlag = true;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.FormActivate();
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::Speakers1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSpeakerCodingDlg dlg(*this);
    if (speakerDlgPrepared) speakerDlgPrepared(dlg);
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    cases_->ReadRecord();
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::Overview1Click() {
    QAction* item = menuItem(QStringLiteral("Overview1"));
    const bool show = portrait_->isHidden();
    const QSignalBlocker block(item);
    item->setChecked(show);
    portrait_->setVisible(show);
    if (show) {
        // The strip takes its share beside the margin, out of the document's width.
        if (auto* splitter = qobject_cast<QSplitter*>(portrait_->parentWidget())) {
            QList<int> sizes = splitter->sizes();
            const int wanted = std::max(portrait_->width(), 160);
            if (sizes.size() == 3 && sizes[2] < wanted) {
                sizes[0] = std::max(100, sizes[0] - (wanted - sizes[2]));
                sizes[2] = wanted;
                splitter->setSizes(sizes);
            }
        }
        portrait_->MarginRecomputed();
        portrait_->DrawPortrait();
    } else {
        coding_->ForceBookmarkRefresh();
    }
}

void TMain::Codefilter1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeFilteringDlg dlg(*this);
    dlg.firstActivation = true;
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.FormActivate();
    const int result = dlg.exec();
    if ((result == QDialog::Accepted || result == TCodeFilteringDlg::Ignore) && gridView_->GridViewMode())
        gridView_->LoadGrid(true);
    enableSaveCommand();
}

TImportDocDlg& TMain::importDocDlg() {
    if (!importDocDlg_) importDocDlg_ = new TImportDocDlg(this);
    return *importDocDlg_;
}

void TMain::Appenddocuments1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    ImportDocFrm::CreateMode = false;
    TImportDocDlg& dlg = importDocDlg();
    dlg.FileList2->clear();
    dlg.currentDocumentVariable = [this] { return project_->currentDocumentVariable(); };
    if (dlg.exec() != QDialog::Accepted) return;
    TAdsTable* table = CaseHost().Table1();
    cases_->LoadRecordList(table && table->Active() ? quint32(std::max(1, table->RecNo())) : 1);
    if (gridView_->GridViewMode()) gridView_->LoadGrid(true);
    enableSaveCommand();
}

void TMain::CodeRetrievalClick() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCodeRetrieveDlg& dlg = codeRetrieveDlg();
    dlg.FillLists();
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::Bycoders1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TCoderStat dlg(*this);
    KMisc::LoadFormOptions(&dlg);
    dlg.exec();
}

void TMain::Textretrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TSearchDlg& dlg = searchDlg();
    const bool fullReset = searchDlgReset_;
    searchDlgReset_ = false;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.initialize(fullReset);
    dlg.Notebook->setCurrentIndex(0);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::KeywordRetrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TKeywordRetrievalDlg& dlg = keywordRetrievalDlg();
    const bool fullReset = keywordDlgReset_;
    keywordDlgReset_ = false;
    if (dlg.isMinimized()) dlg.showNormal();
    dlg.DoActivate(fullReset);
    dlg.OvcNotebook1->setCurrentIndex(0);
    dlg.show();
    dlg.raise();
    dlg.activateWindow();
}

void TMain::ClusterRetrieval1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        // Made fresh for each use: the clustering and its unit list go when the window closes.
        TClusterSettingDlg levels(this);
        TClusterRetrievalDlg dlg(*this, levels);
        // Made with the extraction window and filled again for each cut chosen there.
        TClusteredCodingDlg coding(*this, this);
        dlg.openClusteredCoding = [&](const ClusteredRetrievalFrm::ClusterHandOver& handOver) {
            coding.LoadDataFromList(handOver, dlg.units(), dlg.cluster(), &dlg.index());
            coding.move(geometry().left() + 10, coding.y());
            coding.setWindowState(coding.windowState() | Qt::WindowMaximized);
            coding.exec();
        };
        if (clusterDlgPrepared) clusterDlgPrepared(dlg);
        dlg.Initialize();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    }
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
}

TQueryByExampleDlg& TMain::queryByExampleDlg() {
    if (!qbeDlg_) qbeDlg_ = new TQueryByExampleDlg(*this, windowServices());
    return *qbeDlg_;
}

void TMain::QuerybyExample1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    int words = 0;
    const QString selection =
        KMisc::CleanText(cases_->memo()->Memo().SelText(), words, QChar(u' '), true).trimmed();
    TQueryByExampleDlg& dlg = queryByExampleDlg();
    dlg.FormActivate(qbeDlgReset_);
    qbeDlgReset_ = false;
    if (selection.size() > 3) {
        dlg.SampleBtn->setChecked(true);
        dlg.SampleText->setPlainText(selection);
    }
    dlg.OvcNotebook1->setCurrentIndex(0);
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.exec();
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
}

void TMain::CodeSimilarity1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    TAdsTable* t = CaseHost().Table1();
    const quint32 record = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
    {
        TSimilarRetrievalDlg dlg(*this, windowServices());
        dlg.Initialize();
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.exec();
    }
    if (gridView_->GridViewMode() && gridView_->GridViewEnabled()) gridView_->UpdateCodeMarks(false);
    if (record > 0) cases_->MoveToRecord(record);
    gridView_->EnableGridView();
}

void TMain::Codestatistics1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    // Made for each use and freed when it closes; its results stay in CodeFreqFrm.
    std::unique_ptr<TCodeFreqDlg> dlg;
    RunGuardedSteps({
        // Nothing to show when the window could not be made.
        {[&] {
             dlg = std::make_unique<TCodeFreqDlg>(*this, this);
             dlg->FillLists();
             if (codeFreqDlgPrepared) codeFreqDlgPrepared(*dlg);
         },
         [] { return CodingByVariablesFailure(1); }, true},
        {[&] {
             dlg->exec();
             AnalysisStage = 99;
         },
         [] { return CodingByVariablesFailure(2); }, false},
        {[&] {
             AnalysisStage = 100;
             dlg.reset();
             AnalysisStage = 101;
         },
         [] { return CodingByVariablesFailure(3); }, false},
    });
}

void TMain::List1Click() {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    // Made for each use; its tree view is undocked when it is freed.
    TCodeListDlg dlg(*this, this);
    dlg.exec();
}

TCodeSelectionDlg& TMain::codeSelectionDlg() {
    if (!codeSelectionDlg_) codeSelectionDlg_ = new TCodeSelectionDlg(*this, this);
    return *codeSelectionDlg_;
}

TBarChartDlg& TMain::barChartDlg() {
    if (!barChartDlg_) barChartDlg_ = new TBarChartDlg(*this, colorPaletteDlg_, this);
    return *barChartDlg_;
}

void TMain::ChartDoc1Click() {
    if (!project_->isOpen()) return;
    TBarChartDlg& chart = barChartDlg();
    KMisc::BarChartPaletteIndex = chart.model.chart.PaletteIndex();
    chart.model.SelectedIndex = -1;
    BarChart::RefreshNeeded = true;
    chart.DisplayChart(this);
}

void TMain::FastRetrieve(const QString& codes, const QString& docVars) {
    if (!project_->isOpen()) return;
    cases_->SaveModifications();
    codeRetrieveDlg().FastRetrieve(codes, docVars);
}

void TMain::Retrieve1Click() {
    QTreeWidgetItem* item = coding_->codeList()->currentItem();
    if (!item) return;
    const codebook::CodeTreeModel& tree = coding_->codebook().Tree();
    const codebook::CodeItem* code = tree.FindItem(item->text(0));
    const bool isCategory = code && code->IsCategory();
    QStringList below;
    if (isCategory) {
        std::function<void(const codebook::CodeItem*)> collect = [&](const codebook::CodeItem* parent) {
            for (int i = 0; i < parent->ChildCount(); ++i) {
                const codebook::CodeItem* child = parent->Child(i);
                if (!child->IsCategory()) below.append(child->Name());
                collect(child);
            }
        };
        collect(code);
    }
    const QString codes = CodeRetrievalFrm::CodesToRetrieve(item->text(0), isCategory, below);
    if (codes.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("No code to retrieve!"));
        return;
    }
    FastRetrieve(codes, QString());
}
