#include "platform/ipc/OneInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace kv::ipc {

namespace {

// The folder, made private; empty when it is not the user's own (another user could then place
// a socket of their own there).
QString privateFolder(const QString& folder) {
    QString dir = folder;
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/korvadel-") + QString::number(::getuid());
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QFileInfo info(dir);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    if (!info.isDir() || info.isSymLink() || info.ownerId() != ::getuid() || (info.permissions() & others))
        return {};
    return QDir::cleanPath(dir);
}

}  // namespace

TOneInstance::TOneInstance(const QString& mapName, const QString& folder) {
    const QString dir = privateFolder(folder);
    if (!dir.isEmpty()) path_ = dir + QLatin1Char('/') + mapName;
}

TOneInstance::~TOneInstance() {
    if (server_) server_->close();
}

bool TOneInstance::owner() const {
    return server_ && server_->isListening();
}

bool TOneInstance::exists() {
    if (owner() || path_.isEmpty()) return false;
    // Two programs started at the same moment must not both find the name free.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    lock.tryLock(5000);

    QLocalSocket probe;
    probe.connectToServer(path_);
    if (probe.waitForConnected(1000)) {
        probe.disconnectFromServer();
        return true;
    }
    // A socket file nobody answers on was left by a program that ended without closing it.
    QLocalServer::removeServer(path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Connections only prove that this instance is alive; they are closed at once.
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [server = server_.get()] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            peer->disconnectFromServer();
            peer->deleteLater();
        }
    });
    server_->listen(path_);
    return false;
}

}  // namespace kv::ipc
