/*
 * Answers the database engine's requests with real windows. Questions and messages run modally
 * over the main form, or over the active window when there is no main form. Progress goes through
 * a wrapper that owns one TfrmWait for one operation and forwards progress, visibility and the
 * abort state to it.
 */
#include "forms/dbengine/FormsZORUiServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>

#include "forms/core/KMiscForms.h"
#include "forms/dbengine/ZORPassDlg.h"
#include "forms/dbengine/ZORWaitFrm.h"

namespace {

QWidget* ownerWindow() {
    if (QWidget* main = KMisc::MainForm()) return main;
    return QApplication::activeWindow();
}

// One operation's use of the progress window; the window lives as long as this object.
class FormsZORWaitWindow final : public ZORWaitWindow {
public:
    // The bar is reset before Show, because the timer that Show starts later tests the bar's value
    // to decide whether the window appears.
    explicit FormsZORWaitWindow(const QString& message) : form_(std::make_unique<TfrmWait>()) {
        form_->pb->setValue(0);
        form_->Show(message);
    }
    // Covers operations that end early or by an exception without calling close. The IsClosed test
    // keeps a window from being closed twice.
    ~FormsZORWaitWindow() override {
        if (!form_->IsClosed()) form_->Close();
    }

    // Values outside 0 to 100 are limited, so 140 becomes 100. The bar is set before events are
    // processed, so a show timer that fires in there sees the new value; the same call lets a
    // click on Abort arrive.
    void setProgress(int percent) override {
        form_->pb->setValue(std::clamp(percent, 0, 100));
        QCoreApplication::processEvents();
    }
    // Shows the window without waiting for the half second; its showEvent then stops the timer.
    void makeVisible() override {
        if (!form_->IsClosed()) form_->show();
    }
    bool terminated() const override { return form_->Terminated(); }
    void close() override {
        if (!form_->IsClosed()) form_->Close();
    }

private:
    std::unique_ptr<TfrmWait> form_;
};

}  // namespace

bool FormsZORUiServices::askPassword(const QString& databaseName, QString& password) {
    // An enciphered database (the support database of a protected project among them) asks
    // through TZORPassDialog; the typed text reaches the password only on OK.
    return PasswordDialog(password, databaseName);
}

// Yes is the default button, so Enter confirms. Any result other than Yes counts as a refusal.
bool FormsZORUiServices::confirm(const QString& message) {
    return QMessageBox::question(ownerWindow(), QStringLiteral("Confirm"), message,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void FormsZORUiServices::information(const QString& message) {
    QMessageBox::information(ownerWindow(), QStringLiteral("Information"), message, QMessageBox::Ok);
}

void FormsZORUiServices::warning(const QString& message) {
    QMessageBox::warning(ownerWindow(), QStringLiteral("Warning"), message, QMessageBox::Ok);
}

std::unique_ptr<ZORWaitWindow> FormsZORUiServices::showWait(const QString& message) {
    return std::make_unique<FormsZORWaitWindow>(message);
}
