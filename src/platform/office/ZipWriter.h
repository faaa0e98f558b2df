#pragma once

// Writing a new ZIP archive through libzip. Members are collected first and the archive is
// written beside its target and renamed over it on commit, so that a failure at any moment
// leaves the file that was there before, never half an archive.

#include <QByteArray>
#include <QString>

#include <memory>

#include "platform/office/OfficePackage.h"

namespace kv::office {

class ZipWriter {
public:
    // Raises EOfficeError when the archive cannot be started (no folder, no rights).
    explicit ZipWriter(const QString& fileName);
    // An archive written into memory: commit() leaves its bytes for Bytes(). Writing members
    // that go on into another archive this way spares a file per member and its removal.
    ZipWriter();
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds a member from bytes (kept by the writer until commit) or from a file on disk (read
    // at commit). Names use "/" between folders. Raise EOfficeError on failure.
    void add(const QString& name, const QByteArray& bytes);
    void addFile(const QString& name, const QString& path);
    // Writes the archive and puts it in place of the target; EOfficeError on failure, the
    // target then unchanged. Without commit nothing is written.
    void commit();
    // The archive written by commit() of a writer made without a file name.
    QByteArray Bytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kv::office
