// Parses random text as a filter over a small record and evaluates it. Every failure must be an
// engine error or a runtime error of the value arithmetic; never a crash, a hang or a stack
// exhausted by nesting.
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/expr/ZORExpression.h"
#include "dbengine/expr/ZORExprServices.h"
#include "platform/runtime/Exceptions.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

class TFuzzCursor : public TZORExprCursor {
public:
    TFuzzCursor() {
        const struct {
            const char* name;
            TZORAdvancedFieldType type;
            qint32 size;
        } fields[] = {{"A", aftInteger, 0}, {"B", aftLargeint, 0}, {"F", aftDouble, 0},
                      {"Name", aftString, 12}, {"W", aftWideString, 8}, {"D", aftDate, 0}, {"M", aftMemo, 0}};
        for (const auto& f : fields) {
            TZORFieldDef* d = FDefs.AddCreated();
            d->FName = QString::fromLatin1(f.name);
            d->SetFieldDefDataType(f.type, f.size);
        }
        FDefs.RecalcFieldOffsets();
        FBuffer.assign(size_t(FDefs.GetMemoryRecordBufferSize()), 0);
    }
    // Field values and null flags come from the input's first bytes.
    void Fill(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < FBuffer.size() && i < size; ++i) FBuffer[i] = char(data[i]);
        // Strings end inside their fields, as records do.
        for (qint32 i = 0; i < FDefs.GetCount(); ++i) {
            const TZORFieldDef* d = FDefs.GetDef(i);
            if (d->FBaseFieldType == bftVarchar) FBuffer[size_t(d->FMemoryOffset + d->FMemoryDataSize - 1)] = 0;
            if (d->FBaseFieldType == bftWideVarchar) {
                FBuffer[size_t(d->FMemoryOffset + d->FMemoryDataSize - 1)] = 0;
                FBuffer[size_t(d->FMemoryOffset + d->FMemoryDataSize - 2)] = 0;
            }
        }
    }
    const TZORFieldDefs& ExprFieldDefs() const override { return FDefs; }
    const TZORFieldDefs& ExprVisibleFieldDefs() const override { return FVisible; }
    char* ExprCurrentRecordBuffer() const override { return const_cast<char*>(FBuffer.data()); }
    QByteArray ReadWholeBlob(qint32, char*) override { return QByteArray("memo text"); }

private:
    TZORFieldDefs FDefs, FVisible;
    std::vector<char> FBuffer;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static TFuzzCursor cursor;
    const uint8_t flags = data[0];
    cursor.Fill(data + 1, size - 1);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        TZORExpression e;
        e.ParseForFilter(&cursor, text, (flags & 1) != 0, (flags & 2) != 0);
        e.GetValue(true);
        e.GetResult();
    } catch (const EZORException&) {
    } catch (const kv::rt::Exception&) {
    }
    try {
        TZORExpression e;
        e.ParseForDefaultValueExpression(text);
    } catch (const EZORException&) {
    }
    return 0;
}
