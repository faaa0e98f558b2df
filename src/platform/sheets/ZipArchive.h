#pragma once

// Read-only access to the members of a ZIP archive (the container of ".xlsx" and ".ods" files),
// through libzip. A member larger than the limit, or one that does not inflate to the size its
// directory entry states, is refused with ESheetError.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kv::sheets {

class ZipArchive {
public:
    // Raise ESheetError when the file or the bytes are no ZIP archive.
    static std::unique_ptr<ZipArchive> openFile(const QString& fileName);
    static std::unique_ptr<ZipArchive> openBytes(const QByteArray& bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool contains(const QString& name) const;
    // The members' names in the archive's order.
    QStringList names() const;
    // The member's bytes; ESheetError when it is missing, too large or damaged.
    QByteArray read(const QString& name, qint64 limit) const;
    // As read, for a member in XML: one that puts more attributes on an element than a stream
    // reader can take in reasonable time is refused as well.
    QByteArray readXml(const QString& name, qint64 limit) const;

private:
    ZipArchive();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace kv::sheets
