#pragma once

// The documents of the open project written to files, without the window: one file per case and
// chosen document variable, as rich text, HTML or plain text (ANSI, or UTF-8 with a byte-order
// mark), named after the case descriptor, the variable and the descriptor, or the variable and
// the record number. A name met again in the same run gets " (2)", " (3)", ... before it is made
// a valid file name, so no document overwrites another of the run.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace DocumentExport {

enum Format { FormatRtf = 0, FormatHtml = 1, FormatAnsi = 2, FormatUtf8 = 3 };
enum Naming { NameByDescriptor = 0, NameByVariableAndDescriptor = 1, NameByVariableAndNumber = 2 };

// The items of "File format:" and the captions of "Document names:" (with a single "&").
const QStringList& FormatItems();
const QStringList& NamingCaptions();
// ".RTF", ".HTML" or ".TXT".
QString Extension(int format);

// The names used in one run.
class NameBook {
public:
    // The name, with " (n)" for the smallest n from 2 that gives a name not used yet, made a
    // valid file name and recorded.
    QString Take(const QString& name);

private:
    QSet<QString> names_;  // before cleaning
    QSet<QString> files_;  // as written
};

// The name of a document before it is made unique.
QString DocumentName(int naming, const QString& variable, const QString& caseDescriptor, const QString& recordNumber);

// The file content of a stored document in a format; false when the document has no text
// (nothing is written for it) or cannot be read.
bool Render(const QByteArray& stored, int format, QByteArray& out);

struct Options {
    QStringList variables;  // the ticked document variables, in list order
    int format = FormatRtf;
    int naming = NameByDescriptor;
    QString folder;
};

// What the export reads of the open project. walk makes each case current in turn and puts the
// case that was current back afterwards; visit returns false to stop.
class Source {
public:
    virtual ~Source();
    virtual void walk(const std::function<bool(int index, int count)>& visit) = 0;
    virtual QByteArray document(const QString& variable) = 0;
    virtual QString caseDescriptor() = 0;
    virtual QString recordNumber() = 0;
};

struct Result {
    QStringList written;  // full paths, in the order written
    QStringList failed;   // case descriptors of documents that could not be written
    bool stopped = false;
};

// Writes the documents. progress gets the percentage of cases done (at most every 250 ms);
// stopRequested, asked before each case, ends the run when it says so.
Result ExportDocuments(const Options& o, Source& source, const std::function<void(double percent)>& progress = {},
                       const std::function<bool()>& stopRequested = {});

// The option string of the command log: four lines, each a bold label and its value.
QString LogOptions(const Options& o, const QString& variableListText);
// The message listing the documents that could not be written.
QString FailureMessage(const QStringList& failed);

}  // namespace DocumentExport
