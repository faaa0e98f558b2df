#include "platform/runtime/XmlLimits.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace kv::rt {

namespace {

// The scanner's place in the markup, kept between pieces of the text: the ends of comments and
// character data are matched over the pieces a file is read in.
class AttributeScanner {
public:
    // Stops at the first start tag with more than limit attributes (no limit when negative).
    explicit AttributeScanner(qsizetype limit = -1) : limit_(limit) {}

    // False once a start tag has passed the limit.
    template <typename Char>
    bool feed(const Char* p, qsizetype n) {
        for (const Char* end = p + n; p != end; ++p)
            if (!step(char16_t(std::make_unsigned_t<Char>(*p)))) return false;
        return true;
    }
    // What the text ends in: a start tag left open counts as far as it goes.
    qsizetype most() const { return std::max(most_, state_ == State::StartTag || state_ == State::Value ? count_ : 0); }
    int line() const { return line_; }

private:
    enum class State { Text, TagOpen, Bang, Comment, CharData, Instruction, Declaration, EndTag, StartTag, Value };

    bool step(char16_t c) {
        if (c == u'\n') ++line_;
        switch (state_) {
            case State::Text:
                if (c == u'<') state_ = State::TagOpen;
                break;
            case State::TagOpen:
                if (c == u'!') {
                    state_ = State::Bang;
                    bang_.clear();
                } else if (c == u'?') {
                    state_ = State::Instruction;
                } else if (c == u'/') {
                    state_ = State::EndTag;
                } else {
                    state_ = State::StartTag;
                    count_ = 0;
                    return startTag(c);
                }
                break;
            case State::Bang:
                // "<!--" opens a comment, "<![CDATA[" a character data section; anything else
                // (the document type) ends at the next '>'.
                bang_ += QChar(c);
                if (bang_ == QLatin1String("--")) {
                    state_ = State::Comment;
                    tail_ = 0;
                } else if (bang_ == QLatin1String("[CDATA[")) {
                    state_ = State::CharData;
                    tail_ = 0;
                } else if (!QLatin1String("--").startsWith(bang_) && !QLatin1String("[CDATA[").startsWith(bang_)) {
                    state_ = c == u'>' ? State::Text : State::Declaration;
                }
                break;
            case State::Comment:
            case State::CharData:
                if (c == u'>' && tail_ == 2) state_ = State::Text;
                tail_ = c == (state_ == State::Comment ? u'-' : u']') ? std::min(tail_ + 1, 2) : 0;
                break;
            case State::Instruction:
                if (c == u'>' && previous_ == u'?') state_ = State::Text;
                break;
            case State::Declaration:
            case State::EndTag:
                if (c == u'>') state_ = State::Text;
                break;
            case State::StartTag:
                return startTag(c);
            case State::Value:
                if (c == quote_) state_ = State::StartTag;
                break;
        }
        previous_ = c;
        return true;
    }

    // Every "=" outside a quoted value binds one attribute; a tag left open ends at the next one.
    bool startTag(char16_t c) {
        previous_ = c;
        if (c == u'"' || c == u'\'') {
            quote_ = c;
            state_ = State::Value;
        } else if (c == u'=') {
            if (++count_ > limit_ && limit_ >= 0) return false;
        } else if (c == u'>' || c == u'<') {
            most_ = std::max(most_, count_);
            count_ = 0;
            state_ = c == u'<' ? State::TagOpen : State::Text;
        }
        return true;
    }

    State state_ = State::Text;
    QString bang_;
    int tail_ = 0;
    char16_t quote_ = 0;
    char16_t previous_ = 0;
    qsizetype count_ = 0;
    qsizetype most_ = 0;
    int line_ = 1;
    const qsizetype limit_;
};

bool wide(QStringConverter::Encoding e) {
    return e == QStringConverter::Utf16 || e == QStringConverter::Utf16LE || e == QStringConverter::Utf16BE ||
           e == QStringConverter::Utf32 || e == QStringConverter::Utf32LE || e == QStringConverter::Utf32BE;
}

// How the text is decoded, from its first bytes: a wide encoding found by its byte-order mark or
// its first character, or named by the declaration of an ASCII-compatible start; declEnd is then
// the position after the declaration, from where the reader changes to the named encoding.
struct Decoding {
    std::optional<QStringConverter::Encoding> encoding;  // none: scanned as bytes
    qsizetype declEnd = 0;
};

Decoding decodingOf(QByteArrayView head) {
    Decoding d;
    const std::optional<QStringConverter::Encoding> found = QStringConverter::encodingForData(head, u'<');
    if (found && wide(*found)) {
        d.encoding = found;
        return d;
    }
    qsizetype at = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (!head.sliced(at).startsWith("<?xml")) return d;
    const qsizetype end = QByteArrayView(head).indexOf("?>", at);
    if (end < 0) return d;
    const QByteArray declaration = head.sliced(at, end - at).toByteArray();
    const qsizetype name = declaration.indexOf("encoding");
    if (name < 0) return d;
    qsizetype i = name + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' || declaration[i] == '\t' ||
                                      declaration[i] == '\r' || declaration[i] == '\n'))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return d;
    const qsizetype close = declaration.indexOf(declaration[i], i + 1);
    if (close < 0) return d;
    const std::optional<QStringConverter::Encoding> named =
        QStringConverter::encodingForName(declaration.mid(i + 1, close - i - 1).constData());
    if (named && wide(*named)) {
        d.encoding = named;
        d.declEnd = end + 2;
    }
    return d;
}

QString limitError(qsizetype most) {
    if (most <= kMaxXmlAttributes) return {};
    return QStringLiteral("An element of the file has %1 attributes; more than %2 on one element are not read")
        .arg(most)
        .arg(kMaxXmlAttributes);
}

// Feeds the device's text from where it stands to the scanners, decoded as the reader will;
// false, with the scanner that stopped, once one does. An encoding only the declaration names is
// counted both ways, as bytes too, so that the bound holds however the reader takes the name.
bool scanDevice(QIODevice& device, AttributeScanner& decoded, AttributeScanner& bytes, AttributeScanner*& stopped) {
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece = device.read(kPiece);
    const Decoding how = decodingOf(piece);
    stopped = &bytes;
    if (!how.encoding) {
        for (; !piece.isEmpty(); piece = device.read(kPiece))
            if (!bytes.feed(piece.constData(), piece.size())) return false;
        return true;
    }
    const bool declared = how.declEnd > 0;
    if (declared && !bytes.feed(piece.constData(), piece.size())) return false;
    stopped = &decoded;
    if (!decoded.feed(piece.constData(), how.declEnd)) return false;
    QStringDecoder decoder(*how.encoding);
    QString text = decoder.decode(QByteArrayView(piece).sliced(how.declEnd));
    for (;;) {
        stopped = &decoded;
        if (!decoded.feed(text.utf16(), text.size())) return false;
        piece = device.read(kPiece);
        if (piece.isEmpty()) return true;
        stopped = &bytes;
        if (declared && !bytes.feed(piece.constData(), piece.size())) return false;
        text = decoder.decode(piece);
    }
}

}  // namespace

qsizetype MostXmlAttributes(QByteArrayView text) {
    AttributeScanner decoded, bytes;
    AttributeScanner* stopped = nullptr;
    QBuffer buffer;
    buffer.setData(QByteArray::fromRawData(text.data(), text.size()));
    if (!buffer.open(QIODevice::ReadOnly)) return 0;
    scanDevice(buffer, decoded, bytes, stopped);
    return std::max(decoded.most(), bytes.most());
}

qsizetype MostXmlAttributes(QStringView text) {
    AttributeScanner scanner;
    scanner.feed(text.utf16(), text.size());
    return scanner.most();
}

QString XmlAttributeLimitError(QByteArrayView text) {
    return limitError(MostXmlAttributes(text));
}

QString XmlAttributeLimitError(QStringView text) {
    return limitError(MostXmlAttributes(text));
}

bool XmlAttributesBounded(QIODevice& device, QString& error, qsizetype maxAttributes) {
    const qint64 start = device.pos();
    AttributeScanner decoded(maxAttributes), bytes(maxAttributes);
    AttributeScanner* stopped = nullptr;
    const bool ok = scanDevice(device, decoded, bytes, stopped);
    device.seek(start);
    if (!ok)
        error = QStringLiteral("An element on line %1 has more than %2 attributes; the file is refused.")
                    .arg(stopped->line())
                    .arg(maxAttributes);
    return ok;
}

}  // namespace kv::rt
