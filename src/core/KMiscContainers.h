#pragma once

#include <stdexcept>
#include <string>

#include <QString>
#include <QtGlobal>

typedef struct zip zip_t;

namespace KMisc {

// A ZIP archive that could not be read or extracted as asked.
class EZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most bytes that one archive may unpack to: the program setting [OPTIONS] "Maximum unpacked
// size" in megabytes, 256 by default. It bounds a container's entry and all that one
// ExtractZipFile call writes, so that a small archive cannot fill the memory or the disk.
qint64 MaxUnpackedSize();

// The most entries an archive may hold to be extracted: the program setting [OPTIONS] "Maximum
// zip entries", 100,000 by default. Every entry costs a file and its folder checks, so a few
// megabytes of empty entries would otherwise keep the program busy for minutes.
qint64 MaxZipEntries();

// Raises EZipError naming the file and the setting when count exceeds MaxZipEntries().
void CheckZipEntryCount(const QString& zipFile, qint64 count);

// The message of an archive that unpacks to more than limit bytes.
std::string UnpackedSizeExceeded(const QString& zipFile, qint64 limit);

// What one extraction from zipFile may still unpack under MaxUnpackedSize(): an entry's declared
// size is weighed before a byte of it is written, and the bytes themselves are counted as they
// come, since a declaration may lie. Both raise EZipError with UnpackedSizeExceeded's message.
class UnpackBudget {
public:
    explicit UnpackBudget(const QString& zipFile);
    void admit(quint64 declaredSize) const;
    void spend(qint64 bytes);

private:
    QString zipFile_;
    qint64 limit_;
    qint64 unpacked_ = 0;
};

// Extracts the entries of zipFile whose names match mask ("*.*", "6*.lclas"; no regard to case)
// into folder, creating the folder even when zipFile is missing (which is not an error).
// Files that already exist are left untouched. An entry that would land outside the folder
// (an absolute name, a ".." step) is never written; after the others were extracted such
// entries are named in an EZipError. Every other failure raises EZipError as well, among them
// entries that unpack to more than MaxUnpackedSize() in all (what was written before stays) and
// archives of more than MaxZipEntries() entries (refused before anything is written).
void ExtractZipFile(const QString& zipFile, const QString& folder, const QString& password,
                    const QString& mask);

// The entry names of an open archive, in archive order, separated by line breaks.
QString GetZipFileList(zip_t* archive);

// The path inside folder where an entry of this name belongs, or an empty string when the name
// is absolute or steps out of the folder. Backslashes count as separators.
QString SafeEntryPath(const QString& folder, const QString& entryName);

}  // namespace KMisc
