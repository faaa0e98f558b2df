#pragma once

// What the windows ask of the program around them, declared once below every window family and
// implemented once by the main window. A window takes the few services it uses as references;
// tests hand it recording fakes. Nothing here knows any window.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "textmining/CompanionHandOver.h"

class ProjectLifecycle;
class QImage;
class QListWidget;
class QPixmap;
class QTableView;
class QWidget;
class TAdsTable;

namespace codebook {
class Codebook;
}

namespace FilterEx {
class SavedQueryStore;
}

namespace kv::chart {
class TChart;
}

namespace richtext {
class RichText;
}

namespace services {

// A result grid written out: to a file, to paper, to the report pages, to the clipboard.
class GridOutput {
public:
    virtual ~GridOutput();
    // The save dialog of tables; the file written, empty on Cancel or failure (told).
    virtual QString SaveGrid(const QString& title, QTableView* grid) = 0;
    virtual void PrintGrid(const QString& title, QTableView* grid) = 0;
    virtual void AppendGridToReport(const QString& title, const QString& description, QTableView* grid) = 0;
    virtual void CopyGrid(QTableView* grid) = 0;
};

// The main window brought to a place of the project. Each returns false when the place cannot
// be shown (no such case, variable or text).
class Navigation {
public:
    virtual ~Navigation();
    virtual bool GoToCase(quint32 record) = 0;
    virtual bool GoToVariable(quint32 record, const QString& variable) = 0;
    // Selects length characters from start of the variable's document in that case.
    virtual bool GoToPassage(quint32 record, const QString& variable, int start, int length) = 0;
    // Selects a coding of the variable's document in that case.
    virtual bool GoToCoding(quint32 record, const QString& variable, const QString& codingName) = 0;
};

// The code-selection buttons beside a window's code list.
class CodePicker {
public:
    virtual ~CodePicker();
    // The code-selection tree loaded with the list's ticks, which go back on OK.
    virtual bool PickCodes(QWidget* parent, QListWidget* codes) = 0;
    // "Select codes on frequency/case occurrence" over the ticked documents of documents.
    virtual bool PickCodesByFrequency(QListWidget* documents, QListWidget* codes) = 0;
};

// The report pages ("Pagehold").
class ReportPages {
public:
    virtual ~ReportPages();
    // Whether the report pages are offered: windows show their report buttons only then.
    virtual bool Offered() = 0;
    // A rich-text page of the given kind. Without an open project nothing is added; a failure
    // is told and adds nothing.
    virtual void AppendRtf(const QString& title, const QString& description, int pageKind, const QByteArray& rtf) = 0;
};

// "Run an AI Query on the table below".
class AiTableQuery {
public:
    virtual ~AiTableQuery();
    // An AI engine is set up and the user may ask; without one the button stays disabled.
    virtual bool CanAsk() = 0;
    // Why the question cannot be asked now (empty when it can).
    virtual QString WhyNotAsk() = 0;
    // Asks the user's question about the rows the grid shows; the reply may hide rows.
    virtual void AskAboutTable(QTableView* grid, const QString& caption) = 0;
};

// "Run Lexmetra on retrieved segments": a result grid handed to the text-mining companion.
class CompanionHandOver {
public:
    virtual ~CompanionHandOver();
    // The companion can run and the user may use it.
    virtual bool CanHandOver() = 0;
    // Why the grid cannot be handed over now (empty when it can).
    virtual QString WhyNotHandOver() = 0;
    // Writes the grid's file set, runs the companion on it and waits until it ends, then deletes
    // the files. False when nothing was handed over (the user was told why).
    virtual bool HandOverGrid(const textmining::HandOverGrid& grid, int textColumn1, int textColumn2) = 0;
};

// What a window may read of the open project.
class ProjectContext {
public:
    virtual ~ProjectContext();
    virtual ProjectLifecycle& Session() = 0;
    virtual const codebook::Codebook& Codebook() = 0;
    virtual QString CurrentUser() = 0;
    // The user's rights string, one "0"/"1" per right (from 1).
    virtual QString Rights() = 0;
    // Whether the rights allow the main window's command of that name.
    virtual bool MayRun(const QString& command) = 0;
    // Whether the current user may code documents, and may change the codebook.
    virtual bool MayCode() = 0;
    virtual bool MayEditCodebook() = 0;
    // The open project's name (its file without folder and extension); empty without one.
    virtual QString ProjectName() = 0;
};

// A pass over the open project's cases. The views that follow the current case hold still while
// it moves, and afterwards the case table is back on the record it was on.
class CasePass {
public:
    using Visit = std::function<bool(quint32 record, int index, int count)>;
    virtual ~CasePass();
    // Every record of table in its order (the filter applies); visit returning false ends the
    // pass. The number of records visited.
    virtual int Walk(TAdsTable& table, const Visit& visit) = 0;
    // Every case of the open project, the shown document's edits stored first, under the
    // progress window labelled message; Stop ends the pass. False when it did not reach every
    // case (no project, Stop, or visit ended it).
    virtual bool ForEachCase(const QString& message, const Visit& visit) = 0;
};

// The case the main window shows.
class CurrentCase {
public:
    virtual ~CurrentCase();
    // Its record number; 0 without one.
    virtual quint32 Record() = 0;
    // The document variable shown; empty without one.
    virtual QString DocumentVariable() = 0;
    // The case's description as the case list shows it.
    virtual QString Description() = 0;
    // The shown document's edits written into the case, before a command reads the table.
    virtual void StoreEdits() = 0;
    // The case shown again after a command changed it in the table.
    virtual void Refresh() = 0;
};

// The document the main window shows, and its coding stripes.
class ShownDocument {
public:
    virtual ~ShownDocument();
    // The shown document's text model; null when no document view is there.
    virtual richtext::RichText* Document() = 0;
    // The coding stripes and marks drawn again after codings changed.
    virtual void RedrawCodings() = 0;
};

// A picture or chart a window drew, written out: to a file, to paper, to the report pages.
class PictureOutput {
public:
    virtual ~PictureOutput();
    // The save dialog of pictures: PNG, Windows bitmap or JPEG by the filter chosen.
    virtual void SavePicture(const QImage& picture) = 0;
    // One page, landscape when the picture is wider than high.
    virtual void PrintPicture(const QImage& picture) = 0;
    virtual void AppendPictureToReport(const QString& title, const QString& description, const QPixmap& picture) = 0;
    // False when the chart could not be added (the user was told).
    virtual bool AppendChartToReport(const QString& title, const QString& description, const kv::chart::TChart& chart) = 0;
};

// The open project's command log.
class CommandLog {
public:
    virtual ~CommandLog();
    // One entry: the command's code, its options and details, and the log category.
    virtual void KeepLog(const QString& code, const QString& options, const QString& details, int category) = 0;
};

// Panel 1 of the main window's status bar.
class StatusLine {
public:
    virtual ~StatusLine();
    virtual void ShowInfo(const QString& text) = 0;
};

// The program's bar chart of a table of items: labels, values in tenths, their total, whether
// the values are percentages, the title.
class TableChart {
public:
    virtual ~TableChart();
    virtual void ShowBarChart(const QStringList& labels, const QVector<int>& tenths, int total, bool percent,
                              const QString& title) = 0;
};

// The open project's saved queries.
class SavedQueries {
public:
    virtual ~SavedQueries();
    // Null without an open project.
    virtual FilterEx::SavedQueryStore* Store() = 0;
};

// The services a window is constructed with.
struct WindowServices {
    GridOutput& grid;
    Navigation& navigation;
    CodePicker& codes;
    ReportPages& report;
    AiTableQuery& ai;
    CompanionHandOver& companion;
    ProjectContext& project;
    CasePass& cases;
    CurrentCase& current;
    StatusLine& status;
    TableChart& chart;
    SavedQueries& queries;
    PictureOutput& pictures;
    CommandLog& log;
    ShownDocument& document;
};

// A grid as the hand-over reads it: row 0 the titles, then every row of the model; hidden and
// zero-width columns are marked so that they are left out.
textmining::HandOverGrid HandOverGridOf(const QTableView& grid);

}  // namespace services
