#pragma once

#include <QColor>
#include <QDialog>

class QTextEdit;

// "Warning!": tells the user that a companion program works on the project and that the
// program must wait until it is closed. Made with the main window and kept for the whole run;
// shown without waiting.
class TStopWarning : public QDialog {
    Q_OBJECT
public:
    explicit TStopWarning(QWidget* parent = nullptr);

    // Shows the warning naming the program; every "%1" of the text takes the name.
    void ShowWarning(const QString& programName);
    // The page colour of the main window's style, taken at each showing.
    QColor pageColor;

    QTextEdit* Memo1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text_;
};
