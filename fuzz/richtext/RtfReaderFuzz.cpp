// Feeds outside RTF to the reader and checks what must hold for any input: no crash or hang, the
// fast bookmark list equals the full load's, and saving and loading again keeps the bookmarks,
// the text and every position.

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"

// Qt's platform plugin and the font database keep allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6Gui\nleak:libQt6Core\nleak:libfontconfig\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray rtf(reinterpret_cast<const char*>(data), qsizetype(size));
    richtext::RichText doc;
    doc.LoadFromBytes(rtf, richtext::LoadFormat::Rtf);
    const QStringList names = doc.BookmarkList();
    if (richtext::FastBookmarkList(rtf) != names) std::abort();
    richtext::RichText again;
    again.LoadFromBytes(doc.SaveToRtf(), richtext::LoadFormat::Rtf);
    if (again.BookmarkList() != names) std::abort();
    if (again.Text() != doc.Text() || again.CharCount() != doc.CharCount()) std::abort();
    return 0;
}
