// Any bytes through the rich-text converter and, read as text, through the entity decoder and
// the XML element reader: nothing may crash, hang or read out of bounds. The conversion error
// of a control word without its number is the one failure callers are promised.

#include "core/KMiscMarkup.h"
#include "core/hvRTFUtils2.h"
#include "platform/runtime/Exceptions.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        QString text;
        hvRTFToText(bytes, text);
    } catch (const kv::rt::EConvertError&) {
    }
    const QString asText = QString::fromLatin1(bytes);
    try {
        (void)KMisc::HtmlDecode(asText);
    } catch (const kv::rt::EConvertError&) {
    }
    try {
        QString xml = asText;
        for (int i = 0; i < 4 && !KMisc::ExtractXMLSectionOrTag(xml, QStringLiteral("a")).isEmpty(); ++i) {
        }
    } catch (const kv::rt::EConvertError&) {
    }
    return 0;
}
