#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The entry dialog of the stop-word editor: one word or phrase a line, typed in upper case with
// "_" for a blank; a paste is upper-cased when the Ctrl key is released.
class TNewWord : public QDialog {
    Q_OBJECT
public:
    explicit TNewWord(QWidget* owner = nullptr);

    QLabel* Label1;
    QPlainTextEdit* Edit1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The memo's lines.
    QStringList Lines() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
