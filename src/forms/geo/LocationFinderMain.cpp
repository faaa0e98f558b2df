// "Date && Location...": the main window gives the extractor the open project's cases and
// documents, its coding of hits and its link table, then shows it.

#include <QTableWidget>
#include <QToolButton>

#include <memory>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "forms/ai/AIAssistant.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/geo/LocationFinderFrm.h"
#include "forms/geo/LocationFinderMain.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/TextRetrieval.h"

// Runs the date and location extractor over the open project and returns when its window closes.
// Nothing happens unless a project is open and a case table is active. The function packs what the
// extractor needs into one services struct, mostly as callbacks that reach back into the main
// window, moves that struct into the dialog, fills the dialog and then shows it. The callbacks
// hold the main window by reference and run when the dialog calls them, so they see the state of
// that moment and not the state at opening.
void TimeLocationClick(TMain& main) {
    TAdsTable* t = ActiveCaseTable();
    if (!main.project().isOpen() || !t) return;
    // Pending edits in the cases pane are saved first, so that a search over the table can find
    // them.
    main.casesPane().SaveModifications();
    const bool gridWasOn = main.gridView().GridViewEnabled();
    LocationFinderServices s;
    s.newSource = [&main] { return NewTableTextSource(main); };
    QStringList variables;
    DocumentAndCaseVariables(s.documentVariables, variables);
    s.currentDocumentVariable = main.casesPane().shownVariable();
    s.codes = [&main] { return main.coding().codebook().Tree().CodeNames(); };
    s.newCodingService = [&main](THitList& hits, std::function<int()> unit) {
        return std::unique_ptr<HitList::CodingService>(NewTextHitService(main, hits, std::move(unit), [] { return QString(); }));
    };
    // The active table is looked up again at each call instead of capturing the one checked above.
    // No table, an empty table or a missing field gives an empty identifier.
    s.caseId = [] {
        TAdsTable* table = ActiveCaseTable();
        if (!table || table->IsEmpty()) return QString();
        const TField* id = table->FindField(QStringLiteral("R3C_N0"));
        return id ? id->AsString().trimmed() : QString();
    };
    s.appendLink = [&main](const QString& caseId, const QString& key, const QString& link) {
        if (TDM* dm = main.dataModule()) dm->AppendLink(caseId, key, link);
    };
    s.codingDone = [&main] {
        main.coding().ForceBookmarkRefresh();
        main.coding().RefreshMarks(true);
    };
    s.defineCode = [&main](QWidget* parent) { return main.DefineNewCode(parent, main.execDialog); };
    s.viewHasSelection = [&main] {
        TWPRichText* view = main.casesPane().memo();
        return view && view->Memo().SelLength() > 0;
    };
    s.appendQuote = [&main](const QString& title, const QString& info) {
        TDM* dm = main.dataModule();
        TWPRichText* view = main.casesPane().memo();
        // The quote needs an output table and a non-empty selection; otherwise the call does
        // nothing.
        if (!dm || !dm->OutTable || !view || view->Memo().SelLength() <= 0) return;
        dm->AppendRTF(title, info, 7, view->Memo().SelTextAsRtf());
    };
    s.reportPages = main.reportPagesOffered();
    // Coding is offered only if the main window allows it and the user also holds right 7.
    s.canCode = main.canCode() && CheckLists::UserHasRight(7);
    s.wireCloudButton = [&main](QToolButton* button, QWidget* window, QTableWidget* grid) {
        WordFreqFrm::WireCloudButton(main, button, window, grid, {});
    };
    s.aiQuery = [&main](QTableWidget* grid) { main.aiWindows().TableQuery(grid, QStringLiteral("AI Query")); };
    s.execDialog = main.execDialog;
    s.placemarkFolder = KMisc::PlacemarkPath;
    // Without a data module the struct keeps its default, the system's format settings.
    if (TDM* dm = main.dataModule()) s.formatSettings = dm->FormatSettings;

    {
        // The inner block destroys the dialog, and with it the callbacks it holds, before the grid
        // view is switched on again.
        TLocationFinderDlg dlg(std::move(s), &main);
        KMisc::FormPositionToMainCenter(&dlg);
        dlg.FormActivate();
        if (main.execDialog)
            main.execDialog(&dlg);
        else
            dlg.exec();
    }
    if (gridWasOn) main.gridView().EnableGridView();
}
