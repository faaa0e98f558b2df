/*
 * Lets the user merge chosen variables into one document per case and hands the actual work to
 * CombineDocFrm::Run. The constructor lays out the controls, fills the variable list from Table1
 * and shows the saved options before it connects any signal. After that, changes that affect what
 * can run pass through RefreshButtons, which enables or disables OK. OkBtnClick copies the
 * controls into a TCombineOptions, asks for a folder when the result goes to disk, and leaves the
 * name of the written variable in changed_ for the caller to read once the dialog has closed.
 */
#include "forms/statistics/CombineDocFrm.h"

#include "core/DataM.h"
#include "platform/dbf/AdsTable.h"
#include "statistics/CaseTableChange.h"
#include "statistics/CombineDoc.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <utility>

namespace {

QRadioButton* Radio(const QString& name, const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(name);
    return r;
}

// A color is kept as one int with red in the low byte, then green, then blue, the reverse of
// QRgb's order. For example 0xFF8040 gives red 0x40, green 0x80 and blue 0xFF; higher bits are
// ignored.
QColor FromColorValue(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }
// Inverse of FromColorValue with the same byte order, so pure blue becomes 0xFF0000. Alpha is
// dropped.
int ToColorValue(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void ShowColor(QPushButton* button, int value) {
    // name() gives the #rrggbb form that a style sheet accepts; the stored int has its bytes in
    // the other order and can't be printed there directly.
    button->setStyleSheet(QStringLiteral("background-color: %1").arg(FromColorValue(value).name()));
}

}  // namespace

TCombineDocDlg::TCombineDocDlg(TDM& dm, std::function<QString()> describe, CaseTableChange::TUndoSnapshot* undo,
                               QWidget* parent)
    : QDialog(parent), dm_(dm), describe_(std::move(describe)), undo_(undo) {
    setObjectName(QStringLiteral("CombineDocDlg"));
    setWindowTitle(QStringLiteral("Combine variables in a document"));
    auto* top = new QVBoxLayout(this);

    auto* include = new QGroupBox(QStringLiteral("Include:"), this);
    auto* il = new QVBoxLayout(include);
    auto* choice = new QHBoxLayout;
    rbAll = Radio(QStringLiteral("rbAll"), QStringLiteral("All"), include);
    rbSelected = Radio(QStringLiteral("rbSelected"), QStringLiteral("Selected"), include);
    choice->addWidget(rbAll);
    choice->addWidget(rbSelected);
    choice->addStretch();
    il->addLayout(choice);
    clVarList = new QListWidget(include);
    clVarList->setObjectName(QStringLiteral("clVarList"));
    il->addWidget(clVarList);
    top->addWidget(include);

    auto* ident = new QGroupBox(QStringLiteral("Identification:"), this);
    auto* idl = new QGridLayout(ident);
    rbVarName = Radio(QStringLiteral("rbVarName"), QStringLiteral("By name"), ident);
    rbDescription = Radio(QStringLiteral("rbDescription"),
                          QStringLiteral("Short description (or name if no description)"), ident);
    idl->addWidget(rbVarName, 0, 0, 1, 2);
    idl->addWidget(rbDescription, 1, 0, 1, 2);
    idl->addWidget(new QLabel(QStringLiteral("Variable name color:"), ident), 2, 0);
    VarnameColor = new QPushButton(ident);
    VarnameColor->setObjectName(QStringLiteral("VarnameColor"));
    VarnameColor->setFixedWidth(60);
    idl->addWidget(VarnameColor, 2, 1, Qt::AlignLeft);
    top->addWidget(ident);

    cbSameLine = new QCheckBox(QStringLiteral("Print values of variables on the same line (except Document)"), this);
    cbSameLine->setObjectName(QStringLiteral("cbSameLine"));
    top->addWidget(cbSameLine);

    auto* dest = new QGroupBox(QStringLiteral("Destination:"), this);
    auto* dl = new QGridLayout(dest);
    rbNewDoc = Radio(QStringLiteral("rbNewDoc"), QStringLiteral("Store in document variable:"), dest);
    rbOndisk = Radio(QStringLiteral("rbOndisk"), QStringLiteral("Store in a document report"), dest);
    edVarName = new QLineEdit(dest);
    edVarName->setObjectName(QStringLiteral("edVarName"));
    edVarName->setMaxLength(10);
    // The pattern limits the characters that can be typed but also matches an empty text, so it
    // does not settle whether the name is usable. OkBtnClick leaves that to the result of Run.
    edVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), edVarName));
    dl->addWidget(rbNewDoc, 0, 0);
    dl->addWidget(edVarName, 0, 1);
    dl->addWidget(rbOndisk, 1, 0, 1, 2);
    top->addWidget(dest);

    cbKeepFormat = new QCheckBox(QStringLiteral("Keep all document formatting"), this);
    cbKeepFormat->setObjectName(QStringLiteral("cbKeepFormat"));
    cbKeepCoding = new QCheckBox(QStringLiteral("Keep all codings"), this);
    cbKeepCoding->setObjectName(QStringLiteral("cbKeepCoding"));
    top->addWidget(cbKeepFormat);
    top->addWidget(cbKeepCoding);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    top->addLayout(buttons);

    // Each pair is exclusive on its own: checking one button clears its partner and leaves the
    // other pairs alone. OkBtnClick relies on this, as it reads just one button of each pair.
    for (const auto& [a, b] : {std::pair<QRadioButton*, QRadioButton*>{rbAll, rbSelected}, {rbVarName, rbDescription},
                               {rbNewDoc, rbOndisk}}) {
        auto* g = new QButtonGroup(this);
        g->addButton(a);
        g->addButton(b);
    }

    // The variables, then the saved choices.
    for (const QString& name : CombineDocFrm::CombineVariables(dm_.Table1)) {
        // Passing clVarList to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(name, clVarList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    const CombineDocFrm::TCombineOptions o = CombineDocFrm::LoadCombineOptions();
    (o.allVariables ? rbAll : rbSelected)->setChecked(true);
    // The saved list is matched against the items created above, so the list must be filled first.
    // A saved name that the table lacks matches no item and is absent from the next listText().
    for (int i = 0; i < clVarList->count(); ++i)
        if (CombineDocFrm::IsListed(o.variableList, clVarList->item(i)->text()))
            clVarList->item(i)->setCheckState(Qt::Checked);
    (o.useName ? rbVarName : rbDescription)->setChecked(true);
    color_ = o.color;
    ShowColor(VarnameColor, color_);
    cbSameLine->setChecked(o.sameLine);
    (o.newDocVar ? rbNewDoc : rbOndisk)->setChecked(true);
    edVarName->setText(o.docVarName.toUpper());
    cbKeepFormat->setChecked(o.keepFormat);
    cbKeepCoding->setChecked(o.keepCoding);

    // Connected after the saved options are applied, so restoring the check marks does not run
    // RefreshButtons once per item; the call at the end of the constructor covers them together.
    for (QRadioButton* r : {rbAll, rbSelected}) connect(r, &QRadioButton::clicked, this, [this] { RefreshButtons(); });
    connect(cbKeepFormat, &QCheckBox::clicked, this, [this] { RefreshButtons(); });
    connect(clVarList, &QListWidget::itemChanged, this, [this] { RefreshButtons(); });
    // textEdited fires for typing but not for setText, so the handler does not call itself.
    // setText moves the cursor to the end, hence the saved position.
    connect(edVarName, &QLineEdit::textEdited, this, [this] {
        const int at = edVarName->cursorPosition();
        edVarName->setText(edVarName->text().toUpper());
        edVarName->setCursorPosition(at);
    });
    connect(VarnameColor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(FromColorValue(color_), this);
        // A cancelled color dialog returns an invalid color; the old choice then stays.
        if (!c.isValid()) return;
        color_ = ToColorValue(c);
        ShowColor(VarnameColor, color_);
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    RefreshButtons();
}

// Turns the checked items into the text form that TCombineOptions stores and IsListed reads back.
// RefreshButtons and OkBtnClick both use it, so OK is enabled on the same list that Run receives.
QString TCombineDocDlg::listText() const {
    QStringList checked;
    for (int i = 0; i < clVarList->count(); ++i)
        if (clVarList->item(i)->checkState() == Qt::Checked) checked << clVarList->item(i)->text();
    return CombineDocFrm::ListText(checked);
}

void TCombineDocDlg::RefreshButtons() {
    // Disabling the box leaves its check mark alone, so the choice reappears when formatting is
    // switched on again.
    cbKeepCoding->setEnabled(cbKeepFormat->isChecked());
    OKBtn->setEnabled(CombineDocFrm::CanRun(rbAll->isChecked(), listText()));
}

void TCombineDocDlg::OkBtnClick() {
    CombineDocFrm::TCombineOptions o;
    o.allVariables = rbAll->isChecked();
    o.variableList = listText();
    o.useName = rbVarName->isChecked();
    o.color = color_;
    o.sameLine = cbSameLine->isChecked();
    o.newDocVar = rbNewDoc->isChecked();
    o.docVarName = edVarName->text().trimmed().toUpper();
    o.keepFormat = cbKeepFormat->isChecked();
    o.keepCoding = cbKeepCoding->isChecked();
    QString folder;
    // The folder is asked for before any work starts, so cancelling here returns to the open
    // dialog with its choices intact.
    if (!o.newDocVar) {
        const QString title = QStringLiteral("Select the folder where exported documents should be stored.\r\n"
                                             "To create a subfolder, click on the MAKE NEW FOLDER button.");
        folder = chooseFolder ? chooseFolder(title, QString()) : QFileDialog::getExistingDirectory(this, title);
        if (folder.isEmpty()) return;
    }
    // Override cursors form a stack, so this call needs its matching restore before any of the
    // returns below.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const CombineDocFrm::TOutcome out = CombineDocFrm::Run(dm_, o, folder, describe_, undo_);
    QApplication::restoreOverrideCursor();
    // A refused name keeps the dialog open with the focus on the field to correct; the other
    // results go on to close it.
    if (out.result == CombineDocFrm::cdInvalidName) {
        edVarName->setFocus();
        return;
    }
    // The dialog is accepted even when nothing was stored in a variable, so callers must look at
    // changedVariable() and not just at the dialog's result. Reports written to disk leave it
    // empty.
    if (out.result == CombineDocFrm::cdDone && o.newDocVar) changed_ = out.target;
    accept();
}
