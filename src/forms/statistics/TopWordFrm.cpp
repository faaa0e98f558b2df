/*
 * Shows the codes that stand out in each group as a coloured table and lets the user chart,
 * retrieve, remove, copy, save or print them. Data moves in steps: the residual grid in agrid_
 * gives lists_ under the sensitivity setting, these give layout_ under the kind, count and
 * orientation, and layout_ fills the table widget. DisplayTable runs all the steps, while
 * DisplayWordGrid repeats only the last two. The highlighted code is kept as text in selected_,
 * which also governs the buttons. Charts and retrieval are passed on to the owning crosstab
 * dialog.
 */
#include "forms/statistics/TopWordFrm.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QColor>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/KMiscOptions.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/statistics/CodeFreqFrm.h"

using namespace TopWords;

namespace {
const QString kTopWordSection = QStringLiteral("TOPWORDS");

// Grey rules between the groups instead of a full grid: groups as columns get rules on their
// sides and under the last row; groups as rows get one under each group and right of the last
// column.
class BorderDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the dialog and not a copy of its layout, so each paint follows the
    // current layout, orientation and kind.
    BorderDelegate(const TTopWordsDlg& dlg, QObject* parent) : QStyledItemDelegate(parent), dlg_(dlg) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        const TopWords::Layout& l = dlg_.layout();
        const int r = index.row(), c = index.column();
        const QRect rect = option.rect;
        p->save();
        p->setPen(QPen(QColor(128, 128, 128), 1));
        if (!dlg_.flipped()) {
            // Heading rows get no side rules in this orientation; only the rows of codes do.
            if (r >= l.fixedRows) {
                p->drawLine(rect.topLeft(), rect.bottomLeft());
                p->drawLine(rect.topRight(), rect.bottomRight());
                if (r == l.rows - 1) p->drawLine(rect.bottomLeft(), rect.bottomRight());
            }
        } else if (c >= l.fixedCols) {
            // With both kinds shown, only odd rows get a rule beneath them, so rows 0 and 1 read
            // as one block and rows 2 and 3 as the next. With a single kind, each row is closed by
            // its own rule.
            if (dlg_.displayKind() != TopWords::dkBoth || r % 2 == 1) p->drawLine(rect.bottomLeft(), rect.bottomRight());
            if (c == l.cols - 1) p->drawLine(rect.topRight(), rect.bottomRight());
        }
        p->restore();
    }

private:
    const TTopWordsDlg& dlg_;
};

// Stands in selected_ for "nothing highlighted". It is not an empty string, so the text of an
// empty cell never equals it.
const QString kNoSelection = QStringLiteral("ABCXYZ");
// Indexed by the display kind, so the order must match both the menu items built in the
// constructor and the values 0 to 2 stored in the settings.
const QStringList kKindWords{QStringLiteral("most"), QStringLiteral("least"), QStringLiteral("most & least")};
}  // namespace

// The owner is held by reference and must outlive the dialog. Widgets are made first, then
// connected, and the stored settings are applied last; creating_ stays true until then, so no grid
// is drawn before there is a complete state to draw from.
TTopWordsDlg::TTopWordsDlg(TCodeFreqDlg& owner, QWidget* parent) : QDialog(parent), owner_(owner) {
    setObjectName(QStringLiteral("TopWordsDlg"));
    setWindowTitle(QStringLiteral("Deviation Table"));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    auto* sentence = new QHBoxLayout;
    sentence->addWidget(new QLabel(QStringLiteral("Show up to:"), this));
    NbWords = new QSpinBox(this);
    NbWords->setObjectName(QStringLiteral("NbWords"));
    NbWords->setRange(0, 20);
    sentence->addWidget(NbWords);
    sentence->addWidget(new QLabel(QStringLiteral("codes"), this));
    KindBtn = new QToolButton(this);
    KindBtn->setObjectName(QStringLiteral("KindBtn"));
    KindBtn->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(KindBtn);
    // The doubled ampersand is Qt's escape for a literal one; a single one would mark a shortcut
    // key. An item's position in this list is the kind passed to SetDisplayKind.
    const QStringList items{QStringLiteral("Most"), QStringLiteral("Least"), QStringLiteral("Most && Least")};
    for (int i = 0; i < items.size(); ++i)
        connect(menu->addAction(items[i]), &QAction::triggered, this, [this, i] { SetDisplayKind(i); });
    KindBtn->setMenu(menu);
    sentence->addWidget(KindBtn);
    sentence->addWidget(new QLabel(QStringLiteral("characteristic"), this));
    sentence->addSpacing(20);
    sentence->addWidget(new QLabel(QStringLiteral("Sensitivity:"), this));
    CriteriaLevel = new QSlider(Qt::Horizontal, this);
    CriteriaLevel->setObjectName(QStringLiteral("CriteriaLevel"));
    CriteriaLevel->setRange(50, 200);
    CriteriaLevel->setValue(150);
    CriteriaLevel->setToolTip(QStringLiteral("Increase sensitivity to display more codes"));
    sentence->addWidget(CriteriaLevel);
    sentence->addStretch();
    top->addLayout(sentence);

    WGrid = new QTableWidget(this);
    WGrid->setObjectName(QStringLiteral("WGrid"));
    WGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    WGrid->horizontalHeader()->hide();
    WGrid->verticalHeader()->hide();
    WGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The built-in grid is off because the delegate draws the rules between groups.
    WGrid->setShowGrid(false);
    WGrid->setItemDelegate(new BorderDelegate(*this, WGrid));
    top->addWidget(WGrid, 1);

    auto* buttons = new QHBoxLayout;
    ChartBtn = new QPushButton(QStringLiteral("Chart selected rows"), this);
    RemoveBtn = new QPushButton(QStringLiteral("Remove"), this);
    RetrieveBtn = new QPushButton(QStringLiteral("Retrieved associated coded segments"), this);
    FlipBtn = new QPushButton(QStringLiteral("Flip table"), this);
    FontBtn = new QPushButton(QStringLiteral("Change font "), this);
    FontBtn->setObjectName(QStringLiteral("FontBtn"));
    CopyBtn = new QPushButton(QStringLiteral("Copy to clipboard"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
    ReportBtn = new QPushButton(QStringLiteral("Append table to report"), this);
    ReportBtn->setObjectName(QStringLiteral("ReportBtn"));
    SaveBtn = new QPushButton(QStringLiteral("Save crosstab"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    PrintBtn = new QPushButton(QStringLiteral("Print crosstab"), this);
    PrintBtn->setObjectName(QStringLiteral("PrintBtn"));
    CopyMenu = new QMenu(QStringLiteral("Copy table"), this);
    connect(CopyMenu->addAction(QStringLiteral("as Tab Delimited")), &QAction::triggered, this, &TTopWordsDlg::CopyAsText);
    connect(CopyMenu->addAction(QStringLiteral("as HTML")), &QAction::triggered, this, &TTopWordsDlg::CopyAsHtml);
    connect(CopyMenu->addAction(QStringLiteral("as Bitmap")), &QAction::triggered, this, &TTopWordsDlg::CopyAsBitmap);
    PopupMenu = new QMenu(this);
    CodeRetrieval1 = PopupMenu->addAction(QStringLiteral("Code Retrieval..."));
    Chart1 = PopupMenu->addAction(QStringLiteral("Chart..."));
    Remove1 = PopupMenu->addAction(QStringLiteral("Remove"));
    PopupMenu->addSeparator();
    PopupMenu->addMenu(CopyMenu);
    connect(CodeRetrieval1, &QAction::triggered, this, &TTopWordsDlg::RetrieveClick);
    connect(Chart1, &QAction::triggered, this, &TTopWordsDlg::ChartClick);
    connect(Remove1, &QAction::triggered, this, &TTopWordsDlg::RemoveClick);
    connect(PopupMenu, &QMenu::aboutToShow, this, &TTopWordsDlg::PopupMenuPopup);
    // For a scrolling view such as this table the position comes in viewport coordinates, so it is
    // the viewport that maps it to the screen.
    connect(WGrid, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        PopupMenuPopup();
        PopupMenu->popup(WGrid->viewport()->mapToGlobal(pos));
    });
    connect(FontBtn, &QPushButton::clicked, this, &TTopWordsDlg::ChangeFontClick);
    connect(CopyBtn, &QPushButton::clicked, this, [this] {
        CopyMenu->popup(CopyBtn->mapToGlobal(QPoint(0, CopyBtn->height())));
    });
    connect(ReportBtn, &QPushButton::clicked, this, &TTopWordsDlg::AppendClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TTopWordsDlg::SaveClick);
    connect(PrintBtn, &QPushButton::clicked, this, &TTopWordsDlg::PrintClick);
    // Mouse presses reach the viewport and not the table widget itself, so the filter has to sit
    // there.
    WGrid->viewport()->installEventFilter(this);
    // The default chooser, which a caller may replace. It writes to the font only when the user
    // confirms, and its result tells ChangeFontClick whether to go on.
    chooseFont = [this](QFont& f) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, f, this);
        if (ok) f = chosen;
        return ok;
    };
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {ChartBtn, RemoveBtn, RetrieveBtn, FlipBtn, FontBtn, CopyBtn, ReportBtn, SaveBtn, PrintBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(close);
    top->addLayout(buttons);

    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(FlipBtn, &QPushButton::clicked, this, &TTopWordsDlg::FlipClick);
    connect(ChartBtn, &QPushButton::clicked, this, &TTopWordsDlg::ChartClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TTopWordsDlg::RemoveClick);
    connect(RetrieveBtn, &QPushButton::clicked, this, &TTopWordsDlg::RetrieveClick);
    connect(CriteriaLevel, &QSlider::valueChanged, this, [this] { DisplayTable(); });
    connect(NbWords, &QSpinBox::valueChanged, this, [this](int v) {
        // Zero is replaced by 10, or by the maximum if that is lower. setValue emits valueChanged
        // again with the new number, and that nested call redraws the grid, so this one returns.
        if (v == 0) {
            NbWords->setValue(10);
            return;
        }
        DisplayWordGrid();
    });
    // Both signals are needed: a click on the cell that is already current changes no current
    // cell, and moving by keyboard makes no click. When a click on a code fires both, the second
    // finds the code already selected and does nothing.
    connect(WGrid, &QTableWidget::cellClicked, this, &TTopWordsDlg::cellSelected);
    connect(WGrid, &QTableWidget::currentCellChanged, this, [this](int r, int c) { cellSelected(r, c); });

    // Built-in settings first, then the stored ones.
    kind_ = KMisc::GetProgramOption(kTopWordSection, QStringLiteral("DISPLAY"), 2);
    // The value indexes kKindWords below, so a stored number outside 0 to 2 must be replaced
    // first.
    if (kind_ < 0 || kind_ > 2) kind_ = dkBoth;
    const int n = KMisc::GetProgramOption(kTopWordSection, QStringLiteral("NB WORDS"), 20);
    colors_ = KMisc::GetProgramOption(kTopWordSection, QStringLiteral("COLOR"), true);
    flipped_ = KMisc::GetProgramOption(kTopWordSection, QStringLiteral("ORIENTATION"), false);
    QFont font(KMisc::GetProgramOption(kTopWordSection, QStringLiteral("FONT NAME"), QStringLiteral("Tahoma")),
               KMisc::GetProgramOption(kTopWordSection, QStringLiteral("FONT SIZE"), 9));
    WGrid->setFont(font);
    QFont header = font;
    header.setBold(true);
    WGrid->horizontalHeader()->setFont(header);
    NbWords->blockSignals(true);
    // The maximum is raised before the value is set, because the spin box cuts a value down to its
    // range: a stored 35 needs a maximum of 35 to survive. A stored count of zero or less becomes
    // 20.
    NbWords->setMaximum(std::max(n, 20));
    NbWords->setValue(n > 0 ? n : 20);
    NbWords->blockSignals(false);
    KindBtn->setText(kKindWords[kind_]);
    selected_ = kNoSelection;
    creating_ = false;
}

// Settings are saved when the dialog is destroyed, however it was closed. The keys must match
// those the constructor reads.
TTopWordsDlg::~TTopWordsDlg() {
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("DISPLAY"), kind_);
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("NB WORDS"), NbWords->value());
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("COLOR"), colors_);
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("ORIENTATION"), flipped_);
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("FONT NAME"), WGrid->font().family());
    KMisc::SetProgramOption(kTopWordSection, QStringLiteral("FONT SIZE"), WGrid->font().pointSize());
}

// Replaces the data and forgets the highlight, since a code selected in the former grid may not
// occur in the new one.
void TTopWordsDlg::Load(const QVector<QStringList>& residualGrid, int groups) {
    agrid_ = residualGrid;
    groups_ = groups;
    selected_ = kNoSelection;
    DisplayTable();
}

// When execDialog is set it runs in place of exec(), so the loaded dialog can be driven without a
// modal loop.
int TTopWordsDlg::Execute(const QVector<QStringList>& residualGrid, int groups) {
    Load(residualGrid, groups);
    return execDialog ? execDialog(this) : exec();
}

// Rebuilds from the lists on, as needed after a change of data, sensitivity or kind. The lists
// must come first, because the spin box maximum is worked out from them.
void TTopWordsDlg::DisplayTable() {
    lists_ = BuildLists(agrid_, groups_, CriteriaLevel->value());
    const int max = std::max(5, SpinMaximum(lists_, kind_, false));
    // Lowering the maximum can cut the value, which would emit valueChanged and draw the grid an
    // extra time; the draw below reads the adjusted value anyway.
    NbWords->blockSignals(true);
    NbWords->setMaximum(max);
    NbWords->blockSignals(false);
    DisplayWordGrid();
    CheckButtons();
}

// Lays out the present lists again without recomputing them, which is enough after a change of
// count, orientation, highlight or font. Every call replaces all the items, so pointers to cells
// must not be kept across it.
void TTopWordsDlg::DisplayWordGrid() {
    if (creating_) return;
    layout_ = TopWords::DisplayWordGrid(agrid_, lists_, groups_, kind_, NbWords->value(), flipped_);
    WGrid->clear();
    // Merged cells belong to the previous layout and would cover wrong cells in the new one.
    WGrid->clearSpans();
    WGrid->setRowCount(layout_.rows);
    WGrid->setColumnCount(layout_.cols);
    QFont bold = WGrid->font();
    bold.setBold(true);
    for (int r = 0; r < layout_.rows; ++r)
        for (int c = 0; c < layout_.cols; ++c) {
            auto* item = new QTableWidgetItem(layout_.cells[r][c]);
            item->setTextAlignment(Qt::AlignCenter);
            const bool fixed = r < layout_.fixedRows || c < layout_.fixedCols;
            if (fixed) {
                item->setFont(bold);
                // Headings cannot be selected, which keeps the selection on the cells that hold
                // codes.
                item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
            } else {
                const int kind = layout_.kinds[r][c];
                if (colors_) item->setForeground(kind == ckMost ? QColor(0, 155, 0) : QColor(191, 0, 0));
                // The comparison is by text, so a code listed under several groups is highlighted
                // in each of them, in the green or red of its kind there.
                if (!item->text().isEmpty() && item->text() == selected_) {
                    item->setBackground(kind == ckMost ? QColor(206, 255, 206) : QColor(255, 204, 204));
                    item->setFont(bold);
                }
            }
            // The table takes ownership of the item and deletes it when it is next cleared.
            WGrid->setItem(r, c, item);
        }
    for (const Span& s : layout_.spans) WGrid->setSpan(s.row, s.col, s.rowSpan, s.colSpan);
    WGrid->resizeColumnsToContents();
}

// The lists hold for every kind, but the spin box maximum depends on it, so the full DisplayTable
// is run and not just the grid.
void TTopWordsDlg::SetDisplayKind(int kind) {
    kind_ = kind;
    KindBtn->setText(kKindWords.value(kind));
    selected_ = kNoSelection;
    DisplayTable();
    WGrid->setFocus();
}

void TTopWordsDlg::FlipClick() {
    flipped_ = !flipped_;
    DisplayWordGrid();
}

void TTopWordsDlg::cellSelected(int row, int column) {
    // The position can be -1 when no cell is current, and it must lie inside the layout before the
    // cells are indexed.
    if (row < 0 || column < 0 || row >= layout_.rows || column >= layout_.cols) return;
    if (row < layout_.fixedRows || column < layout_.fixedCols) return;
    const QString text = layout_.cells[row][column];
    if (text == selected_) return;
    // Choosing an empty cell removes the highlight.
    selected_ = text.isEmpty() ? kNoSelection : text;
    // Redrawing clears the table and with it the current cell, so the position is noted before and
    // put back after. Signals are blocked while it is put back, or currentCellChanged would enter
    // this method again.
    const int r = WGrid->currentRow(), c = WGrid->currentColumn();
    DisplayWordGrid();
    WGrid->blockSignals(true);
    WGrid->setCurrentCell(r, c);
    WGrid->blockSignals(false);
    CheckButtons();
}

void TTopWordsDlg::CheckButtons() {
    // At least 5 is always allowed: a SpinMaximum of 3 gives 5, while 12 gives 12 and brings a
    // value of 20 down to 12.
    const int max = std::max(5, SpinMaximum(lists_, kind_, false));
    NbWords->blockSignals(true);
    NbWords->setMaximum(max);
    if (NbWords->value() > max) NbWords->setValue(max);
    NbWords->blockSignals(false);
    const bool any = selected_ != kNoSelection;
    ChartBtn->setEnabled(any);
    RemoveBtn->setEnabled(any);
    RetrieveBtn->setEnabled(any);
    RemoveBtn->setText(any ? QStringLiteral("Remove ") + selected_ : QStringLiteral("Remove"));
}

void TTopWordsDlg::RemoveClick() {
    if (selected_ == kNoSelection) return;
    // The other codes keep their places: the lists are not rebuilt.
    RemoveCode(agrid_, lists_, selected_);
    // Reset only after RemoveCode has used the name, and before CheckButtons, which then disables
    // the buttons that need a code.
    selected_ = kNoSelection;
    DisplayWordGrid();
    CheckButtons();
}

// Works from the current cell and not from selected_, because the same code can stand under
// several groups and only the position tells which one is meant.
void TTopWordsDlg::RetrieveClick() {
    const int row = WGrid->currentRow(), column = WGrid->currentColumn();
    if (row < 0 || column < 0 || row >= layout_.groupOf.size() || column >= layout_.groupOf[row].size()) return;
    // Groups count from 0 but the first column of the grid's header row is not a group, so group 2
    // takes its header from index 3. A negative group marks a cell that belongs to none.
    const int group = layout_.groupOf[row][column];
    const QString code = layout_.cells[row][column];
    if (group < 0 || code.isEmpty()) return;
    // The code in the cases of the cell's group, the crosstab's column of the same header.
    owner_.ShowHits(owner_.CodesOfRow(code), {owner_.ColumnKey(agrid_.value(0).value(group + 1))});
    raise();
}

void TTopWordsDlg::ChartClick() {
    if (selected_ == kNoSelection) return;
    // The chart is made from whole rows selected in the owner's crosstab, so cell selection is
    // switched off before the rows are picked and the former mode is restored once the chart call
    // returns.
    const bool cells = CodeFreqFrm::CellSelectMode;
    owner_.SetCellSelectMode(false);
    owner_.selectRowsNamed(selected_);
    owner_.ChartBtnClick(this);
    owner_.SetCellSelectMode(cells);
    raise();
}

void TTopWordsDlg::clearHighlight() {
    selected_ = kNoSelection;
    DisplayWordGrid();
    CheckButtons();
}

bool TTopWordsDlg::eventFilter(QObject* watched, QEvent* event) {
    // A click beside every cell drops the highlight.
    if (watched == WGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!WGrid->indexAt(mouse->position().toPoint()).isValid()) {
            // With signals blocked, moving the current cell does not reach cellSelected, and
            // clearHighlight does the single redraw.
            WGrid->blockSignals(true);
            WGrid->setCurrentCell(0, 0);
            WGrid->blockSignals(false);
            clearHighlight();
            // The press is consumed here, so the table does not handle it as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TTopWordsDlg::PopupMenuPopup() {
    const int r = WGrid->currentRow(), c = WGrid->currentColumn();
    // The range tests come before the cell is read, so a missing current cell (-1) or one beyond
    // the layout ends the test early.
    const bool onCode = r >= layout_.fixedRows && c >= layout_.fixedCols && r < layout_.rows && c < layout_.cols &&
                        !layout_.cells[r][c].isEmpty();
    CodeRetrieval1->setEnabled(onCode);
    Chart1->setEnabled(onCode);
    Remove1->setEnabled(onCode);
    Remove1->setText(QStringLiteral("Remove ") + (onCode ? layout_.cells[r][c] : QString()));
}

void TTopWordsDlg::ChangeFontClick() {
    QFont f = WGrid->font();
    if (!chooseFont || !chooseFont(f)) return;
    WGrid->setFont(f);
    f.setBold(true);
    WGrid->horizontalHeader()->setFont(f);
    // The redraw is needed because headings and the highlighted code carry their own bold copy of
    // the grid's font, and the column widths must be fitted again.
    DisplayWordGrid();
}

QString TTopWordsDlg::tableText() const {
    QString out;
    // Each row, the last included, ends in CR LF. Cells hidden under a merged label still take
    // their place between tabs, so the columns stay aligned.
    for (const QStringList& row : layout_.cells) out += row.join(u'\t') + QStringLiteral("\r\n");
    return out;
}

QString TTopWordsDlg::tableHtml() const {
    // Merged group labels span their cells; the cells they cover are left out.
    QVector<QVector<bool>> covered(layout_.rows, QVector<bool>(layout_.cols, false));
    QHash<qint64, Span> spans;
    for (const Span& s : layout_.spans) {
        // Row and column are packed into one key, the row in the upper 32 bits: row 2, column 1
        // gives 2 * 4294967296 + 1 = 8589934593. The lookup below must build it the same way.
        spans.insert(qint64(s.row) << 32 | s.col, s);
        // A label at row 0, column 1 spanning three columns marks columns 2 and 3 as covered but
        // not column 1, which carries the text. The limits keep a span from reaching past the
        // table.
        for (int r = s.row; r < s.row + s.rowSpan && r < layout_.rows; ++r)
            for (int c = s.col; c < s.col + s.colSpan && c < layout_.cols; ++c)
                if (r != s.row || c != s.col) covered[r][c] = true;
    }
    QString h = QStringLiteral("<html><body><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    for (int r = 0; r < layout_.rows; ++r) {
        h += QStringLiteral("<tr>");
        for (int c = 0; c < layout_.cols; ++c) {
            if (covered[r][c]) continue;
            const bool head = r < layout_.fixedRows || c < layout_.fixedCols;
            QString tag = head ? QStringLiteral("th") : QStringLiteral("td");
            QString attrs = QStringLiteral(" align=\"center\"");
            if (const auto s = spans.constFind(qint64(r) << 32 | c); s != spans.constEnd()) {
                if (s->rowSpan > 1) attrs += QStringLiteral(" rowspan=\"%1\"").arg(s->rowSpan);
                if (s->colSpan > 1) attrs += QStringLiteral(" colspan=\"%1\"").arg(s->colSpan);
            }
            // Escaped before the font tag is wrapped around it, so characters such as < in a code
            // show as text while the tag itself keeps working.
            QString text = layout_.cells[r][c].toHtmlEscaped();
            // The hex colours equal those of the grid: 009B00 is (0, 155, 0) and BF0000 is (191,
            // 0, 0). Passing both arguments to one arg call keeps a code containing "%1" from
            // being substituted.
            if (!head && colors_ && !text.isEmpty())
                text = QStringLiteral("<font color=\"%1\">%2</font>")
                           .arg(layout_.kinds[r][c] == ckMost ? QStringLiteral("#009B00") : QStringLiteral("#BF0000"), text);
            h += u'<' + tag + attrs + u'>' + text + QStringLiteral("</") + tag + u'>';
        }
        h += QStringLiteral("</tr>");
    }
    return h + QStringLiteral("</table></body></html>");
}

void TTopWordsDlg::CopyAsText() {
    WGrid->clearSelection();
    clearHighlight();
    QApplication::clipboard()->setText(tableText());
}

void TTopWordsDlg::CopyAsHtml() {
    WGrid->clearSelection();
    clearHighlight();
    auto* data = new QMimeData;
    data->setHtml(tableHtml());
    // Plain text goes along for programs that cannot paste HTML. The clipboard takes ownership of
    // the data object, so it is not deleted here.
    data->setText(tableText());
    QApplication::clipboard()->setMimeData(data);
}

void TTopWordsDlg::CopyAsBitmap() {
    // Must come before the grab, which paints the widget as it stands and would include the
    // highlight.
    clearHighlight();
    QApplication::clipboard()->setImage(WGrid->grab().toImage());
}

QString TTopWordsDlg::variableName() const { return owner_.variableText(); }

void TTopWordsDlg::AppendClick() { owner_.mainWindow().AppendGridToReport(QStringLiteral("Top n words"), QString(), WGrid); }

void TTopWordsDlg::SaveClick() {
    owner_.mainWindow().SaveTableToDisk(true, QStringLiteral("Deviation table for ") + variableName(), WGrid, true, true);
}

void TTopWordsDlg::PrintClick() {
    owner_.mainWindow().PrintTheGrid(QStringLiteral("Deviation Table for ") + variableName(), WGrid);
}
