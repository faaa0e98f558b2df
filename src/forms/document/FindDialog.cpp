/*
 * Builds one dialog in two forms, Find and Replace, chosen by the constructor's flag. It does no
 * searching itself: its buttons raise signals, and the search text, replacement and options are
 * read back through the accessors. Closing it raises Closed.
 */
#include "forms/document/FindDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFindDialog::TFindDialog(bool replace, QWidget* parent) : QDialog(parent) {
    setObjectName(replace ? QStringLiteral("dlgReplace") : QStringLiteral("dlgFind"));
    setWindowTitle(replace ? QStringLiteral("Replace") : QStringLiteral("Find"));
    // Being modeless, the dialog can stay open while the user works in the document between
    // searches.
    setModal(false);
    auto* grid = new QGridLayout;
    findEdit_ = new QLineEdit(this);
    findEdit_->setObjectName(QStringLiteral("FindText"));
    grid->addWidget(new QLabel(QStringLiteral("Find what:"), this), 0, 0);
    grid->addWidget(findEdit_, 0, 1);
    if (replace) {
        // This field exists only in the replace form, and ReplaceText and Down use its presence to
        // tell the two forms apart.
        replaceEdit_ = new QLineEdit(this);
        replaceEdit_->setObjectName(QStringLiteral("ReplaceText"));
        grid->addWidget(new QLabel(QStringLiteral("Replace with:"), this), 1, 0);
        grid->addWidget(replaceEdit_, 1, 1);
    }
    matchCase_ = new QCheckBox(QStringLiteral("Match case"), this);
    matchCase_->setObjectName(QStringLiteral("MatchCase"));
    wholeWord_ = new QCheckBox(QStringLiteral("Match whole word only"), this);
    wholeWord_->setObjectName(QStringLiteral("WholeWord"));
    auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
    // Sharing the group box as parent makes the two radio buttons exclusive, so checking one
    // clears the other.
    up_ = new QRadioButton(QStringLiteral("Up"), direction);
    up_->setObjectName(QStringLiteral("Up"));
    down_ = new QRadioButton(QStringLiteral("Down"), direction);
    down_->setObjectName(QStringLiteral("Down"));
    down_->setChecked(true);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(up_);
    dirLayout->addWidget(down_);
    auto* left = new QVBoxLayout;
    left->addLayout(grid);
    left->addWidget(matchCase_);
    left->addWidget(wholeWord_);
    // The group is built in both forms because Down reads its buttons. Outside the layout it would
    // still appear as a child of the dialog, so the replace form hides it.
    if (!replace) left->addWidget(direction);
    else direction->hide();
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    auto button = [&](const QString& caption, const QString& name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a dialog are auto-default, so a focused one would take over Enter.
        // Turning this off keeps Enter in the text fields on Find Next.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    QPushButton* next = button(QStringLiteral("Find Next"), QStringLiteral("FindNext"));
    next->setDefault(true);
    connect(next, &QPushButton::clicked, this, &TFindDialog::Find);
    if (replace) {
        // The signal's argument tells the two buttons apart: false for a single replacement, true
        // for all.
        connect(button(QStringLiteral("Replace"), QStringLiteral("Replace")), &QPushButton::clicked, this,
                [this] { emit Replace(false); });
        connect(button(QStringLiteral("Replace All"), QStringLiteral("ReplaceAll")), &QPushButton::clicked, this,
                [this] { emit Replace(true); });
    }
    connect(button(QStringLiteral("Cancel"), QStringLiteral("Cancel")), &QPushButton::clicked, this,
            &QDialog::reject);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);
}

QString TFindDialog::FindText() const {
    return findEdit_->text();
}

void TFindDialog::SetFindText(const QString& text) {
    findEdit_->setText(text);
}

QString TFindDialog::ReplaceText() const {
    // The find form has no replacement field and gives an empty string.
    return replaceEdit_ ? replaceEdit_->text() : QString();
}

bool TFindDialog::Down() const {
    // The replace dialog always searches down.
    return !up_->isChecked() || replaceEdit_;
}

richtext::FindOptions TFindDialog::Options() const {
    richtext::FindOptions o;
    o.matchCase = matchCase_->isChecked();
    o.wholeWord = wholeWord_->isChecked();
    // With Up checked, the find form gives backward as true; the replace form gives false whatever
    // the hidden buttons hold.
    o.backward = !Down();
    return o;
}

// Cancel, Escape and the window's close button all end here through reject, so Closed is raised
// for each. The base call comes first, so the dialog is already hidden when listeners hear of it.
void TFindDialog::done(int result) {
    QDialog::done(result);
    emit Closed();
}
