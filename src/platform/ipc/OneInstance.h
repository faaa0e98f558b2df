#pragma once

#include <memory>

#include <QString>

class QLocalServer;

namespace kv::ipc {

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

private:
    QString path_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kv::ipc
