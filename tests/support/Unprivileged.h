#pragma once

#include <QString>

#include <functional>

namespace kvtest {

// Runs `body` as a user whom file permissions bind. Root may write to read-only files and
// folders, so a check of read-only handling run as root (as CI runs) could never fail. There
// the body runs in a child process that hands `folder` (recursively) to an unprivileged user
// and drops to that user first; a failure inside the body, or a child that cannot drop its
// rights, fails the calling test. For other users the body runs in place.
void runUnprivileged(const QString& folder, const std::function<void()>& body);

}  // namespace kvtest
