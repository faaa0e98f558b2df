// "List Hyperlinks...": the main window gives link retrieval the open project's cases, links,
// codes and variables and the ways back to its passages, then shows it.

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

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
#include "forms/retrieval/CodeRetrievalFrm.h"
#include "forms/retrieval/HitFrm.h"
#include "geo/GISMapping.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/richtext/RichText.h"
#include "platform/dbf/AdsTable.h"

namespace {

// Gives the case table only while it is open, so a caller has one null test for both a missing and
// a closed table. The callbacks below call this again each time they run instead of keeping a
// pointer.
TAdsTable* openCaseTable() {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

// The open project's cases and links: what the coding retrieval reads, plus the link rows.
class ProjectLinkSource : public LinkRetrievalFrm::LinkSource {
public:
    // Takes over the retrieval source but only refers to the main window and the table, so both
    // have to outlive this object.
    ProjectLinkSource(TMain& main, std::unique_ptr<CodeRetrievalFrm::RetrievalSource> cases, TAdsTable& table)
        : main_(main), cases_(std::move(cases)), table_(table) {}

    // The full walk is left to the wrapped source. With currentOnly the visitor runs once, on the
    // record the table stands on, and its answer is ignored because no second case follows that it
    // could stop.
    void walk(bool currentOnly, const std::function<bool(quint32, int, int)>& visit) override {
        if (!currentOnly) {
            cases_->walk(visit);
            return;
        }
        // End and beginning at the same time mean an empty table: there is no current record whose
        // number could be passed on.
        if (table_.Eof() && table_.Bof()) return;
        visit(table_.AdsGetRecordNum(), 0, 1);
    }
    // Without a data module the list is empty, so a search then finds no link rows rather than
    // failing.
    QStringList caseLinks() override {
        QStringList list;
        if (TDM* dm = main_.dataModule()) dm->FastRetrieveCaseLinks(list);
        return list;
    }
    QString linkText(const QString& id) override {
        TDM* dm = main_.dataModule();
        return dm ? dm->GetLink(id) : QString();
    }
    // From here on the questions go unchanged to the wrapped source, so link retrieval gives the
    // same answers about documents, areas and viewing rights as the coding retrieval does.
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

// "A|*.a|B|*.b" as the file dialog takes it.
QStringList filterEntries(const QString& filter) {
    // Captions stand at even places and patterns at odd ones: "A|*.a|B|*.b" splits into four
    // parts, and i = 0 and 2 keep "A" and "B". A last part without a partner is dropped. Qt reads
    // the patterns from the parentheses in a caption, so the captions have to carry them.
    const QStringList parts = filter.split(u'|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
    return out;
}

}  // namespace

// Fills a set of callbacks that hold the main window by reference, moves it into the dialog and
// runs that modally. The dialog lives on this function's stack, so it cannot outlast the call.
void ListHyperlinks(TMain& main) {
    TAdsTable* t = openCaseTable();
    if (!main.project().isOpen() || !t) return;
    // Done before anything is read, so that edits still pending in the cases pane are not missed
    // by the search.
    main.casesPane().SaveModifications();
    LinkRetrievalServices s;
    // Runs for a search, not once for the dialog, and looks the table up afresh. A null result
    // tells the dialog that there is nothing to read.
    s.newSource = [&main]() -> std::unique_ptr<LinkRetrievalFrm::LinkSource> {
        TAdsTable* table = openCaseTable();
        std::unique_ptr<CodeRetrievalFrm::RetrievalSource> cases = NewTableRetrievalSource(main);
        if (!table || !cases) return nullptr;
        // A copy of the link rows another pass left behind may be out of date.
        DataM::FreeAllProjectLinks();
        // The new source owns the case source from here on, while the table is only borrowed.
        return std::make_unique<ProjectLinkSource>(main, std::move(cases), *table);
    };
    s.searchDone = [] { DataM::FreeAllProjectLinks(); };
    s.codes = main.coding().codebook().Tree().CodeNames();
    // Sorts each field into one of two lists: document and image variables into the first, the
    // rest into the second. The field R3C_N0, compared without regard to case, goes into neither.
    for (int i = 0; i < t->FieldCount(); ++i) {
        const QString name = t->Fields()[i]->FieldName();
        const MainUnit::DocVarKind kind = MainUnit::KindOfDocVar(*t, name);
        if (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Image)
            s.documentVariables << name;
        else if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) != 0)
            s.variables << name;
    }
    s.currentDocumentVariable = main.casesPane().shownVariable();
    // A hit on a coding and a hit in the text take different ways: the first is shown through its
    // coding, the second by opening the document and selecting the passage. False means that the
    // place could not be shown.
    s.goTo = [&main](const LinkRetrievalFrm::LinkHit& hit) {
        TAdsTable* table = openCaseTable();
        const bool image = table && MainUnit::KindOfDocVar(*table, hit.variable) == MainUnit::DocVarKind::Image;
        if (hit.onCoding()) return ShowHitCoding(main, hit.record, hit.variable, hit.position, image);
        if (!ShowCaseDocument(main, hit.record, hit.variable, true)) return false;
        richtext::RichText& doc = main.casesPane().memo()->Memo();
        // The position holds two numbers parted by the character 0x1E, the start and the length:
        // "120" and "8" select eight characters from 120.
        doc.SetSelection(hit.position.section(QChar(0x1E), 0, 0).toInt(), hit.position.section(QChar(0x1E), 1, 1).toInt());
        return true;
    };
    // The caret inside the hyperlink of a passage hit, for the main window's link commands.
    auto caretInLink = [&main, goTo = s.goTo](const LinkRetrievalFrm::LinkHit& hit) {
        if (!goTo(hit)) return false;
        richtext::RichText& doc = main.casesPane().memo()->Memo();
        // With a start of 120 the caret goes to 121 with nothing selected. At 120 it would stand
        // in front of the link's first character, not within it.
        doc.SetSelection(hit.position.section(QChar(0x1E), 0, 0).toInt() + 1, 0);
        return true;
    };
    // The editor's own result is not used; the link is read back from the data module afterwards.
    // The text is empty when there is no data module, the passage cannot be reached or no link is
    // found at the caret.
    s.editLink = [&main, goTo = s.goTo, caretInLink](const LinkRetrievalFrm::LinkHit& hit) -> QString {
        TDM* dm = main.dataModule();
        if (!dm) return {};
        if (hit.onCoding()) {
            // The result is not tested here, because the edit below finds its link by the coding's
            // name and does not need the caret.
            goTo(hit);
            main.coding().links().EditLinkFor(hit.codingName, hit.link);
            return dm->GetLink(HyperlinkFrm::CodingKey(hit.codingName));
        }
        if (!caretInLink(hit)) return {};
        main.coding().links().EditHyperlink1Click();
        QString text, target;
        if (!main.casesPane().memo()->Memo().ReadHyperlink(text, target)) return {};
        // The target read at the caret is turned into the key under which the link is stored.
        return dm->GetLink(HyperlinkFrm::KeyOfStamp(target));
    };
    // Success is judged by looking again, not by what the command reports: a coding must have no
    // link left under its key, a passage no hyperlink at the caret. If the user backs out of the
    // removal, the link is still found and the answer is false.
    s.deleteLink = [&main, goTo = s.goTo, caretInLink](const LinkRetrievalFrm::LinkHit& hit) {
        TDM* dm = main.dataModule();
        if (!dm) return false;
        if (hit.onCoding()) {
            goTo(hit);
            main.coding().links().RemoveLinkFor(hit.codingName, hit.link);
            main.coding().RefreshMarks(true);
            return dm->GetLink(HyperlinkFrm::CodingKey(hit.codingName)).isEmpty();
        }
        if (!caretInLink(hit)) return false;
        main.coding().links().Remove1Click();
        QString text, target;
        return !main.casesPane().memo()->Memo().ReadHyperlink(text, target);
    };
    // The list is copied into the form and written back only on acceptance, so Cancel leaves the
    // dialog's codes as they were.
    s.selectCodes = [&main](QListWidget* codes) {
        TSelectTreeForm form(main.coding().codebook().Tree(), &main);
        form.setWindowFlag(Qt::WindowStaysOnTopHint);
        form.LoadItems(codes);
        const int result = main.execDialog ? main.execDialog(&form) : form.exec();
        if (result == QDialog::Accepted) form.SaveItems(codes);
    };
    s.followLink = [&main](const QString& link) {
        main.coding().links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), link);
    };
    // The parent counts as a category only if it has a parent itself. A code directly below the
    // topmost item, like an unknown code, therefore gives an empty name.
    s.categoryOf = [&main](const QString& code) {
        const codebook::CodeItem* item = main.coding().codebook().Tree().FindItem(code);
        return item && item->Parent() && item->Parent()->Parent() ? item->Parent()->Name() : QString();
    };
    s.saveTable = [&main](const QString& title, QTableView* grid) { main.SaveTableToDisk(true, title, grid, false, true); };
    s.printTable = [&main](const QString& title, QTableView* grid) { main.PrintTheGrid(title, grid); };
    s.appendTable = [&main](const QString& title, QTableView* grid) { main.AppendGridToReport(title, QString(), grid); };
    s.reportPages = main.reportPagesOffered();
    s.appendTimeline = [&main](const QString& title, const QString& text) {
        if (TDM* dm = main.dataModule()) dm->AppendTimeLine(title, QString(), text);
    };
    s.chooseSaveFile = [&main](const QString& filter, int& index) {
        const QStringList entries = filterEntries(filter);
        QString chosen;
        const QString name = QFileDialog::getSaveFileName(&main, QString(), QString(), entries.join(QStringLiteral(";;")), &chosen);
        // Turns the place in the list into a number from 1: the second entry is found at 1 and
        // gives 2. An entry that is not found gives -1 + 1 = 0, which the next line raises to 1.
        index = int(entries.indexOf(chosen)) + 1;
        if (index < 1) index = 1;
        return name;
    };
    s.chooseKmlFile = [&main] {
        return QFileDialog::getOpenFileName(&main, QString(), QString(), QStringLiteral("Google location (*.kml *.kmz)"));
    };
    s.openFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    // The settings have to be in place before Execute, which runs the dialog with the links as its
    // source.
    s.mapItems = [&main](TLinkRetrievalDlg& dlg) {
        TGISMappingDlg map(main, &dlg);
        map.Refill = true;
        map.SourceMode = GISMapping::smLinks;
        map.FromAnalysis = true;
        map.execDialog = main.execDialog;
        map.Execute();
    };
    s.execDialog = main.execDialog;
    s.workFolder = KMisc::TempPath;
    s.iconFolder = KMisc::PlacemarkPath;
    // Without a data module the default format settings of the structure stay in force.
    if (TDM* dm = main.dataModule()) s.formatSettings = dm->FormatSettings;

    // The services are moved away here. The link callbacks still work because they captured their
    // own copies of goTo and caretInLink.
    TLinkRetrievalDlg dlg(std::move(s), &main);
    KMisc::FormPositionToMainCenter(&dlg);
    // Called by hand so that the lists are filled whichever way the dialog is run below.
    dlg.FormActivate();
    if (main.execDialog)
        main.execDialog(&dlg);
    else
        dlg.exec();
    main.gridView().EnableGridView();
}
