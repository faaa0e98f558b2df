// Any bytes as the lines of a stored codebook, read into a fresh tree and merged into it again,
// then written back; and as a coding name through the decoder. Nothing may crash or hang, and
// the tree must keep what the stored form can express: codes only under categories.

#include "codebook/Codebook.h"
#include "codebook/CodeTreeModel.h"
#include "core/KMiscEncoding.h"
#include "document/CodingNames.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = KMisc::SplitLines(text);

    codebook::Codebook book;
    book.LoadCode(lines, false);
    book.LoadCode(lines, true);
    for (const codebook::CodeItem* item : book.Tree().Items()) {
        if (!item->IsCategory() && (item->Level() == 0 || item->ChildCount() > 0)) std::abort();
        if (item->IsCategory() && item->ChildCount() == 0) std::abort();
    }
    // What was written reads back as the same tree.
    const QStringList written = codebook::Codebook::CodebookLines(book.Tree());
    codebook::Codebook again;
    again.LoadCode(written, false);
    if (codebook::Codebook::CodebookLines(again.Tree()) != written) std::abort();

    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(text, code, date, coder, memo, key);
    (void)MainUnit::GetRKey(text);
    return 0;
}
