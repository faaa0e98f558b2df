// Feeds arbitrary bytes to the Stata reader as a .dta file: opening, walking every record and
// reading every value in every form, then re-saving, must neither crash nor read out of bounds.

#include "import/data/StataObj2.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) return 0;
    const QString path = dir.filePath(QStringLiteral("input.dta"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TStataObj st;
    if (!st.OpenStataFile(path)) return 0;
    int records = 0;
    for (st.First(); !st.Eof() && records < 200; st.Next(), ++records) {
        for (int j = 0; j < st.varCount(); ++j) {
            (void)st.ReadVarAsString(j, true);
            (void)st.ReadVarAsString(j, false);
            (void)st.ReadVarAsInteger(j, false);
            (void)st.ReadVarAsFloat(j, true);
        }
    }
    st.AddLabel(QStringLiteral("CODES"), 1, QStringLiteral("one"));
    if (st.varCount() > 0) st.AssociateLabelList(st.varInfo(0).name, QStringLiteral("CODES"));
    (void)st.SaveStataFile();
    return 0;
}
