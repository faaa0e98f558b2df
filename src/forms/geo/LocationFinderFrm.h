#pragma once

// "Date and Location Extractor": searches the documents of every case for dates and for places
// of the user's location lists, one paragraph or sentence at a time, and lists each unit naming
// one as a hit. On the hits page the user corrects a hit's date and places, chooses among
// candidate places, and codes the hits, attaching to each new coding a geographic link (place,
// coordinates and date) or a time link. The pass, the edits and the coding rules live in the geo
// library; this window gathers the options and shows the hits.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "geo/LocationFinder.h"
#include "platform/runtime/FormatSettings.h"
#include "retrieval/text/TextRetrieval.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QMenu;
class QPoint;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;
class THitList;
class TSearchGISDlg;

// What the extractor needs of the open project and the main window.
struct LocationFinderServices {
    // The cases a search reads; null when no project is open.
    std::function<std::unique_ptr<TextRetrievalFrm::TextRetrievalSource>()> newSource;
    QStringList documentVariables;
    QString currentDocumentVariable;
    // The codebook's codes, in tree order.
    std::function<QStringList()> codes;
    // The main window's side of coding the hits of a hit list; unit() is 1 for paragraphs and 2
    // for sentences, as the hits were found.
    std::function<std::unique_ptr<HitList::CodingService>(THitList& hits, std::function<int()> unit)> newCodingService;
    // The current case's identifier ("R3C_N0"), and a link row for a coding's key.
    std::function<QString()> caseId;
    std::function<void(const QString& caseId, const QString& key, const QString& link)> appendLink;
    // After codings were made: the main window's margin and links shown again.
    std::function<void()> codingDone;
    // "Define new code": the name of the code defined, empty on Cancel.
    std::function<QString(QWidget* parent)> defineCode;
    // Whether the document view holds a selection, and the quote of it appended to the report
    // pages under the title and the information lines.
    std::function<bool()> viewHasSelection;
    std::function<void(const QString& title, const QString& info)> appendQuote;
    bool reportPages = true;
    bool canCode = true;
    // "Search table": the word cloud of the hits' "Text" column, wired to the button.
    std::function<void(QToolButton* button, QWidget* window, QTableWidget* grid)> wireCloudButton;
    // "Run an AI Query on the table below".
    std::function<void(QTableWidget* grid)> aiQuery;
    // Runs the dialogs this one opens; unset, they run modally.
    std::function<int(QDialog*)> execDialog;
    QString placemarkFolder;
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

class TLocationFinderDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLocationFinderDlg(LocationFinderServices services, QWidget* parent = nullptr);
    ~TLocationFinderDlg() override;

    // Whether new codings get tags: the toggle's state, kept for the whole run of the program.
    static bool TagNewCodings;

    QTabWidget* Notebook = nullptr;
    // "Search Expression".
    QListWidget* MemoList = nullptr;
    QComboBox* SearchUnit = nullptr;
    QCheckBox* UncodedBtn = nullptr;
    QCheckBox* isDate = nullptr;
    QRadioButton* isMDY = nullptr;
    QRadioButton* isDMY = nullptr;
    QRadioButton* isYMD = nullptr;
    QCheckBox* isSingleYear = nullptr;
    QSpinBox* FromDate = nullptr;
    QSpinBox* ToDate = nullptr;
    QCheckBox* isLocation = nullptr;
    QComboBox* LocationType = nullptr;
    QPushButton* ImportShapefile = nullptr;
    QPushButton* RunBtn = nullptr;
    // "Search Hits".
    QTableWidget* HitGrid = nullptr;
    QComboBox* CodeList2 = nullptr;
    QToolButton* CodeBtn = nullptr;
    QToolButton* codeallbtn = nullptr;
    QToolButton* CodeBtn2 = nullptr;
    QToolButton* CodeAllBtn2 = nullptr;
    QToolButton* TagBtn = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* QuoteBtn = nullptr;
    QToolButton* isMultiLines = nullptr;
    QToolButton* WordCloudBtn = nullptr;
    QToolButton* AIQueryBtn = nullptr;
    QWidget* DateEditorPanel = nullptr;
    QDateEdit* DateEditor = nullptr;
    QPushButton* DeleteDateBtn = nullptr;
    QWidget* LocationEditorPanel = nullptr;
    QComboBox* LocationEditor = nullptr;
    QPushButton* btnLocation = nullptr;
    QMenu* PopupMenu2 = nullptr;

    THitList& hits() { return *hits_; }
    TSearchGISDlg& searchDialog() { return *search_; }
    LocationFinderServices& services() { return services_; }
    LocationFinder::MultiMode multiMode() const { return mode_; }

    // The first activation: the lists filled, the search page shown.
    void FormActivate();
    void RefreshButtons();
    void LocationTypeChange();
    void RunBtnClick();
    // A hit was selected: the editors show its date and places.
    void ShowHitEditors();
    void UpdateButtons();
    // tagging: the buttons that attach tags.
    void CodeBtnClick(bool tagging);
    void CodeAllBtnClick(bool tagging);
    void DelBtnClick();
    void ReviewMultipleLocations();
    void DefineNewCode();
    void QuoteBtnClick();
    // The location menu, on the entry picked in the location editor.
    void LocationEditorPick();
    void RemoveOtherClick();
    void DeleteSelectedClick();
    void SelectClick();
    void DeleteAllClick();
    void DisambiguateClick();
    // The date editor's date goes into the hit; "Delete Date" empties it.
    void DateEditorChange();
    void DeleteDateClick();
    // A right click on the grid: the location menu over "Location", "Copy to clipboard"
    // elsewhere.
    void GridContextMenu(const QPoint& at);
    // Opens a popup menu (tests replace it to pick an item).
    std::function<void(QMenu*, const QPoint&)> popupMenu;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSearchPage(QWidget* page);
    void buildHitsPage(QWidget* page);
    LocationFinder::ExtractorQuery query() const;
    int column(const QString& title) const;
    int currentRow() const;
    QString pickedEntry() const;
    // Applies an edit of the rows: changed rows are rewritten, emptied hits leave the list.
    void applyRows(const HitList::Rows& rows, const QVector<int>& changed);
    LocationFinder::TagServices tagServices(bool tagging) const;
    int runDialog(QDialog* dialog);

    LocationFinderServices services_;
    TSearchGISDlg* search_ = nullptr;
    THitList* hits_ = nullptr;
    std::unique_ptr<HitList::CodingService> coding_;
    int resultUnit_ = 1;
    QStringList resultVars_;
    LocationFinder::MultiMode mode_ = LocationFinder::MultiMode::None;
    bool activated_ = false;
    bool showing_ = false;
};

// "Autocoding and tagging": how "code all" treats hits with several places.
class TCodeAndLinkDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCodeAndLinkDlg(int hitsWithSeveralPlaces, QWidget* parent = nullptr);
    QLabel* Label = nullptr;
    // "Do not code those hits", "Code without a geotag", "Review and select location",
    // "Attach a code for each location".
    QRadioButton* Choice[4] = {};
    QPushButton* OkBtn = nullptr;
    // 0 to 3, as the choices are listed.
    int choice() const;
};

// "Select location": the places of a hit, ticked; the unticked ones leave it.
class TSelectLocationDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSelectLocationDlg(const QStringList& places, QWidget* parent = nullptr);
    QListWidget* LocationList = nullptr;
    QPushButton* OkBtn = nullptr;
    void CheckAll(bool checked);
    // Ticks only the selected line.
    void CheckOnly();
    QStringList unchecked() const;
};
