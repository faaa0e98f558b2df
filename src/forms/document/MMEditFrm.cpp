/*
 * Shows the picture that the current case refers to in variable_ and lets the user select, code,
 * link, reshape and quote rectangular areas of it. LoadMMFile() fills buffer_ with the plain
 * picture; DrawFrame() paints highlighting and the selection frame on a copy, and RefreshGMarks()
 * rebuilds list_ from the stored codings and paints both margins. Selection corners are kept in
 * picture pixels, independent of the zoom. The current coding is held in the shared CurrentGCodeS
 * by name and CurrentCodeNo by index, and the index is derived from the name at each refresh.
 * Commands write through target() and then refresh.
 */
#include "forms/document/MMEditFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "codebook/CodeTreeCommands.h"
#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "core/KMiscWorkFiles.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/CommentMemo.h"
#include "document/Hyperlinks.h"
#include "document/ImageStore.h"
#include "document/LinkCommands.h"
#include "document/MarginHints.h"
#include "forms/codebook/CodebookDialogs.h"
#include "document/AreaHighlight.h"
#include "document/ImageResize.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/GRHighlightFrm.h"
#include "forms/document/ResizeGFrm.h"
#include "forms/document/hvFrmResizeImage.h"
#include "forms/document/MemoTypeFrm.h"
#include "forms/document/commentfrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

using namespace MMEditFrm;
using MainUnit::CurrentCodeNo;
using MainUnit::CurrentGCodeS;
using MMEdit::AreaRect;

namespace {

// Positions count from 1, so right(5) reads the character at index 4. A rights string shorter than
// the position gives an empty piece and therefore no right.
bool right(int position) {
    return KMisc::UserRights.mid(position - 1, 1) == QLatin1String("1");
}

QToolButton* button(QWidget* parent, const QString& name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// --- The picture surface ------------------------------------------------------------------------

TImageSurface::TImageSurface(QWidget* parent) : QWidget(parent) {
    // Move events must arrive without a pressed button, because the margins show their hints while
    // the mouse merely passes over them. The picture's own handler ignores such moves unless a
    // drag is running.
    setMouseTracking(true);
}

void TImageSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull()) {
        p.fillRect(rect(), Qt::white);
        return;
    }
    // The image is stretched over the whole widget, so zooming only needs to resize the widget and
    // the stored image keeps its own resolution.
    p.drawImage(rect(), picture_);
}

void TImageSurface::mousePressEvent(QMouseEvent* event) {
    // One surface class serves the picture and both margins; a callback that the owner has not set
    // just leaves the event without effect.
    if (onPress) onPress(event);
}

void TImageSurface::mouseMoveEvent(QMouseEvent* event) {
    if (onMove) onMove(event);
}

void TImageSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (onRelease) onRelease(event);
}

void TImageSurface::dragEnterEvent(QDragEnterEvent* event) {
    if (canDrop && canDrop(event->mimeData(), event->position().toPoint())) event->acceptProposedAction();
}

// Asked again at each move because acceptance depends on the position as well as on the data: the
// same code may be dropped inside the selected area but not beside it.
void TImageSurface::dragMoveEvent(QDragMoveEvent* event) {
    if (canDrop && canDrop(event->mimeData(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TImageSurface::dropEvent(QDropEvent* event) {
    if (!canDrop || !canDrop(event->mimeData(), event->position().toPoint())) return;
    event->acceptProposedAction();
    if (onDrop) onDrop(event->mimeData(), event->position().toPoint());
}

// --- The viewer ---------------------------------------------------------------------------------

TMMEditDlg::TMMEditDlg(TMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("MMEditDlg"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    buildToolBar(outer);

    // Picture with its right margin, over the bottom margin.
    buildPicture(outer);

    // The hidden status bar that receives the zoom and the selection.
    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    auto* statusRow = new QHBoxLayout(statusBar);
    statusRow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        status_[i] = new QLabel(statusBar);
        status_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        statusRow->addWidget(status_[i]);
    }
    statusBar->hide();
    outer->addWidget(statusBar);

    buildCodingBar(outer);

    // Must follow the tool bar and the picture, since it connects to picture_ and copyChart_.
    // RefreshButtons() comes last because it uses the coding bar's buttons and list.
    buildMenus();

    setFocusPolicy(Qt::StrongFocus);
    RefreshButtons();
}

void TMMEditDlg::buildToolBar(QVBoxLayout* outer) {
    auto* toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("MMToolBar"));
    auto* tools = new QHBoxLayout(toolBar);
    tools->setContentsMargins(2, 2, 2, 2);
    QToolButton* load = button(toolBar, QStringLiteral("LoadButton"), QStringLiteral("Open"), QStringLiteral("Open"));
    QToolButton* zoomIn = button(toolBar, QStringLiteral("ZoomIn"), QStringLiteral("+"), QStringLiteral("Zoom in"));
    QToolButton* zoomOut = button(toolBar, QStringLiteral("ZoomOut"), QStringLiteral("-"), QStringLiteral("Zoom out"));
    fitImage_ = button(toolBar, QStringLiteral("FitImage"), QStringLiteral("Fit"), QStringLiteral("Fit to window"));
    // Being checkable, the button has already changed its state when clicked() arrives, so
    // FitImageClick() reads the new state from it.
    fitImage_->setCheckable(true);
    QToolButton* rotate = button(toolBar, QStringLiteral("BtnRotate"), QStringLiteral("Rotate"), QStringLiteral("Rotate image"));
    auto* rotateMnu = new QMenu(rotate);
    rotateMnu->setObjectName(QStringLiteral("RotateMnu"));
    connect(rotateMnu->addAction(QStringLiteral("90\u00b0 Left")), &QAction::triggered, this, &TMMEditDlg::RotateLeft);
    connect(rotateMnu->addAction(QStringLiteral("90\u00b0 Right")), &QAction::triggered, this, &TMMEditDlg::RotateRight);
    connect(rotateMnu->addAction(QStringLiteral("180\u00b0")), &QAction::triggered, this, &TMMEditDlg::Rotate180);
    rotate->setMenu(rotateMnu);
    // The button has no action of its own: pressing it opens the menu at once.
    rotate->setPopupMode(QToolButton::InstantPopup);
    QToolButton* paste =
        button(toolBar, QStringLiteral("PasteBtn"), QStringLiteral("Paste"), QStringLiteral("Paste from clipboard"));
    showAreas_ = button(toolBar, QStringLiteral("ShowAreas"), QStringLiteral("Areas"), QStringLiteral("Show coded areas"));
    showAreas_->setCheckable(true);
    auto* popupMenu1 = new QMenu(showAreas_);
    popupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* settings = popupMenu1->addAction(QStringLiteral("Settings..."));
    settings->setObjectName(QStringLiteral("ShowAreasOptions"));
    connect(settings, &QAction::triggered, this, &TMMEditDlg::ShowAreasOptionsClick);
    showAreas_->setMenu(popupMenu1);
    // Two parts: the button itself toggles the highlighting, and the arrow beside it opens the
    // menu with the settings.
    showAreas_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(showAreas_, &QToolButton::clicked, this, &TMMEditDlg::ShowAreasClick);
    QToolButton* resize =
        button(toolBar, QStringLiteral("BtnResize"), QStringLiteral("Resize"), QStringLiteral("Resize Image"));
    connect(resize, &QToolButton::clicked, this, &TMMEditDlg::BtnResizeClick);
    for (QToolButton* b : {load, zoomIn, zoomOut, fitImage_, rotate, resize, paste, showAreas_}) tools->addWidget(b);
    tools->addStretch(1);
    QToolButton* keep =
        button(toolBar, QStringLiteral("KeepImage"), QStringLiteral("Report"), QStringLiteral("Append image to report"));
    QToolButton* save =
        button(toolBar, QStringLiteral("SaveImage"), QStringLiteral("Save"), QStringLiteral("Save graphic to disk"));
    QToolButton* print = button(toolBar, QStringLiteral("PrintImage"), QStringLiteral("Print"), QStringLiteral("Print image"));
    copyChart_ = button(toolBar, QStringLiteral("CopyChart"), QStringLiteral("Copy"), QStringLiteral("Copy to clipboard"));
    for (QToolButton* b : {keep, save, print, copyChart_}) tools->addWidget(b);
    connect(keep, &QToolButton::clicked, this, &TMMEditDlg::KeepImageClick);
    connect(save, &QToolButton::clicked, this, &TMMEditDlg::SaveImageClick);
    connect(print, &QToolButton::clicked, this, &TMMEditDlg::PrintImageClick);
    connect(load, &QToolButton::clicked, this, &TMMEditDlg::LoadButtonClick);
    connect(zoomIn, &QToolButton::clicked, this, &TMMEditDlg::ZoomInClick);
    connect(zoomOut, &QToolButton::clicked, this, &TMMEditDlg::ZoomOutClick);
    connect(fitImage_, &QToolButton::clicked, this, &TMMEditDlg::FitImageClick);
    connect(paste, &QToolButton::clicked, this, &TMMEditDlg::PasteBtnClick);
    outer->addWidget(toolBar);
}

void TMMEditDlg::buildPicture(QVBoxLayout* outer) {
    auto* vertical = new QSplitter(Qt::Vertical, this);
    vertical->setObjectName(QStringLiteral("Splitter2"));
    auto* horizontal = new QSplitter(Qt::Horizontal, vertical);
    horizontal->setObjectName(QStringLiteral("Splitter1"));
    panel_ = new QScrollArea(horizontal);
    panel_->setObjectName(QStringLiteral("ImagePanel"));
    // The scroll area must not stretch the surface, whose size is the zoomed size set by
    // SetZoom().
    panel_->setWidgetResizable(false);
    // Created without a parent, because setWidget() below makes the scroll area its owner.
    picture_ = new TImageSurface;
    picture_->setObjectName(QStringLiteral("ThePicture"));
    picture_->resize(1, 1);
    panel_->setWidget(picture_);
    marginR_ = new TImageSurface(horizontal);
    marginR_->setObjectName(QStringLiteral("MarginR"));
    marginR_->setMinimumWidth(40);
    horizontal->addWidget(panel_);
    horizontal->addWidget(marginR_);
    horizontal->setSizes({600, 121});
    marginB_ = new TImageSurface(vertical);
    marginB_->setObjectName(QStringLiteral("MarginB"));
    marginB_->setMinimumHeight(40);
    vertical->addWidget(horizontal);
    vertical->addWidget(marginB_);
    vertical->setSizes({500, 121});
    outer->addWidget(vertical, 1);
    // The margin images are painted at the size of their widgets, so a moved splitter needs new
    // ones.
    connect(horizontal, &QSplitter::splitterMoved, this, &TMMEditDlg::RefreshGMarks);
    connect(vertical, &QSplitter::splitterMoved, this, &TMMEditDlg::RefreshGMarks);
    // The margins follow the picture when it scrolls.
    connect(panel_->horizontalScrollBar(), &QScrollBar::valueChanged, this, &TMMEditDlg::RefreshGMarks);
    connect(panel_->verticalScrollBar(), &QScrollBar::valueChanged, this, &TMMEditDlg::RefreshGMarks);

    picture_->onPress = [this](QMouseEvent* e) { pictureDown(e); };
    picture_->onMove = [this](QMouseEvent* e) { pictureMove(e); };
    picture_->onRelease = [this](QMouseEvent* e) { pictureUp(e); };
    // Drops are accepted on the picture alone; the margins get press and move handlers and no
    // others.
    picture_->setAcceptDrops(true);
    picture_->canDrop = [this](const QMimeData* data, const QPoint& p) { return ThePictureDragOver(data, p); };
    picture_->onDrop = [this](const QMimeData* data, const QPoint& p) { ThePictureDragDrop(data, p); };
    marginR_->onPress = [this](QMouseEvent* e) { marginDown(true, e); };
    marginR_->onMove = [this](QMouseEvent* e) { marginMove(true, e); };
    marginB_->onPress = [this](QMouseEvent* e) { marginDown(false, e); };
    marginB_->onMove = [this](QMouseEvent* e) { marginMove(false, e); };
}

void TMMEditDlg::buildCodingBar(QVBoxLayout* outer) {
    auto* codingBar = new QWidget(this);
    codingBar->setObjectName(QStringLiteral("CodingBar"));
    auto* bar = new QHBoxLayout(codingBar);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->addWidget(new QLabel(QStringLiteral("CODE:"), codingBar));
    codeList3_ = new QComboBox(codingBar);
    codeList3_->setObjectName(QStringLiteral("CodeList3"));
    codeList3_->setMinimumWidth(160);
    bar->addWidget(codeList3_);
    codeBtn_ = button(codingBar, QStringLiteral("CodeBtn"), QStringLiteral("Code"), QStringLiteral("Code the selected area"));
    removeCodeBtn_ =
        button(codingBar, QStringLiteral("RemoveCodeBtn"), QStringLiteral("Remove"), QStringLiteral("Remove codes"));
    codePlusBtn_ = button(codingBar, QStringLiteral("CodePlusBtn"), QStringLiteral("Code+"),
                          QStringLiteral("Create a new code and code the selected area"));
    bar->addWidget(codeBtn_);
    bar->addWidget(removeCodeBtn_);
    quoteBtn_ = button(codingBar, QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                       QStringLiteral("Append selected text as a quote to the Pagehold"));
    bar->addWidget(codePlusBtn_);
    bar->addWidget(quoteBtn_);
    bar->addStretch(1);
    connect(quoteBtn_, &QToolButton::clicked, this, &TMMEditDlg::QuoteBtnClick);
    outer->addWidget(codingBar);
    connect(codeBtn_, &QToolButton::clicked, this, &TMMEditDlg::CodeBtnClick);
    connect(removeCodeBtn_, &QToolButton::clicked, this, &TMMEditDlg::RemoveCodeBtnClick);
    connect(codePlusBtn_, &QToolButton::clicked, this, &TMMEditDlg::CodePlusBtnClick);
    // The Code button needs a chosen code, so its state is checked again whenever the list's
    // choice changes.
    connect(codeList3_, &QComboBox::currentIndexChanged, this, &TMMEditDlg::RefreshButtons);
}

void TMMEditDlg::buildMenus() {
    popupCoding_ = new QMenu(this);
    popupCoding_->setObjectName(QStringLiteral("PopupCoding"));
    auto add = [this](const char* name, const QString& text, void (TMMEditDlg::*slot)()) {
        QAction* a = popupCoding_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        // A null slot is allowed for "Leave menu", which only closes the menu.
        if (slot) connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("Deletebookmark1", QStringLiteral("Remove coding"), &TMMEditDlg::Deletebookmark1Click);
    add("EdMemo", QStringLiteral("Memo..."), &TMMEditDlg::EdMemoClick);
    linkMenu_ = popupCoding_->addMenu(QStringLiteral("Hyperlink"));
    linkMenu_->setObjectName(QStringLiteral("Hyperlink2"));
    linkMenu_->setToolTipsVisible(true);
    auto addLink = [this](const char* name, const QString& text, void (TMMEditDlg::*slot)()) {
        QAction* a = linkMenu_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    linkItems_.create = addLink("CreateLink", QStringLiteral("Create..."), &TMMEditDlg::CreateLinkClick);
    linkItems_.edit = addLink("EditLink", QStringLiteral("Edit..."), &TMMEditDlg::EditLinkClick);
    linkItems_.remove = addLink("RemoveLink", QStringLiteral("Remove"), &TMMEditDlg::RemoveLinkClick);
    linkItems_.setDestination =
        addLink("Setasdestination1", QStringLiteral("Set as destination"), &TMMEditDlg::Setasdestination1Click);
    linkItems_.follow = addLink("FollowLink", QStringLiteral("Follow link"), &TMMEditDlg::FollowLinkClick);
    add("Resize1", QStringLiteral("Resize..."), &TMMEditDlg::Resize1Click);
    add("Recodeto1", QStringLiteral("Recode to..."), &TMMEditDlg::Recodeto1Click);
    add("SaveQuote", QStringLiteral("Save quote"), &TMMEditDlg::SaveQuoteClick);
    // exec() emits aboutToShow, so the link items are updated on each normal opening. Where the
    // popupMenu function takes the place of exec(), marginDown() makes the same call itself.
    connect(popupCoding_, &QMenu::aboutToShow, this, &TMMEditDlg::PopupCodingPopup);
    QMenu* color = popupCoding_->addMenu(QStringLiteral("Color"));
    byCodeItem_ = color->addAction(QStringLiteral("By code"));
    byCodeItem_->setObjectName(QStringLiteral("Bycode3"));
    byCoderItem_ = color->addAction(QStringLiteral("By coder"));
    byCoderItem_->setObjectName(QStringLiteral("Bycoder2"));
    // The two items are in no action group, so Bycode3Click() and Bycoder2Click() each set both
    // ticks to keep exactly one of them set.
    for (QAction* a : {byCodeItem_, byCoderItem_}) a->setCheckable(true);
    byCodeItem_->setChecked(true);
    connect(byCodeItem_, &QAction::triggered, this, &TMMEditDlg::Bycode3Click);
    connect(byCoderItem_, &QAction::triggered, this, &TMMEditDlg::Bycoder2Click);
    popupCoding_->addSeparator();
    add("Leavemenu1", QStringLiteral("Leave menu"), nullptr);

    popupMenu2_ = new QMenu(this);
    popupMenu2_->setObjectName(QStringLiteral("PopupMenu2"));
    auto add2 = [this](const char* name, const QString& text, void (TMMEditDlg::*slot)()) {
        QAction* a = popupMenu2_->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add2("Copyasbitmap1", QStringLiteral("Copy Image"), &TMMEditDlg::Copyasbitmap1Click);
    copyArea_ = add2("Copyselectedarea1", QStringLiteral("Copy Selected Area"), &TMMEditDlg::Copyselectedarea1Click);
    paste_ = add2("PasteFromClipboard", QStringLiteral("Paste from Clipboard"), &TMMEditDlg::PasteBtnClick);
    connect(popupMenu2_, &QMenu::aboutToShow, this, [this] {
        const AreaRect r{x1_, y1_, x2_, y2_};
        copyArea_->setEnabled(r.bottom - r.top >= 2 && r.right - r.left > 1);
        const QMimeData* data = QApplication::clipboard()->mimeData();
        paste_->setEnabled(data && data->hasImage());
    });
    picture_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(picture_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (popupMenu) {
            // The popupMenu function need not show the menu at all, so the signal is emitted by
            // hand to bring the items' enabled states up to date.
            emit popupMenu2_->aboutToShow();
            popupMenu(popupMenu2_, picture_->mapToGlobal(at));
        } else {
            popupMenu2_->exec(picture_->mapToGlobal(at));
        }
    });
    // The tool bar's copy button opens the same menu, without pasting.
    connect(copyChart_, &QToolButton::clicked, this, [this] {
        // The paste item belongs to the menu shared with the picture's context menu, so it is
        // hidden only for this opening. exec() returns after the menu has closed, and the item is
        // then made visible again.
        paste_->setVisible(false);
        const QPoint at = copyChart_->mapToGlobal(QPoint(copyChart_->width(), 0));
        if (popupMenu) {
            emit popupMenu2_->aboutToShow();
            popupMenu(popupMenu2_, at);
        } else {
            popupMenu2_->exec(at);
        }
        paste_->setVisible(true);
    });
}

int TMMEditDlg::runDialog(QDialog* dialog) {
    // All dialogs of the viewer run through here, so setting execDialog replaces the modal loop
    // for each of them.
    if (execDialog) return execDialog(dialog);
    return dialog->exec();
}

// Returns an empty string when there is no active table, no record, no variable or no such field.
// The callers treat that in the same way as a case without a picture.
QString TMMEditDlg::reference() const {
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || t->IsEmpty() || variable_.isEmpty()) return {};
    TField* f = t->FindField(variable_);
    return f ? f->AsString() : QString();
}

// Gathers what the area commands need to know about the current case. It is built anew for each
// call, because the record, the case description and the user can differ from one command to the
// next.
AreaTarget TMMEditDlg::target() const {
    AreaTarget t;
    TDM* dm = main_.dataModule();
    t.images = dm ? dm->MMTable : nullptr;
    t.reference = reference();
    TCasesPane& cases = main_.casesPane();
    t.caseDesc = cases.GetDesc();
    TAdsTable* table = CaseHost().Table1();
    // 0 stands for having no current record.
    t.record = table && table->Active() && !table->IsEmpty() ? table->AdsGetRecordNum() : 0;
    t.variable = variable_;
    t.user = MainUnit::CurrentUser;
    t.keepLog = [&cases](const QString& code, const QString& text, const QString& details, int category) {
        // The log function is looked up when an entry is written, so one that is set or removed
        // after target() was called is respected.
        if (cases.keepLog) cases.keepLog(code, text, details, category);
    };
    return t;
}

MainUnit::MarginLists TMMEditDlg::lists() const {
    MainUnit::MarginLists l;
    codebook::Codebook& cb = main_.coding().codebook();
    if (byCoder_) {
        // The color list is local to this call while the returned function is used later. The
        // shared pointer, captured by value, keeps the list alive as long as a copy of the
        // function exists.
        auto colors = std::make_shared<codebook::NamedColorList>(codebook::ReadCoderColors(KMisc::LpjFile));
        l.colorOf = [colors](const QString& name) { return colors->ColorOf(name); };
    } else {
        const codebook::Codebook* book = &cb;
        l.colorOf = [book](const QString& name) { return book->ColorList.ColorOf(name); };
    }
    l.byCoder = byCoder_;
    l.invisible = cb.InvisibleList;
    if (main_.coding().retrieveCaseLinks) {
        // A failure to read the case links must not stop the redraw, so it is caught here and the
        // lists are returned without them.
        try {
            l.caseLinks = main_.coding().retrieveCaseLinks();
        } catch (const std::exception& e) {
            // The margins are drawn without the links; the user learns why they are missing.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
    }
    return l;
}

void TMMEditDlg::FillCodeList() {
    const QString before = codeList3_->currentText();
    // Clearing and refilling the list would emit an index change and run RefreshButtons() on a
    // half-filled list. With the signals blocked, it is called once at the end instead.
    const QSignalBlocker block(codeList3_);
    codeList3_->clear();
    // Categories are left out, since only codes can be put on an area.
    for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items())
        if (!item->IsCategory()) codeList3_->addItem(item->Name());
    const int at = codeList3_->findText(before);
    // The former choice is kept if it still exists. Otherwise the first code is chosen, or -1 when
    // the codebook has no codes.
    codeList3_->setCurrentIndex(at >= 0 ? at : (codeList3_->count() > 0 ? 0 : -1));
    RefreshButtons();
}

// --- Showing the picture --------------------------------------------------------------------------

void TMMEditDlg::clearPicture() {
    // A null buffer_ is the mark for "no picture", which the commands test before they act.
    buffer_ = QImage();
    picture_->picture() = QImage();
    picture_->resize(1, 1);
    picture_->update();
}

void TMMEditDlg::LoadMMFile(bool clearInfo) {
    // Highlighting, current coding, selection and last clicked index all refer to the picture
    // shown before, so they are reset before anything is loaded. An old index could otherwise
    // point at a different coding of the new picture.
    highlightDirty_ = true;
    const QString value = reference();
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
    x1_ = y1_ = x2_ = y2_ = 0;
    lastClicked_ = -1;
    TDM* dm = main_.dataModule();
    if (!value.trimmed().isEmpty() && dm && dm->MMTable) {
        bool found = false;
        try {
            found = LocateImage(*dm->MMTable, value);
        } catch (const std::exception& e) {
            // Told as a picture not found below, after the cause.
            KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        }
        if (!found) {
            KMisc::hvShowMessage(QStringLiteral("LOADMM: Graphic not found!"));
            clearPicture();
        } else {
            // Reads the record on which LocateImage() has just placed the table, so nothing that
            // moves the table may come between the two. Kind and quality are kept because
            // TransformImageCmd() takes them when a turned or resized picture is written back.
            const DecodedPicture decoded = LoadCurrentPicture(*dm->MMTable);
            kind_ = decoded.kind;
            quality_ = decoded.quality;
            // The record exists but its content could not be decoded; the message then carries the
            // decoder's reason instead of the one for a missing picture.
            if (decoded.image.isNull()) {
                KMisc::hvShowMessage(QStringLiteral("LOADMM: ") + decoded.error);
                clearPicture();
            } else {
                buffer_ = decoded.image;
                picture_->picture() = buffer_;
            }
        }
    } else {
        clearPicture();
        if (clearInfo) lines_.clear();
    }
    // With Fit on, the zoom depends on the picture's size and must be worked out again; otherwise
    // the present zoom is applied to the new picture.
    if (fitImage_->isChecked())
        FitImageClick();
    else
        SetZoom();
    updateStatus();
    RefreshGMarks();
    // Also runs without a picture, in which case it only updates the buttons.
    DrawFrame();
}

void TMMEditDlg::SetZoom() {
    if (buffer_.isNull()) {
        picture_->resize(1, 1);
        return;
    }
    // Rounds to the nearest pixel, with ties going to the even number in the default rounding
    // mode, and never below 1. At 50% a width of 801 gives 400.5 and so 400; at 10% a width of 3
    // gives 0.3, which is raised to 1.
    picture_->resize(qMax(1, int(std::nearbyint(buffer_.width() * zoom_ / 100.0))),
                     qMax(1, int(std::nearbyint(buffer_.height() * zoom_ / 100.0))));
}

void TMMEditDlg::updateStatus() {
    status_[0]->setText(QStringLiteral(" %1%").arg(zoom_));
    status_[1]->setText(QStringLiteral("(%1,%2) to (%3,%4)").arg(x1_).arg(y1_).arg(x2_).arg(y2_));
}

void TMMEditDlg::setZoomPercent(int zoom) {
    zoom_ = qMax(1, zoom);
    // setChecked() does not emit clicked(), so FitImageClick() does not run and the zoom just
    // chosen is not set back to 100.
    fitImage_->setChecked(false);
    SetZoom();
    updateStatus();
    RefreshGMarks();
}

void TMMEditDlg::ZoomInClick() {
    setZoomPercent(ZoomInStep(zoom_));
}

void TMMEditDlg::ZoomOutClick() {
    // At 20% or less the picture is not made any smaller.
    if (zoom_ <= 20) return;
    setZoomPercent(ZoomOutStep(zoom_));
}

void TMMEditDlg::FitImageClick() {
    // Called for a click and also directly, after loading and on a resize of the window. Switching
    // Fit off returns to 100%, not to the zoom used before it.
    if (fitImage_->isChecked()) {
        const QSize box = panel_->viewport()->size();
        zoom_ = FitZoom(box.width(), box.height(), buffer_.width(), buffer_.height());
    } else {
        zoom_ = 100;
    }
    SetZoom();
    updateStatus();
    RefreshGMarks();
}

void TMMEditDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // While Fit is on, the zoom follows the window's size.
    if (fitImage_ && fitImage_->isChecked()) FitImageClick();
    RefreshGMarks();
}

// --- Selection -------------------------------------------------------------------------------------

QPoint TMMEditDlg::toPicture(const QPoint& p) const {
    // Turns a point on the zoomed surface into picture pixels and limits it to the picture's size,
    // since a drag can leave the surface while the button is held.
    return {ClampTo(Src2Pict(p.x(), zoom_), buffer_.width()), ClampTo(Src2Pict(p.y(), zoom_), buffer_.height())};
}

void TMMEditDlg::pictureDown(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || buffer_.isNull()) return;
    // Beginning a new selection gives up the current coding. Commands such as Quote then take the
    // drawn area and not the coding that was clicked earlier.
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
    const QPoint p = toPicture(e->position().toPoint());
    // Both corners start at the same point. DrawFrame() draws no frame for such an empty
    // selection, so the frame appears with the first move.
    x1_ = x2_ = p.x();
    y1_ = y2_ = p.y();
    dragging_ = true;
    updateStatus();
}

void TMMEditDlg::pictureMove(QMouseEvent* e) {
    dragSelection(e, false);
}

void TMMEditDlg::pictureUp(QMouseEvent* e) {
    dragSelection(e, true);
}

void TMMEditDlg::dragSelection(QMouseEvent* e, bool released) {
    if (!dragging_) return;
    const QPoint p = toPicture(e->position().toPoint());
    x2_ = p.x();
    y2_ = p.y();
    // Must come before DrawFrame(), which recalculates the highlighting only when no drag is
    // running.
    if (released) dragging_ = false;
    updateStatus();
    DrawFrame();
}

bool TMMEditDlg::ThePictureDragOver(const QMimeData* data, const QPoint& point) const {
    // Checked in order: the data must be a code, the code must exist in the codebook and not be a
    // category, and the point must lie inside a usable selection. A drop thus always codes the
    // selected area and never makes a new one.
    if (!data || !data->hasFormat(TDocumentCoding::CodeMimeType()) || buffer_.isNull()) return false;
    const QString code = QString::fromUtf8(data->data(TDocumentCoding::CodeMimeType()));
    const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
    if (!item || item->IsCategory()) return false;
    const AreaRect r = ReorderCoordinates({x1_, y1_, x2_, y2_});
    // Not limited to the picture as in toPicture(), so that a point outside is not moved onto the
    // edge of a selection that touches the border.
    const int x = Src2Pict(point.x(), zoom_), y = Src2Pict(point.y(), zoom_);
    return SelectionUsable(r) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void TMMEditDlg::ThePictureDragDrop(const QMimeData* data, const QPoint& point) {
    // Checked again at the drop, because the code to be added is taken from this data.
    if (!ThePictureDragOver(data, point)) return;
    try {
        AddCodeImage(QString::fromUtf8(data->data(TDocumentCoding::CodeMimeType())));
    } catch (const std::exception& e) {
        // A failed drop changes nothing.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// Sets the corners as given, without touching the current coding; SelectRegion() and the nudge
// dialog both use it.
void TMMEditDlg::setSelection(const AreaRect& r) {
    x1_ = r.left;
    y1_ = r.top;
    x2_ = r.right;
    y2_ = r.bottom;
    updateStatus();
    DrawFrame();
}

void TMMEditDlg::DrawFrame() {
    if (buffer_.isNull()) {
        RefreshButtons();
        return;
    }
    // All marks are painted on this copy, so buffer_ stays the plain picture for turning, resizing
    // and quoting. RGB32 is a format QPainter can draw on, which indexed images are not.
    QImage shown = buffer_.convertToFormat(QImage::Format_RGB32);
    if (showAreas_->isChecked()) {
        // Every pixel is visited: recalculated only when marked, never while dragging.
        if ((highlightDirty_ || highlighted_.size() != buffer_.size()) && !dragging_) {
            // Brings list_ up to date first, so that the areas are collected from the stored
            // codings. The finished image is cached in highlighted_ and reused until it is marked
            // dirty or the picture's size changes.
            RefreshGMarks();
            GRHighlightFrm::AreaList areas;
            for (const MMLocationSet& e : list_)
                areas.AddArea(e.area.left, e.area.top, e.area.right, e.area.bottom, e.color, e.code);
            highlighted_ = shown;
            GRHighlightFrm::UpdateImage(highlighted_, grHighLight().Settings(), areas);
            highlightDirty_ = false;
        }
        // During a drag the cached highlighting is shown even when marked dirty, but only if it
        // has the size of the present picture.
        if (highlighted_.size() == buffer_.size()) shown = highlighted_;
    }
    if (x1_ != x2_ || y1_ != y2_) {
        QPainter p(&shown);
        // The frame is drawn in picture pixels and scaled with the picture, so the pen width is
        // chosen from the zoom.
        p.setPen(QPen(Qt::red, FramePenWidth(zoom_)));
        p.setBrush(Qt::NoBrush);
        // A drag may run in any direction, so the corners are sorted before the rectangle is
        // drawn.
        const AreaRect r = ReorderCoordinates({x1_, y1_, x2_, y2_});
        p.drawRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
    }
    picture_->picture() = shown;
    picture_->update();
    RefreshGMarks();
    RefreshButtons();
}

void TMMEditDlg::RefreshButtons() {
    // Code and Code+ need a usable selection, whereas Remove needs only that the picture has
    // codings. All three need the rights at positions 5 and 7.
    const bool usable = SelectionUsable({x1_, y1_, x2_, y2_}) && !buffer_.isNull();
    const bool mayCode = right(5) && right(7);
    codeBtn_->setEnabled(usable && mayCode && !codeList3_->currentText().isEmpty());
    codePlusBtn_->setEnabled(usable && mayCode);
    removeCodeBtn_->setEnabled(mayCode && !list_.isEmpty());
}

// --- The margins -----------------------------------------------------------------------------------

void TMMEditDlg::RefreshGMarks() {
    // Messages shown from here can process events, and a scroll or resize among them would enter
    // this method again while list_ is being rebuilt. The flag turns such nested calls away.
    if (inRedraw_) return;
    inRedraw_ = true;
    try {
        // Analyses of other images move the table's cursor: the record is found again.
        lines_ = buffer_.isNull() ? QStringList() : TargetLines(target());
        LocationContext ctx;
        ctx.rights = KMisc::UserRights;
        ctx.user = MainUnit::CurrentUser;
        ctx.zoom = zoom_;
        ctx.scrollX = panel_->horizontalScrollBar()->value();
        ctx.scrollY = panel_->verticalScrollBar()->value();
        QVector<MMLocationSet> built = BuildLocationList(lines_, ctx, lists());
        // Joins area, color and code of each entry, for example "10,20,110,80,255,A;". Only a
        // difference in these makes the costly highlighting outdated; a changed memo or link does
        // not.
        auto signature = [](const QVector<MMLocationSet>& l) {
            QString sig;
            for (const MMLocationSet& e : l)
                sig += QStringLiteral("%1,%2,%3,%4,%5,%6;").arg(e.area.left).arg(e.area.top).arg(e.area.right).arg(e.area.bottom).arg(e.color).arg(e.code);
            return sig;
        };
        // Compared before list_ is overwritten, since the old list is gone afterwards.
        if (signature(built) != signature(list_)) highlightDirty_ = true;
        list_ = built;
        const int h = ImageLabelHeight();
        // The bottom margin's layout sorts by left; the right margin's order is the one kept.
        QVector<MMLocationSet> bottom = list_;
        LayoutBottomMargin(bottom, h);
        LayoutRightMargin(list_, h);
        // Each margin is laid out on its own copy, so the label heights of the bottom one are
        // carried over by name. Hit tests for both margins then work on the single list_.
        for (MMLocationSet& e : list_)
            for (const MMLocationSet& b : bottom)
                if (b.name == e.name) e.bottomLabelY = b.bottomLabelY;
        // Margin images are at least 1 by 1, because an image without width or height is null and
        // cannot be painted on.
        QImage r(qMax(1, marginR_->width()), qMax(1, marginR_->height()), QImage::Format_RGB32);
        PaintRightMargin(r, list_, CurrentGCodeS);
        marginR_->picture() = r;
        QImage b(qMax(1, marginB_->width()), qMax(1, marginB_->height()), QImage::Format_RGB32);
        PaintBottomMargin(b, list_, CurrentGCodeS);
        marginB_->picture() = b;
        marginR_->update();
        marginB_->update();
        // The order of the entries may have changed, so the index is looked up again by name. It
        // stays -1 when there is no current coding or the coding no longer exists.
        CurrentCodeNo = -1;
        for (int i = 0; i < list_.size(); ++i)
            if (!CurrentGCodeS.isEmpty() && list_[i].name == CurrentGCodeS) CurrentCodeNo = i;
    } catch (const std::exception& e) {
        // The margins keep what was drawn.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    // Reached after success and after a caught exception alike; left set, the flag would block
    // every later refresh.
    inRedraw_ = false;
}

void TMMEditDlg::marginMove(bool rightMargin, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    bool overMemo = false;
    const int at = rightMargin ? HitRightMargin(list_, p.x(), p.y(), overMemo) : HitBottomMargin(list_, p.x(), p.y(), overMemo);
    QWidget* margin = rightMargin ? marginR_ : marginB_;
    // Off any coding, the cursor and the hint are reset, so the hint of the last one does not
    // linger.
    if (at < 0) {
        margin->unsetCursor();
        margin->setToolTip(QString());
        return;
    }
    const MMLocationSet& entry = list_[at];
    QString code, date, coder, memo, key;
    // The details of a coding are contained in its name and are taken apart here.
    MainUnit::GetCodeInfo(entry.name, code, date, coder, memo, key);
    margin->setCursor(overMemo && entry.hasMemo ? Qt::CrossCursor : Qt::PointingHandCursor);
    const codebook::CodeItem* item = main_.coding().codebook().Tree().FindItem(code);
    // A code that is no longer in the codebook has no item, and its category is left empty.
    QString hint = KMisc::InBold(QStringLiteral("Category: ")) + (item ? codebook::CategoryPath(item->Parent()) : QString()) +
                   QStringLiteral("<br>") + KMisc::InBold(QStringLiteral("Code: ")) + code + QStringLiteral("<br>") +
                   KMisc::InBold(QStringLiteral("Date: ")) + date + QStringLiteral("<br>") +
                   KMisc::InBold(QStringLiteral("Coder: ")) + coder;
    // The memo is escaped first because the hint is HTML, and its line breaks are turned into tags
    // after that. In the other order the tags themselves would be escaped and shown as text.
    if (entry.hasMemo) hint += QStringLiteral("<br><br>") + AreaMemoOf(entry.name).toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    margin->setToolTip(hint);
}

void TMMEditDlg::marginDown(bool rightMargin, QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    bool overMemo = false;
    const int at = rightMargin ? HitRightMargin(list_, p.x(), p.y(), overMemo) : HitBottomMargin(list_, p.x(), p.y(), overMemo);
    if (at < 0) return;
    // Copied, because SelectRegion() rebuilds list_ and a reference into it would not survive.
    const QString name = list_[at].name;
    CurrentCodeNo = at;
    CurrentGCodeS = name;
    SelectRegion(at);
    const int previous = lastClicked_;
    // Remembers this click so that a second one on the same entry opens the coding menu, even with
    // the left button.
    lastClicked_ = at;
    // The list has been rebuilt since the hit test; value() returns an empty entry if the index no
    // longer exists. A left click on the memo mark opens the memo and not the menu.
    if (e->button() == Qt::LeftButton && overMemo && list_.value(at).hasMemo) {
        EdMemoClick();
        return;
    }
    if ((e->button() == Qt::RightButton || previous == at) && right(5) && right(7)) {
        const QPoint global = (rightMargin ? marginR_ : marginB_)->mapToGlobal(p);
        if (popupMenu) {
            PopupCodingPopup();
            popupMenu(popupCoding_, global);
        } else {
            popupCoding_->exec(global);
        }
    }
}

void TMMEditDlg::SelectRegion(int index) {
    if (index < 0 || index >= list_.size()) return;
    // Taken before setSelection(), which redraws and thereby replaces list_.
    const QString name = list_[index].name;
    // The area as stored: exact whatever the zoom.
    setSelection(list_[index].area);
    // Set after the selection so that the refresh below paints this coding as the current one and
    // derives CurrentCodeNo from it.
    CurrentGCodeS = name;
    RefreshGMarks();
}

void TMMEditDlg::GBookmarkSelect(const QString& name) {
    for (int i = 0; i < list_.size(); ++i)
        if (list_[i].name == name) {
            CurrentGCodeS = name;
            SelectRegion(i);
            return;
        }
    // Reached only when no coding bears the name; the present selection is left as it is.
    KMisc::hvShowMessage(name + QStringLiteral("\r\n Not found!"));
}

bool TMMEditDlg::SelectAreaByKey(const QString& key) {
    // An empty key would match the first name that contains a percent sign.
    if (key.isEmpty()) return false;
    // The list is read again first, so that the search sees the codings as they are stored now.
    // The key is looked for directly behind a percent sign in the name.
    RefreshGMarks();
    for (int i = 0; i < list_.size(); ++i)
        if (list_[i].name.contains(u'%' + key)) {
            CurrentGCodeS = list_[i].name;
            SelectRegion(i);
            return true;
        }
    return false;
}

void TMMEditDlg::Bycode3Click() {
    byCoder_ = false;
    byCoderItem_->setChecked(false);
    byCodeItem_->setChecked(true);
    // The main window has an item for the same choice, which is ticked here to agree. The colors
    // themselves come from lists(), which reads byCoder_ during the refresh.
    if (QAction* a = main_.menuItem(QStringLiteral("Bycode2"))) a->setChecked(true);
    RefreshGMarks();
}

void TMMEditDlg::Bycoder2Click() {
    byCoder_ = true;
    byCodeItem_->setChecked(false);
    byCoderItem_->setChecked(true);
    if (QAction* a = main_.menuItem(QStringLiteral("Bycoder1"))) a->setChecked(true);
    RefreshGMarks();
}

void TMMEditDlg::keyPressEvent(QKeyEvent* event) {
    QWidget::keyPressEvent(event);
}

// --- Coding commands -------------------------------------------------------------------------------

void TMMEditDlg::CodeBtnClick() {
    AddCodeImage(codeList3_->currentText());
}

void TMMEditDlg::AddCodeImage(const QString& code) {
    // Tested here as well as in RefreshButtons(), because a code dropped on the picture gets here
    // without passing through a button.
    if (!right(5) || !right(7)) return;
    // Read before the command runs, since the key may have been released by the time it returns.
    // With Ctrl held the selection stays, so another code can be put on the same area.
    const bool ctrl = KMisc::IsCTRLDown();
    QString name;
    try {
        name = MMEditFrm::AddCodeImage(target(), {x1_, y1_, x2_, y2_}, code);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // An empty name means that nothing was added, either because the command declined or because
    // it failed. The selection is then kept for another try.
    if (name.isEmpty()) return;
    if (!ctrl) x1_ = y1_ = x2_ = y2_ = 0;
    updateStatus();
    DrawFrame();
    main_.AskForSaving();
}

void TMMEditDlg::CodePlusBtnClick() {
    if (!main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(&main_, [this](QDialog* d) { return runDialog(d); });
    if (name.isEmpty()) return;
    // The list must contain the new code before it can be selected by name; CodeBtnClick() then
    // codes the area with the list's current entry.
    FillCodeList();
    codeList3_->setCurrentIndex(codeList3_->findText(name));
    CodeBtnClick();
}

void TMMEditDlg::Deletebookmark1Click() {
    if (CurrentGCodeS.isEmpty()) return;
    try {
        RemoveAreaCodingCmd(target(), CurrentGCodeS);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // The coding's name is dropped before the refresh, so that the margins are painted without a
    // current one.
    CurrentGCodeS.clear();
    CurrentCodeNo = -1;
    RefreshGMarks();
    RefreshButtons();
    main_.AskForSaving();
}

void TMMEditDlg::RemoveCodeBtnClick() {
    QStringList names;
    // The dialog offers the codes of all areas of this picture, with their counts. A ticked code
    // is removed from each area that carries it, not just from the current one.
    for (const MMLocationSet& e : list_) names << e.name;
    const bool ctrl = KMisc::IsCTRLDown();
    TDelCodeDlg dialog(MainUnit::CodeCounts(names), &main_);
    // Opening the dialog with Ctrl held ticks all codes in advance.
    if (ctrl) dialog.TickAll();
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QStringList codes = dialog.TickedCodes();
    if (codes.isEmpty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        RemoveAreaCodesCmd(target(), codes);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // Placed after the catch block, so the cursor is restored when the command fails too.
    QApplication::restoreOverrideCursor();
    CurrentGCodeS.clear();
    CurrentCodeNo = -1;
    RefreshGMarks();
    RefreshButtons();
    main_.AskForSaving();
}

void TMMEditDlg::Recodeto1Click() {
    if (CurrentGCodeS.isEmpty()) return;
    TSelectTreeForm dialog(main_.coding().codebook().Tree(), MainUnit::CodeOfName(CurrentGCodeS), &main_);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QString code = dialog.SelectedCode();
    if (code.isEmpty()) return;
    QString name;
    try {
        name = RecodeAreaCmd(target(), CurrentGCodeS, code);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    if (name.isEmpty()) return;
    // The code is part of the coding's name, so recoding gives a new name. The current coding must
    // follow it, or the refresh would find no match.
    CurrentGCodeS = name;
    RefreshGMarks();
    main_.AskForSaving();
}

void TMMEditDlg::EdMemoOfType(int memoType) {
    if (CurrentGCodeS.isEmpty()) return;
    const QString oldName = CurrentGCodeS;
    // Types 0 to 5 are taken as asked for. Any other value, such as -1, means the type the coding
    // already has.
    const int type = memoType >= 0 && memoType <= 5 ? memoType : AreaMemoTypeOf(oldName);
    TCommentDlg dialog(main_.memoTypeDlg(), &main_);
    dialog.SetCommentStrings(AreaMemoOf(oldName), type);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QString memo = dialog.GetCommentString();
    // A negative tag means that the dialog set no type, and the one it was opened with is kept.
    const int typeAfter = dialog.Tag() < 0 ? type : dialog.Tag();
    QString name;
    try {
        name = AreaMemoCmd(target(), oldName, memo, typeAfter);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // The command returns the name under which the coding is now stored. After a failure it is
    // empty, and the old name remains current.
    if (!name.isEmpty()) CurrentGCodeS = name;
    RefreshGMarks();
    main_.AskForSaving();
}

// --- Turning and replacing the picture ---------------------------------------------------------

void TMMEditDlg::transform(AreaAdjust mode) {
    if (buffer_.isNull()) return;
    // Noted before the change, because the command receives the old size along with the turned
    // picture and the mode.
    const int oldW = buffer_.width(), oldH = buffer_.height();
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
    x1_ = y1_ = x2_ = y2_ = 0;
    const QImage turned = TurnPicture(buffer_, mode);
    try {
        TransformImageCmd(target(), mode, turned, oldW, oldH, kind_, quality_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
        // buffer_ was not altered, so after a failure the picture on the screen is still the
        // stored one.
        return;
    }
    // Reads the picture back from the table, so that the picture and its codings are shown as they
    // were stored.
    LoadMMFile(false);
}

void TMMEditDlg::RotateLeft() {
    transform(AreaAdjust::TurnLeft);
}

void TMMEditDlg::RotateRight() {
    transform(AreaAdjust::TurnRight);
}

void TMMEditDlg::Rotate180() {
    transform(AreaAdjust::HalfTurn);
}

void TMMEditDlg::storeReference(const QString& newReference) {
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active() || t->IsEmpty()) return;
    // Read before the field is overwritten, since it is needed afterwards to delete the old
    // picture.
    const QString old = reference();
    t->Edit();
    try {
        t->FieldByName(variable_)->SetAsString(newReference);
        t->Post();
    } catch (const std::exception&) {
        // Ends the edit that Edit() began, then passes the error on to the caller, which shows it.
        // The old picture is not deleted in this case.
        t->Cancel();
        throw;
    }
    // The old record goes only once the case refers to the new one, so a failed replace loses
    // nothing.
    if (TDM* dm = main_.dataModule(); dm && !old.trimmed().isEmpty()) dm->DeleteMMFile(KMisc::GetToken(old, 1));
    KMisc::ProjectModified = true;
}

void TMMEditDlg::LoadButtonClick() {
    TDM* dm = main_.dataModule();
    TAdsTable* t = CaseHost().Table1();
    if (!dm || !dm->MMTable || !t || !t->Active() || t->IsEmpty() || variable_.isEmpty()) return;
    const QString file = choosePictureFile
                             ? choosePictureFile()
                             : QFileDialog::getOpenFileName(
                                   this, QString(), QString(),
                                   QStringLiteral("All (*.gif *.jpg *.jpeg *.png *.bmp *.emf *.wmf);;GIF Image (*.gif);;"
                                                  "Portable Network Graphic (*.png);;JPEG Image File (*.jpg);;"
                                                  "JPEG Image File (*.jpeg);;Bitmaps (*.bmp);;Enhanced Metafiles (*.emf);;"
                                                  "Metafiles (*.wmf)"));
    if (file.isEmpty()) return;
    try {
        // The file is first added as a new record, and only its reference is then written to the
        // case. An empty reference means nothing was added, and the case stays as it is.
        const QString ref = AppendMMFile(*dm->MMTable, file);
        if (ref.isEmpty()) return;
        storeReference(ref);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    // Runs after a failure too, so that the screen shows whatever the case refers to now.
    LoadMMFile(true);
}

void TMMEditDlg::ReplacePicture(const QString& file) {
    TDM* dm = main_.dataModule();
    TAdsTable* t = CaseHost().Table1();
    if (!dm || !dm->MMTable || !t || !t->Active() || t->IsEmpty() || variable_.isEmpty()) return;
    // Asks only when the case already has a reference; an empty one is filled without a question.
    if (!reference().trimmed().isEmpty() && !KMisc::Confirmer(QStringLiteral("Do you want to replace the existing image?")))
        return;
    try {
        const QString ref = AppendMMFile(*dm->MMTable, file);
        if (ref.isEmpty()) return;
        storeReference(ref);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    LoadMMFile(true);
}

void TMMEditDlg::PasteBtnClick() {
    TDM* dm = main_.dataModule();
    TAdsTable* t = CaseHost().Table1();
    if (!dm || !dm->MMTable || !t || !t->Active() || t->IsEmpty() || variable_.isEmpty()) return;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    // Asks when a picture is on display, which is a different test from the reference checked in
    // ReplacePicture().
    if (!buffer_.isNull() && !KMisc::Confirmer(QStringLiteral("Do you want to replace the existing image?"))) return;
    try {
        storeReference(AppendPicture(*dm->MMTable, image));
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    LoadMMFile(true);
}

// --- Highlighting of coded areas ---------------------------------------------------------------

TGrHighLight& TMMEditDlg::grHighLight() {
    // The settings dialog is made on first use and owned by the viewer, so its settings last as
    // long as the viewer does.
    if (!grHighLight_) {
        grHighLight_ = new TGrHighLight(this);
        showAreas_->setChecked(grHighLight_->isOn->isChecked() && showAreas_->isChecked());
        // Changes in the dialog are drawn at once, while it is still open, and keep the tool bar
        // button in step with it.
        grHighLight_->onChange = [this] {
            showAreas_->setChecked(grHighLight_->isOn->isChecked());
            highlightDirty_ = true;
            DrawFrame();
        };
    }
    return *grHighLight_;
}

void TMMEditDlg::ShowAreasClick() {
    highlightDirty_ = true;
    DrawFrame();
}

void TMMEditDlg::ShowAreasOptionsClick() {
    TGrHighLight& dlg = grHighLight();
    {
        // Setting the radio buttons to the present state would otherwise count as a change by the
        // user and cause a redraw. The blockers end with this block, before the dialog runs, so
        // that real clicks are noticed.
        const QSignalBlocker a(dlg.isOn), b(dlg.isOff);
        (showAreas_->isChecked() ? dlg.isOn : dlg.isOff)->setChecked(true);
    }
    runDialog(&dlg);
    showAreas_->setChecked(dlg.isOn->isChecked());
    // Called by hand, since setChecked() emits no clicked signal.
    ShowAreasClick();
}

const QImage& TMMEditDlg::shownPicture() const {
    return picture_->picture();
}

// --- Resizing and reshaping ----------------------------------------------------------------------

void TMMEditDlg::BtnResizeClick() {
    if (buffer_.isNull()) return;
    if (!KMisc::Confirmer(QStringLiteral("Are you sure you want to resize this image?"))) return;
    ResizeImage();
}

void TMMEditDlg::ResizeImage() {
    if (buffer_.isNull() || buffer_.width() == 0 || buffer_.height() == 0) return;
    const int oldW = buffer_.width(), oldH = buffer_.height();
    TFrmResizeImage dialog(this);
    dialog.SetStart(oldW, oldH);
    if (runDialog(&dialog) != QDialog::Accepted) return;
    const QSize size = dialog.NewSize();
    // With the size unchanged, the picture is not written again and so does not pass through
    // another resampling and encoding.
    if (size == QSize(oldW, oldH)) return;
    // The picture carries no highlighting or frame when it is written back.
    CurrentCodeNo = -1;
    CurrentGCodeS.clear();
    x1_ = y1_ = x2_ = y2_ = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Works on buffer_, the plain picture, and not on the marked copy on the screen.
    const QImage resized = hvFrmResizeImage::LanczosResize(buffer_, size.width(), size.height());
    QApplication::restoreOverrideCursor();
    if (resized.isNull()) return;
    try {
        TransformImageCmd(target(), AreaAdjust::Resize, resized, oldW, oldH, kind_, quality_);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
        return;
    }
    LoadMMFile(false);
}

void TMMEditDlg::Resize1Click() {
    if (CurrentCodeNo < 0 || CurrentCodeNo >= list_.size() || buffer_.isNull()) return;
    // Copied, because each nudge redraws through setSelection() and so rebuilds list_.
    const QString name = list_[CurrentCodeNo].name;
    TResizeGDlg dialog(this);
    // Starts from the present selection, which was set to the coding's area when the coding was
    // chosen.
    dialog.selection = {x1_, y1_, x2_, y2_};
    dialog.pictureWidth = buffer_.width();
    dialog.pictureHeight = buffer_.height();
    // Each step of the dialog moves the frame in the picture, and the members x1_ to y2_ thereby
    // hold the last rectangle when it closes.
    dialog.onMoved = [this](const AreaRect& r) { setSelection(r); };
    dialog.move(dialog.x(), marginR_->mapToGlobal(QPoint(0, 0)).y());
    runDialog(&dialog);
    // The nudge dialog has no cancel: its last rectangle is written.
    try {
        // Addresses the coding by the name saved above, not by an index into the list rebuilt in
        // the meantime.
        ReshapeAreaCmd(target(), name, {x1_, y1_, x2_, y2_});
        KMisc::ProjectModified = true;
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromLocal8Bit(e.what()));
    }
    CurrentGCodeS = name;
    highlightDirty_ = true;
    RefreshGMarks();
    DrawFrame();
}

// --- Links of area codings -------------------------------------------------------------------------

QString TMMEditDlg::currentLink() const {
    // Empty both when no coding is current and when the current one has no link.
    if (CurrentCodeNo < 0 || CurrentCodeNo >= list_.size()) return {};
    return list_[CurrentCodeNo].link;
}

void TMMEditDlg::afterLinkChange(int keepCurrent) {
    const QString name = CurrentGCodeS;
    // The link is part of the entries in list_, so they are read again after a change. The name is
    // put back and a second refresh paints the coding as current.
    RefreshGMarks();
    CurrentGCodeS = name;
    CurrentCodeNo = keepCurrent;
    RefreshGMarks();
}

void TMMEditDlg::PopupCodingPopup() {
    const QString link = currentLink();
    const bool has = !link.isEmpty();
    // The description of an existing link is passed along as the hint; without a link the hint is
    // empty.
    linkItems_.Update(has, true, has ? MainUnit::HintToRichText(HyperlinkFrm::GetLinkDesc(link)) : QString());
}

void TMMEditDlg::CreateLinkClick() {
    if (CurrentGCodeS.isEmpty()) return;
    const int keep = CurrentCodeNo;
    main_.coding().links().CreateLinkFor(CurrentGCodeS);
    afterLinkChange(keep);
}

void TMMEditDlg::EditLinkClick() {
    if (CurrentGCodeS.isEmpty()) return;
    const int keep = CurrentCodeNo;
    try {
        // The present link is handed over to be edited, unlike in CreateLinkClick(), which starts
        // without one.
        main_.coding().links().EditLinkFor(CurrentGCodeS, currentLink());
    } catch (const std::exception& e) {
        // A link that cannot be read is left as it is.
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    afterLinkChange(keep);
}

void TMMEditDlg::RemoveLinkClick() {
    if (CurrentGCodeS.isEmpty()) return;
    const int keep = CurrentCodeNo;
    main_.coding().links().RemoveLinkFor(CurrentGCodeS, currentLink());
    afterLinkChange(keep);
}

void TMMEditDlg::Setasdestination1Click() {
    if (CurrentGCodeS.isEmpty()) return;
    const int keep = CurrentCodeNo;
    main_.coding().links().SetDestinationFor(CurrentGCodeS, currentLink());
    // Cleared only after the destination has been set, so the waiting source is used once.
    HyperlinkFrm::ClearPendingSource();
    afterLinkChange(keep);
}

void TMMEditDlg::FollowLinkClick() {
    const QString link = currentLink();
    if (!link.isEmpty()) main_.coding().links().TheMemoHyperLinkEvent(QStringLiteral("FromCode"), link);
}

// --- Quotes, files, printer and clipboard ----------------------------------------------------------

void TMMEditDlg::SaveQuoteClick() {
    if (CurrentCodeNo < 0 || CurrentCodeNo >= list_.size() || buffer_.isNull()) return;
    const MMLocationSet& e = list_[CurrentCodeNo];
    // Cut from buffer_, so the quote shows neither frame nor highlighting. Both corners belong to
    // the area: from (10,20) to (110,80) gives 101 by 61 pixels.
    const QImage area = buffer_.copy(QRect(QPoint(e.area.left, e.area.top), QPoint(e.area.right, e.area.bottom)));
    main_.AppendPictureToReport(e.code + QStringLiteral(" - ") + main_.casesPane().GetDesc(), marginR_->toolTip(),
                                QPixmap::fromImage(area));
}

void TMMEditDlg::QuoteBtnClick() {
    // A current coding takes precedence and is quoted as in the popup. Otherwise the selected area
    // is used, with case and variable as its description.
    if (CurrentCodeNo >= 0 && CurrentCodeNo < list_.size()) {
        SaveQuoteClick();
        return;
    }
    if (buffer_.isNull() || !SelectionUsable({x1_, y1_, x2_, y2_})) return;
    const AreaRect r = ReorderCoordinates({x1_, y1_, x2_, y2_});
    const QImage area = buffer_.copy(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)));
    main_.AppendPictureToReport(QStringLiteral("Saved area"),
                                QStringLiteral("CASE=") + main_.casesPane().GetDesc().trimmed() + QStringLiteral("\r\n") +
                                    QStringLiteral("VARIABLE: ") + variable_,
                                QPixmap::fromImage(area));
}

void TMMEditDlg::KeepImageClick() {
    // This command and the save, print and copy commands below take the image as displayed,
    // including the highlighting and the selection frame. Its size is that of the picture, not the
    // zoomed one.
    if (picture_->picture().isNull()) return;
    main_.AppendPictureToReport(QStringLiteral("Image"), QString(), QPixmap::fromImage(picture_->picture()));
}

void TMMEditDlg::SaveImageClick() {
    if (!picture_->picture().isNull()) main_.SavePicture(picture_->picture());
}

void TMMEditDlg::PrintImageClick() {
    if (!picture_->picture().isNull()) main_.PrintGraphic(picture_->picture());
}

void TMMEditDlg::Copyasbitmap1Click() {
    if (!picture_->picture().isNull()) QApplication::clipboard()->setImage(picture_->picture());
}

void TMMEditDlg::Copyselectedarea1Click() {
    // The inside of the red frame, as the selection was dragged.
    const int w = x2_ - x1_ - 2, h = y2_ - y1_ - 2;
    // Width and height are negative for a drag to the left or upwards, and nothing is copied then.
    if (w <= 0 || h <= 0 || picture_->picture().isNull()) return;
    // Leaves out the frame's line on each side. A drag from (10,10) to (110,60) gives w = 98 and h
    // = 48, and the rectangle from (11,11) to (108,58) has just that size.
    const QImage inside = picture_->picture().copy(QRect(QPoint(x1_ + 1, y1_ + 1), QPoint(x2_ - 2, y2_ - 2)));
    QApplication::clipboard()->setImage(inside.scaled(w, h));
}
