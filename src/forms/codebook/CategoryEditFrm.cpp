/*
 * Edits the name, description and colour of one category. The constructor copies the category's
 * values into the fields; OKBtnClick hands them to ApplyCategoryEdit and saves the codebook once
 * that reports no error. ColorChanged runs in between and may pass a new colour on to the codes
 * below straight away.
 */
#include "forms/codebook/CategoryEditFrm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "codebook/CodeDefinition.h"
#include "codebook/Codebook.h"
#include "core/KMiscMessages.h"
#include "forms/codebook/EditCode.h"

TCategoryEditDlg::TCategoryEditDlg(codebook::Codebook& codebook, codebook::CodeItem* category, QWidget* parent)
    : QDialog(parent), codebook_(codebook), category_(category) {
    setObjectName(QStringLiteral("CategoryEditDlg"));
    const QString name = category ? category->Name() : QString();
    setWindowTitle(QStringLiteral("Modify category \"") + name + u'"');
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    CatName = new QLineEdit(name, this);
    CatName->setObjectName(QStringLiteral("CatName"));
    CatDescription = new QPlainTextEdit(this);
    CatDescription->setObjectName(QStringLiteral("CatDescription"));
    if (category) CatDescription->setPlainText(category->Column(0));
    CatColor = new TColorButton(this);
    CatColor->setObjectName(QStringLiteral("CatColor"));
    // Without a category the name and description stay empty and the default colour is shown.
    CatColor->SetValue(category ? category->Color() : codebook::kDefaultColor);
    form->addRow(QStringLiteral("Name:"), CatName);
    form->addRow(QStringLiteral("Description:"), CatDescription);
    form->addRow(QStringLiteral("Default Color:"), CatColor);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OKBtn = buttons->button(QDialogButtonBox::Ok);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    box->addWidget(buttons);
    // OK goes to OKBtnClick rather than straight to accept, so that refused input can keep the
    // dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TCategoryEditDlg::OKBtnClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(CatColor, &TColorButton::colorChosen, this, &TCategoryEditDlg::ColorChanged);
}

void TCategoryEditDlg::ColorChanged(qint32 color) {
    // The category's own colour is only held in the button here and reaches the category through
    // OKBtnClick; a yes to the question changes the codes below it at once.
    CatColor->SetValue(color);
    if (KMisc::Confirmer(QStringLiteral("Do you want to set this color for all its codes and subcategories?")))
        codebook::SetColorBelow(codebook_.Tree(), category_, color);
}

void TCategoryEditDlg::OKBtnClick() {
    const QString error = codebook::ApplyCategoryEdit(codebook_.Tree(), category_, CatName->text(),
                                                      CatDescription->toPlainText(), CatColor->Value());
    // An empty string means the edit was accepted. Any other text is shown, and the dialog stays
    // open with the typed values, the codebook unsaved.
    if (!error.isEmpty()) {
        KMisc::ErrorMessage(error);
        return;
    }
    codebook_.SaveCodebook();
    accept();
}
