/*
 * Runs the cases side of the main window: the case list as a tree or a flat table, the grid of
 * variable values, and the memo with the document of the current case. The table's current record
 * is the shared state. Selecting a case moves it, ReadRecord fills the grid and memo from it, and
 * SaveModifications writes the memo back to it, so saving has to come before any move.
 * LoadRecordList rebuilds the list from descriptor, filter and index. The flags caseListLoading_,
 * rowsRebuilding_ and loadingMemo_ keep the widgets' signals from being taken for user actions
 * meanwhile.
 */
#include "forms/mainwindow/CasesPane.h"

#include <exception>

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <QVBoxLayout>

#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/KMiscWorkFiles.h"
#include "document/DocumentEditing.h"
#include "forms/mainwindow/CaseListModel.h"
#include "forms/mainwindow/CaseDescFrm.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/richtext/WPRichText.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainRights.h"
#include "mainwindow/MainState.h"
#include "mainwindow/SessionOptions.h"
#include "mainwindow/VariablesGrid.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

using namespace MainUnit;

namespace {

const QString kTrueText = QStringLiteral("True");
const QString kFalseText = QStringLiteral("False");
const QString kNewValue = QStringLiteral("<new value>");

// The value column's editor: a drop-down of labels (or True/False) where the variable has
// them, plain text otherwise.
class ValueDelegate : public QStyledItemDelegate {
public:
    ValueDelegate(TCasesPane& pane, QObject* parent) : QStyledItemDelegate(parent), pane_(pane) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        TAdsTable* t = CaseHost().Table1();
        // The variable's name stands in column 0 of the same row; it decides which editor the
        // value gets.
        const QString variable = index.siblingAtColumn(0).data().toString().trimmed();
        if (!t) return nullptr;
        const EditorChoice choice = ChooseEditor(KMisc::UserRights, *t, variable, kTrueText, kFalseText);
        // Without an editor the cell cannot be changed. The choice depends on the user's rights as
        // well as on the variable.
        if (choice.kind == EditorKind::None) return nullptr;
        if (choice.kind == EditorKind::LabelList || choice.kind == EditorKind::BoolList) {
            auto* combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("DataGridCombo"));
            combo->setMaxVisibleItems(30);
            combo->addItems(choice.items);
            combo->setToolTip(KMisc::GetVarDesc(variable) + u' ');
            const QString before = index.data().toString();
            // A value that is not among the items gives -1, which leaves the drop-down with
            // nothing chosen.
            combo->setCurrentIndex(combo->findText(before));
            if (choice.kind == EditorKind::LabelList) {
                const int varNo = KMisc::GetVarNo(variable);
                QObject::connect(combo, &QComboBox::textActivated, combo, [this, combo, variable, varNo, before](const QString& s) {
                    if (s != kNewValue) return;
                    QInputDialog prompt(combo);
                    prompt.setWindowTitle(QStringLiteral("Please enter value"));
                    prompt.setLabelText(variable + u':');
                    // The new label takes the place of "<new value>", which moves down one. With
                    // Low, High and "<new value>" the position is 2, so the label lands at 2 and
                    // "<new value>" at 3.
                    const int at = combo->findText(kNewValue);
                    if (pane_.execDialog ? pane_.execDialog(&prompt) == QDialog::Accepted
                                         : prompt.exec() == QDialog::Accepted) {
                        const QString text = prompt.textValue().trimmed();
                        // "<new value>" stays chosen here, and setModelData does not store that
                        // text, so the cell keeps its value.
                        if (text.isEmpty()) return;
                        // A text that LabelToValue turns into something else is taken as a label
                        // the variable already has; the old choice comes back and nothing is
                        // added.
                        if (KMisc::LabelToValue(varNo, text) != text) {
                            KMisc::hvShowMessage(QStringLiteral("Label already exists!"));
                            combo->setCurrentIndex(combo->findText(before));
                            return;
                        }
                        KMisc::AddNewLabel(varNo, text);
                        // An exception from saving is swallowed: the new label is still put into
                        // the list and chosen.
                        try {
                            KMisc::SaveValueLabels();
                        } catch (const std::exception&) {
                        }
                        combo->insertItem(at, text);
                        combo->setCurrentIndex(at);
                    } else {
                        combo->setCurrentIndex(combo->findText(before));
                    }
                });
            }
            return combo;
        }
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // "<new value>" is a command in the list and must never reach the table as a value.
            if (combo->currentText() != kNewValue) model->setData(index, combo->currentText());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    TCasesPane& pane_;
};

bool isDocumentField(TAdsTable& t, const QString& name) {
    return KindOfDocVar(t, name) != DocVarKind::None;
}

}  // namespace

// Builds the widgets and connects them. cases_, dataGrid_ and memo_ are made without a parent, so
// this object does not own them through Qt's parent tree; both list views sit inside cases_, and
// LoadRecordList decides which of the two is shown.
TCasesPane::TCasesPane(TMain& main) : QObject(&main), main_(main) {
    cases_ = new QWidget;
    auto* box = new QVBoxLayout(cases_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    recordList_ = new QTreeWidget(cases_);
    recordList_->setObjectName(QStringLiteral("RecordList"));
    recordList_->setHeaderHidden(true);
    recordList_->setUniformRowHeights(true);
    recordList_->hide();
    dbGrid_ = new QTableView(cases_);
    dbGrid_->setObjectName(QStringLiteral("DBGrid1"));
    listModel_ = new CaseListModel(this);
    dbGrid_->setModel(listModel_);
    dbGrid_->horizontalHeader()->setStretchLastSection(true);
    dbGrid_->horizontalHeader()->hide();
    dbGrid_->verticalHeader()->hide();
    dbGrid_->verticalHeader()->setDefaultSectionSize(20);
    dbGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbGrid_->setSelectionMode(QAbstractItemView::SingleSelection);
    dbGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbGrid_->installEventFilter(this);
    box->addWidget(recordList_);
    box->addWidget(dbGrid_);

    dataGrid_ = new QTableWidget(0, 2);
    dataGrid_->setObjectName(QStringLiteral("DataGrid"));
    dataGrid_->horizontalHeader()->setStretchLastSection(true);
    dataGrid_->horizontalHeader()->hide();
    dataGrid_->verticalHeader()->hide();
    dataGrid_->verticalHeader()->setDefaultSectionSize(20);
    dataGrid_->setColumnWidth(0, 80);
    dataGrid_->setItemDelegateForColumn(1, new ValueDelegate(*this, dataGrid_));
    dataGrid_->installEventFilter(this);

    memo_ = new TWPRichText;
    memo_->setObjectName(QStringLiteral("TheMemo"));
    // Its selection can be dragged onto the code tree to code it.
    memo_->SetSelectionDrag(true);

    // Group rows carry 1 and case rows 3 in the second data role, so the test for less than 2 lets
    // a click on a group change nothing. The memo is saved before the table moves, because saving
    // writes to whichever record is current.
    connect(recordList_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (caseListLoading_ || DataM::SuppressReloadByImport || !item) return;
        const int image = item->data(0, Qt::UserRole + 1).toInt();
        if (image < 2) return;
        TAdsTable* t = table();
        if (!t || !t->Active()) return;
        try {
            SaveModifications();
            t->AdsGotoRecord(item->data(0, Qt::UserRole).toUInt());
            if (!DataM::FastBrowsing) ReadRecord();
        } catch (const std::exception&) {
        }
    });
    connect(dbGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        if (caseListLoading_ || !now.isValid()) return;
        TAdsTable* t = table();
        const quint32 record = listModel_->record(now.row());
        // Record 0 means the row has no case. A record that is already current is left alone, so
        // selecting its row from MoveToRecord does not position the table again.
        if (!t || !t->Active() || record == 0 || t->AdsGetRecordNum() == record) return;
        try {
            t->AdsGotoRecord(record);
        } catch (const std::exception&) {
        }
    });
    connect(dataGrid_, &QTableWidget::currentCellChanged, this, [this](int row) { DataGridSelectCell(row); });
    // itemChanged also fires for texts set by the program. The flag and the column test leave the
    // values the user entered, plus those set by DataGridPaste, which relies on this path to be
    // stored.
    connect(dataGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (rowsRebuilding_ || item->column() != 1) return;
        DataGridCellValidate(item->row(), item->text());
    });
    connect(dataGrid_, &QTableWidget::cellDoubleClicked, this, [this](int row) { DataGridDblClickCell(row); });
    connect(memo_, &TWPRichText::KeyDown, this, [this](int key, Qt::KeyboardModifiers modifiers, bool* handled) {
        if (onMemoKey(key, modifiers)) *handled = true;
    });
    connect(memo_, &TWPRichText::KeyPressed, this, [this](const QString& text, bool*) {
        if (memo_->ReadOnly()) return;
        KMisc::ProjectModified = true;
        richtext::RichText& m = memo_->Memo();
        // Bookmarks are dropped when a letter is typed while text is selected; digits, spaces and
        // other keys do not lead here.
        if (m.SelLength() > 0 && !text.isEmpty() && text.at(0).isLetter()) DeleteAnyBookmarks(m);
    });
}

TCasesPane::~TCasesPane() = default;

// Takes over controls that the window owns. Each may be null, and the rest of the class tests for
// that before using them.
void TCasesPane::attach(QComboBox* textList, QTabBar* textTabs, QToolBar* codingBar) {
    textList_ = textList;
    textTabs_ = textTabs;
    if (textList_)
        connect(textList_, &QComboBox::textActivated, this, [this](const QString& name) {
            if (textTabs_) {
                // The tab is moved silently, since its own handler would otherwise react to the
                // change too; LoadMemo below loads the document once.
                const QSignalBlocker block(textTabs_);
                for (int i = 0; i < textTabs_->count(); ++i)
                    if (textTabs_->tabText(i) == name) textTabs_->setCurrentIndex(i);
            }
            LoadMemo();
        });
    // The other direction: a tab picks the matching entry in the box. textActivated is emitted for
    // a user's choice and not for setCurrentIndex, so LoadMemo has to be called here. Equal names
    // mean there is nothing to change.
    if (textTabs_)
        connect(textTabs_, &QTabBar::currentChanged, this, [this](int index) {
            if (!textList_ || index < 0) return;
            const QString name = textTabs_->tabText(index);
            if (textList_->currentText() == name) return;
            textList_->setCurrentIndex(textList_->findText(name));
            LoadMemo();
        });
    if (!codingBar) return;
    auto button = [&](const char* name, const QString& hint, Qt::ArrowType arrow, void (TCasesPane::*slot)()) {
        auto* b = new QToolButton(codingBar);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setArrowType(arrow);
        // The buttons start disabled; updateStatus enables them once there is a record to move
        // from.
        b->setEnabled(false);
        codingBar->addWidget(b);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    firstBtn_ = button("FirstCaseBtn", QStringLiteral("Move to first case"), Qt::UpArrow, &TCasesPane::FirstCaseBtnClick);
    priorBtn_ = button("PriorCaseBtn", QStringLiteral("Move to prior case - Ctrl-PgUp"), Qt::LeftArrow,
                       &TCasesPane::PriorCaseBtnClick);
    nextBtn_ = button("NextCaseBtn", QStringLiteral("Move to next case - Ctrl-PgDn"), Qt::RightArrow,
                      &TCasesPane::NextCaseBtnClick);
    lastBtn_ = button("LastcaseBtn", QStringLiteral("Move to last case"), Qt::DownArrow, &TCasesPane::LastcaseBtnClick);
}

// Gives null for a closed table as well as for a missing one, so callers need a single test.
TAdsTable* TCasesPane::table() const {
    TAdsTable* t = CaseHost().Table1();
    return t && t->Active() ? t : nullptr;
}

QString TCasesPane::rights() const {
    return KMisc::UserRights;
}

int TCasesPane::runDialog(QDialog* dialog) {
    // A set execDialog hook runs the dialog in place of exec() and supplies its result.
    return execDialog ? execDialog(dialog) : dialog->exec();
}

void TCasesPane::logCommand(const QString& code, const QString& optionText, const QString& details, int category) {
    if (keepLog) keepLog(code, optionText, details, category);
}

// --- Project ------------------------------------------------------------------------------

void TCasesPane::ProjectOpened() {
    TAdsTable* t = table();
    // Without an active table the pane is put into the same state as after closing a project.
    if (!t) {
        ProjectClosed();
        return;
    }
    if (projectOpened) projectOpened();
    descriptor_ = CaseDescriptor{};
    // The project's own options come first, with grouping, display and filter; without them the
    // descriptor alone is read from the saved options.
    if (options) {
        descriptor_.templateText = options->description;
        descriptor_.setGroupingText(options->group);
        descriptor_.tree = options->caseTree;
        FilterEx::CaseFilterExpression = options->filterExpression;
        FilterEx::CaseFilterCondition = options->filterCondition;
    } else {
        descriptor_ = ReadDescriptorOptions();
    }
    // An index built for another project must not be reused, so the next list load builds it anew.
    rebuildIndex_ = true;
    if (filterDialog_) filterDialog_->RebuildLists();
    if (filterDialog_) filterDialog_->setRows(FilterEx::LoadFilterSection());
    ReadRecord(true, true, true);
    LoadRecordList(options && options->lastRecord > 0 ? quint32(options->lastRecord) : 0);
    GetTextVar(options ? options->lastDoc : QString());
}

// Rebuilds what depends on the table's fields: index, filter lists, case list, grid rows and
// document list. The grid rows are asked for explicitly, since ReadRecord by itself notices only a
// changed number of variables, and a renamed one leaves the number as it was.
void TCasesPane::StructureChanged(quint32 record) {
    if (!table()) return;
    rebuildIndex_ = true;
    if (filterDialog_) filterDialog_->RebuildLists();
    LoadRecordList(record);
    if (record > 0) MoveToRecord(record);
    ReadRecord(true, true, true);
    GetTextVar(shownVar_);
}

void TCasesPane::setDescriptionTemplate(const QString& text) {
    descriptor_.templateText = text;
    rememberDescriptor();
}

void TCasesPane::ProjectClosed() {
    if (projectClosed) projectClosed();
    nodes_.clear();
    // Only the pointers go here; the tree owns the items and deletes them in the next step.
    // Clearing the pointers first leaves none that dangle.
    items_.clear();
    recordList_->clear();
    // The model holds a pointer to nodes_, so it is told to show nothing once they are gone.
    listModel_->reset(nullptr, false);
    rowsRebuilding_ = true;
    dataGrid_->setRowCount(0);
    rowsRebuilding_ = false;
    memo_->Clear();
    shownVar_.clear();
    if (textList_) textList_->clear();
    if (textTabs_) {
        // Removing the current tab makes another one current, and the handler would then try to
        // load a document for it.
        const QSignalBlocker block(textTabs_);
        while (textTabs_->count() > 0) textTabs_->removeTab(0);
    }
    FilterEx::ResetFilterEx();
    if (auto* caption = main_.findChild<QLabel*>(QStringLiteral("CaptionCase"))) caption->setText(CasesCaption(false, 0, 0));
    for (QAbstractButton* b : {firstBtn_, priorBtn_, nextBtn_, lastBtn_})
        if (b) b->setEnabled(false);
    rebuildIndex_ = true;
}

// Without a shown variable there is nowhere to store the memo, so its text does not count as
// modified.
bool TCasesPane::DocumentModified() const {
    return !shownVar_.isEmpty() && memo_->Memo().Modified();
}

// Stores the memo in the current record, so it has to run before the table moves to another case.
// It does nothing when the text is unchanged or while a load or store is under way. Image
// variables are never written from the memo.
void TCasesPane::SaveModifications() {
    TAdsTable* t = table();
    if (!t || !DocumentModified() || loadingMemo_) return;
    if (KindOfDocVar(*t, shownVar_) == DocVarKind::Image) return;
    richtext::RichText& m = memo_->Memo();
    // The selection is noted here and set again after the store, so that saving does not disturb
    // the user's place in the text.
    const int start = m.SelStart(), length = m.SelLength();
    // Text typed into a project without cases becomes its first case, as a value typed into
    // the variables grid does; storing into the empty table appends it.
    const bool firstCase = t->IsEmpty();
    // While this is set, ReadRecord and a nested save return at once, so nothing reloads the memo
    // in the middle of being stored.
    loadingMemo_ = true;
    try {
        StoreDocument(*t, shownVar_, m);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    loadingMemo_ = false;
    m.SetSelection(start, length);
    // A refused store leaves the table empty and needs no new list. LoadRecordList calls back into
    // this method, but the table then has a case, so the inner call does not load the list again.
    if (firstCase && !t->IsEmpty()) {
        rebuildIndex_ = true;
        LoadRecordList(t->AdsGetRecordNum());
    }
    if (documentStored && !batchMode) documentStored();
}

// --- The case list -----------------------------------------------------------------------------

QString TCasesPane::GetDesc() {
    TAdsTable* t = table();
    return t ? CurrentCaseDescription(*t, descriptor_.descriptionTemplate, descriptor_.descVars) : QString();
}

// Reloads the list after a variable was transformed, but only if the description uses that
// variable; otherwise the shown texts are still right.
void TCasesPane::UpdateIfVarInDesc() {
    TAdsTable* t = table();
    if (t && t->Active() && VarInDescription(LastTransformedVar, descriptor_.descriptionTemplate))
        LoadRecordList(t->AdsGetRecordNum());
}

// Rebuilds the case list and makes the given record current. 0, or a record that is not in the new
// list, leads to the first listed case. The order is save, load, fill the views, move, then read
// the record.
void TCasesPane::LoadRecordList(quint32 record) {
    TAdsTable* t = table();
    if (!t) return;
    SaveModifications();
    const bool tree = descriptor_.tree;
    recordList_->setVisible(tree);
    dbGrid_->setVisible(!tree);
    const QStringList fields = t->GetFieldNames();
    // The descriptor is matched to the table's present fields before the request copies its
    // grouping and variables.
    FixGrouping(descriptor_, fields);
    ActivateDesc(descriptor_, fields);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Loading and refilling change the views' selection. Until this is cleared, the selection
    // handlers and ReadRecord do nothing.
    caseListLoading_ = true;
    CaseListResult result;
    try {
        CaseListRequest request;
        request.descriptionTemplate = descriptor_.templateText;
        request.descVars = descriptor_.descVars;
        request.primary = descriptor_.primary;
        request.secondary = descriptor_.secondary;
        request.tree = tree;
        request.filterExpression = FilterEx::CaseFilterExpression;
        request.filterCondition = FilterEx::CaseFilterCondition;
        request.rebuildIndex = rebuildIndex_;
        result = LoadCaseList(*t, request, [](double percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Loading case descriptor"), percent, false);
        });
        KMisc::SetGaugeDlg(QString(), 0, false);
        if (result.filterInvalid) {
            // A condition list left set would fail again at every load.
            FilterEx::CaseFilterExpression.clear();
            FilterEx::CaseFilterCondition.clear();
        }
        nodes_ = std::move(result.nodes);
        recordList_->setUpdatesEnabled(false);
        recordList_->clear();
        // items_ runs parallel to nodes_: the same index gives a node and its tree row. In the
        // flat list it stays empty, which turns selectNode into a no-op.
        items_.clear();
        if (tree) {
            items_.reserve(nodes_.size());
            QList<QTreeWidgetItem*> top;
            // Holds the latest group of level 0 and of level 1. With two groupings a case has
            // level 2 and goes under parents[1]; with one it has level 1 and goes under
            // parents[0]; with none it is a top row. This needs a group to come before its members
            // in nodes_.
            QTreeWidgetItem* parents[2] = {nullptr, nullptr};
            for (const CaseNode& n : nodes_) {
                auto* item = new QTreeWidgetItem(QStringList{n.text});
                item->setData(0, Qt::UserRole, n.record);
                // These two values are what the selection handler tests to tell cases from groups.
                item->setData(0, Qt::UserRole + 1, n.isCase ? 3 : 1);
                if (n.level == 0)
                    top << item;
                else
                    parents[n.level - 1]->addChild(item);
                if (!n.isCase && n.level < 2) parents[n.level] = item;
                items_.push_back(item);
            }
            recordList_->insertTopLevelItems(0, top);
        }
        recordList_->setUpdatesEnabled(true);
        // In tree view the model gets null, so the hidden table lists nothing.
        listModel_->reset(tree ? nullptr : &nodes_, result.filtered);
    } catch (const std::exception&) {
        // The list keeps what was built; the window goes on.
    }
    caseListLoading_ = false;
    // This copy has a leading space: "Case #{CASENUM}" becomes " Case #{CASENUM}". GetDesc and
    // UpdateIfVarInDesc work from it, while the list request above uses the text without the
    // space.
    descriptor_.descriptionTemplate = u' ' + descriptor_.templateText;
    // The current case is one the list shows: under a filter the table's first record may be
    // a case the filter left out, and showing it would let an edit change a case nobody sees.
    if (record == 0 || NodeOfRecord(nodes_, record) < 0) {
        // If nothing is listed, the record stays as the caller gave it.
        if (const quint32 listed = listedEnd(false)) record = listed;
    }
    // Reached with 0 when no case is listed and the caller named none: the table's first record is
    // used, or still 0 if the table is empty.
    if (record == 0) {
        t->First();
        record = t->Eof() ? 0 : t->AdsGetRecordNum();
    }
    if (record > 0) MoveToRecord(record);
    // The index has been rebuilt if that was asked for; later loads reuse it until an edit, a
    // deletion or a structure change sets the flag again.
    rebuildIndex_ = false;
    QApplication::restoreOverrideCursor();
    listedCount_ = result.listed;
    totalCount_ = result.total;
    // Read only now, because a filter found invalid was cleared above and must not colour the list
    // or press the button.
    const bool filtered = !FilterEx::CaseFilterExpression.isEmpty();
    if (auto* caption = main_.findChild<QLabel*>(QStringLiteral("CaptionCase"))) {
        caption->setText(CasesCaption(filtered, listedCount_, totalCount_));
        // A narrow panel cuts the counts off; the hint always has them whole.
        caption->setToolTip(caption->text().trimmed());
    }
    QPalette palette = recordList_->palette();
    palette.setColor(QPalette::Base, filtered ? QColor::fromRgb(CaseFilterColor) : QApplication::palette().color(QPalette::Base));
    recordList_->setPalette(palette);
    dbGrid_->setPalette(palette);
    if (QAction* filterButton = main_.findChild<QAction*>(QStringLiteral("MainFilterBtn"))) {
        // The button is only made to show the state; its toggled signal must not look like a
        // request to change the filter.
        const QSignalBlocker block(filterButton);
        filterButton->setChecked(filtered);
    }
    // Moving the selection need not have read the record: the tree's handler does not run if its
    // row stayed the same, and the table's handler only positions the table.
    ReadRecord();
}

// Fills the grid, status and memo from the table's current record. force overrides fast browsing,
// but not a load in progress.
void TCasesPane::ReadRecord(bool rebuildRows, bool /*marks*/, bool force) {
    if (caseListLoading_ || loadingMemo_) return;
    if (DataM::FastBrowsing && !force) return;
    TAdsTable* t = table();
    if (!t) return;
    try {
        const QStringList names = GridVariableNames(*t);
        // The rows are normally kept and only their values replaced; they are made anew on request
        // or when the number of variables differs.
        if (rebuildRows || dataGrid_->rowCount() != names.size()) {
            rowsRebuilding_ = true;
            dataGrid_->setRowCount(0);
            dataGrid_->setRowCount(int(names.size()));
            for (int i = 0; i < names.size(); ++i) {
                auto* name = new QTableWidgetItem(names[i]);
                // The name column lacks the editable flag, so only values can be typed over.
                name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                QFont bold = name->font();
                bold.setBold(true);
                name->setFont(bold);
                name->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                name->setToolTip(KMisc::GetVarDesc(names[i]));
                dataGrid_->setItem(i, 0, name);
                dataGrid_->setItem(i, 1, new QTableWidgetItem);
            }
            dataGrid_->resizeColumnToContents(0);
            // Fits the column to the longest name but never makes it narrower than 85 pixels.
            if (dataGrid_->columnWidth(0) < 85) dataGrid_->setColumnWidth(0, 85);
            rowsRebuilding_ = false;
        }
        rowsRebuilding_ = true;
        const bool empty = t->IsEmpty();
        for (int i = 0; i < dataGrid_->rowCount(); ++i) {
            TField* field = t->FindField(dataGrid_->item(i, 0)->text());
            // The try is inside the loop so that one unreadable field leaves its own cell as it
            // was and the rest are still filled.
            try {
                dataGrid_->item(i, 1)->setText(field && !empty ? GridValueText(*t, *field) : QString());
            } catch (const std::exception&) {
            }
        }
        rowsRebuilding_ = false;
        updateStatus();
        if (!shownVar_.isEmpty() && isDocumentField(*t, shownVar_)) {
            // The margin shows the codings of the document on screen only: the case shown before
            // leaves nothing behind, and the new one's codings are drawn once it is loaded.
            if (clearMargin && !batchMode) clearMargin();
            // Keeps a save or another read from starting while the memo's text is being replaced.
            loadingMemo_ = true;
            try {
                if (KindOfDocVar(*t, shownVar_) == DocVarKind::Image)
                    memo_->Clear();
                else
                    LoadDocument(*t, shownVar_, memo_->Memo());
            } catch (const std::exception&) {
            }
            loadingMemo_ = false;
            memo_->SetTopOffset(0);
            memo_->viewport()->update();
            // In a batch the coding displays are left alone, as is the margin above.
            if (!batchMode) {
                if (clearCurrentCoding) clearCurrentCoding();
                if (documentLoaded) documentLoaded();
            }
        }
    } catch (const std::exception&) {
        // Both flags have to be cleared on failure too: left set, they would block every later
        // read and save and keep grid edits from being stored.
        rowsRebuilding_ = false;
        loadingMemo_ = false;
    }
}

// Shows record and count, and enables the buttons by them. Record 1 of 10 reads "1 / 10", with
// First and Prior off; record 10 turns Next and Last off; an empty table gives "0 / 0" with all
// four off.
void TCasesPane::updateStatus() {
    TAdsTable* t = table();
    QLabel* panel0 = main_.statusPanel(0);
    if (!t) return;
    const int count = t->RecordCount();
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    if (panel0) panel0->setText(QStringLiteral("%1 / %2").arg(record).arg(count));
    if (QLabel* panel2 = main_.statusPanel(2)) panel2->clear();
    if (nextBtn_) nextBtn_->setEnabled(int(record) < count);
    if (priorBtn_) priorBtn_->setEnabled(record > 1);
    if (firstBtn_) firstBtn_->setEnabled(priorBtn_ && priorBtn_->isEnabled());
    if (lastBtn_) lastBtn_->setEnabled(nextBtn_ && nextBtn_->isEnabled());
    if (options) options->lastRecord = int(record);
}

// An index outside items_ is ignored, so callers can pass on a search that found nothing.
void TCasesPane::selectNode(int index) {
    if (index < 0 || index >= int(items_.size())) return;
    recordList_->setCurrentItem(items_[index]);
    recordList_->scrollToItem(items_[index]);
}

// Gives the position in nodes_ of the tree's current row, which may be a group, or -1 if there is
// none.
int TCasesPane::currentNode() const {
    QTreeWidgetItem* current = recordList_->currentItem();
    for (int i = 0; i < int(items_.size()); ++i)
        if (items_[i] == current) return i;
    return -1;
}

// Makes a record current in both the visible list and the table. Fast browsing skips the list and
// moves the table alone.
void TCasesPane::MoveToRecord(quint32 record) {
    TAdsTable* t = table();
    if (!t) return;
    if (!DataM::FastBrowsing && descriptor_.tree) {
        const int node = NodeOfRecord(nodes_, record);
        if (node < 0) return;  // the case is not listed
        // Selecting the row runs the tree's handler, which saves the memo, moves the table and
        // reads the record. If the row was already selected the handler stays silent, and the code
        // below moves the table.
        selectNode(node);
        if (t->AdsGetRecordNum() == record) return;
    } else if (!DataM::FastBrowsing) {
        // In the flat list a node's index is also its row. Unlike the tree, a record that is not
        // listed still moves the table here.
        const int row = NodeOfRecord(nodes_, record);
        if (row >= 0) {
            dbGrid_->setCurrentIndex(listModel_->index(row, 0));
            dbGrid_->scrollTo(listModel_->index(row, 0));
        }
    }
    // Record numbers start at 1; anything outside the table is ignored instead of being passed on.
    if (record < 1 || record > t->AdsGetRecordCount(false)) return;
    if (t->AdsGetRecordNum() != record || t->IsEmpty()) t->AdsGotoRecord(record);
}

void TCasesPane::NextRecord() {
    selectNode(NextCaseNode(nodes_, currentNode()));
}

void TCasesPane::PriorRecord() {
    const int from = currentNode();
    // With no current row the search starts one past the end, so with 10 nodes it is given 10 and
    // works back from there.
    selectNode(PriorCaseNode(nodes_, from < 0 ? int(nodes_.size()) : from));
}

void TCasesPane::stepNonEmpty(bool forward) {
    TAdsTable* t = table();
    if (!t) return;
    // Moves one case in whichever view is in use and stops at the ends without wrapping round.
    auto step = [&] {
        if (!descriptor_.tree) {
            const int row = dbGrid_->currentIndex().row();
            const int to = forward ? row + 1 : row - 1;
            if (to >= 0 && to < listModel_->rowCount()) dbGrid_->setCurrentIndex(listModel_->index(to, 0));
        } else {
            forward ? NextRecord() : PriorRecord();
        }
    };
    // The test looks at the memo, so "non-empty" refers to the document variable on screen and not
    // to others of the case.
    StepToNonEmpty(step, [&] { return t->AdsGetKeyNum(); }, [&] { return !memo_->Memo().Text().isEmpty(); });
}

void TCasesPane::StepCase(bool forward, bool nonEmpty) {
    // Leaving the grid's current cell commits an open editor while its own case is still current;
    // after the step the value would belong to another case.
    dataGrid_->setCurrentCell(-1, -1);
    if (nonEmpty) {
        stepNonEmpty(forward);
    } else if (!descriptor_.tree) {
        // Without a current row the index is -1, so stepping forward gives row 0, and stepping
        // back gives -2, which the range test rejects.
        const int to = dbGrid_->currentIndex().row() + (forward ? 1 : -1);
        if (to >= 0 && to < listModel_->rowCount()) dbGrid_->setCurrentIndex(listModel_->index(to, 0));
    } else {
        forward ? NextRecord() : PriorRecord();
    }
}

void TCasesPane::NextCaseBtnClick() {
    dataGrid_->setCurrentCell(-1, -1);
    // Holding Alt makes the button skip cases whose document is empty.
    if (KMisc::IsAltDown()) {
        stepNonEmpty(true);
    } else if (!descriptor_.tree) {
        const int row = dbGrid_->currentIndex().row();
        if (row + 1 < listModel_->rowCount()) dbGrid_->setCurrentIndex(listModel_->index(row + 1, 0));
    } else {
        NextRecord();
    }
}

void TCasesPane::PriorCaseBtnClick() {
    dataGrid_->setCurrentCell(-1, -1);
    if (KMisc::IsAltDown()) {
        stepNonEmpty(false);
    } else if (!descriptor_.tree) {
        const int row = dbGrid_->currentIndex().row();
        if (row > 0) dbGrid_->setCurrentIndex(listModel_->index(row - 1, 0));
    } else {
        PriorRecord();
    }
}

// Finds the first or last listed case, passing over group rows, and gives 0 when the list has
// none.
quint32 TCasesPane::listedEnd(bool last) const {
    auto pick = [](const CaseNode& n) { return n.isCase && n.record > 0; };
    if (last) {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            if (pick(*it)) return it->record;
    } else {
        for (const CaseNode& n : nodes_)
            if (pick(n)) return n.record;
    }
    return 0;
}

// First and last are those of the list, which a filter may have shortened.
void TCasesPane::FirstCaseBtnClick() {
    if (const quint32 record = listedEnd(false)) MoveToRecord(record);
    // MoveToRecord may move only the table, without reading the record, so the numbers and buttons
    // are refreshed here.
    updateStatus();
}

void TCasesPane::LastcaseBtnClick() {
    if (const quint32 record = listedEnd(true)) MoveToRecord(record);
    updateStatus();
}

// Deletes the table's current record after checking rights and asking the user, then packs the
// table and reloads the list.
void TCasesPane::DeleteCurrentCase() {
    TAdsTable* t = table();
    if (!t || t->IsEmpty()) return;
    // Deleting cases needs the rights that show the delete command.
    if (!HasRight(rights(), 2) || !HasRight(rights(), kRightViewVariables)) {
        KMisc::hvShowMessage(QStringLiteral("You are not allowed to delete cases."));
        return;
    }
    if (!KMisc::Confirmer(QStringLiteral("Do you want to delete the current case?"))) return;
    try {
        // The memo is stored while its own case is still current. LoadRecordList saves too, but by
        // then another record is current.
        SaveModifications();
        t->Delete();
        const quint32 now = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
        logCommand(QStringLiteral("RDE"), QStringLiteral("1 cases deleted"), QString(), 4);
        t->PackTable();
        rebuildIndex_ = true;
        // The number was taken before packing, which shortens the table. If it was 10 and 9
        // records remain, 0 is passed and the list opens at its first case.
        LoadRecordList(now > 0 && now <= t->AdsGetRecordCount(false) ? now : 0);
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
}

// --- The variables grid ------------------------------------------------------------------------

void TCasesPane::DataGridSelectCell(int row) {
    if (rowsRebuilding_) return;
    TAdsTable* t = table();
    QTableWidgetItem* name = row >= 0 ? dataGrid_->item(row, 0) : nullptr;
    const bool editable = t && name && CellEditable(rights(), *t, name->text());
    // Edit triggers belong to the whole grid and not to a cell, so they are set again whenever
    // another row becomes current.
    const QAbstractItemView::EditTriggers editing =
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed;
    dataGrid_->setEditTriggers(editable ? editing : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
    if (QTableWidgetItem* value = name ? dataGrid_->item(row, 1) : nullptr) {
        // Changing an item's flags emits itemChanged, which would otherwise be taken for a typed
        // value and stored.
        const QSignalBlocker block(dataGrid_);
        value->setFlags(editable ? value->flags() | Qt::ItemIsEditable : value->flags() & ~Qt::ItemIsEditable);
    }
}

void TCasesPane::DataGridCellValidate(int row, const QString& text) {
    TAdsTable* t = table();
    QTableWidgetItem* name = dataGrid_->item(row, 0);
    if (!t || !name) return;
    const QString variable = name->text().trimmed();
    // A value comes in only where the user may change it, whichever way it came.
    if (!CellEditable(rights(), *t, variable)) {
        // Puts the stored value back over the text that was typed.
        ReadRecord();
        return;
    }
    // A value typed into a project without cases makes its first case (the table appends
    // one when an empty table is edited); the list then has a case to show.
    const bool firstCase = t->IsEmpty();
    const StoreResult stored = StoreGridValue(*t, variable, text, kTrueText);
    // Read after the store, because storing into an empty table appends the record that the list
    // should then show.
    const quint32 record = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
    // The list is reloaded, with a new index, only for a first case or a variable the list depends
    // on; other edits leave it as it is.
    if (stored == StoreResult::Stored && (firstCase || VariableAffectsList(descriptor_, variable))) {
        rebuildIndex_ = true;
        LoadRecordList(record);
    }
    // The grid shows what the table holds, also after a refused edit.
    ReadRecord();
}

void TCasesPane::DataGridDblClickCell(int row) {
    TAdsTable* t = table();
    QTableWidgetItem* name = dataGrid_->item(row, 0);
    if (!t || !name || !textList_ || !isDocumentField(*t, name->text())) return;
    textList_->setCurrentIndex(textList_->findText(name->text()));
    if (textTabs_) {
        const QSignalBlocker block(textTabs_);
        // Uses the box's index for the tabs, so both must hold the document variables in the same
        // order. The blocker leaves the loading to LoadMemo below.
        textTabs_->setCurrentIndex(textList_->currentIndex());
    }
    LoadMemo();
}

void TCasesPane::DataGridPaste() {
    TAdsTable* t = table();
    const int row = dataGrid_->currentRow();
    QTableWidgetItem* name = row >= 0 ? dataGrid_->item(row, 0) : nullptr;
    if (!t || !name) return;
    // A user without the right to change variables is told so; a cell that is closed to editing
    // for another reason is passed over silently below.
    if (!HasRight(rights(), kRightModifyVariables)) {
        KMisc::hvShowMessage(QStringLiteral("You do not have the right to use this command."));
        return;
    }
    if (!CellEditable(rights(), *t, name->text())) return;
    QString cell;
    // Setting the text emits itemChanged, and DataGridCellValidate then stores the value like a
    // typed one.
    if (PasteGridValue(*t, name->text(), QApplication::clipboard()->text(), cell)) dataGrid_->item(row, 1)->setText(cell);
}

// Handles Ctrl-Delete in the flat case list and Ctrl-V in the variables grid. The modifiers must
// match exactly, so Ctrl-Shift-V is not caught, and returning true keeps the key from the widget.
bool TCasesPane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == dbGrid_ && key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            DeleteCurrentCase();
            return true;
        }
        if (watched == dataGrid_ && key->key() == Qt::Key_V && key->modifiers() == Qt::ControlModifier) {
            DataGridPaste();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
