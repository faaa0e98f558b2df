/*
 * Ties the code tree, the coding bar, the document view and the margin picture together, so that
 * text can be coded and its codings shown, edited, recoded, resized, merged or removed. Commands
 * that change codings check the user's rights, hand a target() to the coding functions, then
 * rebuild the margin through RefreshMarks and ask for saving. A coding is identified by its
 * bookmark name, which carries code, coder, date and memo; CurrentGCodeS holds the current one and
 * CurrentCodeNo its place in the margin's LocationList. RefreshMarks also refreshes the set of
 * visible names from which ColorsAt colours the text. View and pane signals drive redraws, held
 * back by batchMode and inRedraw_.
 */
#include "forms/document/DocumentCoding.h"

#include <utility>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QSpinBox>
#include <QComboBox>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QPainter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "codebook/Codebook.h"
#include "codebook/CodeTreeCommands.h"
#include "codebook/ConsolidateFrm.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscWorkFiles.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "document/DocumentEditing.h"
#include "document/hvWPToolsVersionCompatibility.h"
#include "document/MarginHints.h"
#include "document/SegmentResize.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/HighlightSettingsFrm.h"
#include "forms/document/ResizeFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/SessionOptions.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace MainUnit;

namespace {

// Positions count from 1, one character per right. With "0000101" rights 5 and 7 are granted and
// the others refused. A position past the end of the string yields an empty text, so a missing
// flag counts as refused.
bool right(int position) {
    return KMisc::UserRights.mid(position - 1, 1) == QLatin1String("1");
}

// Whether the current user may assign and remove codings (the coding features with the right to
// assign); says so when not. Every route that codes or uncodes text asks it when it runs,
// whatever enabled it.
bool mayAssign() {
    if (right(5) && right(7)) return true;
    KMisc::hvShowMessage(QStringLiteral("You do not have the right to use this command."));
    return false;
}

bool ctrlDown() {
    return KMisc::IsCTRLDown();
}

}  // namespace

// --- The margin's picture -------------------------------------------------------------------

TMarginImage::TMarginImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    // Without tracking, Qt sends move events just while a button is held, and the hints and cursor
    // shapes of the margin depend on plain hovering.
    setMouseTracking(true);
    setMinimumWidth(40);
}

// The picture is drawn unscaled from the top left corner. The white fill covers what lies beyond
// it when the widget has grown and RefreshMarks has not yet made a larger picture.
void TMarginImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawImage(0, 0, picture_);
}

void TMarginImage::mousePressEvent(QMouseEvent* event) {
    if (onMouseDown) onMouseDown(event);
}

void TMarginImage::mouseMoveEvent(QMouseEvent* event) {
    if (onMouseMove) onMouseMove(event);
}

// --- Set-up ---------------------------------------------------------------------------------------

QString TDocumentCoding::CodeMimeType() {
    return QStringLiteral("application/x-korvadel-code");
}

// The margin widget must be given, since its handlers are set at once; the coding bar and the code
// tree may be null, and the methods that use them test for that. The popup is built before the
// signals are connected, because a click in the margin needs both the popup and the links object.
TDocumentCoding::TDocumentCoding(TMain& main, const TCodingWidgets& widgets)
    : QObject(&main),
      main_(main),
      widgets_(widgets),
      memo_(main.casesPane().memo()),
      codebook_(std::make_unique<codebook::Codebook>()) {
    setObjectName(QStringLiteral("DocumentCoding"));
    codeList_ = widgets.codeList;

    // The main window builds the margin's picture into its code panel.
    image_ = widgets.margin;
    image_->onMouseDown = [this](QMouseEvent* e) {
        Image1MouseDown(e->position().toPoint(), e->button(), e->modifiers());
    };
    image_->onMouseMove = [this](QMouseEvent* e) { Image1MouseMove(e->position().toPoint()); };
    // The filter lets eventFilter redraw the margin when the widget changes its size.
    image_->installEventFilter(this);

    if (widgets.codingBar) buildCodingBar(widgets.codingBar);
    buildPopup();
    connectMenus();
    codeHintTimer_ = new QTimer(this);
    codeHintTimer_->setObjectName(QStringLiteral("CodeHintTimer"));
    // The timer ticks in short steps and CodeHintTimerTimer counts them: the hint appears on the
    // third tick, so after about 600 ms of rest on one item.
    codeHintTimer_->setInterval(200);
    connect(codeHintTimer_, &QTimer::timeout, this, &TDocumentCoding::CodeHintTimerTimer);
    if (codeList_) {
        // eventFilter starts the drag itself with the code's own mime type. The tree's built-in
        // dragging would compete with it and carry different data.
        codeList_->setDragEnabled(false);
        codeViewport_ = codeList_->viewport();
        // The pointer resting on an item is what starts the code hint.
        codeViewport_->setMouseTracking(true);
        codeViewport_->installEventFilter(this);
        connect(codeList_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { CodeListDblClick(item); });
    }
    connectMemo();
    connectCasesPane();
}

// The coding bar's code selector and its buttons.
void TDocumentCoding::buildCodingBar(QToolBar* bar) {
    codeList2_ = new QComboBox(bar);
    codeList2_->setObjectName(QStringLiteral("CodeList2"));
    codeList2_->setMinimumWidth(160);
    codeBtn_ = new QToolButton(bar);
    codeBtn_->setObjectName(QStringLiteral("CodeBtn"));
    codeBtn_->setText(QStringLiteral("Code"));
    codeBtn_->setToolTip(QStringLiteral("Apply code"));
    // The buttons start disabled and SetCodingButtons switches them according to the selection,
    // the chosen code and the codes in the margin.
    codeBtn_->setEnabled(false);
    removeCodeBtn_ = new QToolButton(bar);
    removeCodeBtn_->setObjectName(QStringLiteral("RemoveCodeBtn"));
    removeCodeBtn_->setText(QStringLiteral("Remove"));
    removeCodeBtn_->setToolTip(QStringLiteral("Remove code"));
    removeCodeBtn_->setEnabled(false);
    quoteBtn_ = new QToolButton(bar);
    quoteBtn_->setObjectName(QStringLiteral("QuoteBtn"));
    quoteBtn_->setText(QStringLiteral("Quote"));
    quoteBtn_->setToolTip(QStringLiteral("Append selected text as a quote to the Pagehold"));
    quoteBtn_->setEnabled(false);
    bar->addSeparator();
    bar->addWidget(codeList2_);
    bar->addWidget(codeBtn_);
    bar->addWidget(removeCodeBtn_);
    bar->addWidget(quoteBtn_);
    connect(quoteBtn_, &QToolButton::clicked, &main_, &TMain::QuoteBtnClick);
    connect(codeBtn_, &QToolButton::clicked, this, &TDocumentCoding::CodeBtnClick);
    connect(removeCodeBtn_, &QToolButton::clicked, this, &TDocumentCoding::RemoveCodeBtnClick);
    connect(codeList2_, &QComboBox::currentIndexChanged, this, [this] { SetCodingButtons(); });
}

// The popup of a coding in the margin, with the link commands' submenu.
void TDocumentCoding::buildPopup() {
    popupCoding_ = new QMenu(&main_);
    popupCoding_->setObjectName(QStringLiteral("PopupCoding"));
    auto addPopup = [&](const char* name, const QString& caption, void (TDocumentCoding::*slot)()) {
        QAction* a = popupCoding_->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    addPopup("Deletebookmark1", QStringLiteral("Remove Coding"), &TDocumentCoding::Deletebookmark1Click);
    addPopup("EdMemo", QStringLiteral("Memo..."), &TDocumentCoding::EdMemoClick);
    // The links object is created in the middle of the menu because its submenu belongs between
    // the memo and the resize entries. The margin's Ctrl+click uses the same object to follow a
    // link.
    links_ = new TDocumentLinks(main_, *this);
    popupCoding_->addMenu(links_->codingLinkMenu());
    addPopup("Resize1", QStringLiteral("Resize..."), &TDocumentCoding::Resize1Click);
    addPopup("Recodeto1", QStringLiteral("Recode to..."), &TDocumentCoding::Recodeto1Click);
}

// The main window's "Coded text", consolidation and colour commands.
void TDocumentCoding::connectMenus() {
    TMain& main = main_;
    for (int mode = 0; mode <= 5; ++mode)
        if (QAction* a = main.menuItem(QStringLiteral("CodeView%1").arg(mode)))
            connect(a, &QAction::triggered, this, [this, mode] { SetCodeViewMode(mode); });
    if (QAction* settings = main.menuItem(QStringLiteral("Settings2")))
        connect(settings, &QAction::triggered, this, &TDocumentCoding::Settings2Click);

    if (QAction* manual = main.menuItem(QStringLiteral("Consolidate1")))
        connect(manual, &QAction::triggered, this, &TDocumentCoding::Consolidate1Click);
    if (QAction* automatic = main.menuItem(QStringLiteral("Automatically1"))) {
        // Qt flips the check mark of a checkable action before it emits triggered, so
        // Automatically1Click can read the new state straight from isChecked.
        automatic->setCheckable(true);
        connect(automatic, &QAction::triggered, this, &TDocumentCoding::Automatically1Click);
    }
    for (const char* name : {"Bycode2", "Bycoder1"})
        if (QAction* a = main.menuItem(QString::fromLatin1(name)))
            connect(a, &QAction::triggered, this, [this] {
                // Both actions run the same code: the choice between code and coder colours is
                // made in lists(), which looks at whether Bycoder1 is checked. The full refresh is
                // what makes that choice visible.
                codebook_->GetColorList();
                RefreshMarks(true);
            });
}

// The document view: the colours of coded text, the margin following its scrolling and
// selection, codes dropped on it and code shortcuts typed in it.
void TDocumentCoding::connectMemo() {
    connect(memo_, &TWPRichText::MouseMoved, this, [this](QPoint) { DisableCodeHint(); });
    // The view passes a paragraph and an offset in it, while codings are located by document
    // position, hence the sum. Returning false leaves the character's own style untouched, which
    // happens when no coding gives it a colour or bold.
    memo_->View().SetAttributeColorHook([this](int paragraph, int posInPar, richtext::RunStyle& style) {
        const MainUnit::CharColors c = ColorsAt(memo_->View().ParagraphStart(paragraph) + posInPar);
        if (!c.use && !c.bold) return false;
        // Colours are stored with red in the lowest byte: 0x0000FF gives pure red and 0xFF0000
        // pure blue. QColor wants red, green and blue in that order, so the bytes are taken from
        // the low end upwards.
        auto color = [](qint32 v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); };
        if (c.use) {
            style.background = color(c.background);
            style.text = color(c.text);
        }
        style.bold = c.bold;
        return true;
    });
    richtext::RichText& model = memo_->Memo();
    // A bookmark change just sets the flag. The margin is rebuilt at the next selection change or
    // view update, so a series of changes does not cost a rebuild for each one.
    model.OnBookmarkChange = [this](bool refresh) { margin_.FRefreshBookmarks = refresh; };
    connect(memo_, &TWPRichText::SelectionChanged, this, [this] {
        if (main_.casesPane().batchMode || DataM::FastBrowsing || !main_.project().isOpen()) return;
        // The pointer tells who moved the selection. Away from the text, for example when a click
        // in the margin selected a coding, the current coding is kept; with the pointer over the
        // text the user has moved on, so the current coding is dropped.
        if (!memo_->underMouse()) {
            RefreshMarks(margin_.FRefreshBookmarks);
        } else if (margin_.FRefreshBookmarks || !CurrentGCodeS.isEmpty()) {
            ClearCurrentCode();
            RefreshMarks(margin_.FRefreshBookmarks);
        }
        SetCodingButtons();
    });
    connect(memo_, &TWPRichText::Updated, this, [this] {
        // Updates arrive often, so the margin is redrawn just when it is stale: bookmarks changed,
        // the text scrolled, its layout changed or the picture no longer fits the widget. The
        // inRedraw_ test stops updates caused by RefreshMarks from calling it again.
        if (main_.casesPane().batchMode || DataM::FastBrowsing || !main_.project().isOpen() || inRedraw_) return;
        if (margin_.FRefreshBookmarks || memo_->TopOffset() != margin_.LastTopOffset ||
            margin_.LayoutChanged(memo_->View()) ||
            (image_ && image_->picture().size() != image_->size()))
            RefreshMarks(margin_.FRefreshBookmarks);
    });
    connect(memo_, &TWPRichText::DragOver, this,
            [this](QPoint, const QMimeData* data, bool* accept) { *accept = TheMemoDragOver(data); });
    connect(memo_, &TWPRichText::Dropped, this, [this](QPoint pos, const QMimeData* data, bool* handled) {
        // Other data is left unhandled, so that the view can deal with it in its own way.
        if (!data || !data->hasFormat(CodeMimeType())) return;
        *handled = true;
        TheMemoDragDrop(pos, KMisc::IsAltDown());
    });
    connect(memo_, &TWPRichText::KeyDown, this, [this](int key, Qt::KeyboardModifiers modifiers, bool* handled) {
        if (ShortcutKey(key, modifiers, memo_->LastScanCode())) *handled = true;
    });
}

// What the cases pane tells the coding: a document loaded, the margin to clear, a project
// opened or closed; and a saved codebook refills the trees.
void TDocumentCoding::connectCasesPane() {
    TCasesPane& cases = main_.casesPane();
    cases.clearMargin = [this] {
        margin_.Clear();
        if (image_) {
            image_->picture().fill(Qt::white);
            image_->update();
        }
    };
    cases.clearCurrentCoding = [this] { ClearCurrentCode(); };
    cases.documentLoaded = [this] { AfterLoad(); };
    cases.projectOpened = [this] { ProjectOpened(); };
    cases.projectClosed = [this] { ProjectClosed(); };
    codebook_->OnCodebookSaved = [this] {
        FillCodeTrees();
        RefreshMarks(true);
    };
}

TDocumentCoding::~TDocumentCoding() {
    // The callback holds this object and writes to margin_, so the text model must let go of it
    // before both are gone.
    if (memo_) memo_->Memo().OnBookmarkChange = nullptr;
}

int TDocumentCoding::runDialog(QDialog* dialog) {
    // A caller can set execDialog to answer dialogs in place of the modal loop; it must return the
    // same codes as exec, because the callers compare the result with QDialog::Accepted.
    return execDialog ? execDialog(dialog) : dialog->exec();
}

bool TDocumentCoding::autoConsolidateOn() const {
    const TCasesPane& cases = main_.casesPane();
    return cases.options && cases.options->autoconsolidate;
}

// Collects where a coding goes: the editor, the case, its record and the document variable shown.
// It is built anew for each command, because the case or variable may have changed since the last
// one. The record is 0 when there is no active table or the table is empty.
CodingTarget TDocumentCoding::target() {
    TCasesPane& cases = main_.casesPane();
    // A new coding starts a new search of the code tree.
    if (widgets_.searchCode) widgets_.searchCode->clear();
    CodingTarget t;
    t.editor = &memo_->Memo();
    t.caseDesc = cases.GetDesc();
    TAdsTable* table = CaseHost().Table1();
    t.record = table && table->Active() && !table->IsEmpty() ? table->AdsGetRecordNum() : 0;
    t.variable = cases.shownVariable();
    t.keepLog = [&cases](const QString& code, const QString& text, const QString& details, int category) {
        if (cases.keepLog) cases.keepLog(code, text, details, category);
    };
    // The callback is left unset when the option is off, so merging after each coding happens just
    // for projects that asked for it.
    if (autoConsolidateOn())
        t.autoConsolidate = [this](richtext::RichText& editor, const QString& code) {
            // The scroll position is taken before the merge and put back afterwards, so the user
            // keeps looking at the passage just coded even if the merge moves the view.
            const int top = memo_->TopOffset();
            ConsolidateFrm::ConsolidateSettings s;
            s.code = code;
            s.rights = KMisc::UserRights;
            s.user = CurrentUser;
            ConsolidateFrm::ConsolidateThisMemo(editor, s);
            memo_->SetTopOffset(top);
        };
    return t;
}

// withLinks goes with a full refresh: coder colours are read from the project file and case links
// fetched just then. A plain redraw while scrolling passes false and avoids that cost.
MarginLists TDocumentCoding::lists(bool withLinks) const {
    MarginLists l;
    const bool byCoder = main_.menuItem(QStringLiteral("Bycoder1")) && main_.menuItem(QStringLiteral("Bycoder1"))->isChecked();
    if (byCoder && withLinks) {
        // The function stored in colorOf is used after this method has returned, so the colour
        // list is shared with it and lives as long as any copy of the function.
        auto colors = std::make_shared<codebook::NamedColorList>(codebook::ReadCoderColors(KMisc::LpjFile));
        l.colorOf = [colors](const QString& name) { return colors->ColorOf(name); };
    } else {
        const codebook::Codebook* cb = codebook_.get();
        l.colorOf = [cb](const QString& name) { return cb->ColorList.ColorOf(name); };
    }
    l.byCoder = byCoder;
    l.invisible = codebook_->InvisibleList;
    l.virtualMerge = codebook_->VirtualMergeList;
    if (withLinks && retrieveCaseLinks) {
        try {
            l.caseLinks = retrieveCaseLinks();
        } catch (const std::exception& e) {
            // The margin is drawn without the links; the user learns why they are missing.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    return l;
}

// --- Project ----------------------------------------------------------------------------------

void TDocumentCoding::ProjectClosed() {
    // The tree is emptied before FillCodeTrees runs, so that the code tree and the selector end up
    // empty and the coding buttons are set for a state without codes.
    HyperlinkFrm::ResetHyperlinkFrm();
    codebook_->Tree().Clear();
    codebook_->GetColorList();
    codebook_->GetInvisibleList();
    margin_.Clear();
    ClearCurrentCode();
    FillCodeTrees();
    if (image_) {
        image_->picture().fill(Qt::white);
        image_->update();
    }
}

// An empty project path takes the same route with nothing loaded, which leaves empty trees and
// view mode 0. The codebook has to be loaded before its colour and invisible lists are fetched and
// the trees are filled.
void TDocumentCoding::ProjectOpened() {
    const bool open = !KMisc::LpjFile.isEmpty();
    codebook_->Tree().Clear();
    margin_.Clear();
    ClearCurrentCode();
    if (open) {
        try {
            codebook_->LoadCodeFile(KMisc::LpjFile, false);
        } catch (const std::exception& e) {
            // A codebook that cannot be read is reported, and opening goes on with whatever the
            // tree then holds.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        codebook_->GetColorList();
        codebook_->GetInvisibleList();
        main_.memoTypeDlg().LoadMemoTypes();
    }
    if (QAction* automatic = main_.menuItem(QStringLiteral("Automatically1"))) automatic->setChecked(autoConsolidateOn());
    if (QToolButton* colors = widgets_.codeColorBtn) {
        // The button is set from the project's saved option, so its signals are blocked: this is
        // not a click by the user. It must happen before FillCodeTrees, which asks CodeColorsOn
        // whether to colour the items.
        const QSignalBlocker block(colors);
        colors->setChecked(open && KMisc::GetLpjOption(QStringLiteral("OPTIONS"), QStringLiteral("Code color"), false));
    }
    FillCodeTrees();
    const TCasesPane& cases = main_.casesPane();
    SetCodeViewMode(open && cases.options ? cases.options->codeview : 0);
}

bool TDocumentCoding::CodeColorsOn() const {
    return widgets_.codeColorBtn && widgets_.codeColorBtn->isChecked();
}

// Copies the code model into a tree widget, depth first. Each item keeps its state under
// Qt::UserRole, where double clicks and drags later read whether it is a code, so another way of
// filling the tree must store it too.
void TDocumentCoding::FillCodeTree(QTreeWidget* tree, const codebook::CodeTreeModel& model, bool codeColors) {
    // Each state has its own picture: category, virtual group, hidden category, code, grouped
    // code, hidden code.
    static const QStyle::StandardPixmap pictures[8] = {
        QStyle::SP_DirIcon,      QStyle::SP_DirIcon,           QStyle::SP_FileIcon, QStyle::SP_FileLinkIcon,
        QStyle::SP_TrashIcon,    QStyle::SP_DirIcon,           QStyle::SP_DirLinkIcon, QStyle::SP_DirClosedIcon};
    // The icons are fetched once per fill and not per item, since a codebook may hold many codes.
    QIcon icons[8];
    for (int i = 0; i < 8; ++i) icons[i] = tree->style()->standardIcon(pictures[i]);
    tree->setUpdatesEnabled(false);
    tree->clear();
    // Built apart from the view and handed over at once: adding item by item to a shown tree
    // costs a layout step each.
    QList<QTreeWidgetItem*> top;
    // A std::function is used because the lambda calls itself for the children. A null parent
    // marks the first level, whose items are gathered in top until the tree takes ownership of
    // them.
    std::function<void(const codebook::CodeItem*, QTreeWidgetItem*)> add = [&](const codebook::CodeItem* item,
                                                                               QTreeWidgetItem* parent) {
        for (int r = 0; r < item->ChildCount(); ++r) {
            const codebook::CodeItem* c = item->Child(r);
            auto* w = new QTreeWidgetItem;
            w->setText(0, c->Name());
            w->setData(0, Qt::UserRole, c->State());
            if (c->State() >= 0 && c->State() < 8) w->setIcon(0, icons[c->State()]);
            // Only normal and grouped codes show their colour, and only when asked to; every other
            // item keeps the tree's colours.
            const qint32 col = c->Color();
            if (codeColors && (c->State() == codebook::kCodeNormal || c->State() == codebook::kCodeGrouped))
                w->setForeground(0, QColor(col & 0xff, (col >> 8) & 0xff, (col >> 16) & 0xff));
            // The item's first column serves as its hint when it holds text, otherwise the name
            // does. CodeHintTimerTimer shows this tooltip, not Qt.
            w->setToolTip(0, c->Column(0).trimmed().isEmpty() ? c->Name() : c->Column(0));
            if (parent)
                parent->addChild(w);
            else
                top.append(w);
            add(c, w);
        }
    };
    add(model.Root(), nullptr);
    tree->addTopLevelItems(top);
    tree->expandAll();
    tree->setUpdatesEnabled(true);
}

void TDocumentCoding::FillCodeTrees() {
    // Must come first: clearing the tree deletes its items, and hoveredItem_ would still point to
    // one of them when the hint timer fires.
    DisableCodeHint();
    if (codeList_) FillCodeTree(codeList_, codebook_->Tree(), CodeColorsOn());
    if (codeList2_) {
        // The selector keeps its code across a refill by text, as the indexes may shift. If the
        // code is gone the first entry is taken, and with no codes at all the index becomes -1.
        // Signals are blocked meanwhile, since the buttons are set once at the end.
        const QString before = codeList2_->currentText();
        const QSignalBlocker block(codeList2_);
        codeList2_->clear();
        // Categories are skipped because text is assigned to codes. The category path goes along
        // as the entry's data.
        for (const codebook::CodeItem* item : codebook_->Tree().Items())
            if (!item->IsCategory()) codeList2_->addItem(item->Name(), codebook::CategoryPath(item->Parent()));
        const int at = codeList2_->findText(before);
        codeList2_->setCurrentIndex(at >= 0 ? at : (codeList2_->count() > 0 ? 0 : -1));
    }
    SetCodingButtons();
}

// --- Margin --------------------------------------------------------------------------------------

void TDocumentCoding::ClearCurrentCode() {
    // Both are reset together. The number is an index into LocationList and may go stale when the
    // margin is rebuilt, whereas the name still finds the coding through IndexOf.
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
}

void TDocumentCoding::ForceBookmarkRefresh() {
    margin_.FRefreshBookmarks = true;
}

void TDocumentCoding::AfterLoad() {
    // A newly loaded document is measured afresh from its top, and the full refresh collects its
    // bookmarks in place of those of the previous one.
    margin_.LastTopOffset = 0;
    margin_.FRefreshBookmarks = true;
    RefreshMarks(true);
    SetCodingButtons();
}

// Redraws the margin. With refresh the codings are collected again, together with coder colours,
// links and the visible names; without it the known codings are laid out again for the present
// scroll position, which suits scrolling, resizing and a change of the current coding. Calls made
// during a redraw return at once.
void TDocumentCoding::RefreshMarks(bool refresh) {
    if (!image_ || inRedraw_) return;
    margin_.FRefreshBookmarks = false;
    if (OpeningInProgress || !main_.project().isOpen()) return;
    inRedraw_ = true;
    try {
        QImage& picture = image_->picture();
        // The picture begins beside the code panel's caption, the text below the toolbars and
        // the ruler: the entries move down by the difference to sit beside their lines.
        margin_.SetViewTop(memo_->viewport()->mapToGlobal(QPoint(0, 0)).y() - image_->mapToGlobal(QPoint(0, 0)).y());
        // The size is raised to at least 1 by 1, because a QImage with a zero side is null and
        // cannot be painted on: a widget of 40 by 0 gets a picture of 40 by 1.
        if (picture.size() != image_->size())
            picture = QImage(image_->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        const MarginLists l = lists(refresh);
        margin_.Compute(memo_->View(), refresh, l, KMisc::UserRights, CurrentUser, picture.height());
        if (refresh) {
            // The set must be renewed before the highlighting is refreshed, as the colour hook
            // reads it through ColorsAt. In mode 0 the highlighting is left alone, which saves the
            // work.
            visibleNames_ = QSet<QString>(margin_.CurrentCodeList.begin(), margin_.CurrentCodeList.end());
            if (codeViewMode_ > 0) memo_->View().RefreshHighlighting();
        }
        if (removeCodeBtn_) removeCodeBtn_->setEnabled(!margin_.CurrentCodeList.isEmpty());
        margin_.Paint(picture, CurrentGCodeS, CurrentCodeNo, l, printNoteNumbers);
    } catch (const std::exception& e) {
        // The margin keeps what was drawn.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reset after the catch, so that an error in one redraw does not block the later ones.
    inRedraw_ = false;
    image_->update();
    if (marksDrawn) marksDrawn();
}

QString TDocumentCoding::selectorCode() const {
    if (!codeList2_) return {};
    const QString text = codeList2_->currentText();
    // Keeps what follows the last backslash: "Themes\Trust" gives "Trust". Without a backslash
    // lastIndexOf returns -1, so the cut starts at 0 and the whole text is the code.
    return text.mid(text.lastIndexOf(u'\\') + 1);
}

void TDocumentCoding::SetCodingButtons() {
    // Applying and quoting depend on the selected text, removing on the codes the margin lists.
    // The buttons therefore have to be set again after selection changes and after each rebuild of
    // the margin.
    const bool codable = SelectionCodable(memo_->Memo());
    if (codeBtn_) codeBtn_->setEnabled(codable && !selectorCode().isEmpty());
    if (removeCodeBtn_) removeCodeBtn_->setEnabled(!margin_.CurrentCodeList.isEmpty());
    if (quoteBtn_) quoteBtn_->setEnabled(codable);
}

// --- Applying codes ------------------------------------------------------------------------------

void TDocumentCoding::CodeBtnClick() {
    if (!mayAssign()) return;
    // The stage follows the progress of the command and ends up in the error message: an exception
    // thrown by CodeSelection is reported with 6, one thrown while redrawing with 9.
    int stage = 2;
    try {
        const QString code = selectorCode();
        stage = 3;
        // Ctrl is read once, so that CodeSelection and the choice of the current coding below act
        // on the same answer even if the key is released meanwhile.
        const bool ctrl = ctrlDown();
        stage = 6;
        const QString name = CodeSelection(target(), code, ctrl);
        stage = 7;
        ForceBookmarkRefresh();
        // With Ctrl held the new coding becomes the current one; otherwise the current coding
        // stays as it was. An empty name means there is no new coding to make current.
        if (!name.isEmpty() && ctrl) CurrentGCodeS = name;
        stage = 9;
        if (ctrl) ForceBookmarkRefresh();
        RefreshMarks(true);
        SetCodingButtons();
        stage = 10;
        main_.AskForSaving();
    } catch (const std::exception&) {
        KMisc::hvShowMessage(QStringLiteral("Error on line #%1").arg(stage));
    }
}

void TDocumentCoding::CodeListDblClick(QTreeWidgetItem* item) {
    if (!item) return;
    const int state = item->data(0, Qt::UserRole).toInt();
    // States 2 to 4 are codes, the rest categories and groups. Missing rights are passed over
    // without a message here, unlike in mayAssign, because a double click on the tree need not be
    // meant as a coding.
    if (state < 2 || state > 4 || !right(5) || !right(7)) return;
    try {
        if (!SelectionCodable(memo_->Memo())) return;
        const bool ctrl = ctrlDown();
        const QString name = CodeSelection(target(), item->text(0), ctrl);
        if (!name.isEmpty() && ctrl) CurrentGCodeS = name;
        ForceBookmarkRefresh();
        RefreshMarks(true);
        SetCodingButtons();
        main_.AskForSaving();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// The selection is not tested here, so a caller checks SelectionCodable first, as ShortcutKey
// does. Exceptions also pass on to the caller.
void TDocumentCoding::AddCodeInmemo(const QString& code, bool selectAfter) {
    if (!mayAssign()) return;
    const QString name = CodeSelection(target(), code, selectAfter);
    if (!name.isEmpty() && selectAfter) CurrentGCodeS = name;
    RefreshMarks(true);
    SetCodingButtons();
    main_.AskForSaving();
}

bool TDocumentCoding::ShortcutKey(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode) {
    // Both Ctrl and Shift must be held; further modifiers do not matter. A false result hands the
    // key back to the editor, which then treats it as usual.
    if ((modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != (Qt::ControlModifier | Qt::ShiftModifier)) return false;
    const QChar c = ShortcutKeyChar(key, scanCode);
    if (c.isNull()) return false;
    const QString code = codebook_->ShortCutToCodeName(c);
    if (code.isEmpty() || !memo_->hasFocus()) return false;
    // The key belongs to a code, so it counts as handled even when the user may not assign it, and
    // the editor does not act on it as well.
    if (!mayAssign()) return true;
    richtext::RichText& m = memo_->Memo();
    // With nothing selected the whole paragraph at the cursor is coded, so a shortcut works
    // without marking text first.
    if (m.SelLength() == 0) hvWPToolsVersionCompatibility::hvSelectParagraph(m, m.ParagraphOf(m.SelStart()));
    if (SelectionCodable(m)) AddCodeInmemo(code, false);
    return true;
}

bool TDocumentCoding::draggedIsCode() const {
    return draggedState_ >= 2 && draggedState_ <= 4;
}

// Remembers the dragged code by name and state and not by item, since a refill of the tree would
// delete the item. A null item resets all three fields.
void TDocumentCoding::CodeListStartDrag(QTreeWidgetItem* item) {
    dragging_ = item != nullptr;
    draggedCode_ = item ? item->text(0) : QString();
    draggedState_ = item ? item->data(0, Qt::UserRole).toInt() : -1;
}

bool TDocumentCoding::TheMemoDragOver(const QMimeData* data) {
    TAdsTable* table = CaseHost().Table1();
    const bool rtf = table && table->Active() &&
                     KindOfDocVar(*table, main_.casesPane().shownVariable()) == DocVarKind::Document;
    // dragging_ is true just while a drag from this tree runs, so data of the same type from
    // elsewhere is refused. The shown variable must also be a document, and the dragged item a
    // code and not a category.
    return dragging_ && data && data->hasFormat(CodeMimeType()) && rtf && draggedIsCode();
}

void TDocumentCoding::TheMemoDragDrop(const QPoint& pos, bool alt) {
    if (!dragging_) return;
    dragging_ = false;
    if (!mayAssign()) return;
    richtext::RichText& m = memo_->Memo();
    WritableScope writable(m);
    try {
        // An existing selection of two or more characters is coded wherever the code is dropped. A
        // shorter one is replaced: with Alt by the sentence under the pointer, without it by the
        // paragraph there. ParagraphAt may give a negative number, and then nothing is selected
        // and the message below appears.
        if (m.SelLength() <= 1) {
            if (alt) {
                const int at = memo_->View().PositionAt(pos);
                m.SetSelStart(at);
                hvWPToolsVersionCompatibility::hvSelectSentence(m);
            } else {
                const int paragraph = memo_->View().ParagraphAt(pos);
                if (paragraph >= 0) hvWPToolsVersionCompatibility::hvSelectParagraph(m, paragraph);
            }
        }
        if (m.SelLength() > 1 && SelectionCodable(m) && draggedIsCode()) {
            const bool ctrl = ctrlDown();
            const QString name = CodeSelection(target(), draggedCode_, ctrl);
            // A dropped code becomes the current coding with or without Ctrl, unlike one applied
            // by button or double click.
            if (!name.isEmpty()) CurrentGCodeS = name;
            ForceBookmarkRefresh();
            RefreshMarks(true);
            SetCodingButtons();
            main_.AskForSaving();
        } else {
            KMisc::hvShowMessage(QStringLiteral("No text under the mouse cursor!"));
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

bool TDocumentCoding::eventFilter(QObject* watched, QEvent* event) {
    // The widget has its new size by the time the event arrives, and no coding has changed, so a
    // plain redraw is enough. The event is not consumed.
    if (watched == image_ && event->type() == QEvent::Resize && main_.project().isOpen() &&
        !main_.casesPane().batchMode)
        RefreshMarks(false);
    if (codeViewport_ && watched == codeViewport_) {
        if (event->type() == QEvent::ToolTip) return true;  // the hint timer shows it
        if (event->type() == QEvent::ContextMenu || event->type() == QEvent::Leave) DisableCodeHint();
        if (event->type() == QEvent::MouseButtonPress) {
            DisableCodeHint();
            // The press position is kept because the drag takes the item that was pressed; by the
            // time the pointer has moved far enough it may be over a neighbour.
            pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* over = codeList_->itemAt(me->position().toPoint());
            // Moving to another item ends the old hint and starts the count again. While the left
            // button is down no hint is started, as a drag may follow.
            if (over != hoveredItem_) {
                DisableCodeHint();
                hoveredItem_ = over;
                if (over && !(me->buttons() & Qt::LeftButton)) codeHintTimer_->start();
            }
            // Horizontal and vertical movement are added up: with a start distance of 10, a move
            // of 6 across and 4 down begins the drag, while 5 and 4 do not.
            if ((me->buttons() & Qt::LeftButton) &&
                (me->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                QTreeWidgetItem* item = codeList_->itemAt(pressPos_);
                if (item) {
                    DisableCodeHint();
                    CodeListStartDrag(item);
                    auto* drag = new QDrag(codeList_);
                    auto* data = new QMimeData;
                    data->setData(CodeMimeType(), item->text(0).toUtf8());
                    drag->setMimeData(data);
                    // exec returns when the drag has ended, so a drop on the document runs
                    // TheMemoDragDrop inside this call. dragging_ is cleared afterwards for drags
                    // that were cancelled or dropped elsewhere.
                    drag->exec(Qt::CopyAction);
                    dragging_ = false;
                    return true;
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// --- Commands on the current coding ----------------------------------------------------------------

void TDocumentCoding::Image1MouseDown(const QPoint& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    richtext::RichText& m = memo_->Memo();
    // The selection before the click is kept to tell a first click from a repeated one: if
    // selecting the coding changes nothing, it was already selected, and a left click then opens
    // the popup as a right click does.
    const int selStart = m.SelStart(), selLength = m.SelLength();
    bool overMiddle = false;
    CurrentCodeNo = margin_.IsOverCode(pos.x(), pos.y(), overMiddle);
    if (CurrentCodeNo < 0) {
        CurrentGCodeS.clear();
        SetCodingButtons();
        return;
    }
    const QString name = margin_.LocationList.at(CurrentCodeNo).BookmarkName;
    m.BookmarkSelect(name, true);
    memo_->viewport()->update();
    CurrentGCodeS = name;
    const bool same = m.SelStart() == selStart && m.SelLength() == selLength;
    RefreshMarks(false);
    // A click on the middle opens the memo unless the name ends with the separator. In a name of
    // 10 characters, a separator at index 6 passes since 6 is less than 9, while one at index 9
    // fails and the click goes on to the popup test.
    const qsizetype bar = name.indexOf(kMemoSeparator);
    const QString link = margin_.LocationList.at(CurrentCodeNo).Hyperlink;
    // The order of the tests matters: Ctrl+click on a linked coding follows the link even on the
    // middle, where a plain click would open the memo.
    if (button == Qt::LeftButton && (modifiers & Qt::ControlModifier) && !link.isEmpty()) {
        links_->TheMemoHyperLinkEvent(QStringLiteral("FromCode"), link);
    } else if (button == Qt::LeftButton && overMiddle && (bar < 0 || bar < name.size() - 1)) {
        EdMemoClick();
    } else if ((button == Qt::RightButton || same) && right(7) && right(5)) {
        const QPoint global = image_->mapToGlobal(pos);
        if (popupMenu)
            popupMenu(popupCoding_, global);
        else
            popupCoding_->exec(global);
    }
    SetCodingButtons();
}

void TDocumentCoding::Deletebookmark1Click() {
    if (!mayAssign()) return;
    // The index is looked up again by name, since the margin may have been rebuilt since the
    // click. If the coding is no longer listed, nothing is removed.
    CurrentCodeNo = margin_.IndexOf(CurrentGCodeS);
    if (CurrentCodeNo < 0) return;
    // Taken as a copy, so the name and the link stay valid while the removal changes the bookmarks
    // the margin was built from.
    const ThvBookmarkData entry = margin_.LocationList.at(CurrentCodeNo);
    memo_->Memo().ClearSelection();
    RemoveCoding(target(), entry.BookmarkName, !entry.Hyperlink.isEmpty(), removeLink);
    ClearCurrentCode();
    RefreshMarks(true);
    SetCodingButtons();
    main_.AskForSaving();
}

bool TDocumentCoding::RemoveCodingNamed(const QString& name) {
    if (!mayAssign()) return false;
    const int at = margin_.IndexOf(name);
    // Outside the margin's view the link is not known: its row, when there is one, goes too.
    const bool link = at < 0 || !margin_.LocationList.at(at).Hyperlink.isEmpty();
    memo_->Memo().ClearSelection();
    const bool removed = RemoveCoding(target(), name, link, removeLink);
    // Another current coding stays current; just the removed one is forgotten. The result tells
    // the caller whether RemoveCoding found something to remove.
    if (CurrentGCodeS == name) ClearCurrentCode();
    RefreshMarks(true);
    SetCodingButtons();
    main_.AskForSaving();
    return removed;
}

void TDocumentCoding::RemoveCodeBtnClick() {
    if (!mayAssign()) return;
    bool ctrl = ctrlDown();
    // A copy of the list is kept, because both the dialog's counts and the removal must work on
    // the same codings even if the margin is rebuilt in between.
    const QStringList names = margin_.CurrentCodeList;
    TDelCodeDlg dialog(CodeCounts(names), &main_);
    if (ctrl) dialog.TickAll();
    QStringList codes;
    // Ctrl skips the dialog: every listed code counts as ticked and is removed without a question.
    // Otherwise cancelling leaves the document unchanged.
    if (ctrl) {
        codes = dialog.TickedCodes();
    } else if (runDialog(&dialog) == QDialog::Accepted) {
        codes = dialog.TickedCodes();
    } else {
        return;
    }
    if (!codes.isEmpty()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        RemoveCodingsOfCodes(target(), codes, names);
        QApplication::restoreOverrideCursor();
    }
    ClearCurrentCode();
    RefreshMarks(true);
    SetCodingButtons();
    main_.AskForSaving();
}

void TDocumentCoding::Recodeto1Click() {
    if (CurrentGCodeS.isEmpty() || !mayAssign()) return;
    TSelectTreeForm dialog(codebook_->Tree(), CodeOfName(CurrentGCodeS), &main_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QString code = dialog.SelectedCode();
    if (code.isEmpty()) return;
    const QString name = RecodeCoding(target(), CurrentGCodeS, code);
    if (name.isEmpty()) return;
    // The code is part of the coding's name, so recoding gives a new name and the current coding
    // has to follow it. An empty name has already ended the command above, before anything is
    // marked for saving.
    CurrentGCodeS = name;
    ForceBookmarkRefresh();
    RefreshMarks(true);
    main_.AskForSaving();
}

void TDocumentCoding::EdMemoOfType(int memoType) {
    if (CurrentGCodeS.isEmpty()) return;
    const QString oldName = CurrentGCodeS;
    // A memo is written into its coding's name: a coding no longer in the document shown (its
    // case was left, or it was removed) would take the memo nowhere.
    if (!memo_->Memo().BookmarkExists(oldName)) {
        ClearCurrentCode();
        ForceBookmarkRefresh();
        RefreshMarks(true);
        KMisc::hvShowMessage(QStringLiteral("This coding is not in the document shown: no memo can be written on it."));
        return;
    }
    // A type from 0 to 5 given by the caller wins; any other number, such as -1, means the type
    // stored in the coding's name.
    const int type = memoType >= 0 && memoType <= 5 ? memoType : MemoTypeOfName(oldName);
    TCommentDlg dialog(main_.memoTypeDlg(), &main_);
    dialog.SetCommentStrings(MemoOfName(oldName), type);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QString memo = dialog.GetCommentString();
    // A negative tag stands for no choice in the dialog, so the type it was opened with is kept.
    const int typeAfter = dialog.Tag() < 0 ? type : dialog.Tag();
    // The typed memo passes through FixComment twice, with true and then with false, before it is
    // compared with the stored one, so what that pair alters does not count as a change by the
    // user. The result decides below whether an empty new name is a failure or just means that
    // there was nothing to store.
    const bool changed = FixComment(FixComment(memo, true), false) != MemoOfName(oldName) || type != typeAfter;
    const QString name = ApplyCodingMemo(target(), oldName, memo, commentfrm::First3Colors, type, typeAfter);
    if (name.isEmpty() && changed) {
        KMisc::hvShowMessage(QStringLiteral("The memo could not be stored on this coding."));
        return;
    }
    if (!name.isEmpty()) {
        CurrentGCodeS = name;
        // The entry is still listed under the old name, so it is looked up by that and renamed at
        // once, which keeps the list and CurrentGCodeS in step until the refresh rebuilds it.
        const int at = margin_.IndexOf(oldName);
        if (at >= 0) margin_.LocationList[at].BookmarkName = name;
        ForceBookmarkRefresh();
        RefreshMarks(true);
    }
    main_.AskForSaving();
}

void TDocumentCoding::Automatically1Click() {
    QAction* item = main_.menuItem(QStringLiteral("Automatically1"));
    TCasesPane& cases = main_.casesPane();
    if (!item || !cases.options) return;
    // Nothing is merged at this moment: target() reads the option at the next coding. The project
    // is marked as modified because the option belongs to it.
    cases.options->autoconsolidate = item->isChecked();
    KMisc::ProjectModified = true;
}

void TDocumentCoding::ConsolidateAgain(const QStringList& loggedLines) {
    consolidateLog_ = loggedLines;
    Consolidate1Click();
}

void TDocumentCoding::Consolidate1Click() {
    // The logged options serve for one run. Taking them out at the start means that a later call
    // from the menu begins without them, even if this one returns early.
    const QStringList logged = std::exchange(consolidateLog_, {});
    TAdsTable* table = CaseHost().Table1();
    if (!main_.project().isOpen() || !table || !table->Active()) return;
    // Merging codings removes and applies codings, so it needs what those commands need.
    if (!mayAssign()) return;
    TCasesPane& cases = main_.casesPane();
    // The batch works on the table's records, so edits still held in the editor must be stored
    // first, or it would merge an older text.
    cases.SaveModifications();
    QStringList documents;
    for (const QString& v : DocumentVariables(*table))
        if (KindOfDocVar(*table, v) == DocVarKind::Document) documents << v;
    const bool across = right(1) && right(8);
    TConsolidateDlg dialog(documents, cases.shownVariable(), across, &main_);
    if (!logged.isEmpty()) dialog.LoadLogOptions(logged);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QStringList ticked = dialog.TickedDocuments();
    ConsolidateFrm::ConsolidateSettings s;
    s.gapAllowed = dialog.gapBox()->isChecked();
    s.wordGap = s.gapAllowed ? dialog.words()->value() : 0;
    // A box can be disabled and still checked, so both states are asked; a user without rights 1
    // and 8 must not merge across coders.
    s.acrossCoders = dialog.acrossBox()->isEnabled() && dialog.acrossBox()->isChecked();
    s.rights = KMisc::UserRights;
    s.user = CurrentUser;
    const QString optionsText =
        ConsolidateFrm::ConsolidateOptionsText(ticked, s.gapAllowed, QString::number(dialog.words()->value()));
    ConsolidateFrm::KeptDocuments = dialog.CheckListText();
    ConsolidateFrm::KeptWordGap = dialog.words()->value();
    int merged = 0;
    // While this is set, the selection, update and resize handlers skip their redraws. It must be
    // cleared before the case is read again below, or the margin would go on ignoring the view.
    cases.batchMode = true;
    // Cleared so that a stop requested during an earlier run does not end this one at its first
    // step. The callback returns false once the user asks to stop.
    KMisc::StopRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        merged = ConsolidateFrm::ConsolidateAllCases(*table, ticked, s, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Consolidating"), percent, true);
            return !KMisc::StopRequested;
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    if (merged > 0 && cases.keepLog)
        cases.keepLog(QStringLiteral("CCO"),
                      optionsText + QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("Merged codes: ")) +
                          QString::number(merged),
                      QString(), 5);
    cases.batchMode = false;
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The batch may have changed the document on show, so the current case is read again before
    // the margin is rebuilt from it.
    cases.ReadRecord(false, true, true);
    RefreshMarks(true);
    KMisc::hvShowMessage(merged == 0 ? QStringLiteral("No code merging performed!")
                                     : QString::number(merged) + QStringLiteral(" codes have been merged!"));
}

// --- Margin hints -------------------------------------------------------------------------------------

QString TDocumentCoding::CodingHint(int index) const {
    // An index outside the list gives an empty hint, so a caller may pass a number that has gone
    // stale.
    if (index < 0 || index >= margin_.LocationList.size()) return {};
    const ThvBookmarkData& e = margin_.LocationList.at(index);
    CodingHintInput in;
    in.name = e.BookmarkName;
    in.categoryPath = codebook_->FindCategory(CodeOfName(e.BookmarkName));
    in.hyperlink = e.Hyperlink;
    in.memoLabels = MemoTypeFrm::MemoTypeStrings;
    in.currentMemoType = CurrentCommentType;
    return GetCodingDesc(in);
}

void TDocumentCoding::Image1MouseMove(const QPoint& pos) {
    bool overMiddle = false;
    const int at = margin_.IsOverCode(pos.x(), pos.y(), overMiddle);
    if (at < 0) {
        image_->setCursor(Qt::ArrowCursor);
        image_->setToolTip(QString());
        QToolTip::hideText();
        return;
    }
    QString code, date, coder, memo, key;
    GetCodeInfo(margin_.LocationList.at(at).BookmarkName, code, date, coder, memo, key);
    // The cross appears over the middle of a coding with a memo, where a left click opens that
    // memo; elsewhere on a coding the hand shows that it can be selected.
    image_->setCursor(overMiddle && !memo.isEmpty() ? Qt::CrossCursor : Qt::PointingHandCursor);
    const QString hint = HintToRichText(CodingHint(at));
    // The hint is stored on the widget and also shown at once, since Qt would otherwise wait for
    // its own delay. Off the codings both are withdrawn.
    image_->setToolTip(hint);
    QToolTip::showText(image_->mapToGlobal(pos), hint, image_);
}

// --- Resizing a coding ----------------------------------------------------------------------------------

void TDocumentCoding::Resize1Click() {
    richtext::RichText& m = memo_->Memo();
    // The margin is rebuilt first, so that the index, the line position and the name used below
    // belong to the document as it now stands.
    RefreshMarks(true);
    const int at = margin_.IndexOf(CurrentGCodeS);
    if (CurrentGCodeS.isEmpty() || at < 0) return;
    WritableScope writable(m);
    const ThvBookmarkData entry = margin_.LocationList.at(at);
    const QString name = entry.BookmarkName;
    // The coding's range is taken from the selection, which the click in the margin has set to it.
    // The dialog works on the same editor, and comparing the two ranges afterwards tells whether
    // the user changed anything.
    const int oldStart = m.SelStart(), oldLength = m.SelLength();
    TResizeDlg dialog(*memo_, &main_);
    dialog.setWindowTitle(QStringLiteral("RESIZE: ") + entry.Name);
    // Places the dialog above the coding by 1.3 times its height, but not lower than 200. With the
    // margin at 100, the coding at 400 and a height of 150 this gives 500 - 195 = 305, which is
    // cut to 200.
    const int top = image_->mapToGlobal(QPoint(0, 0)).y() + entry.StartL - int(std::lround(1.3 * dialog.sizeHint().height()));
    dialog.SetTag(std::min(top, 200));
    if (execResizeDialog)
        execResizeDialog(&dialog);
    else
        dialog.exec();
    int start = m.SelStart(), length = m.SelLength();
    if (start == oldStart && length == oldLength) return;
    m.ClearSelection();
    // The old bookmark must go before the new range is selected: its markers take up positions in
    // the text, so AdjustForRemovedMarkers has to correct start and length for their loss.
    // Selecting first would mark the wrong characters.
    m.BookmarkDelete(name);
    ++DataM::ActionsSinceBackup;
    ResizeFrm::AdjustForRemovedMarkers(oldStart, oldLength, start, length);
    m.SetSelection(start, length);
    // The same name is used again, so code, coder, date and memo, which all live in the name,
    // survive the resizing.
    AddBookmark(m, name);
    m.SaveChanging();
    m.SetModified(true);
    m.BookmarkSelect(name, true);
    CurrentGCodeS = name;
    ForceBookmarkRefresh();
    RefreshMarks(true);
    main_.AskForSaving();
}

// --- Coded text in the text itself ----------------------------------------------------------------------

MainUnit::CharColors TDocumentCoding::ColorsAt(int position) const {
    // Called through the colour hook for positions in the text, so it reads just what RefreshMarks
    // has prepared: the margin's list and the visible names. Work added here is repeated for many
    // characters.
    MainUnit::HighlightInput in;
    in.mode = codeViewMode_;
    in.settings = highlightSettings;
    in.visible = visibleNames_;
    in.hidden = QSet<QString>(codebook_->InvisibleList.begin(), codebook_->InvisibleList.end());
    const codebook::Codebook* cb = codebook_.get();
    in.colorOf = [cb](const QString& code, qint32& color) {
        const int i = cb->ColorList.IndexOf(code);
        // False means that the code has no colour of its own in the list; the colour argument is
        // then left as it was.
        if (i < 0) return false;
        color = cb->ColorList.Color(i);
        return true;
    };
    in.redactCodes = redactCodes;
    return CodingColors(GetOpenBookmarks(margin_.LocationList, position), in);
}

void TDocumentCoding::SetCodeViewMode(int mode) {
    // An unknown mode, such as -1, falls back to 0. The redact printing mode is let through
    // although it lies above 5, but it is not written to the project's options, so a project does
    // not open in it.
    if (mode < 0 || (mode > 5 && mode != kViewRedactPrint)) mode = 0;
    codeViewMode_ = mode;
    TCasesPane& cases = main_.casesPane();
    // Written back with the project's other options.
    if (cases.options && mode <= 5) cases.options->codeview = mode;
    if (QAction* a = main_.menuItem(QStringLiteral("CodeView%1").arg(mode))) a->setChecked(true);
    memo_->View().SetHighlightMode(mode);
    // Needed even when the mode stays the same: Settings2Click calls this method with the present
    // mode to make new colours visible.
    memo_->View().RefreshHighlighting();
    memo_->viewport()->update();
}

void TDocumentCoding::Settings2Click() {
    THighlightSettingsDlg dialog(&main_);
    // Changes in the dialog are applied to the text at once as a preview. The settings are
    // therefore saved beforehand and put back when the dialog is cancelled.
    const HighlightSettings before = highlightSettings;
    dialog.onChange = [this](const HighlightSettings& s) {
        highlightSettings = s;
        SetCodeViewMode(codeViewMode_);
    };
    if (runDialog(&dialog) == QDialog::Accepted)
        highlightSettings = dialog.Settings();
    else
        highlightSettings = before;
    SetCodeViewMode(codeViewMode_);
}

// --- The code tree's hint ---------------------------------------------------------------------------------

void TDocumentCoding::CodeHintTimerTimer() {
    // The count is tested before it is raised, so the hint comes on the third tick. Later ticks do
    // nothing, and the shown flag is what lets DisableCodeHint take the hint down.
    if (codeHintTicks_ == 2 && !codeHintShown_ && hoveredItem_ && codeList_) {
        const QRect row = codeList_->visualItemRect(hoveredItem_);
        QPoint at = codeViewport_->mapFromGlobal(QCursor::pos());
        // If the pointer is no longer on the row, the middle of the row serves instead, so the
        // hint still appears beside its item.
        if (!row.contains(at)) at = row.center();
        QToolTip::showText(codeViewport_->mapToGlobal(at + QPoint(0, 15)), hoveredItem_->toolTip(0), codeViewport_);
        codeHintShown_ = true;
    }
    ++codeHintTicks_;
}

void TDocumentCoding::DisableCodeHint() {
    if (codeHintTimer_) codeHintTimer_->stop();
    if (codeHintShown_) QToolTip::hideText();
    codeHintShown_ = false;
    // Besides hiding the hint this forgets the item, so the next pointer move over the tree counts
    // as a new hover and starts the timer from zero.
    hoveredItem_ = nullptr;
    codeHintTicks_ = 0;
}
