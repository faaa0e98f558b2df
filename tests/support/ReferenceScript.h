#pragma once

// Runs a committed Python reference script of a test folder (SciPy, scikit-learn, NumPy) into a
// temporary folder and hands back its tab-separated lines, split into fields. A script that does
// not run fails the test: the peers are in deps/debian-packages.txt, so CI always has them.

#include "support/TempDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace kvtest {

// The Debian interpreter, which has the python3-* packages, before any other python3 on PATH.
inline QString SystemPython()
{
    if (QFile::exists(QStringLiteral("/usr/bin/python3"))) return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The lines that tests/<folder>/<script> wrote, each split at tabs; empty with a test failure
// when it did not run. The script gets the output path, then extraArgs.
inline std::vector<QStringList> RunFolderReferenceScript(const QString& folder, const QString& script,
                                                         const QStringList& extraArgs = {})
{
    std::vector<QStringList> lines;
    QTemporaryDir dir;
    const QString scriptPath =
        QDir::cleanPath(fixturePath(QString()) + QStringLiteral("/../") + folder + u'/' + script);
    const QString outPath = dir.filePath(QStringLiteral("reference.tsv"));
    QProcess p;
    p.start(SystemPython(), QStringList{scriptPath, outPath} + extraArgs);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "reference script " << script.toStdString()
                      << " failed (its python3 packages are in deps/debian-packages.txt): "
                      << p.readAllStandardError().toStdString();
        return lines;
    }
    QFile f(outPath);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "reference script wrote nothing";
        return lines;
    }
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty()) lines.push_back(QString::fromUtf8(line).split(u'\t'));
    return lines;
}

// The lines a script under tests/fixtures prints to its standard output for these arguments;
// empty with a test failure when it did not run.
inline QStringList RunFixtureScriptLines(const QString& fixture, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(SystemPython(), QStringList{fixturePath(fixture)} + args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "reference script " << fixture.toStdString()
                      << " failed (python3 is in deps/debian-packages.txt): "
                      << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace kvtest
