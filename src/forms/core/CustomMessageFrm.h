#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

// The program's own message window: short messages in a label, long or multi-line ones in a
// word-wrapped memo, sized to its text; it can only be left through its buttons.
class TCustomMessageDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCustomMessageDlg(QWidget* owner = nullptr);

    // Fills and sizes the window for a message (step one to four of showing it).
    void Prepare(const QString& message, const QString& caption, bool yesNo);
    // Prepares, shows modally and returns the modal result (UiServices::mrOk, mrYes or mrNo).
    int Execute(const QString& message, const QString& caption, bool yesNo);

    QLabel* Label1;
    QTextEdit* Memo1;
    QWidget* Panel1;
    QPushButton* YesBtn;
    QPushButton* NoBtn;
    QPushButton* OkBtn;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanel();
};

namespace CustomMessageFrm {
// The message window while one is shown, else null.
extern TCustomMessageDlg* CustomMessageDlg;
}  // namespace CustomMessageFrm
