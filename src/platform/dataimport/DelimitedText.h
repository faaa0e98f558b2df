#pragma once

// Reading delimited text (comma- or tab-separated) record by record.
//
// The rules are those of RFC 4180 with the leniency that spreadsheet programs show on real files:
// - a field that begins with a double quote runs to the next lone double quote; inside it the
//   separator, line breaks and doubled quotes ("") stand for themselves;
// - text after a closing quote up to the separator is kept as part of the field, and a quote in
//   the middle of an unquoted field is an ordinary character;
// - a record ends at CR LF, LF or CR outside quotes; an empty line is no record;
// - the file may begin with a UTF-8 byte-order mark.
// A quoted field still open at the end of the data is the one fault the reader itself reports;
// what counts as a ragged record is left to the caller, which knows the header.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace kv::dataimport {

class DelimitedReader {
public:
    enum class Status { Record, End, UnclosedQuote };

    // The data must outlive the reader; a leading UTF-8 byte-order mark is skipped.
    DelimitedReader(QByteArrayView data, char separator);

    // Reads the next record. Its fields stay valid until the next call.
    Status next();
    const std::vector<QByteArrayView>& fields() const { return fields_; }
    // The 1-based line on which the record last read (or the open quote) began.
    qint64 recordLine() const { return recordLine_; }
    // Bytes consumed so far, for progress.
    qint64 position() const { return pos_; }
    qint64 size() const { return data_.size(); }

private:
    QByteArrayView data_;
    char sep_;
    qint64 pos_ = 0;
    qint64 line_ = 1;
    qint64 recordLine_ = 0;
    // Fields that needed unescaping are copied here; the others point into the data.
    QByteArray arena_;
    struct Span {
        bool inArena;
        qsizetype offset, length;
    };
    std::vector<Span> spans_;
    std::vector<QByteArrayView> fields_;
};

// The UTF-8 byte-order mark's length at the start of the data (3 or 0).
int Utf8BomLength(QByteArrayView data);

// Text decoding of a whole file: UTF-8 when its bytes are valid UTF-8, else the ANSI code page.
class FieldDecoder {
public:
    explicit FieldDecoder(bool utf8) : utf8_(utf8) {}
    bool utf8() const { return utf8_; }
    QString decode(QByteArrayView bytes) const;

private:
    bool utf8_;
};

// Decides the decoding of a file's bytes (after the byte-order mark).
FieldDecoder DecoderFor(QByteArrayView data);

}  // namespace kv::dataimport
