// Feeds arbitrary table files to the reader of older reference libraries. An input that starts
// with "F" holds a 2-byte little-endian length, a table definition of that length and then the
// data file; any other input is a data file read with a fixed definition of every column type.
// Every record must end in its text or a damage error, never a crash, a hang or a read out of
// bounds.

#include "import/references/EndNoteTables.h"
#include "platform/runtime/Exceptions.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray fixedDefinition() {
    QByteArray b(8450, '\0');
    const char types[] = {3, 1, 2, char(250), char(249), 6, 15};
    const int count = int(sizeof(types));
    b.append(char(count));
    b.append('\0');
    b.append(QByteArray(8530 - b.size(), '\0'));
    for (int i = 0; i < count; ++i) {
        b.append(char(3));
        b.append("f");
        b.append(char('0' + i));
        b.append('\0');
        b.append("\0\0", 2);
    }
    b.append(QByteArray(11, '\0'));
    for (char t : types) {
        b.append(t);
        b.append(QByteArray(16, '\0'));
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QByteArray fixed = fixedDefinition();
    QByteArray frm = fixed, myd = input;
    if (input.startsWith('F') && input.size() >= 3) {
        const int length = quint8(input[1]) | (quint8(input[2]) << 8);
        frm = input.mid(3, length);
        myd = input.mid(3 + length);
    }
    hvEndNoteFrm::ThvEndNote table;
    try {
        table.OpenFrmBytes(frm, QStringLiteral("fuzz.frm"));
    } catch (const kv::rt::EInOutError&) {
        return 0;
    }
    table.OpenMydBytes(myd, QStringLiteral("fuzz.myd"));
    for (int i = 0; i < table.RecordCount() && i < 10000; ++i) {
        try {
            (void)table.ReadRecord(i);
        } catch (const kv::rt::EInOutError&) {
        }
    }
    return 0;
}
