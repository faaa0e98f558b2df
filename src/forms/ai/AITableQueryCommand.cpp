// The AI table query as the result grids run it: the menu under the grid's AI button, the
// question dialog, the rows sent as numbered blocks, and the row filter the answer drives.

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTableView>

#include <exception>

#include "ai/AITableQuery.h"
#include "ai/AITransform.h"
#include "core/KMiscMessages.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AIQueryTableFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/services/WindowServices.h"

namespace {

// Rows are tested first so that setRowHidden is called just for those that are hidden.
void ShowAllRows(QTableView& grid) {
    const int rows = grid.model()->rowCount();
    for (int r = 0; r < rows; ++r)
        if (grid.isRowHidden(r)) grid.setRowHidden(r, false);
}

bool AnyRowHidden(const QTableView& grid) {
    const int rows = grid.model()->rowCount();
    for (int r = 0; r < rows; ++r)
        if (grid.isRowHidden(r)) return true;
    return false;
}

// Builds the menu and returns the tag of the entry picked, or 0 when the menu is closed without a
// choice. When the choose callback is set it gets the built menu in place of the popup, and its
// return value is passed on unchecked, so TableQuery tests the action itself.
int ChooseAction(QTableView& grid, QWidget* button, const std::function<int(QMenu*, QWidget*)>& choose) {
    QMenu menu(&grid);
    menu.setObjectName(QStringLiteral("AIPopupMenu"));
    auto add = [&](const QString& caption, const QString& hint, int tag) {
        QAction* a = menu.addAction(caption);
        a->setData(tag);
        a->setStatusTip(hint);
        a->setToolTip(hint);
        return a;
    };
    add(QStringLiteral("Filter rows..."),
        QStringLiteral("The rows of the current retrieval tool will be filtered to display only those meeting the condition"),
        AITableQuery::Filter);
    add(QStringLiteral("Ask a question..."), QStringLiteral("Result displayed in a text editor"), AITableQuery::Question);
    menu.addSeparator();
    // Offered when at least one row is hidden at the moment the menu is built.
    add(QStringLiteral("Remove row filter"), QString(), AITableQuery::RemoveFilter)->setEnabled(AnyRowHidden(grid));
    if (choose) return choose(&menu, button);
    QWidget* anchor = button ? button : &grid;
    QAction* chosen = menu.exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return chosen && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

QStringList Titles(const QTableView& grid) {
    QStringList titles;
    for (int c = 0; c < grid.model()->columnCount(); ++c) titles << grid.model()->headerData(c, Qt::Horizontal).toString();
    return titles;
}

// Gives one text per model row, hidden rows and empty cells included, so the position in the list
// stays equal to the row index in the grid.
QStringList RowTexts(const QTableView& grid, int column) {
    QStringList texts;
    for (int r = 0; r < grid.model()->rowCount(); ++r) texts << grid.model()->index(r, column).data().toString();
    return texts;
}

// A file that cannot be opened gives an empty list. The pattern tries \r\n before the single
// characters, so "1\r\n2" splits into two lines and not into three with an empty one between.
QStringList ReadLines(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
}

}  // namespace

// Runs one query on the grid: menu, text column, question dialog, prompt, then either numbered
// blocks or one text. Nothing is changed in the grid or the engine until the dialog is accepted.
void TAIAssistant::TableQuery(QTableView* grid, const QString& caption, QWidget* button, int colNo) {
    Q_UNUSED(caption);
    if (!grid || !grid->model() || !CheckIfAnyAIService()) return;
    const int action = ChooseAction(*grid, button, chooseFromMenu);
    if (action == AITableQuery::RemoveFilter) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ShowAllRows(*grid);
        grid->scrollToTop();
        QApplication::restoreOverrideCursor();
        return;
    }
    if (action != AITableQuery::Filter && action != AITableQuery::Question) return;
    const int column = AITableQuery::TextColumn(Titles(*grid), colNo);
    if (column < 0) {
        KMisc::hvShowMessage(QStringLiteral("Text field not found!"));
        return;
    }
    TAIQueryTable dialog(shared_.queries.Store(), window_);
    dialog.Prepare(AITableQuery::Action(action));
    if (runModal(&dialog) != QDialog::Accepted) return;

    engine_->DeleteAIData();
    const bool eachRow = dialog.eachRow();
    // An earlier filter is lifted first, so the new answer is applied to the whole table and
    // filters do not add up. A run that ends early after this point leaves all rows shown.
    ShowAllRows(*grid);
    const AITableQuery::Blocks blocks = AITableQuery::BuildBlocks(
        RowTexts(*grid, column), eachRow, [this](const QString& text) { return engine_->EstimateTokenCount(text); });
    projectSettings().SetIfEmpty();
    engine_->SystemTxt.clear();
    engine_->AddRole();
    engine_->UserTxt.clear();
    engine_->AddTopic();
    const QString instruction = action == AITableQuery::Filter
                                    ? AITableQuery::FilterInstruction(dialog.question())
                                    : AITableQuery::QuestionInstruction(dialog.question(), eachRow);
    // The instruction follows the text AddTopic left, on a line of its own; without such text the
    // prompt starts with the instruction.
    engine_->UserTxt += (engine_->UserTxt.isEmpty() ? QString() : QStringLiteral("\n")) + instruction;
    bool finished = false;
    if (eachRow) {
        if (blocks.blocks.isEmpty()) {
            KMisc::hvShowMessage(QStringLiteral("No row of the table holds text."));
            return;
        }
        int written = 0;
        try {
            // WriteBlocks returns the number that ExecuteMultiple needs, and an exception from it
            // ends the query before anything is sent.
            written = AITransform::WriteBlocks(*engine_, blocks.blocks);
        } catch (const std::exception& e) {
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            return;
        }
        finished = engine_->ExecuteMultiple(written, 100, QStringLiteral("AI Table Filter"));
    } else {
        engine_->DataTxt = blocks.dataText;
        engine_->Execute(10, QStringLiteral("AI Table Query"));
    }
    engine_->Wait();
    engine_->SetInfo(true);
    // Only the block run sets finished, so a single query ends here, as does a block run that
    // reports failure.
    if (!finished) return;
    if (action == AITableQuery::Question) {
        engine_->ShowLastResults();
        return;
    }
    const AITableQuery::FilterOutcome outcome =
        AITableQuery::FilterRows(ReadLines(TAIEngine::ResponseFile()), grid->model()->rowCount());
    if (!outcome.apply) {
        KMisc::hvShowMessage(QStringLiteral("The answer names no row of the table: the rows are left as they are.") +
                             (outcome.unknown.isEmpty() ? QString() : QStringLiteral("\n") + AITableQuery::UnknownRowsMessage(outcome.unknown)));
        return;
    }
    // Row numbers in the answer count from 1 and grid rows from 0, so 3 in outcome.hide hides grid
    // row 2. Painting is held back until the last row is done, which spares a repaint per row.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    grid->setUpdatesEnabled(false);
    for (int r : outcome.hide) grid->setRowHidden(r - 1, true);
    grid->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    // Numbers that match no row do not stop the filter; they are reported after the valid ones
    // have been applied.
    if (!outcome.unknown.isEmpty()) KMisc::hvShowMessage(AITableQuery::UnknownRowsMessage(outcome.unknown));
}

// Sends one whole document text with the instruction for the task. The question stays empty for
// the ready-made tasks.
void TAIAssistant::DocumentQuery(int task, const QString& documentText) {
    if (!CheckIfAnyAIService()) return;
    QString question;
    if (task == AITableQuery::OwnQuestion) {
        question = askQuestion(QStringLiteral("AI Custom Queries")).trimmed();
        // A blank or cancelled question returns before the engine's texts are touched.
        if (question.isEmpty()) return;
    }
    projectSettings().SetIfEmpty();
    engine_->SystemTxt.clear();
    engine_->AddRole();
    engine_->UserTxt.clear();
    engine_->AddTopic();
    engine_->UserTxt += (engine_->UserTxt.isEmpty() ? QString() : QStringLiteral("\n")) +
                        AITableQuery::DocInstruction(AITableQuery::DocTask(task), question);
    engine_->DataTxt = documentText;
    engine_->Execute(10, QStringLiteral("Text summary"));
    engine_->Wait();
    engine_->SetInfo(false);
}
