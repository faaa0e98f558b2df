#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <QFileInfo>

namespace kvtest::dbf {

// The Debian python, so that the peer modules installed from Debian packages are found even
// when another interpreter comes first on PATH.
inline QString debianPython() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

inline bool pythonHasModule(const QString& module) {
    QProcess p;
    p.start(debianPython(), {QStringLiteral("-c"), QStringLiteral("import ") + module});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs a python script with arguments; returns stdout, or sets *error to stderr on failure.
inline QString runPython(const QString& script, const QStringList& args, QString* error) {
    QProcess p;
    p.start(debianPython(), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error) *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace kvtest::dbf
