/*
 * Runs a dialog around one ThvBinning object, which holds the classes while the controls mirror
 * it. The constructor reads the values, generates a first set of classes and shows them before it
 * connects the controls. From then on control changes go into the object through RefreshButtons,
 * Generate builds the classes again, and UpdateForm writes the result back to the controls. Edits
 * in the grid change the object directly. While updating_ is set, RefreshButtons and
 * BinGridEditCellDone ignore the signals that the code's own writes cause. OK hands the object and
 * the values read at the start to BinningFrm::Store.
 */
#include "forms/statistics/BinningFrm.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "platform/runtime/NumberFormat.h"
#include "statistics/CaseTableChange.h"
#include "statistics/StringToNumeric.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

// Keeps dm as a reference and undo as a plain pointer until OK is pressed, so both must outlive
// the dialog.
TBinningDlg::TBinningDlg(TDM& dm, const QString& variable, CaseTableChange::TUndoSnapshot* undo, QWidget* parent)
    : QDialog(parent), dm_(dm), variable_(variable), undo_(undo) {
    setObjectName(QStringLiteral("BinningDlg"));
    setWindowTitle(QStringLiteral("Binning"));
    resize(560, 560);
    auto* top = new QVBoxLayout(this);

    auto* bins = new QGroupBox(QStringLiteral("Binning:"), this);
    auto* bl = new QGridLayout(bins);
    seBins = new QSpinBox(bins);
    seBins->setObjectName(QStringLiteral("seBins"));
    isEqualIntervals = new QRadioButton(QStringLiteral("Equal intervals"), bins);
    isEqualIntervals->setObjectName(QStringLiteral("isEqualIntervals"));
    isEqualFrequencies = new QRadioButton(QStringLiteral("Equal frequencies"), bins);
    isEqualFrequencies->setObjectName(QStringLiteral("isEqualFrequencies"));
    edtStart = new QLineEdit(bins);
    edtStart->setObjectName(QStringLiteral("edtStart"));
    edtInc = new QLineEdit(bins);
    edtInc->setObjectName(QStringLiteral("edtInc"));
    rbIncludeBoundary = new QRadioButton(QStringLiteral("Include upper boundary (<=)"), bins);
    rbIncludeBoundary->setObjectName(QStringLiteral("rbIncludeBoundary"));
    rbExcludeBoundary = new QRadioButton(QStringLiteral("Exclude upper boundary (<)"), bins);
    rbExcludeBoundary->setObjectName(QStringLiteral("rbExcludeBoundary"));
    btnGenerate = new QPushButton(QStringLiteral("Generate"), bins);
    btnGenerate->setObjectName(QStringLiteral("btnGenerate"));
    // All four radio buttons share one parent and would otherwise exclude each other as a single
    // set; the two groups let a method and a boundary rule be chosen independently.
    auto* methods = new QButtonGroup(this);
    methods->addButton(isEqualIntervals);
    methods->addButton(isEqualFrequencies);
    auto* bounds = new QButtonGroup(this);
    bounds->addButton(rbIncludeBoundary);
    bounds->addButton(rbExcludeBoundary);
    isEqualIntervals->setChecked(true);
    rbIncludeBoundary->setChecked(true);
    bl->addWidget(new QLabel(QStringLiteral("Number of bins:"), bins), 0, 0);
    bl->addWidget(seBins, 0, 1);
    bl->addWidget(new QLabel(QStringLiteral("Method:"), bins), 1, 0);
    bl->addWidget(isEqualIntervals, 1, 1);
    bl->addWidget(isEqualFrequencies, 1, 2);
    bl->addWidget(new QLabel(QStringLiteral("Start:"), bins), 2, 0);
    bl->addWidget(edtStart, 2, 1);
    bl->addWidget(new QLabel(QStringLiteral("Increment:"), bins), 2, 2);
    bl->addWidget(edtInc, 2, 3);
    bl->addWidget(new QLabel(QStringLiteral("Boundaries:"), bins), 3, 0);
    bl->addWidget(rbIncludeBoundary, 3, 1);
    bl->addWidget(rbExcludeBoundary, 3, 2);
    bl->addWidget(btnGenerate, 3, 3);
    BinGrid = new QTableWidget(0, 3, bins);
    BinGrid->setObjectName(QStringLiteral("BinGrid"));
    BinGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Label"), QStringLiteral("Upper boundary"), QStringLiteral("Frequency")});
    BinGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    bl->addWidget(BinGrid, 4, 0, 1, 4);
    top->addWidget(bins);

    auto* dest = new QGroupBox(QStringLiteral("Destination"), this);
    auto* dl = new QGridLayout(dest);
    isOverwrite = new QRadioButton(QStringLiteral("Overwrite existing variable"), dest);
    isOverwrite->setObjectName(QStringLiteral("isOverwrite"));
    isNew = new QRadioButton(QStringLiteral("Store into a new variable named:"), dest);
    isNew->setObjectName(QStringLiteral("isNew"));
    NewVarName = new QLineEdit(dest);
    NewVarName->setObjectName(QStringLiteral("NewVarName"));
    NewVarName->setMaxLength(10);
    // The validator holds back other characters while typing but accepts an empty name;
    // CheckButtons is what keeps OK disabled for that.
    NewVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), NewVarName));
    auto* destinations = new QButtonGroup(this);
    destinations->addButton(isOverwrite);
    destinations->addButton(isNew);
    isOverwrite->setChecked(true);
    dl->addWidget(isOverwrite, 0, 0, 1, 2);
    dl->addWidget(isNew, 1, 0);
    dl->addWidget(NewVarName, 1, 1);
    top->addWidget(dest);

    lblWarning = new QLabel(this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setStyleSheet(QStringLiteral("color: #b00000"));
    top->addWidget(lblWarning);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral(" Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Reading the values, with the progress window every 500 cases.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An exception leaves values_ as it was constructed, and the constructor carries on after the
    // message. The cursor is restored after the catch, so it is undone on both paths.
    try {
        values_ = BinningFrm::ReadValues(dm, variable, [](int percent) {
            KMisc::SetGaugeDlg(QStringLiteral("Variable Transformation"), percent, false);
            QApplication::processEvents();
            return true;
        });
    } catch (const std::exception& e) {
        KMisc::hvShowMessage(QString::fromUtf8(e.what()));
    }
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    // Created even when the reading failed, because HasValues, CheckButtons and the handlers use
    // binning_ without a null check.
    binning_ = std::make_unique<ThvBinning>(values_.joined, variable);

    updating_ = true;
    // The upper limit follows the distinct values but stays between 2 and 20: 50 distinct values
    // allow 2 to 20 bins, 7 allow 2 to 7, and 1 still gives 2.
    const int most = std::max(2, std::min(20, binning_->DistinctValues()));
    seBins->setRange(std::min(2, most), most);
    binning_->SetInitialNumberOfClass(5);
    binning_->GenerateClasses(true);
    updating_ = false;
    UpdateForm();
    GetMissingValues();

    // Connected only after the first UpdateForm, so that filling the controls does not count as a
    // change by the user and recompute_ starts out false.
    connect(seBins, &QSpinBox::valueChanged, this, [this] { RefreshButtons(true); });
    for (QRadioButton* r : {isEqualIntervals, isEqualFrequencies, rbIncludeBoundary, rbExcludeBoundary})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // Switching a pair toggles both of its buttons; acting only on the one turned on gives
            // one refresh per choice.
            if (on) RefreshButtons(true);
        });
    // textEdited reports typing but not setText, so the texts written by UpdateForm do not come
    // back here.
    connect(edtStart, &QLineEdit::textEdited, this, [this] { RefreshButtons(false); });
    connect(edtInc, &QLineEdit::textEdited, this, [this] { RefreshButtons(false); });
    connect(btnGenerate, &QPushButton::clicked, this, [this] { btnGenerateClick(); });
    connect(BinGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) { BinGridEditCellDone(item); });
    // One button of the pair is enough, since isOverwrite toggles whichever way the choice goes.
    connect(isOverwrite, &QRadioButton::toggled, this, [this] { CheckButtons(); });
    connect(NewVarName, &QLineEdit::textEdited, this, [this] {
        const QString fixed = StringToNumericFrm::DropLeadingDigits(NewVarName->text()).toUpper();
        // The text is set only when it differs, because setText moves the cursor to the end and
        // would disturb typing in the middle of a name.
        if (fixed != NewVarName->text()) NewVarName->setText(fixed);
        isNew->setChecked(true);
        // Needed even though the line before may trigger the same check through isOverwrite: when
        // isNew was already on, nothing toggles, yet the name may have become empty.
        CheckButtons();
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    CheckButtons();
}

TBinningDlg::~TBinningDlg() = default;

// Tests only that a new name is present. Whether it can be used is decided by Store, whose refusal
// brings the user back to the open dialog.
void TBinningDlg::CheckButtons() {
    OKBtn->setEnabled(binning_->Loaded() && (isOverwrite->isChecked() || !NewVarName->text().isEmpty()));
}

// Carries the settings from the controls into binning_ without generating classes, so the grid
// keeps its rows until Generate is pressed. The early return matters during UpdateForm: its change
// of seBins would otherwise push the old text of edtStart and edtInc back over the values about to
// be shown.
void TBinningDlg::RefreshButtons(bool recompute) {
    if (updating_) return;
    const bool intervals = isEqualIntervals->isChecked();
    edtStart->setEnabled(intervals);
    edtInc->setEnabled(intervals);
    binning_->SetNumberOfClass(seBins->value());
    double v = 0;
    // Text that does not read as a number, such as a half-typed entry, leaves the interval or
    // start that binning_ already has.
    if (kv::rt::TryStrToFloat(edtInc->text().trimmed(), v)) binning_->SetInterval(v);
    if (kv::rt::TryStrToFloat(edtStart->text().trimmed(), v)) binning_->SetNewMinValue(v);
    binning_->SetEqualIntervals(intervals);
    binning_->SetIncludeUpper(rbIncludeBoundary->isChecked());
    // Only ever raised here, so a later edit of start or increment does not cancel a recompute
    // that is still due.
    if (recompute) recompute_ = true;
}

// recompute_ is true when the bin count, method or boundary rule changed since the last Generate:
// going from 5 to 8 bins passes true, while editing only the increment passes false. It is cleared
// once the classes have been built.
void TBinningDlg::btnGenerateClick() {
    binning_->GenerateClasses(recompute_);
    UpdateForm();
    GetMissingValues();
    recompute_ = false;
}

// The opposite direction of RefreshButtons: the object's state goes into the controls, which may
// replace what the user typed.
void TBinningDlg::UpdateForm() {
    updating_ = true;
    UpdateGrid();
    seBins->setValue(binning_->NumberOfClasses());
    isEqualIntervals->setChecked(binning_->EqualIntervals());
    // The checked button of an exclusive group cannot be unchecked directly, so moving to equal
    // frequencies takes effect through this line, not the one above.
    isEqualFrequencies->setChecked(!binning_->EqualIntervals());
    edtStart->setText(binning_->NumberText(binning_->Start()));
    edtInc->setText(binning_->NumberText(binning_->Interval()));
    edtStart->setEnabled(binning_->EqualIntervals());
    edtInc->setEnabled(binning_->EqualIntervals());
    updating_ = false;
}

void TBinningDlg::UpdateGrid() {
    // UpdateForm calls this with the flag already set, a cell edit with it clear. Restoring the
    // earlier value keeps the outer guard up until UpdateForm has finished.
    const bool was = updating_;
    updating_ = true;
    const ThvClassList& classes = binning_->Classes();
    BinGrid->setRowCount(int(classes.size()));
    for (int r = 0; r < int(classes.size()); ++r) {
        const ThvBinningClass& c = classes[size_t(r)];
        BinGrid->setItem(r, 0, new QTableWidgetItem(c.label));
        BinGrid->setItem(r, 1, new QTableWidgetItem(binning_->NumberText(c.upper)));
        auto* freq = new QTableWidgetItem(QString::number(c.frequency));
        // Frequencies are counted by binning_, so only the label and the upper boundary can be
        // edited.
        freq->setFlags(freq->flags() & ~Qt::ItemIsEditable);
        BinGrid->setItem(r, 2, freq);
    }
    updating_ = was;
}

void TBinningDlg::GetMissingValues() {
    const QString warning = BinningFrm::MissingWarning(*binning_);
    lblWarning->setText(warning);
    lblWarning->setVisible(!warning.isEmpty());
}

// Takes over an edited label or upper boundary, or puts the old content back when binning_ refuses
// it.
void TBinningDlg::BinGridEditCellDone(QTableWidgetItem* item) {
    if (updating_ || !item) return;
    const int row = item->row();
    if (row < 0 || row >= int(binning_->Classes().size())) return;
    const ThvBinningClass& c = binning_->Classes()[size_t(row)];
    if (item->column() == 1) {
        double v = 0;
        // UpperFits is asked only about a value that was actually read, and before SetUpper, so a
        // refused boundary leaves the class untouched.
        if (kv::rt::TryStrToFloat(item->text().trimmed(), v) && binning_->UpperFits(row, v)) {
            binning_->SetUpper(row, v);
            // A moved boundary shifts values between classes, so the counts must be renewed before
            // the grid and the warning are refreshed. UpdateGrid replaces every cell item, which
            // deletes the one passed in; item must not be used after it.
            binning_->UpdateFrequencies(true);
            UpdateGrid();
            GetMissingValues();
        } else {
            KMisc::hvShowMessage(QStringLiteral("The new upper boundary creates bin overlaps"));
            // The flag keeps this setText from calling the handler again.
            updating_ = true;
            item->setText(binning_->NumberText(c.upper));
            updating_ = false;
        }
    } else if (item->column() == 0) {
        // An accepted label needs no redraw, as the cell already shows it; after a refusal c.label
        // still holds the former one.
        if (!binning_->SetLabel(row, item->text())) {
            KMisc::hvShowMessage(QStringLiteral("Label cannot be blank"));
            updating_ = true;
            item->setText(c.label);
            updating_ = false;
        }
    }
}

void TBinningDlg::OKBtnClick() {
    BinningFrm::TStoreRequest r;
    r.variable = variable_;
    r.overwrite = isOverwrite->isChecked();
    r.newName = NewVarName->text();
    // The dialog is disabled so that OK cannot be pressed again while Store runs. It must be
    // enabled again before the name field is given the focus, since a disabled widget cannot take
    // it.
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const BinningFrm::TStoreOutcome out = BinningFrm::Store(dm_, *binning_, values_, r, undo_);
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (out.result == BinningFrm::bsDeclined || out.result == BinningFrm::bsConflict ||
        out.result == BinningFrm::bsInvalidName) {
        // The dialog stays open for another choice.
        if (!r.overwrite) NewVarName->setFocus();
        return;
    }
    // Any other outcome that gets this far also closes the dialog as accepted, but leaves changed_
    // empty. A caller must therefore look at changedVariable, not at the dialog result alone, to
    // learn whether something was stored.
    if (out.result == BinningFrm::bsDone) changed_ = out.target;
    accept();
}
