/*
 * Picks the body text out of a parsed mail message. LoadFromBytes() comes first;
 * GetHTMLText_Ansi() then asks GetBody() for the HTML part and may fall back on the plain part
 * that the same search remembered. The remembered pointer leads into message_, so it is dropped
 * before another message is loaded.
 */
#include "import/email/hvMime.h"

namespace hvMime {

using kv::mail::MimePart;

bool ThvMimeObject::LoadFromBytes(const QByteArray& raw) {
    error_.clear();
    hasOtherPart_ = false;
    otherPart_ = nullptr;
    bodyCharset_.clear();
    QString why;
    if (!message_.Load(raw, &why)) {
        error_ = QStringLiteral("Error processing data.") + (why.isEmpty() ? QString() : u' ' + why);
        return false;
    }
    return true;
}

// Looks at the root, its parts and their parts, in order, and returns the first match. Of several
// parts of the other kind the last one seen is remembered.
const MimePart* ThvMimeObject::GetBody(int kind, bool rememberOther) {
    QByteArray wanted, other;
    if (kind == kHtml) {
        wanted = "HTML";
        other = "PLAIN";
    } else if (kind == kPlain) {
        wanted = "PLAIN";
        other = "HTML";
    } else {
        error_ = QStringLiteral("Invalid type.");
        return nullptr;
    }
    otherPart_ = nullptr;
    auto test = [&](const MimePart& p) -> bool {
        if (p.subtype == wanted) return true;
        if (rememberOther && p.subtype == other) otherPart_ = &p;
        return false;
    };
    const MimePart& root = message_.Root();
    if (root.isMultipart) {
        for (const MimePart& p : root.parts) {
            if (p.isMultipart) {
                for (const MimePart& q : p.parts)
                    if (test(q)) return &q;
            } else if (test(p)) {
                return &p;
            }
        }
    } else if (test(root)) {
        return &root;
    }
    hasOtherPart_ = otherPart_ != nullptr;
    return nullptr;
}

// bWasFound tells only of HTML: it is false when plain text is returned, and also when the text is
// empty because neither part exists.
QByteArray ThvMimeObject::GetHTMLText_Ansi(bool& bWasFound, bool bReturnPlainTextIfNotFound) {
    bodyCharset_.clear();
    const MimePart* part = GetBody(kHtml, bReturnPlainTextIfNotFound);
    bWasFound = part != nullptr;
    if (!part && bReturnPlainTextIfNotFound && hasOtherPart_) part = otherPart_;
    QByteArray text;
    if (part) {
        text = part->content;
        bodyCharset_ = part->charset;
    }
    if (hasOtherPart_) otherPart_ = nullptr;
    return text;
}

}  // namespace hvMime
