/*
 * Detects the report viewer and asks it to close through two replaceable hooks; while
 * WindowClassProbe is unset, the viewer counts as not running and PostCloseMessage is not called.
 */
#include "core/KMiscReportViewer.h"

#include "core/KMiscMessages.h"
#include "core/UiServices.h"

#include <QThread>

namespace KMisc {

std::function<bool(const QString&)> WindowClassProbe;
std::function<void(const QString&)> PostCloseMessage;

namespace {
const QString kViewerClass = QStringLiteral("TPageholdM");
}

bool isApplicationRunning(const QString& windowClass) {
    return WindowClassProbe && WindowClassProbe(windowClass);
}

bool IsPageholdRunning() { return isApplicationRunning(kViewerClass); }

void ClosePagehold() {
    if (IsPageholdRunning() && PostCloseMessage) PostCloseMessage(kViewerClass);
}

bool IsStillPageholdRunning() {
    if (!IsPageholdRunning()) return false;
    if (Confirmer(QStringLiteral("Cannot perform this command while Pagehold is running!\n\nDo you want to close Pagehold?")))
        ClosePagehold();
    // Reached after a refusal too: the probe, not the user's answer, decides the result once the
    // wait is over.
    Ui().processEvents();
    QThread::msleep(250);
    if (IsPageholdRunning()) {
        hvShowMessage(QStringLiteral("Failed!"));
        return true;
    }
    return false;
}

}  // namespace KMisc
