#pragma once

// What the two e-mail importers share: a descriptor per chosen e-mail field, the spool file that
// keeps every e-mail's values while the e-mails are read (a column's type and width are known
// only after the last e-mail), and the pass that turns descriptors and spool into the working
// files of a new project: the case table, its structure and value-label files and the options
// file.
//
// Spool file: one record per e-mail, the field values in field order joined by U+001E, as UTF-16
// text (two bytes a character). The index keeps, per record, "offset=length": the byte position
// where the record starts and its length in characters. The file is made new in the program's
// private temporary folder under a random name, and deleted when the spool is reset or ends.

#include "platform/dataset/DBTypes.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace EmailImport {

constexpr QChar kRecordSeparator = QChar(0x1E);

struct TEmailField {
    QString sID;           // never filled
    QString sName;         // the field's display name; the variable name once the table is made
    QString sDescription;  // the display name, the variable's description
    TFieldType FType = ftUnknown;
    int iLength = 1;        // longest value seen, in characters
    bool FEncoded = false;  // spooled base64-encoded, decoded when stored
    bool bActive = true;    // ticked (the Outlook list keeps every field)
    bool isDocument = false;  // the e-mail's body: a document variable
};

// Texts empty, the project's string type, width 1, active.
void InitField(TEmailField& field);
// The width bookkeeping after one value of a string field: the widest value seen; a field wider
// than a string column can hold becomes a BLOB column for good.
void NoteValue(TEmailField& field, const QString& value);
// The widest string column of the project's string type (Unicode strings take two bytes a
// character, so their columns hold half as many).
int WidestStringColumn();

// A date and time as the spool keeps it: the local time, "yyyy-MM-dd HH:mm:ss", which the
// pass that fills the table reads back whatever the user's regional settings; empty when invalid.
QString SpoolDateTime(const QDateTime& when);

// A spool record split into exactly n values (missing ones empty).
QStringList GetTokens(const QString& record, int n);

class TEmailSpool {
public:
    TEmailSpool();
    ~TEmailSpool();
    TEmailSpool(const TEmailSpool&) = delete;
    TEmailSpool& operator=(const TEmailSpool&) = delete;

    // Starts a new spool file, closing and deleting the one before. False, with the reason, when
    // no file can be made.
    bool Start(QString* error = nullptr);
    // Closes and deletes the spool file and empties the index.
    void Reset();
    // Appends one record and its index line. False when the disk refuses the write.
    bool Append(const QString& record);
    qsizetype Count() const { return index_.size(); }
    const QStringList& Index() const { return index_; }
    // The text of a record by its index line; empty for a line with a negative offset or a length
    // of 0 or a record that cannot be read.
    QString Read(const QString& indexLine);
    QString FileName() const { return file_ ? file_->fileName() : QString(); }

private:
    std::unique_ptr<QFile> file_;
    QStringList index_;
};

// Lines of the options file of a new e-mail project.
QStringList MboxOptionLines();
QStringList OutlookOptionLines();
// Writes the options file beside a ".DBF" table unless one exists; its path, or empty when the
// path names no ".DBF" file.
QString CreateLPJIfNotExists(const QString& tablePath, const QStringList& lines);

// Makes the case table tableFile from the active descriptors (variable names from the labels of
// fieldLabels, "display name=label" lines, through the reference importers' name rule), fills it
// with one case per non-empty spool record and writes its structure and value-label files. The
// descriptors' sName become the variable names. False, with the reason, when the table cannot be
// made; progress gets the percentage of records stored.
bool CreateProject(const QString& tableFile, std::vector<TEmailField>& fields, const QStringList& fieldLabels,
                   TEmailSpool& spool, const std::function<void(double)>& progress, QString* error);

}  // namespace EmailImport
