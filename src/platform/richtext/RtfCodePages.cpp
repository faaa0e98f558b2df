#include "platform/richtext/RtfCodePages.h"

#include <QHash>

#include <memory>

#include "platform/runtime/CodePage.h"
#include "platform/runtime/RtfCharsets.h"

namespace richtext::rtf {

namespace {
constexpr qsizetype kMaxCachedCodePages = 64;
}  // namespace

int codePageOfCharset(int charset) {
    return kv::rt::rtf::charsetCodePage(charset).value_or(0);
}

QString decodeCodePage(const QByteArray& bytes, int codePage) {
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return QString::fromLatin1(bytes);
    if (codePage == 0) return kv::rt::AnsiToString(bytes);
    // Converters are looked up once per thread and code page; a page the system cannot load
    // reads as Windows-1252, so text is never dropped.
    thread_local QHash<int, std::shared_ptr<const kv::rt::TCodePage>> pages;
    auto it = pages.find(codePage);
    if (it == pages.end()) {
        // A document names as many code pages as it likes: the cache starts over when full,
        // since real documents use a handful.
        if (pages.size() >= kMaxCachedCodePages) pages.clear();
        std::shared_ptr<const kv::rt::TCodePage> page;
        try {
            page = kv::rt::TCodePage::ForName(QString::number(codePage));
        } catch (const std::exception&) {
            page = kv::rt::TCodePage::Windows1252();
        }
        it = pages.insert(codePage, page);
    }
    return (*it)->ToUnicode(bytes);
}

}  // namespace richtext::rtf
