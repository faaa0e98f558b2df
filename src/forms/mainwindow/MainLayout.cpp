// The main window's panels: the panes of the left side, the document area and the status bar,
// and the layout the view rules give them.

#include "forms/mainwindow/MainUnit.h"

#include "core/KMiscFolders.h"
#include "forms/document/DocumentCoding.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/SplitterWnd.h"
#include "forms/retrieval/DocPortraitFrm.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/MainState.h"
#include "mainwindow/ProjectLifecycle.h"
#include "mainwindow/ViewRules.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace MainUnit;

namespace {

// Builds the main window's panels once and afterwards keeps them in step with the project, the
// user's rights and the View menu. buildPanels creates the widgets, stores the shared ones in
// members and in the coding widgets struct, and names the rest so that later steps find them with
// findChild. After that a caption button or a dragged pane border changes the pane state, and
// ResetView turns that state plus the project's state into visible, enabled and checked widgets.
// ResetView uses the panels, splitter and status labels directly, so buildPanels has to run before
// it. Caption highlighting runs on its own path, from the event filter to ActivateWindow.
QFrame* placeholder(const QString& name, QWidget* parent) {
    auto* w = new QFrame(parent);
    w->setObjectName(name);
    return w;
}

// The codes pane's content: the code search row over the code tree.
QWidget* buildCodesWidget(TCodingWidgets& widgets) {
    // Created without a parent: buildPane puts it into its layout, which makes the pane its parent
    // and so its owner. The four widgets the coding works with go back through the struct, so the
    // caller needs only the outer widget.
    auto* codes = new QWidget;
    auto* codesBox = new QVBoxLayout(codes);
    codesBox->setContentsMargins(0, 0, 0, 0);
    codesBox->setSpacing(0);
    auto* search = new QWidget(codes);
    search->setObjectName(QStringLiteral("SearchCodePanel"));
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(0, 0, 0, 0);
    auto* searchBtn = new QToolButton(search);
    searchBtn->setObjectName(QStringLiteral("SearchBtn"));
    searchBtn->setEnabled(false);
    auto* searchCode = new QLineEdit(search);
    searchCode->setObjectName(QStringLiteral("SearchCode"));
    searchRow->addWidget(searchCode, 1);
    searchRow->addWidget(searchBtn);
    auto* codeList = new QTreeWidget(codes);
    codeList->setObjectName(QStringLiteral("CodeList"));
    codeList->setHeaderHidden(true);
    codesBox->addWidget(search);
    codesBox->addWidget(codeList, 1);
    widgets.searchPanel = search;
    widgets.searchBtn = searchBtn;
    widgets.searchCode = searchCode;
    widgets.codeList = codeList;
    return codes;
}

// The document panel: the word-processor tool bars, the coding bar and the ruler over the memo,
// which it takes in.
QWidget* buildDocPanel(QWidget* parent, TWPRichText* memo, TCodingWidgets& widgets) {
    // The parent is a splitter, and a widget created with a QSplitter as its parent joins it at
    // the end. That is why the caller ignores the returned pointer.
    auto* docPanel = new QWidget(parent);
    docPanel->setObjectName(QStringLiteral("DocPanel"));
    auto* doc = new QVBoxLayout(docPanel);
    doc->setContentsMargins(0, 0, 0, 0);
    doc->setSpacing(0);
    auto* wpToolBar1 = new QToolBar(docPanel);
    wpToolBar1->setObjectName(QStringLiteral("WPToolBar1"));
    auto* wpToolBar2 = new QToolBar(docPanel);
    wpToolBar2->setObjectName(QStringLiteral("WPToolBar2"));
    wpToolBar2->hide();
    auto* codingBar = new QToolBar(docPanel);
    codingBar->setObjectName(QStringLiteral("CodingBar"));
    widgets.codingBar = codingBar;
    QFrame* ruler = placeholder(QStringLiteral("WPRuler1"), docPanel);
    ruler->setFixedHeight(18);
    ruler->setFrameShape(QFrame::StyledPanel);
    // The memo is handed over by the cases pane. From here on it is a child of docPanel, and Qt
    // deletes it together with the panel.
    memo->setParent(docPanel);
    doc->addWidget(wpToolBar1);
    doc->addWidget(wpToolBar2);
    doc->addWidget(codingBar);
    doc->addWidget(ruler);
    doc->addWidget(memo, 1);
    return docPanel;
}

// The coding margin: its caption over the picture the coding draws its brackets into.
QFrame* buildCodePanel(QWidget* parent, TCodingWidgets& widgets) {
    // Like the document panel, it joins the splitter through its parent. The caption keeps a fixed
    // height and the margin picture takes the rest through its stretch of 1.
    QFrame* codePanel = placeholder(QStringLiteral("CodePanel"), parent);
    codePanel->setFrameShape(QFrame::StyledPanel);
    auto* margin = new QVBoxLayout(codePanel);
    margin->setContentsMargins(0, 0, 0, 0);
    margin->setSpacing(0);
    auto* marginCaption = new QLabel(QStringLiteral(" CODES"), codePanel);
    marginCaption->setObjectName(QStringLiteral("MarginCaption"));
    marginCaption->setFixedHeight(22);
    margin->addWidget(marginCaption);
    widgets.margin = new TMarginImage(codePanel);
    margin->addWidget(widgets.margin, 1);
    return codePanel;
}

// The three panels of the status bar.
void buildStatusBar(QStatusBar* bar, QLabel* (&status)[3]) {
    // Fills the caller's array by reference. The labels get their widths later, from
    // StatusBarResize, which needs all three of them to exist.
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        status[i] = new QLabel(bar);
        status[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        bar->addWidget(status[i]);
    }
    status[1]->setAlignment(Qt::AlignCenter);
    status[2]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

// Wraps content in a TPane under a caption bar with an open button and a maximize button, and ties
// both to the pane commands of this id. The content becomes a child of the pane through the
// layout. Each call also appends the pane to panes_, so the call order fixes the order of that
// list. The object names passed in matter: ActivateWindow finds the caption by its name, and
// ResetView finds the maximize button by its name.
QWidget* TMain::buildPane(int id, const QString& caption, const QString& captionName, const QString& openName,
                          const QString& maxName, QWidget* content) {
    auto* p = new TPane(id);
    p->setObjectName(QStringLiteral("Pane%1").arg(id));
    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* bar = new QWidget(p);
    // The cases pane has the same constant as its minimum size, so at that size it shows its
    // caption bar and none of its content.
    bar->setFixedHeight(kCollapsedPane);
    bar->setAutoFillBackground(true);
    // The child widgets inherit this palette. The Window colour is painted only because the bar
    // fills its own background.
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 0, 2, 0);
    auto* label = new QLabel(caption, bar);
    label->setObjectName(captionName);
    auto* openButton = new QToolButton(bar);
    openButton->setObjectName(openName);
    openButton->setAutoRaise(true);
    openButton->setArrowType(Qt::DownArrow);
    openButton->setToolTip(id == kCodesPane ? QStringLiteral("Open/close window") : QStringLiteral("Open/close section"));
    auto* maxButton = new QToolButton(bar);
    maxButton->setObjectName(maxName);
    maxButton->setAutoRaise(true);
    maxButton->setToolTip(QStringLiteral("Maximize/restore window"));
    maxButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    row->addWidget(label, 1);
    if (id == kCodesPane) {
        // Codes in their own colours while down; in the caption's colours, as the caption.
        auto* colors = new QToolButton(bar);
        colors->setObjectName(QStringLiteral("CodeColorBtn"));
        colors->setAutoRaise(true);
        colors->setCheckable(true);
        colors->setText(QStringLiteral("A"));
        colors->setToolTip(QStringLiteral("Codes in their colours"));
        colors->setPalette(palette);
        row->addWidget(colors);
        // Passed on through the shared struct, like the widgets of the codes pane itself, so that
        // the coding can reach the button without a search by name.
        if (codingWidgets_) codingWidgets_->codeColorBtn = colors;
    }
    row->addWidget(openButton);
    row->addWidget(maxButton);
    box->addWidget(bar);
    box->addWidget(content, 1);

    // The id picks a pair of commands; for example, kVariablesPane gives ToggleVariables and
    // MaxVariables. An id that is neither cases nor variables falls through to the codes commands,
    // so a fourth pane would need its own case in both choices.
    const TPaneCommand toggle = id == kCasesPane       ? TPaneCommand::ToggleCases
                                : id == kVariablesPane ? TPaneCommand::ToggleVariables
                                                       : TPaneCommand::ToggleCodes;
    const TPaneCommand maximise = id == kCasesPane       ? TPaneCommand::MaxCases
                                  : id == kVariablesPane ? TPaneCommand::MaxVariables
                                                         : TPaneCommand::MaxCodes;
    // The command is captured by value, because the local variable is gone by the time of the
    // click. Both buttons go through paneCommand, which changes the state first and then lays out
    // again.
    connect(openButton, &QToolButton::clicked, this, [this, toggle] { paneCommand(toggle); });
    connect(maxButton, &QToolButton::clicked, this, [this, maximise] { paneCommand(maximise); });
    panes_.append(p);
    return p;
}

// Builds from the outside in: tool bar, main splitter, left panes, right panel, status bar. The
// order carries dependencies. The menus have to exist already, since the tool buttons look up
// their commands by name; the cases pane comes before the panels that take its widgets; and the
// coding bar is built before the cases pane is attached to it.
void TMain::buildPanels() {
    mainToolBar_ = addToolBar(QStringLiteral("Main"));
    mainToolBar_->setObjectName(QStringLiteral("MainToolBar"));
    mainToolBar_->setFixedHeight(32);
    mainToolBar_->setMovable(false);
    // A tool button has no logic of its own but triggers its menu command, so SaveBtn does what
    // Save1 does. Without a command the button starts disabled, as MainFilterBtn does.
    auto tool = [&](const QString& name, const QString& hint, QStyle::StandardPixmap icon, QAction* command) {
        QAction* a = mainToolBar_->addAction(style()->standardIcon(icon), hint);
        a->setObjectName(name);
        a->setToolTip(hint);
        if (command)
            connect(a, &QAction::triggered, command, &QAction::trigger);
        else
            a->setEnabled(false);
    };
    tool(QStringLiteral("OpenBtn"), QStringLiteral("Open another project"), QStyle::SP_DialogOpenButton,
         menuItem(QStringLiteral("Open1")));
    tool(QStringLiteral("NewBtn"), QStringLiteral("Create a new project"), QStyle::SP_FileIcon,
         menuItem(QStringLiteral("Newproject1")));
    tool(QStringLiteral("SaveBtn"), QStringLiteral("Save the current project"), QStyle::SP_DialogSaveButton,
         menuItem(QStringLiteral("Save1")));
    tool(QStringLiteral("MainFilterBtn"), QStringLiteral("Filter cases"), QStyle::SP_FileDialogContentsView, nullptr);
    tool(QStringLiteral("SettingsBtn"), QStringLiteral("Project settings"), QStyle::SP_FileDialogDetailedView, nullptr);
    tool(QStringLiteral("AIAssistantBtn"), QStringLiteral("Ask a question to the AI Assistant - F5"),
         QStyle::SP_MessageBoxQuestion, menuItem(QStringLiteral("AIAssistant2")));

    splitter1_ = new QSplitter(Qt::Horizontal, this);
    splitter1_->setObjectName(QStringLiteral("Splitter1"));
    splitter1_->setHandleWidth(4);
    // A dragged handle stops at a side's minimum size instead of folding the side away, so a drag
    // can't bring the remembered left width down to zero.
    splitter1_->setChildrenCollapsible(false);
    setCentralWidget(splitter1_);

    leftPanel_ = new TSplitterWnd(splitter1_);
    leftPanel_->setObjectName(QStringLiteral("LeftPanel"));
    leftPanel_->setOrientation(TSplitterLayout::swHorizontal);
    leftPanel_->setThickness(3);
    leftPanel_->setMinimumWidth(30);

    // One object supplies widgets for three places: the case list for the first pane, the data
    // grid for the second and the memo for the document panel. It has to exist before any of them
    // is built.
    cases_ = new TCasesPane(*this);
    QWidget* cases = cases_->casesWidget();
    QTableWidget* dataGrid = cases_->dataGrid();

    QWidget* codes = buildCodesWidget(*codingWidgets_);

    // The panel's design height, which the panes' design sizes fill.
    leftPanel_->resize(250, 813);
    // 91 + 91 + 631 = 813, the height given to the panel above. Changing one size means changing
    // another or the height. Both arrays run in the order cases, variables, codes.
    const int sizes[] = {91, 91, 631};
    const int minima[] = {kCollapsedPane, 23, 21};
    // A braced list is evaluated from left to right, so panes_ is filled in the same order as
    // sizes and minima.
    QWidget* paneWidgets[] = {
        buildPane(kCasesPane, QStringLiteral(" CASES:"), QStringLiteral("CaptionCase"), QStringLiteral("RecImage"),
                  QStringLiteral("MaxRec"), cases),
        buildPane(kVariablesPane, QStringLiteral(" VARIABLES"), QStringLiteral("CaptionVariable"),
                  QStringLiteral("VarImage"), QStringLiteral("MaxVar"), dataGrid),
        buildPane(kCodesPane, QStringLiteral(" CODES"), QStringLiteral("CaptionCode"), QStringLiteral("CodeImage"),
                  QStringLiteral("MaxCode"), codes)};
    for (int i = 0; i < 3; ++i) {
        // The cast relies on buildPane creating a TPane behind the QWidget pointer it returns.
        auto* p = static_cast<TPane*>(paneWidgets[i]);
        p->setPaneSize(sizes[i]);
        p->setMinPaneSize(minima[i]);
        leftPanel_->insertPane(p, true);
        p->show();
    }
    // Runs once all three panes are in. The resize signal is connected only afterwards, so nothing
    // sent while the panes are being set up can start ResetView, which needs the right panel and
    // the status labels built further down.
    leftPanel_->Loaded();
    // A dragged border reaches the layout model first. SyncPaneItems brings paneState_ into step
    // with it before ResetView, which lays the panes out from that state.
    connect(leftPanel_, &TSplitterWnd::paneResize, this, [this] {
        SyncPaneItems(leftPanel_->layoutModel(), paneState_);
        ResetView();
    });

    // Stacks the document picker, the tabs, the document splitter and the image editor. The last
    // two share the free height, and a hidden one takes no space.
    rightPanel_ = new QWidget(splitter1_);
    rightPanel_->setObjectName(QStringLiteral("RightPanel"));
    auto* right = new QVBoxLayout(rightPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto* top = new QWidget(rightPanel_);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(2, 0, 2, 0);
    auto* captionText = new QLabel(QStringLiteral("  DOCUMENTS:"), top);
    captionText->setObjectName(QStringLiteral("CaptionText"));
    auto* textList = new QComboBox(top);
    textList->setObjectName(QStringLiteral("TextList"));
    topRow->addWidget(captionText);
    topRow->addWidget(textList, 1);
    auto* tabs = new QWidget(rightPanel_);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    auto* textList3 = new QTabBar(tabs);
    textList3->setObjectName(QStringLiteral("TextList3"));
    auto* gridViewBtn = new QToolButton(tabs);
    gridViewBtn->setObjectName(QStringLiteral("GridViewBtn"));
    gridViewBtn->setToolTip(QStringLiteral("Grid view mode"));
    gridViewBtn->setCheckable(true);
    // Stays disabled until ResetView finds an open project.
    gridViewBtn->setEnabled(false);
    tabRow->addWidget(textList3, 1);
    tabRow->addWidget(gridViewBtn);

    // The grid view docks above the documents while grid-view mode is on.
    auto* docSplitter = new QSplitter(Qt::Vertical, rightPanel_);
    docSplitter->setObjectName(QStringLiteral("DocSplitter"));
    docSplitter->setChildrenCollapsible(false);
    // Sits inside the vertical splitter, so the memo, its margin and the portrait move as one row.
    auto* splitter2 = new QSplitter(Qt::Horizontal, docSplitter);
    splitter2->setObjectName(QStringLiteral("Splitter2"));
    // The order of creation fixes the splitter's indexes: document panel 0, coding margin 1,
    // portrait 2. The handler below reads index 1 as the margin's width, so a panel added before
    // the margin would break it.
    buildDocPanel(splitter2, cases_->memo(), *codingWidgets_);
    buildCodePanel(splitter2, *codingWidgets_);
    // The document portrait, beside the margin while "Coding Overview" is on.
    portrait_ = new TDocPortraitDlg(*this, splitter2);
    portrait_->hide();
    splitter2->setSizes({600, codePanelWidth_});
    connect(splitter2, &QSplitter::splitterMoved, this,
            [this, splitter2] { codePanelWidth_ = splitter2->sizes().value(1); });
    // Has to follow buildDocPanel, which fills in codingBar.
    cases_->attach(textList, textList3, codingWidgets_->codingBar);
    right->addWidget(top);
    right->addWidget(tabs);
    right->addWidget(docSplitter, 1);
    docSplitter_ = docSplitter;
    mmEditDlg_ = new TMMEditDlg(*this, rightPanel_);
    mmEditDlg_->hide();
    right->addWidget(mmEditDlg_, 1);
    // setSizes does not emit splitterMoved, so leftWidth_ changes here only when the user drags.
    // ResetView uses it to restore the left side after the splitter was hidden.
    splitter1_->setSizes({leftWidth_, 800});
    connect(splitter1_, &QSplitter::splitterMoved, this, [this] {
        leftWidth_ = splitter1_->sizes().value(0);
        Splitter1Moved();
    });

    buildStatusBar(statusBar(), status_);
}

// Application events get the first say, and one that is handled there goes no further. A mouse
// release on a caption label then activates its area, but the event still travels on to the base
// class.
bool TMain::eventFilter(QObject* watched, QEvent* event) {
    if (handleAppEvent(watched, event)) return true;
    if (event->type() == QEvent::MouseButtonRelease) {
        const QString name = watched->objectName();
        // The numbers have to match the order of the captions in ActivateWindow, which compares
        // index + 1 with the area. A release on CaptionCode gives 3, which is index 2 there. Any
        // other widget gives 0 and activates nothing.
        const int area = name == QLatin1String("CaptionCase")       ? 1
                         : name == QLatin1String("CaptionVariable") ? 2
                         : name == QLatin1String("CaptionCode")     ? 3
                         : name == QLatin1String("CaptionText")     ? 4
                                                                    : 0;
        if (area) ActivateWindow(area);
    }
    return QMainWindow::eventFilter(watched, event);
}

// Applies the new colours at once by activating the current area again.
void TMain::setCaptionColors(const TCaptionColors& colors) {
    captionColors_ = colors;
    ActivateWindow(activeArea_);
}

// Remembers the area and recolours all four captions, so exactly one can look active. With area 2,
// index 1 matches and CaptionVariable gets the active colours. A number outside 1 to 4 leaves
// every caption inactive, and a label that isn't found is skipped.
void TMain::ActivateWindow(int area) {
    activeArea_ = area;
    const char* captions[] = {"CaptionCase", "CaptionVariable", "CaptionCode", "CaptionText"};
    for (int i = 0; i < 4; ++i) {
        auto* label = findChild<QLabel*>(QString::fromLatin1(captions[i]));
        if (!label) continue;
        const bool active = i + 1 == area;
        // Without this the label would not paint the Window colour set below.
        label->setAutoFillBackground(true);
        QPalette p = label->palette();
        p.setColor(QPalette::Window, active ? captionColors_.activeBack : captionColors_.inactiveBack);
        p.setColor(QPalette::WindowText, active ? captionColors_.activeText : captionColors_.inactiveText);
        label->setPalette(p);
    }
}

// Changes only the model and paneState_; the widgets, menu checks and button icons follow in
// ResetView.
void TMain::paneCommand(TPaneCommand command) {
    PaneCommand(leftPanel_->layoutModel(), paneState_, command, false);
    ResetView();
}

// Gathers the project's state, rights and menu checks into one input, lets ComputeViewState
// decide, and applies the result to menus, panes, document area and tool bar. It starts from the
// current state on each call, so it can be repeated after any change.
void TMain::ResetView() {
    TViewInput in;
    in.projectOpen = project_->isOpen();
    in.openingInProgress = OpeningInProgress;
    in.modified = project_->isModified();
    in.rights = KMisc::UserRights;
    in.userLogon = userLogon_ && project_->isOpen();
    // The image and text panels exclude each other: with a project open, a variable in the image
    // editor turns the first on and the second off. With no project open both are off.
    in.imagePanelVisible = in.projectOpen && mmEditDlg_ && !mmEditDlg_->variable().isEmpty();
    in.textPanelVisible = in.projectOpen && !in.imagePanelVisible;
    in.simpleMenuMode = SimpleMenuMode;
    in.viewCodingBarChecked = menuItem(QStringLiteral("Viewcodebar1"))->isChecked();
    in.viewCodePanelChecked = menuItem(QStringLiteral("Viewcodepanel1"))->isChecked();
    TViewState v;
    // An exception skips the remaining steps. One thrown by LayoutPanes, for example, leaves the
    // menu items updated but canCode_ at its old value. The maximize icons and the status bar come
    // after the catch and are still brought up to date.
    try {
        v = ComputeViewState(in);
        // A menu mode of 0 keeps the current menu. The switch comes before the visibility loop,
        // which looks up lower-cased item names in modeHidden_, so the entries there have to be in
        // lower case.
        if (v.menuMode) SetMenu(v.menuMode);
        leftPanel_->setThickness(3);
        // The layout's rules show items by project and rights; an item the menu mode hides stays
        // hidden, or every layout change would bring advanced items back into a simple menu.
        for (auto it = v.visible.begin(); it != v.visible.end(); ++it)
            setItemVisible(it.key(), it.value() && !modeHidden_.contains(it.key().toLower()));
        for (auto it = v.enabled.begin(); it != v.enabled.end(); ++it) setItemEnabled(it.key(), it.value());

        TPaneInput panes;
        panes.projectOpen = in.projectOpen;
        panes.variablesRight = v.variablesPane;
        panes.codesRight = v.codesPane;
        // The model is laid out first and then carried over to the pane widgets. The loop and the
        // menu checks below read paneState_, so they have to stay after this call.
        LayoutPanes(leftPanel_->layoutModel(), paneState_, panes);
        leftPanel_->syncFromModel(panes_);
        for (TPane* p : panes_) {
            // Indexed by the pane's id, not by its position in panes_.
            p->setVisible(paneState_.visible[p->id()]);
            // Only the cases pane can end up disabled here; for the other ids the first comparison
            // is already true.
            p->setEnabled(p->id() != kCasesPane || paneState_.casesEnabled);
        }
        if (auto* gridBtn = findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) gridBtn->setEnabled(in.projectOpen);
        // setChecked emits toggled but not triggered, so mirroring the open panes does not run a
        // command connected to triggered.
        menuItem(QStringLiteral("Record1"))->setChecked(paneState_.open[kCasesPane]);
        menuItem(QStringLiteral("Variable2"))->setChecked(paneState_.open[kVariablesPane]);
        menuItem(QStringLiteral("Code2"))->setChecked(paneState_.open[kCodesPane]);
        if (auto* grid = findChild<QTableWidget*>(QStringLiteral("DataGrid")))
            grid->setEditTriggers(v.gridEditing ? QAbstractItemView::AllEditTriggers
                                                : QAbstractItemView::NoEditTriggers);
        // These names are set in buildDocPanel and buildCodePanel; a widget renamed there has to
        // be renamed here too.
        findChild<QWidget*>(QStringLiteral("CodingBar"))->setVisible(v.codingBar);
        findChild<QWidget*>(QStringLiteral("CodePanel"))->setVisible(v.codePanel);
        // The ruler and the first tool bar follow their menu checks alone, without a rule from the
        // view state.
        findChild<QWidget*>(QStringLiteral("WPRuler1"))->setVisible(menuItem(QStringLiteral("ViewRuler"))->isChecked());
        findChild<QWidget*>(QStringLiteral("WPToolBar1"))
            ->setVisible(menuItem(QStringLiteral("ViewToolBar"))->isChecked());
        menuItem(QStringLiteral("MemoReadOnly"))->setChecked(v.readOnly);
        UpdateCaption();
        canCode_ = v.canCode;
        canEditCodebook_ = v.canEditCodebook;
        mainToolBar_->setVisible(v.panels);
        // With a width of 1000 and a left side of 250, the right side gets 750. With a width of
        // 300 it would get 50 and is raised to 100. A splitter that is already showing skips this
        // and keeps its sizes.
        if (v.panels && !splitter1_->isVisible()) {
            splitter1_->setVisible(true);
            // A hidden panel has no width of its own; it gets back the one it had.
            splitter1_->setSizes({leftWidth_, qMax(100, splitter1_->width() - leftWidth_)});
        } else {
            splitter1_->setVisible(v.panels);
        }
    } catch (...) {
        // The layout keeps whatever state the steps reached.
    }
    const QStyle::StandardPixmap maxIcon = QStyle::SP_TitleBarMaxButton, restoreIcon = QStyle::SP_TitleBarNormalButton;
    // Indexed by pane id. The empty string fills index 0, so the ids have to run from 1 to 3 in
    // this order.
    const char* maxNames[] = {"", "MaxRec", "MaxVar", "MaxCode"};
    for (int id = kCasesPane; id <= kCodesPane; ++id)
        if (auto* button = findChild<QToolButton*>(QString::fromLatin1(maxNames[id]))) {
            // A pane that is the only open one offers restore instead of maximize. The property
            // keeps that state readable on the button itself.
            const bool restore = IsOnlyOpenPane(paneState_, id);
            button->setProperty("restore", restore);
            button->setIcon(style()->standardIcon(restore ? restoreIcon : maxIcon));
        }
    StatusBarResize();
}

// Gives the data grid's second column the width left over by the first column and a scroll bar. A
// grid with fewer than two columns has no value column to fit and is left alone.
void TMain::Splitter1Moved() {
    auto* grid = findChild<QTableWidget*>(QStringLiteral("DataGrid"));
    if (!grid || grid->columnCount() < 2) return;
    const int rowHeight = grid->verticalHeader()->defaultSectionSize();
    // The row count, row height and grid height go into the scroll bar's share. A negative result
    // for a narrow panel becomes 0.
    grid->setColumnWidth(1, qMax(0, ValueColumnWidth(grid->viewport()->width(), grid->columnWidth(0),
                                                     ScrollBarWidth(grid->rowCount(), rowHeight, grid->height()))));
}

// The outer labels keep 220 and 100 pixels, and the middle one gets what StatusMiddleWidth allows,
// but not less than 0.
void TMain::StatusBarResize() {
    const int width = statusBar()->width();
    status_[0]->setFixedWidth(220);
    status_[1]->setFixedWidth(qMax(0, StatusMiddleWidth(width)));
    status_[2]->setFixedWidth(100);
}

// The labels have fixed widths and would not follow the window on their own, so they are worked
// out again on each resize.
void TMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    StatusBarResize();
}

