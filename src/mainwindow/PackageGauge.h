#pragma once

#include <QElapsedTimer>
#include <QString>

#include <utility>

#include "core/KMiscMessages.h"
#include "core/ProjectPackage.h"

namespace MainUnit {

// The progress of a long project step in the shared progress window, shown at most every
// interval (and not at the end, when the window closes anyway); the window closes with it.
class PackageGauge {
public:
    PackageGauge(QString caption, int intervalMs) : caption_(std::move(caption)), interval_(intervalMs) {
        timer_.start();
    }
    ~PackageGauge() { KMisc::SetGaugeDlg(QString(), 0, false); }
    PackageGauge(const PackageGauge&) = delete;
    PackageGauge& operator=(const PackageGauge&) = delete;

    // A new caption, shown at once.
    void step(const QString& caption, double percent = 0) {
        caption_ = caption;
        KMisc::SetGaugeDlg(caption_, percent, false);
        timer_.restart();
    }
    void report(double done) {
        if (done >= 1.0 || timer_.elapsed() < interval_) return;
        KMisc::SetGaugeDlg(caption_, done * 100.0, false);
        timer_.restart();
    }
    ProjectPackage::Progress progress() {
        return [this](double done) { report(done); };
    }

private:
    QString caption_;
    int interval_;
    QElapsedTimer timer_;
};

}  // namespace MainUnit
