/*
 * Splits delimited bytes into records and picks the text decoding for their fields. A caller
 * builds a reader over the whole data and calls next() until it returns something other than
 * Record, taking the fields after each call. Plain fields are views into the caller's data, while
 * quoted ones are unescaped into a buffer that the next call clears. Decoding is a separate step,
 * chosen once for the whole data, so that all fields are read the same way.
 */
#include "platform/dataimport/DelimitedText.h"

#include "platform/runtime/CodePage.h"

#include <cstring>

namespace kv::dataimport {

int Utf8BomLength(QByteArrayView data) {
    return data.size() >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF' ? 3 : 0;
}

DelimitedReader::DelimitedReader(QByteArrayView data, char separator) : data_(data), sep_(separator) {
    pos_ = Utf8BomLength(data);
}

DelimitedReader::Status DelimitedReader::next() {
    const char* d = data_.data();
    const qint64 n = data_.size();
    // Empty lines are no records.
    while (pos_ < n && (d[pos_] == '\n' || d[pos_] == '\r')) {
        if (d[pos_] == '\r' && pos_ + 1 < n && d[pos_ + 1] == '\n') ++pos_;
        ++pos_;
        ++line_;
    }
    // Clearing the arena ends the life of the views handed out for the previous record.
    spans_.clear();
    fields_.clear();
    arena_.clear();
    if (pos_ >= n) return Status::End;
    recordLine_ = line_;

    for (;;) {
        // One field, starting at pos_.
        if (pos_ < n && d[pos_] == '"') {
            const qint64 quoteLine = line_;
            ++pos_;
            // Offsets are kept instead of pointers because the arena may reallocate as later
            // fields are added; the views are made once the record is complete.
            const qsizetype start = arena_.size();
            for (;;) {
                // Copy the run up to the next quote in one step, counting its line breaks.
                const char* q = pos_ < n ? static_cast<const char*>(std::memchr(d + pos_, '"', size_t(n - pos_))) : nullptr;
                const qint64 end = q ? q - d : n;
                for (qint64 i = pos_; i < end; ++i) {
                    // CR LF counts once, at its CR: the LF is skipped when a CR stands before it.
                    if (d[i] == '\n' && !(i > 0 && d[i - 1] == '\r')) ++line_;
                    else if (d[i] == '\r') ++line_;
                }
                arena_.append(d + pos_, end - pos_);
                if (!q) {
                    // Moving to the end makes a further call return End. No fields are delivered
                    // for the broken record.
                    pos_ = n;
                    recordLine_ = quoteLine;
                    return Status::UnclosedQuote;
                }
                pos_ = end + 1;
                // A doubled quote adds one quote and the field goes on: "a""b"c is stored as a"bc.
                if (pos_ < n && d[pos_] == '"') {
                    arena_.append('"');
                    ++pos_;
                    continue;
                }
                break;
            }
            // Text between the closing quote and the separator belongs to the field.
            while (pos_ < n && d[pos_] != sep_ && d[pos_] != '\n' && d[pos_] != '\r') arena_.append(d[pos_++]);
            spans_.push_back({true, start, arena_.size() - start});
        } else {
            const qint64 start = pos_;
            while (pos_ < n && d[pos_] != sep_ && d[pos_] != '\n' && d[pos_] != '\r') ++pos_;
            spans_.push_back({false, start, pos_ - start});
        }
        // After a separator another field always follows, even at the end of the data, so "a,"
        // gives two fields, the second empty.
        if (pos_ < n && d[pos_] == sep_) {
            ++pos_;
            continue;
        }
        // A line end or the end of the data closes the record.
        if (pos_ < n) {
            if (d[pos_] == '\r' && pos_ + 1 < n && d[pos_ + 1] == '\n') ++pos_;
            ++pos_;
            ++line_;
        }
        break;
    }
    fields_.reserve(spans_.size());
    for (const Span& s : spans_)
        fields_.push_back(s.inArena ? QByteArrayView(arena_.constData() + s.offset, s.length)
                                    : QByteArrayView(d + s.offset, s.length));
    return Status::Record;
}

QString FieldDecoder::decode(QByteArrayView bytes) const {
    if (utf8_) return QString::fromUtf8(bytes);
    return kv::rt::AnsiToString(bytes.data(), bytes.size());
}

FieldDecoder DecoderFor(QByteArrayView data) {
    // fromRawData wraps the bytes without copying them; the wrapper is needed only during this
    // check.
    return FieldDecoder(kv::rt::IsValidUtf8(QByteArray::fromRawData(data.data(), data.size())));
}

}  // namespace kv::dataimport
