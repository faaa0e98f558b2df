/*
 * Asks for the names that a code is to be split into, where the new codes go and how the existing
 * codings are handled. Each edit of the list passes through NewCodeListChange, which cleans the
 * text and updates the OK button and the label of the second method. OKBtnClick lets the dialog
 * close only after CheckSplitNames has accepted the names for the chosen place. The dialog itself
 * changes neither the tree nor any coding; Names returns the list.
 */
#include "forms/codebook/CodeSplitterFrm.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "codebook/CodeMerge.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscMessages.h"

namespace {

// A colon in a name, for one, would cut the code short where a coding name is split at its first
// colon, as ComputeFreq does.
const QString kNotTyped = QStringLiteral("%&:;|\u00a6");

// Climbs from the item to the top and leaves out the root, the one item without a parent: Joy
// below Feelings gives "Feelings\Joy". A null item or the root itself gives an empty path.
QString pathOf(const codebook::CodeItem* item) {
    QStringList parts;
    for (; item && item->Parent(); item = item->Parent()) parts.prepend(item->Name());
    return parts.join(u'\\');
}

}  // namespace

TCodeSplitterDlg::TCodeSplitterDlg(const codebook::CodeTreeModel& tree, const codebook::CodeItem* code,
                                   int maxLevels, QWidget* parent)
    : QDialog(parent), tree_(tree), code_(code) {
    setObjectName(QStringLiteral("CodeSplitterDlg"));
    setWindowTitle(QStringLiteral("Code splitter"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("New codes (one per line):"), this));
    names_ = new QPlainTextEdit(this);
    names_->setObjectName(QStringLiteral("NewCodeList"));
    box->addWidget(names_);

    auto* store = new QGroupBox(QStringLiteral("        Store new codes:"), this);
    auto* storeBox = new QVBoxLayout(store);
    // Qt makes radio buttons exclusive among those with the same parent, so the group box as
    // parent keeps this pair independent of the replacement method.
    under_ = new QRadioButton(QStringLiteral("Under current code (transformed into a category)"), store);
    under_->setObjectName(QStringLiteral("UnderCurrent"));
    auto* panel1 = new QLabel(pathOf(code), store);
    panel1->setObjectName(QStringLiteral("Panel1"));
    same_ = new QRadioButton(QStringLiteral("Under same parent"), store);
    same_->setObjectName(QStringLiteral("SameParent"));
    auto* panel2 = new QLabel(pathOf(code ? code->Parent() : nullptr), store);
    panel2->setObjectName(QStringLiteral("Panel2"));
    storeBox->addWidget(under_);
    storeBox->addWidget(panel1);
    storeBox->addWidget(same_);
    storeBox->addWidget(panel2);
    box->addWidget(store);

    auto* method = new QGroupBox(QStringLiteral("Replacement method:"), this);
    auto* methodBox = new QVBoxLayout(method);
    ask_ = new QRadioButton(QStringLiteral("Search and ask for replacement"), method);
    ask_->setObjectName(QStringLiteral("SearchAndAsk"));
    allFirst_ = new QRadioButton(QStringLiteral("Assign all to first code "), method);
    allFirst_->setObjectName(QStringLiteral("isAllFirst"));
    ask_->setChecked(true);
    methodBox->addWidget(ask_);
    methodBox->addWidget(allFirst_);
    box->addWidget(method);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("OKBtn"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel "), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    box->addWidget(buttons);
    // Connected to OKBtnClick and not to accept, so that names which fail the check leave the
    // dialog open.
    connect(ok_, &QPushButton::clicked, this, &TCodeSplitterDlg::OKBtnClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(names_, &QPlainTextEdit::textChanged, this, &TCodeSplitterDlg::NewCodeListChange);

    // A code at the deepest level cannot become a category with codes below it.
    const bool deepest = code && code->Level() + 1 >= maxLevels;
    // With maxLevels 3, a code at level 2 gives 2 + 1 >= 3 and leaves only the same parent; at
    // level 1 both places are open and the dialog starts with "Under current code".
    under_->setEnabled(!deepest);
    panel1->setEnabled(!deepest);
    (deepest ? same_ : under_)->setChecked(true);
    ok_->setEnabled(false);
}

void TCodeSplitterDlg::NewCodeListChange() {
    // The separators of coding names and code lists cannot be typed (nor pasted).
    QString text = names_->toPlainText();
    bool stripped = false;
    for (QChar c : kNotTyped)
        if (text.contains(c)) {
            text.remove(c);
            stripped = true;
        }
    if (stripped) {
        // Without the blocker, setPlainText would emit textChanged and enter this method again. It
        // also puts the cursor at the start, hence the move to the end, where typing can go on.
        const QSignalBlocker block(names_);
        names_->setPlainText(text);
        QTextCursor cursor = names_->textCursor();
        cursor.movePosition(QTextCursor::End);
        names_->setTextCursor(cursor);
    }
    const QStringList lines = text.split(u'\n');
    // Blank lines are enough to enable OK here; OKBtnClick deals with a list that holds no names.
    ok_->setEnabled(!text.isEmpty());
    allFirst_->setText(QStringLiteral("Assign all to first code ") + u'"' + lines.value(0).trimmed() + u'"');
}

QStringList TCodeSplitterDlg::Names() const {
    return names_->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

void TCodeSplitterDlg::OKBtnClick() {
    QStringList names = names_->toPlainText().split(u'\n');
    // The check works on the list itself: split returns at least one entry even for an empty text,
    // so names can be empty afterwards only if the check removed them. That case is tested before
    // the message and just disables OK, with no message box.
    const QString message = codebook::CheckSplitNames(tree_, code_, under_->isChecked(), names);
    if (names.isEmpty()) {
        ok_->setEnabled(false);
        return;
    }
    if (!message.isEmpty()) {
        KMisc::hvShowMessage(message);
        return;
    }
    // The checked list goes back into the editor before the dialog closes, because Names reads the
    // editor's text.
    names_->setPlainText(names.join(u'\n'));
    accept();
}
