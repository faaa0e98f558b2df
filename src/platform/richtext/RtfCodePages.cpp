#include "platform/richtext/RtfCodePages.h"

#include <QHash>

#include <memory>

#include "platform/runtime/CodePage.h"

namespace richtext::rtf {

namespace {
constexpr qsizetype kMaxCachedCodePages = 64;
}  // namespace

int codePageOfCharset(int charset) {
    switch (charset) {
        case 0:
            return 1252;
        case 2:
            return 1252;  // symbol fonts: their bytes are shown as they are
        case 77:
            return 10000;
        case 78:
            return 10001;
        case 79:
            return 10003;
        case 80:
            return 10008;
        case 81:
            return 10002;
        case 83:
            return 10005;
        case 84:
            return 10004;
        case 85:
            return 10006;
        case 86:
            return 10081;
        case 87:
            return 10021;
        case 88:
            return 10029;
        case 89:
            return 10007;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 254:
            return 437;
        case 255:
            return 850;
        default:
            return 0;
    }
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
        } catch (...) {
            page = kv::rt::TCodePage::Windows1252();
        }
        it = pages.insert(codePage, page);
    }
    return (*it)->ToUnicode(bytes);
}

}  // namespace richtext::rtf
