/*
 * Shows a small modal dialog for a database password and hands the text to the caller through a
 * pointer. PasswordDialog is the entry: it sets the target, runs the dialog and empties the edit
 * afterwards, whichever button ended it.
 */
#include "forms/dbengine/ZORPassDlg.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "forms/core/KMiscForms.h"

TZORPassDialog::TZORPassDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ZORPassDialog"));
    setWindowTitle(QStringLiteral("Database authentication"));
    setFixedSize(300, 130);
    // The dialog may be the only visible window, and closing the last one would otherwise make Qt
    // quit the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setAlignment(Qt::AlignCenter);
    lbName->setWordWrap(true);
    lbName->setGeometry(8, 8, 284, 32);

    Label1 = new QLabel(QStringLiteral("Password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 52, 70, 21);

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setEchoMode(QLineEdit::Password);
    Pass->setGeometry(90, 50, 194, 25);
    Label1->setBuddy(Pass);

    cbOk = new QPushButton(QStringLiteral("OK"), this);
    cbOk->setObjectName(QStringLiteral("cbOk"));
    cbOk->setDefault(true);
    cbOk->setGeometry(64, 92, 80, 27);
    // The text is copied before accept, as accept ends exec and PasswordDialog then clears the
    // edit.
    connect(cbOk, &QPushButton::clicked, this, [this] {
        cbOkClick();
        accept();
    });

    cbCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cbCancel->setObjectName(QStringLiteral("cbCancel"));
    // Without this, Cancel would take over as the default button when it gets the focus.
    cbCancel->setAutoDefault(false);
    cbCancel->setGeometry(156, 92, 80, 27);
    connect(cbCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Centres by the fixed size set above, so the size has to be set first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TZORPassDialog::~TZORPassDialog() {
    Pass->clear();
}

void TZORPassDialog::cbOkClick() {
    if (FPassword) *FPassword = Pass->text();
}

// The target is the caller's own string, written only by cbOkClick. OK with an empty edit also
// returns true and leaves Password empty, so true does not mean that something was typed.
bool PasswordDialog(QString& Password, const QString& Text) {
    QWidget* owner = KMisc::MainForm();
    if (!owner) owner = QApplication::activeWindow();
    TZORPassDialog dialog(owner);
    dialog.Pass->clear();
    dialog.SetPasswordTarget(&Password);
    dialog.lbName->setText(Text);
    const bool ok = dialog.exec() == QDialog::Accepted;
    dialog.Pass->clear();
    return ok;
}
