#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace kv::ipc {

// The folder (created when missing) made readable by the user alone; empty when it cannot be,
// or is not the user's own. An empty folder names the user's runtime folder.
QString PrivateFolder(const QString& folder);
// Whether the peer of an accepted local connection runs as this user.
bool PeerIsSameUser(QLocalSocket* peer);

// Tells a second start of the program from the first: the first instance listens on a local
// socket named after a key, in a folder only the user can enter, so that another user's
// instance neither counts nor can take the name.
//
// Errors: none raised; a socket that cannot be set up (also in a folder that is not the user's
// own) counts as "no other instance", so that the program still starts.
class TOneInstance {
public:
    // folder: where the socket lives (created with mode 0700 when missing); empty chooses the
    // user's runtime folder.
    explicit TOneInstance(const QString& mapName, const QString& folder = {});
    ~TOneInstance();
    TOneInstance(const TOneInstance&) = delete;
    TOneInstance& operator=(const TOneInstance&) = delete;

    // True when another instance already holds the name; otherwise this one takes it.
    bool exists();
    // The socket's full path; empty when no private folder could be had.
    QString socketPath() const { return path_; }
    bool owner() const;

    // A later start hands its command line to the instance that holds the name: "KVCL", the
    // 32-bit little-endian byte length, then the arguments in UTF-8, each ended by a zero byte
    // (at most kMaxCommandLine bytes). False when it could not be delivered.
    bool HandOver(const QStringList& args) const;
    static constexpr int kMaxCommandLine = 64 * 1024;
    // Told, in the holder, of each command line handed over by a later start of the same user;
    // a malformed or oversized one is dropped with a log line.
    std::function<void(const QStringList& args)> onCommandLine;

private:
    QString path_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kv::ipc
