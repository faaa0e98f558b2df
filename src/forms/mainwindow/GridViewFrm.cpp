#include "forms/mainwindow/GridViewFrm.h"

#include "forms/ai/AIAssistant.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "document/CodingCommands.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/core/Numedit.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/MainUnit.h"
#include "mainwindow/ProjectLifecycle.h"
#include "forms/richtext/WPRichText.h"
#include "forms/textmining/WordFreqFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "retrieval/text/TextSearch.h"
#include "textmining/WordFreqFrm.h"

namespace GridViewFrm {
bool GridFilterForAll = false;
}

using namespace GridViewFrm;

namespace {

QByteArray storedValue(TAdsTable& table, const QString& variable) {
    TField* f = table.FindField(variable);
    if (!f || f->IsNull()) return {};
    if (auto* blob = dynamic_cast<TBlobField*>(f)) return blob->AsBytes();
    return f->AsString().toUtf8();
}

// Bulk passes over the case table leave the main window alone, and put the case that was
// current back afterwards, also when the pass fails.
class BulkPass {
public:
    BulkPass(TMain& main, TAdsTable* table) : main_(main), table_(table) {
        fast_ = DataM::FastBrowsing;
        DataM::FastBrowsing = true;
        batch_ = main.casesPane().batchMode;
        main.casesPane().batchMode = true;
        if (table_ && !table_->IsEmpty()) current_ = table_->AdsGetRecordNum();
    }
    ~BulkPass() {
        try {
            if (table_ && current_ && table_->AdsGetRecordNum() != current_) table_->AdsGotoRecord(current_);
        } catch (...) {
        }
        DataM::FastBrowsing = fast_;
        main_.casesPane().batchMode = batch_;
    }
    BulkPass(const BulkPass&) = delete;
    BulkPass& operator=(const BulkPass&) = delete;

private:
    TMain& main_;
    TAdsTable* table_;
    quint32 current_ = 0;
    bool fast_, batch_;
};

class TableGridSource : public GridSource {
public:
    TableGridSource(TMain& main, TAdsTable& table) : main_(main), table_(table) {}

    void walk(const std::function<bool(quint32, int, int)>& visit) override {
        const int count = int(table_.AdsGetRecordCount(table_.Filtered()));
        int index = 0;
        for (table_.First(); !table_.Eof(); table_.Next())
            if (!visit(table_.AdsGetRecordNum(), index++, count)) break;
    }
    QByteArray storedDocument(const QString& variable) override { return storedValue(table_, variable); }
    QString caseDesc() override { return main_.casesPane().GetDesc(); }
    QStringList visibleCodings(const QByteArray& stored) override {
        if (!stored.startsWith("{\\rtf")) return {};
        QStringList names = richtext::FastBookmarkList(stored);
        MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
        return names;
    }
    QString documentText(quint32 record, const QString& variable) override {
        if (table_.AdsGetRecordNum() != record) table_.AdsGotoRecord(record);
        return KMisc::RTFtoText(storedValue(table_, variable));
    }
    void progress(const QString& caption, int percent) override { KMisc::SetGaugeDlg(caption, percent, false); }
    std::unique_ptr<GridWordSearch> wordSearch(const GridFilter& filter) override {
        return TextSearch::NewGridWordSearch(filter.wholeWords, filter.caseSensitive);
    }

protected:
    TMain& main_;
    TAdsTable& table_;
};

// What the rows read after the grid opened: the cases whose document may hold text are told
// from their records alone, and a row is read when it is first needed. Each run of reads leaves
// the main window alone and puts the current case back; nothing is read while the case table
// is being edited, or once another table took its place.
class LazyGridSource : public TableGridSource {
public:
    LazyGridSource(TMain& main, TAdsTable& table) : TableGridSource(main, table) {}
    bool mayHoldText(const QString& variable) override {
        if (!field_ || variable_ != variable) {
            field_ = table_.FindField(variable);
            variable_ = variable;
        }
        return field_ && !table_.FieldIsBlank(field_);
    }
    bool seek(quint32 record) override {
        if (ActiveCaseTable() != &table_ || table_.State() != dsBrowse) return false;
        if (!pass_) pass_.emplace(main_, &table_);
        if (table_.AdsGetRecordNum() != record) table_.AdsGotoRecord(record);
        return !table_.Eof();
    }
    void readsDone() override { pass_.reset(); }

private:
    std::optional<BulkPass> pass_;
    TField* field_ = nullptr;
    QString variable_;
};

// What the rows see while no project is open.
class EmptyGridSource : public GridSource {
public:
    void walk(const std::function<bool(quint32, int, int)>&) override {}
    QByteArray storedDocument(const QString&) override { return {}; }
    QString caseDesc() override { return {}; }
    QStringList visibleCodings(const QByteArray&) override { return {}; }
    QString documentText(quint32, const QString&) override { return {}; }
    std::unique_ptr<GridWordSearch> wordSearch(const GridFilter& filter) override {
        return TextSearch::NewGridWordSearch(filter.wholeWords, filter.caseSensitive);
    }
};

QToolButton* toolButton(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// --- Filter dialog -----------------------------------------------------------------------------

TGridFilterDlg::TGridFilterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GridFilterDlg"));
    setWindowTitle(QStringLiteral("Filter grid"));
    auto* v = new QVBoxLayout(this);
    auto* textRow = new QHBoxLayout;
    isTextFilter = new QCheckBox(QStringLiteral("Text filter:"), this);
    isTextFilter->setObjectName(QStringLiteral("isTextFilter"));
    SearchExpression = new QComboBox(this);
    SearchExpression->setObjectName(QStringLiteral("SearchExpression"));
    SearchExpression->setEditable(true);
    SearchExpression->setMaxVisibleItems(30);
    SearchExpression->setInsertPolicy(QComboBox::NoInsert);
    SearchExpression->setMinimumWidth(250);
    textRow->addWidget(isTextFilter);
    textRow->addWidget(SearchExpression, 1);
    v->addLayout(textRow);
    auto* optionRow = new QHBoxLayout;
    isWholeword = new QCheckBox(QStringLiteral("Whole words"), this);
    isWholeword->setObjectName(QStringLiteral("isWholeword"));
    isWholeword->setChecked(true);
    isCaseSensitive = new QCheckBox(QStringLiteral("Case sensitive"), this);
    isCaseSensitive->setObjectName(QStringLiteral("isCaseSensitive"));
    optionRow->addWidget(isWholeword);
    optionRow->addWidget(isCaseSensitive);
    optionRow->addStretch();
    v->addLayout(optionRow);
    auto* codeRow = new QHBoxLayout;
    isCodeFilter = new QCheckBox(QStringLiteral("Code filter"), this);
    isCodeFilter->setObjectName(QStringLiteral("isCodeFilter"));
    CodeFilter = new QComboBox(this);
    CodeFilter->setObjectName(QStringLiteral("CodeFilter"));
    CodeFilter->addItems(kCodeFilterCaptions);
    CodeFilter->setCurrentIndex(ContainsEither);
    NbCodes = new QSpinBox(this);
    NbCodes->setObjectName(QStringLiteral("NbCodes"));
    NbCodes->setRange(0, 10);
    NbCodes->setValue(1);
    codesLabel = new QLabel(QStringLiteral("codes"), this);
    codeRow->addWidget(isCodeFilter);
    codeRow->addWidget(CodeFilter);
    codeRow->addWidget(NbCodes);
    codeRow->addWidget(codesLabel);
    codeRow->addStretch();
    v->addLayout(codeRow);
    CodesList = new QListWidget(this);
    CodesList->setObjectName(QStringLiteral("CodesList"));
    v->addWidget(CodesList, 1);
    auto* buttons = new QHBoxLayout;
    OkBtn = new QToolButton(this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setText(QStringLiteral("OK"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("X"));
    buttons->addStretch();
    buttons->addWidget(OkBtn);
    buttons->addWidget(SpeedButton1);
    v->addLayout(buttons);

    connect(OkBtn, &QToolButton::clicked, this, [this] {
        OkBtnClick();
        accept();
    });
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::reject);
    connect(isTextFilter, &QCheckBox::toggled, this, &TGridFilterDlg::RefreshButtons);
    connect(isCodeFilter, &QCheckBox::toggled, this, &TGridFilterDlg::RefreshButtons);
    connect(CodeFilter, &QComboBox::currentIndexChanged, this, &TGridFilterDlg::RefreshButtons);
    RefreshButtons();
}

void TGridFilterDlg::Prepare(const QStringList& codes) {
    QStringList checked;
    for (int i = 0; i < CodesList->count(); ++i)
        if (CodesList->item(i)->checkState() == Qt::Checked) checked << CodesList->item(i)->text();
    CodesList->clear();
    for (const QString& code : codes) {
        auto* item = new QListWidgetItem(code, CodesList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(code) ? Qt::Checked : Qt::Unchecked);
    }
    RefreshButtons();
}

void TGridFilterDlg::RefreshButtons() {
    const bool text = isTextFilter->isChecked();
    SearchExpression->setEnabled(text);
    isWholeword->setEnabled(text);
    isCaseSensitive->setEnabled(text);
    const bool code = isCodeFilter->isChecked();
    CodeFilter->setEnabled(code);
    NbCodes->setEnabled(code);
    codesLabel->setEnabled(code);
    const int kind = CodeFilter->currentIndex();
    CodesList->setVisible(code && kind >= ContainsEither);
    NbCodes->setVisible(kind == LessThan || kind == MoreThan);
    codesLabel->setVisible(NbCodes->isVisibleTo(this));
}

void TGridFilterDlg::OkBtnClick() {
    CodeFilterType = CodeFilter->currentIndex();
    const QString expression = SearchExpression->currentText();
    if (isTextFilter->isChecked() && SearchExpression->findText(expression, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        SearchExpression->insertItem(0, expression);
        SearchExpression->setCurrentIndex(0);
    }
}

GridFilter TGridFilterDlg::Filter() const {
    GridFilter f;
    f.textFilter = isTextFilter->isChecked();
    f.expression = SearchExpression->currentText();
    f.wholeWords = isWholeword->isChecked();
    f.caseSensitive = isCaseSensitive->isChecked();
    f.codeFilter = isCodeFilter->isChecked();
    f.codeFilterType = CodeFilterType;
    f.nbCodes = NbCodes->value();
    for (int i = 0; i < CodesList->count(); ++i)
        if (CodesList->item(i)->checkState() == Qt::Checked) f.codes << CodesList->item(i)->text();
    f.codes.sort();
    return f;
}

// --- Options dialog ----------------------------------------------------------------------------

TGridOptionsDlg::TGridOptionsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GridOptionsDlg"));
    setWindowTitle(QStringLiteral("Grid view options"));
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Maximum text length (in characters):"), this));
    // The box takes any whole number; OK brings it into the allowed range.
    MaxTextLength = new TNumEdit(this);
    MaxTextLength->setObjectName(QStringLiteral("MaxTextLength"));
    MaxTextLength->IntegerOnly = true;
    MaxTextLength->PositiveOnly = true;
    MaxTextLength->setMaxLength(9);
    row->addWidget(MaxTextLength);
    row->addStretch();
    v->addLayout(row);
    isGridFilter = new QCheckBox(QStringLiteral("Apply grid filter for all retrieval and analysis"), this);
    isGridFilter->setObjectName(QStringLiteral("isGridFilter"));
    isIgnoreNonAlpha = new QCheckBox(QStringLiteral("Ignore non-alphanumeric characters when sorting alphabetically"), this);
    isIgnoreNonAlpha->setObjectName(QStringLiteral("isIgnoreNonAlpha"));
    v->addWidget(isGridFilter);
    v->addWidget(isIgnoreNonAlpha);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QToolButton(this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setText(QStringLiteral("OK"));
    auto* cancel = new QToolButton(this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(ok, &QToolButton::clicked, this, [this] {
        btnOkClick();
        accept();
    });
    connect(cancel, &QToolButton::clicked, this, &QDialog::reject);
    GridOptions o;
    o.Read();
    MaxTextLength->SetValue(o.maxLength);
    isGridFilter->setChecked(o.gridFilter);
    isIgnoreNonAlpha->setChecked(o.alphaOnly);
}

TGridOptionsDlg::~TGridOptionsDlg() {
    Options().Write();
}

int TGridOptionsDlg::MaxLength() const {
    const double v = MaxTextLength->Value();
    return GridOptions::ClampLength(v > 1e6 ? 1000000 : int(v));
}

void TGridOptionsDlg::btnOkClick() {
    MaxTextLength->SetValue(MaxLength());
}

GridOptions TGridOptionsDlg::Options() const {
    GridOptions o;
    o.maxLength = MaxLength();
    o.gridFilter = isGridFilter->isChecked();
    o.alphaOnly = isIgnoreNonAlpha->isChecked();
    return o;
}

// --- Model and cells ---------------------------------------------------------------------------

TGridModel::TGridModel(TGridRows& rows, QObject* parent) : QAbstractTableModel(parent), rows_(rows) {}

int TGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 7;
}

QVariant TGridModel::data(const QModelIndex& index, int role) const {
    const int r = RowAt(index.row());
    if (r >= 0 && role == Qt::BackgroundRole && index.column() == 0 && filteredLook && filteredLook())
        return QColor(166, 202, 240);
    if (r < 0 || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    if (index.column() == 3) return rows_.rows()[size_t(r)].record;
    const GridRow* at = &rows_.rows()[size_t(r)];
    try {
        at = &rows_.At(r);
    } catch (const std::exception&) {
        // A case that cannot be read now shows blank cells; it is read again when next shown.
    }
    const GridRow& row = *at;
    if (row.empty) {
        // Rows cannot go while the view paints: they go once it is done.
        if (!dropPending_) {
            dropPending_ = true;
            QMetaObject::invokeMethod(const_cast<TGridModel*>(this), &TGridModel::DropEmptyRows, Qt::QueuedConnection);
        }
        return {};
    }
    switch (index.column()) {
    case 0: return row.desc;
    case 1: return row.text;
    case 2: return row.marks;
    case 3: return row.record;
    case 4: return row.shown ? QStringLiteral("T") : QStringLiteral("F");
    case 5: return row.plain;
    case 6: return row.sortKey;
    }
    return {};
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
    case 0: return QStringLiteral("CASE");
    case 1: return rows_.variable();
    case 2: return QStringLiteral("Codes");
    }
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled : Qt::NoItemFlags;
}

QString TGridModel::RowsMimeType() { return QStringLiteral("application/x-korvadel-grid-rows"); }

QStringList TGridModel::mimeTypes() const { return {RowsMimeType()}; }

QMimeData* TGridModel::mimeData(const QModelIndexList& indexes) const {
    // The rows themselves stay where they are: a drop codes the grid's selected rows.
    QStringList rows;
    for (const QModelIndex& i : indexes)
        if (i.column() == 0) rows << QString::number(i.row());
    auto* data = new QMimeData;
    data->setData(RowsMimeType(), rows.join(u',').toUtf8());
    return data;
}

void TGridModel::Refresh(bool rowFilter) {
    beginResetModel();
    rowFilter_ = rowFilter;
    shown_.clear();
    shown_.reserve(rows_.rows().size());
    for (size_t i = 0; i < rows_.rows().size(); ++i)
        if ((!rowFilter || rows_.rows()[i].shown) && !rows_.rows()[i].empty) shown_.push_back(int(i));
    endResetModel();
}

void TGridModel::DropEmptyRows() {
    dropPending_ = false;
    const std::vector<GridRow>& all = rows_.rows();
    auto empty = [&](int v) { return all[size_t(shown_[size_t(v)])].empty; };
    int ranges = 0;
    for (int v = 0; v < int(shown_.size()); ++v)
        if (empty(v) && (v == 0 || !empty(v - 1))) ++ranges;
    if (ranges == 0) return;
    // Each range removed moves the rows after it; past a few thousand ranges one reset is cheaper.
    if (ranges > 2000) {
        Refresh(rowFilter_);
        return;
    }
    for (int v = int(shown_.size()) - 1; v >= 0;) {
        if (!empty(v)) {
            --v;
            continue;
        }
        int first = v;
        while (first > 0 && empty(first - 1)) --first;
        beginRemoveRows(QModelIndex(), first, v);
        shown_.erase(shown_.begin() + first, shown_.begin() + v + 1);
        endRemoveRows();
        v = first - 1;
    }
}

int TGridModel::ViewRowOf(int rowIndex) const {
    const auto it = std::find(shown_.begin(), shown_.end(), rowIndex);
    return it == shown_.end() ? -1 : int(it - shown_.begin());
}

void TGridModel::CellChanged(int viewRow, int column) {
    emit dataChanged(index(viewRow, column), index(viewRow, column));
}

QString THtmlDelegate::CellHtml(const QString& text) {
    QString html = text;
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(u'\n', QStringLiteral("<br>"));
    return html;
}

void THtmlDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 1 && index.column() != 2) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QTextDocument doc;
    doc.setDefaultFont(opt.font);
    doc.setHtml(CellHtml(index.data().toString()));
    doc.setTextWidth(opt.rect.width());
    painter->save();
    painter->translate(opt.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), opt.rect.size()));
    QAbstractTextDocumentLayout::PaintContext ctx;
    if (opt.state & QStyle::State_Selected)
        ctx.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
    doc.documentLayout()->draw(painter, ctx);
    painter->restore();
}

QSize THtmlDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.column() != 1 && index.column() != 2) return QStyledItemDelegate::sizeHint(option, index);
    const QString text = index.data().toString();
    const auto* view = qobject_cast<const QTableView*>(option.widget);
    const int width = view ? view->columnWidth(index.column()) : option.rect.width();
    if (!(option.font == sizesFont_)) {
        sizes_.clear();
        sizesFont_ = option.font;
    }
    std::pair<int, QString> key(width, text);
    if (const auto it = sizes_.constFind(key); it != sizes_.constEnd()) return *it;
    QTextDocument doc;
    doc.setDefaultFont(option.font);
    doc.setHtml(CellHtml(text));
    if (width > 0) doc.setTextWidth(width);
    const QSize size(int(doc.idealWidth()), int(doc.size().height()));
    if (sizes_.size() >= 512) sizes_.clear();
    sizes_.insert(std::move(key), size);
    return size;
}

// --- The grid view -----------------------------------------------------------------------------

TGridView::TGridView(TMain& main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName(QStringLiteral("GridView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    buildTopPanel(v);

    buildGrid(v);
    buildGridMenu();

    ScrollTimer = new QTimer(this);
    ScrollTimer->setObjectName(QStringLiteral("ScrollTimer"));
    ScrollTimer->setInterval(100);
    connect(ScrollTimer, &QTimer::timeout, this, &TGridView::ScrollTimerTimer);
    ReadTimer = new QTimer(this);
    ReadTimer->setObjectName(QStringLiteral("ReadTimer"));
    ReadTimer->setInterval(0);
    connect(ReadTimer, &QTimer::timeout, this, &TGridView::readMoreRows);

    filterDlg_ = new TGridFilterDlg(this);
    optionsDlg_ = new TGridOptionsDlg(this);
    gridMaxTextLength_ = 500;

    connectSignals();
    hide();
}

void TGridView::buildTopPanel(QVBoxLayout* v) {
    topPanel_ = new QWidget(this);
    topPanel_->setObjectName(QStringLiteral("TopPanel"));
    auto* top = new QHBoxLayout(topPanel_);
    top->setContentsMargins(2, 1, 2, 1);
    FilterBtn = toolButton(topPanel_, "FilterBtn", QStringLiteral("Filter"), QStringLiteral("Filter grid"));
    FilterBtn->setCheckable(true);
    ReapplyFilterBtn = toolButton(topPanel_, "ReapplyFilterBtn", QStringLiteral("Reapply"), QStringLiteral("Reapply filter"));
    ReapplyFilterBtn->hide();
    CloudBtn = toolButton(topPanel_, "CloudBtn", QStringLiteral("Cloud"), QStringLiteral("Create a word cloud"));
    AIQueryBtn = toolButton(topPanel_, "AIQueryBtn", QStringLiteral("AI"), QStringLiteral("Run an AI Query on the table below"));
    SortBtn = toolButton(topPanel_, "SortBtn", QStringLiteral("Sort"), QStringLiteral("Sort grid"));
    SortMenu = new QMenu(SortBtn);
    SortMenu->setObjectName(QStringLiteral("SortMenu"));
    SortMenu->addAction(QStringLiteral("Alphabetical "), this, &TGridView::AlphabeticalClick)->setObjectName(QStringLiteral("Alphabetical"));
    SortMenu->addAction(QStringLiteral("Text length"), this, &TGridView::TextlengthClick)->setObjectName(QStringLiteral("Textlength"));
    SortMenu->addAction(QStringLiteral("Number of codes"), this, &TGridView::Numberofcodes2Click)->setObjectName(QStringLiteral("Numberofcodes2"));
    SortMenu->addAction(QStringLiteral("Record number"), this, &TGridView::Recordnumber1Click)->setObjectName(QStringLiteral("Recordnumber1"));
    SortBtn->setMenu(SortMenu);
    SortBtn->setPopupMode(QToolButton::InstantPopup);
    SettingsDlg = toolButton(topPanel_, "SettingsDlg", QStringLiteral("Options"), QStringLiteral("Grid view options"));
    Zoom3DBtn = toolButton(topPanel_, "Zoom3DBtn", QStringLiteral("A+"), QStringLiteral("Increase font size"));
    ElGraphicButton1 = toolButton(topPanel_, "ElGraphicButton1", QStringLiteral("A-"), QStringLiteral("Decrease font size"));
    codeLabel_ = new QLabel(QStringLiteral("CODE:"), topPanel_);
    CodeList2 = new QComboBox(topPanel_);
    CodeList2->setObjectName(QStringLiteral("CodeList2"));
    CodeList2->setMinimumWidth(140);
    CodeBtn = toolButton(topPanel_, "CodeBtn", QStringLiteral("Code"), QStringLiteral("Code selected hit"));
    codeallbtn = toolButton(topPanel_, "codeallbtn", QStringLiteral("Code all"), QStringLiteral("Code all hits"));
    DelBtn = toolButton(topPanel_, "DelBtn", QStringLiteral("Delete"), QStringLiteral("Delete hit from the list"));
    SpeedButton4 = toolButton(topPanel_, "SpeedButton4", QStringLiteral("New"), QStringLiteral("Define new code"));
    SaveToReport = toolButton(topPanel_, "SaveToReport", QStringLiteral("Report"),
                              QStringLiteral("Append table to report\nPress SHIFT key to edit/enter description"));
    SaveBtn2 = toolButton(topPanel_, "SaveBtn2", QStringLiteral("Save"), QStringLiteral("Save retrieved text to disk"));
    PrintBtn2 = toolButton(topPanel_, "PrintBtn2", QStringLiteral("Print"), QStringLiteral("Print retrieved text"));
    RemoveCodeBtn = toolButton(topPanel_, "RemoveCodeBtn", QStringLiteral("Remove"), QStringLiteral("Remove a code"));
    CommentBtn = toolButton(topPanel_, "CommentBtn", QStringLiteral("Memo"), QStringLiteral("Attach or edit a memo"));
    for (auto [button, prefix] : {std::pair{RemoveCodeBtn, QStringLiteral("Remove ")},
                                  std::pair{CommentBtn, QStringLiteral("Memo for ")}}) {
        auto* menu = new QMenu(button);
        menu->setObjectName(button->objectName() + QStringLiteral("Menu"));
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        connect(menu, &QMenu::aboutToShow, this, [this, menu, prefix] { PopulatePopupMenu(menu, prefix); });
    }
    QuoteBtn = toolButton(topPanel_, "QuoteBtn", QStringLiteral("Quote"),
                          QStringLiteral("Append selected text as a quote to the Pagehold"));
    for (QWidget* w : std::initializer_list<QWidget*>{FilterBtn, ReapplyFilterBtn, CloudBtn, AIQueryBtn, SortBtn, SettingsDlg, Zoom3DBtn,
                                                      ElGraphicButton1, codeLabel_, CodeList2, CodeBtn, codeallbtn, SpeedButton4, DelBtn,
                                                      QuoteBtn, SaveToReport, SaveBtn2, PrintBtn2,
                                                      RemoveCodeBtn, CommentBtn})
        top->addWidget(w);
    top->addStretch();
    v->addWidget(topPanel_);
}

void TGridView::buildGrid(QVBoxLayout* v) {
    grid_ = new QTableView(this);
    grid_->setObjectName(QStringLiteral("DVGrid"));
    model_ = new TGridModel(rows_, this);
    grid_->setModel(model_);
    // The description cells show that retrievals see only part of the cases.
    model_->filteredLook = [] {
        TAdsTable* t = ActiveCaseTable();
        return GridFilterForAll || (t && t->Filtered() && !t->Filter().trimmed().isEmpty());
    };
    grid_->setItemDelegate(new THtmlDelegate(grid_));
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(true);
    // One row a step, as the scroll timer steps.
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    grid_->setAcceptDrops(true);
    grid_->viewport()->setAcceptDrops(true);
    // Rows leave the grid by the drag that starts when the pressed mouse moves past its left
    // edge (startRowsDrag), not by the view's own drag, which would take over the selection of
    // rows by dragging.
    grid_->setDropIndicatorShown(false);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->verticalHeader()->hide();
    grid_->viewport()->installEventFilter(this);
    v->addWidget(grid_, 1);
}

void TGridView::buildGridMenu() {
    gridPopup_ = new QMenu(this);
    gridPopup_->setObjectName(QStringLiteral("GridPopup"));
    QAction* quote = gridPopup_->addAction(QStringLiteral("Save quote"));
    quote->setObjectName(QStringLiteral("Savequote3"));
    connect(quote, &QAction::triggered, this, [this] { main_.Savequote3Click(); });
    QMenu* similar = gridPopup_->addMenu(QStringLiteral("Find similar"));
    similar->setObjectName(QStringLiteral("FindSimilar"));
    for (auto [caption, name, unit] : {std::tuple{QStringLiteral("Sentences"), "Sentences1", 2},
                                       std::tuple{QStringLiteral("Paragraphs"), "Paragraphs1", 1},
                                       std::tuple{QStringLiteral("Documents"), "Documents1", 0}}) {
        QAction* a = similar->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, unit = unit] { FindSimilarClick(unit, true); });
    }
    QAction* custom = similar->addAction(QStringLiteral("Custom..."));
    custom->setObjectName(QStringLiteral("Custom1"));
    connect(custom, &QAction::triggered, this, [this] { FindSimilarClick(-1, false); });
    // Kept out of sight: it has nothing to do yet.
    QAction* applyCodes = gridPopup_->addAction(QStringLiteral("Apply codes..."));
    applyCodes->setObjectName(QStringLiteral("Applycodes1"));
    applyCodes->setVisible(false);
    for (auto [caption, prefix, name] : {std::tuple{QStringLiteral("Remove"), QStringLiteral("Remove "), "RemovePopup"},
                                         std::tuple{QStringLiteral("Memo"), QStringLiteral("Memo for "), "MemoPopup"}}) {
        QMenu* sub = gridPopup_->addMenu(caption);
        sub->setObjectName(QString::fromLatin1(name));
        connect(sub, &QMenu::aboutToShow, this, [this, sub, prefix = prefix] { PopulatePopupMenu(sub, prefix); });
    }
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        const bool any = !SelectedQuotes().isEmpty();
        findChild<QAction*>(QStringLiteral("Savequote3"))->setEnabled(any);
        gridPopup_->findChild<QMenu*>(QStringLiteral("FindSimilar"))->setEnabled(any);
        // The codes of one coded document can be removed or given a memo from here.
        const QModelIndexList rows = grid_->selectionModel()->selectedRows();
        const int r = rows.size() == 1 ? model_->RowAt(rows.first().row()) : -1;
        const bool oneCoded = r >= 0 && !rows_.At(r).marks.isEmpty() && main_.canCode();
        for (const char* name : {"RemovePopup", "MemoPopup"})
            gridPopup_->findChild<QMenu*>(QString::fromLatin1(name))->menuAction()->setVisible(oneCoded);
        const QPoint at = grid_->viewport()->mapToGlobal(p);
        if (popupMenu) popupMenu(gridPopup_, at);
        else gridPopup_->exec(at);
    });
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
}

void TGridView::connectSignals() {
    connect(FilterBtn, &QToolButton::clicked, this, &TGridView::FilterBtnClick);
    connect(ReapplyFilterBtn, &QToolButton::clicked, this, &TGridView::ApplyFilter);
    connect(CloudBtn, &QToolButton::clicked, this, &TGridView::CloudBtnClick);
    connect(AIQueryBtn, &QToolButton::clicked, this, &TGridView::AIQueryBtnClick);
    connect(SettingsDlg, &QToolButton::clicked, this, &TGridView::SettingsDlgClick);
    connect(Zoom3DBtn, &QToolButton::clicked, this, [this] { fontStep(1); });
    connect(ElGraphicButton1, &QToolButton::clicked, this, [this] { fontStep(-1); });
    connect(CodeBtn, &QToolButton::clicked, this, &TGridView::CodeBtnClick);
    connect(codeallbtn, &QToolButton::clicked, this, &TGridView::codeallbtnClick);
    connect(DelBtn, &QToolButton::clicked, this, &TGridView::DelBtnClick);
    connect(SpeedButton4, &QToolButton::clicked, this, &TGridView::SpeedButton4Click);
    connect(QuoteBtn, &QToolButton::clicked, this, [this] { main_.Savequote3Click(); });
    // The table services read every cell of the grid.
    connect(SaveToReport, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.AppendGridToReport(QStringLiteral("Grid view"), QString(), grid_);
    });
    connect(SaveBtn2, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.SaveTableToDisk(true, QString(), grid_, true, true);
    });
    connect(PrintBtn2, &QToolButton::clicked, this, [this] {
        ReadAllRows();
        main_.PrintTheGrid(QString(), grid_);
    });
    connect(CodeList2, &QComboBox::activated, this, [this](int index) {
        const std::vector<int> states = [&] {
            std::vector<int> s;
            for (int i = 0; i < CodeList2->count(); ++i) s.push_back(CodeList2->itemData(i).toInt());
            return s;
        }();
        QStringList texts;
        for (int i = 0; i < CodeList2->count(); ++i) texts << CodeList2->itemText(i);
        const QString code = ForceCode(index, texts, states);
        const int at = code.isEmpty() ? -1 : CodeList2->findText(code, Qt::MatchExactly);
        CodeList2->setCurrentIndex(at);
        UpdateButtons();
    });
    connect(grid_, &QTableView::clicked, this, [this](const QModelIndex& index) { DVGridSelectCell(index.row()); });
    connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ResizeVisibleRows(false); });
    // Rows found blank when read leave the view: the rows moving up into sight are fitted.
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { ResizeVisibleRows(true); });
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column == 1) ResizeVisibleRows(true);
    });
}

TGridView::~TGridView() = default;

int TGridView::runDialog(QDialog* dialog) {
    return execDialog ? execDialog(dialog) : dialog->exec();
}

bool TGridView::IsInGrid(int caseNo) const {
    if (!gridViewMode_) return false;
    return caseNo > 0 && rows_.InList(quint32(caseNo));
}

void TGridView::refreshCodeBox() {
    main_.codebookCommands().ReLoadCodeList(CodeList2);
}

QString TGridView::chosenCode() const {
    QString code = CodeList2->currentText().trimmed();
    const qsizetype slash = code.lastIndexOf(u'\\');
    if (slash >= 0) code = code.mid(slash + 1);
    return code;
}

void TGridView::updateStatusbar2() {
    // The coded share is known once every row is read.
    if (!rows_.Complete()) return;
    if (QLabel* p = main_.statusPanel(1)) {
        const int loaded = rows_.Loaded();
        p->setText(loaded > 0 ? QString::asprintf("  %d coded (%1.1f%%)", rows_.Coded(), rows_.Coded() * 100.0 / loaded)
                              : QString());
    }
}

void TGridView::UpdateStatusBar() {
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d of %d responses", model_->rowCount(), rows_.Loaded())
                                      : QString());
}

GridViewFrm::CodeMarkLists TGridView::codeMarkLists() const {
    // Rows read later build their marks with these lists: they hold the codebook, not a copy.
    const codebook::Codebook* cb = &main_.coding().codebook();
    CodeMarkLists lists;
    lists.colorOf = [cb](const QString& code) -> std::optional<KMisc::TColor> {
        const int i = cb->ColorList.IndexOf(code);
        if (i < 0) return std::nullopt;
        return cb->ColorList.Color(i);
    };
    lists.hidden = cb->InvisibleList;
    return lists;
}

void TGridView::LoadGrid(bool) {
    TAdsTable* t = ActiveCaseTable();
    const QString variable = main_.casesPane().shownVariable();
    gridMaxTextLength_ = optionsDlg_->MaxLength();
    const bool filterWasDown = FilterBtn->isChecked();
    FilterBtn->setChecked(false);
    ReapplyFilterBtn->hide();
    ReadTimer->stop();
    busy_ = true;
    quint32 remembered = 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        main_.coding().codebook().GetColorList();
        const CodeMarkLists lists = codeMarkLists();
        const MainUnit::DocVarKind kind = t && !variable.isEmpty() ? MainUnit::KindOfDocVar(*t, variable) : MainUnit::DocVarKind::None;
        // Image variables hold no text to show.
        if (t && (kind == MainUnit::DocVarKind::Document || kind == MainUnit::DocVarKind::Memo)) {
            main_.casesPane().SaveModifications();
            BulkPass pass(main_, t);
            remembered = t->IsEmpty() ? 0 : t->AdsGetRecordNum();
            // Only the records are walked now; a row's document is read when the row is needed.
            auto source = std::make_unique<LazyGridSource>(main_, *t);
            rows_.Open(*source, variable, gridMaxTextLength_, lists);
            lazy_ = std::move(source);
            // The first rows in one pass: those of the first screen and those the column widths
            // are measured on.
            rows_.ReadFirst(FirstRowsRead);
        } else {
            EmptyGridSource none;
            rows_.Load(none, variable, gridMaxTextLength_, lists);
            lazy_.reset();
        }
    } catch (const std::exception& e) {
        KMisc::SetGaugeDlg(QString(), 0, false);
        QApplication::restoreOverrideCursor();
        busy_ = false;
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
        return;
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    model_->Refresh(false);
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
    if (rows_.Complete()) {
        rowsComplete();
    } else if (QLabel* p = main_.statusPanel(1)) {
        // The coded share follows once every row is read.
        p->clear();
    }
    fitColumns();
    refreshCodeBox();
    QApplication::restoreOverrideCursor();
    busy_ = false;
    lastTop_ = -1;
    ResizeVisibleRows(true);
    // Rows the column widths and the first screen found blank go before anything is painted.
    model_->DropEmptyRows();
    if (filterWasDown) {
        FilterBtn->setChecked(true);
        ApplyFilter();
    }
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    if (rows_.Complete() && rows_.Loaded() == 0) {
        noTextFound();
        return;
    }
    if (remembered) MoveToClosestRecord(remembered);
    UpdateButtons();
    if (!rows_.Complete()) ReadTimer->start();
}

void TGridView::noTextFound() {
    KMisc::hvShowMessage(QStringLiteral("No text found in ") + rows_.variable());
    if (auto* btn = main_.findChild<QToolButton*>(QStringLiteral("GridViewBtn"))) {
        btn->setChecked(false);
        main_.GridViewBtn2Click();
    }
}

void TGridView::rowsComplete() {
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d documents", rows_.Loaded()) : QString());
    updateStatusbar2();
}

void TGridView::readMoreRows() {
    if (rows_.Complete()) {
        ReadTimer->stop();
        return;
    }
    if (busy_ || !gridViewMode_ || !gridViewEnabled_) {
        // Another pass over the cases has the case table; EnableGridView starts again.
        if (!gridViewEnabled_) ReadTimer->stop();
        return;
    }
    int empties = 0;
    try {
        // Short runs, so that the program answers the user between them.
        empties = rows_.ReadFor(20);
    } catch (const std::exception&) {
        ReadTimer->stop();
        return;
    }
    if (empties > 0) model_->DropEmptyRows();
    if (!rows_.Complete()) return;
    ReadTimer->stop();
    // The first panel has long gone back to the case table's position; the second shows the
    // coded share.
    updateStatusbar2();
    if (rows_.Loaded() == 0) noTextFound();
}

void TGridView::ReadAllRows() {
    if (rows_.Complete()) return;
    ReadTimer->stop();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int empties = 0;
    try {
        empties = rows_.ReadAll();
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    if (empties > 0) model_->DropEmptyRows();
    updateStatusbar2();
}

void TGridView::fitColumns() {
    const int width = grid_->viewport()->width();
    grid_->resizeColumnToContents(0);
    grid_->setColumnWidth(0, std::min(grid_->columnWidth(0) + 4, std::max(40, width / 4)));
    grid_->resizeColumnToContents(2);
    grid_->setColumnWidth(2, grid_->columnWidth(2) + 6);
    // The text column takes the rest.
    grid_->setColumnWidth(1, std::max(100, width - grid_->columnWidth(0) - grid_->columnWidth(2) - 20));
}

void TGridView::ResizeVisibleRows(bool force) {
    if (busy_ || model_->rowCount() == 0) return;
    const int top = grid_->rowAt(0) < 0 ? 0 : grid_->rowAt(0);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (force) lastTop_ = -1;
    if (top == lastTop_ || (!force && now - lastFit_ <= 100)) return;
    const int headerHeight = std::max(1, grid_->horizontalHeader()->height());
    const int last = std::min(model_->rowCount() - 1, top + grid_->viewport()->height() / headerHeight);
    for (int r = top; r <= last; ++r) {
        int height = 0;
        QStyleOptionViewItem opt;
        opt.font = grid_->font();
        opt.widget = grid_;
        for (int c = 0; c < 3; ++c)
            height = std::max(height, grid_->itemDelegate()->sizeHint(opt, model_->index(r, c)).height());
        grid_->setRowHeight(r, std::min(500, height + 4));
    }
    lastTop_ = top;
    lastFit_ = now;
}

void TGridView::MoveToClosestRecord(quint32 recNo) {
    int answer = -1, candidate = -1;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const quint32 rec = rows_.rows()[model_->RowAt(r)].record;
        if (rec == recNo) {
            answer = r;
            break;
        }
        if (rec < recNo) candidate = r;
        else if (candidate < 0) {
            answer = r;
            break;
        }
    }
    if (answer < 0) answer = candidate;
    if (answer < 0) return;
    TAdsTable* t = ActiveCaseTable();
    if (t) t->AdsGotoRecord(rows_.rows()[model_->RowAt(answer)].record);
    grid_->clearSelection();
    grid_->selectRow(answer);
    grid_->setCurrentIndex(model_->index(answer, 0));
    ResizeVisibleRows(true);
    grid_->scrollTo(model_->index(answer, 0), QAbstractItemView::PositionAtCenter);
}

void TGridView::SelectDataGridRow() {
    if (!gridViewMode_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t || t->IsEmpty()) return;
    const quint32 rec = t->AdsGetRecordNum();
    for (int r = 0; r < model_->rowCount(); ++r)
        if (rows_.rows()[model_->RowAt(r)].record == rec) {
            grid_->clearSelection();
            grid_->selectRow(r);
            grid_->setCurrentIndex(model_->index(r, 0));
            grid_->scrollTo(model_->index(r, 0), QAbstractItemView::PositionAtCenter);
            break;
        }
    UpdateButtons();
}

void TGridView::readCaseOfRow(int rowIndex) {
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0) return;
    try {
        TCasesPane& cases = main_.casesPane();
        cases.SaveModifications();
        const quint32 rec = rows_.rows()[rowIndex].record;
        cases.MoveToRecord(rec);
        if (t->AdsGetRecordNum() != rec) t->AdsGotoRecord(rec);
        cases.ReadRecord(false, false, true);
    } catch (...) {
    }
}

void TGridView::DVGridSelectCell(int viewRow) {
    if (busy_ || !gridViewMode_) return;
    const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
    if (!(mods & (Qt::ShiftModifier | Qt::ControlModifier))) {
        grid_->clearSelection();
        grid_->selectRow(viewRow);
    }
    readCaseOfRow(model_->RowAt(viewRow));
    UpdateButtons();
}

void TGridView::UpdateButtons() {
    const QModelIndexList selected = grid_->selectionModel() ? grid_->selectionModel()->selectedRows() : QModelIndexList();
    const bool rowAtHand = !selected.isEmpty() || grid_->currentIndex().isValid();
    CodeBtn->setEnabled(!CodeList2->currentText().trimmed().isEmpty() && rowAtHand && main_.canCode());
    codeallbtn->setEnabled(CodeBtn->isEnabled());
    DelBtn->setEnabled(model_->rowFilter() && rowAtHand);
    const int current = model_->RowAt(grid_->currentIndex().row());
    const GridRow* currentRow = current >= 0 ? &rows_.At(current) : nullptr;
    const bool oneCoded = selected.size() <= 1 && currentRow && !currentRow->marks.isEmpty();
    RemoveCodeBtn->setEnabled(oneCoded && main_.canCode());
    CommentBtn->setEnabled(oneCoded && main_.canCode());
    // A cut text is no whole quotation: the document view holds the rest.
    QuoteBtn->setEnabled(selected.size() <= 1 && currentRow && !currentRow->text.trimmed().isEmpty() &&
                         !IsSnipped(currentRow->text));
    SpeedButton4->setEnabled(main_.canEditCodebook());
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
}

void TGridView::fontStep(int delta) {
    QFont f = grid_->font();
    const int size = f.pointSize() + delta;
    if (size < 6) return;
    f.setPointSize(size);
    grid_->setFont(f);
    ResizeVisibleRows(true);
}

// --- Filter ------------------------------------------------------------------------------------

void TGridView::FilterBtnClick() {
    model_->Refresh(false);
    if (FilterBtn->isChecked()) {
        QStringList codes;
        for (const codebook::CodeItem* item : main_.coding().codebook().Tree().Items()) {
            const int state = item->State();
            if (state == 2 || state == 4 || state == 6) codes << item->Name();
        }
        filterDlg_->Prepare(codes);
        if (runDialog(filterDlg_) == QDialog::Accepted) {
            ApplyFilter();
        } else {
            FilterBtn->setChecked(false);
            RemoveFilter();
        }
    } else {
        RemoveFilter();
    }
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
    grid_->clearSelection();
    if (model_->rowCount() > 0) {
        grid_->setCurrentIndex(model_->index(0, 0));
        grid_->scrollToTop();
    }
    if (!FilterBtn->isChecked()) SelectDataGridRow();
    ResizeVisibleRows(true);
    UpdateButtons();
}

void TGridView::ApplyFilter() {
    ReadAllRows();
    grid_->clearSelection();
    const GridFilter filter = filterDlg_->Filter();
    TAdsTable* t = ActiveCaseTable();
    QString error;
    TGridRows::FilterOutcome outcome;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        BulkPass pass(main_, t);
        EmptyGridSource none;
        std::unique_ptr<TableGridSource> source = t ? std::make_unique<TableGridSource>(main_, *t) : nullptr;
        outcome = rows_.ApplyFilter(filter, source ? static_cast<GridSource&>(*source) : none, error);
    } catch (const std::exception& e) {
        outcome = TGridRows::FilterOutcome::Rejected;
        error = QString::fromUtf8(e.what());
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    switch (outcome) {
    case TGridRows::FilterOutcome::Removed:
        FilterBtn->setChecked(false);
        break;
    case TGridRows::FilterOutcome::Rejected:
        KMisc::hvShowMessage(error);
        break;
    case TGridRows::FilterOutcome::NoHit:
        KMisc::hvShowMessage(QStringLiteral("No hit!"));
        FilterBtn->setChecked(false);
        model_->Refresh(false);
        if (QLabel* p = main_.statusPanel(0)) p->setText(QString::asprintf("  %d documents", rows_.Loaded()));
        break;
    case TGridRows::FilterOutcome::Applied:
        model_->Refresh(true);
        updateStatusbar2();
        if (QLabel* p = main_.statusPanel(0))
            p->setText(QString::asprintf("  %d of %d responses", rows_.Shown(), rows_.Loaded()));
        break;
    }
    lastTop_ = -1;
    ResizeVisibleRows(true);
    GridFilterForAll = FilterBtn->isChecked() && optionsDlg_->isGridFilter->isChecked();
    ReapplyFilterBtn->setVisible(FilterBtn->isChecked());
}

void TGridView::AIQueryBtnClick() {
    main_.aiWindows().TableQuery(grid_, QStringLiteral("AI Query"), AIQueryBtn, 1);
    grid_->resizeRowsToContents();
    UpdateStatusBar();
}

void TGridView::CloudBtnClick() {
    ReadAllRows();
    if (model_->rowCount() == 0) return;
    main_.wordFreqDlg();
    WordFreqFrm::GridColumnsToWordCloud(grid_, rows_.variable(), QString());
    const QString words = WordFreqFrm::AddToGridFilter;
    if (words.isEmpty()) return;
    QComboBox* expression = filterDlg_->SearchExpression;
    expression->setCurrentText(CloudWordsFilter(FilterBtn->isChecked(), expression->currentText(), words));
    FilterBtn->setChecked(true);
    filterDlg_->isTextFilter->setChecked(true);
    filterDlg_->isCaseSensitive->setChecked(false);
    ApplyFilter();
    GridFilterForAll = true;
    UpdateButtons();
}

void TGridView::RemoveFilter() {
    busy_ = true;
    FilterBtn->setEnabled(false);
    rows_.RemoveHighlighting();
    model_->Refresh(false);
    if (QLabel* p = main_.statusPanel(0))
        p->setText(rows_.Loaded() > 0 ? QString::asprintf("  %d documents", rows_.Loaded()) : QString());
    FilterBtn->setEnabled(true);
    busy_ = false;
}

void TGridView::SettingsDlgClick() {
    if (runDialog(optionsDlg_) != QDialog::Accepted) return;
    const int length = optionsDlg_->MaxLength();
    if (length != gridMaxTextLength_) {
        gridMaxTextLength_ = length;
        LoadGrid(true);
    }
    UpdateButtons();
}

// --- Sorting -----------------------------------------------------------------------------------

void TGridView::runSort(int kind) {
    ReadAllRows();
    if (rows_.Loaded() == 0) return;
    const bool filtered = model_->rowFilter();
    TAdsTable* t = ActiveCaseTable();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        BulkPass pass(main_, t);
        std::unique_ptr<TableGridSource> source = t ? std::make_unique<TableGridSource>(main_, *t) : nullptr;
        rows_.Sort(kind, optionsDlg_->isIgnoreNonAlpha->isChecked(), source.get());
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    QApplication::restoreOverrideCursor();
    model_->Refresh(filtered);
    for (int c = 3; c <= 6; ++c) grid_->setColumnHidden(c, true);
    ResizeVisibleRows(true);
    SelectDataGridRow();
}

void TGridView::AlphabeticalClick() {
    runSort(2);
}
void TGridView::TextlengthClick() {
    runSort(3);
}
void TGridView::Numberofcodes2Click() {
    runSort(4);
}
void TGridView::Recordnumber1Click() {
    runSort(5);
}

// --- Coding ------------------------------------------------------------------------------------

QVector<std::pair<QString, QString>> TGridView::SelectedQuotes() const {
    QVector<std::pair<QString, QString>> out;
    auto& rows = const_cast<GridViewFrm::TGridRows&>(rows_);
    for (int v = 0; v < model_->rowCount(); ++v) {
        if (!grid_->selectionModel()->isRowSelected(v, QModelIndex())) continue;
        const int r = model_->RowAt(v);
        if (r < 0 || r >= int(rows.rows().size())) continue;
        const GridViewFrm::GridRow& row = rows.At(r);
        if (row.empty) continue;
        out.append({row.desc, row.plain.isEmpty() ? row.text : row.plain});
    }
    return out;
}

std::vector<int> TGridView::selectedRowIndexes() const {
    std::vector<int> out;
    for (const QModelIndex& i : grid_->selectionModel()->selectedRows()) out.push_back(model_->RowAt(i.row()));
    if (out.empty() && grid_->currentIndex().isValid()) out.push_back(model_->RowAt(grid_->currentIndex().row()));
    // The order of record positions as text, as the coding pass takes them.
    std::sort(out.begin(), out.end(), [](int a, int b) { return QString::number(a) < QString::number(b); });
    return out;
}

void TGridView::restoreSelection(const std::vector<int>& rowIndexes) {
    grid_->clearSelection();
    for (int i : rowIndexes) {
        const int v = model_->ViewRowOf(i);
        if (v >= 0) grid_->selectionModel()->select(model_->index(v, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TGridView::ApplyCodeToRow(const QString& code, int rowIndex, bool multiple) {
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0 || rowIndex >= int(rows_.rows().size())) return;
    GridRow& row = rows_.At(rowIndex);
    if (row.empty) return;
    if (t->AdsGetRecordNum() != row.record) t->AdsGotoRecord(row.record);
    richtext::RichText editor;
    MainUnit::LoadDocument(*t, rows_.variable(), editor);
    editor.SelectAll();
    const QString name = MainUnit::NewCodingName(code, main_.currentUser());
    if (!MainUnit::AddBookmark(editor, name)) return;
    MainUnit::StoreDocument(*t, rows_.variable(), editor);
    KMisc::ProjectModified = true;
    const QString key = MainUnit::GetRKey(name).section(u'-', 0, 0);
    const QString plainCode = MainUnit::CodeOfName(name);
    if (multiple) {
        autocodeList_ << key;
        return;
    }
    if (main_.casesPane().keepLog)
        main_.casesPane().keepLog(QStringLiteral("KMC"),
                                  QStringLiteral("<B>Code: </B>") + plainCode + QStringLiteral("\r\n<B>Case: </B>") + row.desc,
                                  key + u'\t' + QString::number(row.record) + u'\t' + rows_.variable(), 7);
    UpdateCurrentCodeMarks(rowIndex + 1);
}

void TGridView::ApplyCodeToRows(const QString& code, bool toAll) {
    if (toAll) ReadAllRows();
    if (code.isEmpty() || rows_.Loaded() == 0) return;
    // Only rich-text documents hold codings; a plain memo would lose them when stored.
    TAdsTable* table = ActiveCaseTable();
    if (!table || MainUnit::KindOfDocVar(*table, rows_.variable()) != MainUnit::DocVarKind::Document) return;
    // Edits in the document view are stored before the documents are coded underneath it.
    main_.casesPane().SaveModifications();
    const int top = grid_->rowAt(0);
    const std::vector<int> selected = selectedRowIndexes();
    TAdsTable* t = ActiveCaseTable();
    try {
        BulkPass pass(main_, t);
        if (toAll) {
            for (int v = 0; v < model_->rowCount(); ++v) ApplyCodeToRow(code, model_->RowAt(v), true);
        } else {
            for (int i : selected) ApplyCodeToRow(code, i, false);
        }
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    restoreSelection(selected);
    if (top >= 0) grid_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    if (toAll) UpdateCodeMarks(false);
    // The document view shows the stored text again, with the new codings.
    main_.casesPane().ReadRecord(false, false, true);
    main_.AskForSaving();
}

void TGridView::CodeBtnClick() {
    ApplyCodeToRows(chosenCode(), false);
}

void TGridView::codeallbtnClick() {
    const QString code = chosenCode();
    if (code.isEmpty()) return;
    ApplyCodeToRows(code, true);
    if (main_.casesPane().keepLog)
        main_.casesPane().keepLog(QStringLiteral("KHA"),
                                  QStringLiteral("<B>Code: </B>") + code + QStringLiteral("\r\n<B>Number: </B>") +
                                      QString::number(autocodeList_.size()),
                                  autocodeList_.join(QStringLiteral("\r\n")) + u'\t' + rows_.variable(), 7);
    autocodeList_.clear();
}

void TGridView::UpdateCodeMarks(bool) {
    if (!gridViewMode_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    const CodeMarkLists lists = codeMarkLists();
    // Rows not read yet take their marks from these lists when they are read.
    rows_.SetLists(lists);
    {
        BulkPass pass(main_, t);
        TableGridSource source(main_, *t);
        for (GridRow& row : rows_.rows()) {
            if (!row.read || row.empty) continue;
            t->AdsGotoRecord(row.record);
            row.marks = CodeMarkString(source.visibleCodings(storedValue(*t, rows_.variable())), lists);
        }
    }
    model_->Refresh(model_->rowFilter());
    updateStatusbar2();
    UpdateButtons();
}

void TGridView::UpdateCurrentCodeMarks(int rowNo) {
    int rowIndex = rowNo > 0 ? rowNo - 1 : model_->RowAt(grid_->currentIndex().row());
    TAdsTable* t = ActiveCaseTable();
    if (!t || rowIndex < 0 || rowIndex >= int(rows_.rows().size())) return;
    GridRow& row = rows_.At(rowIndex);
    if (row.empty) return;
    const CodeMarkLists lists = codeMarkLists();
    {
        BulkPass pass(main_, t);
        if (t->AdsGetRecordNum() != row.record) t->AdsGotoRecord(row.record);
        TableGridSource source(main_, *t);
        row.marks = CodeMarkString(source.visibleCodings(storedValue(*t, rows_.variable())), lists);
    }
    const int v = model_->ViewRowOf(rowIndex);
    if (v >= 0) model_->CellChanged(v, 2);
    updateStatusbar2();
    UpdateButtons();
}

void TGridView::UpdateCasedescs(bool currentOnly) {
    TAdsTable* t = ActiveCaseTable();
    if (!t) return;
    if (currentOnly) {
        const int r = model_->RowAt(grid_->currentIndex().row());
        if (r >= 0) rows_.At(r).desc = main_.casesPane().GetDesc();
    } else {
        BulkPass pass(main_, t);
        for (GridRow& row : rows_.rows()) {
            // A row not read yet reads its description when it is.
            if (!row.read || row.empty) continue;
            t->AdsGotoRecord(row.record);
            row.desc = main_.casesPane().GetDesc();
        }
    }
    model_->Refresh(model_->rowFilter());
}

void TGridView::DelBtnClick() {
    rows_.RemoveRows(selectedRowIndexes());
    model_->Refresh(true);
    grid_->clearSelection();
    UpdateStatusBar();
    ResizeVisibleRows(true);
    UpdateButtons();
}

void TGridView::PopulatePopupMenu(QMenu* menu, const QString& prefix) {
    menu->clear();
    QStringList names = main_.casesPane().memo()->Memo().BookmarkList();
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    std::map<QString, int> counts;
    for (const QString& name : names) ++counts[MainUnit::CodeOfName(name)];
    for (const auto& [code, count] : counts) {
        const QString caption = prefix + code + (count >= 2 ? QStringLiteral("...") : QString());
        QAction* a = menu->addAction(caption);
        a->setObjectName(prefix.trimmed() + u'_' + code);
        connect(a, &QAction::triggered, this, [this, caption, prefix] { RemoveOrMemo(caption, prefix); });
    }
}

void TGridView::RemoveOrMemo(const QString& caption, const QString& prefix) {
    QString code = caption.mid(prefix.size()).remove(u'&').trimmed();
    const bool several = code.endsWith(QLatin1String("..."));
    if (several) code.chop(3);
    QStringList names = main_.casesPane().memo()->Memo().BookmarkList();
    MainUnit::CheckCodeListAccess(names, KMisc::UserRights, main_.currentUser());
    QStringList ofCode;
    for (const QString& name : names)
        if (name.startsWith(code + u':')) ofCode << name;
    if (ofCode.isEmpty()) return;
    const QString name = several && chooseCoding ? chooseCoding(ofCode) : ofCode.first();
    if (name.isEmpty()) return;
    MainUnit::CurrentGCodeS = name;
    main_.coding().RefreshMarks(true);
    MainUnit::CurrentGCodeS = name;
    if (prefix.startsWith(QLatin1String("Remove"))) {
        MainUnit::WritableScope writable(main_.casesPane().memo()->Memo());
        main_.coding().Deletebookmark1Click();
    } else {
        main_.coding().EdMemoClick();
    }
    main_.casesPane().SaveModifications();
    UpdateCurrentCodeMarks(0);
}

bool TGridView::DragOver(int viewRow, int itemState) const {
    return viewRow >= 0 && viewRow < model_->rowCount() && itemState >= 2 && itemState <= 4;
}

void TGridView::DragDrop(int viewRow, const QString& code) {
    if (viewRow < 0 || viewRow >= model_->rowCount()) return;
    const bool onSelected = grid_->selectionModel()->isRowSelected(viewRow, QModelIndex());
    if (!onSelected) {
        const int top = grid_->rowAt(0);
        grid_->clearSelection();
        grid_->selectRow(viewRow);
        grid_->setCurrentIndex(model_->index(viewRow, 0));
        if (top >= 0) grid_->scrollTo(model_->index(top, 0), QAbstractItemView::PositionAtTop);
    }
    ApplyCodeToRows(code, false);
}

bool TGridView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDragMoveEvent*>(event);
            const int row = grid_->rowAt(e->position().toPoint().y());
            QTreeWidget* tree = main_.coding().codeList();
            QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
            const bool ok = e->mimeData() && e->mimeData()->hasFormat(TDocumentCoding::CodeMimeType()) && item &&
                            DragOver(row, item->data(0, Qt::UserRole).toInt());
            if (ok) e->acceptProposedAction();
            else e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            const int row = grid_->rowAt(e->position().toPoint().y());
            QTreeWidget* tree = main_.coding().codeList();
            QTreeWidgetItem* item = tree ? tree->currentItem() : nullptr;
            if (item && DragOver(row, item->data(0, Qt::UserRole).toInt())) {
                e->acceptProposedAction();
                DragDrop(row, item->text(0));
            }
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            auto* e = static_cast<QMouseEvent*>(event);
            // Rows leave the grid to the left, towards the code tree.
            if (e->buttons() != Qt::NoButton && e->position().x() < -3 && !rowsDragging_ &&
                grid_->selectionModel()->hasSelection()) {
                startRowsDrag();
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            rowsDragging_ = false;
            ScrollTimer->start();
        }
        if (event->type() == QEvent::Resize || event->type() == QEvent::Wheel) ResizeVisibleRows(false);
    }
    return QWidget::eventFilter(watched, event);
}

QString TGridView::RowsMimeType() {
    return QStringLiteral("application/x-korvadel-grid-rows");
}

void TGridView::startRowsDrag() {
    auto data = std::make_unique<QMimeData>();
    data->setData(RowsMimeType(), QByteArray::number(grid_->selectionModel()->selectedRows().size()));
    rowsDragging_ = true;
    if (runRowsDrag) {
        runRowsDrag(*data);
    } else {
        auto* drag = new QDrag(grid_);
        drag->setMimeData(data.release());
        drag->exec(Qt::CopyAction);
    }
    rowsDragging_ = false;
}

void TGridView::ScrollTimerTimer() {
    const QModelIndex current = grid_->currentIndex();
    const QRect r = current.isValid() ? grid_->visualRect(model_->index(current.row(), 0)) : QRect();
    const int height = grid_->viewport()->height();
    // Entirely in view, above it, or as tall as the view: scrolling down shows no more of it.
    if (!r.isValid() || r.top() <= 0 || r.bottom() < height) {
        ScrollTimer->stop();
        return;
    }
    QScrollBar* bar = grid_->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(before + 1);
    if (bar->value() == before) ScrollTimer->stop();
}

void TGridView::SpeedButton4Click() {
    if (!main_.project().isOpen() || !main_.canEditCodebook()) return;
    const QString name = main_.DefineNewCode(this, [this](QDialog* d) { return runDialog(d); });
    if (name.isEmpty()) return;
    refreshCodeBox();
    CodeList2->setCurrentIndex(CodeList2->findText(name, Qt::MatchExactly));
    UpdateButtons();
}

QString TGridView::GetSelectedText() const {
    QStringList texts;
    for (const auto& quote : SelectedQuotes()) texts << quote.second;
    return ExampleText(texts);
}

void TGridView::FindSimilarClick(int unit, bool runNow) {
    const QString example = GetSelectedText();
    if (example.trimmed().isEmpty()) return;
    main_.FindSimilarText(example, unit, runNow);
}

void TGridView::UpdateCurrentCase() {
    // Rows kept from an earlier showing are not in view, and a pass over them is under way
    // while busy.
    if (!gridViewMode_ || busy_) return;
    const int r = model_->RowAt(grid_->currentIndex().row());
    if (r < 0) return;
    GridRow& row = rows_.At(r);
    if (FilterBtn->isChecked() && !row.plain.isEmpty()) {
        row.text = row.plain;
    } else {
        const QString text = main_.casesPane().memo()->Memo().Text();
        if (!text.trimmed().isEmpty()) row.text = SnipText(text, gridMaxTextLength_);
    }
    model_->CellChanged(grid_->currentIndex().row(), 1);
    UpdateCurrentCodeMarks(r + 1);
}

void TGridView::TheMemoSaveData(const QString& viewText) {
    if (!gridViewMode_ || !isVisible() || busy_) return;
    TAdsTable* t = ActiveCaseTable();
    if (!t || t->IsEmpty()) return;
    const quint32 record = t->AdsGetRecordNum();
    std::vector<GridRow>& all = rows_.rows();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].record != record) continue;
        // Read first, so that a later read does not undo the edit.
        if (rows_.At(int(i)).empty) return;
        const QString cell = WideSnipText(viewText, gridMaxTextLength_);
        if (all[i].text == cell) return;
        all[i].text = cell;
        // The edit replaces what the filter highlighted.
        all[i].plain.clear();
        const int v = model_->ViewRowOf(int(i));
        if (v >= 0) {
            model_->CellChanged(v, 1);
            lastTop_ = -1;
            ResizeVisibleRows(true);
        }
        return;
    }
}

// --- Mode --------------------------------------------------------------------------------------

void TGridView::SetGridViewEnableMode(bool value) {
    gridViewEnabled_ = value;
    grid_->setEnabled(value);
    topPanel_->setEnabled(value);
    for (QToolButton* b : topPanel_->findChildren<QToolButton*>()) b->setVisible(value && (b != ReapplyFilterBtn || FilterBtn->isChecked()));
    codeLabel_->setVisible(value);
    CodeList2->setVisible(value);
    QPalette p = grid_->palette();
    p.setColor(QPalette::Text, value ? Qt::black : QColor(192, 192, 192));
    grid_->setPalette(p);
    if (value && gridViewMode_ && !rows_.Complete()) ReadTimer->start();
}

void TGridView::DisableGridView() {
    if (!gridViewMode_ || !gridViewEnabled_) return;
    SetGridViewEnableMode(false);
}

void TGridView::EnableGridView() {
    if (!gridViewMode_ || gridViewEnabled_) return;
    SetGridViewEnableMode(true);
    if (main_.casesPane().shownVariable() != rows_.variable()) LoadGrid(true);
    TAdsTable* t = ActiveCaseTable();
    if (t && !t->IsEmpty()) main_.casesPane().MoveToRecord(t->AdsGetRecordNum());
    SelectDataGridRow();
}

void TGridView::AttachBoth() {
    auto* splitter = main_.findChild<QSplitter*>(QStringLiteral("DocSplitter"));
    if (splitter && parentWidget() != splitter) splitter->insertWidget(0, this);
    show();
    if (splitter) {
        const int h = splitter->height();
        splitter->setSizes({int(std::lround(h * 2.0 / 3.0)), h - int(std::lround(h * 2.0 / 3.0))});
    }
    gridViewMode_ = true;
    if (QAction* edit = main_.menuItem(QStringLiteral("EditMenu"))) edit->setVisible(true);
}

void TGridView::Detach() {
    gridViewMode_ = false;
    hide();
    ReadTimer->stop();
    rows_.Clear();
    lazy_.reset();
    model_->Refresh(false);
    FilterBtn->setChecked(false);
    GridFilterForAll = false;
    if (QAction* edit = main_.menuItem(QStringLiteral("EditMenu"))) edit->setVisible(true);
}
