/*
 * Puts a program's name into a stored text and shows it in a small window without waiting for the
 * user, applying the page colour whenever the window appears.
 */
#include "forms/mainwindow/StopWarningFrm.h"

#include <QTextEdit>
#include <QVBoxLayout>

#include "forms/core/KMiscForms.h"

TStopWarning::TStopWarning(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StopWarning"));
    setWindowTitle(QStringLiteral("Warning!"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    text_ = QStringLiteral("WARNING! Korvadel is currently running %1 and cannot be \n"
                           "accessed until this running program is closed down.");
    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->viewport()->setAutoFillBackground(false);
    Memo1->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1);
    resize(420, 110);
}

void TStopWarning::ShowWarning(const QString& programName) {
    // The name goes into the original text each time, so that a second warning names its own
    // program rather than the first one's.
    QString text = text_;
    text.replace(QStringLiteral("%1"), programName, Qt::CaseInsensitive);
    Memo1->setPlainText(text);
    // setAlignment works on the paragraphs the cursor covers, so the whole text is selected first.
    // The selection is then cleared, or the text would appear highlighted.
    Memo1->selectAll();
    Memo1->setAlignment(Qt::AlignCenter);
    QTextCursor cursor = Memo1->textCursor();
    cursor.clearSelection();
    Memo1->setTextCursor(cursor);
    KMisc::FormPositionToMainCenter(this);
    show();
    raise();
}

void TStopWarning::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a colour the palette stays as it is. Window and Base are both set, so that the frame
    // and the text field look like one surface.
    if (!pageColor.isValid()) return;
    QPalette p = palette();
    p.setColor(QPalette::Window, pageColor);
    p.setColor(QPalette::Base, pageColor);
    setPalette(p);
    setAutoFillBackground(true);
}
