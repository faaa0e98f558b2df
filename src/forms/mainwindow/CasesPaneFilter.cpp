// The cases pane's filter of the case list and its case descriptor.

#include "forms/mainwindow/CasesPane.h"

#include <exception>

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/KMiscWorkFiles.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/CaseListModel.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/MainState.h"
#include "mainwindow/SessionOptions.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace MainUnit;

// Runs the filter and descriptor dialogs and carries their results into the case list. Both
// dialogs are made on first use and kept, so later runs reuse them. A filter run stores pending
// edits, notes the current record and filter, shows the dialog and passes its result to
// applyFilterOutcome. When a filter or descriptor takes effect, rebuildIndex_ is set before
// LoadRecordList, and the session options, if present, receive a copy of the new state.
TSimpleQuery* TCasesPane::filterDialog() {
    if (!filterDialog_) {
        filterDialog_ = new TSimpleQuery(&main_);
        filterDialog_->RebuildLists();
        filterDialog_->setRows(FilterEx::LoadFilterSection());
    }
    return filterDialog_;
}

// descDialog_ is a QPointer and turns null if the dialog is destroyed, in which case the next call
// makes a new one.
TCaseDescForm* TCasesPane::descriptorDialog() {
    if (!descDialog_) descDialog_ = new TCaseDescForm(&main_);
    return descDialog_;
}

void TCasesPane::runFilter(const std::function<void(TSimpleQuery*)>& Prepare) {
    TAdsTable* t = table();
    if (!t) return;
    SaveModifications();
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    // Taken before the dialog runs, because applying or ignoring a filter changes these shared
    // strings and applyFilterOutcome needs the old state to compare with.
    const QString before =
        FilterEx::CaseFilterExpression + FilterEx::CaseFilterCondition + FilterEx::CodeFilterString;
    TSimpleQuery* dialog = filterDialog();
    // Repeated on each run because the kept dialog may have been filled from an earlier set of
    // variables.
    dialog->RebuildLists();
    dialog->setQueryStore(queryStore);
    // Runs after the lists are rebuilt, so the rows it sets are not followed by another rebuild.
    // An empty function, as FilterCmdClick passes, is skipped.
    if (Prepare) Prepare(dialog);
    applyFilterOutcome(runDialog(dialog), before, record);
}

void TCasesPane::FilterCmdClick() { runFilter({}); }

void TCasesPane::LoadLogOptions() {
    runFilter([](TSimpleQuery* Dialog) { Dialog->setRows(FilterEx::RowsFromLogOptions()); });
}

// Accepted applies the dialog's rows, Ignore drops the filter but still saves the rows, and any
// other result leaves filter, list and options alone.
void TCasesPane::applyFilterOutcome(int result, const QString& before, quint32 record) {
    TSimpleQuery* dialog = filterDialog();
    if (result == QDialog::Accepted) {
        FilterEx::ApplyFilter(dialog->rows(), keepLog);
        // Joins the code filter to the expression before the list is loaded and before the options
        // below copy it, so both get the combined form.
        FilterEx::CaseFilterExpression =
            FilterEx::WithCodeFilter(FilterEx::CaseFilterExpression, FilterEx::CodeFilterString);
        FilterEx::SaveFilterSection(dialog->rows(), true);
        rebuildIndex_ = true;
        LoadRecordList(0);
    } else if (result == TSimpleQuery::Ignore) {
        FilterEx::IgnoreCaseFilter();
        FilterEx::SaveFilterSection(dialog->rows(), false);
        // When ignoring leaves the three strings as they were, the list is already right, so
        // nothing is logged or reloaded.
        if (before != FilterEx::CaseFilterExpression + FilterEx::CaseFilterCondition + FilterEx::CodeFilterString) {
            rebuildIndex_ = true;
            logCommand(QStringLiteral("RIF"), QString(), QString(), 4);
            LoadRecordList(0);
        }
    } else {
        return;
    }
    if (options) {
        options->filterExpression = FilterEx::CaseFilterExpression;
        options->filterCondition = FilterEx::CaseFilterCondition;
    }
    // The case shown before stays current only when the list still shows it; otherwise the
    // list's first case (chosen by the load) stays, so that an edit changes a listed case.
    if (record > 0 && NodeOfRecord(nodes_, record) >= 0) MoveToRecord(record);
}

// Pressing the button opens the filter dialog; releasing it drops the filter without asking.
void TCasesPane::MainFilterBtnClick(bool down) {
    if (down) {
        FilterCmdClick();
        return;
    }
    TAdsTable* t = table();
    if (!t) return;
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    FilterEx::IgnoreCaseFilter();
    logCommand(QStringLiteral("RIF"), QString(), QString(), 4);
    // Tests the member rather than calling filterDialog(), which would build the dialog just to
    // save its rows.
    if (filterDialog_) FilterEx::SaveFilterSection(filterDialog_->rows(), false);
    if (options) {
        options->filterExpression = FilterEx::CaseFilterExpression;
        options->filterCondition = FilterEx::CaseFilterCondition;
    }
    rebuildIndex_ = true;
    LoadRecordList(0);
    // Done after the load, which picks a case of its own when given record 0.
    if (record > 0) MoveToRecord(record);
}

void TCasesPane::rememberDescriptor() {
    if (!options) return;
    options->description = descriptor_.templateText;
    options->group = descriptor_.groupingText();
    options->caseTree = descriptor_.tree;
}

void TCasesPane::CaseDescriptorClick() {
    TAdsTable* t = table();
    if (!t) return;
    SaveModifications();
    TCaseDescForm* dialog = descriptorDialog();
    dialog->ReadCaseDescriptor(DescriptorVariables(*t), descriptor_);
    // Both callbacks are set again at each opening and replace those of the last one.
    dialog->onTemplateEdited = [this](const QString& text) {
        // The typed template is in effect at once, with the blank every description starts with;
        // its variables follow at Apply or the next load.
        if (text == descriptor_.templateText) return;
        descriptor_.templateText = text;
        descriptor_.descriptionTemplate = u' ' + text;
        listModel_->preview([this](quint32 record) {
            TAdsTable* tt = table();
            // The table is fetched anew for each record rather than captured, and a missing one
            // gives an empty description.
            return tt ? RecordDescription(*tt, record, descriptor_.descriptionTemplate, descriptor_.descVars) : QString();
        });
    };
    // Takes over just the four settings the user chooses; ActivateDesc then works out the rest
    // against the table's present field names.
    dialog->onApply = [this](const CaseDescriptor& d) {
        descriptor_.templateText = d.templateText;
        descriptor_.primary = d.primary;
        descriptor_.secondary = d.secondary;
        descriptor_.tree = d.tree;
        // Must precede LoadRecordList, so that the list is built from the new descriptor and not
        // the previous one.
        if (TAdsTable* tt = table()) ActivateDesc(descriptor_, tt->GetFieldNames());
        rebuildIndex_ = true;
        LoadRecordList(0);
        WriteDescriptorOptions(descriptor_);
        rememberDescriptor();
    };
    runDialog(dialog);
}
