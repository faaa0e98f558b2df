/*
 * Gathers the options for a table of code statistics per case, has the table built and shows it in
 * a grid that the caller reads after OK. Nearly every change of a widget ends in UpdateButtons,
 * which keeps measure, layout buttons and captions consistent and refreshes an open preview.
 * Preview and OK share Compute, which turns the widgets into options, runs the pass over the case
 * source and fills the grid. The value labels and the warning flag live in a namespace, so they
 * outlast the dialog. The updating_ flag keeps UpdateButtons from entering itself when it changes
 * widgets.
 */
#include "forms/statistics/ExportStatFrm.h"

#include "core/KMiscMessages.h"
#include "core/KMiscText.h"
#include "forms/core/CheckLists.h"
#include "forms/core/KMiscForms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ExportStatFrm {
QString VLabels;
bool WarningShown = false;
void ResetExportStatFrm() {
    VLabels.clear();
    WarningShown = false;
}
}  // namespace ExportStatFrm

using namespace ComputeVar;

namespace {
QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}
QCheckBox* Check(const QString& name, const QString& text, QWidget* parent) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    return c;
}
// Finds the value logged under a caption, first in lines with bold marks, then in plain lines, and
// gives the fallback when neither has it. For "<B>Export:</B> X" and the caption "Export:" the
// text after the tag is "</B> X", so nothing stands before the closing mark and the result is "X".
QString LoggedOption(const QString& text, const QString& caption, const QString& fallback) {
    const QString tag = QStringLiteral("<B>") + caption;
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
        const qsizetype at = line.indexOf(tag);
        if (at < 0) continue;
        QString rest = line.mid(at + tag.size());
        const qsizetype end = rest.indexOf(QStringLiteral("</B>"));
        if (end < 0) continue;
        // "caption</B> value" or "caption: </B>value".
        const QString inside = rest.left(end).trimmed();
        // Anything but a colon between caption and closing mark means that the caption is only the
        // start of a longer one, so the search goes on with the next line.
        if (!inside.isEmpty() && inside != QStringLiteral(":")) continue;
        // The 4 skips the closing mark "</B>" itself.
        return rest.mid(end + 4).trimmed();
    }
    // The command log's re-run hands the lines over with their bold marks removed.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n"))))
        if (line.startsWith(caption)) return line.mid(caption.size()).trimmed();
    return fallback;
}
}  // namespace

TExportStatDlg::TExportStatDlg(const TCodingVarsInput& input, TCaseSource& source, QWidget* parent)
    : QDialog(parent), input_(input), source_(source) {
    setObjectName(QStringLiteral("ExportStatDlg"));
    setWindowTitle(QStringLiteral("Export Code Statistics"));
    // Holds UpdateButtons back until all widgets exist and are connected; the first real update
    // follows at the end of the setup.
    updating_ = true;
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);
    StatType = CheckLists::combo(QStringLiteral("StatType"), MeasureTexts(false), this);
    StatType->setCurrentIndex(cmOccurrence);
    form->addRow(QStringLiteral("Export:"), StatType);
    CodesList = CheckLists::checkList(QStringLiteral("CodesList"), this);
    CodesList->setMaximumHeight(100);
    CheckLists::fillCheckList(CodesList, input.codes);
    form->addRow(QStringLiteral("of:"), CodesList);
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    MemoList->setMaximumHeight(60);
    CheckLists::fillCheckList(MemoList, input.docVars);
    CheckLists::checkItems(MemoList, {input.currentDocVar});
    form->addRow(QStringLiteral("in:"), MemoList);

    auto* kinds = new QGroupBox(QStringLiteral("Variable type (occurrence):"), this);
    auto* kg = new QGridLayout(kinds);
    Occ1 = Radio(QStringLiteral("Occ1"), QStringLiteral("Multiple dichotomous variables"), kinds);
    Occ5 = Radio(QStringLiteral("Occ5"), QStringLiteral("Multiple numeric variables"), kinds);
    Occ2 = Radio(QStringLiteral("Occ2"), QStringLiteral("Multiple polynomial variables (numeric values)"),
                 kinds);
    Occ3 = Radio(QStringLiteral("Occ3"), QStringLiteral("Multiple string variables"), kinds);
    Occ4 = Radio(QStringLiteral("Occ4"), QStringLiteral("Compound string variable"), kinds);
    Occ2->setChecked(true);
    NbVarLabel = new QLabel(QStringLiteral("Maximum number of codes:"), kinds);
    NbVar = new QSpinBox(kinds);
    NbVar->setObjectName(QStringLiteral("NbVar"));
    NbVar->setRange(1, 99);
    NbVar->setValue(3);
    isOrdered =
        Check(QStringLiteral("isOrdered"), QStringLiteral("Order codes by descending frequency"), kinds);
    // Occ1 and Occ5 share one grid cell. UpdateButtons shows just one of them, depending on the
    // measure.
    kg->addWidget(Occ1, 0, 0);
    kg->addWidget(Occ5, 0, 0);
    kg->addWidget(Occ2, 1, 0);
    kg->addWidget(Occ3, 2, 0);
    kg->addWidget(Occ4, 3, 0);
    kg->addWidget(NbVarLabel, 1, 1);
    kg->addWidget(NbVar, 1, 2);
    kg->addWidget(isOrdered, 4, 0, 1, 3);
    top->addWidget(kinds);

    auto* other = new QFormLayout;
    VarList = CheckLists::checkList(QStringLiteral("VarList"), this);
    VarList->setMaximumHeight(70);
    CheckLists::fillCheckList(VarList, input.otherVars);
    other->addRow(QStringLiteral("Add variables:"), VarList);
    top->addLayout(other);
    isCaseDesc = Check(QStringLiteral("isCaseDesc"), QStringLiteral("Case descriptor"), this);
    isTotalCodes =
        Check(QStringLiteral("isTotalCodes"), QStringLiteral("Total number of codes per case"), this);
    IsTotalWords =
        Check(QStringLiteral("IsTotalWords"), QStringLiteral("Total number of words per case"), this);
    top->addWidget(isCaseDesc);
    top->addWidget(isTotalCodes);
    top->addWidget(IsTotalWords);

    DGrid = new QTableWidget(this);
    DGrid->setObjectName(QStringLiteral("DGrid"));
    DGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DGrid->verticalHeader()->hide();
    // The visibility of the grid is also the state of the preview: UpdateButtons, Compute and
    // PreviewBtnClick all ask for it instead of keeping a flag.
    DGrid->setVisible(false);
    DGrid->setMinimumHeight(150);
    top->addWidget(DGrid, 1);

    auto* buttons = new QHBoxLayout;
    PreviewBtn = new QPushButton(QStringLiteral("Preview \u00BB"), this);
    PreviewBtn->setObjectName(QStringLiteral("PreviewBtn"));
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(PreviewBtn);
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    auto* kindGroup = new QButtonGroup(this);
    for (QRadioButton* r : {Occ1, Occ2, Occ3, Occ4, Occ5}) kindGroup->addButton(r);
    // Other codes or searched variables can give other counts per case, so the warning may appear
    // again. Changing the measure or the number of codes does not reset it.
    auto changedList = [this] {
        ExportStatFrm::WarningShown = false;
        UpdateButtons();
    };
    connect(CodesList, &QListWidget::itemChanged, this, changedList);
    connect(MemoList, &QListWidget::itemChanged, this, changedList);
    connect(VarList, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
    connect(StatType, &QComboBox::currentIndexChanged, this, [this] { UpdateButtons(); });
    for (QRadioButton* r : {Occ1, Occ2, Occ3, Occ4, Occ5})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // A switch between two buttons signals twice, off and on. Reacting to the second alone
            // saves a needless recomputation of an open preview.
            if (on) UpdateButtons();
        });
    for (QCheckBox* c : {isOrdered, isCaseDesc, isTotalCodes, IsTotalWords})
        connect(c, &QCheckBox::toggled, this, [this] { UpdateButtons(); });
    connect(NbVar, &QSpinBox::valueChanged, this, [this] { UpdateButtons(); });
    connect(PreviewBtn, &QPushButton::clicked, this, [this] { PreviewBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    updating_ = false;
    UpdateButtons();
    setMinimumWidth(685);
    // The measure, the layout, the number of codes and the three check boxes are kept between uses.
    for (QWidget* w : std::initializer_list<QWidget*>{StatType, Occ1, Occ2, Occ3, Occ4, Occ5, NbVar,
                                                      isCaseDesc, isTotalCodes, IsTotalWords})
        w->setProperty("Tag", 1);
    // Restoring comes after the connections, so changed values already pass through UpdateButtons.
    // The call after it covers values that were equal to the defaults and therefore raised no
    // signal.
    KMisc::LoadFormOptions(this);
    UpdateButtons();
}

// Runs however the dialog was closed, so the options are kept after Cancel as well. The child
// widgets still exist here, as the base class deletes them only after this body.
TExportStatDlg::~TExportStatDlg() {
    KMisc::SaveFormOptions(this);
}

// One ticked image variable is enough for true, even if document variables are ticked with it.
bool TExportStatDlg::imagesSearched() const {
    for (const QString& v : CheckLists::checkedItems(MemoList))
        if (input_.imageVars.contains(v)) return true;
    return false;
}

// The check box caption doubles as the logged label, so the log says words or pixels just as the
// dialog did.
QString TExportStatDlg::wordsCaption() const {
    return IsTotalWords->text();
}

// Reads the current widgets each time and stores nothing, so Compute and ESInfo describe the same
// state as long as no widget changed in between.
ExportStat::TExportOptions TExportStatDlg::exportOptions() const {
    ExportStat::TExportOptions o;
    o.compute.measure = StatType->currentIndex();
    o.compute.codes = CheckLists::checkedItems(CodesList);
    // The full code list goes along with the ticked codes.
    o.compute.allCodes = input_.codes;
    o.compute.searched = CheckLists::checkedItems(MemoList);
    o.compute.nbVar = NbVar->value();
    // UpdateButtons disables the box for layouts without an order but leaves its tick, so a
    // disabled box has to count as off.
    o.compute.ordered = isOrdered->isEnabled() && isOrdered->isChecked();
    o.compute.addedVariables = CheckLists::checkedItems(VarList);
    // Five buttons give four numbers: Occ1 and Occ5 are the first choice of their measures and
    // both give 1. LayoutOf gets the measure too, so it can tell them apart.
    const int radio = (Occ1->isChecked() || Occ5->isChecked()) ? 1
                      : Occ2->isChecked()                      ? 2
                      : Occ3->isChecked()                      ? 3
                                                               : 4;
    o.layout = ExportStat::LayoutOf(o.compute.measure, radio);
    o.caseDescriptor = isCaseDesc->isChecked();
    o.totalCodes = isTotalCodes->isChecked();
    o.totalWords = IsTotalWords->isChecked();
    return o;
}

// Brings the widgets into a state that exportOptions can read. First the ticked variables settle
// which measures fit, then the measure settles the layout buttons, and the layout settles NbVar
// and isOrdered. This order matters, because each step reads what the one before may have changed.
void TExportStatDlg::UpdateButtons() {
    if (updating_) return;
    updating_ = true;
    bool images = false, texts = false;
    for (const QString& v : CheckLists::checkedItems(MemoList))
        (input_.imageVars.contains(v) ? images : texts) = true;
    // True when just one kind is ticked. With nothing ticked both flags are false and the captions
    // stay as they are.
    if (images != texts) {
        const QStringList items = MeasureTexts(images);
        // Only the texts of entries 2 and 3 are exchanged. The index is the measure number, so the
        // selection survives the change from words to pixels.
        for (int i = 2; i < 4; ++i) StatType->setItemText(i, items[i]);
        IsTotalWords->setText(images ? QStringLiteral("Total number of pixels per case")
                                     : QStringLiteral("Total number of words per case"));
    } else if (images && texts && StatType->currentIndex() >= cmWordCount) {
        // Mixed kinds cannot share the measures from cmWordCount on, so the choice falls back to
        // cmFrequency. The signal this raises reaches UpdateButtons while updating_ is set and
        // ends there.
        KMisc::hvShowMessage(kMixedKinds);
        StatType->setCurrentIndex(cmFrequency);
    }
    // Measures other than occurrence leave two layouts, Occ5 and Occ4. If Occ1, Occ2 or Occ3 was
    // checked, the choice moves to Occ5, as a disabled button must not stay checked.
    if (StatType->currentIndex() != cmOccurrence) {
        Occ1->setEnabled(false);
        Occ2->setEnabled(false);
        Occ3->setEnabled(false);
        Occ1->setVisible(false);
        Occ5->setVisible(true);
        Occ5->setEnabled(true);
        Occ4->setEnabled(true);
        if (!Occ4->isChecked()) Occ5->setChecked(true);
        isOrdered->setEnabled(Occ4->isChecked());
    } else {
        for (QRadioButton* r : {Occ1, Occ2, Occ3, Occ4}) {
            r->setVisible(true);
            r->setEnabled(true);
        }
        // Back at occurrence, Occ5 is about to be hidden, so its tick goes to Occ1, which takes
        // over the same cell.
        if (Occ5->isChecked()) Occ1->setChecked(true);
        Occ5->setVisible(false);
        Occ5->setEnabled(false);
        isOrdered->setEnabled(!Occ1->isChecked());
    }
    // The limit on codes matters only where a case gets a fixed number of places, not for Occ1 and
    // Occ5.
    const bool counted = Occ2->isChecked() || Occ3->isChecked() || Occ4->isChecked();
    NbVar->setEnabled(counted);
    NbVarLabel->setEnabled(counted);
    const bool can =
        !CheckLists::checkedItems(CodesList).isEmpty() && !CheckLists::checkedItems(MemoList).isEmpty();
    OKBtn->setEnabled(can);
    PreviewBtn->setEnabled(can);
    updating_ = false;
    // An open preview follows each change. When no code or no variable is left, the toggle closes
    // it instead. The grid is never visible during construction, so the setup starts no pass over
    // the cases.
    if (DGrid->isVisible()) {
        if (can)
            Compute();
        else
            PreviewBtnClick();
    }
}

// Builds the table from the current options and replaces the grid's content, whether the grid is
// visible or not. OK relies on this, since the caller reads the grid even if the preview was never
// opened.
void TExportStatDlg::Compute() {
    const ExportStat::TExportOptions o = exportOptions();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A stop request left from an earlier run would make the progress callback return false at its
    // first call.
    KMisc::StopRequested = false;
    const ExportStat::TExportTable t =
        ExportStat::Build(o, source_, imagesSearched(), kv::rt::SystemFormatSettings(), [this](int percent) {
            KMisc::SetGaugeDlg(windowTitle(), percent, true);
            return !KMisc::StopRequested;
        });
    KMisc::SetGaugeDlg(QString(), 0, false);
    QApplication::restoreOverrideCursor();
    ExportStatFrm::VLabels = t.valueLabels;
    DGrid->clear();
    // Row 0 of the table holds the headers, so a table of 21 rows fills 20 grid rows and row r
    // goes to r - 1. value() gives an empty list when there are no rows.
    const QStringList header = t.rows.value(0);
    DGrid->setColumnCount(int(header.size()));
    DGrid->setRowCount(int(t.rows.size()) - 1);
    DGrid->setHorizontalHeaderLabels(header);
    for (int r = 1; r < t.rows.size(); ++r)
        for (int c = 0; c < t.rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(t.rows[r][c]);
            const QString& h = header.value(c);
            // Code names read better from the left; the remaining cells are centered.
            const bool left = h == QStringLiteral("CODES") ||
                              (o.layout == ExportStat::elStrings && h.startsWith(QStringLiteral("CODES_")));
            item->setTextAlignment(left ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
            DGrid->setItem(r - 1, c, item);
        }
    // Widths are fitted only for a visible preview and capped, so a column that needs 900 pixels
    // gets 600.
    if (DGrid->isVisible()) {
        DGrid->resizeColumnsToContents();
        for (int c = 0; c < DGrid->columnCount(); ++c)
            if (DGrid->columnWidth(c) > 600) DGrid->setColumnWidth(c, 600);
    }
    // With a limit of 3 and a case with 5 codes the user is told once, then not again until a list
    // changes. The flag is set by OK and preview alike, so OK after a preview does not repeat the
    // message. The elPerCode layout has no such limit.
    if (o.layout != ExportStat::elPerCode && t.maxFound > o.compute.nbVar && !ExportStatFrm::WarningShown) {
        KMisc::hvShowMessage(ExportStat::TooManyCodesWarning(t.maxFound));
        ExportStatFrm::WarningShown = true;
    }
}

// Computes again even with an open preview, so the grid matches the options at the moment of
// closing.
void TExportStatDlg::OkBtnClick() {
    Compute();
    accept();
}

// The grid is shown before Compute, because Compute fits the columns only when the grid is
// visible. UpdateButtons also calls this to close the preview.
void TExportStatDlg::PreviewBtnClick() {
    const bool show = !DGrid->isVisible();
    DGrid->setVisible(show);
    PreviewBtn->setText(show ? QStringLiteral("\u00AB Hide") : QStringLiteral("Preview \u00BB"));
    if (show) Compute();
}

QString TExportStatDlg::ESInfo() const {
    return ExportStat::ESInfo(exportOptions(), StatType->currentText(), wordsCaption());
}

void TExportStatDlg::LoadLogOptions(const QString& optionText) {
    // A text that is not among the measures gives -1 and leaves the current measure alone.
    const int at = StatType->findText(LoggedOption(optionText, QStringLiteral("Export:"), QString()));
    if (at >= 0) StatType->setCurrentIndex(at);
    // A list missing from the log is read as "[]", the empty list.
    CheckLists::checkItems(CodesList,
                           ListItems(LoggedOption(optionText, QStringLiteral("of:"), QStringLiteral("[]"))));
    CheckLists::checkItems(MemoList,
                           ListItems(LoggedOption(optionText, QStringLiteral("in:"), QStringLiteral("[]"))));
    CheckLists::checkItems(
        VarList, ListItems(LoggedOption(optionText, QStringLiteral("Add variables:"), QStringLiteral("[]"))));
    // The caption shown at this moment, with a colon added, is the key looked up. A box without a
    // logged line counts as "NO" and is cleared.
    for (QCheckBox* c : {isCaseDesc, isTotalCodes, IsTotalWords})
        c->setChecked(LoggedOption(optionText, c->text() + u':', QStringLiteral("NO")) == KMisc::YesNo(true));
    UpdateButtons();
}
