#include "core/KMiscMessages.h"

#include <cmath>

#include "core/UiServices.h"

namespace KMisc {

bool StopRequested = false;

int MyMessageDlg(const QString& message, const QString& caption, bool yesNo) {
    return Ui().messageDlg(message, caption, yesNo);
}

void hvShowMessage(const QString& message) {
    MyMessageDlg(message, QString(), false);
}

bool Confirmer(const QString& question) {
    return MyMessageDlg(question, QString(), true) == UiServices::mrYes;
}

int ConfirmerOrCancel(const QString& question) {
    return Ui().yesNoCancel(question, QString());
}

void ErrorMessage(const QString& text) {
    if (!text.isEmpty()) Ui().errorBox(text);
}

int GaugePosition(double percentage) {
    if (!(percentage >= 0)) return 0;  // negative or not a number: an empty bar
    if (percentage > 100) return 100;
    // nearbyint rounds half to even in the default rounding mode, as every computed
    // percentage of the program does.
    return static_cast<int>(std::nearbyint(percentage));
}

void SetGaugeDlg(const QString& message, double percentage, bool showStop) {
    UiServices& ui = Ui();
    try {
        UiServices::GaugeUpdate update;
        update.visible = !(percentage == 0 && message.isEmpty());
        update.message = message;
        update.position = GaugePosition(percentage);
        update.showStop = showStop;
        ui.updateGauge(update);
        ui.processEvents();
    } catch (const std::exception&) {
        // A broken progress display must never stop the operation it reports on.
        try {
            ui.updateGauge(UiServices::GaugeUpdate{});
        } catch (const std::exception&) {
            // Hiding the broken display is the best left to do; the operation goes on.
        }
    }
}

QString DisplayHMS(qint64 seconds) {
    if (seconds < 60) return QStringLiteral("%1s").arg(seconds);
    if (seconds >= 3600)
        return QStringLiteral("%1h %2m %3s").arg(seconds / 3600).arg(seconds % 3600 / 60).arg(seconds % 60);
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
}

void ResetMessages() {
    StopRequested = false;
}

}  // namespace KMisc
