/*
 * Lets the user choose the text a content analysis reads and what it is related to, and returns
 * the choice as an AnalysisChoice or as log text. The constructor builds two groups, fills their
 * lists from the caller's names and the remembered texts, and connects signals only afterwards.
 * From then on a changed tick or radio button leads to UpdateControls, which decides what is
 * enabled and whether OK can be pressed. loadLogOptions, choose and chooseCodes set the same
 * widgets from code.
 */
#include "forms/textmining/CADialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "forms/services/WindowServices.h"

// OkBtnClick writes these three texts and Cancel does not, so a cancelled dialog leaves the
// previous choice for the next one.
QString TCADialog::LastText;
QString TCADialog::LastOther;
QString TCADialog::LastCodes;

namespace {

// The list owns the items through the parent argument. Names in ticked that are not among items
// are dropped without notice. Setting the check state can emit itemChanged, so the list must not
// be connected yet.
void fill(QListWidget* list, const QStringList& items, const QStringList& ticked) {
    for (const QString& name : items) {
        auto* item = new QListWidgetItem(name, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

QStringList ticked(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

// Replaces the ticks as a whole: an item not named is unticked. A changed tick emits itemChanged,
// so UpdateControls may run on a half-set list; callers run it again at the end.
void tick(QListWidget* list, const QStringList& names) {
    for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(names.contains(list->item(i)->text(), Qt::CaseInsensitive) ? Qt::Checked
                                                                                              : Qt::Unchecked);
}

QToolButton* button(const QString& name, const QString& text, const QString& hint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

}  // namespace

TCADialog::TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
                     const QString& shown, const CodeChoice& codes)
    : QDialog(parent), picker_(codes.picker) {
    setWindowTitle(QStringLiteral("Content Analysis"));
    auto* layout = new QVBoxLayout(this);
    // Both build calls come first: they create the widgets used below, and the header gives those
    // pointers no starting value.
    layout->addWidget(buildTextGroup(codes.codes));
    layout->addWidget(buildRelationGroup());
    auto* buttons = new QDialogButtonBox(this);
    OkBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    // Without the coding-features right the text is all text, related to no code.
    CodePanel->setVisible(codes.codingRight);
    WithCode->setVisible(codes.codingRight);
    SpeedButton4->setVisible(picker_ != nullptr);
    SpeedButton1->setVisible(picker_ != nullptr);

    // With LastText "[A B]" A and B are ticked and shown is ignored. If the remembered names are
    // no longer among textVariables, nothing is ticked and OK stays disabled until the user ticks
    // one.
    const QStringList lastText = textmining::CheckListItems(LastText, u' ');
    fill(EditTextVar, textVariables, lastText.isEmpty() ? QStringList{shown} : lastText);
    fill(EditNumVar, otherVariables, textmining::CheckListItems(LastOther, u' '));
    fill(EditNumVar2, otherVariables, {});
    for (QListWidget* list : {EditTextVar, EditNumVar, SelectCode, EditNumVar2})
        connect(list, &QListWidget::itemChanged, this, [this] { UpdateControls(); });
    for (QRadioButton* radio : {SelectAll, SelectCoded, WithNothing, WithCode, WithVar})
        connect(radio, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 700);
    UpdateControls();
}

// A default CodeChoice has no right and no picker, so the code panel is hidden and the text stays
// at SelectAll, its starting state.
TCADialog::TCADialog(QWidget* parent, const QStringList& textVariables, const QStringList& otherVariables,
                     const QString& shown)
    : TCADialog(parent, textVariables, otherVariables, shown, CodeChoice()) {}

// The two radio buttons exclude each other because they share CodePanel as parent. SelectCode is
// filled here before OkBtn exists, so its signal must not reach UpdateControls yet.
QWidget* TCADialog::buildTextGroup(const QStringList& codes) {
    auto* text = new QGroupBox(QStringLiteral("Text to analyze:"), this);
    auto* textLayout = new QVBoxLayout(text);
    textLayout->addWidget(new QLabel(QStringLiteral("Variables:"), text));
    EditTextVar = new QListWidget(text);
    EditTextVar->setObjectName(QStringLiteral("EditTextVar"));
    textLayout->addWidget(EditTextVar);
    CodePanel = new QWidget(text);
    auto* panel = new QVBoxLayout(CodePanel);
    panel->setContentsMargins(0, 0, 0, 0);
    SelectAll = new QRadioButton(QStringLiteral("All text "), CodePanel);
    SelectAll->setChecked(true);
    SelectCoded = new QRadioButton(QStringLiteral("Coded segments:"), CodePanel);
    SelectAll->setObjectName(QStringLiteral("SelectAll"));
    SelectCoded->setObjectName(QStringLiteral("SelectCoded"));
    IsIncluded = new QComboBox(CodePanel);
    IsIncluded->setObjectName(QStringLiteral("IsIncluded"));
    // The order matters: choice() reads index 1 as "is not", and loadLogOptions and chooseCodes
    // set the index by the same rule.
    IsIncluded->addItems({QStringLiteral("is"), QStringLiteral("is not")});
    SpeedButton4 = button(QStringLiteral("SpeedButton4"), QStringLiteral("..."), QStringLiteral("Code selection"),
                          CodePanel);
    SpeedButton1 = button(QStringLiteral("SpeedButton1"), QStringLiteral("Freq"),
                          QStringLiteral("Select codes on frequency/case occurrence"), CodePanel);
    auto* coded = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{SelectCoded, IsIncluded, SpeedButton4, SpeedButton1})
        coded->addWidget(w);
    coded->addStretch();
    SelectCode = new QListWidget(CodePanel);
    SelectCode->setObjectName(QStringLiteral("SelectCode"));
    fill(SelectCode, codes, textmining::CheckListItems(LastCodes, u';'));
    panel->addWidget(SelectAll);
    panel->addLayout(coded);
    panel->addWidget(SelectCode);
    textLayout->addWidget(CodePanel);
    return text;
}

// The three radio buttons exclude one another through their common parent, the group box. The loop
// at the end sets the order on screen.
QWidget* TCADialog::buildRelationGroup() {
    auto* relation = new QGroupBox(QStringLiteral("In relation with:"), this);
    auto* relationLayout = new QVBoxLayout(relation);
    WithNothing = new QRadioButton(QStringLiteral("Nothing - descriptive analysis only"), relation);
    WithNothing->setChecked(true);
    WithCode = new QRadioButton(QStringLiteral("Assigned codes or category"), relation);
    WithVar = new QRadioButton(QStringLiteral("Other variables (nominal, numeric, date, logical)"), relation);
    EditNumVar = new QListWidget(relation);
    EditNumVar->setObjectName(QStringLiteral("EditNumVar"));
    RemainingText = new QCheckBox(QStringLiteral("Include category for remaining text"), relation);
    WithNothing->setObjectName(QStringLiteral("WithNothing"));
    WithCode->setObjectName(QStringLiteral("WithCode"));
    WithVar->setObjectName(QStringLiteral("WithVar"));
    RemainingText->setObjectName(QStringLiteral("RemainingText"));
    Label2 = new QLabel(QStringLiteral("Additional variables:"), relation);
    EditNumVar2 = new QListWidget(relation);
    EditNumVar2->setObjectName(QStringLiteral("EditNumVar2"));
    for (QWidget* w : std::initializer_list<QWidget*>{WithNothing, WithCode, RemainingText, Label2, EditNumVar2,
                                                      WithVar, EditNumVar})
        relationLayout->addWidget(w);
    return relation;
}

QStringList TCADialog::textChoice() const { return ticked(EditTextVar); }
QStringList TCADialog::otherChoice() const { return WithVar->isChecked() ? ticked(EditNumVar) : QStringList(); }
bool TCADialog::relatedToVariables() const { return WithVar->isChecked(); }

// Copies the controls as they stand, disabled ones included, so the flags say which lists count.
// With SelectAll checked and two codes still ticked, codes holds both while codedSegments is
// false.
textmining::AnalysisChoice TCADialog::choice() const {
    textmining::AnalysisChoice c;
    c.textVariables = ticked(EditTextVar);
    c.withVariables = WithVar->isChecked();
    c.otherVariables = ticked(EditNumVar);
    c.codedSegments = SelectCoded->isChecked();
    c.isNot = IsIncluded->currentIndex() == 1;
    c.codes = ticked(SelectCode);
    c.withCodes = WithCode->isChecked();
    c.remainingText = RemainingText->isChecked();
    return c;
}

QStringList TCADialog::additionalChoice() const { return WithCode->isChecked() ? ticked(EditNumVar2) : QStringList(); }

void TCADialog::UpdateControls() {
    // Disabling a list keeps its ticks, so returning to an option brings back what was chosen
    // under it.
    SelectCode->setEnabled(SelectCoded->isChecked());
    IsIncluded->setEnabled(SelectCoded->isChecked());
    EditNumVar->setEnabled(WithVar->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{RemainingText, EditNumVar2, Label2})
        w->setEnabled(WithCode->isChecked());
    // WithVar needs at least one ticked variable, WithCode nothing more. With WithVar checked and
    // no tick, OK is off.
    const bool relation =
        WithNothing->isChecked() || WithCode->isChecked() || (WithVar->isChecked() && !ticked(EditNumVar).isEmpty());
    const bool text = SelectAll->isChecked() || !ticked(SelectCode).isEmpty();
    OkBtn->setEnabled(!ticked(EditTextVar).isEmpty() && relation && text);
}

void TCADialog::SpeedButton4Click() {
    if (picker_ && picker_->PickCodes(this, SelectCode)) UpdateControls();
}

void TCADialog::SpeedButton1Click() {
    if (picker_ && picker_->PickCodesByFrequency(EditTextVar, SelectCode)) UpdateControls();
}

// Ticks of disabled lists are remembered too, so variables ticked before a switch to WithNothing
// return next time. The radio buttons, "is not" and the additional variables are not remembered.
void TCADialog::OkBtnClick() {
    LastText = textmining::CheckListText(ticked(EditTextVar), u' ');
    LastOther = textmining::CheckListText(ticked(EditNumVar), u' ');
    LastCodes = textmining::CheckListText(ticked(SelectCode), u';');
    accept();
}

QString TCADialog::logText() const { return textmining::AnalysisLogText(choice()); }

// A log without text variables leaves the present ticks alone, and the codes change only for an
// analysis of coded segments.
void TCADialog::loadLogOptions(const QString& logged) {
    const textmining::AnalysisChoice c = textmining::ReadAnalysisLog(logged);
    if (!c.textVariables.isEmpty()) tick(EditTextVar, c.textVariables);
    (c.codedSegments && CodePanel->isVisibleTo(this) ? SelectCoded : SelectAll)->setChecked(true);
    if (c.codedSegments) {
        IsIncluded->setCurrentIndex(c.isNot ? 1 : 0);
        tick(SelectCode, c.codes);
    }
    // isVisibleTo answers as if the dialog were shown, so this works before it opens, when
    // isVisible would be false. A log related to codes, loaded without the coding right, falls
    // through to the variables or to WithNothing.
    if (c.withCodes && WithCode->isVisibleTo(this)) {
        WithCode->setChecked(true);
        RemainingText->setChecked(c.remainingText);
    } else if (c.withVariables) {
        WithVar->setChecked(true);
        tick(EditNumVar, c.otherVariables);
    } else {
        WithNothing->setChecked(true);
    }
    UpdateControls();
}

void TCADialog::choose(const QStringList& text, const QStringList& other, bool withVariables) {
    tick(EditTextVar, text);
    tick(EditNumVar, other);
    (withVariables ? WithVar : WithNothing)->setChecked(true);
    UpdateControls();
}

// No codes means all text. With withCodes false the relation stays as it was rather than being
// reset.
void TCADialog::chooseCodes(const QStringList& codes, bool isNot, bool withCodes, bool remainingText,
                            const QStringList& additional) {
    (codes.isEmpty() ? SelectAll : SelectCoded)->setChecked(true);
    IsIncluded->setCurrentIndex(isNot ? 1 : 0);
    tick(SelectCode, codes);
    if (withCodes) WithCode->setChecked(true);
    RemainingText->setChecked(remainingText);
    tick(EditNumVar2, additional);
    UpdateControls();
}
