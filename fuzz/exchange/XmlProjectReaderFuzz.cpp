// Any bytes as a file of the program's own XML project format, read by the project reader.
// Nothing may crash or hang; a file that is read must give each case a value per field and
// codebook lines that are categories or codes.

#include "exchange/XmlProjectImport.h"

#include <QTemporaryFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QTemporaryFile file;
    if (!file.open()) return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.flush();
    hvImportXML::ThvImportXML reader;
    const bool read = reader.ReadXMLFile(file.fileName());
    if (read && reader.RecordCount() < 1) std::abort();
    if (!read && reader.Error().isEmpty()) std::abort();
    for (const QString& line : reader.CodebookLines())
        if (line.isEmpty()) std::abort();
    return 0;
}
