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
class QGridLayout;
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

namespace services {
class CodePicker;
class GridOutput;
class Navigation;
class ProjectContext;
class ReportPages;
}  // namespace services

// The main window's side of link retrieval that no other window shares: the search's source, the
// hyperlink commands on a hit's passage, the mapping dialog and the timeline page.
class LinkRetrievalHost {
public:
    virtual ~LinkRetrievalHost();
    // The cases and links a search reads; null when no project is open.
    virtual std::unique_ptr<LinkRetrievalFrm::LinkSource> NewSource() = 0;
    // Called after every search: what the search kept in memory is let go.
    virtual void SearchDone() = 0;
    // The link editor and the link removal of the main window, on a hit's passage: the link text
    // after editing (empty when nothing changed), and whether the link went.
    virtual QString EditLink(const LinkRetrievalFrm::LinkHit& hit) = 0;
    virtual bool DeleteLink(const LinkRetrievalFrm::LinkHit& hit) = 0;
    // Follows a link as a click on it in the document view does (a place opens on the map).
    virtual void FollowLink(const QString& link) = 0;
    // "Map items": the grid's places handed to the mapping dialog.
    virtual void MapItems(TLinkRetrievalDlg& dlg) = 0;
    // Appends a timeline page to the report pages.
    virtual void AppendTimeline(const QString& title, const QString& text) = 0;
};

class TLinkRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    // The shared services the dialog uses.
    struct Services {
        services::GridOutput& grid;
        services::ReportPages& report;
        services::Navigation& navigation;  // a hit's passage shown
        services::CodePicker& codes;
        services::ProjectContext& project;  // the codebook's codes and their categories
        LinkRetrievalHost& host;
    };
    // What the dialog shows of the open project, and where its files go.
    struct Setup {
        QStringList documentVariables;  // document and image variables
        QStringList variables;          // other case variables
        QString currentDocumentVariable;
        QString workFolder;  // where "temp.kmz" and the pictures of an export go
        QString iconFolder;  // the user's placemark icons
        kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
    };
    TLinkRetrievalDlg(const Services& services, Setup setup, QWidget* parent = nullptr);
    ~TLinkRetrievalDlg() override;

    // Runs the dialogs this one opens; unset, they run modally.
    std::function<int(QDialog*)> execDialog;
    // Chooses a file to save; the chosen filter entry (from 1) in filterIndex. Empty on Cancel.
    std::function<QString(const QString& filter, int& filterIndex)> chooseSaveFile;
    // Chooses a KML or KMZ file to read a place from; empty on Cancel.
    std::function<QString()> chooseKmlFile;
    // Opens a written file with the program the desktop associates with it.
    std::function<void(const QString& file)> openFile;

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
    const Setup& setup() const { return setup_; }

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
    // The two pages, each group of the first in its own function.
    void buildCriterionPage();
    QWidget* buildLinkTypes(QWidget* page);
    QWidget* buildDocuments(QWidget* page);
    QWidget* buildCodes(QWidget* page);
    void buildTextCondition(QWidget* conditions, QGridLayout* form);
    void buildDateCondition(QWidget* conditions, QGridLayout* form);
    void buildAreaCondition(QWidget* conditions, QGridLayout* form);
    void buildHitsPage();
    void fillGrid();
    void setGridButtons();
    int hitOfRow(int row) const;
    int runDialog(QDialog* dialog);
    // Moves the main window to a hit's passage or coding; false when it could not.
    bool goTo(const LinkRetrievalFrm::LinkHit& hit);
    // The category of a code (empty when it has none).
    QString categoryOf(const QString& code) const;

    Services services_;
    Setup setup_;
    QVector<LinkRetrievalFrm::LinkHit> hits_;
    LinkRetrievalFrm::GridLayout layout_;
    QString lastKey_;
    bool searching_ = false;
    bool activated_ = false;
    std::optional<std::pair<int, LinkRetrievalFrm::LinkHit>> deleted_;
    std::unique_ptr<TExportToGoogleDlg> exportDlg_;
};
