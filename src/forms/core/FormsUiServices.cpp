#include "forms/core/FormsUiServices.h"

#include <QApplication>
#include <QMessageBox>

#include "forms/core/CustomMessageFrm.h"
#include "forms/core/FlashFrm.h"
#include "forms/core/KMiscForms.h"
#include "forms/core/ProgressFrm.h"

namespace {

QWidget* mainWindow() {
    if (QWidget* main = KMisc::MainForm()) return main;
    return QApplication::activeWindow();
}

}  // namespace

int FormsUiServices::messageDlg(const QString& message, const QString& caption, bool yesNo) {
    TCustomMessageDlg dialog(mainWindow());
    return dialog.Execute(message, caption, yesNo);
}

void FormsUiServices::errorBox(const QString& message) {
    QApplication::beep();
    QMessageBox::critical(mainWindow(), QStringLiteral("Error"), message, QMessageBox::Ok);
}

void FormsUiServices::plainMessage(const QString& message) {
    QMessageBox::information(mainWindow(), QString(), message, QMessageBox::Ok);
}

void FormsUiServices::updateGauge(const GaugeUpdate& update) {
    ProgressFrm::ProgressDlg()->Apply(update);
}

void FormsUiServices::processEvents() {
    QCoreApplication::processEvents();
}

void FormsUiServices::flash(const QString& text, int durationMs) {
    FlashFrm::FlashDlg()->Execute(text, durationMs);
}

Qt::KeyboardModifiers FormsUiServices::keyboardModifiers() {
    return QGuiApplication::queryKeyboardModifiers();
}

void InstallFormsUiServices() {
    static FormsUiServices services;
    InstallUiServices(&services);
}
