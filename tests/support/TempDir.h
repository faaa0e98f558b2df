#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kvtest {

// A fresh folder per test, removed afterwards, so that no test writes into the source tree
// or sees what another test left behind.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;

    // Absolute path of a file or folder inside the temporary folder.
    QString path(const QString& relative = {}) const;
    // Writes bytes to a file in the temporary folder and returns its path.
    QString writeFile(const QString& relative, const QByteArray& bytes) const;
    static QByteArray readFile(const QString& absolutePath);

    QTemporaryDir dir_;
};

// The runtime folder of a test process: where the program's local sockets live (the messenger
// through which the main window hears its companions, the socket of a first instance). Every
// test process gets one of its own, so that a participant one test starts is never heard by the
// main window of another test running at the same time, nor by a program the user runs on the
// desktop. Child processes a test starts inherit it and so still find that test's participants.
// Made by the test programs' main before the application object, and removed at their end.
class ProcessRuntimeFolder {
public:
    ProcessRuntimeFolder();
    ProcessRuntimeFolder(const ProcessRuntimeFolder&) = delete;
    ProcessRuntimeFolder& operator=(const ProcessRuntimeFolder&) = delete;
    // The folder of this process; empty before one was made.
    static QString path();

private:
    QTemporaryDir dir_;
};

// Path of a file under tests/fixtures in the source tree.
QString fixturePath(const QString& relative);

}  // namespace kvtest
