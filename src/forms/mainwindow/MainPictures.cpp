// The main window's smaller document commands: quotations to the report pages, saving and
// printing pictures, the zoom of the document view, the image menu's commands that reach the
// viewer's settings and resizing, and the states of the "Document" menu.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QRadioButton>
#include <QTabWidget>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <tuple>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeCommands.h"
#include "core/DataM.h"
#include "core/UiServices.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "document/CodingNames.h"
#include "document/LinkCommands.h"
#include "document/MarginHints.h"
#include "document/PictureOutput.h"
#include "document/Quotations.h"
#include "forms/core/KMiscForms.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/document/HyperlinkFrm.h"
#include "core/KMiscText.h"
#include "forms/retrieval/QueryByExampleFrm.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/richtext/RichText.h"

// Connects the document commands, builds the two context menus and sets the states of the
// "Document" menu. A right click selects a picture for the graphic popup or else opens the
// document popup, whose items mostly trigger main menu commands. MemoMenuPopup therefore runs
// EditMenuClick first, so that it reads fresh states. Selections, codings and grid rows become RTF
// pages through AppendRTF, and the remaining methods save, print or place pictures, set the zoom
// and start a similarity search. Optional hooks can stand in for most of the dialogs and menus.
void TMain::connectDocumentExtras() {
    // A name that the main menu does not have is passed over, so a missing item leaves its command
    // unconnected and causes no error.
    auto on = [this](const char* name, auto&& f) {
        if (QAction* a = menuItem(QString::fromLatin1(name))) onCommand(a, f);
    };
    on("SaveQuote2", [this] { Savequote1Click(); });
    const std::pair<const char*, int> zooms[] = {{"Z50", 50},   {"Z75", 75},   {"Z100", 100},
                                                 {"Z125", 125}, {"Z150", 150}, {"Z200", 200}};
    // The zoom is copied by an init capture, since C++17 does not let a lambda capture a
    // structured binding directly.
    for (const auto& [name, zoom] : zooms) on(name, [this, zoom = zoom] { SetZoom(zoom); });
    on("ZOther", [this] { ZOtherClick(); });
    // The pointer is copied into the lambdas here, so the viewer must exist before this method
    // runs and must outlive the menu items.
    TMMEditDlg* v = mmEditDlg_;
    on("Scalle1", [v] { v->BtnResizeClick(); });
    on("Highlight1", [v] { v->ShowAreasOptionsClick(); });
    on("Savetodisk1", [this, v] {
        // The picture is fetched when the command runs, not when it is connected, so the one then
        // in the viewer is saved.
        if (!v->imageBuffer().isNull()) SavePicture(v->imageBuffer());
    });
    // "Paste Bitmap" only while the clipboard holds a picture.
    connect(menu(QStringLiteral("ImageMenu")), &QMenu::aboutToShow, this, [this] {
        const QMimeData* data = QApplication::clipboard()->mimeData();
        menuItem(QStringLiteral("Paste2"))->setEnabled(data && data->hasImage());
    });
    // The states are worked out each time the menu opens, because selection, clipboard and rights
    // can change in between.
    connect(menu(QStringLiteral("EditMenu")), &QMenu::aboutToShow, this, &TMain::EditMenuClick);
    // The coding popup's quotation of the current coding.
    QAction* quote = new QAction(QStringLiteral("Save Quote"), coding_->popupCoding());
    // Mind the similar names: SaveQuote belongs to the coding popup and quotes the current coding,
    // while SaveQuote2 in the main menu and Savequote1 in the document popup quote the selected
    // text.
    quote->setObjectName(QStringLiteral("SaveQuote"));
    coding_->popupCoding()->addAction(quote);
    onCommand(quote, &TMain::SaveQuoteClick);
    // The popup looks up its main menu targets by name while it is built, so those items have to
    // exist by now.
    buildMemoPopup();
}

namespace {

// An item of the document popup that runs a main menu command.
QAction* forward(QMenu* popup, const QString& caption, const char* name, QAction* target) {
    QAction* a = popup->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    // Without a target the item stays in the popup but does nothing. Qt ignores a trigger sent to
    // a disabled action, so a forwarded command cannot run while its main menu item is off.
    if (target) QObject::connect(a, &QAction::triggered, target, &QAction::trigger);
    return a;
}

// A missing item counts as hidden, so the popup entry that mirrors it is hidden too.
bool shown(QAction* a) {
    return a && a->isVisible();
}

}  // namespace

// Builds both popups once; their states are set each time one opens. The object names given here
// are the link to MemoMenuPopup. That method skips most names it cannot find, but uses CodeAs1,
// Hyperlink2 and FindSimilar1 without a check, so these must stay.
void TMain::buildMemoPopup() {
    memoPopup_ = new QMenu(this);
    memoPopup_->setObjectName(QStringLiteral("PopupMemo"));
    QMenu* p = memoPopup_;
    QAction* codeAs = p->addAction(QStringLiteral("Code as"));
    codeAs->setObjectName(QStringLiteral("CodeAs1"));
    onCommand(codeAs, [this] { coding_->CodeBtnClick(); });
    p->addSeparator()->setObjectName(QStringLiteral("N70"));
    forward(p, QStringLiteral("Cut"), "Cut2", menuItem(QStringLiteral("CutCmd")));
    forward(p, QStringLiteral("Copy"), "Copy2", menuItem(QStringLiteral("CopyCmd")));
    forward(p, QStringLiteral("Paste"), "Paste3", menuItem(QStringLiteral("PasteCmd")));
    QAction* quote = p->addAction(QStringLiteral("Save Quote"));
    quote->setObjectName(QStringLiteral("Savequote1"));
    onCommand(quote, &TMain::Savequote1Click);
    forward(p, QStringLiteral("Redact"), "RedactSelection2", menuItem(QStringLiteral("RedactSelection")));
    p->addSeparator()->setObjectName(QStringLiteral("N71"));
    QMenu* links = p->addMenu(QStringLiteral("Hyperlink"));
    links->setObjectName(QStringLiteral("Hyperlink2"));
    forward(links, QStringLiteral("Create..."), "AddLink1", menuItem(QStringLiteral("CreateLink1")));
    forward(links, QStringLiteral("Edit..."), "EditHyperlink1", menuItem(QStringLiteral("EditLink1")));
    forward(links, QStringLiteral("Remove"), "Remove1", menuItem(QStringLiteral("RemoveLink1")));
    links->addSeparator();
    forward(links, QStringLiteral("Set as destination"), "Setasdestination2", menuItem(QStringLiteral("SetAsDestination3")));
    QMenu* similar = p->addMenu(QStringLiteral("Find Similar"));
    similar->setObjectName(QStringLiteral("FindSimilar1"));
    // The number is the index in the search dialog's unit list, which runs opposite to the menu:
    // Sentences is 2 and Documents is 0. unitNames is matched by position, so the two arrays must
    // be changed together.
    const std::pair<const char*, int> units[] = {{"Sentences...", 2}, {"Paragraphs...", 1}, {"Documents...", 0}};
    const char* unitNames[] = {"Sentences2", "Paragraphs1", "Documents1"};
    for (int i = 0; i < 3; ++i) {
        QAction* a = similar->addAction(QString::fromLatin1(units[i].first));
        a->setObjectName(QString::fromLatin1(unitNames[i]));
        onCommand(a, [this, unit = units[i].second] { Sentences1Click(unit); });
    }
    similar->addSeparator();
    QAction* options = similar->addAction(QStringLiteral("Options...."));
    options->setObjectName(QStringLiteral("Options1"));
    onCommand(options, &TMain::QuerybyExample1Click);
    p->addSeparator()->setObjectName(QStringLiteral("N72"));
    forward(p, QStringLiteral("Font..."), "Font2", menuItem(QStringLiteral("Font1")));
    forward(p, QStringLiteral("Paragraph..."), "Paragraph3", menuItem(QStringLiteral("Paragraph2")));
    forward(p, QStringLiteral("Border..."), "Border3", menuItem(QStringLiteral("Border2")));
    forward(p, QStringLiteral("Tab Stops..."), "Tab2", menuItem(QStringLiteral("Tab1")));
    forward(p, QStringLiteral("Bullets..."), "Bullets3", menuItem(QStringLiteral("Bullets2")));
    forward(p, QStringLiteral("Page..."), "Page3", menuItem(QStringLiteral("Page2")));
    // The main menu's own items: their ticks are the same.
    if (QMenu* coded = menu(QStringLiteral("Highlightcodedtext1"))) {
        QMenu* mirror = p->addMenu(QStringLiteral("Coded Text"));
        mirror->setObjectName(QStringLiteral("CodedText1"));
        mirror->addActions(coded->actions());
    }
    QMenu* assist = p->addMenu(QStringLiteral("AI Assist"));
    assist->setObjectName(QStringLiteral("AIAssist3"));
    forward(assist, QStringLiteral("Text summary..."), "extsummary2", menuItem(QStringLiteral("extsummary1")));
    forward(assist, QStringLiteral("Bullet points summary..."), "Bulletpointssummary2",
            menuItem(QStringLiteral("Bulletpointssummary1")));
    assist->addSeparator();
    forward(assist, QStringLiteral("Ask a question..."), "Askaquestion2", menuItem(QStringLiteral("Askaquestion1")));
    p->addSeparator()->setObjectName(QStringLiteral("N73"));
    forward(p, QStringLiteral("Import..."), "Import3", menuItem(QStringLiteral("Import2")));
    forward(p, QStringLiteral("Export..."), "Export3", menuItem(QStringLiteral("Export2")));
    forward(p, QStringLiteral("Document..."), "Document1", menuItem(QStringLiteral("Print1")));

    // The graphic popup; tag 4 (on the page with text above and below) has no item.
    graphicPopup_ = new QMenu(this);
    graphicPopup_->setObjectName(QStringLiteral("PopupGraphic"));
    // The last value of each entry is the tag GraphicPosition switches on.
    const std::tuple<const char*, const char*, int> places[] = {
        {"Aschar1", "As character", 1},
        {"Relpar1", "Relative to paragraph - Wrap left OR right", 2},
        {"Relpar2", "Relative to paragraph - Wrap left AND right", 3},
        {"Relpage1", "Relative to page - Wrap left and right", 5}};
    for (const auto& [name, caption, tag] : places) {
        QAction* a = graphicPopup_->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        a->setData(tag);
        onCommand(a, [this, tag = tag] { GraphicPosition(tag); });
    }

    TWPRichText* memo = cases_->memo();
    // With this policy Qt emits the signal connected below in place of the editor's own context
    // menu.
    memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo, &QWidget::customContextMenuRequested, this, [this, memo](const QPoint& at) {
        if (!project_->isOpen()) return;
        // A right click on a picture selects it and offers the graphic popup; anywhere else the
        // document popup, whatever is selected.
        if (memo->View().SelectPictureAt(at)) {
            // The states are set before the menu is shown, here and for the document popup, since
            // nothing updates them while it is open.
            GraphicMenuPopup();
            const QPoint global = memo->viewport()->mapToGlobal(at);
            if (graphicPopupMenu) graphicPopupMenu(graphicPopup_, global);
            else graphicPopup_->exec(global);
            return;
        }
        MemoMenuPopup();
        const QPoint global = memo->mapToGlobal(at);
        if (memoPopupMenu) memoPopupMenu(memoPopup_, global);
        else memoPopup_->exec(global);
    });
}

// Prepares the document popup in three steps: it collects the situation in one input, lets
// MemoMenuStates decide, and applies the answer together with the visibility of the matching main
// menu items.
void TMain::MemoMenuPopup() {
    // This must come first: it stores pending edits and refreshes the main menu items whose
    // enabled states are read further down.
    EditMenuClick();
    const richtext::RichText& m = cases_->memo()->Memo();
    MainUnit::DocumentPopupInput in;
    const bool open = project_->isOpen();
    // Selection and editing both depend on an open project, so with none open they are false
    // whatever the editor still holds.
    in.menu.selection = open && m.SelLength() > 0;
    in.menu.editable = open && !cases_->memo()->ReadOnly();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    in.menu.clipboardAny = data && !data->formats().isEmpty();
    in.menu.linkPending = HyperlinkFrm::SourcePending();
    in.menu.modifyRight = MainUnit::HasRight(KMisc::UserRights, MainUnit::kRightModifyDocuments);
    // One character with code 1, 2 or 3 in the selection is enough to set the mark. EditMenuClick
    // makes the same test, and the two should be changed together.
    for (QChar c : m.TextRange(m.SelStart(), m.SelLength()))
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) in.menu.objectMarks = true;
    QString text, target;
    in.menu.hyperlinkAtCaret = open && m.ReadHyperlink(text, target);
    // Only the part after the last backslash is kept: "Themes\Family\Mother" gives "Mother".
    // Without a backslash lastIndexOf returns -1, the cut starts at 0 and the whole text is used.
    if (QComboBox* box = coding_->codeList2()) in.code = box->currentText().mid(box->currentText().lastIndexOf(u'\\') + 1);
    in.assignRight = MainUnit::HasRight(KMisc::UserRights, 7);
    in.anyCodableDoc = !cases_->shownVariable().isEmpty();
    const MainUnit::DocumentPopupStates s = MainUnit::MemoMenuStates(in);

    auto item = [this](const char* name) { return memoPopup_->findChild<QAction*>(QString::fromLatin1(name)); };
    auto sub = [this](const char* name) { return memoPopup_->findChild<QMenu*>(QString::fromLatin1(name)); };
    // Names that the popup does not have are skipped.
    auto set = [&](const char* name, bool visible, bool enabled) {
        if (QAction* a = item(name)) {
            a->setVisible(visible);
            a->setEnabled(enabled);
        }
    };
    QAction* codeAs = item("CodeAs1");
    codeAs->setText(s.codeAsCaption);
    codeAs->setVisible(s.codeAsVisible);
    codeAs->setEnabled(s.codeAsEnabled);
    // An item that runs a main menu command is also off while that command is.
    auto usable = [this](const char* name) {
        QAction* a = menuItem(QString::fromLatin1(name));
        return a && a->isEnabled();
    };
    set("Cut2", shown(menuItem(QStringLiteral("CutCmd"))), s.menu.cut);
    set("Copy2", shown(menuItem(QStringLiteral("CopyCmd"))), s.menu.copy);
    set("Paste3", shown(menuItem(QStringLiteral("PasteCmd"))), s.menu.paste);
    set("Savequote1", shown(menuItem(QStringLiteral("SaveQuote2"))), s.menu.saveQuote);
    set("AddLink1", true, s.menu.createLink);
    set("Remove1", true, s.menu.removeLink);
    set("EditHyperlink1", true, s.menu.editLink);
    set("Setasdestination2", true, s.menu.setAsDestination);
    QMenu* links = sub("Hyperlink2");
    // A submenu is hidden through its menuAction; calling setVisible on the QMenu itself would
    // open or close the menu window instead.
    links->menuAction()->setVisible(shown(menuItem(QStringLiteral("Hyperlink1"))));
    links->setEnabled(s.hyperlinkMenu);
    QMenu* similar = sub("FindSimilar1");
    similar->menuAction()->setVisible(shown(menuItem(QStringLiteral("QuerybyExample1"))));
    // The three units share one state, as they all search with the same selection.
    for (const char* name : {"Sentences2", "Paragraphs1", "Documents1"}) set(name, true, s.findSimilar);
    // An item's own visibility says nothing about the menu that holds it. The format entries
    // therefore show only when Format1 and their own target are both visible, and the entries
    // taken from the File menu follow File2 in the same way.
    const bool format = shown(menuItem(QStringLiteral("Format1")));
    const std::pair<const char*, const char*> formats[] = {{"Font2", "Font1"},     {"Paragraph3", "Paragraph2"},
                                                           {"Border3", "Border2"}, {"Tab2", "Tab1"},
                                                           {"Bullets3", "Bullets2"}, {"Page3", "Page2"}};
    // An entry is enabled only if the computed states allow formatting and its main menu command
    // is on as well.
    for (const auto& [name, target] : formats)
        set(name, format && shown(menuItem(QString::fromLatin1(target))), s.formatItems && usable(target));
    if (QMenu* coded = sub("CodedText1"))
        coded->menuAction()->setVisible(shown(menuItem(QStringLiteral("Highlightcodedtext1"))));
    const bool file = shown(menuItem(QStringLiteral("File2")));
    set("Import3", file && shown(menuItem(QStringLiteral("Import2"))), s.menu.import && usable("Import2"));
    set("Export3", file && shown(menuItem(QStringLiteral("Export2"))), usable("Export2"));
    set("Document1", file && shown(menuItem(QStringLiteral("Print1"))), usable("Print1"));
    set("FixParagraph2", format && shown(menuItem(QStringLiteral("FixParagraph1"))),
        in.menu.editable && m.SelLength() > 2);
    set("RedactSelection2", shown(menuItem(QStringLiteral("RedactSelection"))), s.menu.redact && usable("RedactSelection"));
    // A separator shows when an item of the group below it does.
    const QList<QAction*> all = memoPopup_->actions();
    // This runs last because it reads the visibility set above. In the order separator, hidden
    // item, separator, visible item, the first separator is hidden and the second one shown. A
    // separator with nothing below it is hidden too.
    for (int i = 0; i < all.size(); ++i) {
        if (!all[i]->isSeparator()) continue;
        bool any = false;
        for (int j = i + 1; j < all.size() && !all[j]->isSeparator(); ++j) any = any || all[j]->isVisible();
        all[i]->setVisible(any);
    }
}

// All placements need the same thing, an open project with an editable document, so the items
// share one state.
void TMain::GraphicMenuPopup() {
    const bool editable = project_->isOpen() && !cases_->memo()->ReadOnly();
    for (QAction* a : graphicPopup_->actions()) a->setEnabled(editable);
}

void TMain::GraphicPosition(int tag) {
    TWPRichText* memo = cases_->memo();
    richtext::PicturePosition position;
    richtext::PictureWrap wrap;
    // The current placement is read first because the switch changes only what its tag asks for.
    // If the view reports no placement, nothing is done.
    if (!project_->isOpen() || !memo->View().PicturePlacement(position, wrap)) return;
    // Tag 3, for example, gives a paragraph position with text on both sides, while tag 1 changes
    // the position alone. An unknown tag returns before the picture is touched.
    switch (tag) {
        case 1:
            position = richtext::PicturePosition::Inline;  // the wrap is kept for a later float
            break;
        case 2:
            position = richtext::PicturePosition::Paragraph;
            wrap = richtext::PictureWrap::Automatic;
            break;
        case 3:
            position = richtext::PicturePosition::Paragraph;
            wrap = richtext::PictureWrap::Both;
            break;
        case 4:
            position = richtext::PicturePosition::Page;
            wrap = richtext::PictureWrap::None;
            break;
        case 5:
            position = richtext::PicturePosition::Page;
            wrap = richtext::PictureWrap::Both;
            break;
        default:
            return;
    }
    // The project counts as modified only when the view accepted the new placement.
    if (memo->View().SetPicturePlacement(position, wrap)) KMisc::ProjectModified = true;
}

// Searches for text like the current selection; unit is the index in the dialog's unit list. An
// empty selection gives an empty example, which FindSimilarText turns away.
void TMain::Sentences1Click(int unit) {
    if (!project_->isOpen()) return;
    int words = 0;
    const QString example =
        KMisc::CleanText(cases_->memo()->Memo().SelText(), words, QChar(u' '), true).trimmed();
    FindSimilarText(example, unit, true);
}

// Fills the query by example dialog and either runs it at once or lets the user start it. The
// dialog is one shared instance, so its settings carry over between calls.
void TMain::FindSimilarText(const QString& example, int unit, bool runNow) {
    if (!project_->isOpen() || example.trimmed().isEmpty()) return;
    TQueryByExampleDlg& dlg = queryByExampleDlg();
    // The reset flag is handed over and then cleared, so only the first call after it was raised
    // resets the dialog. The fields are filled afterwards, so that activating the dialog cannot
    // overwrite the new example.
    dlg.FormActivate(qbeDlgReset_);
    qbeDlgReset_ = false;
    dlg.SampleBtn->setChecked(true);
    dlg.SampleText->setPlainText(example);
    dlg.OvcNotebook1->setCurrentIndex(0);
    // A negative unit keeps the one already chosen in the dialog.
    if (unit >= 0) dlg.SearchUnit->setCurrentIndex(unit);
    if (runNow) {
        // Shown beside the main window, the search already run.
        dlg.show();
        dlg.raise();
        dlg.RunBtnClick();
        // The unit is set once more after the search, so the list shows the requested unit
        // whatever the run did to it.
        dlg.SearchUnit->setCurrentIndex(unit);
        return;
    }
    // The user adjusts the options first and runs the search from the dialog.
    if (dlg.isMinimized()) dlg.showNormal();
    KMisc::FormPositionToMainCenter(&dlg);
    if (execDialog)
        execDialog(&dlg);
    else
        dlg.exec();
}

// The value goes both ways: it is the text offered at first and receives the answer. After a
// cancel in the input dialog it is unchanged and the result is false.
bool TMain::askText(const QString& caption, const QString& prompt, QString& value) {
    if (askTextHook) return askTextHook(caption, prompt, value);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok) value = answer;
    return ok;
}

// --- Quotations --------------------------------------------------------------------------------------

void TMain::Savequote1Click() {
    // Turns the selected document text into a new page for text quotations. Without a project or a
    // selection it does nothing.
    if (!dm_ || !project_->isOpen()) return;
    richtext::RichText& view = cases_->memo()->Memo();
    if (view.SelLength() <= 0) return;
    int stage = 0;
    try {
        // The clipboard is left alone: the quotation is taken from the selection itself.
        const QString selected = view.SelText();
        const QString title = MainUnit::TextQuoteTitle(QString(), selected);
        stage = 5;
        const QString info = MainUnit::QuoteInfo(cases_->GetDesc(), cases_->shownVariable());
        dm_->AppendRTF(title, info, MainUnit::kTextQuotePage, MainUnit::QuoteRtf(view));
        stage = 7;
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error on line ") + QString::number(stage));
    }
}

// Stores the current coding as a page, titled with its code and the case description. The page
// text comes from the view through the same QuoteRtf as a plain selection; the coding's name
// supplies the title and the details.
void TMain::SaveQuoteClick() {
    if (!dm_ || MainUnit::CurrentGCodeS.isEmpty()) return;
    try {
        richtext::RichText& view = cases_->memo()->Memo();
        QString code, date, coder, memo, key;
        MainUnit::GetCodeInfo(MainUnit::CurrentGCodeS, code, date, coder, memo, key);
        MainUnit::CodingHintInput in;
        in.name = MainUnit::CurrentGCodeS;
        // The path is that of the parent, so it names the category without the code. A code that
        // is not found in the codebook leaves the path empty.
        if (const codebook::CodeItem* item = coding_->codebook().Tree().FindItem(code))
            in.categoryPath = codebook::CategoryPath(item->Parent());
        const MainUnit::CodingMargin& margin = coding_->margin();
        // The number is an index into the margin's list and may not fit the list as it is now.
        // Outside the range the description is made without a hyperlink.
        if (MainUnit::CurrentCodeNo >= 0 && MainUnit::CurrentCodeNo < margin.LocationList.size())
            in.hyperlink = margin.LocationList.at(MainUnit::CurrentCodeNo).Hyperlink;
        // This is a shared switch and not an argument of AppendRTF, so it is set directly before
        // the call it is meant for.
        DataM::QuoteNoFilterPrefix = true;
        dm_->AppendRTF(code + QStringLiteral(" - ") + cases_->GetDesc(), MainUnit::GetCodingDesc(in),
                       MainUnit::kCodingQuotePage, MainUnit::QuoteRtf(view));
    } catch (...) {
        KMisc::hvShowMessage(QStringLiteral("Error on line 0"));
    }
}

// A current coding takes precedence, so if there is also a selection, the coding is quoted with
// its details.
void TMain::QuoteBtnClick() {
    if (!MainUnit::CurrentGCodeS.isEmpty())
        SaveQuoteClick();
    else
        Savequote1Click();
}

// Makes one page for each quotation selected in the grid and returns how many were added, or 0
// without a project or grid.
int TMain::Savequote3Click() {
    if (!dm_ || !project_->isOpen() || !gridView_) return 0;
    const QVector<std::pair<QString, QString>> quotes = gridView_->SelectedQuotes();
    int added = 0;
    // One "Saved!" for the lot, not one a page.
    DataM::QuoteNoFlash = true;
    // Errors are caught around the whole loop, so the first one ends it but the pages already
    // added stay. If the third of five fails, the result is 2, the message appears and "Saved!"
    // still follows.
    try {
        for (const auto& [desc, text] : quotes) {
            // The grid supplies plain text, while the report wants RTF, so the text passes through
            // a document of its own.
            richtext::RichText page;
            page.InsertText(text);
            dm_->AppendRTF(MainUnit::GridQuoteTitle(text), MainUnit::QuoteInfo(desc.trimmed(), gridView_->CurrentGridVar()),
                           MainUnit::kTextQuotePage, page.SaveToRtf());
            ++added;
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // The switch is shared by all quotations and has to go down again after the loop, or later
    // ones would show no "Saved!".
    DataM::QuoteNoFlash = false;
    if (added > 0) Ui().flash(QStringLiteral("Saved!"), 500);
    return added;
}

// --- Pictures ----------------------------------------------------------------------------------------

void TMain::SavePicture(const QImage& picture) {
    if (picture.isNull()) return;
    QString name;
    // Filters are counted from 1, in the order of PictureSaveFilter.
    int filter = 1;
    if (choosePictureFile) {
        std::tie(name, filter) = choosePictureFile();
    } else {
        QString selected;
        name = QFileDialog::getSaveFileName(this, QString(), pictureFolder_, MainUnit::PictureSaveFilter(), &selected);
        // The first filter has index 0 and becomes 1. A text that is not in the list gives -1, so
        // 0, which the clamp below raises to 1.
        filter = int(MainUnit::PictureSaveFilter().split(QStringLiteral(";;")).indexOf(selected)) + 1;
    }
    if (name.isEmpty()) return;
    // The folder is remembered as the starting place of the next save, even if writing the file
    // then fails.
    pictureFolder_ = QFileInfo(name).absolutePath();
    const QString file = MainUnit::PictureFileName(name, std::clamp(filter, 1, 3));
    if (!MainUnit::WritePicture(picture, file, std::clamp(filter, 1, 3)))
        KMisc::hvShowMessage(QStringLiteral("Cannot write ") + file);
}

void TMain::PrintGraphic(const QImage& picture) {
    if (picture.isNull()) return;
    QPrinter printer(QPrinter::HighResolution);
    // The orientation is chosen from the picture's shape before the print dialog opens, so the
    // dialog starts with it and the user can still change it.
    printer.setPageOrientation(MainUnit::PictureLandscape(picture.size()) ? QPageLayout::Landscape
                                                                          : QPageLayout::Portrait);
    if (choosePrinter) {
        if (!choosePrinter(printer)) return;
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        KMisc::hvShowMessage(QStringLiteral("The printer could not be started."));
        return;
    }
    // The page is measured only after the dialog, since paper, orientation or resolution may have
    // changed there. Only its size is needed: unless full page mode is on, painting on a QPrinter
    // starts at the corner of the printable area.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    painter.drawImage(MainUnit::PicturePrintRect(page.size(), picture.size()), picture);
    painter.end();
}

// --- Zoom ---------------------------------------------------------------------------------------------

void TMain::SetZoom(int percent) {
    // The item to tick is found by its caption: 125 ticks the one that reads exactly "125%". A
    // changed caption would lose its tick, and a percentage without an item ticks none.
    for (const char* name : {"Z50", "Z75", "Z100", "Z125", "Z150", "Z200"})
        if (QAction* a = menuItem(QString::fromLatin1(name)); a && a->text() == QString::number(percent) + u'%')
            a->setChecked(true);
    cases_->memo()->SetZoom(percent);
    // Waiting layout and paint events are handled before the marks are refreshed, so that these
    // are placed by the text's positions at the new zoom.
    QApplication::processEvents();
    coding_->RefreshMarks(false);
}

void TMain::ZOtherClick() {
    // The present zoom is offered as the starting value, so confirming it unchanged keeps the view
    // as it is.
    QString value = QString::number(cases_->memo()->Zoom());
    if (!askText(QStringLiteral("Zoom level"), QStringLiteral("Zoom: "), value)) return;
    // ParseZoom returns no value for a text it rejects; the message is shown then and the zoom
    // stays.
    const std::optional<int> zoom = MainUnit::ParseZoom(value);
    if (!zoom) {
        KMisc::hvShowMessage(QStringLiteral("Invalid number"));
        return;
    }
    cases_->memo()->SetZoom(*zoom);
    coding_->RefreshMarks(false);
}

// --- The "Document" menu --------------------------------------------------------------------------------

void TMain::EditMenuClick() {
    // This runs when the menu opens and also for the document popup, so either way pending edits
    // are stored before the states are worked out.
    cases_->SaveModifications();
    const richtext::RichText& m = cases_->memo()->Memo();
    MainUnit::DocumentMenuInput in;
    const bool open = project_->isOpen();
    in.selection = open && m.SelLength() > 0;
    in.editable = open && !cases_->memo()->ReadOnly();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Any clipboard format counts here, not just text. The pointer is checked first because Qt may
    // have no clipboard data to give.
    in.clipboardAny = data && !data->formats().isEmpty();
    in.linkPending = HyperlinkFrm::SourcePending();
    in.modifyRight = MainUnit::HasRight(KMisc::UserRights, MainUnit::kRightModifyDocuments);
    for (QChar c : m.TextRange(m.SelStart(), m.SelLength()))
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) in.objectMarks = true;
    QString text, target;
    // The text and target that were read are not used; only whether there is a link at the caret
    // matters.
    in.hyperlinkAtCaret = open && m.ReadHyperlink(text, target);
    const MainUnit::DocumentMenuStates s = MainUnit::EditMenuStates(in);
    // As in the popup, a name without a menu item is skipped. Only the enabled state is set here;
    // visibility is left as it is.
    auto set = [this](const char* name, bool on) {
        if (QAction* a = menuItem(QString::fromLatin1(name))) a->setEnabled(on);
    };
    set("CutCmd", s.cut);
    set("CopyCmd", s.copy);
    set("SaveQuote2", s.saveQuote);
    set("PasteCmd", s.paste);
    set("Format1", s.format);
    set("Hyperlink1", s.hyperlink);
    set("SetAsDestination3", s.setAsDestination);
    set("CreateLink1", s.createLink);
    set("RemoveLink1", s.removeLink);
    set("EditLink1", s.editLink);
}
