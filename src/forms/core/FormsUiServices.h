#pragma once

#include "core/UiServices.h"

// The real windows behind UiServices: the message window, the progress window, the notice
// panel and the system's error box.
class FormsUiServices final : public UiServices {
public:
    int messageDlg(const QString& message, const QString& caption, bool yesNo) override;
    int yesNoCancel(const QString& message, const QString& caption) override;
    void errorBox(const QString& message) override;
    void plainMessage(const QString& message) override;
    void updateGauge(const GaugeUpdate& update) override;
    void processEvents() override;
    void flash(const QString& text, int durationMs) override;
    Qt::KeyboardModifiers keyboardModifiers() override;
    std::unique_ptr<WaitWindow> waitWindow(const QString& message) override;
};
