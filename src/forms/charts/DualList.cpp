/*
 * Lets the user pick target items for a link diagram and tune a node and a link similarity
 * threshold, showing how many nodes and links the choice yields. Labels move between a source and
 * a destination list. Each move, level change or threshold change asks the diagram for new counts,
 * while a typed count works backwards to a threshold. Each threshold lives in a spin box and in a
 * slider counted in thousandths, and the updating_ flag keeps the two from triggering each other.
 * fill() has to load the lists and thresholds from the diagram before the dialog is of use. Apply
 * hands the destination labels, the level and both thresholds to the apply callback.
 */
#include "forms/charts/DualList.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// Default states are set before the signals are connected, so building the dialog runs none of the
// slots. The sliders start at 100 while the spin boxes still read 0; fill() brings them into step
// with the diagram.
TDualListDlg::TDualListDlg(LinkDiagram::TLinkDiagram& diagram, QWidget* parent) : QDialog(parent), d_(diagram) {
    setObjectName(QStringLiteral("DualListDlg"));
    setWindowTitle(QStringLiteral("Selection dialog"));
    setSizeGripEnabled(true);
    setMinimumSize(481, 466);
    SrcList = new QListWidget(this);
    SrcList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SrcList->setSortingEnabled(true);
    DstList = new QListWidget(this);
    DstList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    IncludeBtn = new QPushButton(QStringLiteral(">"), this);
    ExcludeBtn = new QPushButton(QStringLiteral("<"), this);
    CheckBoxTarget = new QCheckBox(QStringLiteral("Short Target Items Only"), this);
    CheckBoxTarget->setChecked(true);
    MemoSearch = new QLineEdit(QStringLiteral("Search"), this);
    auto* levels = new QGroupBox(QStringLiteral("Selection Level:"), this);
    NoLink = new QRadioButton(QStringLiteral("Target Only"), levels);
    Level1Links = new QRadioButton(QStringLiteral("Primary Links"), levels);
    Level2Links = new QRadioButton(QStringLiteral("Secondary Links"), levels);
    Level1Links->setChecked(true);
    chkBoxDirectLinks = new QCheckBox(QStringLiteral("Direct Links Only"), levels);
    auto* lv = new QVBoxLayout(levels);
    for (QWidget* w : std::initializer_list<QWidget*>{NoLink, Level1Links, Level2Links, chkBoxDirectLinks}) lv->addWidget(w);
    auto* nodeBox = new QGroupBox(QStringLiteral("Node Selection:"), this);
    SimValue = new QDoubleSpinBox(nodeBox);
    SimTrackbar = new QSlider(Qt::Horizontal, nodeBox);
    NbBlocks = new QSpinBox(nodeBox);
    auto* linkBox = new QGroupBox(QStringLiteral("Link Selection:"), this);
    SimValue2 = new QDoubleSpinBox(linkBox);
    SimTrackBar2 = new QSlider(Qt::Horizontal, linkBox);
    NbLinks = new QSpinBox(linkBox);
    for (QDoubleSpinBox* s : {SimValue, SimValue2}) {
        s->setDecimals(3);
        s->setSingleStep(0.001);
        // The spin boxes accept negative similarities, but the sliders cover 0 to 1000, so a
        // slider stands at 0 for anything below zero.
        s->setRange(-1, 1.0);
    }
    for (QSlider* t : {SimTrackbar, SimTrackBar2}) {
        t->setRange(0, 1000);
        t->setValue(100);
    }
    for (QSpinBox* n : {NbBlocks, NbLinks}) {
        n->setRange(0, 1000000);
        n->setValue(5);
    }
    auto* nf = new QFormLayout(nodeBox);
    nf->addRow(QStringLiteral("Similarity:"), SimValue);
    nf->addRow(SimTrackbar);
    nf->addRow(QStringLiteral("Number of Nodes:"), NbBlocks);
    auto* lf = new QFormLayout(linkBox);
    lf->addRow(QStringLiteral("Similarity:"), SimValue2);
    lf->addRow(SimTrackBar2);
    lf->addRow(QStringLiteral("Number of Links:"), NbLinks);
    OKBtn = new QPushButton(QStringLiteral("Apply"), this);
    // Stays disabled until RefreshButtons() finds enough destination items for the chosen level.
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("&Close"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Source List:"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Destination List:"), this), 0, 2);
    grid->addWidget(SrcList, 1, 0, 2, 1);
    grid->addWidget(IncludeBtn, 1, 1);
    grid->addWidget(ExcludeBtn, 2, 1);
    grid->addWidget(DstList, 1, 2, 2, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(levels);
    side->addWidget(nodeBox);
    side->addWidget(linkBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBoxTarget);
    buttons->addWidget(MemoSearch);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QHBoxLayout;
    top->addLayout(grid, 2);
    top->addLayout(side, 1);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addLayout(buttons);

    connect(IncludeBtn, &QPushButton::clicked, this, &TDualListDlg::IncludeBtnClick);
    connect(ExcludeBtn, &QPushButton::clicked, this, &TDualListDlg::ExcludeBtnClick);
    connect(SrcList, &QListWidget::itemDoubleClicked, this, &TDualListDlg::IncludeBtnClick);
    connect(DstList, &QListWidget::itemDoubleClicked, this, &TDualListDlg::ExcludeBtnClick);
    connect(SrcList, &QListWidget::itemSelectionChanged, this, &TDualListDlg::SetButtons);
    connect(DstList, &QListWidget::itemSelectionChanged, this, &TDualListDlg::SetButtons);
    for (QRadioButton* r : {NoLink, Level1Links, Level2Links})
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            // Changing the level toggles two radio buttons, one off and one on; reacting to the
            // one switched on handles the change once.
            if (on) RefreshButtons(r);
        });
    connect(chkBoxDirectLinks, &QCheckBox::toggled, this, [this] { RefreshButtons(chkBoxDirectLinks); });
    // Rebuilds both lists from the diagram, so moves that have not been applied are dropped.
    connect(CheckBoxTarget, &QCheckBox::toggled, this, [this] { fill(false); });
    connect(SimTrackbar, &QSlider::valueChanged, this, &TDualListDlg::SimTrackBarChange);
    connect(SimTrackBar2, &QSlider::valueChanged, this, &TDualListDlg::SimTrackBar2Change);
    connect(SimValue, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (updating_) return;
        // A typed value goes through the slider, whose slot also keeps the link threshold from
        // exceeding the node threshold: 0.25 becomes 250. That slot recounts when the slider has
        // the focus, so the recount for typing is done on the next line.
        SimTrackbar->setValue(int(std::lround(v * 1000)));
        if (SimValue->hasFocus()) UpdateInfo(SimValue);
    });
    connect(SimValue2, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (updating_) return;
        SimTrackBar2->setValue(int(std::lround(v * 1000)));
        if (SimValue2->hasFocus()) UpdateInfo(SimValue2);
    });
    // editingFinished waits for Enter or loss of focus and is not raised by setValue(), so
    // half-typed numbers and counts written by the code do not start a threshold search.
    connect(NbBlocks, &QSpinBox::editingFinished, this, [this] { setNodeCount(NbBlocks->value()); });
    connect(NbLinks, &QSpinBox::editingFinished, this, [this] { setLinkCount(NbLinks->value()); });
    connect(MemoSearch, &QLineEdit::returnPressed, this, [this] { search(MemoSearch->text()); });
    connect(OKBtn, &QPushButton::clicked, this, &TDualListDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// 0 is targets alone, 1 adds primary links and 2 secondary links; the same numbers go to the
// diagram and to the apply callback.
int TDualListDlg::level() const { return NoLink->isChecked() ? 0 : Level1Links->isChecked() ? 1 : 2; }

// Reloads lists and thresholds from the diagram. A label goes to the source list when the chosen
// destination list lacks it, so none is offered on both sides. Pass true when the dialog is
// brought up: the counts, the enabled controls and the diagram's level are then refreshed too.
void TDualListDlg::fill(bool activated) {
    // Setting the four threshold controls one by one would otherwise run their slots with some
    // values new and others old.
    updating_ = true;
    const LinkDiagram::TLabelList& dest = CheckBoxTarget->isChecked() ? d_.sel.TargetList : d_.sel.WordListPos;
    DstList->clear();
    DstList->addItems(dest.labels());
    SrcList->clear();
    for (const QString& l : d_.sel.ListOfLabels)
        if (!dest.contains(l)) SrcList->addItem(l);
    SimValue->setValue(d_.sel.BlockSimThreshold);
    SimTrackbar->setValue(int(std::lround(d_.sel.BlockSimThreshold * 1000)));
    SimValue2->setValue(d_.LinkSimThreshold);
    SimTrackBar2->setValue(int(std::lround(d_.LinkSimThreshold * 1000)));
    updating_ = false;
    SetButtons();
    if (activated) {
        SimTrackBarChange();
        UpdateInfo(SimTrackbar);
        RefreshButtons(nullptr);
    }
}

QStringList TDualListDlg::sourceItems() const {
    QStringList l;
    for (int i = 0; i < SrcList->count(); ++i) l << SrcList->item(i)->text();
    return l;
}

QStringList TDualListDlg::destinationItems() const {
    QStringList l;
    for (int i = 0; i < DstList->count(); ++i) l << DstList->item(i)->text();
    return l;
}

// Matches whole labels with case respected, unlike search(), and replaces the earlier selection.
void TDualListDlg::selectSource(const QStringList& labels) {
    SrcList->clearSelection();
    for (int i = 0; i < SrcList->count(); ++i)
        if (labels.contains(SrcList->item(i)->text())) SrcList->item(i)->setSelected(true);
}

// Moves the selected rows and then selects a neighbour, so repeated clicks walk down the list.
// With rows 1 and 3 of five selected, first is 1, three rows remain and row 1, formerly row 2,
// becomes selected. If the list is emptied, nothing is selected.
void TDualListDlg::MoveSelected(QListWidget* from, QListWidget* to) {
    int first = -1;
    for (int i = 0; i < from->count(); ++i)
        if (from->item(i)->isSelected()) {
            first = i;
            break;
        }
    QStringList moved;
    // Going backwards keeps the indexes of rows still to be visited valid after each removal;
    // prepend() restores the original order.
    for (int i = from->count() - 1; i >= 0; --i)
        if (from->item(i)->isSelected()) {
            // A taken item is ours to delete.
            std::unique_ptr<QListWidgetItem> item(from->takeItem(i));
            moved.prepend(item->text());
        }
    for (const QString& m : moved) to->addItem(m);
    if (from->count() > 0) {
        // The row may now lie past the end, as when the last row was moved, so it is limited to
        // the new last row.
        const int at = first < 0 ? 0 : std::min(first, from->count() - 1);
        from->item(at)->setSelected(true);
        from->setCurrentRow(at);
    }
    SetButtons();
}

void TDualListDlg::IncludeBtnClick() {
    MoveSelected(SrcList, DstList);
    RefreshButtons(IncludeBtn);
}

void TDualListDlg::ExcludeBtnClick() {
    MoveSelected(DstList, SrcList);
    SimTrackBarChange();
    RefreshButtons(ExcludeBtn);
}

void TDualListDlg::SetButtons() {
    IncludeBtn->setEnabled(SrcList->count() > 0 && !SrcList->selectedItems().isEmpty());
    ExcludeBtn->setEnabled(DstList->count() > 0 && !DstList->selectedItems().isEmpty());
}

// Brings the dialog into line with the current level and destination list. The level is written to
// the diagram at once, without waiting for Apply.
void TDualListDlg::RefreshButtons(QObject* control) {
    d_.DiagramLevels = level();
    const int dest = DstList->count();
    // Targets alone need at least two items to form a pair; with a link level, one item is enough
    // because its neighbours can join it.
    OKBtn->setEnabled((level() == 0 && dest >= 2) || (level() != 0 && dest >= 1));
    const bool levels = level() != 0;
    // Without linked neighbours there are no further nodes to choose, so the node controls are
    // switched off; the link controls stay usable.
    for (QWidget* w : std::initializer_list<QWidget*>{NbBlocks, SimValue, SimTrackbar, chkBoxDirectLinks})
        w->setEnabled(levels);
    if (control) UpdateInfo(control);
    UpdateInfo(SimTrackbar);
    UpdateInfo(SimTrackBar2);
    SetButtons();
}

// Keeps the link threshold at or below the node threshold. Dragging the node slider to 300 while
// the link slider is at 450 pulls the link side down to 300, or 0.300.
void TDualListDlg::SimTrackBarChange() {
    if (updating_) return;
    updating_ = true;
    SimValue->setValue(SimTrackbar->value() / 1000.0);
    if (SimTrackbar->value() < SimTrackBar2->value()) {
        SimTrackBar2->setValue(SimTrackbar->value());
        SimValue2->setValue(SimTrackBar2->value() / 1000.0);
    }
    // Cleared before UpdateInfo(), which sets and clears the same flag itself; the flag does not
    // nest.
    updating_ = false;
    if (SimTrackbar->hasFocus()) UpdateInfo(SimTrackbar);
}

// The mirror case: raising the link threshold above the node threshold pushes the node threshold
// up. With nodes at 300, moving links to 450 sets both to 450.
void TDualListDlg::SimTrackBar2Change() {
    if (updating_) return;
    updating_ = true;
    SimValue2->setValue(SimTrackBar2->value() / 1000.0);
    if (SimTrackbar->value() < SimTrackBar2->value()) {
        SimTrackbar->setValue(SimTrackBar2->value());
        SimValue->setValue(SimTrackbar->value() / 1000.0);
    }
    updating_ = false;
    if (SimTrackBar2->hasFocus()) UpdateInfo(SimTrackBar2);
}

// For a control other than the two count boxes, recomputes both counts from the thresholds. It
// reads the spin boxes, not the sliders, so a caller must have brought them into step first.
void TDualListDlg::UpdateInfo(QObject* control) {
    prevBlocks_ = NbBlocks->value();
    prevLinks_ = NbLinks->value();
    const QStringList dest = destinationItems();
    // The direct-links box can stay checked while disabled, so it is ignored at level 0.
    const bool direct = level() != 0 && chkBoxDirectLinks->isChecked();
    updating_ = true;
    if (control == NbLinks) {
        const bool up = NbLinks->value() > prevLinks_;
        const double s = d_.getSimLinkValues(dest, NbLinks->value(), level(), false, up, SimValue->value(), SimValue2->value());
        SimValue2->setValue(std::min(s, SimValue->value()));
        SimTrackBar2->setValue(int(std::lround(SimValue2->value() * 1000)));
    } else if (control == NbBlocks) {
        if (level() != 0) {
            const bool up = NbBlocks->value() > prevBlocks_;
            const double s = d_.getSimBlockValues(dest, NbBlocks->value(), level(), up, SimValue->value());
            NbLinks->setValue(d_.SelectLinks(dest, level(), chkBoxDirectLinks->isChecked(), s, SimValue2->value()));
            SimValue->setValue(s);
            SimTrackbar->setValue(int(std::lround(s * 1000)));
            if (SimValue2->value() > s) {
                SimValue2->setValue(s);
                SimTrackBar2->setValue(int(std::lround(s * 1000)));
            }
        }
    } else {
        NbBlocks->setValue(d_.SelectBlocks(dest, level(), SimValue->value()));
        NbLinks->setValue(d_.SelectLinks(dest, level(), direct, SimValue->value(), SimValue2->value()));
    }
    updating_ = false;
}

// Goes through the radio button's toggled signal, so the refresh runs as for a click; choosing the
// level already set does nothing.
void TDualListDlg::setLevel(int l) { (l == 0 ? NoLink : l == 1 ? Level1Links : Level2Links)->setChecked(true); }
void TDualListDlg::setDirectLinks(bool on) { chkBoxDirectLinks->setChecked(on); }
void TDualListDlg::setTargetsOnly(bool on) { CheckBoxTarget->setChecked(on); }

// Takes the focus first because SimTrackBarChange() recounts only when the slider has it. A value
// equal to the current one raises no signal and so no recount.
void TDualListDlg::moveNodeTrackBar(int thousandths) {
    SimTrackbar->setFocus();
    SimTrackbar->setValue(thousandths);
}

void TDualListDlg::moveLinkTrackBar(int thousandths) {
    SimTrackBar2->setFocus();
    SimTrackBar2->setValue(thousandths);
}

// The count the user typed; "up" when it is larger than the count shown before.
void TDualListDlg::setNodeCount(int n) {
    const int before = prevBlocks_;
    NbBlocks->setValue(n);
    prevBlocks_ = before;
    // At level 0 the nodes are just the targets, so there is no threshold to search for.
    if (level() == 0) return;
    const bool up = n > before;
    const QStringList dest = destinationItems();
    // The diagram turns the wanted count into a node threshold; up tells it the direction of the
    // change. With 5 before and 8 typed, up is true.
    const double s = d_.getSimBlockValues(dest, n, level(), up, SimValue->value());
    updating_ = true;
    NbLinks->setValue(d_.SelectLinks(dest, level(), chkBoxDirectLinks->isChecked(), s, SimValue2->value()));
    SimValue->setValue(s);
    SimTrackbar->setValue(int(std::lround(s * 1000)));
    // The link threshold may not exceed the new node threshold: if s is 0.420 and the link side
    // stands at 0.500, it drops to 0.420 and its slider to 420.
    if (SimValue2->value() > s) {
        SimValue2->setValue(s);
        SimTrackBar2->setValue(int(std::lround(s * 1000)));
    }
    updating_ = false;
    prevBlocks_ = NbBlocks->value();
    prevLinks_ = NbLinks->value();
}

// Finds the link threshold for a typed number of links. Unlike setNodeCount() it also works at
// level 0, since links among the targets can still be filtered.
void TDualListDlg::setLinkCount(int n) {
    const int before = prevLinks_;
    NbLinks->setValue(n);
    const bool up = n > before;
    const double s =
        d_.getSimLinkValues(destinationItems(), n, level(), false, up, SimValue->value(), SimValue2->value());
    updating_ = true;
    // The node threshold is the ceiling here and is left alone: with s at 0.610 and nodes at
    // 0.500, the link threshold becomes 0.500. The slider is then set from the rounded spin box
    // value so that both agree.
    SimValue2->setValue(std::min(s, SimValue->value()));
    SimTrackBar2->setValue(int(std::lround(SimValue2->value() * 1000)));
    updating_ = false;
    prevLinks_ = NbLinks->value();
}

// Items are matched in upper case against the trimmed text; the items themselves are not trimmed.
void TDualListDlg::search(const QString& text) {
    const QString wanted = text.trimmed().toUpper();
    SrcList->clearSelection();
    DstList->clearSelection();
    for (int i = 0; i < SrcList->count(); ++i)
        if (SrcList->item(i)->text().toUpper() == wanted) {
            SrcList->item(i)->setSelected(true);
            break;
        }
    for (int i = 0; i < DstList->count(); ++i)
        if (DstList->item(i)->text().toUpper() == wanted) DstList->item(i)->setSelected(true);
    MemoSearch->clear();
}

// Can be called directly as well as by the button, hence the enabled test, which enforces the
// minimum number of items. Nothing here closes the dialog, so further choices can be applied.
void TDualListDlg::OKBtnClick() {
    if (!OKBtn->isEnabled()) return;
    const int l = level();
    // The path argument repeats the level when direct links are asked for and is 0 otherwise:
    // level 2 gives 2 with the box checked and 0 without.
    const int path = l == 0 ? 0 : (chkBoxDirectLinks->isChecked() ? l : 0);
    if (apply) apply(destinationItems(), l, path, SimValue->value(), SimValue2->value());
}

bool TDualListDlg::applyEnabled() const { return OKBtn->isEnabled(); }
double TDualListDlg::nodeSimilarity() const { return SimValue->value(); }
double TDualListDlg::linkSimilarity() const { return SimValue2->value(); }
int TDualListDlg::nodeCount() const { return NbBlocks->value(); }
int TDualListDlg::linkCount() const { return NbLinks->value(); }
