#include "forms/mainwindow/NewDocVarFrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"
#include "mainwindow/VariableCommands.h"

TNewDocVarDlg::TNewDocVarDlg(TAdsTable& table, QWidget* parent) : QDialog(parent), table_(table) {
    setObjectName(QStringLiteral("NewDocVarDlg"));
    setWindowTitle(QStringLiteral("Extract Document"));
    auto* prompt = new QLabel(QStringLiteral("Store file in document variable:"), this);
    NewVarName = new QLineEdit(this);
    NewVarName->setObjectName(QStringLiteral("NewVarName"));
    // Only the characters a variable name may hold can be typed.
    NewVarName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z0-9_]*")), NewVarName));
    prompt->setBuddy(NewVarName);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    OKBtn->setEnabled(false);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(prompt);
    box->addWidget(NewVarName);
    box->addLayout(buttons);
    connect(NewVarName, &QLineEdit::textChanged, this, &TNewDocVarDlg::NewVarNameChange);
    connect(OKBtn, &QPushButton::clicked, this, &TNewDocVarDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TNewDocVarDlg::NewVarNameChange() {
    if (changing_) return;
    QString s = NewVarName->text();
    // A name cannot begin with a digit, so leading digits are dropped as they are typed.
    while (!s.isEmpty() && s[0].isDigit()) s.remove(0, 1);
    s = s.left(10).trimmed().toUpper();
    if (s != NewVarName->text()) {
        changing_ = true;
        NewVarName->setText(s);
        changing_ = false;
    }
    OKBtn->setEnabled(!s.isEmpty());
}

void TNewDocVarDlg::OKBtnClick() {
    QString s = NewVarName->text();
    const MainUnit::DocVarName check = MainUnit::CheckDocVarName(table_, s);
    switch (check) {
    case MainUnit::DocVarName::Invalid:
        KMisc::hvShowMessage(QStringLiteral("Invalid variable name"));
        break;
    case MainUnit::DocVarName::WrongType:
        KMisc::hvShowMessage(QStringLiteral("Cannot store documents in variable %1").arg(s));
        break;
    case MainUnit::DocVarName::Overwrite:
        if (!KMisc::Confirmer(QStringLiteral("Do you want to overwrite ") + s)) break;
        [[fallthrough]];
    case MainUnit::DocVarName::Ok:
        name_ = s;
        accept();
        return;
    }
    NewVarName->setFocus();
}
