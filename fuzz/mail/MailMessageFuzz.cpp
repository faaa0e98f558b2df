// Any bytes as a raw mail message (headers, part tree, transfer decodings) and as an HTML body
// through the cleaner: nothing may crash, hang or read out of bounds.

#include "platform/mail/HtmlClean.h"
#include "platform/mail/MimeMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    kv::mail::MimeMessage message;
    message.Load(bytes);
    (void)kv::mail::CleanHtml(bytes);
    return 0;
}
