#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kvtest {

void TempDirTest::SetUp() {
    ASSERT_TRUE(dir_.isValid()) << "cannot create a temporary folder";
}

QString TempDirTest::path(const QString& relative) const {
    return relative.isEmpty() ? dir_.path() : dir_.filePath(relative);
}

QString TempDirTest::writeFile(const QString& relative, const QByteArray& bytes) const {
    const QString p = path(relative);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << p.toStdString();
    return p;
}

QByteArray TempDirTest::readFile(const QString& absolutePath) {
    QFile f(absolutePath);
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << absolutePath.toStdString();
        return {};
    }
    return f.readAll();
}

QString fixturePath(const QString& relative) {
    QString root = qEnvironmentVariable("KV_SOURCE_DIR");
    if (root.isEmpty()) root = QStringLiteral(KV_SOURCE_DIR_DEFAULT);
    return root + QStringLiteral("/tests/fixtures/") + relative;
}

}  // namespace kvtest
