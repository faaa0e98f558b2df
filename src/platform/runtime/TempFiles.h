#pragma once

// Temporary files: the temporary folder, unique file names made with a prefix (the empty file is
// created so that the name is taken), and temporary files that vanish when their handle closes
// or the process ends (TFileHandle::Open with deleteOnClose, or CreateTemporaryFile here).

#include "platform/runtime/FileHandle.h"

#include <QString>

#include <memory>

namespace kv::rt {

// The user's temporary folder with a trailing '/'.
QString GetTempPath();

// Creates an empty file named prefix + hexadecimal digits + ".tmp" in folder (the temporary
// folder when empty) that did not exist before, and returns its full name; raises EInOutError
// when no file can be created there.
QString GetTempFileName(const QString& folder, const QString& prefix);

// Gives a file written under a temporary name (created private, mode 0600) the mode any new file
// of the user gets: 0666 less the process's umask. False when the mode cannot be set.
bool SetNewFileMode(const QString& fileName);

// A new read-write file in the temporary folder, unshared, with no name left on disk.
std::unique_ptr<TFileHandle> CreateTemporaryFile(const QString& prefix, int* error = nullptr);

}  // namespace kv::rt
