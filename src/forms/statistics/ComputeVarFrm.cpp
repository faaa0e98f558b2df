/*
 * Runs one dialog in two modes: computing variables from the codes found in each case, or, when
 * extraction_ is set, extracting coded text into variables. Control changes mostly lead to
 * UpdateAndPreview, where UpdateButtons first brings the controls into an allowed combination and
 * RunPreview then refills the grid if it is shown. options() is the single path from controls to
 * TOptions, shared by the enabling check, the preview and the final run. The updating_ flag keeps
 * UpdateButtons from re-entering itself, since its own changes fire the same signals. The last
 * measure and the warning flag live outside the dialog and survive from one opening to the next.
 */
#include "forms/statistics/ComputeVarFrm.h"

#include "core/DataM.h"
#include "core/KMiscMessages.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace ComputeVarFrm {
// Index of the measure combo box, written by UpdateButtons in compute mode and read by the next
// constructor. Extraction mode leaves it unchanged.
int LastMeasure = 0;
// Handed to Run by OkBtnClick. It is cleared when the checked codes or searched variables change,
// and keeps its value when other options change or the dialog is reopened.
bool WarningShown = false;
void ResetComputeVarFrm() {
    LastMeasure = 0;
    WarningShown = false;
}
}  // namespace ComputeVarFrm

using namespace ComputeVar;

namespace {

QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

// The value a logged option line holds for a caption ("<B>caption</B> value").
QString LoggedOption(const QString& text, const QString& caption, const QString& fallback) {
    // The tagged form is searched in the whole text before the plain form is tried, so a tagged
    // line wins even if a plain one comes earlier. With the caption "Compute:", the text after the
    // closing tag is trimmed and returned, for instance "Frequency".
    const QString tag = QStringLiteral("<B>") + caption + QStringLiteral("</B>");
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n")))) {
        const qsizetype at = line.indexOf(tag);
        if (at >= 0) return line.mid(at + tag.size()).trimmed();
    }
    // The command log's re-run hands the lines over with their bold marks removed.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n"))))
        if (line.startsWith(caption)) return line.mid(caption.size()).trimmed();
    // Reached when neither form occurs. The plain form must start its line, so a short caption
    // such as "of:" is not picked up from the middle of another option's value.
    return fallback;
}

}  // namespace

TComputeVarDlg::TComputeVarDlg(TDM& dm, const TCodingVarsInput& input, TCaseSource& source, bool extraction,
                               CaseTableChange::TUndoSnapshot* undo, QWidget* parent)
    : QDialog(parent), dm_(dm), input_(input), source_(source), extraction_(extraction), undo_(undo) {
    setObjectName(QStringLiteral("ComputeVarDlg"));
    setWindowTitle(extraction ? QStringLiteral("Extract Variables") : QStringLiteral("Compute variables"));
    // Held until the controls and connections are complete, so an UpdateButtons call in between
    // would return without acting on half-built controls.
    updating_ = true;
    auto* top = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    top->addLayout(form);

    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    MemoList->setMaximumHeight(70);
    CheckLists::fillCheckList(MemoList, input.docVars);
    // Search starts with the current document variable; the user can check more.
    CheckLists::checkItems(MemoList, {input.currentDocVar});
    form->addRow(QStringLiteral("Search in:"), MemoList);

    StatLabel = new QLabel(QStringLiteral("Compute:"), this);
    cbStatType = CheckLists::combo(QStringLiteral("cbStatType"), MeasureTexts(false), this);
    // The clamp keeps a remembered index within 0 to 3. A value of -1, which a combo box reports
    // when nothing is selected, becomes 0.
    cbStatType->setCurrentIndex(std::clamp(ComputeVarFrm::LastMeasure, 0, 3));
    form->addRow(StatLabel, cbStatType);

    CodesList = CheckLists::checkList(QStringLiteral("CodesList"), this);
    CodesList->setMaximumHeight(110);
    CheckLists::fillCheckList(CodesList, input.codes);
    auto* codesRow = new QHBoxLayout;
    codesRow->addWidget(CodesList);
    // The button exists just when there is a code tree to pick from. Its handler dereferences
    // input_.tree, which is why the connection further down tests the button first.
    if (input.tree) {
        sbSelectCodes = new QToolButton(this);
        sbSelectCodes->setObjectName(QStringLiteral("sbSelectCodes"));
        sbSelectCodes->setText(QStringLiteral("..."));
        sbSelectCodes->setToolTip(QStringLiteral("Code selection"));
        codesRow->addWidget(sbSelectCodes, 0, Qt::AlignTop);
    }
    form->addRow(QStringLiteral("of:"), codesRow);

    auto* naming = new QHBoxLayout;
    isCodeName = Radio(QStringLiteral("isCodeName"), QStringLiteral("Code name"), this);
    isPrefix = Radio(QStringLiteral("isPrefix"), QStringLiteral("Prefix:"), this);
    VarName = new QLineEdit(QStringLiteral("CODE"), this);
    VarName->setObjectName(QStringLiteral("VarName"));
    // The first character must be a letter or underscore, so a prefix can't begin with a digit. An
    // empty field is still possible while typing, since the validator treats it as unfinished.
    VarName->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")), VarName));
    isCodeName->setChecked(true);
    naming->addWidget(isCodeName);
    naming->addWidget(isPrefix);
    naming->addWidget(VarName);
    form->addRow(QStringLiteral("Variable names:"), naming);

    OutputGroup = new QGroupBox(QStringLiteral("Variable type"), this);
    auto* og = new QGridLayout(OutputGroup);
    Occ1 = Radio(QStringLiteral("Occ1"), QStringLiteral("Multiple dichotomous variables"), OutputGroup);
    rbMultiNumeric =
        Radio(QStringLiteral("rbMultiNumeric"), QStringLiteral("Multiple numeric variables"), OutputGroup);
    rbMultiPolynomial = Radio(QStringLiteral("rbMultiPolynomial"),
                              QStringLiteral("Multiple polynomial variables"), OutputGroup);
    rbMultiString =
        Radio(QStringLiteral("rbMultiString"), QStringLiteral("Multiple string variables"), OutputGroup);
    rbCompoundString =
        Radio(QStringLiteral("rbCompoundString"), QStringLiteral("Compound string variable"), OutputGroup);
    // A starting choice that UpdateButtons may replace. With cmOccurrence it stays and switches
    // naming to the prefix; with another measure it gives way to rbMultiNumeric, and code names
    // remain selected.
    rbMultiPolynomial->setChecked(true);
    NbVarLabel = new QLabel(QStringLiteral("Maximum number of variables:"), OutputGroup);
    NbVar = new QSpinBox(OutputGroup);
    NbVar->setObjectName(QStringLiteral("NbVar"));
    NbVar->setRange(1, 99);
    NbVar->setValue(3);
    isOrdered = new QCheckBox(QStringLiteral("Order codes by descending frequency"), OutputGroup);
    isOrdered->setObjectName(QStringLiteral("isOrdered"));
    // Occ1 and rbMultiNumeric share one grid cell on purpose: UpdateButtons shows the first for
    // cmOccurrence and the second for the other measures, so they never appear together in compute
    // mode.
    og->addWidget(Occ1, 0, 0);
    og->addWidget(rbMultiNumeric, 0, 0);
    og->addWidget(rbMultiPolynomial, 1, 0);
    og->addWidget(rbMultiString, 2, 0);
    og->addWidget(rbCompoundString, 3, 0);
    og->addWidget(NbVarLabel, 1, 1);
    og->addWidget(NbVar, 1, 2);
    og->addWidget(isOrdered, 4, 0, 1, 3);
    top->addWidget(OutputGroup);

    ExtractGroup = new QGroupBox(QStringLiteral("Extraction"), this);
    auto* eg = new QGridLayout(ExtractGroup);
    // The index of this box is used directly as the data type, so the order of DataTypeTexts()
    // must agree with the dt constants.
    cbVarType = CheckLists::combo(QStringLiteral("cbVarType"), DataTypeTexts(), ExtractGroup);
    eg->addWidget(new QLabel(QStringLiteral("Data type:"), ExtractGroup), 0, 0);
    eg->addWidget(cbVarType, 0, 1);
    rbFirstOccurrence =
        Radio(QStringLiteral("rbFirstOccurrence"), QStringLiteral("First occurrence"), ExtractGroup);
    rbConcatenate = Radio(QStringLiteral("rbConcatenate"), QStringLiteral("All occurrences (concatenated)"),
                          ExtractGroup);
    rbConcatenate->setChecked(true);
    eg->addWidget(new QLabel(QStringLiteral("Extract:"), ExtractGroup), 1, 0);
    eg->addWidget(rbFirstOccurrence, 1, 1);
    eg->addWidget(rbConcatenate, 1, 2);
    SizeLabel = new QLabel(QStringLiteral("Size:"), ExtractGroup);
    StringSize = new QSpinBox(ExtractGroup);
    StringSize->setObjectName(QStringLiteral("StringSize"));
    StringSize->setRange(10, 1000);
    StringSize->setValue(50);
    DelimiterLabel = new QLabel(QStringLiteral("Delimiter:"), ExtractGroup);
    edDelimiter = new QLineEdit(QStringLiteral("; "), ExtractGroup);
    edDelimiter->setObjectName(QStringLiteral("edDelimiter"));
    eg->addWidget(SizeLabel, 2, 0);
    eg->addWidget(StringSize, 2, 1);
    eg->addWidget(DelimiterLabel, 3, 0);
    eg->addWidget(edDelimiter, 3, 1);
    DateGroup = new QGroupBox(QStringLiteral("Date format:"), ExtractGroup);
    auto* dg = new QHBoxLayout(DateGroup);
    isMDY = Radio(QStringLiteral("isMDY"), QStringLiteral("MDY"), DateGroup);
    isDMY = Radio(QStringLiteral("isDMY"), QStringLiteral("DMY"), DateGroup);
    isYMD = Radio(QStringLiteral("isYMD"), QStringLiteral("YMD"), DateGroup);
    isMDY->setChecked(true);
    dg->addWidget(isMDY);
    dg->addWidget(isDMY);
    dg->addWidget(isYMD);
    eg->addWidget(DateGroup, 4, 0, 1, 3);
    RemoveGroup = new QGroupBox(QStringLiteral("Remove:"), ExtractGroup);
    auto* rg = new QHBoxLayout(RemoveGroup);
    rbAllCodings = Radio(QStringLiteral("rbAllCodings"), QStringLiteral("All codings"), RemoveGroup);
    rbExtractionCodings = Radio(QStringLiteral("rbExtractionCodings"),
                                QStringLiteral("Codings used for extraction"), RemoveGroup);
    rbNocoding = Radio(QStringLiteral("rbNocoding"), QStringLiteral("No coding"), RemoveGroup);
    rbNocoding->setChecked(true);
    rg->addWidget(rbAllCodings);
    rg->addWidget(rbExtractionCodings);
    rg->addWidget(rbNocoding);
    eg->addWidget(RemoveGroup, 5, 0, 1, 3);
    cbDeleteText = new QCheckBox(QStringLiteral("Delete coded text after extraction"), ExtractGroup);
    cbDeleteText->setObjectName(QStringLiteral("cbDeleteText"));
    eg->addWidget(cbDeleteText, 6, 0, 1, 3);
    top->addWidget(ExtractGroup);

    DGrid = new QTableWidget(this);
    DGrid->setObjectName(QStringLiteral("DGrid"));
    DGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid's visibility doubles as the preview's on/off state: PreviewBtnClick flips it, and
    // UpdateAndPreview computes rows only while it is shown.
    DGrid->setVisible(false);
    DGrid->setMinimumHeight(160);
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

    // Each choice is its own group: radios of one parent would otherwise be grouped with those of
    // the boxes inside it, and a click on the checked one could leave none checked.
    for (const auto& set : {std::vector<QAbstractButton*>{isCodeName, isPrefix},
                            {Occ1, rbMultiNumeric, rbMultiPolynomial, rbMultiString, rbCompoundString},
                            {rbFirstOccurrence, rbConcatenate},
                            {isMDY, isDMY, isYMD},
                            {rbAllCodings, rbExtractionCodings, rbNocoding}}) {
        auto* g = new QButtonGroup(this);
        for (QAbstractButton* b : set) g->addButton(b);
    }
    // Controls of both modes are created and the unused ones hidden, so options() can read any of
    // them without testing for null.
    StatLabel->setVisible(!extraction);
    cbStatType->setVisible(!extraction);
    OutputGroup->setVisible(!extraction);
    ExtractGroup->setVisible(extraction);
    if (extraction) {
        // One variable per code; the output kinds are counting ones.
        rbMultiNumeric->setChecked(true);
    }

    connect(MemoList, &QListWidget::itemChanged, this, [this] {
        ResetWarning();
        UpdateAndPreview();
    });
    connect(CodesList, &QListWidget::itemChanged, this, [this] {
        ResetWarning();
        UpdateAndPreview();
    });
    if (sbSelectCodes)
        connect(sbSelectCodes, &QToolButton::clicked, this, [this] {
            if (!TSelectTreeForm::PickInto(this, CodesList, *input_.tree)) return;
            ResetWarning();
            UpdateAndPreview();
        });
    for (QRadioButton* r : {Occ1, rbMultiNumeric, rbMultiPolynomial, rbMultiString, rbCompoundString,
                            isPrefix, rbFirstOccurrence, rbConcatenate, isMDY, isDMY, isYMD, rbAllCodings,
                            rbExtractionCodings, rbNocoding})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // A switch between two radios fires toggled twice, once for the button going off and
            // once for the one going on. Acting on the second alone avoids refreshing twice.
            if (on) UpdateAndPreview();
        });
    connect(isCodeName, &QRadioButton::toggled, this, [this](bool on) {
        // The output kind has to change before UpdateAndPreview runs. If rbMultiPolynomial stayed
        // checked, UpdateButtons would check isPrefix again and undo the click. For cmOccurrence
        // the per-code kind is Occ1, for other measures rbMultiNumeric.
        if (!on || updating_) return;
        // Naming after the codes makes one variable per code.
        if (!extraction_)
            (cbStatType->currentIndex() == cmOccurrence ? Occ1 : rbMultiNumeric)->setChecked(true);
        UpdateAndPreview();
    });
    connect(cbStatType, &QComboBox::currentIndexChanged, this, [this] { UpdateAndPreview(); });
    connect(cbVarType, &QComboBox::currentIndexChanged, this, [this] { UpdateAndPreview(); });
    connect(NbVar, &QSpinBox::valueChanged, this, [this] { UpdateAndPreview(); });
    connect(isOrdered, &QCheckBox::toggled, this, [this] { UpdateAndPreview(); });
    // textEdited is not fired by setText, so the conversion to upper case does not loop, and text
    // set from code must be followed by its own UpdateButtons call, as in LoadLogOptions.
    connect(VarName, &QLineEdit::textEdited, this, [this] {
        const int cursor = VarName->cursorPosition();
        VarName->setText(VarName->text().toUpper());
        VarName->setCursorPosition(cursor);
        UpdateAndPreview();
    });
    connect(PreviewBtn, &QPushButton::clicked, this, [this] { PreviewBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Must be cleared before the next line, because UpdateButtons returns at once while the flag
    // is set.
    updating_ = false;
    UpdateButtons();
    resize(640, 560);
}

QString TComputeVarDlg::measureText() const {
    return cbStatType->currentText();
}

// Takes a snapshot of the controls without changing them. Preview and run both build on it, so a
// new option added here reaches both.
TOptions TComputeVarDlg::options() const {
    TOptions o;
    o.extraction = extraction_;
    // The combo box index is the measure itself and is compared with the cm constants elsewhere,
    // so entries can't be reordered on their own.
    o.measure = cbStatType->currentIndex();
    if (Occ1->isChecked())
        o.output = okDichotomous;
    else if (rbMultiNumeric->isChecked())
        o.output = okNumeric;
    else if (rbMultiPolynomial->isChecked())
        o.output = okPolynomial;
    else if (rbMultiString->isChecked())
        o.output = okMultiString;
    else
        o.output = okCompound;
    // The output radios are hidden during extraction, so their state must not count.
    if (extraction_) o.output = okNumeric;
    o.codes = CheckLists::checkedItems(CodesList);
    o.allCodes = input_.codes;
    o.searched = CheckLists::checkedItems(MemoList);
    o.prefixNaming = isPrefix->isChecked();
    o.prefix = VarName->text().trimmed().toUpper();
    o.nbVar = NbVar->value();
    // A disabled box counts as unchecked here, yet keeps its mark for when an output kind that
    // allows ordering is chosen again.
    o.ordered = isOrdered->isEnabled() && isOrdered->isChecked();
    o.dataType = cbVarType->currentIndex();
    o.firstOnly = rbFirstOccurrence->isChecked();
    o.delimiter = edDelimiter->text();
    o.stringSize = StringSize->value();
    // MDY is 0, DMY 1 and YMD 2; MDY is also the result when neither of the others is checked.
    o.dateOrder = isDMY->isChecked() ? 1 : isYMD->isChecked() ? 2 : 0;
    o.removeMarks = rbAllCodings->isChecked()          ? rmAllCodings
                    : rbExtractionCodings->isChecked() ? rmExtractionCodings
                                                       : rmNoCoding;
    // A check mark left on the hidden box must not delete text: after switching the data type from
    // string to date, the mark is still there but the result is false. isVisible() also requires
    // the dialog itself to be on screen.
    o.deleteText = cbDeleteText->isVisible() && cbDeleteText->isChecked();
    return o;
}

// Settles the controls in dependent steps: the searched variables limit the measure, the measure
// limits the output kind, and the output kind decides count and naming. CanRun comes last because
// it must judge the settled state. Moving a step up would make it read values that a later step
// still changes.
void TComputeVarDlg::UpdateButtons() {
    if (updating_) return;
    // The setChecked and setCurrentIndex calls below fire handlers that come back to this method;
    // the flag turns those nested calls into no-ops.
    updating_ = true;
    // 1. The kinds of the searched variables.
    bool images = false, texts = false;
    for (const QString& v : CheckLists::checkedItems(MemoList))
        (input_.imageVars.contains(v) ? images : texts) = true;
    // True when exactly one kind is checked. With nothing checked both flags are false and the
    // captions stay as they were.
    if (images != texts) {
        const QStringList items = MeasureTexts(images);
        // Replacing the text in place keeps the current index, so the chosen measure survives a
        // change between image and text captions.
        for (int i = 2; i < 4; ++i) cbStatType->setItemText(i, items[i]);
    } else if (images && texts && cbStatType->currentIndex() >= cmWordCount && !extraction_) {
        // Both kinds are checked and the measure is cmWordCount or later, so the user is told and
        // the measure falls back to cmFrequency before the output kinds are derived from it.
        KMisc::hvShowMessage(kMixedKinds);
        cbStatType->setCurrentIndex(cmFrequency);
    }
    // 2. The output kinds the measure allows.
    const bool occurrence = cbStatType->currentIndex() == cmOccurrence;
    if (!extraction_) {
        Occ1->setVisible(occurrence);
        rbMultiNumeric->setVisible(!occurrence);
        rbMultiPolynomial->setEnabled(occurrence);
        rbMultiString->setEnabled(occurrence);
        if (occurrence) {
            // rbMultiNumeric has just been hidden, so its selection moves to Occ1, which takes its
            // place in the grid.
            if (rbMultiNumeric->isChecked()) Occ1->setChecked(true);
            // Dichotomous output offers no ordering; the other kinds left under cmOccurrence do.
            isOrdered->setEnabled(!Occ1->isChecked());
        } else {
            // Outside cmOccurrence just two kinds remain, numeric and compound. Anything else that
            // was checked, including the hidden Occ1, becomes numeric, and ordering is left to the
            // compound kind.
            if (!rbCompoundString->isChecked()) rbMultiNumeric->setChecked(true);
            isOrdered->setEnabled(rbCompoundString->isChecked());
        }
    }
    // 3. The number of variables.
    const bool counted = !extraction_ && (rbMultiPolynomial->isChecked() || rbMultiString->isChecked() ||
                                          rbCompoundString->isChecked());
    // A maximum applies to the kinds whose variables are not tied one to one to the codes.
    NbVar->setEnabled(counted);
    NbVarLabel->setEnabled(counted);
    // 4. The measure is remembered.
    if (!extraction_) ComputeVarFrm::LastMeasure = cbStatType->currentIndex();
    // 7. Naming: polynomial, string and compound kinds are named by the prefix.
    if (!extraction_ &&
        (rbMultiPolynomial->isChecked() || rbMultiString->isChecked() || rbCompoundString->isChecked()))
        isPrefix->setChecked(true);
    // For polynomial and string kinds the button stays enabled although the prefix is checked:
    // clicking it is how the user returns to one variable per code, through the handler in the
    // constructor. The compound kind blocks that way back.
    isCodeName->setEnabled(extraction_ || !rbCompoundString->isChecked());
    // 6. The prefix leaves room for the number.
    const int limit = PrefixLimit(int(CheckLists::checkedItems(CodesList).size()));
    VarName->setMaxLength(limit);
    if (VarName->text().size() > limit) VarName->setText(VarName->text().left(limit));
    VarName->setEnabled(isPrefix->isChecked());
    // Extraction's controls by data type.
    if (extraction_) {
        const int type = cbVarType->currentIndex();
        const bool text = type == dtDocument || type == dtString;
        RemoveGroup->setVisible(type == dtDocument);
        DateGroup->setVisible(type == dtDate || type == dtDateTime);
        SizeLabel->setVisible(type == dtString);
        StringSize->setVisible(type == dtString);
        // Only document and string values can be joined, so other types fall back to the first
        // occurrence. This must precede the delimiter test below, which reads rbConcatenate.
        // Switching from string to date and back therefore leaves First occurrence checked and the
        // delimiter hidden.
        if (!text && rbConcatenate->isChecked()) rbFirstOccurrence->setChecked(true);
        rbConcatenate->setEnabled(text);
        const bool delimiter = type == dtString && rbConcatenate->isChecked();
        DelimiterLabel->setVisible(delimiter);
        edDelimiter->setVisible(delimiter);
        // Has to be set before options() is called below, since that reads the box's visibility.
        cbDeleteText->setVisible(text);
    }
    // 5. OK and the preview.
    const bool can = CanRun(options());
    OKBtn->setEnabled(can);
    PreviewBtn->setEnabled(can);
    // Rows from earlier choices would no longer match the controls, so the grid is emptied to a
    // blank 2 by 2 table while nothing can be computed.
    if (!can && DGrid->isVisible()) {
        DGrid->clear();
        DGrid->setRowCount(2);
        DGrid->setColumnCount(2);
    }
    updating_ = false;
}

// The order matters: the preview must use the settled controls, and the enabled state of
// PreviewBtn is the CanRun result that UpdateButtons has just stored.
void TComputeVarDlg::UpdateAndPreview() {
    UpdateButtons();
    if (DGrid->isVisible() && PreviewBtn->isEnabled()) RunPreview();
}

void TComputeVarDlg::ResetWarning() {
    ComputeVarFrm::WarningShown = false;
}

void TComputeVarDlg::PreviewBtnClick() {
    const bool show = !DGrid->isVisible();
    DGrid->setVisible(show);
    PreviewBtn->setText(show ? QStringLiteral("\u00AB Hide") : QStringLiteral("Preview \u00BB"));
    if (show) {
        // Doubles the height up to 740 pixels: the initial 560 would give 1120 and so becomes 740.
        // The width is unchanged.
        resize(width(), std::min(740, height() * 2));
        RunPreview();
    } else {
        // Shrinks to what the remaining controls need, which may differ from the size before the
        // preview.
        adjustSize();
    }
}

// Fills the grid from the current options. Unlike OkBtnClick it hands over neither dm_ nor undo_.
void TComputeVarDlg::RunPreview() {
    const TOptions o = options();
    if (!CanRun(o)) return;
    // Names and rows are built from the same options, so that the order of the names matches the
    // order of the cells in each row.
    const TNaming naming = BuildNames(o, {}, QStringLiteral("CHAR"));
    const TPassResult pass = ComputeRows(o, source_, false);
    // clear() removes the headers as well as the items, so the labels are set again below, after
    // the column count.
    DGrid->clear();
    // The extra column holds the case description. Three names give four columns, and cell 0 of a
    // row goes to column 1.
    DGrid->setColumnCount(int(naming.names.size()) + 1);
    DGrid->setRowCount(int(pass.rows.size()));
    QStringList headers{QStringLiteral("CASES")};
    headers << naming.names;
    DGrid->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < int(pass.rows.size()); ++r) {
        const TCaseRow& row = pass.rows[size_t(r)];
        DGrid->setItem(r, 0, new QTableWidgetItem(row.desc));
        for (int c = 0; c < row.cells.size(); ++c) {
            auto* item = new QTableWidgetItem(row.cells[c]);
            // Extraction also reports okNumeric although its cells may hold text, hence the
            // separate test that keeps them left-aligned.
            if (!extraction_ && (o.output == okDichotomous || o.output == okNumeric))
                item->setTextAlignment(Qt::AlignCenter);
            DGrid->setItem(r, c + 1, item);
        }
    }
    DGrid->resizeColumnsToContents();
    // Caps columns that long texts have stretched: one of 900 pixels is cut to 400, or to 500 in
    // extraction. Row heights follow afterwards because wrapped text needs the final width.
    for (int c = 0; c < DGrid->columnCount(); ++c)
        if (DGrid->columnWidth(c) > (extraction_ ? 500 : 400))
            DGrid->setColumnWidth(c, extraction_ ? 500 : 400);
    DGrid->resizeRowsToContents();
}

void TComputeVarDlg::OkBtnClick() {
    const TOptions o = options();
    // The flag is shared and could still be true from an earlier run, which would make the first
    // progress callback report a stop.
    KMisc::StopRequested = false;
    // The caption passed along is the data type in extraction and the measure otherwise. The
    // callback updates the gauge before it reads the stop flag and returns false once a stop was
    // requested.
    const TRunOutcome out =
        Run(dm_, source_, o, extraction_ ? cbVarType->currentText() : measureText(),
            ComputeVarFrm::WarningShown, undo_, kv::rt::SystemFormatSettings(), [this](int percent) {
                KMisc::SetGaugeDlg(windowTitle(), percent, true);
                return !KMisc::StopRequested;
            });
    // Done before the result is examined, so the gauge is reset on each path that follows,
    // including the one that keeps the dialog open.
    KMisc::SetGaugeDlg(QString(), 0, false);
    // The dialog stays open with an allowed measure selected, so the user can look at the choice
    // and press OK again.
    if (out.result == rrMixedKinds) {
        cbStatType->setCurrentIndex(cmFrequency);
        return;
    }
    // The dialog closes for the remaining results too, so acceptance alone does not mean that data
    // changed.
    changed_ = out.result == rrDone;
    accept();
}

// Restores measure, codes, searched variables and naming from a logged command; the other controls
// keep their values. The measure comes first because checking isCodeName picks the output kind
// from it, and the codes come before the prefix because their number sets its length limit.
void TComputeVarDlg::LoadLogOptions(const QString& optionText) {
    const QString measure = LoggedOption(optionText, QStringLiteral("Compute:"), measureText());
    const int at = cbStatType->findText(measure);
    // A measure text that is not in the list leaves the current measure in place.
    if (at >= 0) cbStatType->setCurrentIndex(at);
    CheckLists::checkItems(CodesList,
                           ListItems(LoggedOption(optionText, QStringLiteral("of:"), QStringLiteral("[]"))));
    CheckLists::checkItems(
        MemoList, ListItems(LoggedOption(optionText, QStringLiteral("Search in:"), QStringLiteral("[]"))));
    const QString prefix = LoggedOption(optionText, QStringLiteral("Prefix:"), QString());
    // A missing or empty prefix line stands for naming by code. Checking isCodeName then also
    // moves the output to a per-code kind in compute mode.
    if (!prefix.isEmpty()) {
        isPrefix->setChecked(true);
        VarName->setText(prefix);
    } else {
        isCodeName->setChecked(true);
    }
    // Needed even after the handlers have run: setText does not fire textEdited, and a radio that
    // was already checked sends no signal.
    UpdateButtons();
}
