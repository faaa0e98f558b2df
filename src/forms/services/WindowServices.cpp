/*
 * Anchors the service interfaces by defining their destructors here, and copies a table view into
 * the plain grid the text-mining companion takes.
 */
#include "forms/services/WindowServices.h"

#include <QAbstractItemModel>
#include <QTableView>

namespace services {

GridOutput::~GridOutput() = default;
Navigation::~Navigation() = default;
CodePicker::~CodePicker() = default;
ReportPages::~ReportPages() = default;
AiTableQuery::~AiTableQuery() = default;
CompanionHandOver::~CompanionHandOver() = default;
ProjectContext::~ProjectContext() = default;
CasePass::~CasePass() = default;
CurrentCase::~CurrentCase() = default;
StatusLine::~StatusLine() = default;
TableChart::~TableChart() = default;
SavedQueries::~SavedQueries() = default;
PictureOutput::~PictureOutput() = default;
ShownDocument::~ShownDocument() = default;
CommandLog::~CommandLog() = default;

// Without a model the result has no rows at all, not even the titles. Otherwise titles, widths and
// hidden marks are gathered in one loop, so all three share the model's column index.
textmining::HandOverGrid HandOverGridOf(const QTableView& grid) {
    textmining::HandOverGrid out;
    const QAbstractItemModel* model = grid.model();
    if (!model) return out;
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c) {
        titles << model->headerData(c, Qt::Horizontal).toString();
        out.widths << grid.columnWidth(c);
        out.hidden << grid.isColumnHidden(c);
    }
    // The titles take row 0, so model row r lands in cells[r + 1]: 3 model rows give 4 rows.
    out.cells << titles;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model->columnCount(); ++c) row << model->index(r, c).data().toString();
        out.cells << row;
    }
    return out;
}

}  // namespace services
