/*
 * Edits a case descriptor in a dialog: tree or list display, a main and a secondary grouping
 * variable, and the template text that describes a case. ReadCaseDescriptor loads a descriptor
 * into the controls and descriptor() reads it back from them, so the edited state lives in the
 * widgets. A change of the template text runs DescStringChange, which enables or disables both
 * buttons. The enabled state of Apply is then the test that BitBtn2Click, reject and closeEvent
 * make before they act. Apply hands over the descriptor and leaves the dialog open.
 */
#include "forms/mainwindow/CaseDescFrm.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace MainUnit;

TCaseDescForm::TCaseDescForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CaseDescForm"));
    setWindowTitle(QStringLiteral("Case description"));
    auto* box = new QVBoxLayout(this);
    auto* display = new QHBoxLayout;
    display->addWidget(new QLabel(QStringLiteral("Display:"), this));
    isTree_ = new QRadioButton(QStringLiteral("Tree"), this);
    isTree_->setObjectName(QStringLiteral("isTree"));
    isTree_->setChecked(true);
    isGrid_ = new QRadioButton(QStringLiteral("List"), this);
    isGrid_->setObjectName(QStringLiteral("isGrid"));
    display->addWidget(isTree_);
    display->addWidget(isGrid_);
    display->addStretch(1);
    box->addLayout(display);
    groupBox2_ = new QGroupBox(QStringLiteral("        Grouping"), this);
    groupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    auto* grouping = new QFormLayout(groupBox2_);
    groupBy_ = new QComboBox(groupBox2_);
    groupBy_->setObjectName(QStringLiteral("GroupBy"));
    groupBy_->setMaxVisibleItems(30);
    groupBy2_ = new QComboBox(groupBox2_);
    groupBy2_->setObjectName(QStringLiteral("GroupBy2"));
    groupBy2_->setMaxVisibleItems(30);
    secondaryLabel_ = new QLabel(QStringLiteral("Secondary:"), groupBox2_);
    grouping->addRow(QStringLiteral("Main:"), groupBy_);
    grouping->addRow(secondaryLabel_, groupBy2_);
    box->addWidget(groupBox2_);
    box->addWidget(new QLabel(QStringLiteral("Variables:"), this));
    varList_ = new QListWidget(this);
    varList_->setObjectName(QStringLiteral("VarList"));
    box->addWidget(varList_);
    auto* descRow = new QHBoxLayout;
    descRow->addWidget(new QLabel(QStringLiteral("Description String:"), this));
    descString_ = new QLineEdit(QStringLiteral("Case #{CASENUM}"), this);
    descString_->setObjectName(QStringLiteral("DescString"));
    descRow->addWidget(descString_, 1);
    box->addLayout(descRow);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(QStringLiteral("BitBtn1"));
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addWidget(apply_);
    buttons->addWidget(close_);
    box->addLayout(buttons);

    auto caption = [this] {
        groupBox2_->setTitle(isTree_->isChecked() ? QStringLiteral("        Grouping") : QStringLiteral("        Sorting"));
    };
    // Watching one button is enough: the two radio buttons share a parent and exclude each other,
    // so choosing the list also toggles isTree_.
    connect(isTree_, &QRadioButton::toggled, this, caption);
    connect(groupBy_, &QComboBox::currentIndexChanged, this, [this] { GroupByChange(); });
    connect(varList_, &QListWidget::itemClicked, this, [this] { VarListClick(); });
    connect(descString_, &QLineEdit::textChanged, this, [this] { DescStringChange(); });
    connect(apply_, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
}

void TCaseDescForm::ReadCaseDescriptor(const QStringList& variables, const CaseDescriptor& descriptor) {
    variables_ = variables;
    varList_->clear();
    varList_->addItem(QStringLiteral("CASENUM"));
    varList_->addItems(variables);
    {
        // Filling the box would emit currentIndexChanged and run GroupByChange against a
        // half-filled list. It is called once below instead, when both boxes are ready.
        const QSignalBlocker block(groupBy_);
        groupBy_->clear();
        groupBy_->addItem(QStringLiteral("<none>"));
        groupBy_->addItems(variables);
        const int at = groupBy_->findText(descriptor.primary);
        groupBy_->setCurrentIndex(at < 0 ? 0 : at);
    }
    groupBy2_->clear();
    // The secondary box is first filled without a primary so that the descriptor's choice can be
    // selected. GroupByChange then remembers that text, rebuilds the list for the real primary and
    // selects it again. The order of these three lines and the call matters.
    groupBy2_->addItems(SecondaryItems(variables, QString()));
    groupBy2_->setCurrentIndex(qMax(0, groupBy2_->findText(descriptor.secondary)));
    GroupByChange();
    // When the text differs from what the box held, this emits textChanged, so loading a
    // descriptor also runs DescStringChange and, through it, onTemplateEdited.
    descString_->setText(descriptor.templateText);
    (descriptor.tree ? isTree_ : isGrid_)->setChecked(true);
}

CaseDescriptor TCaseDescForm::descriptor() const {
    CaseDescriptor d;
    d.templateText = descString_->text();
    d.primary = groupBy_->currentText().isEmpty() ? QStringLiteral("<none>") : groupBy_->currentText();
    // isVisible() is false while the dialog itself is not shown, so the main grouping's index is
    // tested as well. With row 0 chosen the hidden box may still hold an old text, which must not
    // get into the descriptor.
    d.secondary = groupBy2_->isVisible() || groupBy_->currentIndex() > 0 ? groupBy2_->currentText() : QStringLiteral("<none>");
    if (d.secondary.isEmpty()) d.secondary = QStringLiteral("<none>");
    d.tree = isTree_->isChecked();
    return d;
}

void TCaseDescForm::GroupByChange() {
    const QString remembered = groupBy2_->currentText();
    const bool chosen = groupBy_->currentIndex() > 0;
    groupBy2_->setVisible(chosen);
    secondaryLabel_->setVisible(chosen);
    // Leaving before the clear keeps the old secondary text in the hidden box, so choosing a main
    // variable again can still restore it.
    if (!chosen) return;
    groupBy2_->clear();
    groupBy2_->addItems(SecondaryItems(variables_, groupBy_->currentText()));
    // A remembered text that the new list lacks gives -1, and qMax turns that into the first row.
    groupBy2_->setCurrentIndex(qMax(0, groupBy2_->findText(remembered)));
}

void TCaseDescForm::VarListClick() {
    QListWidgetItem* item = varList_->currentItem();
    if (!item) return;
    const QString placeholder = u'{' + item->text() + u'}';
    // The start is taken before the insert, which replaces any selection and moves the cursor.
    // With "Case #" and the cursor at 6, clicking AGE gives "Case #{AGE}" and selects 5 characters
    // from 6, so another click replaces that placeholder instead of adding a second one.
    const int start = descString_->hasSelectedText() ? descString_->selectionStart() : descString_->cursorPosition();
    descString_->insert(placeholder);
    descString_->setFocus();
    descString_->setSelection(start, int(placeholder.size()));
    varList_->clearSelection();
}

void TCaseDescForm::DescStringChange() {
    // The whole descriptor is judged, not the text alone. Close is disabled together with Apply,
    // so an unusable template has to be corrected before the dialog can be left.
    const bool ok = descriptor().canApply();
    apply_->setEnabled(ok);
    close_->setEnabled(ok);
    if (onTemplateEdited) onTemplateEdited(descString_->text());
}

void TCaseDescForm::BitBtn2Click() {
    if (!apply_->isEnabled()) return;
    if (onApply) onApply(descriptor());
}

void TCaseDescForm::reject() {
    // The dialog closes only while its template is usable.
    if (apply_->isEnabled()) QDialog::reject();
}

// The window's own close button arrives here. Ignoring the event keeps the dialog open under the
// same condition as reject().
void TCaseDescForm::closeEvent(QCloseEvent* event) {
    if (!apply_->isEnabled())
        event->ignore();
    else
        QDialog::closeEvent(event);
}
