/*
 * Collects a project name, recipients and three options, and lets the send callback do the work.
 * Each edit of the two text fields runs refreshOk, which allows Ok only while both hold more than
 * spaces. OKBtnClick then passes the dialog itself to send, which can read the choices through the
 * accessors. Options are loaded at the end of construction and saved on destruction.
 */
#include "forms/teamwork/SendProjectFrm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "forms/core/KMiscForms.h"

TSendProjectDlg::TSendProjectDlg(const QString& projectName, bool filterActive, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SendProjectDlg"));
    setWindowTitle(QStringLiteral("Send by Email"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    ProjectName = new QLineEdit(projectName, this);
    ProjectName->setObjectName(QStringLiteral("ProjectName"));
    // The name becomes a file name of its own: no extension and no folder can be typed into it.
    ProjectName->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^*./?\\\\]*")), ProjectName));
    form->addRow(QStringLiteral("Project name:"), ProjectName);
    Recipients = new QLineEdit(this);
    Recipients->setObjectName(QStringLiteral("Recipients"));
    form->addRow(QStringLiteral("Send to:"), Recipients);
    layout->addLayout(form);
    const auto box = [&](const QString& caption, const QString& name) {
        auto* b = new QCheckBox(caption, this);
        b->setObjectName(name);
        b->setProperty("Tag", 1);
        layout->addWidget(b);
        return b;
    };
    FilteredOnly = box(QStringLiteral("Currently filtered data only"), QStringLiteral("FilteredOnly"));
    ClearOutput = box(QStringLiteral("Clear project output"), QStringLiteral("ClearOutput"));
    KeepCopy = box(QStringLiteral("Keep an archived copy"), QStringLiteral("KeepCopy"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKBtn = new QPushButton(QStringLiteral("Ok"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ElPopupButton2"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &TSendProjectDlg::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ProjectName, &QLineEdit::textChanged, this, &TSendProjectDlg::refreshOk);
    connect(Recipients, &QLineEdit::textChanged, this, &TSendProjectDlg::refreshOk);
    // Loaded once the widgets exist and have their object names. The enabling of FilteredOnly and
    // the Ok button comes afterwards, so that it reflects the final contents.
    KMisc::LoadFormOptions(this);
    FilteredOnly->setEnabled(filterActive);
    refreshOk();
}

// Runs after Cancel as well as after Ok. The child widgets still exist here, as QObject deletes
// them only after this body.
TSendProjectDlg::~TSendProjectDlg() {
    KMisc::SaveFormOptions(this);
}

QString TSendProjectDlg::projectName() const {
    return ProjectName->text().trimmed();
}
QString TSendProjectDlg::recipients() const {
    return Recipients->text().trimmed();
}
// A disabled box can still carry a tick, so without an active filter the answer is false whatever
// the box shows.
bool TSendProjectDlg::filteredOnly() const {
    return FilteredOnly->isEnabled() && FilteredOnly->isChecked();
}
bool TSendProjectDlg::clearOutput() const {
    return ClearOutput->isChecked();
}
bool TSendProjectDlg::keepCopy() const {
    return KeepCopy->isChecked();
}

// Works on the trimmed texts: a name of three spaces counts as empty and keeps Ok disabled.
void TSendProjectDlg::refreshOk() {
    OKBtn->setEnabled(!projectName().isEmpty() && !recipients().isEmpty());
}

// Public, so it can be called without a click; the test on the button then applies the same
// condition. With no send set, the dialog is simply accepted.
void TSendProjectDlg::OKBtnClick() {
    if (!OKBtn->isEnabled()) return;
    if (send && !send(*this)) return;
    accept();
}
