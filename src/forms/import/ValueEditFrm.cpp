/*
 * Edits the values of a variable as lines of text, or links the variable to another one whose
 * values it then shows. FormActivate fills the link list and restores an existing link, and
 * LinkToChange switches the text box between free editing and a read-only view. After OK the
 * caller reads the result through values() and linkedVariable().
 */
#include "forms/import/ValueEditFrm.h"

#include "core/KMiscVariables.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kNone = QStringLiteral("<none>");

}  // namespace

TValueEditForm::TValueEditForm(const NewFile::VariableGrid& grid, const QStringList& values, const QString& linkToVar,
                               QWidget* owner)
    : QDialog(owner), grid_(grid), linkToVar_(linkToVar) {
    setWindowTitle(QStringLiteral("Value editor"));
    Memo1 = new QPlainTextEdit;
    Memo1->setPlainText(values.join(QLatin1Char('\n')));
    LinkTo = new QComboBox;
    ElGraphicButton1 = new QPushButton(QStringLiteral("OK"));
    CancelBtn = new QPushButton(QStringLiteral("Cancel"));
    auto* link = new QHBoxLayout;
    link->addWidget(new QLabel(QStringLiteral("Link to values in:")));
    link->addWidget(LinkTo, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ElGraphicButton1);
    buttons->addWidget(CancelBtn);
    auto* box = new QVBoxLayout(this);
    box->addWidget(Memo1);
    box->addLayout(link);
    box->addLayout(buttons);
    // Runs before the signal is connected and after Memo1 has its text, which an existing link
    // then replaces.
    FormActivate();
    connect(LinkTo, &QComboBox::currentIndexChanged, this, [this] { LinkToChange(); });
    connect(ElGraphicButton1, &QPushButton::clicked, this, &TValueEditForm::ElGraphicButton1Click);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TValueEditForm::FormActivate() {
    // Clearing and filling the list changes its current index, which would run LinkToChange once
    // connected. The block lasts to the end of the method, hence the direct call there.
    const QSignalBlocker block(LinkTo);
    LinkTo->clear();
    LinkTo->addItem(kNone);
    // Variables of the project are offered only outside creation mode, and only when they have
    // value labels.
    if (!NewFile::CreationMode)
        for (const auto& v : KMisc::NVar)
            if (v && !v->ValueLabel.isEmpty()) LinkTo->addItem(v->Name);
    // Grid rows qualify by their shown type, and their extra text supplies the lines shown when
    // linked. Rows whose extra text starts with '@' are left out.
    for (const NewFile::VarRow& row : grid_.rows)
        if (!row.empty() && row.shownType.contains(QStringLiteral("Nominal/Ordinal")) && !row.extra.startsWith(u'@'))
            LinkTo->addItem(row.name);
    const int found = LinkTo->findText(linkToVar_);
    LinkTo->setCurrentIndex(found > 0 ? found : 0);
    if (found > 0) LinkToChange();
}

void TValueEditForm::LinkToChange() {
    QPalette palette = Memo1->palette();
    // Removing a link makes the box editable but keeps the lines it shows, so the linked values
    // become a starting text.
    if (LinkTo->currentIndex() <= 0) {
        Memo1->setReadOnly(false);
        // The local variable hides the palette() method, so the dialog's own palette needs "this".
        palette.setColor(QPalette::Base, this->palette().color(QPalette::Base));
        Memo1->setPalette(palette);
        return;
    }
    Memo1->setReadOnly(true);
    palette.setColor(QPalette::Base, this->palette().color(QPalette::Window));
    Memo1->setPalette(palette);
    const QString name = LinkTo->currentText();
    QStringList lines;
    // A project variable is preferred; when there is none of that name, the grid row supplies the
    // lines.
    KMisc::VariableInfo* v = NewFile::CreationMode ? nullptr : KMisc::GetVar(name);
    if (!v) {
        for (const NewFile::VarRow& row : grid_.rows)
            if (row.name == name) lines = row.extra.split(QStringLiteral("\r\n"));
    } else {
        for (const QString& label : v->ValueLabel) {
            const QString text = NewFile::SToLabel(label);
            if (!text.startsWith(u'*')) lines << text;
        }
    }
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TValueEditForm::ElGraphicButton1Click() {
    // The cleaned lines go back into the box before the dialog closes, because values() reads them
    // from there.
    Memo1->setPlainText(NewFile::CleanValueLines(Memo1->toPlainText().split(QLatin1Char('\n'))).join(QLatin1Char('\n')));
    accept();
}

// Empty lines are dropped, so an empty box gives an empty list.
QStringList TValueEditForm::values() const {
    return Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString TValueEditForm::linkedVariable() const {
    return LinkTo->currentIndex() > 0 ? LinkTo->currentText() : QString();
}
