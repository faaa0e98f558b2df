/*
 * Asks the user for one whole number within a range and hands it back through a reference. The
 * dialog's accept step holds the box open on an out-of-range number, and the free function then
 * parses the text again after closing. Text that is no number is therefore reported only once the
 * box is gone, and the caller gets false.
 */
#include "forms/retrieval/MyInputQueryFrm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "core/KMiscMessages.h"
#include "retrieval/coding/QuotationMatrix.h"

TMyInputQueryDlg::TMyInputQueryDlg(const QString& caption, const QString& prompt, int value, int minimum, int maximum,
                                   QWidget* parent)
    : QDialog(parent), minimum_(minimum), maximum_(maximum) {
    setObjectName(QStringLiteral("MyInputQueryDlg"));
    setWindowTitle(caption);
    auto* label = new QLabel(prompt, this);
    Edit = new QLineEdit(QString::number(value), this);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setFixedWidth(100);
    // Limits typing to digits and hyphens but not their order: an empty text or "1-2" still
    // matches, so the text needs parsing later.
    Edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9-]*")), Edit));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    OkBtn = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &TMyInputQueryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(Edit);
    auto* v = new QVBoxLayout(this);
    v->addLayout(row);
    v->addWidget(buttons);
}

void TMyInputQueryDlg::accept() {
    int value = 0;
    // Only a number outside the range keeps the box open; a text that is no number closes it.
    if (FrameworkFrm::CheckIntegerInput(Edit->text(), minimum_, maximum_, value) == FrameworkFrm::InputCheck::OutOfRange) {
        KMisc::hvShowMessage(FrameworkFrm::RangeMessage(minimum_, maximum_));
        return;
    }
    QDialog::accept();
}

bool MyInputQuery(QWidget* parent, const QString& caption, const QString& prompt, int& value, int minimum,
                  int maximum, const std::function<int(QDialog*)>& exec) {
    TMyInputQueryDlg box(caption, prompt, value, minimum, maximum, parent);
    // A non-empty exec replaces the modal loop and must return QDialog::Accepted for the input to
    // be read.
    const int result = exec ? exec(&box) : box.exec();
    if (result != QDialog::Accepted) return false;
    int v = 0;
    // Anything but Ok ends here, including an out-of-range text if exec returned Accepted without
    // passing through accept().
    if (FrameworkFrm::CheckIntegerInput(box.Edit->text(), minimum, maximum, v) != FrameworkFrm::InputCheck::Ok) {
        KMisc::hvShowMessage(QStringLiteral("Invalid number"));
        return false;
    }
    // Written only on success, so after cancel or bad input the caller's number is unchanged.
    value = v;
    return true;
}
