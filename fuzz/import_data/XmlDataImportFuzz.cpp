// Feeds arbitrary bytes to the XML data importer: reading the document, building the levels
// and the table of every level, and writing it as text must neither crash nor hang.

#include "import/data/XmlDataImport.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TXmlDataImport x;
    QString error;
    if (!x.load(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), error)) return 0;
    const int levels = int(x.levels().size());
    for (int i = 0; i < levels && i < 20; ++i) {
        x.getCurrentData(i);
        const std::vector<bool> checks = x.getCheckboxesColumns();
        (void)x.tabText(checks);
    }
    return 0;
}
