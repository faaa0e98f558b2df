#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class TMain;

// The start screen: create a new project, open one, reopen a recent one, or close. Shown by the
// main window's first activation when no project was named and "Display startup" is on; it
// closes itself after Create, Open and Close.
class TIntroScreen : public QDialog {
    Q_OBJECT
public:
    explicit TIntroScreen(TMain& main);

    void FormActivate();
    void CreateBtnClick();
    void OpenBtnClick();
    void ReopenBtnClick();
    void ElPopupButton2Click();
    // "Don't show this dialog in the future": written at once, the settings dialog follows.
    void ShowClick();

    QPushButton *CreateBtn, *OpenBtn, *ReopenBtn, *ElPopupButton2;
    QCheckBox* Show;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TMain& main_;
};
