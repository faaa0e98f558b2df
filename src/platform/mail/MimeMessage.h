#pragma once

// One mail message parsed by GMime: its header fields decoded (encoded words, address lists,
// the date), the header lines no field takes, and its tree of parts with each text part's
// content decoded from its transfer encoding (base64, quoted-printable) but left in its own
// character set, which the part names.
//
// Mail is outside input. A message whose parts nest deeper than a fixed limit keeps the parts
// above it; a header or part of any size is taken as it comes (GMime streams it), and nothing
// here recurses with the message's nesting.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv::mail {

struct MimePart {
    QByteArray type;     // upper case: "TEXT", "MULTIPART", ...
    QByteArray subtype;  // upper case: "PLAIN", "HTML", "ALTERNATIVE", ...
    QByteArray charset;  // as the part names it; empty when it names none
    bool isMultipart = false;
    bool isAttachment = false;  // named as an attachment by its disposition
    QByteArray content;         // a text part's bytes after transfer decoding; empty for others
    std::vector<MimePart> parts;
};

class MimeMessage {
public:
    MimeMessage();
    ~MimeMessage();
    MimeMessage(const MimeMessage&) = delete;
    MimeMessage& operator=(const MimeMessage&) = delete;

    // Parts nested deeper than this are not read.
    static constexpr int kMaxDepth = 64;

    // Parses one raw message (headers, blank line, body). False, with the reason, when GMime
    // finds no message in the bytes; the fields are then empty.
    bool Load(const QByteArray& raw, QString* error = nullptr);
    void Clear();

    QString From() const { return from_; }
    QStringList ToList() const { return to_; }
    QStringList CCList() const { return cc_; }
    QString Subject() const { return subject_; }
    // The "Date:" header as an instant; invalid when the message has none or it cannot be read.
    QDateTime Date() const { return date_; }
    // The physical lines ("Name: value" and its folded continuation lines) of every header that
    // is not one of From, To, Cc, Subject and Date, in the message's order.
    QStringList ExtraHeaders() const { return extra_; }
    const MimePart& Root() const { return root_; }

private:
    QString from_, subject_;
    QStringList to_, cc_, extra_;
    QDateTime date_;
    MimePart root_;
};

}  // namespace kv::mail
