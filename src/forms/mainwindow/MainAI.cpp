// The main window's AI commands: the engine and key settings, the project's AI options, the
// usage window, the assistant and the AI coding of open-ended answers, all through the one set
// of AI windows.
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "document/DocumentEditing.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIExtractFrm.h"
#include "forms/charts/BarChart.h"
#include "forms/codebook/EditCode.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/richtext/WPRichText.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/QueryFrm.h"
#include "mainwindow/ProjectLifecycle.h"
#include "core/DataM.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "core/KMiscMessages.h"

#include <exception>

TAIAssistant& TMain::aiWindows() {
    if (!ai_) {
        services::WindowServices& shared = windowServices();
        ai_ = new TAIAssistant(this, TAIAssistant::Services{shared.grid, shared.report, shared.project, shared.status,
                                                            shared.chart, shared.queries});
    }
    return *ai_;
}

void TMain::AIDocQuery(int task) {
    if (!project_->isOpen()) return;
    aiWindows().DocumentQuery(task, cases_->memo()->Memo().Text());
    activateWindow();
}

namespace {

// The extraction dialogs' view of the open project: its document variables and the one shown.
TExtractPort ExtractPort(TMain& main, TDM* dm, bool open) {
    TExtractPort port;
    TAdsTable* table = dm ? &dm->Table1 : nullptr;
    if (!open || !table || !table->Active()) return port;
    port.dm = dm;
    for (const QString& v : MainUnit::DocumentVariables(*table))
        if (MainUnit::KindOfDocVar(*table, v) == MainUnit::DocVarKind::Document) port.documentVariables << v;
    port.currentVariable = main.currentVariable();
    port.saveModifications = [&main] { main.casesPane().SaveModifications(); };
    port.afterStore = [&main] { main.casesPane().ReadRecord(false, true, true); };
    return port;
}

}  // namespace

void TMain::Exrtract1Click() {
    aiWindows().Extract(ExtractPort(*this, dm_, project_->isOpen()));
    activateWindow();
}

void TMain::InformationExtraction1Click() {
    aiWindows().TextExtractor(ExtractPort(*this, dm_, project_->isOpen()));
    activateWindow();
}

TOpenEndedPort TMain::openEndedPort() {
    TOpenEndedPort port;
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !table->Active()) return port;
    port.table = table;
    port.codebook = &coding().codebook();
    for (const QString& v : MainUnit::DocumentVariables(*table))
        if (MainUnit::KindOfDocVar(*table, v) == MainUnit::DocVarKind::Document) port.variables << v;
    port.currentVariable = currentVariable();
    port.coder = currentUser();
    port.hue = &TEditCodeDlg::AutoHue;
    port.saveModifications = [this] { casesPane().SaveModifications(); };
    port.afterApply = [this] {
        coding().codebook().CodebookChanged = true;
        coding().FillCodeTrees();
        casesPane().ReadRecord(false, true, true);
        if (gridView().GridViewMode() && gridView().GridViewEnabled()) gridView().UpdateCodeMarks(false);
        coding().RefreshMarks(true);
    };
    port.keepLog = [this](const QString& code, const QString& options, const QString& details, int category) {
        if (casesPane().keepLog) casesPane().keepLog(code, options, details, category);
    };
    return port;
}

void TMain::Openendedcodings1Click() {
    aiWindows().OpenEnded(openEndedPort());
    activateWindow();
}

TTransformPort TMain::transformPort() {
    TTransformPort port;
    TAdsTable* table = CaseHost().Table1();
    if (!project_->isOpen() || !table || !table->Active() || !dm_) return port;
    port.dm = dm_;
    // Every field after the key whose values are text: strings, memos and documents.
    for (int i = 1; i < table->FieldCount(); ++i) {
        TField* f = table->Fields()[i];
        switch (f->DataType()) {
            case ftString:
            case ftWideString:
            case ftMemo:
            case ftBlob:
                port.textVariables << f->FieldName().toUpper();
                break;
            default:
                break;
        }
    }
    port.saveModifications = [this] { casesPane().SaveModifications(); };
    port.afterStore = [this] { casesPane().ReadRecord(false, true, true); };
    return port;
}

void TMain::AnalyzeTransform1Click() {
    aiWindows().Transform(transformPort());
    activateWindow();
}
