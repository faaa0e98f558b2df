#include "forms/geo/ExportToGoogleFrm.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "forms/core/KMiscForms.h"

TExportToGoogleDlg::TExportToGoogleDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ExportToGoogleDlg"));
    setWindowTitle(QStringLiteral("Placemark bubble Settings"));
    auto* layout = new QVBoxLayout(this);
    DescriptionBox = new QGroupBox(QStringLiteral("Placemark Description"), this);
    DescriptionBox->setObjectName(QStringLiteral("DescriptionBox"));
    auto* box = new QVBoxLayout(DescriptionBox);
    auto check = [this, box](QCheckBox*& c, const char* name, const char* caption) {
        c = new QCheckBox(QString::fromLatin1(caption), DescriptionBox);
        c->setObjectName(QString::fromLatin1(name));
        c->setChecked(true);
        c->setProperty("Tag", 1);
        box->addWidget(c);
    };
    check(PDescription, "PDescription", "Hyperlink description");
    check(PCase, "PCase", "Case descriptor");
    check(PDocument, "PDocument", "Name of variable");
    check(PTime, "PTime", "Time information");
    check(PCode, "PCode", "Code name");
    check(PCategory, "PCategory", "Category name");
    layout->addWidget(DescriptionBox);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    CloseBtn = new QPushButton(QStringLiteral(" Close "), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    buttons->addWidget(CloseBtn);
    layout->addLayout(buttons);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    KMisc::LoadFormOptions(this);
}

HyperlinkFrm::BalloonSections TExportToGoogleDlg::sections() const {
    HyperlinkFrm::BalloonSections s;
    s.description = PDescription->isChecked();
    s.time = PTime->isChecked();
    s.caseDesc = PCase->isChecked();
    s.document = PDocument->isChecked();
    s.code = PCode->isChecked();
    s.category = PCategory->isChecked();
    return s;
}

void TExportToGoogleDlg::done(int result) {
    KMisc::SaveFormOptions(this);
    QDialog::done(result);
}
