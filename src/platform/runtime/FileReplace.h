#pragma once

// Durable replacement of one file by another in the same folder: the new file is flushed to disk,
// renamed over the old one in one step and the folder is flushed, so that after a crash at any
// moment the name holds either the whole old file or the whole new one. A failure at any step
// leaves the old file as it was.

#include <QString>

#include <functional>

namespace kv::rt {

enum class TReplaceStep { FlushNew, KeepOld, Rename, FlushFolder };
// Tests make a step fail: asked before each step, a true answer fails it with EIO.
using TReplaceFault = std::function<bool(TReplaceStep)>;

// Makes NewPath take TargetPath's name. On failure returns false with the errno value in Error;
// the old file is then in place, and the new file stays where it was unless the rename had
// already happened (then it is put back under NewPath).
bool ReplaceFileDurably(const QString& NewPath, const QString& TargetPath, int* Error = nullptr,
                        const TReplaceFault& Fault = {});

// Writes a file's data through to the disk; false with errno in Error.
bool FlushFileToDisk(const QString& Path, int* Error = nullptr);
// Makes the folder's entries (a rename or a new file) durable.
bool FlushFolderOf(const QString& Path, int* Error = nullptr);

}  // namespace kv::rt
