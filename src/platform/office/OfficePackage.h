#pragma once

// The ZIP containers of office documents and e-books (.docx, .pptx, .odt, .epub), read through
// libzip. Everything here is outside input: a member is read only up to a stated limit, a
// member that inflates past the size its directory entry states is refused, and extraction
// writes nothing outside its target folder and stops at a total size and a member count.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "platform/runtime/Exceptions.h"

namespace kv::office {

// A damaged, hostile or unreadable document; the message names the file and what failed.
class EOfficeError : public kv::rt::Exception {
public:
    using kv::rt::Exception::Exception;
};

// Bounds for unpacking one archive. The defaults are far above any real book or document and
// far below what would fill a disk or memory.
struct ExtractLimits {
    qint64 maxTotalBytes = qint64(1) << 30;  // all members inflated together
    qint64 maxMemberBytes = qint64(512) << 20;
    int maxMembers = 20000;
};

class OfficePackage {
public:
    // Raises EOfficeError when the file is no ZIP archive.
    static std::unique_ptr<OfficePackage> open(const QString& fileName);
    ~OfficePackage();
    OfficePackage(const OfficePackage&) = delete;
    OfficePackage& operator=(const OfficePackage&) = delete;

    const QString& fileName() const { return fileName_; }
    bool contains(const QString& member) const;
    QStringList members() const;
    // The member's bytes; EOfficeError when it is missing, larger than limit or damaged.
    QByteArray read(const QString& member, qint64 limit) const;
    // As read, for XML: an element with more attributes than a reader can take is refused.
    QByteArray readXml(const QString& member, qint64 limit) const;

    // Unpacks every member into folder, keeping the members' folders. A member whose name is
    // absolute, climbs out with "..", or is a symbolic link refuses the whole archive before
    // anything is written; so do the limits, checked against what really inflates.
    void extractAll(const QString& folder, const ExtractLimits& limits = {}) const;

private:
    OfficePackage();
    struct Impl;
    std::unique_ptr<Impl> d;
    QString fileName_;
};

// Whether a member name stays inside the folder it is unpacked into: relative, no ".."
// component, no drive letter, no empty name. Backslashes count as separators.
bool IsSafeMemberName(const QString& name);

}  // namespace kv::office
