#include "platform/ipc/OneInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <QtEndian>

namespace kv::ipc {

// The folder, made private; empty when it is not the user's own (another user could then place
// a socket of their own there).
QString PrivateFolder(const QString& folder) {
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

bool PeerIsSameUser(QLocalSocket* peer) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return false;
    return cred.uid == ::getuid();
}

namespace {

// The arguments of a whole frame; false for a malformed one.
bool parseCommandLine(const QByteArray& frame, QStringList& args) {
    if (frame.size() < 8 || !frame.startsWith("KVCL")) return false;
    const quint32 length = qFromLittleEndian<quint32>(frame.constData() + 4);
    if (length > quint32(TOneInstance::kMaxCommandLine) || quint64(frame.size()) != 8 + quint64(length)) return false;
    const QByteArray body = frame.mid(8);
    if (!body.isEmpty() && !body.endsWith('\0')) return false;
    args.clear();
    for (const QByteArray& part : body.split('\0').mid(0, body.count('\0'))) args << QString::fromUtf8(part);
    return true;
}

}  // namespace

TOneInstance::TOneInstance(const QString& mapName, const QString& folder) {
    const QString dir = PrivateFolder(folder);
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
    // A connection proves that this instance is alive; one of the same user may bring a command
    // line, read once the peer has closed its end.
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this, server = server_.get()] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            if (!PeerIsSameUser(peer)) {
                peer->abort();
                peer->deleteLater();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            auto read = [peer, buffer] {
                *buffer += peer->readAll();
                if (buffer->size() > kMaxCommandLine + 8) {
                    qWarning("a command line handed over was too long and was dropped");
                    buffer->clear();
                    peer->abort();
                }
            };
            QObject::connect(peer, &QLocalSocket::readyRead, peer, read);
            QObject::connect(peer, &QLocalSocket::disconnected, peer, [this, peer, buffer, read] {
                read();
                peer->deleteLater();
                if (buffer->isEmpty()) return;  // a probe
                QStringList args;
                if (!parseCommandLine(*buffer, args))
                    qWarning("a malformed command line handed over was dropped");
                else if (onCommandLine)
                    onCommandLine(args);
            });
            read();
        }
    });
    server_->listen(path_);
    return false;
}

bool TOneInstance::HandOver(const QStringList& args) const {
    if (path_.isEmpty()) return false;
    QByteArray body;
    for (const QString& a : args) body += a.toUtf8() + '\0';
    if (body.size() > kMaxCommandLine) return false;
    QByteArray frame("KVCL");
    frame.resize(8);
    qToLittleEndian<quint32>(quint32(body.size()), frame.data() + 4);
    frame += body;
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(1000)) return false;
    socket.write(frame);
    const bool written = socket.waitForBytesWritten(2000) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return written;
}

}  // namespace kv::ipc
