// GLib's headers come before any Qt header: they name struct members "signals".
#include <gmime/gmime.h>

#include "platform/mail/MimeMessage.h"

#include <QTimeZone>

#include <mutex>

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
    from_ = addresses(g_mime_message_get_from(message)).join(QStringLiteral(", "));
    to_ = addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO));
    cc_ = addresses(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_CC));
    subject_ = fromUtf8(g_mime_message_get_subject(message));
    if (GDateTime* d = g_mime_message_get_date(message)) {
        const gint64 seconds = g_date_time_to_unix(d);
        const int offset = int(g_date_time_get_utc_offset(d) / G_TIME_SPAN_SECOND);
        date_ = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
    }
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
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
