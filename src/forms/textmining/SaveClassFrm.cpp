/*
 * Asks which classification results to save and under what names, and keeps OK disabled while the
 * choice is incomplete. Each tick or text change leads to CheckButtons, which tests only that
 * something is ticked and that the names are long enough. OKBtnClick makes the stricter check of
 * the variable name and closes the dialog only if it passes. The caller then reads the four
 * getters.
 */
#include "forms/textmining/SaveClassFrm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "core/KMiscMessages.h"
#include "core/KMiscVariables.h"

TSaveClassDlg::TSaveClassDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Save classification data"));
    isSavePredicted = new QCheckBox(QStringLiteral("Save predicted class"), this);
    isSavePredicted->setObjectName(QStringLiteral("isSavePredicted"));
    isSavePredicted->setChecked(true);
    isSaveScores = new QCheckBox(QStringLiteral("Save scores"), this);
    isSaveScores->setObjectName(QStringLiteral("isSaveScores"));
    // Only letters, digits and "_" can be typed, shown in upper case.
    auto* typed = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), this);
    VarName_ = new QLineEdit(this);
    VarName_->setObjectName(QStringLiteral("VarName"));
    VarName_->setMaxLength(10);
    VarName_->setValidator(typed);
    VarPrefix_ = new QLineEdit(this);
    VarPrefix_->setObjectName(QStringLiteral("VarPrefix"));
    VarPrefix_->setMaxLength(7);
    VarPrefix_->setValidator(typed);
    // textEdited fires for the user's typing only, so the setText in the handler does not call it
    // again. It does emit textChanged, which brings CheckButtons up to date.
    for (QLineEdit* e : {VarName_, VarPrefix_})
        connect(e, &QLineEdit::textEdited, this, [e](const QString& t) {
            // setText moves the cursor to the end, so its place is saved and put back. Otherwise
            // typing in the middle of a name would jump to the end after one character.
            const int at = e->cursorPosition();
            e->setText(t.toUpper());
            e->setCursorPosition(at);
        });
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));

    auto* g = new QGridLayout(this);
    g->addWidget(isSavePredicted, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Variable name:"), this), 1, 0);
    g->addWidget(VarName_, 1, 1);
    g->addWidget(isSaveScores, 2, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Variable prefix:"), this), 3, 0);
    g->addWidget(VarPrefix_, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    g->addLayout(buttons, 4, 0, 1, 2);

    connect(isSavePredicted, &QCheckBox::toggled, this, &TSaveClassDlg::CheckButtons);
    connect(isSaveScores, &QCheckBox::toggled, this, &TSaveClassDlg::CheckButtons);
    connect(VarName_, &QLineEdit::textChanged, this, &TSaveClassDlg::CheckButtons);
    connect(VarPrefix_, &QLineEdit::textChanged, this, &TSaveClassDlg::CheckButtons);
    connect(OKBtn, &QPushButton::clicked, this, &TSaveClassDlg::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The connections react to changes only, so the first state is set here: "Save predicted
    // class" is ticked with an empty name, and OK starts disabled.
    CheckButtons();
}

bool TSaveClassDlg::SavePredicted() const {
    return isSavePredicted->isChecked();
}
QString TSaveClassDlg::VarName() const {
    return VarName_->text().toUpper();
}
bool TSaveClassDlg::SaveScores() const {
    return isSaveScores->isChecked();
}
QString TSaveClassDlg::VarPrefix() const {
    return VarPrefix_->text().toUpper();
}

// At least one box must be ticked, and a ticked box needs two or more characters in its own field.
// With only the predicted class ticked, "A" keeps OK disabled and "AB" enables it, whatever the
// prefix holds.
void TSaveClassDlg::CheckButtons() {
    bool ok = isSavePredicted->isChecked() || isSaveScores->isChecked();
    if (isSavePredicted->isChecked() && VarName_->text().size() < 2) ok = false;
    if (isSaveScores->isChecked() && VarPrefix_->text().size() < 2) ok = false;
    OKBtn->setEnabled(ok);
}

void TSaveClassDlg::OKBtnClick() {
    if (isSavePredicted->isChecked()) {
        QString name = VarName();
        // The name is kept as entered, so that one which the check hands back altered is refused
        // just like one that fails it.
        const QString typed = name;
        if (!KMisc::ValidVarName(name) || name != typed) {
            KMisc::hvShowMessage(QStringLiteral("Invalid var name"));
            // Returning without accept() leaves the dialog open with the entry intact, ready to be
            // corrected.
            return;
        }
    }
    accept();
}
