/*
 * Ties the hyperlink menus, the link dialog and the document editor to the functions of
 * HyperlinkFrm, which do the work on the link rows and stamps. Passage commands act on the
 * editor's selection or caret, while coding commands act on the shared globals
 * MainUnit::CurrentGCodeS and CurrentCodeNo. Both hand over place(), a snapshot of the current
 * case and document, and rows(), the access to the link table. A link is followed from a
 * Ctrl+click or the coding popup through TheMemoHyperLinkEvent, which asks PlanFollow for an
 * action and then opens, maps or jumps. Edits pending in the shown document are saved before the
 * table moves to another record.
 */
#include "forms/document/DocumentLinks.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/GeoLinks.h"
#include "document/DocumentEditing.h"
#include "document/MarginHints.h"
#include "document/RecordReturn.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/SearchGISFrm.h"
#include "geo/PlaceMarks.h"
#include "codebook/Codebook.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/ImageStore.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/DelMultipleFrm.h"
#include "mainwindow/CaseFilter.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

#include <QTreeWidget>

using namespace HyperlinkFrm;

namespace {

// Links name a case by the value of this field. It is read trimmed and is the field of each Locate
// below.
const QString kCaseIdField = QStringLiteral("R3C_N0");

}  // namespace

// The main window is the QObject parent and so deletes this object. The memo may be null, which is
// why the passage commands test it first.
TDocumentLinks::TDocumentLinks(TMain& main, TDocumentCoding& coding)
    : QObject(&main), main_(main), coding_(coding), memo_(main.casesPane().memo()) {
    setObjectName(QStringLiteral("DocumentLinks"));
    // Menu items are found by object name, and a name that the main window does not know is
    // skipped without a message.
    auto connectItem = [this](const char* name, void (TDocumentLinks::*slot)()) {
        if (QAction* a = main_.menuItem(QString::fromLatin1(name))) connect(a, &QAction::triggered, this, slot);
    };
    connectItem("CreateLink1", &TDocumentLinks::AddLinkClick);
    connectItem("EditLink1", &TDocumentLinks::EditHyperlink1Click);
    connectItem("RemoveLink1", &TDocumentLinks::Remove1Click);
    connectItem("SetAsDestination3", &TDocumentLinks::Setasdestination2Click);
    if (QMenu* hyperlinkMenu = main_.menu(QStringLiteral("Hyperlink1")))
        connect(hyperlinkMenu, &QMenu::aboutToShow, this, &TDocumentLinks::UpdateMenuStates);

    // The coding popup is the parent of this menu and deletes it.
    codingLinkMenu_ = new QMenu(QStringLiteral("Hyperlink"), coding.popupCoding());
    codingLinkMenu_->setObjectName(QStringLiteral("Hyperlink2"));
    codingLinkMenu_->menuAction()->setObjectName(QStringLiteral("Hyperlink2"));
    auto addItem = [this](const char* name, const QString& caption, void (TDocumentLinks::*slot)()) {
        QAction* a = codingLinkMenu_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    linkItems_.create = addItem("CreateLink", QStringLiteral("Create..."), &TDocumentLinks::CreateLinkClick);
    linkItems_.edit = addItem("EditLink", QStringLiteral("Edit..."), &TDocumentLinks::EditLinkClick);
    linkItems_.remove = addItem("RemoveLink", QStringLiteral("Remove"), &TDocumentLinks::RemoveLinkClick);
    linkItems_.setDestination =
        addItem("Setasdestination1", QStringLiteral("Set as Destination"), &TDocumentLinks::Setasdestination1Click);
    linkItems_.follow = addItem("FollowLink", QStringLiteral("Follow Link..."), &TDocumentLinks::FollowLinkClick);
    codingLinkMenu_->setToolTipsVisible(true);
    connect(coding.popupCoding(), &QMenu::aboutToShow, this, &TDocumentLinks::PopupCodingPopup);

    if (memo_) {
        // Kept on its own so that eventFilter can compare against it without asking the editor.
        viewport_ = memo_->viewport();
        viewport_->installEventFilter(this);
    }
}

// --- Where the commands run ---------------------------------------------------------------------

QString TDocumentLinks::currentCaseId() const {
    // An empty result means that there is no current case: no open table, no records, or no id
    // field. locateCase refuses an empty id, so such a value never matches a case.
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || t->IsEmpty()) return {};
    const TField* id = t->FindField(kCaseIdField);
    return id ? id->AsString().trimmed() : QString();
}

HyperlinkFrm::LinkRows TDocumentLinks::rows() {
    // The functions hold a copy of the data module pointer taken at this call. With no data
    // module, get returns an empty string, which callers treat as "no link", and the writing
    // functions do nothing.
    LinkRows r;
    TDM* dm = main_.dataModule();
    r.append = [dm](const QString& c, const QString& k, const QString& ctx) {
        if (dm) dm->AppendLink(c, k, ctx);
    };
    r.remove = [dm](const QString& k) {
        if (dm) dm->RemoveLink(k);
    };
    r.get = [dm](const QString& k) { return dm ? dm->GetLink(k) : QString(); };
    r.modify = [dm](const QString& k, const QString& ctx) {
        if (dm) dm->ModifyLink(k, ctx);
    };
    return r;
}

HyperlinkFrm::LinkPlace TDocumentLinks::place() {
    // Dereferences memo_, so the editor has to exist when this is called. The values are those of
    // the moment: call it again after the table or the shown variable has changed.
    LinkPlace p;
    p.editor = &memo_->Memo();
    p.caseId = currentCaseId();
    TAdsTable* t = CaseHost().Table1();
    // -1 stands for "no current record", whether the table is missing, closed or empty.
    p.recordNo = t && t->Active() && !t->IsEmpty() ? int(t->AdsGetRecordNum()) : -1;
    p.variable = main_.casesPane().shownVariable();
    if (t && t->Active()) {
        p.listedVariables = MainUnit::DocumentVariables(*t);
        // listedVariables holds all the document variables, images included. documentVariables
        // keeps only those of kind Document, the ones with text to put a link in.
        for (const QString& v : p.listedVariables)
            if (MainUnit::KindOfDocVar(*t, v) == MainUnit::DocVarKind::Document) p.documentVariables << v;
    }
    // This function and saveShown capture this object, so a LinkPlace must not outlive it.
    p.editCase = [this](const QString& c, const QString& v, const std::function<void(richtext::RichText&)>& f) {
        return editCase(c, v, f);
    };
    p.saveShown = [this] { main_.casesPane().SaveModifications(); };
    p.newKey = [] { return KMisc::RandomKey(); };
    return p;
}

// The case of a record id, among the cases the case list shows (a case the filter hides is not
// found). The table stays where it was.
bool TDocumentLinks::locateCase(const QString& caseId, quint32& record) {
    // Use record only when the result is true. If the id is found at record 12 but the case list
    // shows no node for 12, record is already 12 and the result is still false.
    TAdsTable* t = CaseHost().Table1();
    if (caseId.isEmpty() || !t || !t->Active() || !t->FindField(kCaseIdField)) return false;
    bool found = false;
    try {
        // The scope ends before the case list is searched, so the table is back on its own record
        // by then, also when Locate throws.
        const MainUnit::RecordReturn keep(*t);
        found = t->Locate(kCaseIdField, caseId, {});
        if (found) record = t->AdsGetRecordNum();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        found = false;
    }
    if (!found) return false;
    for (const MainUnit::CaseNode& n : main_.casesPane().nodes())
        if (n.isCase && n.record == record) return true;
    return false;
}

bool TDocumentLinks::editCase(const QString& caseId, const QString& variable,
                              const std::function<void(richtext::RichText&)>& change) {
    // Runs change on one document variable of any case and tells whether that case was located.
    // The shown document is changed in the editor; one of another case or variable is loaded,
    // changed and stored without appearing on screen.
    TCasesPane& cases = main_.casesPane();
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || !t->FindField(variable)) return false;
    // The shown document is changed where it is, so that the view and the table agree.
    if (caseId == currentCaseId() && variable == cases.shownVariable()) {
        richtext::RichText& m = memo_->Memo();
        MainUnit::WritableScope writable(m);
        change(m);
        // Set before saving, so that SaveModifications sees a changed document.
        m.SetModified(true);
        cases.SaveModifications();
        return true;
    }
    // The table still stands on the shown case here. Once Locate has moved it, unsaved text of the
    // editor would no longer belong to the current record.
    cases.SaveModifications();
    bool found = false;
    // The earlier value is put back after the catch, so a batch already running stays on and an
    // exception cannot leave the mode switched on.
    const bool batch = cases.batchMode;
    cases.batchMode = true;
    try {
        const MainUnit::RecordReturn keep(*t);
        found = t->Locate(kCaseIdField, caseId, {});
        if (found) {
            // A separate document takes the stored text, so the editor keeps its content,
            // selection and scroll position.
            richtext::RichText scratch;
            MainUnit::LoadDocument(*t, variable, scratch);
            scratch.SetReadOnly(false);
            change(scratch);
            MainUnit::StoreDocument(*t, variable, scratch);
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    cases.batchMode = batch;
    return found;
}

TExportToGoogleDlg& TDocumentLinks::exportToGoogleDlg() {
    // Created on first use and then kept, so its settings last between calls. ShowPlace reads its
    // sections even if the user never opened it.
    if (!exportToGoogleDlg_) exportToGoogleDlg_ = new TExportToGoogleDlg(&main_);
    return *exportToGoogleDlg_;
}

TSearchGISDlg& TDocumentLinks::searchGISDlg() {
    if (!searchGISDlg_) searchGISDlg_ = new TSearchGISDlg(&main_);
    return *searchGISDlg_;
}

int TDocumentLinks::runLinkDialog(THyperLinkDlg& dialog) {
    // The caller fills the dialog first, with Clear or SetForEdit, and sets dateSource if there is
    // text to search, because ProposeDate runs here before the dialog opens.
    dialog.settingsDlg = &exportToGoogleDlg();
    dialog.searchDlg = &searchGISDlg();
    // A function already set on the dialog wins over the one of the main window.
    if (!dialog.execDialog && main_.execDialog) dialog.execDialog = main_.execDialog;
    dialog.ProposeDate();
    // Returns the record id and the text to show for the chosen case. Both are empty when the user
    // cancels or ticks nothing.
    dialog.chooseCase = [this]() -> std::pair<QString, QString> {
        TDelMultipleDlg cases(&main_);
        cases.setWindowTitle(QStringLiteral("Select case"));
        TAdsTable* t = CaseHost().Table1();
        const quint32 current = t && t->Active() && !t->IsEmpty() ? t->AdsGetRecordNum() : 0;
        cases.setCases(main_.casesPane().nodes(), current);
        if ((main_.execDialog ? main_.execDialog(&cases) : cases.exec()) != QDialog::Accepted) return {};
        const std::vector<quint32> records = cases.checkedRecords();
        if (records.empty()) return {};
        // A link leads to one case, so only the first ticked record counts. Record 12 with the
        // list text "Interview" gives "Case#12 - Interview".
        const quint32 record = records.front();
        QString entry;
        for (const MainUnit::CaseNode& n : main_.casesPane().nodes())
            if (n.isCase && n.record == record) entry = n.text;
        QString id;
        if (t) {
            // The record id is read from the table; the view keeps its place and selection.
            richtext::RichText& m = memo_->Memo();
            const int selStart = m.SelStart(), selLength = m.SelLength(), top = memo_->TopOffset();
            try {
                const MainUnit::RecordReturn keep(*t);
                t->AdsGotoRecord(record);
                if (const TField* f = t->FindField(kCaseIdField)) id = f->AsString().trimmed();
            } catch (const std::exception& e) {
                KMisc::hvShowMessage(QString::fromUtf8(e.what()));
            }
            m.SetSelection(selStart, selLength);
            memo_->SetTopOffset(top);
        }
        return {id, QStringLiteral("Case#%1 - %2").arg(record).arg(entry)};
    };
    return execLinkDialog ? execLinkDialog(&dialog) : dialog.exec();
}

QString TDocumentLinks::currentCodingLink() const {
    // CurrentCodeNo is an index into LocationList and can be -1 or out of date after the list has
    // shrunk. Both cases give an empty string, the same as a coding without a link.
    const MainUnit::CodingMargin& margin = coding_.margin();
    if (MainUnit::CurrentCodeNo < 0 || MainUnit::CurrentCodeNo >= margin.LocationList.size()) return {};
    return margin.LocationList.at(MainUnit::CurrentCodeNo).Hyperlink;
}

void TDocumentLinks::refreshCodingLinks(const QString& current) {
    // The index is looked up again by name after the first refresh, since a coding's position in
    // the list may have changed. The second refresh then works with the restored choice. Callers
    // pass their own copy of CurrentGCodeS, so a change of the global in between does not matter.
    coding_.RefreshMarks(true);
    MainUnit::CurrentGCodeS = current;
    MainUnit::CurrentCodeNo = coding_.margin().IndexOf(current);
    coding_.RefreshMarks(false);
}

// --- Passage commands ------------------------------------------------------------------------------

void TDocumentLinks::AddLinkClick() {
    // A passage link needs a selection. Its text also serves as the source from which the dialog
    // proposes a date.
    if (!memo_ || !main_.project().isOpen()) return;
    richtext::RichText& m = memo_->Memo();
    if (m.SelLength() == 0) return;
    THyperLinkDlg dialog(&main_);
    dialog.Clear();
    dialog.dateSource = m.SelText();
    if (runLinkDialog(dialog) != QDialog::Accepted) return;
    const LinkInput in = dialog.Input();
    MainUnit::WritableScope writable(m);
    // When no link was made, the document is not marked as modified.
    if (!CreatePassageLink(place(), rows(), in)) return;
    m.SetModified(true);
    // A link of type 5 gets its target in a second step. The user moves there and chooses Set as
    // Destination, which acts only while SourcePending() holds.
    if (in.type == 5)
        KMisc::hvShowMessage(QStringLiteral(
            "Move to the location where you want to point to \r\nand select HYPERLINK | SET AS DESTINATION."));
    memo_->viewport()->update();
}

void TDocumentLinks::EditHyperlink1Click() {
    // Two kinds of link meet here. A web link keeps its address in the document itself, while the
    // others carry a stamp whose key leads to a row in the link table.
    if (!memo_ || !main_.project().isOpen()) return;
    richtext::RichText& m = memo_->Memo();
    QString text, target;
    if (!m.ReadHyperlink(text, target)) return;
    THyperLinkDlg dialog(&main_);
    if (IsWebLink(text, target)) {
        // The editor's own web link: only its address is edited.
        dialog.SetForEdit(MakeLink(u'0', target, QString()));
        // Only LinkText is read back below, so a description typed here would be lost.
        dialog.Description->setEnabled(false);
        if (runLinkDialog(dialog) != QDialog::Accepted) return;
        MainUnit::WritableScope writable(m);
        // The old link has to go first, since the new address is put in as a new hyperlink at the
        // same place.
        m.DeleteHyperlink();
        m.InputHyperlink(dialog.LinkText->text());
        m.SetModified(true);
        return;
    }
    const QString key = KeyOfStamp(target);
    const QString link = rows().get(key);
    ++DataM::ActionsSinceBackup;
    if (link.isEmpty()) return;
    dialog.SetForEdit(link);
    if (runLinkDialog(dialog) != QDialog::Accepted) return;
    // Only the table row changes. The stamp in the text keeps its key, so the document needs no
    // writable scope and is not marked as modified.
    rows().modify(key, EditedLink(link, dialog.Input()));
}

void TDocumentLinks::Remove1Click() {
    if (!memo_ || !main_.project().isOpen()) return;
    richtext::RichText& m = memo_->Memo();
    MainUnit::WritableScope writable(m);
    // If the caret is at no link that can be removed, nothing is redrawn and the user is not asked
    // to save.
    if (!RemoveHyperlinkAtCaret(place(), rows())) return;
    memo_->viewport()->update();
    coding_.RefreshMarks(true);
    main_.AskForSaving();
}

void TDocumentLinks::Setasdestination2Click() {
    if (!memo_ || !SourcePending() || !main_.project().isOpen()) return;
    // Asked before the document is made writable. A "no" still sets the destination and only
    // leaves out the link back.
    const bool twoWay = KMisc::Confirmer(QStringLiteral("Do you want to create a link back to the source?"));
    richtext::RichText& m = memo_->Memo();
    {
        // The inner block ends the writable scope before the view is redrawn and the user is asked
        // about saving.
        MainUnit::WritableScope writable(m);
        SetDestinationAtPassage(place(), rows(), twoWay);
    }
    memo_->viewport()->update();
    coding_.RefreshMarks(true);
    main_.AskForSaving();
}

// --- Coding commands --------------------------------------------------------------------------------

void TDocumentLinks::CreateLinkFor(const QString& codingName) {
    // Works on the coding named by the caller and refreshes nothing itself; CreateLinkClick does
    // that afterwards. CreateCodingLink takes the full coding name, whereas the edit, remove and
    // destination commands pass only its CodingKey.
    THyperLinkDlg dialog(&main_);
    dialog.Clear();
    if (runLinkDialog(dialog) != QDialog::Accepted) return;
    const LinkInput in = dialog.Input();
    CreateCodingLink(place(), rows(), codingName, in);
    if (in.type == 5)
        KMisc::hvShowMessage(QStringLiteral(
            "Move to the location where you want to point to \r\nand select HYPERLINK | SET AS DESTINATION."));
}

void TDocumentLinks::EditLinkFor(const QString& codingName, const QString& link) {
    // The empty test has to come first, because at(0) needs at least one character. Link text that
    // does not start with a digit is left alone.
    if (link.isEmpty() || !link.at(0).isDigit()) return;
    THyperLinkDlg dialog(&main_);
    dialog.SetForEdit(link);
    if (runLinkDialog(dialog) == QDialog::Accepted) rows().modify(CodingKey(codingName), EditedLink(link, dialog.Input()));
}

void TDocumentLinks::RemoveLinkFor(const QString& codingName, const QString& link) {
    RemoveCodingLink(place(), rows(), CodingKey(codingName), link);
}

void TDocumentLinks::SetDestinationFor(const QString& codingName, const QString& link) {
    if (!SourcePending()) return;
    // A coding holds one link at most, so one that already has a link cannot become a destination
    // as well.
    if (!link.isEmpty()) return;
    // Handed over as a function, so the question comes up only if SetDestinationAtCoding calls it.
    // The passage command asks beforehand.
    SetDestinationAtCoding(place(), rows(), CodingKey(codingName), [] {
        return KMisc::Confirmer(QStringLiteral("Do you want to create a link back to the source?"));
    });
}

void TDocumentLinks::CreateLinkClick() {
    // A copy, not a reference: refreshCodingLinks needs the old name after the marks have been
    // refreshed. The other coding commands do the same.
    const QString current = MainUnit::CurrentGCodeS;
    if (current.isEmpty()) return;
    CreateLinkFor(current);
    refreshCodingLinks(current);
}

void TDocumentLinks::EditLinkClick() {
    const QString current = MainUnit::CurrentGCodeS;
    if (current.isEmpty()) return;
    const QString link = currentCodingLink();
    if (link.isEmpty()) return;
    EditLinkFor(current, link);
    refreshCodingLinks(current);
}

void TDocumentLinks::RemoveLinkClick() {
    const QString current = MainUnit::CurrentGCodeS;
    if (current.isEmpty()) return;
    RemoveLinkFor(current, currentCodingLink());
    refreshCodingLinks(current);
}

void TDocumentLinks::Setasdestination1Click() {
    const QString current = MainUnit::CurrentGCodeS;
    if (current.isEmpty() || !SourcePending() || !currentCodingLink().isEmpty()) return;
    // The test above has shown that the coding has no link, so an empty one is passed.
    SetDestinationFor(current, QString());
    refreshCodingLinks(current);
}

void TDocumentLinks::FollowLinkClick() {
    const QString link = currentCodingLink();
    // The text "FromCode" tells the handler that the second argument is the link itself and not a
    // stamp to look up.
    if (!link.isEmpty()) TheMemoHyperLinkEvent(QStringLiteral("FromCode"), link);
}

// With a link, edit, remove and follow are on and the other two are off. Without one it is the
// reverse, except that create also needs mayCreate and the destination item needs a pending
// source. That item ignores mayCreate, so its click handler tests for an empty coding name itself.
void TCodingLinkItems::Update(bool hasLink, bool mayCreate, const QString& followHint) const {
    for (QAction* a : {edit, remove, follow}) a->setEnabled(hasLink);
    create->setEnabled(!hasLink && mayCreate);
    setDestination->setEnabled(!hasLink && HyperlinkFrm::SourcePending());
    follow->setToolTip(followHint);
}

void TDocumentLinks::PopupCodingPopup() {
    const QString link = currentCodingLink();
    // Both tests are needed, because CurrentCodeNo may still point at a coding while no coding
    // name is set.
    const bool hasLink = !MainUnit::CurrentGCodeS.isEmpty() && !link.isEmpty();
    linkItems_.Update(hasLink, !MainUnit::CurrentGCodeS.isEmpty(), MainUnit::HintToRichText(GetLinkDesc(link)));
    // The submenu follows the visibility of the main Hyperlink menu, so both are shown or hidden
    // together.
    if (QAction* main = main_.menuItem(QStringLiteral("Hyperlink1")))
        codingLinkMenu_->menuAction()->setVisible(main->isVisible());
}

void TDocumentLinks::UpdateMenuStates() {
    if (!memo_) return;
    const richtext::RichText& m = memo_->Memo();
    // Only creating a link depends on this. Edit and remove need a link at the caret, and the
    // destination item needs a pending source.
    const bool editable = main_.project().isOpen() && !m.ReadOnly();
    QString text, target;
    const bool atLink = m.ReadHyperlink(text, target);
    bool plainSelection = m.SelLength() > 0;
    const QString selected = m.TextRange(m.SelStart(), m.SelLength());
    // One character with code 1, 2 or 3 anywhere in the selection is enough to switch Create off,
    // even if the rest is ordinary text.
    for (QChar c : selected)
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) plainSelection = false;
    auto set = [this](const char* name, bool on) {
        if (QAction* a = main_.menuItem(QString::fromLatin1(name))) a->setEnabled(on);
    };
    set("CreateLink1", editable && plainSelection);
    set("RemoveLink1", atLink);
    set("EditLink1", atLink);
    set("SetAsDestination3", SourcePending());
}

// --- Following ----------------------------------------------------------------------------------------

void TDocumentLinks::openOutside(const QUrl& url, const QString& shown) {
    // The user confirms each address or file before it is opened. openExternal, when set, takes
    // the place of the desktop service.
    if (!KMisc::Confirmer(QStringLiteral("Do you want to open ") + shown + QStringLiteral("?"))) return;
    if (openExternal)
        openExternal(url);
    else
        QDesktopServices::openUrl(url);
}

void TDocumentLinks::ShowPlace(const QString& link, const QString& codingName) {
    // Builds a map file from a link and opens it. With a coding name the bubble describes that
    // coding; without one it takes the editor's selection, if there is any.
    const HyperlinkFrm::GeoTimeLink g = HyperlinkFrm::SetLink(link);
    HyperlinkFrm::BubbleParts b;
    b.description = g.description;
    // Each date has its own flag, so a link with one date leaves the other field of the bubble
    // empty.
    if (g.isDate1) b.start = kv::rt::DateTimeToQDate(g.date1).toString(Qt::ISODate);
    if (g.isDate2) b.end = kv::rt::DateTimeToQDate(g.date2).toString(Qt::ISODate);
    b.caseDesc = main_.casesPane().GetDesc();
    b.document = main_.casesPane().shownVariable();
    if (!codingName.isEmpty()) {
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(codingName, code, date, coder, memo, key);
        b.code = code;
        b.category = coding_.codebook().FindCategory(code);
        b.memo = memo;
        TAdsTable* t = CaseHost().Table1();
        TDM* dm = main_.dataModule();
        // A coding of an image gives a picture, and a coding of text gives the passage it covers.
        const bool image = t && t->Active() && !b.document.isEmpty() &&
                           MainUnit::KindOfDocVar(*t, b.document) == MainUnit::DocVarKind::Image;
        if (image) {
            const TField* f = t->FindField(b.document);
            if (dm && dm->MMTable && f)
                b.picture = HyperlinkFrm::SaveGoogleGraphic(*dm->MMTable, f->AsString(), codingName,
                                                            KMisc::TempPath + QStringLiteral("Temp.png"));
        } else if (memo_) {
            const richtext::RichText& m = memo_->Memo();
            for (const richtext::BookmarkSpan& span : m.Bookmarks())
                if (span.name == codingName) {
                    int words = 0;
                    // The length runs from the first character of the text up to the end marker,
                    // which is left out. With the text starting at 10 and the end marker at 25, 15
                    // characters are taken.
                    b.text = KMisc::CleanText(m.TextRange(span.textStart(), span.endMarker - span.textStart()), words,
                                              u' ', true);
                    break;
                }
        }
    } else if (memo_ && memo_->Memo().SelLength() > 0) {
        int words = 0;
        b.text = KMisc::CleanText(memo_->Memo().SelText(), words, u' ', true);
    }
    HyperlinkFrm::IconSource icons;
    icons.userIconFolder = KMisc::PlacemarkPath;
    icons.builtIn = ChoosePlaceMarks::PlaceMarkNames();
    const QString file = HyperlinkFrm::CreateKML(link, HyperlinkFrm::GetBubble(b, exportToGoogleDlg().sections()),
                                                 KMisc::TempPath, icons);
    if (file.isEmpty()) {
        KMisc::hvShowMessage(QStringLiteral("The map file could not be written."));
        return;
    }
    // Set only after the file was written, so a failed attempt leaves the earlier path in place.
    lastMapFile = file;
    // Our own file, written just now: opened without asking again.
    if (openExternal)
        openExternal(QUrl::fromLocalFile(file));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void TDocumentLinks::TheMemoHyperLinkEvent(const QString& text, const QString& url) {
    TDM* dm = main_.dataModule();
    // PlanFollow only decides what to do and looks up rows through the function given here. All
    // effects take place in the switch below.
    const FollowPlan plan =
        PlanFollow(text, url, currentCaseId(), [dm](const QString& key) { return dm ? dm->GetLink(key) : QString(); });
    switch (plan.action) {
    case FollowAction::None:
        break;
    case FollowAction::OpenWeb: {
        // Only addresses of the web leave the program; a stored link never names a program.
        const QUrl address = QUrl::fromUserInput(plan.target.trimmed());
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            KMisc::hvShowMessage(QStringLiteral("Not a web address: ") + plan.target);
            break;
        }
        openOutside(address, address.toDisplayString());
        break;
    }
    case FollowAction::OpenFile: {
        const QFileInfo file(plan.target);
        if (!file.exists()) {
            KMisc::hvShowMessage(QStringLiteral("File not found: ") + plan.target);
            break;
        }
        // Directories usually carry the execute permission too, so they are exempt. A desktop
        // entry can start a program without that permission and is recognised by its suffix, in
        // upper or lower case.
        if ((file.isExecutable() && !file.isDir()) || file.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
            KMisc::hvShowMessage(QStringLiteral("This file is a program and is not opened: ") + plan.target);
            break;
        }
        openOutside(QUrl::fromLocalFile(file.absoluteFilePath()), file.absoluteFilePath());
        break;
    }
    case FollowAction::ShowPlace:
        // From a coding, url already is the link. From the text it is a stamp, and the link is
        // fetched from the table by its key.
        if (text == QLatin1String("FromCode"))
            ShowPlace(url, MainUnit::CurrentGCodeS);
        else
            ShowPlace(dm ? dm->GetLink(KeyOfStamp(url)) : QString());
        break;
    case FollowAction::GoToCase: {
        quint32 record = 0;
        // Saved first, because locateCase moves the table even though it comes back.
        main_.casesPane().SaveModifications();
        if (locateCase(plan.caseId, record))
            main_.casesPane().MoveToRecord(record);
        else
            KMisc::hvShowMessage(FilterEx::CaseFilterExpression.isEmpty() ? QStringLiteral("Case not found!")
                                                                           : QStringLiteral("Filter active. Case not found!"));
        break;
    }
    case FollowAction::GoToCoding:
    case FollowAction::GoToText:
        // Holds the key only while goToDocument runs; it is cleared after the switch, whatever the
        // action was.
        xRefKeys = plan.key;
        goToDocument(plan);
        break;
    }
    xRefKeys.clear();
}

void TDocumentLinks::goToDocument(const FollowPlan& plan) {
    TCasesPane& cases = main_.casesPane();
    // The order matters: save, find the case, move to it, read its record, switch to the variable,
    // and only then select, because the key can be found only in the document that has been
    // loaded.
    cases.SaveModifications();
    quint32 record = 0;
    if (!locateCase(plan.caseId, record)) return;
    cases.MoveToRecord(record);
    cases.ReadRecord(false, true, true);
    // GetTextVar is skipped when the wanted variable is already shown after the move.
    if (cases.shownVariable() != plan.variable) cases.GetTextVar(plan.variable);
    if (!memo_) return;
    richtext::RichText& m = memo_->Memo();
    if (plan.action == FollowAction::GoToCoding) {
        SelectBookmarkKey(plan.key);
    } else {
        m.BookmarkSelect(plan.key, false);
        // The stamp is made from the first 10 characters of the key, so a key of 12 loses its last
        // two and a shorter one is used whole. This comes after the bookmark is selected, and the
        // scroll uses the selection both calls leave.
        m.SelectHyperlinkByTarget(LinkStamp(plan.key.left(10)));
        memo_->ScrollToPosition(m.SelStart());
    }
    memo_->viewport()->update();
}

bool TDocumentLinks::SelectBookmarkKey(const QString& key) {
    // True means that a coding in the text was found and selected. An image coding gives false
    // although its area is selected, so false alone does not mean that the key is unknown.
    if (key.isEmpty()) return false;
    // A coding of an image is an area of the picture shown in place of the text.
    TAdsTable* table = CaseHost().Table1();
    const QString variable = main_.casesPane().shownVariable();
    if (table && table->Active() && !variable.isEmpty() &&
        MainUnit::KindOfDocVar(*table, variable) == MainUnit::DocVarKind::Image) {
        main_.mmEditDlg().SelectAreaByKey(key);
        return false;
    }
    if (!memo_) return false;
    // Brings CurrentCodeList in line with the document now shown, which may have been loaded just
    // before.
    coding_.RefreshMarks(true);
    for (const QString& name : coding_.margin().CurrentCodeList) {
        // The % sign must stand right before the key: "AB12" matches a name with "%AB12" but not
        // one with "%XAB12". The first match wins.
        if (!name.contains(u'%' + key)) continue;
        MainUnit::CurrentGCodeS = name;
        memo_->Memo().BookmarkSelect(name, true);
        memo_->ScrollToPosition(memo_->Memo().SelStart());
        MainUnit::CurrentCodeNo = coding_.margin().IndexOf(name);
        coding_.RefreshMarks(false);
        return true;
    }
    return false;
}

QString TDocumentLinks::HintAt(const QPoint& client) {
    // The point is in viewport coordinates. An empty result means that there is no link under it
    // or nothing to say about it.
    if (!memo_) return {};
    QString target, text;
    if (!memo_->View().HyperlinkAt(QPointF(client), target, text)) return {};
    TDM* dm = main_.dataModule();
    if (!dm) return {};
    return HyperlinkHint(dm->GetLink(KeyOfStamp(target)));
}

bool TDocumentLinks::eventFilter(QObject* watched, QEvent* event) {
    // The editor is not asked for its viewport here: while it is being destroyed its viewport
    // still sends events, and the editor is no longer an editor by then.
    const bool mouse = event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress;
    if (mouse && viewport_ && watched == viewport_.data() && memo_) {
        if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            const QString hint = HintAt(me->position().toPoint());
            if (hint.isEmpty()) {
                // Without this the hint of the last link would stay on the viewport and appear
                // over plain text.
                memo_->viewport()->setToolTip(QString());
            } else {
                const QString rich = MainUnit::HintToRichText(hint);
                memo_->viewport()->setToolTip(rich);
                QToolTip::showText(me->globalPosition().toPoint(), rich, memo_->viewport());
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::LeftButton && (me->modifiers() & Qt::ControlModifier)) {
                QString target, text;
                // HyperlinkAt fills the target before the text, while the handler takes the text
                // first.
                if (memo_->View().HyperlinkAt(me->position(), target, text)) {
                    TheMemoHyperLinkEvent(text, target);
                    // Ends the event here, so that the editor does not also treat the Ctrl+click
                    // as an ordinary click. Other events go on to the editor.
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
