/*
 * Lists co-occurring pairs of codings in a grid and shows the selected pair in the main window's
 * document. setHits fills hits_ and the grid together, and a row number then indexes both, so the
 * rows must keep the order in which they were written. Columns are found by header text, and the
 * ticked variables follow the six fixed ones. While cells are rebuilt, filling_ silences the row
 * selection. The ticked variables and the multilines state live outside the dialog, so the next
 * list starts with them.
 */
#include "forms/multivariate/CoocHitFrm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "document/CommentMemo.h"
#include "document/MarginHints.h"
#include "core/fastdb.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DragDropFrm.h"
#include "forms/document/MMEditFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/richtext/WPRichText.h"
#include "forms/services/WindowServices.h"
#include "platform/richtext/RichText.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

namespace Coochitfrm {
QString CHitDlgCaption;
QString OldHitVarList;
}

namespace {
// Down at start; then as it was when a list was last closed.
bool multilinesDown = true;
}

namespace {
// The order must match the cells array in setHits, which pairs the two by index. The first header
// belongs to the key column, which setHits hides.
const QStringList kHeaders = {QStringLiteral("a a a"), QStringLiteral("Case"), QStringLiteral("Variable"),
                              QStringLiteral("Codes"), QStringLiteral("First"), QStringLiteral("Second")};
}

TCoocHitDlg::TCoocHitDlg(TMain& main, services::WindowServices& services, QWidget* parent)
    : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("CoocHitDlg"));
    setWindowTitle(QStringLiteral("List of Hits"));
    setSizeGripEnabled(true);
    resize(900, 500);
    HitGrid = new QTableWidget(this);
    HitGrid->setObjectName(QStringLiteral("HitGrid"));
    HitGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HitGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HitGrid->verticalHeader()->hide();
    HitGrid->horizontalHeader()->setSectionsMovable(true);
    SpeedButton2 = CheckLists::tool(QStringLiteral("SpeedButton2"), QStringLiteral("Save"),
                                    QStringLiteral("Save table to disk"), this);
    SpeedButton3 = CheckLists::tool(QStringLiteral("SpeedButton3"), QStringLiteral("Print"), QStringLiteral("Print table"), this);
    SaveToReport = CheckLists::tool(QStringLiteral("SaveToReport"), QStringLiteral("Report"),
                                    QStringLiteral("Append table to report"), this);
    QuoteBtn = CheckLists::tool(QStringLiteral("QuoteBtn"), QStringLiteral("Quote"),
                                QStringLiteral("Append the text segment as a quote to the report"), this);
    WordCloudBtn = CheckLists::tool(QStringLiteral("WordCloudBtn"), QStringLiteral("Cloud"),
                                    QStringLiteral("Search table"), this);
    VarList = CheckLists::tool(QStringLiteral("VarList"), QStringLiteral("Add variables:"),
                               QStringLiteral("Add variables"), this);
    VarMenu = new QMenu(VarList);
    VarList->setMenu(VarMenu);
    VarList->setPopupMode(QToolButton::InstantPopup);
    connect(VarMenu, &QMenu::aboutToHide, this, &TCoocHitDlg::VarListClose);
    isMultilines = new QCheckBox(QStringLiteral("Multilines"), this);
    isMultilines->setObjectName(QStringLiteral("isMultilines"));
    isMultilines->setChecked(multilinesDown);
    connect(isMultilines, &QCheckBox::toggled, this, &TCoocHitDlg::isMultilinesClick);
    // A new column width wraps the text differently, so the row heights are measured again.
    connect(HitGrid->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (isMultilines->isChecked()) HitGrid->resizeRowsToContents();
    });
    auto* bar = new QHBoxLayout;
    bar->addWidget(VarList);
    bar->addWidget(isMultilines);
    bar->addWidget(QuoteBtn);
    bar->addWidget(WordCloudBtn);
    // Both segments of a hit are the text handed over.
    table_ = new THitTableCommands(HitGrid, this, services.ai, services.companion);
    table_->listed = [this] { return hitCount() > 0; };
    bar->addWidget(table_->MakeHandOverButton(
        this, [this] { return std::pair{GetColPos(QStringLiteral("First")), GetColPos(QStringLiteral("Second"))}; }));
    bar->addStretch();
    bar->addWidget(SaveToReport);
    bar->addWidget(SpeedButton2);
    bar->addWidget(SpeedButton3);
    auto* v = new QVBoxLayout(this);
    v->addLayout(bar);
    v->addWidget(HitGrid, 1);
    Coochitfrm::CHitDlgCaption = windowTitle();
    // The grid needs its headers before loadColumnOrder can find and move them. The selection
    // signals are connected further down, after this first set-up.
    InitializeGrid();
    loadColumnOrder();
    LoadVar();

    connect(HitGrid, &QTableWidget::currentCellChanged, this, [this](int row) { HitGridSelectCell(row); });
    // A click on the current row shows its hit again, after the user moved elsewhere.
    connect(HitGrid, &QTableWidget::cellClicked, this, [this](int row) { HitGridSelectCell(row); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] {
        if (hitCount() > 0) main_.SaveTableToDisk(true, QStringLiteral("Table search"), HitGrid, true, true);
    });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] {
        if (hitCount() > 0) main_.PrintTheGrid(QString(), HitGrid);
    });
    connect(SaveToReport, &QToolButton::clicked, this, [this] {
        if (hitCount() > 0) main_.AppendGridToReport(QString(), QString(), HitGrid);
    });
    connect(QuoteBtn, &QToolButton::clicked, this, &TCoocHitDlg::QuoteBtnClick);
    WordFreqFrm::CloudButtonTraits cloud;
    cloud.column = [] { return QStringLiteral("First"); };
    cloud.secondColumn = [] { return QStringLiteral("Second"); };
    WordFreqFrm::WireCloudButton(main_, WordCloudBtn, this, HitGrid, std::move(cloud));
}

// An exception that left a destructor would end the program, so a failure to store the column
// order is swallowed here.
TCoocHitDlg::~TCoocHitDlg() {
    try {
        KMisc::SaveColPos(objectName(), shownColumns());
    } catch (...) {
        // A settings file that cannot be written keeps the order it had.
    }
}

QStringList TCoocHitDlg::shownColumns() const {
    QStringList out;
    const QHeaderView* header = HitGrid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        // The header counts v in the order on screen, while items are kept by logical column;
        // logicalIndex translates. Hidden and added columns are included.
        const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(header->logicalIndex(v));
        out << (h ? h->text() : QString());
    }
    return out;
}

void TCoocHitDlg::loadColumnOrder() {
    QStringList order = kHeaders;
    KMisc::LoadColPos(objectName(), order);
    QHeaderView* header = HitGrid->horizontalHeader();
    for (int v = 0; v < order.size(); ++v) {
        const int logical = GetColPos(order[v]);
        // Working from left to right, each move puts a column at place v without disturbing those
        // already placed before it. A stored name that the grid does not have gives -1 and is
        // passed over.
        if (logical >= 0) header->moveSection(header->visualIndex(logical), v);
    }
}

void TCoocHitDlg::InitializeGrid() {
    // Emptying the grid can change the current cell, which would otherwise call HitGridSelectCell
    // in the middle of the rebuild.
    filling_ = true;
    HitGrid->clear();
    HitGrid->setColumnCount(int(kHeaders.size()));
    HitGrid->setHorizontalHeaderLabels(kHeaders);
    for (int c = 0; c < HitGrid->columnCount(); ++c) HitGrid->setColumnHidden(c, false);
    HitGrid->setRowCount(0);
    hits_.clear();
    filling_ = false;
}

// Gives the logical column, which stays the same when the user drags a column elsewhere, or -1 if
// no header has exactly this text.
int TCoocHitDlg::GetColPos(const QString& header) const {
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        if (HitGrid->horizontalHeaderItem(c) && HitGrid->horizontalHeaderItem(c)->text() == header) return c;
    return -1;
}

int TCoocHitDlg::hitCount() const {
    return int(hits_.size());
}

// The order of steps matters: the fixed columns are filled and sized, then the remembered
// variables are added, and the row heights come last because wrapped text depends on the final
// widths. The hand-over button is refreshed once hits_ holds the new list.
void TCoocHitDlg::setHits(const QVector<Cooccurrence::CoocHit>& hits) {
    InitializeGrid();
    filling_ = true;
    hits_ = hits;
    HitGrid->setRowCount(int(hits.size()));
    for (int r = 0; r < hits.size(); ++r) {
        const Cooccurrence::CoocHit& h = hits[r];
        // The key joins the record number, the variable and both coding names with tabs, for
        // instance 12, tab, NOTES, tab, first coding, tab, second coding.
        const QString cells[] = {QString::number(h.record) + u'\t' + h.variable + u'\t' + h.firstCoding + u'\t' +
                                     h.secondCoding,
                                 h.caseDesc, h.variable, h.firstItem + QStringLiteral(" - ") + h.secondItem,
                                 h.firstText, h.secondText};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 4 || c == 5 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            HitGrid->setItem(r, GetColPos(kHeaders[c]), item);
        }
    }
    HitGrid->resizeColumnsToContents();
    for (int c = 0; c < HitGrid->columnCount(); ++c)
        HitGrid->setColumnWidth(c, std::min(HitGrid->columnWidth(c) + 4, 600));
    HitGrid->setColumnWidth(GetColPos(QStringLiteral("First")), 400);
    HitGrid->setColumnWidth(GetColPos(QStringLiteral("Second")), 400);
    HitGrid->setColumnHidden(GetColPos(QStringLiteral("a a a")), true);
    filling_ = false;
    // InitializeGrid has already cut the grid back to its six columns, so no added column is left
    // to be remembered here.
    addedVars_.clear();
    if (!Coochitfrm::OldHitVarList.isEmpty()) VarListClose();
    isMultilinesClick();
    table_->Refresh();
}

void TCoocHitDlg::isMultilinesClick() {
    // Kept at file level, so the next dialog sets its check box from it.
    multilinesDown = isMultilines->isChecked();
    HitGrid->setWordWrap(multilinesDown);
    if (multilinesDown) {
        HitGrid->resizeRowsToContents();
    } else {
        for (int r = 0; r < HitGrid->rowCount(); ++r) HitGrid->setRowHeight(r, HitGrid->verticalHeader()->defaultSectionSize());
    }
}

void TCoocHitDlg::LoadVar() {
    VarMenu->clear();
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active()) return;
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField* f = t->Fields()[i];
        if (f->FieldName().compare(QStringLiteral("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        if (dynamic_cast<TBlobField*>(f)) continue;
        QAction* a = VarMenu->addAction(f->FieldName());
        a->setCheckable(true);
        // The remembered names are compared as whole names between semicolons and without regard
        // to case, so AGE does not tick AGEGROUP.
        a->setChecked(Coochitfrm::OldHitVarList.split(u';').contains(f->FieldName(), Qt::CaseInsensitive));
    }
}

// Runs whenever the variable menu closes, and from setHits to bring back the columns of the last
// list. It removes the columns added earlier, appends one for each ticked variable, fills them
// from the case table and remembers the ticked names. Without an open case table nothing changes.
void TCoocHitDlg::VarListClose() {
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->Active()) return;
    filling_ = true;
    // The columns added before go, wherever the user moved them.
    for (int c = HitGrid->columnCount() - 1; c > 0; --c) {
        // Going from right to left keeps the indexes still to be visited valid after a removal.
        // Stopping before 0 spares the key column.
        const QTableWidgetItem* h = HitGrid->horizontalHeaderItem(c);
        if (h && addedVars_.contains(h->text())) HitGrid->removeColumn(c);
    }
    addedVars_.clear();
    for (const QAction* a : VarMenu->actions())
        if (a->isChecked()) addedVars_ << a->text();
    // With the earlier additions gone, the new columns start here, and variable k sits in column
    // first + k; after the six fixed columns the second variable lands in column 7.
    const int first = HitGrid->columnCount();
    HitGrid->setColumnCount(first + int(addedVars_.size()));
    for (int k = 0; k < addedVars_.size(); ++k)
        HitGrid->setHorizontalHeaderItem(first + k, new QTableWidgetItem(addedVars_[k]));
    if (!addedVars_.isEmpty() && !hits_.isEmpty()) {
        // Reading the values moves the case table from record to record, so the current one is
        // noted and returned to afterwards. At both ends at once the table is empty; 0 then means
        // there is nowhere to return to.
        const quint32 current = !(t->Eof() && t->Bof()) ? t->AdsGetRecordNum() : 0;
        for (int r = 0; r < hits_.size(); ++r) {
            t->AdsGotoRecord(hits_[r].record);
            for (int k = 0; k < addedVars_.size(); ++k) {
                TField* f = t->FindField(addedVars_[k]);
                // A variable that the table no longer has leaves an empty cell rather than
                // stopping the fill.
                auto* item = new QTableWidgetItem(f ? KMisc::SortValueOrLabel(addedVars_[k], f->AsString()) : QString());
                item->setTextAlignment(Qt::AlignCenter);
                HitGrid->setItem(r, first + k, item);
            }
        }
        if (current != 0) t->AdsGotoRecord(current);
        for (int k = 0; k < addedVars_.size(); ++k) {
            HitGrid->resizeColumnToContents(first + k);
            HitGrid->setColumnWidth(first + k, std::min(HitGrid->columnWidth(first + k) + 8, 600));
        }
    }
    QString remembered;
    // Each name is followed by a semicolon, so AGE and SEX are stored as AGE;SEX; and LoadVar can
    // split them again.
    for (const QString& v : addedVars_) remembered += v + u';';
    Coochitfrm::OldHitVarList = remembered;
    filling_ = false;
}

void TCoocHitDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Built from the base caption at each showing, so the counts do not pile up in the title.
    setWindowTitle(Coochitfrm::CHitDlgCaption + QStringLiteral(" - ") + QString::number(hitCount()) +
                   QStringLiteral(" Hits"));
    SaveToReport->setVisible(main_.reportPagesOffered());
}

// Shows the first coding, notes its range, selects the second one and then widens the selection to
// cover both. Segments 100 to 150 and 130 to 200 give a start of 100 and a length of 100. If the
// two lie apart, the text between them is selected too. A coding that cannot be shown ends the
// method before the ranges are joined.
void TCoocHitDlg::HitGridSelectCell(int row) {
    // Ignores the signals that a rebuild sends and the row of -1 that Qt reports when no cell is
    // current.
    if (filling_ || row < 0 || row >= hits_.size()) return;
    const Cooccurrence::CoocHit& h = hits_[row];
    try {
        TAdsTable* table = CaseHost().Table1();
        const bool image = table && fastdb::IsImageVar(*table, h.variable);
        if (!ShowHitCoding(main_, h.record, h.variable, h.firstCoding, image)) return;
        auto& memo = main_.casesPane().memo()->Memo();
        const int s1 = memo.SelStart(), e1 = s1 + memo.SelLength();
        if (!memo.BookmarkSelect(h.secondCoding, true)) return;
        const int s2 = memo.SelStart(), e2 = s2 + memo.SelLength();
        const int start = std::min(s1, s2);
        memo.SetSelection(start, std::max(e1, e2) - start);
    } catch (...) {
        // A hit whose case or coding is gone shows nothing.
    }
}

// Quotes what is selected in the document at this moment, normally the span that HitGridSelectCell
// left there, and not the text in the grid cells. The heading takes both items from the Codes
// column, while the comment describes the first coding.
void TCoocHitDlg::QuoteBtnClick() {
    const int row = HitGrid->currentRow();
    if (row < 0 || row >= hits_.size()) return;
    TDM* dm = main_.dataModule();
    if (!dm || !dm->OutTable) return;
    const int codes = GetColPos(QStringLiteral("Codes"));
    try {
        MainUnit::CodingHintInput hint;
        hint.name = hits_[row].firstCoding;
        hint.memoLabels = MemoTypeFrm::MemoTypeStrings;
        const QString comment = QStringLiteral("Case: ") + main_.casesPane().GetDesc().trimmed() +
                                QStringLiteral("\r\n") + MainUnit::GetCodeHint(hint);
        dm->AppendRTF(QStringLiteral("Codes ") + (HitGrid->item(row, codes) ? HitGrid->item(row, codes)->text() : QString()),
                      comment, 7, main_.casesPane().memo()->Memo().SelTextAsRtf());
    } catch (...) {
        // Quoting a hit whose coding is gone adds nothing.
    }
}
