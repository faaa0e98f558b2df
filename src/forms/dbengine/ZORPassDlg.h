#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the password of an encrypted database. The typed text reaches the caller's
// password only when the user presses OK; the edit is emptied when the dialog goes away, so
// the text does not linger in a widget.
class TZORPassDialog : public QDialog {
    Q_OBJECT
public:
    explicit TZORPassDialog(QWidget* owner = nullptr);
    ~TZORPassDialog() override;

    QLabel* lbName;
    QLabel* Label1;
    QLineEdit* Pass;
    QPushButton* cbOk;
    QPushButton* cbCancel;

    // Where OK puts the typed password (the asking database's password); null: nowhere.
    void SetPasswordTarget(QString* Target) { FPassword = Target; }

private:
    void cbOkClick();

    QString* FPassword = nullptr;
};

// Shows the password dialog modally with Text naming the database. True when the user
// pressed OK, with the typed text in Password; false leaves Password as it was.
bool PasswordDialog(QString& Password, const QString& Text);
