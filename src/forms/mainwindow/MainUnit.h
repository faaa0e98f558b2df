#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include <QAction>
#include <QColor>
#include <QHash>
#include <QSet>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "core/DataModuleWindow.h"
#include "forms/retrieval/RetrievalChoices.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/PaneRules.h"
#include "teamwork/CommandRerun.h"

namespace kv::chart {
class TChart;
}

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QImage;
class QPixmap;
class QPrinter;
class QTableView;
class QTimer;
class QUrl;
class QToolBar;
class QToolButton;
class ProjectLifecycle;
class TNewDlg;
class TPane;
class TSplitterWnd;
class TCasesPane;
class TDocumentCoding;
struct TCodingWidgets;
class TCodebookCommands;
struct TOpenEndedPort;
struct TTransformPort;
class TCodeOperations;
class TMemoTypeDlg;
class TReportDlg;
class TCodeRetrieveDlg;
class TCodeSequenceForm;
class TFrameworkSettingsDlg;
class TDendrogram;
class TCodeFreqDlg;
struct TCodingVarsInput;
namespace CaseTableChange {
class TUndoSnapshot;
}
namespace ComputeVar {
class TTableSource;
}
class TStopWarning;
class TSearchDlg;
class TSpellCheckDlg;
class TUnknownWordsDlg;
class TClusterRetrievalDlg;
class TQueryByExampleDlg;
class TSimilarRetrievalDlg;
class TKeywordRetrievalDlg;
class TSegmentationDlg;
class TCodeFilteringDlg;
class TDocPortraitDlg;
class TSpeakerCodingDlg;
class TImportDocDlg;
class TMonitorDlg;
class TColorPaletteDlg;
class TGraphDlg;
class TBarChartDlg;
class TCodeSelectionDlg;
class TQueryDlg;
class TSpellConfigDlg;
class QDialog;
class TDM;
class TGridView;
class TMMEditDlg;
class TWordFreqDlg;
class TClassifyDocDlg;
class TPythonDlg;
class TAIAssistant;
class TMainWindowServices;
namespace services {
struct WindowServices;
}
namespace textmining {
struct AnalysisChoice;
}
class TFindDialog;
class TRedactDlg;
class TKeepNote;
class TWPRichText;
class TMergedHitDlg;
class TAutomergeDlg;
class TSettingDlg;
class TIntroScreen;
namespace MainUnit {
struct TColorScheme;
enum class THelpLink;
}
namespace kv::ipc {
class ThvAppMessenger;
}
namespace richtext {
struct FindOptions;
}

// The program's main window: menus, the left panel with the cases, variables and codes panes,
// the documents on the right and the status bar. What it shows follows the open project and the
// user's rights (the rules live in the main-window logic); opening, saving and closing go
// through the project's life-cycle service. The project's data module reaches the window
// through its DataModuleWindow side.
class TMain : public QMainWindow, public DataModuleWindow {
    Q_OBJECT
public:
    // project: not owned; it outlives the window.
    explicit TMain(ProjectLifecycle& project, QWidget* parent = nullptr);
    ~TMain() override;

    ProjectLifecycle& project() { return *project_; }
    // The arguments after the program's name, read at the first activation.
    void setCommandLine(const QStringList& args) { commandLine_ = args; }
    // Imports a ".hpjs" exchange package as a new project and opens it; true when it did. Tests
    // put their own in place of the real import.
    std::function<bool(const QString&)> importExchangePackage;
    // Shows the new-project dialog modally; unset, the dialog's own exec runs.
    std::function<void(TNewDlg&)> runNewDialog;
    // Opens the help file; unset, the desktop's viewer for it opens it.
    std::function<void(const QString& file)> openHelp;
    // Shows a dialog of the Document menu modally and returns its result; unset, its own exec runs.
    std::function<int(QDialog*)> execDialog;

    // A menu item (or a submenu's own item) by the name the menu tree gives it.
    QAction* menuItem(const QString& name) const;
    QMenu* menu(const QString& name) const;

    // The first-activation block: settings, recovery, the command line. Runs once.
    void FormActivate();
    void ResetView();
    void SetMenu(int mode);
    void OpenTheFile(const QString& fileName);
    void RebuildMRU();

    TSplitterWnd* leftPanel() const { return leftPanel_; }
    int leftPanelWidth() const { return leftWidth_; }
    TPane* pane(int id) const;
    const MainUnit::TPaneState& paneState() const { return paneState_; }
    QTimer* savingPrompt() const { return savingPrompt_; }
    // Whether the user may code, and edit the codebook, in the open project.
    bool canCode() const { return canCode_; }
    bool canEditCodebook() const { return canEditCodebook_; }
    // "Define new code" of the windows that code: the code definition dialog for one code (its
    // name preset when given), run through run; the new code is logged, the codebook saved (a
    // failure is told) and the code trees refilled. The new code's name; empty when cancelled.
    QString DefineNewCode(QWidget* parent, const std::function<int(QDialog*)>& run, const QString& preset = {});
    // The variables grid's value column takes the room its name column and scroll bar leave.
    void Splitter1Moved();
    QLabel* statusPanel(int index) const;

    // Menu and pane commands.
    void Full1Click();
    void Basic1Click();
    void Custom1Click();
    void Quit1Click();
    void Open1Click();
    void Save1Click();
    void Newproject1Click();
    void Saveas1Click();
    void BackupCmdClick();
    // Teamwork > "Step 3 - Merge...": merges a coder's copy into the open project.
    void Merge2Click();
    // Teamwork > "Step 2 && 3 -Synchronize...": the synchronisation of the coders' copies.
    void Automate1Click();
    // Teamwork > "Send by Email...": a zipped copy of the project handed to the mail client.
    void Send1Click();
    // Asks to remove an active case filter; true when none remains.
    bool FilterRemoved();
    // The teamwork warning before a teamwork operation; true to go on.
    bool CheckTeamworkConditions();
    // At opening, for an administrator: offers to synchronise coders' copies that changed.
    void CheckForFileToMerge();
    // "Synchronize Now" and "Push now" of the synchronisation dialog (and of the check at opening).
    void SynchronizeNow();
    void PushNow(bool fromButton);
    void Restore1Click();
    void Packfile1Click();
    void RunNumbrixClick();
    void RunLexmetraClick();
    void About1Click();
    // Document > Spell Checking > "Settings...": the speller configuration.
    void Settings1Click();
    TSpellConfigDlg* spellConfigDlg() const { return spellConfigDlg_; }
    // Document > Spell Checking > "Current Document (manual)...": checks the shown document.
    void Currentdocument1Click();
    // Document > Spell Checking > "All Cases (semi-automatic)...": the correction window.
    void Unknowwords1Click();
    TSpellCheckDlg* spellCheckDlg() const { return spellCheckDlg_; }
    TUnknownWordsDlg* unknownWordsDlg() const { return unknownWordsDlg_; }
    // Builds the program's speller from the dictionary choice when it is missing or the choice
    // changed, with phonetic suggestions on; false when no speller could be built.
    bool EnsureSpeller();
    // Cut and Copy while the document has a selection, Paste while it can be edited.
    void UpdateEditCommands();
    void Help2Click();
    // Help > the web pages and "Email Halvern", opened by the desktop; all but the forum are
    // refused while the internet is forbidden.
    void Lexmetrahomepage1Click();
    void Halvernhomepage1Click();
    void Whatsnewinv301Click();
    void Halvernforum1Click();
    void ContactHalvern1Click();
    // Opens an address with the desktop; tests put their own in place.
    std::function<void(const QUrl&)> openUrl;
    // The local help file, empty when it is not installed.
    static QString HelpFile();
    // The save reminder: asks whether to save once the reminder is due and the window is active.
    void AskForSaving();
    // A save begins: the reminder starts its interval again.
    void RestartSavingPrompt();
    void paneCommand(MainUnit::TPaneCommand command);

    // Marks an area as active (1 cases, 2 variables, 3 codes, 4 documents): its caption takes the
    // active colours, the others the inactive ones.
    void ActivateWindow(int area);
    int activeArea() const { return activeArea_; }
    struct TCaptionColors {
        QColor activeBack, inactiveBack, activeText, inactiveText;
    };
    // Set by the colour scheme.
    void setCaptionColors(const TCaptionColors& colors);

    // DataModuleWindow.
    // Shows the current case: its record number and the case count in the status bar.
    void readRecord() override;
    void enableSaveCommand() override;
    bool documentModified() override;
    void saveMemoIfModified() override;
    QString caseFilterExpression() override;
    QString customStopList() override;
    // The coding names of the shown document and, for each link stamp in its text, a name that
    // carries the stamp's key after "%", so that pasted links can be attached to this case.
    QStringList locationBookmarks() override;
    void refreshCaseLinks() override;
    // The description dialog of report pages ("Edit description"); tests put their own in place.
    bool editDescription(QString& title, QString& description) override;
    std::function<bool(QString& title, QString& description)> editDescriptionDialog;

    // The case list, the variables grid and the document view of the current case.
    TCasesPane& casesPane() { return *cases_; }
    const TCasesPane& casesPane() const { return *cases_; }
    // The code tree, the coding margin and the coding commands.
    TDocumentCoding& coding() { return *coding_; }
    // The commands of the Codes menu and of the code tree's popup.
    TCodebookCommands& codebookCommands() { return *codebookCommands_; }
    TCodeOperations& codeOperations() { return *codeOperations_; }
    // The memo labels dialog, made with the window and kept for the whole run.
    TMemoTypeDlg& memoTypeDlg() { return *memoTypeDlg_; }
    // The "Report" window, made with the window and kept for the whole run; its append button
    // adds the report to the report pages.
    TReportDlg& reportDlg() { return *reportDlg_; }
    // The current coder, whom the command log names.
    QString currentUser() override;

    // The open project's data module, set by the project machinery (none: no saved queries).
    void setDataModule(TDM* dm);
    TDM* dataModule() const { return dm_; }
    // The saved-query dialog, kept for the whole run; every window with saved queries uses it.
    TQueryDlg& queryDlg() { return *queryDlg_; }
    // What the retrieval windows made for one use remember for the next one.
    RetrievalChoices& retrievalChoices() { return retrievalChoices_; }
    // The Coding Retrieval window, made at its first use and kept for the run.
    TCodeRetrieveDlg& codeRetrieveDlg();
    // The Code Sequences Finder, made at its first use and kept for the run.
    TCodeSequenceForm& codeSequenceForm();
    // Analyze > Coding Sequences...: the finder, centred on this window and not modal, its lists
    // rebuilt.
    void Sequence1Click();
    // "Coding Co-occurrences..." (codes) and "Case Similarity...": the co-occurrence window, made
    // for this opening and shown modally.
    void Bycode1Click(bool codes);
    // Called with each new co-occurrence window once it is set for its menu item, before it is
    // shown (tests set how it runs).
    std::function<void(TDendrogram&)> cooccurrenceDlgPrepared;
    // Analyze > Quotation Matrix...: the settings, then the matrix, made for this command; the
    // current case is made current again afterwards.
    void QuotationMatrix1Click();
    // Called with each new settings dialog of the quotation matrix before it is shown (tests
    // set how its dialogs run).
    std::function<void(TFrameworkSettingsDlg&)> quotationDlgPrepared;
    // The Text Retrieval window, made at its first use and kept for the run.
    TSearchDlg& searchDlg();
    TKeywordRetrievalDlg& keywordRetrievalDlg();
    // Retrieve > Text Retrieval...: the window on its first page, its lists rebuilt after a
    // project was opened.
    void Textretrieval1Click();
    // The image viewer, made with the window and shown in place of the document view while the
    // document selector shows an image variable.
    TMMEditDlg& mmEditDlg() { return *mmEditDlg_; }
    // Shows the viewer for an image variable, or the document view again (empty variable).
    void ShowImageVariable(const QString& variable);
    void KeywordRetrieval1Click();
    // Cluster Extraction: a modal window made for each use.
    void ClusterRetrieval1Click();
    // Called with each new Cluster Extraction window before it is prepared (the clustered
    // coding attaches itself here).
    std::function<void(TClusterRetrievalDlg&)> clusterDlgPrepared;
    // Query by Example: a window kept for the run, shown modally; the document view's
    // selection becomes its sample text.
    void QuerybyExample1Click();
    TQueryByExampleDlg& queryByExampleDlg();
    // Code Similarity: a modal window made for each use.
    void CodeSimilarity1Click();
    // The Section Retrieval window, made at its first use and kept for the run; its command
    // shows it modally.
    TSegmentationDlg& segmentationDlg();
    void StructureSegmentation1Click();
    // Speaker Segments: a modal window made for each use; prepared is called with it first.
    void Speakers1Click();
    std::function<void(TSpeakerCodingDlg&)> speakerDlgPrepared;
    // Code Filter...: a modal window made for each use.
    void Codefilter1Click();
    // "Coding Overview": shows or hides the document portrait beside the margin.
    void Overview1Click();
    TDocPortraitDlg& portrait() { return *portrait_; }
    // The grid view of documents, made with the window and kept for the whole run.
    TGridView& gridView() { return *gridView_; }
    // The grid-view button: docks the grid view above the document view and loads it while the
    // button is down, undocks it when it is up.
    void GridViewBtn2Click();
    // The document import dialog, made on first use; it lives as long as the window.
    TImportDocDlg& importDocDlg();
    // Cases > Append > Documents/Images...: the import dialog in append mode.
    void Appenddocuments1Click();
    // Cases > Append > From a Datafile...: the cases of another data file or project. With
    // fromMonitor the data file recorded for monitoring is taken instead of asking for one.
    void Appendfromadatafile1Click(bool fromMonitor = false);
    // Variables > Append from a File...: variables of another data file or project, matched to
    // the cases by key variables.
    void Append1Click();
    // Cases > Append > Monitor External Source...: the monitoring settings, reloaded from the
    // project before they are shown.
    void Monitorexternalsource1Click();
    // The monitoring dialog, made on first use; it lives as long as the window.
    TMonitorDlg& monitorDlg();
    // The data-file open dialog of the append commands: the chosen file, empty on Cancel.
    // Tests put their own in place of the file dialog.
    std::function<QString(const QString& title)> chooseDataFile;
    // Decimals of percentages in result windows (program setting "Precision").
    int precision() const { return precision_; }
    // The chart window and the palette chooser, made with the main window and kept for the run.
    TGraphDlg& graphDlg() { return *graphDlg_; }
    // The code bar chart, made on first use and kept for the run.
    TBarChartDlg& barChartDlg();
    // The code picker by frequency or case occurrence, made on first use and kept for the run.
    TCodeSelectionDlg& codeSelectionDlg();
    TColorPaletteDlg& colorPaletteDlg() { return *colorPaletteDlg_; }
    // The word frequency window, made on first use and kept for the run.
    TWordFreqDlg& wordFreqDlg();
    // Variables > "Classify...": the document classification, prepared anew, modal.
    void Classify1Click();
    // The document classification window and the Python editor, made on first use and kept.
    TClassifyDocDlg& classifyDocDlg();
    TPythonDlg& pythonDlg();
    // The AI windows and the request engine, made at their first use.
    TAIAssistant& aiWindows();
    // The shared window services, answered by this window; made on first use.
    services::WindowServices& windowServices();
    // What the AI coding of open-ended answers works on in this window.
    TOpenEndedPort openEndedPort();
    void Openendedcodings1Click();
    // Retrieve > "AI Retrieval...": the AI text retrieval dialog, modal, made for each opening.
    void AIRetrieval1Click();
    // Analyze > AI > "Case and Feature-Level Sentiment...".
    void Sentimentanalysis1Click();
    TTransformPort transformPort();
    // Variables > AI > "Analyse / Transform...".
    void AnalyzeTransform1Click();
    // Grid > "Word Cloud..." and Analyze > "Word/Phrase Frequencies...": the words of the one
    // document variable, or of those ticked in "Document Selection" when there are several.
    void WordCloud1Click();
    // Document > "Word cloud...": the words of the shown document.
    void Wordcloud2Click();
    // Variables > "Statistics...": the frequency table and crosstab window, with the frequency
    // chart window it opens, made afresh for each run and freed afterwards.
    void Crosstab1Click();
    // Variables > Transform > "Recode...": the recode dialog on the variable of the selected row of
    // the variables grid.
    void Recode1Click();
    void ComputeNumber2Click();
    // Variables > "Compute..." and "Extract...": variables made from the codings of the cases,
    // or from the coded text itself.
    // logOptions: a logged run's option lines, which the dialog opens with.
    void Compute1Click(bool extraction, const QString& logOptions = {});
    // "Geocoding...": latitudes and longitudes from the cases' places, over a dialog of parent's.
    void GeocodeVariables(QWidget* parent = nullptr);
    // Variables > Transform > "String -> Numeric" on the selected variable.
    // Variables > Transform conversions ("Real -> Integer"...) on the selected variable.
    void TransformVarClick(const QString& caption);
    // Variables > Transform > "Binning..." on the selected variable.
    void Binning2Click();
    // Variables > Transform > "Transform date..." on the selected variable.
    void TransformDate2Click();
    void StringNumeric2Click();
    // "String -> Date" (tag 0), "String -> Date && Time" (1), "Nominal -> Date" (100) and
    // "Nominal -> Date && Time" (101).
    void StringDate1Click(int tag);
    void DocumentToStringClick();
    // "Concatenate...": every case's chosen variables combined in one document.
    void Combine3Click();
    // Project > Export > "Code Statistics...": the code-statistics table saved to a file.
    void Codestatistics2Click(const QString& logOptions = {});
    // Variables > "Undo Last Change of Variables": the case table as it was before the last
    // computation, extraction or conversion of this run.
    void UndoVariables1Click();
    // What the dialogs on codings are given: the offered codes and the variables.
    TCodingVarsInput codingVarsInput();
    // The cases as the passes over codings read them: the descriptor, the user's rights and the
    // virtual groups of the codebook.
    std::unique_ptr<ComputeVar::TTableSource> codingSource();
    // Called with each "Compute Variables" dialog before it is shown (tests).
    std::function<void(QDialog&)> codingDialogPrepared;
    // The variable of the selected row of the variables grid; empty when none is selected.
    QString SelectedVariable() const;
    // Retrieve > Coding Retrieval...: shows the window with the project's lists.
    void CodeRetrievalClick();
    // Analyze > Coding Agreement...: a new agreement window with its saved options, shown modally.
    void Bycoders1Click();
    // Analyze > Coding by Variables...: the coding-by-variable window, modal.
    void Codestatistics1Click();
    // Called with each new coding-by-variable window once its lists are filled, before it is shown.
    std::function<void(TCodeFreqDlg&)> codeFreqDlgPrepared;
    // Analyze > Coding Frequency...: the coding-frequency window, made for each use, modal.
    void List1Click();
    // Document > Chart... (F8): the codes of the shown document in the code bar chart.
    void ChartDoc1Click();
    // File > Command Log...: the log window over the open project, modal (right 13).
    void Log1Click();
    // The project properties; usersOnly opens them as the users settings, miscellaneous with
    // that page in front (the backup reminder's settings choice).
    void ProjectPropertiesClick(bool usersOnly, bool miscellaneous = false);
    // "User Logoff...": another coder logs on while the project stays open.
    void SwitchCoderClick();
    // Renames and removes coders in every coding after the user table changed ("old" TAB "new",
    // "old" TAB for a removal); false when the pass failed or was stopped (nothing changed).
    bool ChangeCoders(const QStringList& changes);
    // At project open: asks for a log-on when the project wants one, else makes the stored
    // administrator the current user. False when the log-on is cancelled.
    bool LogOnAtOpen();
    // The windows that run a logged analysis again, by the code of its log entry.
    teamwork::RerunDispatch rerunWindows();
    // Shows the Coding Retrieval window and retrieves the codes (check-list text) in the given
    // document variables (the checked ones stay when none is given).
    void FastRetrieve(const QString& codes, const QString& docVars);
    // "Retrieve Segments..." on the code tree: the selected code, or every code below the
    // selected category; "No code to retrieve!" when there is none.
    void Retrieve1Click();
    // Codes > "List Memos...": the memo list of the whole project, modal, made for this use.
    void Listcomments1Click();

    // The Cases and Variables commands that add and delete cases and variables and reorder them.
    void Add1Click();
    void Add2Click();
    // Shows an error that no command caught, in the program's error box.
    static void MyAppExceptions(const QString& message);
    void Deletemultiple1Click();
    // Cases > "Find Duplicates...": the duplicate finder with its review list.
    void FindDuplicatesCmdClick();
    void DeleteVariableClick();
    void Reorder1Click();
    // Variables > Transform > "Filename -> Document": each case's file named by the current
    // variable is loaded into a document variable asked for.
    void FilenameDocument1Click();
    // Variables > Properties... and the grid pop-up's "Edit Properties...": the variable editor.
    void Editlabels1Click();
    // Variables > Spreadsheet Editor...
    void Spreadsheet1Click();
    // Opening the Variables menu: the Transform submenu follows the current variable.
    void VariableMenuClick();
    // The pop-up menus of the variables grid and of the case list.
    QMenu* varPopup() const { return varPopup_; }
    QMenu* recordPopup() const { return recordPopup_; }
    // The variable in the current row of the variables grid.
    QString currentVariable() const;
    // Saving a result grid: the save dialog of tables (title as its caption), the grid written in
    // the chosen format (the typed extension may choose another), "Do you want to open the
    // file?" afterwards when offerOpen is set and the file is no tab-delimited one. The name of the
    // file written; empty on Cancel or when it could not be written (the user was told).
    QString SaveTableToDisk(bool ask, const QString& title, QTableView* grid, bool ownTextWriter, bool offerOpen);
    // The save dialog of tables: the chosen name and entry (counted from 1); an empty name on
    // Cancel. Tests put their own in place of the file dialog.
    std::function<std::pair<QString, int>(const QString& title)> chooseTableFile;
    // Printing a result grid after asking for its title ("Print title"); nothing on Cancel.
    void PrintTheGrid(const QString& title, QTableView* grid);
    // Appends a result grid to the report pages as a table page (SHIFT held: the title and
    // description are asked first); a failure is told, not thrown.
    void AppendGridToReport(const QString& title, const QString& description, QTableView* grid);
    // Appends a picture (a tree view, a map) to the report pages as a bitmap page.
    void AppendPictureToReport(const QString& title, const QString& description, const QPixmap& picture);
    // Appends a chart to the report pages as a chart page; false when it could not be (told).
    bool AppendChartToReport(const QString& title, const QString& description, const kv::chart::TChart& chart);
    // Whether report pages are offered: the windows show their "Append ... to report" buttons
    // only then.
    bool reportPagesOffered();
    // Asks for the print title; false on Cancel. Tests put their own in place of the input box.
    std::function<bool(QString& title)> askPrintTitle;
    // Chooses the printer and prints; tests print to a file instead.
    std::function<void(const GridIOUnit::TExportGrid& grid, const QString& title)> printGrid;
    // Project > Export > "Project File...": the open project's cases and variables in another
    // format (the export dialog's entries). With a case filter set, the user is warned first
    // that only the filtered cases are exported.
    void ExportDataClick();
    // Project > Export > "Coded Segments...": the export of coded segments to a new project,
    // with the data module's key filler on the export table while it runs.
    void CodedSegmentsClick();
    // Project > Export > "Documents...": every case's documents written to files; fromLog
    // re-runs a logged export with its options.
    void ExportDocumentsClick(bool fromLog);
    // Asks for the folder of exported documents (title, folder to start in); unset, a folder
    // dialog does. Tests put their own in place.
    std::function<QString(const QString& title, const QString& start)> chooseExportFolder;
    // Teamwork > Distribute > "Duplicate...": the export with only the current package kind.
    void Duplicate1Click();
    // The working copy of the package exports in the second work folder; false (the user was
    // told) when it could not be made.
    bool ExportToLPJ(const QString& fileName, bool skipConversion);
    // The reader package under fileName with the extension ".lpz".
    bool ExportToLPZ(const QString& fileName);
    // The export dialog: the chosen name and entry (counted from 1 in exportFilters()); an empty
    // name on Cancel.
    std::function<std::pair<QString, int>()> chooseExportFile;
    // The entries the export dialog offers now.
    QStringList exportFilters() const;
    // Opens a written file with the desktop's "open" action.
    std::function<void(const QString& file)> openFile;

    // Document quotations to the report pages: the selection (Document menu "Save Quote") and
    // the current coding (coding popup "Save Quote").
    void Savequote1Click();
    void SaveQuoteClick();
    // The document popup (right click in the document view), its items enabled and shown as
    // the Document menu's rules and the main menus say.
    QMenu* MemoPopup() const { return memoPopup_; }
    void MemoMenuPopup();
    // Shows the document popup at a point; tests put their own in place.
    std::function<void(QMenu*, const QPoint&)> memoPopupMenu;
    // The graphic popup: a right click on a picture of the document view selects it and offers
    // its placement, in the line or beside the text.
    QMenu* GraphicPopup() const { return graphicPopup_; }
    // Opening the graphic popup: its items are enabled while the document may be edited.
    void GraphicMenuPopup();
    // Places the picture selected in the document view, by the item's tag: 1 in the line,
    // 2 and 3 beside its paragraph with text on one or both sides, 4 and 5 on the page with
    // text above and below it or on both sides. Nothing when no picture is selected.
    void GraphicPosition(int tag);
    // Shows the graphic popup at a point; tests put their own in place.
    std::function<void(QMenu*, const QPoint&)> graphicPopupMenu;
    // "Find Similar": query by example on the selected text by sentences (2), paragraphs (1)
    // or documents (0), run at once and shown beside the main window.
    void Sentences1Click(int unit);
    // Query by example from a ready-made example and unit: run at once and shown beside the main
    // window, or (runNow false) shown modally for the user to adjust and run; a unit below 0
    // keeps the dialog's own.
    void FindSimilarText(const QString& example, int unit, bool runNow);
    // The coding bar's quote button: the current coding's quotation, else the selection's.
    void QuoteBtnClick();
    // Quotations of the grid view's selected rows, one page each; the number of pages added.
    int Savequote3Click();
    // Saves a picture as PNG, Windows bitmap or JPEG, by the filter chosen.
    void SavePicture(const QImage& picture);
    // Prints a picture on one page, landscape when it is wider than high.
    void PrintGraphic(const QImage& picture);
    // The picture save dialog: the chosen name and filter entry (1 PNG, 2 BMP, 3 JPEG); an
    // empty name on Cancel. Tests put their own in place of the file dialog.
    std::function<std::pair<QString, int>()> choosePictureFile;
    // Chooses the printer of a picture; false on Cancel. Tests print to a file instead.
    std::function<bool(QPrinter&)> choosePrinter;
    // The document view's zoom (Document > Zoom) and "Other...".
    void SetZoom(int percent);
    void ZOtherClick();
    // Opening the "Document" menu: its items' states.
    void EditMenuClick();
    // Asks for a text; false on Cancel. Tests answer through askTextHook.
    bool askText(const QString& caption, const QString& prompt, QString& value);
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> askTextHook;
    // Document > "Find..." and "Replace...": the find text taken from the view's selection, the
    // search going on through the following (or preceding) cases unless Alt was held down.
    void Searchtext1Click();
    void Replacetext1Click();
    TFindDialog* findDialog() const { return dlgFind_; }
    TFindDialog* replaceDialog() const { return dlgReplace_; }
    // The dialogs' buttons: Find Next of either dialog, Replace or Replace All, and closing.
    void ProcessFindDialog(TFindDialog* dialog);
    void dlgReplaceReplace(bool all);
    void dlgFindClose();
    // Document > Format > "Redact": the view's selection redacted.
    void RedactSelection2Click();
    // Codes > "Redact...": the "Redact document" dialog, made on first use and kept for the run.
    void Redact1Click();
    TRedactDlg& redactDlg();
    // Project > "Notes...": the project notepad beside the main window, made on first use.
    void Notepad1Click();
    TKeepNote* notepad() const { return notepad_; }
    // Codes > "Print Codebook...": the print-codebook dialog, centred on the window.
    void PrintCodeBookClick();
    // Document > Print > "Document && Codes...": the print-documents dialog with its code list
    // made again.
    void PrintDocBtnClick();

    // --- Keys, drops, the start screen and the program settings --------------------------------
    // The keys of the main window (it sees them before its controls); true when one ran a
    // command and is used up.
    bool FromKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Whether Ctrl was held at the window's last key event (the coding commands read it).
    bool CtrlKeyDown() const { return ctrlKeyDown_; }
    // Help > "AI Assistant...", F5 anywhere and F2: runs only when an AI engine is set up.
    void AIAssistantBtnClick();
    // Edit > "AI Assist" and the document's pop-up "AI Assist": 1 text summary, 2 bullet points,
    // 3 a question, about the whole document shown.
    void AIDocQuery(int task);
    // Variables > AI Operations: "Extract / Summarize..." and the text extractor.
    void Exrtract1Click();
    void InformationExtraction1Click();
    // The assistant itself, once an AI engine is set up; none exists in this version, so the
    // command does nothing unless one is installed here.
    std::function<void()> aiAssistant;
    // Files dropped on the window at a screen point: new cases over the case list, a new
    // document over the document view, a new picture over the picture.
    void DropFiles(const QStringList& files, const QPoint& globalPos);
    // Document > Document File > "Import...": the current document replaced by a file.
    void ImportDocumentClick();
    // The document open dialog of "Import..."; tests put their own in place. Empty on Cancel.
    std::function<QString()> chooseDocumentFile;
    // Replaces the current document by the converted file (asking first when it holds text).
    void ReplaceDocument(const QString& file, bool asked);
    // The start screen, made with the window and kept; shown by the first activation through
    // runStartScreen, which the program installs (unset, as in most tests, it is not shown).
    TIntroScreen& introScreen() { return *introScreen_; }
    std::function<int(TIntroScreen&)> runStartScreen;
    void ShowStartScreen();
    // Project > "Program Setup...": the settings dialog, its values stored after Ok.
    void Programsettings1Click();
    // The program settings as the dialog holds them for the whole run.
    TSettingDlg& settingDlg() { return *settingDlg_; }
    // Gives the windows the colours of a scheme.
    void ApplyColorScheme(const MainUnit::TColorScheme& scheme);
    // The messenger through which companion programs announce themselves.
    kv::ipc::ThvAppMessenger& messenger() { return *messenger_; }
    // "Warning!", shown while a companion program announced through the messenger runs.
    TStopWarning& stopWarning() { return *stopWarning_; }
    // A later start of the program handed its command line over: the project it names is
    // opened as if it had been named on this one's.
    void RunCommandLine(const QStringList& args);

signals:
    // The first step of the destructor: whoever hooked itself into the window lets go while it
    // is still whole (QObject::destroyed comes after the window's own parts are gone).
    void aboutToBeDestroyed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs one command of the window. A file or data error that the command lets escape is told
    // to the user and ends the command there: the program and the open project stay.
    void runCommand(const std::function<void()>& command);
    // Whether the current user's rights allow the command; says so when they do not. Checked
    // when the command runs, whatever state its menu item is in.
    bool mayRun(QAction* action);
    // Connects a menu or toolbar command through runCommand: f is a member of this window (or of
    // receiver) or a callable, given the action's checked state when it takes it.
    template <typename F>
    void onCommand(QAction* action, F f) {
        connect(action, &QAction::triggered, this, [this, f, action](bool checked) {
            if (!mayRun(action)) return;
            runCommand([&] {
                if constexpr (std::is_invocable_v<F, TMain*, bool>)
                    std::invoke(f, this, checked);
                else if constexpr (std::is_invocable_v<F, TMain*>)
                    std::invoke(f, this);
                else if constexpr (std::is_invocable_v<F, bool>)
                    f(checked);
                else
                    f();
            });
        });
    }
    template <typename R, typename F>
    void onCommand(QAction* action, R* receiver, F f) {
        connect(action, &QAction::triggered, receiver, [this, receiver, f, action](bool checked) {
            if (!mayRun(action)) return;
            runCommand([&] {
                if constexpr (std::is_invocable_v<F, R*, bool>)
                    std::invoke(f, receiver, checked);
                else
                    std::invoke(f, receiver);
            });
        });
    }
    void buildMenus();
    void buildPanels();
    void connectCaseCommands();
    void connectGridView();
    void connectVariableCommands();
    void connectImageViewer();
    void connectDocumentExtras();
    // Document > Format, the text view modes and the document's paste and key-release rules.
    void connectFormatCommands();
    // Runs a formatting dialog of the document view; marks the project modified when it changed
    // the document.
    void runFormatDialog(bool (TWPRichText::*dialog)());
    // "Fix Paragraphs" for the selection (0) or the shown document (1).
    void FixParagraphsInView(int mode);
    // Attaches to the current case the links of pasted text that other cases recorded.
    void recoverPastedLinks();
    int runDialog(QDialog* dialog);
    void logVariableCommand(const QString& code, const QString& options, const QString& details, int category);
    QWidget* buildPane(int id, const QString& caption, const QString& captionName, const QString& openName,
                       const QString& maxName, QWidget* content);
    void setItemVisible(const QString& name, bool visible);
    void setItemEnabled(const QString& name, bool enabled);
    // The companion commands run only where their programs can: otherwise disabled with a hint.
    void updateCompanionItems();
    // Lends the case table to the text-mining companion for the chosen variables, logged "AWO".
    // The content analysis: the codes offered (tree order, each with its category's name) and
    // every category name; the companion run on the case table or on the coded segments.
    struct ContentAnalysisCodes {
        QStringList codes;
        QStringList categories;
        QStringList categoryNames;
    };
    ContentAnalysisCodes contentAnalysisCodes();
    void writeAnalysisIndexName();
    void runSegmentAnalysis(const QString& program, const textmining::AnalysisChoice& chosen,
                            const QStringList& documents, const QStringList& additional, const QString& logText,
                            const ContentAnalysisCodes& codes);
    void runContentAnalysis(const QString& program, const textmining::AnalysisChoice& chosen, const QString& logText);
    void checkMode(const QString& name);
    void File1Click();
    void Help1Click();
    void openHelpLink(MainUnit::THelpLink link);
    void StatusBarResize();
    bool closeProjectForExit();
    // After a command that may have opened another project: folders, recent list and the case.
    void projectChanged();
    void connectMergeResult(TMergedHitDlg& dlg);
    void UpdateCaption();

    ProjectLifecycle* project_;
    QStringList exportFilters_;  // set while "Duplicate..." runs the export
    QStringList commandLine_;
    QHash<QString, QAction*> items_;
    QHash<QString, QMenu*> menus_;
    QSet<QString> modeHidden_;  // items the current menu mode hides, in lower case

    QToolBar* mainToolBar_ = nullptr;
    QSplitter* splitter1_ = nullptr;
    TSplitterWnd* leftPanel_ = nullptr;
    TCasesPane* cases_ = nullptr;
    TDocumentCoding* coding_ = nullptr;
    // The widgets of the codes pane, the coding bar and the margin, gathered while the panels
    // are built, for the coding made afterwards.
    std::unique_ptr<TCodingWidgets> codingWidgets_;
    // Whether the memo list shows its rows' every line; kept from one list to the next.
    bool memoListMultiLines_ = true;
    // The options of a logged content analysis while the command log runs it again.
    QString contentAnalysisLog_;
    TCodebookCommands* codebookCommands_ = nullptr;
    TCodeOperations* codeOperations_ = nullptr;
    TMemoTypeDlg* memoTypeDlg_ = nullptr;
    TReportDlg* reportDlg_ = nullptr;
    TQueryDlg* queryDlg_ = nullptr;
    TSpellConfigDlg* spellConfigDlg_ = nullptr;
    TSpellCheckDlg* spellCheckDlg_ = nullptr;
    TUnknownWordsDlg* unknownWordsDlg_ = nullptr;
    TCodeRetrieveDlg* codeRetrieveDlg_ = nullptr;
    TCodeSequenceForm* codeSequenceForm_ = nullptr;
    TSearchDlg* searchDlg_ = nullptr;
    bool searchDlgReset_ = true;
    TKeywordRetrievalDlg* keywordDlg_ = nullptr;
    bool keywordDlgReset_ = true;
    TQueryByExampleDlg* qbeDlg_ = nullptr;
    RetrievalChoices retrievalChoices_;
    bool qbeDlgReset_ = true;
    TSegmentationDlg* segmentationDlg_ = nullptr;
    TDocPortraitDlg* portrait_ = nullptr;
    TGridView* gridView_ = nullptr;
    QMenu* memoPopup_ = nullptr;
    void buildMemoPopup();
    QMenu* graphicPopup_ = nullptr;
    TMMEditDlg* mmEditDlg_ = nullptr;
    QWidget* docSplitter_ = nullptr;
    TMonitorDlg* monitorDlg_ = nullptr;
    // Loads the monitoring settings of a project just opened and checks its source; stops
    // watching when the project closed.
    void monitorProject(bool opened);
    QMenu* varPopup_ = nullptr;
    QMenu* recordPopup_ = nullptr;
    TImportDocDlg* importDocDlg_ = nullptr;
    TColorPaletteDlg* colorPaletteDlg_ = nullptr;
    // The variable a transformation command works on: the selected one, empty when there is none.
    QString transformedVariable();
    // Runs a transformation's dialog (run returns the changed variable, empty when nothing
    // changed) with the record to come back to and the undo copy ready, and shows the change.
    void runTransformation(const std::function<QString(bool& clearWordIndex)>& run);
    std::unique_ptr<CaseTableChange::TUndoSnapshot> variableUndo_;
    TGraphDlg* graphDlg_ = nullptr;
    TBarChartDlg* barChartDlg_ = nullptr;
    TCodeSelectionDlg* codeSelectionDlg_ = nullptr;
    TWordFreqDlg* wordFreqDlg_ = nullptr;
    TClassifyDocDlg* classifyDocDlg_ = nullptr;
    TPythonDlg* pythonDlg_ = nullptr;
    TAIAssistant* ai_ = nullptr;
    std::unique_ptr<TMainWindowServices> services_;
    TDM* dm_ = nullptr;
    int precision_ = 1;
    // Find and replace.
    void connectFindCommands();
    bool FindNextOneInNewCase(const QString& pattern, const richtext::FindOptions& options);
    TFindDialog* dlgFind_ = nullptr;
    TFindDialog* dlgReplace_ = nullptr;
    TRedactDlg* redactDlg_ = nullptr;
    TKeepNote* notepad_ = nullptr;
    // An open notepad's text goes into the project before it is saved or closed; hide also closes
    // the window (another project is about to open).
    void storeNotepad(bool hide);
    bool allCases_ = true;
    int replaceCount_ = 0;
    QWidget* rightPanel_ = nullptr;
    QList<TPane*> panes_;
    MainUnit::TPaneState paneState_;
    QLabel* status_[3] = {nullptr, nullptr, nullptr};
    QTimer* savingPrompt_ = nullptr;
    // The open project asks its users to log on.
    bool userLogon_ = false;
    qint64 logOnTime_ = 0;  // when the current coder logged on (ms since the epoch)
    bool activating_ = false;
    int leftWidth_ = 200;  // the left panel's width, also while it is hidden
    int codePanelWidth_ = 150;
    bool dateBackup_ = true;
    int promptEveryMinutes_ = 30;
    int activeArea_ = 0;
    bool canCode_ = false, canEditCodebook_ = false;
    TCaptionColors captionColors_;
    // Kept as read until the windows that change them exist, so that closing writes them back.
    int languageSetting_ = 9;
    bool ctrlKeyDown_ = false;
    TSettingDlg* settingDlg_ = nullptr;
    TIntroScreen* introScreen_ = nullptr;
    kv::ipc::ThvAppMessenger* messenger_ = nullptr;
    TStopWarning* stopWarning_ = nullptr;
    bool handleAppEvent(QObject* watched, QEvent* event);
    void createPeriphery();
    // The command line's project, case, variable and coding; true when no project was named
    // (or the named file is missing), so that the start screen may show.
    bool runCommandLine(const QStringList& args);
    int exportFormat_ = 4;
    QString pictureFolder_;
};
