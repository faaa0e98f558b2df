#pragma once

#include <stdexcept>

#include <QString>

typedef struct zip zip_t;

namespace KMisc {

// A ZIP archive that could not be read or extracted as asked.
class EZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Extracts the entries of zipFile whose names match mask ("*.*", "6*.lclas"; no regard to case)
// into folder, creating the folder even when zipFile is missing (which is not an error).
// Files that already exist are left untouched. An entry that would land outside the folder
// (an absolute name, a ".." step) is never written; after the others were extracted such
// entries are named in an EZipError. Every other failure raises EZipError as well.
void ExtractZipFile(const QString& zipFile, const QString& folder, const QString& password,
                    const QString& mask);

// The entry names of an open archive, in archive order, separated by line breaks.
QString GetZipFileList(zip_t* archive);

// The path inside folder where an entry of this name belongs, or an empty string when the name
// is absolute or steps out of the folder. Backslashes count as separators.
QString SafeEntryPath(const QString& folder, const QString& entryName);

}  // namespace KMisc
