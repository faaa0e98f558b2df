#pragma once

// The integer input box: a caption, a prompt and one field that takes digits and "-" only. OK
// checks the number against the range and keeps the box open with a message when it is outside.

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

class TMyInputQueryDlg : public QDialog {
    Q_OBJECT
public:
    TMyInputQueryDlg(const QString& caption, const QString& prompt, int value, int minimum, int maximum,
                     QWidget* parent = nullptr);
    QLineEdit* Edit = nullptr;
    QPushButton* OkBtn = nullptr;

protected:
    void accept() override;

private:
    int minimum_, maximum_;
};

// Shows the box; true with the value when OK gave a number. A text that is no number shows
// "Invalid number" and gives false, as does Cancel. exec runs the box (tests fill it in).
bool MyInputQuery(QWidget* parent, const QString& caption, const QString& prompt, int& value, int minimum,
                  int maximum, const std::function<int(QDialog*)>& exec = {});
