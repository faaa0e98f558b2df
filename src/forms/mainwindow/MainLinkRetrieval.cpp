// "List Hyperlinks...": the main window gives link retrieval the open project's cases, links and
// variables and the ways back to its passages, then shows it.

#include <memory>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "document/DocumentEditing.h"
#include "document/Hyperlinks.h"
#include "document/LinkCommands.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DocumentLinks.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DragDropFrm.h"
#include "forms/geo/GISMappingFrm.h"
#include "forms/geo/LinkRetrievalFrm.h"
#include "forms/geo/LinkRetrievalMain.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/services/WindowServices.h"
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitFrm.h"
#include "geo/GISMapping.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/richtext/RichText.h"
#include "platform/dbf/AdsTable.h"

namespace {

// Runs the hyperlink list over the open project and carries its commands back into the main
// window. ListHyperlinks saves pending edits, sorts the case table's fields into the dialog's
// setup and shows the dialog with a host object. For a search the host hands out a source that
// combines the coding retrieval's view of the cases with the link rows. To change a link, the host
// first moves the main window to the hit, then runs the document's own link command and reads the
// outcome back. The project's copied link rows are shared state, dropped both before a search and
// after it.
TAdsTable* openCaseTable() {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

// The open project's cases and links: what the coding retrieval reads, plus the link rows.
class ProjectLinkSource : public LinkRetrievalFrm::LinkSource {
public:
    // Takes ownership of the case source but only refers to the main window and the table, which
    // have to outlive it.
    ProjectLinkSource(TMain& main, std::unique_ptr<CodeRetrievalFrm::RetrievalSource> cases, TAdsTable& table)
        : main_(main), cases_(std::move(cases)), table_(table) {}

    // For all cases the walk is the coding retrieval's own. For the current case it makes a single
    // visit, numbered 0 of 1: on record 12 that is visit(12, 0, 1). The visitor's answer is not
    // needed there, as no further case follows.
    void walk(bool currentOnly, const std::function<bool(quint32, int, int)>& visit) override {
        if (!currentOnly) {
            cases_->walk(visit);
            return;
        }
        // Both ends at once mean an empty table, which has no current record to visit.
        if (table_.Eof() && table_.Bof()) return;
        visit(table_.AdsGetRecordNum(), 0, 1);
    }
    QStringList caseLinks() override {
        QStringList list;
        // Without a data module the list stays empty, and linkText likewise answers with an empty
        // string.
        if (TDM* dm = main_.dataModule()) dm->FastRetrieveCaseLinks(list);
        return list;
    }
    QString linkText(const QString& id) override {
        TDM* dm = main_.dataModule();
        return dm ? dm->GetLink(id) : QString();
    }
    // From here on the questions go unchanged to the coding retrieval's source, so both searches
    // get the same answers about a case.
    bool isImageVar(const QString& v) override { return cases_->isImageVar(v); }
    QByteArray storedDocument(const QString& v) override { return cases_->storedDocument(v); }
    QString areaText(const QString& v) override { return cases_->areaText(v); }
    QImage areaPicture(const QString& v, const QString& name, int size) override { return cases_->areaPicture(v, name, size); }
    QString caseDesc() override { return cases_->caseDesc(); }
    QString valueOrLabel(const QString& v) override { return cases_->valueOrLabel(v); }
    bool inGridView() override { return cases_->inGridView(); }
    bool mayView(const QString& name) override { return cases_->mayView(name); }

private:
    TMain& main_;
    std::unique_ptr<CodeRetrievalFrm::RetrievalSource> cases_;
    TAdsTable& table_;
};

// The main window's side of link retrieval: the search's source and the link commands on the
// passage of a hit, which the main window's document view carries.
class MainLinkRetrievalHost : public LinkRetrievalHost {
public:
    MainLinkRetrievalHost(TMain& main, services::Navigation& navigation) : main_(main), navigation_(navigation) {}

    std::unique_ptr<LinkRetrievalFrm::LinkSource> NewSource() override {
        // Both the active table and the case source are needed; if either is missing the caller
        // gets null and has to cope with having no source.
        TAdsTable* table = openCaseTable();
        std::unique_ptr<CodeRetrievalFrm::RetrievalSource> cases = NewTableRetrievalSource(main_);
        if (!table || !cases) return nullptr;
        // A copy of the link rows another pass left behind may be out of date.
        DataM::FreeAllProjectLinks();
        return std::make_unique<ProjectLinkSource>(main_, std::move(cases), *table);
    }
    void SearchDone() override { DataM::FreeAllProjectLinks(); }
    // Returns the link's text as stored after the edit, or an empty string if there is no data
    // module or the passage can't be reached. A coding's link is found by the coding's name, a
    // passage's link by the caret in the memo.
    QString EditLink(const LinkRetrievalFrm::LinkHit& hit) override {
        TDM* dm = main_.dataModule();
        if (!dm) return {};
        if (hit.onCoding()) {
            // The result is not checked, because the command below works by the coding's name and
            // does not depend on the view having moved.
            goTo(hit);
            main_.coding().links().EditLinkFor(hit.codingName, hit.link);
            return dm->GetLink(HyperlinkFrm::CodingKey(hit.codingName));
        }
        if (!caretInLink(hit)) return {};
        main_.coding().links().EditHyperlink1Click();
        // The edit may have changed the link, so its target is read again at the caret and the key
        // is taken from that, not from the hit.
        QString text, target;
        if (!main_.casesPane().memo()->Memo().ReadHyperlink(text, target)) return {};
        return dm->GetLink(HyperlinkFrm::KeyOfStamp(target));
    }
    // Answers whether the link is really gone, not whether the command ran: a coding must have no
    // stored link left, and a passage must no longer have a hyperlink at the caret.
    bool DeleteLink(const LinkRetrievalFrm::LinkHit& hit) override {
        TDM* dm = main_.dataModule();
        if (!dm) return false;
        if (hit.onCoding()) {
            goTo(hit);
            main_.coding().links().RemoveLinkFor(hit.codingName, hit.link);
            main_.coding().RefreshMarks(true);
            return dm->GetLink(HyperlinkFrm::CodingKey(hit.codingName)).isEmpty();
        }
        if (!caretInLink(hit)) return false;
        main_.coding().links().Remove1Click();
        QString text, target;
        return !main_.casesPane().memo()->Memo().ReadHyperlink(text, target);
    }
    void FollowLink(const QString& link) override {
        main_.coding().links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), link);
    }
    void MapItems(TLinkRetrievalDlg& dlg) override {
        // The map lives only for this call, so its mode and its way of showing dialogs are set
        // before Execute.
        TGISMappingDlg map(main_, &dlg);
        map.Refill = true;
        map.SourceMode = GISMapping::smLinks;
        map.FromAnalysis = true;
        map.execDialog = main_.execDialog;
        map.Execute();
    }
    void AppendTimeline(const QString& title, const QString& text) override {
        if (TDM* dm = main_.dataModule()) dm->AppendTimeLine(title, QString(), text);
    }

private:
    bool goTo(const LinkRetrievalFrm::LinkHit& hit) {
        if (hit.onCoding()) return navigation_.GoToCoding(hit.record, hit.variable, hit.position);
        // A passage's position holds two numbers divided by the character 0x1E: 120 and 135 around
        // it arrive as those two integers. A missing part becomes 0. For a coding the position is
        // passed on whole.
        return navigation_.GoToPassage(hit.record, hit.variable, hit.position.section(QChar(0x1E), 0, 0).toInt(),
                                       hit.position.section(QChar(0x1E), 1, 1).toInt());
    }
    // The caret inside the hyperlink of a passage hit, for the main window's link commands.
    bool caretInLink(const LinkRetrievalFrm::LinkHit& hit) {
        // If the passage can't be reached the caret stays where it is, and the callers stop, so
        // their command can't act on another link.
        if (!goTo(hit)) return false;
        richtext::RichText& doc = main_.casesPane().memo()->Memo();
        // One past the start, so that the caret stands within the link and not at its edge: a
        // start of 120 puts it at 121.
        doc.SetSelection(hit.position.section(QChar(0x1E), 0, 0).toInt() + 1, 0);
        return true;
    }

    TMain& main_;
    services::Navigation& navigation_;
};

}  // namespace

// Does nothing without an open project and an active case table.
void ListHyperlinks(TMain& main) {
    TAdsTable* t = openCaseTable();
    if (!main.project().isOpen() || !t) return;
    // Comes before the search is set up, so that it reads the documents with the user's latest
    // edits.
    main.casesPane().SaveModifications();
    TLinkRetrievalDlg::Setup setup;
    for (int i = 0; i < t->FieldCount(); ++i) {
        const QString name = t->Fields()[i]->FieldName();
        // Documents and images become the variables to search, and the other fields become
        // ordinary variables. R3C_N0 is left out of both lists, whatever its letter case.
        const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
        if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image)
            setup.documentVariables << name;
        else if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) != 0)
            setup.variables << name;
    }
    setup.currentDocumentVariable = main.casesPane().shownVariable();
    setup.workFolder = KMisc::TempPath;
    setup.iconFolder = KMisc::PlacemarkPath;
    if (TDM* dm = main.dataModule()) setup.formatSettings = dm->FormatSettings;

    services::WindowServices& shared = main.windowServices();
    // Declared before the dialog, which works through it, so that it is destroyed after the
    // dialog.
    MainLinkRetrievalHost host(main, shared.navigation);
    TLinkRetrievalDlg dlg({shared.grid, shared.report, shared.navigation, shared.codes, shared.project, host},
                          std::move(setup), &main);
    dlg.execDialog = main.execDialog;
    KMisc::FormPositionToMainCenter(&dlg);
    dlg.FormActivate();
    // A hook, if set, shows the dialog in place of exec; the grid view is updated after either
    // way.
    if (main.execDialog)
        main.execDialog(&dlg);
    else
        dlg.exec();
    main.gridView().EnableGridView();
}
