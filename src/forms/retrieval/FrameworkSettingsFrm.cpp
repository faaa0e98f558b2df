/*
 * Gathers the choices for a quotation matrix, stores them and opens the matrix window. Execute()
 * fills the controls from the saved settings or from a crosstab and runs the dialog, while
 * RefreshButtons() keeps "Run" disabled until the choices suffice. RunBtnClick() saves and
 * accepts, after which Execute() creates the TFrameworkDlg. That window calls back into
 * BuildInputOf(), which reads the controls again, so the lists must stay as the user left them
 * until the matrix is built.
 */
#include "forms/retrieval/FrameworkSettingsFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "codebook/Codebook.h"
#include "core/KMiscOptions.h"
#include "codebook/CodeTreeModel.h"
#include "document/CommentMemo.h"
#include "forms/core/CheckLists.h"
#include "forms/document/DocumentCoding.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/FrameworkFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "retrieval/coding/CodingRetrieval.h"

using namespace FrameworkFrm;

namespace {

QCheckBox* checkBox(const char* name, const char* text, QWidget* parent) {
    auto* b = new QCheckBox(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
QRadioButton* radio(const char* name, const char* text, QWidget* parent) {
    auto* b = new QRadioButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

TFrameworkSettingsDlg::TFrameworkSettingsDlg(TMain& main, QWidget* parent) : QDialog(parent), main_(main) {
    setObjectName(QStringLiteral("FrameworkSettingsDlg"));
    setWindowTitle(QStringLiteral("Quotation Matrix Settings"));
    CodeAll = radio("CodeAll", "All", this);
    CodeSelected = radio("CodeSelected", "Selected:", this);
    // The groups keep the choice of codes independent of the choice of separator, although all
    // five radio buttons are created under the same parent.
    auto* codeChoice = new QButtonGroup(this);
    codeChoice->addButton(CodeAll);
    codeChoice->addButton(CodeSelected);
    CodeAll->setChecked(true);
    CodesList = CheckLists::checkList(QStringLiteral("CodesList"), this);
    MemoLabel = new QLabel(QStringLiteral("Document:"), this);
    MemoList = CheckLists::checkList(QStringLiteral("MemoList"), this);
    VarList = CheckLists::checkList(QStringLiteral("VarList"), this);
    isCaseDescriptor = checkBox("isCaseDescriptor", "Case descriptor", this);
    // The position in this list is itself the content value: Execute() sets it from the settings,
    // Settings() reads it back and RefreshButtons() compares it with the constants. The order of
    // the texts must therefore match them.
    CellContent = CheckLists::combo(QStringLiteral("CellContent"), ContentTexts(), this);
    CommentType = new QComboBox(this);
    CommentType->setObjectName(QStringLiteral("CommentType"));
    isQuotes = checkBox("isQuotes", "Text segments within quotes", this);
    CommentLabel = checkBox("CommentLabel", "Include memo labels", this);
    isCommentColor = checkBox("isCommentColor", "Use memo color", this);
    FontList = new QFontComboBox(this);
    FontList->setObjectName(QStringLiteral("FontList"));
    FontSize = new QSpinBox(this);
    FontSize->setObjectName(QStringLiteral("FontSize"));
    // A spin box pulls values into its range, so a stored size of 40 would appear, and be saved
    // again, as 30.
    FontSize->setRange(6, 30);
    isLineSeparator = radio("isLineSeparator", "Empty line", this);
    isCoder = radio("isCoder", "Coder's name && date", this);
    isCoder->setText(QStringLiteral("Coder's name & date"));
    IsStringSeparator = radio("IsStringSeparator", "String:", this);
    auto* separators = new QButtonGroup(this);
    for (QRadioButton* b : {isLineSeparator, isCoder, IsStringSeparator}) separators->addButton(b);
    StringSeparator = new QLineEdit(this);
    StringSeparator->setObjectName(QStringLiteral("StringSeparator"));
    isRemoveEmpty = checkBox("isRemoveEmpty", "Remove empty rows and columns", this);
    MaxQuotes = new QSpinBox(this);
    MaxQuotes->setObjectName(QStringLiteral("MaxQuotes"));
    // The same holds here: a stored maximum of 2 becomes 5.
    MaxQuotes->setRange(5, 50);
    RunBtn = new QPushButton(QStringLiteral("Run"), this);
    RunBtn->setObjectName(QStringLiteral("RunBtn"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* g = new QGridLayout;
    g->addWidget(new QLabel(QStringLiteral("Codes:"), this), 0, 0);
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(CodeAll);
    codeRow->addWidget(CodeSelected);
    g->addLayout(codeRow, 0, 1);
    g->addWidget(CodesList, 1, 0, 1, 2);
    g->addWidget(MemoLabel, 0, 2);
    g->addWidget(MemoList, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Add variables:"), this), 0, 3);
    g->addWidget(VarList, 1, 3);
    g->addWidget(isCaseDescriptor, 2, 3);
    auto* content = new QGridLayout;
    content->addWidget(new QLabel(QStringLiteral("Content:"), this), 0, 0);
    content->addWidget(CellContent, 0, 1);
    content->addWidget(new QLabel(QStringLiteral("Memo Type:"), this), 1, 0);
    content->addWidget(CommentType, 1, 1);
    content->addWidget(isQuotes, 2, 0, 1, 2);
    content->addWidget(CommentLabel, 3, 0, 1, 2);
    content->addWidget(isCommentColor, 4, 0, 1, 2);
    content->addWidget(new QLabel(QStringLiteral("Default font:"), this), 5, 0);
    content->addWidget(FontList, 5, 1);
    content->addWidget(new QLabel(QStringLiteral("Size:"), this), 6, 0);
    content->addWidget(FontSize, 6, 1);
    auto* sep = new QGroupBox(this);
    auto* sv = new QGridLayout(sep);
    sv->addWidget(isLineSeparator, 0, 0);
    sv->addWidget(isCoder, 1, 0);
    sv->addWidget(IsStringSeparator, 2, 0);
    sv->addWidget(StringSeparator, 2, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Maximum number of excerpts per cell:"), this));
    bottom->addWidget(MaxQuotes);
    bottom->addWidget(isRemoveEmpty);
    bottom->addStretch();
    bottom->addWidget(RunBtn);
    bottom->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(g, 1);
    auto* mid = new QHBoxLayout;
    mid->addLayout(content);
    mid->addWidget(sep);
    v->addLayout(mid);
    v->addLayout(bottom);

    for (QListWidget* l : {CodesList, MemoList}) connect(l, &QListWidget::itemChanged, this, &TFrameworkSettingsDlg::RefreshButtons);
    // Ticking a code switches the choice to "Selected:". Unticking does not switch it back, so
    // clearing the last tick leaves "Selected:" with no code and "Run" disabled.
    connect(CodesList, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->checkState() == Qt::Checked) CodeSelected->setChecked(true);
    });
    connect(CellContent, &QComboBox::currentIndexChanged, this, &TFrameworkSettingsDlg::RefreshButtons);
    connect(CodeAll, &QRadioButton::toggled, this, &TFrameworkSettingsDlg::RefreshButtons);
    connect(CommentLabel, &QCheckBox::toggled, this, &TFrameworkSettingsDlg::RefreshButtons);
    connect(RunBtn, &QPushButton::clicked, this, &TFrameworkSettingsDlg::RunBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Only the pointer is kept, not a copy, so the crosstab must outlive any later call of
// BuildInputOf(true), including the one made while the matrix is built.
bool TFrameworkSettingsDlg::Execute(const QuotationCrosstab* crosstab) {
    crosstab_ = crosstab;
    const bool fromCrosstab = crosstab != nullptr;
    // A crosstab brings its own documents, so that list is hidden; RefreshButtons() takes the
    // hidden state as a sign that no document need be ticked.
    MemoLabel->setVisible(!fromCrosstab);
    MemoList->setVisible(!fromCrosstab);
    isCaseDescriptor->setVisible(fromCrosstab);

    // The rows: codes shown or hidden and virtual groups, never the codes grouped under one.
    const codebook::Codebook& cb = main_.coding().codebook();
    QStringList grouped, groups;
    // Each entry is a code, a tab and its group. "Joy" and "Emotions" joined by a tab put Joy
    // among the grouped codes and Emotions among the groups, so Emotions becomes a row and Joy
    // does not.
    for (const QString& line : cb.VirtualMergeList) {
        grouped << line.section(u'\t', 0, 0);
        groups << line.section(u'\t', 1);
    }
    QStringList codes;
    for (const QString& c : cb.Tree().CodeNames())
        if (!grouped.contains(c, Qt::CaseInsensitive)) codes << c;
    // A group appears once per member in the list; the check lets it in a single time and also
    // skips one that is already there as a code, whatever its case.
    for (const QString& g : groups)
        if (!codes.contains(g, Qt::CaseInsensitive)) codes << g;
    CodesList->clear();
    CheckLists::fillCheckList(CodesList, codes);

    const QuotationSettings s = LoadQuotationSettings();
    QString codeText;
    if (fromCrosstab) {
        codeText = WithSemiColumns(crosstab->codesText);
        (crosstab->codeAll ? CodeAll : CodeSelected)->setChecked(true);
    } else {
        // An empty stored text stands for "All", which is how Settings() writes that choice.
        codeText = WithSemiColumns(s.codes);
        (s.codes.isEmpty() ? CodeAll : CodeSelected)->setChecked(true);
    }
    // The ticks are found by walking the current codes, so a stored name that is no longer in the
    // codebook simply drops out.
    QStringList ticked;
    for (const QString& c : codes)
        if (NameListed(codeText, c)) ticked << c;
    CheckLists::checkItems(CodesList, ticked);

    QStringList docs, vars;
    DocumentAndCaseVariables(docs, vars);
    // The tabulating variable already gives the columns, so it is not offered as an added
    // variable.
    if (fromCrosstab) vars.removeAll(crosstab->variable);
    VarList->clear();
    CheckLists::fillCheckList(VarList, vars);
    MemoList->clear();
    CheckLists::fillCheckList(MemoList, docs);
    // The documents are not part of the stored settings. The variable shown in the cases pane is
    // ticked, or the first document when none is shown.
    const QString current = main_.casesPane().shownVariable();
    CheckLists::checkItems(MemoList, {current.isEmpty() && !docs.isEmpty() ? docs.first() : current});
    const QString added = WithSemiColumns(s.addedVars);
    QStringList addedTicks;
    for (const QString& v : vars)
        if (NameListed(added, v)) addedTicks << v;
    CheckLists::checkItems(VarList, addedTicks);

    CommentType->clear();
    // "Any" takes index 0, which moves memo types 0 to 5 to indexes 1 to 6. The settings keep the
    // index; BuildInputOf() turns it back into a type.
    CommentType->addItem(QStringLiteral("Any"));
    for (int t = 0; t < 6; ++t) CommentType->addItem(MemoTypeFrm::GetMemoLabelI(t));
    CommentType->setCurrentIndex(s.memoType);
    isCaseDescriptor->setChecked(s.caseDescriptor);
    CellContent->setCurrentIndex(s.content);
    isQuotes->setChecked(s.quote);
    CommentLabel->setChecked(s.memoLabels);
    isCommentColor->setChecked(s.memoColor);
    FontList->setCurrentFont(QFont(s.fontName));
    // The font box may settle on another family when the stored one is not installed. Writing the
    // name into the edit field keeps it, and Settings() reads that text.
    FontList->setEditText(s.fontName);
    FontSize->setValue(s.fontSize);
    (s.separator == EmptyLine ? isLineSeparator : s.separator == CoderInfo ? isCoder : IsStringSeparator)->setChecked(true);
    StringSeparator->setText(s.stringSeparator);
    isRemoveEmpty->setChecked(s.removeEmpty);
    MaxQuotes->setValue(s.maximum);
    // Setting a control to the value it already has emits no signal, so the enabled states are
    // worked out once here in any case.
    RefreshButtons();

    if ((execDialog ? execDialog(this) : exec()) != QDialog::Accepted) return false;
    // Written only for a run that did not come from a crosstab, so the crosstab's code choice does
    // not replace the stored one.
    if (!fromCrosstab) KMisc::SetLpjOption(QStringLiteral("QUOTATION"), QStringLiteral("Codes"), Settings().codes);
    TFrameworkDlg matrix(main_, parentWidget());
    // Has to be handed on before Execute(), which runs the matrix window through it.
    matrix.execDialog = execDialog;
    // The result is not passed on: true from this method means that "Run" was chosen, even if the
    // matrix window then found no open table.
    matrix.Execute(*this, fromCrosstab);
    return true;
}

// Works out all enabled states from the current choices, so it can be called at any time and in
// any order. With coded text alone the memo type, label and color controls are disabled; with
// comments alone the quotes box is.
void TFrameworkSettingsDlg::RefreshButtons() {
    const int content = CellContent->currentIndex();
    CommentType->setEnabled(content != CodedText);
    isQuotes->setEnabled(content != CommentsOnly);
    CommentLabel->setEnabled(CommentType->isEnabled());
    isCommentColor->setEnabled(CommentLabel->isEnabled());
    // isHidden() gives the list's own state, so it is right even before the dialog is on screen,
    // when isVisible() would still be false.
    const bool docs = MemoList->isHidden() || !CheckLists::checkedItems(MemoList).isEmpty();
    const bool codes = CodeAll->isChecked() || !CheckLists::checkedItems(CodesList).isEmpty();
    RunBtn->setEnabled(docs && codes);
}

// The check matters when the method is called directly, since a disabled button sends no click.
// Saving comes before accept(), which lets Execute() go on.
void TFrameworkSettingsDlg::RunBtnClick() {
    if (!RunBtn->isEnabled()) return;
    SaveQuotationSettings(Settings(), false);
    accept();
}

// Reads the controls whether they are enabled or not, so a choice that is disabled for the present
// content is still saved and comes back next time.
QuotationSettings TFrameworkSettingsDlg::Settings() const {
    QuotationSettings s;
    s.codes = CodeAll->isChecked() ? QString() : CodeRetrievalFrm::CheckListText(CheckLists::checkedItems(CodesList));
    s.addedVars = CodeRetrievalFrm::CheckListText(CheckLists::checkedItems(VarList));
    s.caseDescriptor = isCaseDescriptor->isChecked();
    // A combo box without a current item reports -1, which is stored as 0.
    s.content = std::max(0, CellContent->currentIndex());
    s.memoType = std::max(0, CommentType->currentIndex());
    s.quote = isQuotes->isChecked();
    s.memoLabels = CommentLabel->isChecked();
    s.memoColor = isCommentColor->isChecked();
    // With the font field empty, the default name of a new QuotationSettings is kept.
    s.fontName = FontList->currentText().isEmpty() ? s.fontName : FontList->currentText();
    s.fontSize = FontSize->value();
    // The constant needs its namespace here because the line edit member of the same name hides
    // it.
    s.separator = isLineSeparator->isChecked() ? EmptyLine : isCoder->isChecked() ? CoderInfo : FrameworkFrm::StringSeparator;
    s.stringSeparator = StringSeparator->text();
    s.removeEmpty = isRemoveEmpty->isChecked();
    s.maximum = MaxQuotes->value();
    return s;
}

// Adds to Settings() what the builder needs as lists: the row codes, the variables, the documents
// and, for a crosstab, the columns. Execute() must have filled the lists before.
BuildInput TFrameworkSettingsDlg::BuildInputOf(bool crosstab) const {
    BuildInput in;
    in.settings = Settings();
    // "All" means every entry of the list as Execute() built it, so grouped codes are already
    // replaced by their groups; ticks are ignored.
    in.codes = CodeAll->isChecked() ? [&] {
        QStringList all;
        for (int i = 0; i < CodesList->count(); ++i) all << CodesList->item(i)->text();
        return all;
    }()
                                    : CheckLists::checkedItems(CodesList);
    in.addedVars = CheckLists::checkedItems(VarList);
    // Index 0, "Any", becomes -1, and index 3 becomes memo type 2.
    in.memoType = in.settings.memoType - 1;
    in.virtualGroups = main_.coding().codebook().VirtualMergeList;
    in.memoLabels = MemoTypeFrm::MemoTypeStrings;
    // Both conditions are needed: without a stored crosstab there are no columns to copy, and the
    // documents come from the ticked list.
    if (crosstab && crosstab_) {
        in.crosstab = true;
        in.docVars = crosstab_->docVars;
        in.columnHeaders = crosstab_->headers;
        in.columnKeys = crosstab_->keys;
        // Copies the callable, but whatever it refers to must stay valid until the matrix is
        // built.
        in.columnKey = crosstab_->caseKey;
    } else {
        in.docVars = CheckLists::checkedItems(MemoList);
    }
    return in;
}
