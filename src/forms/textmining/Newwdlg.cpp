/*
 * Builds a small text-entry dialog and filters the keys that reach its editor, so that text is put
 * into shape while it is typed. The filter sees an event before Edit1 does and either consumes it,
 * after inserting its own version, or passes it on. Lines() then hands the finished text to the
 * caller.
 */
#include "forms/textmining/Newwdlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/runtime/StringCompare.h"

TNewWord::TNewWord(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Add new words"));
    setMinimumSize(188, 300);
    Label1 = new QLabel(QStringLiteral("New words:"), this);
    Edit1 = new QPlainTextEdit(this);
    Edit1->installEventFilter(this);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addLayout(buttons);
}

QStringList TNewWord::Lines() const {
    const QString text = Edit1->toPlainText();
    // Splitting an empty string would give one empty line, so an empty memo returns no lines.
    // Blank lines elsewhere are kept: "A", a blank and "B" give three entries.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

bool TNewWord::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Edit1) return QDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift and the keypad flag still count as plain typing; Ctrl or Alt leaves the key to the
        // editor.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        const QString text = key->text();
        // Only printable characters are rewritten; Enter, Backspace and shortcuts go through.
        if (mods == Qt::NoModifier && text.size() == 1 && text[0].isPrint()) {
            Edit1->insertPlainText(text[0] == u' ' ? QStringLiteral("_") : kv::rt::WideUpperCase(text));
            // Consuming the event keeps the editor from inserting the same character a second
            // time.
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control) {
            const QString upper = kv::rt::WideUpperCase(Edit1->toPlainText());
            // setPlainText drops the undo history and the cursor position, so it runs only when a
            // letter really changes.
            if (upper != Edit1->toPlainText()) {
                Edit1->setPlainText(upper);
                Edit1->moveCursor(QTextCursor::End);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
