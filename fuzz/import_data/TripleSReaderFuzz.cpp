// Feeds arbitrary text to the Triple-S definition reader and its checks: reading, checking and
// moving the fields of any definition must neither crash nor read out of bounds.

#include "import/data/TripleS.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TripleS::SssDefinition definition;
    QString error;
    if (!TripleS::ParseDefinition(text, definition, error)) return 0;
    (void)TripleS::CheckDefinition(definition);
    for (const TripleS::SssVariable& v : definition.variables) {
        (void)TripleS::FixFieldName(v.name);
        (void)TripleS::PadL(v.label, v.fieldWidth() & 0xff);
        (void)TripleS::PadR(v.label, v.size & 0xff);
    }
    return 0;
}
