/*
 * Turns an mbox file into the working files of a new project, one record per message. MboxToKVD()
 * drives it: it starts the spool, GetFields() sets up the columns, GetEmails() cuts the file into
 * messages, and AppendRecord() decodes a message and appends its values to the spool, from which
 * the table is then made. GetFields() has to run before the reading, because AppendRecord() writes
 * one value for each index left in chosen_. A failure is reported through error_, which is kept
 * apart from finding no message.
 */
#include "import/email/Mbox.h"

#include "core/KMiscFolders.h"
#include "import/email/fHTMLtoRTF.h"
#include "import/email/hvMime.h"
#include "import/email/hvRegex.h"
#include "platform/mail/LimitedRegex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstring>

namespace MboxImport {

namespace {

struct FieldEntry {
    const char* display;
    const char* label;
};
// The position in this table is the field index: the numbers given to GetFields(), its type choice
// for 4 and 5 and the cases in AppendRecord() all rely on this order.
const FieldEntry kFields[kMboxFieldCount] = {{"From", "FROM"},   {"Sent To", "SENT_TO"}, {"CC", "CC"},
                                             {"Subject", "SUBJECT"}, {"Date", "DATE"},   {"Body", "BODY"},
                                             {"Sender IP Address", "IP"}};

// 131072 bytes (128 KiB) per read. A line may cross the end of a block, which is what carry in
// GetEmails() is for.
const qint64 kBlock = 0x20000;

// Separator lines are short; a long line that starts like one is looked at in its first part.
const qsizetype kSeparatorHead = 512;

// Every entry gets a CR LF, the last one too; an empty list gives an empty text.
QString joinedLines(const QStringList& lines) {
    QString s;
    for (const QString& l : lines) s += l + QStringLiteral("\r\n");
    return s;
}

// A value may not hold the spool's record separator, which would shift every later value.
QString spoolValue(QString value) {
    value.replace(EmailImport::kRecordSeparator, u' ');
    return value;
}

}  // namespace

QString FieldDisplayName(int index) {
    return index >= 0 && index < kMboxFieldCount ? QString::fromLatin1(kFields[index].display) : QString();
}

QString FieldLabel(int index) {
    return index >= 0 && index < kMboxFieldCount ? QString::fromLatin1(kFields[index].label) : QString();
}

bool IsSeparatorLine(QByteArrayView line) {
    if (!line.startsWith("From ")) return false;
    static const kv::mail::LimitedRegex re(
        QByteArrayLiteral("^From \\S+ +\\w+ +\\w+ +\\d{1,2} +\\d{1,2}:\\d{2}"));
    return bool(re.Find(line.first(std::min(line.size(), kSeparatorHead))));
}

// For example "a<b", CR LF, "c" becomes "<html>a&lt;b<br>c</html>". The extra 16 bytes reserved
// cover the 13 of the two html tags, the eighth the longer references and breaks.
QByteArray ReplaceCRLFtoBR(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 16);
    out += "<html>";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\r':
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += "<br>";
                break;
            case '\n': out += "<br>"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    out += "</html>";
    return out;
}

QByteArray ReplaceInvalidHTMLChar(const QByteArray& text) {
    if (!text.contains("&#82")) return text;  // the common case: nothing to replace
    QByteArray s = text;
    s.replace("&#8217;", "'");
    s.replace("&#8211;", "-");
    s.replace("&#8220;", "\"");
    s.replace("&#8221;", "\"");
    return s;
}

QString StrToBase64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray Base64ToStr(const QString& text) {
    return QByteArray::fromBase64(text.toLatin1());
}

TMbox::TMbox() {
    for (const FieldEntry& f : kFields)
        fieldLabels_ << QString::fromLatin1(f.display) + u'=' + QString::fromLatin1(f.label);
}

// An output folder "C:/out" gives "C:/out/KVDProj.DBF"; the slash is added only when it is not
// there yet.
QString TMbox::TableFile() const {
    QString folder = OutputFolder.isEmpty() ? KMisc::TempPath : OutputFolder;
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + QStringLiteral("KVDProj.DBF");
}

// The settings a caller makes (OutputFolder, OnProgress, MaxMessageBytes) and the fixed
// fieldLabels_ are kept.
void TMbox::Clear() {
    countRecord_ = 0;
    unreadable_ = 0;
    skipped_ = 0;
    fields_.clear();
    chosen_.clear();
    spool_.Reset();
    error_.clear();
}

// Fills fields_ and chosen_ in step, so that fields_[k] describes the column whose index is
// chosen_[k]. Columns follow the order of the list, and a number outside 0 to 6 adds none.
void TMbox::GetFields(const QStringList& slFieldIndex) {
    fields_.clear();
    chosen_.clear();
    for (const QString& text : slFieldIndex) {
        const int i = text.toInt();
        if (i < 0 || i >= kMboxFieldCount) continue;
        EmailImport::TEmailField f;
        EmailImport::InitField(f);
        f.sName = f.sDescription = FieldDisplayName(i);
        if (i == 4) {
            f.FType = ftDateTime;
        } else if (i == 5) {
            f.FType = ftBlob;
            f.FEncoded = true;
            f.isDocument = true;
        }
        fields_.push_back(f);
        chosen_.push_back(i);
    }
}

// A message that cannot be parsed still gets its record and counts in both countRecord_ and
// unreadable_.
void TMbox::AppendRecord(const QByteArray& message) {
    ++countRecord_;
    hvMime::ThvMimeObject mime;
    if (!mime.LoadFromBytes(message)) ++unreadable_;
    QString record;
    for (size_t k = 0; k < chosen_.size(); ++k) {
        QString value;
        switch (chosen_[k]) {
            case 0: value = mime.From(); break;
            case 1: value = joinedLines(mime.ToList()); break;
            case 2: value = joinedLines(mime.CCList()); break;
            case 3: value = mime.Subject(); break;
            case 4: value = EmailImport::SpoolDateTime(mime.Date()); break;
            case 5: {
                // A body that cannot be converted stays empty; the other fields are kept.
                try {
                    bool found = false;
                    // With true, a message without an HTML part hands back its plain text and
                    // found stays false; that text must be turned into HTML before the converter
                    // sees it.
                    QByteArray html = mime.GetHTMLText_Ansi(found, true);
                    if (!found) html = ReplaceCRLFtoBR(html);
                    // Has to come after the escaping: in a plain body a typed "&#8217;" is
                    // "&amp;#8217;" by now, so it no longer matches and stays as the sender wrote
                    // it.
                    html = ReplaceInvalidHTMLChar(html);
                    value = StrToBase64(fHTMLtoRTF::HTMLTORTF(html, QByteArray(), -1, mime.LastBodyCharset()));
                } catch (const std::exception&) {
                    value.clear();
                }
                break;
            }
            case 6: value = hvRegex::hvGetIPAddressFromEmailHeader(mime.ExtraHeaders().join(QStringLiteral("\r\n"))); break;
            default: break;
        }
        value = spoolValue(value);
        EmailImport::NoteValue(fields_[k], value);
        // Separators stand only between values, and an empty value keeps its place: three columns
        // always give two separators.
        if (k > 0) record += EmailImport::kRecordSeparator;
        record += value;
    }
    spool_.Append(record);
}

// The choice of fields comes from the earlier GetFields() call, not from the list passed here.
bool TMbox::GetEmails(const QString& sMboxFilename, const QStringList& /*slFieldIndex*/) {
    QFile file(sMboxFilename);
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(sMboxFilename), file.errorString());
        return false;
    }
    countRecord_ = 0;
    const qint64 size = file.size();
    QByteArray message;
    // Set by the first separator and never reset, so text before that separator is dropped and a
    // separator with nothing after it still makes a message.
    bool pending = false;
    bool tooBig = false;
    QByteArray carry;  // a line not yet ended at the end of a block
    QElapsedTimer clock;
    clock.start();

    // Closes the message collected so far. It does nothing at the first separator, when no message
    // has begun.
    auto finish = [&] {
        if (!pending) return;
        if (tooBig)
            ++skipped_;
        else
            AppendRecord(message);
        message.clear();
        tooBig = false;
    };
    auto takeLine = [&](QByteArrayView line) {
        // The line without its break decides whether it separates messages.
        QByteArrayView bare = line;
        if (bare.endsWith('\n')) bare.chop(1);
        if (bare.endsWith('\r')) bare.chop(1);
        if (IsSeparatorLine(bare)) {
            finish();
            pending = true;
            return;
        }
        if (!pending || tooBig) return;
        // Once the limit is passed the collected bytes are released, and further lines are dropped
        // until a separator closes the message as skipped.
        if (message.size() + line.size() > MaxMessageBytes) {
            tooBig = true;
            message.clear();
            message.squeeze();
            return;
        }
        // The line goes in with its own break, so the MIME parser gets the bytes as they stand in
        // the file.
        message.append(line);
    };

    // The unfinished line at the end of a block waits in carry. A line longer than a message may
    // be is body text of a message that is skipped anyway, so only its head is kept.
    auto appendCarry = [&](QByteArrayView part) {
        if (pending && !tooBig) {
            if (message.size() + carry.size() + part.size() <= MaxMessageBytes) {
                carry.append(part);
                return;
            }
            tooBig = true;
            message.clear();
            message.squeeze();
            carry.truncate(kSeparatorHead);
        }
        // Reached before the first separator or in a message already too large: 512 bytes are
        // enough for IsSeparatorLine(), so a line of any length costs no more memory than that.
        if (carry.size() < kSeparatorHead) carry.append(part.first(std::min(part.size(), kSeparatorHead - carry.size())));
    };

    QByteArray block;
    while (true) {
        block = file.read(kBlock);
        if (block.isEmpty()) break;
        qsizetype from = 0;
        while (from < block.size()) {
            const char* start = block.constData() + from;
            const char* nl = static_cast<const char*>(std::memchr(start, '\n', size_t(block.size() - from)));
            if (!nl) {
                appendCarry(QByteArrayView(start, block.size() - from));
                break;
            }
            const qsizetype len = nl - start + 1;
            // A line that lies whole in the block is passed on without a copy; otherwise its end
            // joins the start waiting in carry, which also rejoins a CR and LF split between two
            // blocks.
            if (carry.isEmpty()) {
                takeLine(QByteArrayView(start, len));
            } else {
                appendCarry(QByteArrayView(start, len));
                takeLine(carry);
                carry.clear();
            }
            from += len;
        }
        if (OnProgress && clock.elapsed() >= 500) {
            OnProgress(QStringLiteral("Import Mbox"), size > 0 ? double(file.pos()) / double(size) * 100.0 : 100.0);
            clock.restart();
        }
    }
    // The last line may lack a break, and no separator follows the last message, so both are
    // handed on here.
    if (!carry.isEmpty()) takeLine(carry);
    finish();
    // read() returns nothing both at the end of the file and on an error; only the error state
    // tells them apart.
    if (file.error() != QFileDevice::NoError) {
        error_ = QStringLiteral("Cannot read file \"%1\". %2").arg(QDir::toNativeSeparators(sMboxFilename), file.errorString());
        return false;
    }
    return countRecord_ > 0;
}

bool TMbox::MboxToKVD(const QString& sMboxFilename, const QStringList& slFieldIndex) {
    error_.clear();
    if (!spool_.Start(&error_)) return false;
    GetFields(slFieldIndex);
    GetEmails(sMboxFilename, slFieldIndex);
    // GetEmails() also returns false for a mailbox without messages, so its result is passed over
    // and error_ decides; an empty mailbox still gives a project.
    if (!error_.isEmpty()) return false;
    const QString table = TableFile();
    const bool made = EmailImport::CreateProject(
        table, fields_, fieldLabels_, spool_,
        [this](double percent) {
            if (OnProgress) OnProgress(QStringLiteral("Creating Korvadel project"), percent);
        },
        &error_);
    if (made) EmailImport::CreateLPJIfNotExists(table, EmailImport::MboxOptionLines());
    return made;
}

}  // namespace MboxImport
