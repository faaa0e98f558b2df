#pragma once

// One raw e-mail as the importers read it: sender, recipients, subject, date, the header lines
// that are not decoded into fields, and the body as HTML or plain text (transfer-decoded, still
// in the character set of its part).
//
// A message that cannot be read leaves the object empty and says why in LastError(); the
// importer counts such messages and names them once at the end, instead of a message box per
// message.

#include "platform/mail/MimeMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace hvMime {

class ThvMimeObject {
public:
    enum Kind { kHtml = 0, kPlain = 1 };

    // Clears the object and reads one raw message. False, with LastError() set, when it cannot
    // be read.
    bool LoadFromBytes(const QByteArray& raw);
    QString LastError() const { return error_; }

    // The part of the wanted text kind (see the search rule below), or none. Another kind than
    // kHtml or kPlain sets LastError() to "Invalid type." and gives none.
    //
    // The root's parts are visited in order, and the parts of a multipart among them (two
    // levels, no deeper); the first part whose subtype is the wanted one wins. With rememberOther,
    // the last visited part of the other text kind is remembered for GetHTMLText_Ansi.
    const kv::mail::MimePart* GetBody(int kind, bool rememberOther);
    // The HTML part's decoded bytes (bWasFound: whether there was one); with
    // bReturnPlainTextIfNotFound, the remembered plain part's when there was none.
    QByteArray GetHTMLText_Ansi(bool& bWasFound, bool bReturnPlainTextIfNotFound);
    // The character set named by the part GetHTMLText_Ansi took its text from; empty when none.
    QByteArray LastBodyCharset() const { return bodyCharset_; }

    QString From() const { return message_.From(); }
    QStringList ToList() const { return message_.ToList(); }
    QStringList CCList() const { return message_.CCList(); }
    QString Subject() const { return message_.Subject(); }
    QDateTime Date() const { return message_.Date(); }
    QStringList ExtraHeaders() const { return message_.ExtraHeaders(); }

private:
    kv::mail::MimeMessage message_;
    bool hasOtherPart_ = false;
    const kv::mail::MimePart* otherPart_ = nullptr;
    QByteArray bodyCharset_;
    QString error_;
};

}  // namespace hvMime
