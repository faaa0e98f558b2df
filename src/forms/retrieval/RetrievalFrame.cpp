/*
 * Gives a retrieval window the parts it shares with others: a hit list over its grid, coding of
 * hits, a classification panel, saved-query buttons, reruns from the log, and output of the table.
 * The window builds the frame, then attaches the parts it wants by passing callbacks, which the
 * frame calls when a button is pressed. The hit list comes first, as coding and classification
 * work through it.
 */
#include "forms/retrieval/RetrievalFrame.h"

#include <QApplication>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QWidget>

#include <exception>

#include "core/DataM.h"
#include "core/DataModuleWindow.h"
#include "core/KMiscMessages.h"
#include "forms/document/DocumentCoding.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/services/WindowServices.h"
#include "retrieval/coding/CodingRetrieval.h"

// The frame is a QObject child of the window and goes with it. The grid and the services are only
// borrowed and must outlive their use here.
TRetrievalFrame::TRetrievalFrame(QWidget& window, QTableWidget* grid, Setup setup, services::GridOutput& output,
                                 TQueryDlg& queries, DataModuleWindow& descriptions)
    : QObject(&window),
      window_(window),
      grid_(grid),
      setup_(std::move(setup)),
      output_(output),
      queries_(queries),
      descriptions_(descriptions) {}

TRetrievalFrame::~TRetrievalFrame() {
    // The list may outlive the frame among the window's children: it must not reach the service
    // that goes with the frame.
    if (hits_) hits_->service = nullptr;
}

THitList& TRetrievalFrame::makeHitList(HitList::Traits traits) {
    hits_ = new THitList(grid_, &window_, std::move(traits));
    return *hits_;
}

THitList& TRetrievalFrame::hits() const {
    return *hits_;
}

// The frame owns the service and the list only points to it. Call this after makeHitList, which
// doesn't hand over a service set earlier.
void TRetrievalFrame::setHitService(std::unique_ptr<HitList::CodingService> service) {
    service_ = std::move(service);
    if (hits_) hits_->service = service_.get();
}

// The permission is kept as a callback and asked before each coding command, so it can change
// while the window is open. Until this is called, both commands do nothing.
void TRetrievalFrame::attachCoding(std::function<bool()> mayCode, TDocumentCoding& coding) {
    mayCode_ = std::move(mayCode);
    coding_ = &coding;
}

void TRetrievalFrame::codeCurrentHit(const QString& code) {
    if (!mayCode_ || !mayCode_()) return;
    hits_->CodeBtnClick(code);
    coding_->ForceBookmarkRefresh();
}

// Returns 0 when coding isn't allowed, otherwise the list's own result. The variables are passed
// on as one check-list text.
int TRetrievalFrame::codeAllHits(const QString& code, const QStringList& docVars, int variableColumn) {
    if (!mayCode_ || !mayCode_()) return 0;
    return hits_->CodeAllBtnClick(code, CodeRetrievalFrm::CheckListText(docVars), variableColumn);
}

void TRetrievalFrame::attachClassifyPanel(ClassifyServices services, QToolButton* button, QWidget* host,
                                          std::function<QString()> documentText,
                                          std::function<ClassifyColumns()> columns) {
    classifyButton_ = button;
    classifyHost_ = host;
    classifyColumns_ = std::move(columns);
    classify_ = new TClassifyDlg(std::move(services));
    // Makes the host the panel's parent, so it is shown inside the host and deleted with it.
    classify_->setParent(host);
    classify_->hide();
    classifyHits_ = std::make_unique<THitListClassifySource>(*hits_, std::move(documentText));
    connect(button, &QToolButton::toggled, this, &TRetrievalFrame::classifyToggled);
    // The panel follows the current hit only while it is executing; a hidden panel isn't told of
    // row changes.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (classify_->IsExecuting()) classify_->HitGridRowChanging(hits_->HitAt(row));
    });
}

void TRetrievalFrame::classifyToggled() {
    if (!classifyButton_->isChecked()) {
        classify_->EndExecute();
        return;
    }
    // The columns are asked for at each opening, so the panel starts with the layout the window
    // reports at that moment.
    const ClassifyColumns c = classifyColumns_();
    classify_->Execute(classifyHost_, classifyHits_.get(), c.locator, c.text, c.caseColumn);
}

void TRetrievalFrame::attachQueryButtons(QToolButton* save, QToolButton* load, QueryText text,
                                         std::function<void()> afterSave) {
    saveQuery_ = save;
    loadQuery_ = load;
    queryText_ = std::move(text);
    afterSave_ = std::move(afterSave);
    connect(save, &QToolButton::clicked, this, &TRetrievalFrame::saveQuery);
    connect(load, &QToolButton::clicked, this, &TRetrievalFrame::loadQuery);
}

// Saving needs a runnable query and a store. Loading needs a stored query of this type: with
// existing types "AQ", a window of type Q may load and one of type B may not.
void TRetrievalFrame::refreshQueryButtons(bool runnable) {
    if (!saveQuery_ || !loadQuery_) return;
    saveQuery_->setEnabled(runnable && queries_.hasStorage());
    loadQuery_->setEnabled(queries_.hasStorage() && queries_.ExistingQueryTypes().contains(setup_.queryType));
}

// The content callback is required and the description optional. SaveQuery doesn't report its
// outcome, so afterSave_ runs after a cancel too.
void TRetrievalFrame::saveQuery() {
    if (!queryText_.content) return;
    queries_.SaveQuery(setup_.queryType, queryText_.description ? queryText_.description() : QString(),
                       queryText_.content());
    if (afterSave_) afterSave_();
}

// Returns true only when a query was applied. Empty content covers a cancelled dialog and a closed
// project alike.
bool TRetrievalFrame::loadQuery() {
    if (!queryText_.apply) return false;
    const QString content = queries_.LoadQuery(setup_.queryType);
    if (content.isEmpty()) return false;
    try {
        queryText_.apply(content);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// The window is shown on its first page before the logged options are applied, and the focus goes
// to the run button last.
void TRetrievalFrame::openWithLoggedRun(QTabWidget* pages, QWidget* runButton,
                                        const std::function<void(const QStringList& options)>& apply) {
    if (pages) pages->setCurrentIndex(0);
    window_.show();
    window_.raise();
    applyLoggedRun(apply);
    if (runButton) runButton->setFocus();
}

void TRetrievalFrame::applyLoggedRun(const std::function<void(const QStringList& options)>& apply) {
    apply(LogFrm::LogOptionList);
}

void TRetrievalFrame::saveTable() {
    output_.SaveGrid(setup_.saveTitle, grid_);
}

void TRetrievalFrame::printTable() {
    output_.PrintGrid(setup_.printTitle, grid_);
}

void TRetrievalFrame::appendTableToReport(const QString& description, bool askOnShift) {
    // Title and text are copies, so changes made in the prompt hold for this table only and setup_
    // keeps its title.
    QString title = setup_.reportTitle, text = description;
    // The prompt appears only when the caller allows it and Shift is held; refusing it appends
    // nothing.
    if (askOnShift && (QApplication::keyboardModifiers() & Qt::ShiftModifier) &&
        !descriptions_.editDescription(title, text))
        return;
    output_.AppendGridToReport(title, text, grid_);
}
