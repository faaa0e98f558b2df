#pragma once

// "Link Retrieval": lists the project's hyperlinks that meet the conditions of the "Criterion"
// page in the grid of the "Search Hits" page. From the grid the user goes to a linked passage,
// drops rows, saves, prints or reports the grid, exports the places to KML or KMZ, hands them to
// the mapping dialog and draws the dated links on a timeline. The search, the filters, the export and the timeline's logic live in
// the geo library; this window gathers the conditions and shows the rows.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "geo/LinkRetrieval.h"
#include "platform/runtime/FormatSettings.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTableWidget;
class QToolButton;
class TExportToGoogleDlg;
class TLinkRetrievalDlg;
class TLongitudeEditor;

// What the dialog needs of the open project and the main window.
struct LinkRetrievalServices {
    // The cases and links a search reads; null when no project is open.
    std::function<std::unique_ptr<LinkRetrievalFrm::LinkSource>()> newSource;
    // Called after every search: what the search kept in memory is let go.
    std::function<void()> searchDone;
    QStringList codes;              // the codebook's codes, in tree order
    QStringList documentVariables;  // document and image variables
    QStringList variables;          // other case variables
    QString currentDocumentVariable;
    // Moves the main window to a hit's passage; false when it could not.
    std::function<bool(const LinkRetrievalFrm::LinkHit& hit)> goTo;
    // The link editor and the link removal of the main window, on a hit's passage: the link
    // text after editing (empty when nothing changed), and whether the link went.
    std::function<QString(const LinkRetrievalFrm::LinkHit& hit)> editLink;
    std::function<bool(const LinkRetrievalFrm::LinkHit& hit)> deleteLink;
    // "Select codes": the code tree ticks the codes of the list.
    std::function<void(QListWidget* codes)> selectCodes;
    // Follows a link as a click on it in the document view does (a place opens on the map).
    std::function<void(const QString& link)> followLink;
    // The category of a code (empty when it has none).
    std::function<QString(const QString& code)> categoryOf;
    std::function<void(const QString& title, QTableView* grid)> saveTable;
    std::function<void(const QString& title, QTableView* grid)> printTable;
    std::function<void(const QString& title, QTableView* grid)> appendTable;
    bool reportPages = true;
    // Appends a timeline page (type 8) to the report pages.
    std::function<void(const QString& title, const QString& text)> appendTimeline;
    // Chooses a file to save; the chosen filter entry (from 1) in filterIndex. Empty on Cancel.
    std::function<QString(const QString& filter, int& filterIndex)> chooseSaveFile;
    // Chooses a KML or KMZ file to read a place from; empty on Cancel.
    std::function<QString()> chooseKmlFile;
    // Opens a written file with the program the desktop associates with it.
    std::function<void(const QString& file)> openFile;
    // "Map items": the grid's places handed to the mapping dialog.
    std::function<void(TLinkRetrievalDlg& dlg)> mapItems;
    // Runs the dialogs this one opens; unset, they run modally.
    std::function<int(QDialog*)> execDialog;
    QString workFolder;  // where "temp.kmz" and the pictures of an export go
    QString iconFolder;  // the user's placemark icons
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

class TLinkRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLinkRetrievalDlg(LinkRetrievalServices services, QWidget* parent = nullptr);
    ~TLinkRetrievalDlg() override;

    QTabWidget* Notebook = nullptr;
    std::array<QCheckBox*, 6> LType{};
    QListWidget* MemoList = nullptr;
    QRadioButton* inText = nullptr;
    QRadioButton* inCodeMarks = nullptr;
    QRadioButton* inBoth = nullptr;
    QCheckBox* WithCode = nullptr;
    QListWidget* CodeList1 = nullptr;
    QPushButton* SelectCode = nullptr;
    QCheckBox* CurrentCase = nullptr;
    QCheckBox* WithText = nullptr;
    QLineEdit* TextToSearch = nullptr;
    QCheckBox* isCaseSensitive = nullptr;
    QCheckBox* isWholeWord = nullptr;
    QCheckBox* WithDate = nullptr;
    QComboBox* DateOperator = nullptr;
    QDateTimeEdit* Date1 = nullptr;
    QLabel* AndLabel = nullptr;
    QDateTimeEdit* Date2 = nullptr;
    QCheckBox* inArea = nullptr;
    QLineEdit* Radius = nullptr;
    QToolButton* DistanceType = nullptr;  // "kilometers" (tag 0) / "miles" (tag 1)
    QLineEdit* GLatitude = nullptr;
    QLineEdit* GLongitude = nullptr;
    QPushButton* GLatBtn = nullptr;
    QPushButton* GLongBtn = nullptr;
    QPushButton* ImportKMZ = nullptr;
    QPushButton* SearchGIS = nullptr;
    QCheckBox* AddCodedText = nullptr;
    QCheckBox* AddComment = nullptr;
    QListWidget* VarList = nullptr;
    QPushButton* RunBtn = nullptr;

    QTableWidget* HitGrid = nullptr;
    QToolButton* DelBtn = nullptr;
    QToolButton* LinkEdit = nullptr;
    QToolButton* LinkDelete = nullptr;
    QToolButton* TimeLineBtn = nullptr;
    QToolButton* GoogleBtn = nullptr;
    QToolButton* GeovantBtn = nullptr;
    QToolButton* SaveBtn2 = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* SaveToReport = nullptr;
    QCheckBox* isMultiLines = nullptr;
    TLongitudeEditor* LongitudeEditor = nullptr;

    // The conditions as the controls show them.
    LinkRetrievalFrm::Criteria criteria() const;
    const QVector<LinkRetrievalFrm::LinkHit>& hits() const { return hits_; }
    const LinkRetrievalFrm::GridLayout& layoutOfGrid() const { return layout_; }
    // What the dialog was given; tests put their own file choosers and opener in place.
    LinkRetrievalServices& services() { return services_; }

    // The first activation: the lists filled, the tagged controls restored.
    void FormActivate();
    void RefreshButtons();
    void RunBtnClick();
    void HitGridSelectCell(int row);
    void DelBtnClick();
    // "Edit hyperlink" and "Delete hyperlink" of the selected row.
    void LinkEditClick();
    void LinkDeleteClick();
    // Ctrl+Z: the row deleted last comes back.
    void RestoreDeletedRow();
    // "Export to a Google Earth KMZ file".
    void GoogleBtnClick();
    // "Create a timeline".
    void TimeLineBtnClick();
    // "Map items".
    void GeovantBtnClick();
    // "Save retrieved text to disk".
    void SaveBtn2Click();
    // "Search or import geographic locations": a place of the location lists becomes the centre.
    void SearchGISClick();
    // "Import location from a KML or KMZ file".
    void ImportKML();
    // Coordinates from KML text into the two boxes; false when the text holds none.
    bool PasteKml(const QString& text);
    void LinkTypesDoubleClick();
    void SelectCodeClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void fillGrid();
    void setGridButtons();
    int hitOfRow(int row) const;
    int runDialog(QDialog* dialog);

    LinkRetrievalServices services_;
    QVector<LinkRetrievalFrm::LinkHit> hits_;
    LinkRetrievalFrm::GridLayout layout_;
    QString lastKey_;
    bool searching_ = false;
    bool activated_ = false;
    std::optional<std::pair<int, LinkRetrievalFrm::LinkHit>> deleted_;
    std::unique_ptr<TExportToGoogleDlg> exportDlg_;
};
