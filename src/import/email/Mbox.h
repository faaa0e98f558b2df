#pragma once

// Mailboxes in the Unix mbox layout into the working files of a new project, one case per
// message, without a window.
//
// The file is read in blocks, a line at a time, so that only the current message is ever held in
// memory; each message's values go to the spool file (EmailProject.h) as soon as it is read. A
// message begins after a separator line: a line that starts with "From ", a sender without
// blanks, a week day, a month, a day of one or two digits and a time ("From - Tue Dec  1
// 09:05:00 2026", "From a@b.org Tue Dec 15 14:20:00 2026"). The separator line is not part of the
// message; text before the first separator is ignored. Lines of a body that begin with "From "
// are written ">From " by every mbox writer, so they never end a message.

#include "import/email/EmailProject.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace MboxImport {

constexpr int kMboxFieldCount = 7;
// Display name and label of a field of the table (0 "From" ... 6 "Sender IP Address").
QString FieldDisplayName(int index);
QString FieldLabel(int index);

// Whether a line (without its line break) is a message separator.
bool IsSeparatorLine(QByteArrayView line);

// The plain-text body as the HTML the converter reads: its characters that HTML would take for
// markup written as references, each line break (CR LF, CR or LF) as "<br>", inside "<html>".
QByteArray ReplaceCRLFtoBR(const QByteArray& text);
// "&#8217;" "'", "&#8211;" "-", "&#8220;" and "&#8221;" '"' (letter case ignored).
QByteArray ReplaceInvalidHTMLChar(const QByteArray& text);
QString StrToBase64(const QByteArray& bytes);
QByteArray Base64ToStr(const QString& text);

class TMbox {
public:
    TMbox();

    // The folder the project's working files go to (the program's temporary folder when empty).
    QString OutputFolder;
    // Progress of reading (the caption and a percentage), at most every 500 ms.
    std::function<void(const QString& caption, double percent)> OnProgress;
    // A message larger than this is skipped (counted in SkippedCount()), so that a damaged file
    // without separators cannot fill the memory.
    qint64 MaxMessageBytes = 256LL * 1024 * 1024;

    // Runs the import for the chosen field indices (decimal texts); true when the project files
    // were written (also when the file held no message). False, with LastError(), when the file
    // cannot be read or the table not made.
    bool MboxToKVD(const QString& sMboxFilename, const QStringList& slFieldIndex);
    // The counters, descriptors and index back to empty; the spool file deleted.
    void Clear();

    QString LastError() const { return error_; }
    int CountRecord() const { return countRecord_; }
    // Messages that could not be read (their fields stay empty) or were too large (no case).
    int UnreadableCount() const { return unreadable_; }
    int SkippedCount() const { return skipped_; }
    const std::vector<EmailImport::TEmailField>& Fields() const { return fields_; }
    QString TableFile() const;

    void GetFields(const QStringList& slFieldIndex);
    // Reads the messages of the file into the spool; whether at least one was read.
    bool GetEmails(const QString& sMboxFilename, const QStringList& slFieldIndex);
    // One message's raw text into the spool.
    void AppendRecord(const QByteArray& message);

private:
    QStringList fieldLabels_;
    std::vector<EmailImport::TEmailField> fields_;
    std::vector<int> chosen_;
    EmailImport::TEmailSpool spool_;
    int countRecord_ = 0;
    int unreadable_ = 0;
    int skipped_ = 0;
    QString error_;
};

}  // namespace MboxImport
