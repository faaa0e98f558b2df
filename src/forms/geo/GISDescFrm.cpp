/*
 * Lets the user compose a label template by typing and by clicking column names, which
 * VarListClick turns into placeholders in the edit. The selection in the edit doubles as the
 * memory of where the next placeholder goes, so no extra state is kept. The caller reads the
 * result through labelString after the dialog is accepted.
 */
#include "forms/geo/GISDescFrm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TGISDescDlg::TGISDescDlg(const QStringList& columns, const QString& labelString, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GISDescDlg"));
    setWindowTitle(QStringLiteral("Location Label"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("Column names:"), this));
    VarList = new QListWidget(this);
    VarList->setObjectName(QStringLiteral("VarList"));
    VarList->addItems(columns);
    box->addWidget(VarList, 1);
    box->addWidget(new QLabel(QStringLiteral("Label String:"), this));
    DescString = new QLineEdit(labelString, this);
    DescString->setObjectName(QStringLiteral("DescString"));
    box->addWidget(DescString);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkBtn = new QPushButton(QStringLiteral("OK"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    box->addLayout(buttons);
    connect(VarList, &QListWidget::itemClicked, this, &TGISDescDlg::VarListClick);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(360, 380);
}

QString TGISDescDlg::labelString() const {
    return DescString->text();
}

void TGISDescDlg::VarListClick(QListWidgetItem* item) {
    if (!item) return;
    // With an empty template, clicking City gives "{City}" with positions 0 to 6 selected;
    // clicking State then starts at 6 and gives "{City}{State}".
    const QString placeholder = u'{' + item->text() + u'}';
    // Clicked names add up: the one inserted last is selected, and the next goes after it.
    const int at = DescString->hasSelectedText() ? DescString->selectionEnd() : DescString->cursorPosition();
    // QLineEdit::insert replaces selected text, so without this the previous placeholder would be
    // lost. The position must be read before, while the selection still exists.
    DescString->deselect();
    DescString->setCursorPosition(at);
    DescString->insert(placeholder);
    DescString->setSelection(at, int(placeholder.size()));
    DescString->setFocus();
    VarList->clearSelection();
}
