#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace kvtest {

namespace {
QString& runtimeFolder() {
    static QString folder;
    return folder;
}
}  // namespace

// Always a new folder, even where the caller set one: ctest hands every test the same
// environment, so a folder taken from it would be shared by all the tests that run at once.
ProcessRuntimeFolder::ProcessRuntimeFolder() : dir_(QDir::tempPath() + QStringLiteral("/kv-test-run-XXXXXX")) {
    if (!dir_.isValid()) {
        std::fprintf(stderr, "cannot create the test's runtime folder in %s\n", qPrintable(QDir::tempPath()));
        std::exit(1);
    }
    // Only the owner may enter it, as the runtime folder must be.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    runtimeFolder() = dir_.path();
}

QString ProcessRuntimeFolder::path() {
    return runtimeFolder();
}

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
