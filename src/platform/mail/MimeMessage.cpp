// GLib's headers come before any Qt header: they name struct members "signals".
#include <gmime/gmime.h>

#include "platform/mail/MimeMessage.h"

#include <QTimeZone>

#include <algorithm>
#include <mutex>
#include <vector>

namespace kv::mail {

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

QString fromUtf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

// One line per address, each as "Name <address>" (or the bare address), decoded.
QStringList addresses(InternetAddressList* list) {
    QStringList out;
    if (!list) return out;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        char* s = internet_address_to_string(a, nullptr, FALSE);
        out << fromUtf8(s);
        g_free(s);
    }
    return out;
}

QByteArray upper(const char* s) {
    return s ? QByteArray(s).toUpper() : QByteArray();
}

QByteArray decodedContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper) return {};
    GByteArray* bytes = g_byte_array_new();
    GMimeStream* out = g_mime_stream_mem_new_with_byte_array(bytes);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    g_object_unref(out);
    QByteArray result(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_byte_array_free(bytes, TRUE);
    return result;
}

void describe(GMimeObject* object, MimePart& into) {
    GMimeContentType* ct = g_mime_object_get_content_type(object);
    into.type = upper(ct ? g_mime_content_type_get_media_type(ct) : nullptr);
    into.subtype = upper(ct ? g_mime_content_type_get_media_subtype(ct) : nullptr);
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    if (charset) into.charset = QByteArray(charset);
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(object);
    into.isAttachment = d && g_mime_content_disposition_is_attachment(d);
}

// The part tree, read breadth by breadth with an explicit list so that nesting costs no stack.
void readTree(GMimeObject* top, MimePart& root) {
    struct Pending {
        GMimeObject* object;
        MimePart* part;
        int depth;
    };
    std::vector<Pending> todo{{top, &root, 0}};
    while (!todo.empty()) {
        const Pending p = todo.back();
        todo.pop_back();
        describe(p.object, *p.part);
        if (GMIME_IS_MULTIPART(p.object)) {
            p.part->isMultipart = true;
            if (p.depth >= MimeMessage::kMaxDepth) continue;
            GMimeMultipart* mp = GMIME_MULTIPART(p.object);
            const int n = g_mime_multipart_get_count(mp);
            p.part->parts.resize(size_t(std::max(n, 0)));
            for (int i = 0; i < n; ++i)
                todo.push_back({g_mime_multipart_get_part(mp, i), &p.part->parts[size_t(i)], p.depth + 1});
        } else if (GMIME_IS_PART(p.object) && p.part->type == "TEXT") {
            p.part->content = decodedContent(GMIME_PART(p.object));
        }
    }
}

// Adjacent base64 encoded words of one character set are joined before they are decoded, so
// that a character split between two of them survives; the decoder joins their encoded text,
// and a first word that ends in "=" padding then ends the data and loses every later word.
// Runs of such words are rewritten here as one word that holds their decoded bytes, which the
// decoder reads whole. Anything else is left as it is.
QByteArray joinPaddedWords(const QByteArray& raw) {
    struct Word {
        qsizetype start, end;  // [start, end) in raw
        QByteArray charset;
        QByteArray payload;
    };
    // The next "=?charset?B?payload?=" at or after from.
    auto nextWord = [&raw](qsizetype from, Word& w) {
        // An encoded word is at most 75 characters long; a longer stretch is looked at no
        // further, so that no text costs more than a glance per character.
        constexpr qsizetype kLongestWord = 1024;
        for (qsizetype at = raw.indexOf("=?", from); at >= 0; at = raw.indexOf("=?", at + 2)) {
            const qsizetype q1 = raw.indexOf('?', at + 2);
            if (q1 < 0) return false;
            if (q1 + 2 >= raw.size() || raw[q1 + 2] != '?') continue;
            if (raw[q1 + 1] != 'B' && raw[q1 + 1] != 'b') continue;
            const qsizetype from3 = q1 + 3;
            const qsizetype close =
                QByteArrayView(raw).sliced(from3, std::min(kLongestWord, raw.size() - from3)).indexOf("?=");
            if (close < 0) continue;
            const qsizetype end = q1 + 3 + close;
            const QByteArray charset = raw.mid(at + 2, q1 - at - 2);
            const QByteArray payload = raw.mid(q1 + 3, end - q1 - 3);
            if (charset.isEmpty() || charset.contains(' ') || payload.contains(' ') || payload.contains('?'))
                continue;
            w = {at, end + 2, charset, payload};
            return true;
        }
        return false;
    };
    auto onlyBlanks = [&raw](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n') return false;
        return true;
    };
    QByteArray out;
    qsizetype copied = 0;
    Word w;
    qsizetype from = 0;
    while (nextWord(from, w)) {
        std::vector<Word> run{w};
        Word next;
        while (nextWord(run.back().end, next) && onlyBlanks(run.back().end, next.start) &&
               next.charset.compare(run.front().charset, Qt::CaseInsensitive) == 0)
            run.push_back(next);
        from = run.back().end;
        bool padded = false;
        for (size_t i = 0; i + 1 < run.size(); ++i) padded = padded || run[i].payload.endsWith('=');
        if (!padded) continue;
        QByteArray bytes;
        for (const Word& r : run) bytes += QByteArray::fromBase64(r.payload);
        out += QByteArrayView(raw).sliced(copied, run.front().start - copied);
        out += "=?" + run.front().charset + "?B?" + bytes.toBase64() + "?=";
        copied = run.back().end;
    }
    if (copied == 0) return raw;
    out += QByteArrayView(raw).sliced(copied);
    return out;
}

// The values of every header of this name, raw, with their padded words joined; empty when no
// header of the name needs it, and GMime's own reading then stands.
QList<QByteArray> joinedValues(GMimeHeaderList* headers, const char* name) {
    QList<QByteArray> values;
    bool changed = false;
    const int n = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        if (g_ascii_strcasecmp(g_mime_header_get_name(h), name) != 0) continue;
        const QByteArray raw(g_mime_header_get_raw_value(h));
        values << joinPaddedWords(raw);
        changed = changed || values.back() != raw;
    }
    return changed ? values : QList<QByteArray>();
}

QStringList joinedAddresses(GMimeHeaderList* headers, const char* name, const QStringList& read) {
    const QList<QByteArray> values = joinedValues(headers, name);
    if (values.isEmpty()) return read;
    QStringList out;
    for (const QByteArray& v : values) {
        InternetAddressList* list = internet_address_list_parse(nullptr, v.constData());
        out << addresses(list);
        if (list) g_object_unref(list);
    }
    return out;
}

bool isFieldHeader(const char* name) {
    static const char* const fields[] = {"From", "To", "Cc", "Subject", "Date"};
    for (const char* f : fields)
        if (g_ascii_strcasecmp(name, f) == 0) return true;
    return false;
}

}  // namespace

MimeMessage::MimeMessage() {
    initGMime();
}

MimeMessage::~MimeMessage() = default;

void MimeMessage::Clear() {
    from_.clear();
    subject_.clear();
    to_.clear();
    cc_.clear();
    extra_.clear();
    date_ = QDateTime();
    root_ = MimePart();
}

bool MimeMessage::Load(const QByteArray& raw, QString* error) {
    Clear();
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size()));
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message) {
        if (error) *error = QStringLiteral("The message cannot be read.");
        return false;
    }
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    from_ = joinedAddresses(headers, "From", addresses(g_mime_message_get_from(message))).join(QStringLiteral(", "));
    to_ = joinedAddresses(headers, "To", addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO)));
    cc_ = joinedAddresses(headers, "Cc", addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC)));
    subject_ = fromUtf8(g_mime_message_get_subject(message));
    if (const QList<QByteArray> subject = joinedValues(headers, "Subject"); !subject.isEmpty()) {
        char* decoded = g_mime_utils_header_decode_text(nullptr, subject.front().constData());
        // GMime keeps the folding of a raw value; the subject it gives is unfolded.
        subject_ = fromUtf8(decoded).remove(u'\r').remove(u'\n').trimmed();
        g_free(decoded);
    }
    if (GDateTime* d = g_mime_message_get_date(message)) {
        const gint64 seconds = g_date_time_to_unix(d);
        const int offset = int(g_date_time_get_utc_offset(d) / G_TIME_SPAN_SECOND);
        date_ = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
    }
    const int n = headers ? g_mime_header_list_get_count(headers) : 0;
    for (int i = 0; i < n; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
        const char* name = g_mime_header_get_name(h);
        if (!name || isFieldHeader(name)) continue;
        QString value = fromUtf8(g_mime_header_get_raw_value(h));
        while (value.endsWith(u'\n') || value.endsWith(u'\r')) value.chop(1);
        // The raw value keeps its folding; each physical line becomes a line of its own.
        const QString line = fromUtf8(name) + u':' + (value.startsWith(u' ') || value.startsWith(u'\t') ? value : u' ' + value);
        for (QString part : line.split(u'\n')) {
            if (part.endsWith(u'\r')) part.chop(1);
            extra_ << part;
        }
    }
    if (GMimeObject* body = g_mime_message_get_mime_part(message)) readTree(body, root_);
    g_object_unref(message);
    return true;
}

}  // namespace kv::mail
