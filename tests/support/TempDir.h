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

// Path of a file under tests/fixtures in the source tree.
QString fixturePath(const QString& relative);

}  // namespace kvtest
