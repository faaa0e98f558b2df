#pragma once

// The block every retrieval window repeats, held once: the saved queries of the window's type,
// the opening with the options of a logged run, the hit list with the coding service behind it,
// and the commands on the result table (save to disk, print, append to the report). A window
// holds one frame, built on its own widgets; the frame knows nothing of what a query means.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "forms/textmining/ClassifyFrm.h"
#include "retrieval/coding/HitList.h"

class DataModuleWindow;
class TDocumentCoding;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;
class THitList;
class TQueryDlg;
namespace Classification {
class HitSource;
}
namespace services {
class GridOutput;
}

class TRetrievalFrame : public QObject {
    Q_OBJECT
public:
    // What the window hands the frame once.
    struct Setup {
        // The type character of the window's saved queries.
        QChar queryType;
        // The title of the table when it is saved, printed and appended to the report.
        QString saveTitle;
        QString printTitle;
        QString reportTitle;
    };
    // The window's side of its saved queries: what describes and holds the current query, and
    // how a saved one goes back into the controls (its text may be damaged: a reader that
    // cannot use it throws, and the frame tells the user).
    struct QueryText {
        std::function<QString()> description;
        std::function<QString()> content;
        std::function<void(const QString& content)> apply;
    };

    // window owns the frame; grid is the window's result table. descriptions asks the user for
    // a report page's title and description (with Shift on the report command).
    TRetrievalFrame(QWidget& window, QTableWidget* grid, Setup setup, services::GridOutput& output,
                    TQueryDlg& queries, DataModuleWindow& descriptions);
    ~TRetrievalFrame() override;

    // The window's hit list, made on the grid; the frame owns the coding service behind it.
    THitList& makeHitList(HitList::Traits traits);
    void setHitService(std::unique_ptr<HitList::CodingService> service);
    THitList& hits() const;

    // The hit list's coding commands, for a user who may code (mayCode is asked each time): the
    // current hit with the code, the marks of the shown document drawn again; every hit, the
    // hits' variable read from variableColumn (-1: the only one of docVars). What codeAllHits
    // returns is the number of hits coded.
    void attachCoding(std::function<bool()> mayCode, TDocumentCoding& coding);
    void codeCurrentHit(const QString& code);
    int codeAllHits(const QString& code, const QStringList& docVars, int variableColumn);

    // The columns the classification panel reads of the hits: the hidden locator, the text (or
    // one of the panel's own text sources) and the case.
    struct ClassifyColumns {
        int locator = 0;
        int text = 0;
        int caseColumn = 0;
    };
    // The classification panel docked in host under the hits, shown while button is down.
    // documentText is the text of the document the main window shows; columns is asked each
    // time the panel opens (a window may show its hits page first).
    void attachClassifyPanel(ClassifyServices services, QToolButton* button, QWidget* host,
                             std::function<QString()> documentText, std::function<ClassifyColumns()> columns);
    TClassifyDlg& classifyPanel() const { return *classify_; }
    // The panel follows the button: opened on the hits, or closed.
    void classifyToggled();

    // Saved queries: the window's Save and Load buttons, and what they read and write. The
    // buttons' states follow refreshQueryButtons; afterSave runs after a query was saved.
    void attachQueryButtons(QToolButton* save, QToolButton* load, QueryText text, std::function<void()> afterSave);
    // Save needs a runnable query and the project's store; Load a stored query of this type.
    void refreshQueryButtons(bool runnable);
    void saveQuery();
    // False when the user chose nothing or the saved text could not be read (told).
    bool loadQuery();

    // A logged run opened again: the window is brought up on its first page, the logged option
    // lines go into the controls through apply, and focus goes to the run button.
    void openWithLoggedRun(QTabWidget* pages, QWidget* runButton,
                           const std::function<void(const QStringList& options)>& apply);
    // The logged option lines into the controls of a window its caller shows.
    void applyLoggedRun(const std::function<void(const QStringList& options)>& apply);

    // The result table to disk, to paper, to the report pages (with Shift held, when
    // askOnShift, the user edits the title and description first).
    void saveTable();
    void printTable();
    void appendTableToReport(const QString& description, bool askOnShift);

private:
    QWidget& window_;
    QTableWidget* grid_;
    Setup setup_;
    services::GridOutput& output_;
    TQueryDlg& queries_;
    DataModuleWindow& descriptions_;
    QPointer<THitList> hits_;
    std::unique_ptr<HitList::CodingService> service_;
    std::function<bool()> mayCode_;
    TDocumentCoding* coding_ = nullptr;
    TClassifyDlg* classify_ = nullptr;
    QToolButton* classifyButton_ = nullptr;
    QWidget* classifyHost_ = nullptr;
    std::unique_ptr<Classification::HitSource> classifyHits_;
    std::function<ClassifyColumns()> classifyColumns_;
    QToolButton* saveQuery_ = nullptr;
    QToolButton* loadQuery_ = nullptr;
    QueryText queryText_;
    std::function<void()> afterSave_;
};
