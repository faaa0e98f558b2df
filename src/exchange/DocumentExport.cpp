/*
 * Writes the chosen documents of each visited case to files and returns what was written, what
 * failed and whether the run was stopped. ExportDocuments drives the work: the source walks the
 * cases, Render turns each stored document into file content, DocumentName and NameBook settle its
 * name, and a QSaveFile puts it on disk. Document, descriptor and record number all come from the
 * case that is current, so they are read inside the walk's callback. The name book lives for one
 * call, so names are unique within a run, not between runs.
 */
#include "exchange/DocumentExport.h"

#include "core/KMiscText.h"
#include "core/KMiscWorkFiles.h"
#include "platform/richtext/RichText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QTextDocument>

#include <exception>

namespace DocumentExport {

Source::~Source() = default;

const QStringList& FormatItems() {
    static const QStringList items{QStringLiteral("Rich Text Files"), QStringLiteral("HTML Files"),
                                   QStringLiteral("Plain text files (ANSI)"), QStringLiteral("Plain text file (UTF-8)")};
    return items;
}

const QStringList& NamingCaptions() {
    static const QStringList captions{QStringLiteral("Case descriptor"), QStringLiteral("Variable name & case descriptor"),
                                      QStringLiteral("Variable name & case number")};
    return captions;
}

QString Extension(int format) {
    switch (format) {
        case FormatRtf: return QStringLiteral(".RTF");
        case FormatHtml: return QStringLiteral(".HTML");
        default: return QStringLiteral(".TXT");
    }
}

// Uniqueness is settled twice, before and after cleaning, hence the two sets. "Anna" taken a
// second time becomes "Anna (2)"; if its cleaned form is already in use, a further number is added
// to that name and the result cleaned again. Names are recorded at once, so one stays used even
// when the write later fails.
QString NameBook::Take(const QString& name) {
    QString unique = name;
    for (int n = 2; names_.contains(unique); ++n) unique = name + QStringLiteral(" (") + QString::number(n) + u')';
    names_.insert(unique);
    QString file = unique;
    KMisc::FixFilename(file);
    // Two names that differ only in the characters cleaning removes would meet again as files.
    for (int n = 2; files_.contains(file); ++n) {
        file = unique + QStringLiteral(" (") + QString::number(n) + u')';
        KMisc::FixFilename(file);
    }
    files_.insert(file);
    return file;
}

QString DocumentName(int naming, const QString& variable, const QString& caseDescriptor, const QString& recordNumber) {
    switch (naming) {
        case NameByDescriptor: return caseDescriptor;
        case NameByVariableAndDescriptor: return variable + QStringLiteral(" - ") + caseDescriptor;
        default: return variable + QStringLiteral(" - #") + recordNumber;
    }
}

bool Render(const QByteArray& stored, int format, QByteArray& out) {
    out.clear();
    if (stored.isEmpty()) return false;
    richtext::RichText doc;
    if (!doc.LoadFromBytes(stored)) return false;
    const QString text = doc.Text();
    // Text of nothing but blanks counts as no text; out is still empty here, as on the other false
    // returns.
    if (text.trimmed().isEmpty()) return false;
    switch (format) {
        case FormatRtf:
            out = doc.SaveToRtf();
            break;
        case FormatHtml:
            // The coding marks are the program's own; a browser would show them as characters.
            doc.RemoveAllBookmarks();
            out = doc.document()->toHtml().toUtf8();
            break;
        case FormatAnsi:
            out = doc.SaveToAnsi();
            break;
        default: {
            QStringList lines = text.split(QStringLiteral("\r\n"));
            out = "\xEF\xBB\xBF" + lines.join(QStringLiteral("\r\n")).toUtf8();
            break;
        }
    }
    return true;
}

Result ExportDocuments(const Options& o, Source& source, const std::function<void(double percent)>& progress,
                       const std::function<bool()>& stopRequested) {
    Result r;
    NameBook names;
    QElapsedTimer shown;
    shown.start();
    bool first = true;
    source.walk([&](int index, int count) {
        // The first case reports at once, later ones only after more than 250 ms. A count of zero
        // reports 0 instead of dividing by it.
        if (progress && (first || shown.elapsed() > 250)) {
            first = false;
            shown.restart();
            progress(count > 0 ? 100.0 * index / count : 0.0);
        }
        if (stopRequested && stopRequested()) {
            r.stopped = true;
            return false;
        }
        for (const QString& variable : o.variables) {
            QString descriptor;
            try {
                QByteArray content;
                // Skipped before a name is taken, so a document without text uses up no number and
                // appears in neither list.
                if (!Render(source.document(variable), o.format, content)) continue;
                descriptor = source.caseDescriptor();
                const QString name = names.Take(DocumentName(o.naming, variable, descriptor, source.recordNumber()));
                const QString file = QDir(o.folder).filePath(name + Extension(o.format));
                QSaveFile out(file);
                // QSaveFile writes to a temporary file and replaces the target only on commit, so
                // a short or failed write leaves no partial document and an earlier file of that
                // name stays as it was.
                if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size() || !out.commit()) {
                    r.failed << descriptor;
                    continue;
                }
                r.written << file;
            } catch (const std::exception&) {
                // Caught per document, so one exception does not end the walk or lose the other
                // variables.
                r.failed << descriptor;
            }
        }
        return true;
    });
    return r;
}

QString LogOptions(const Options& o, const QString& variableListText) {
    return KMisc::Bold(QStringLiteral("Documents in:")) + u' ' + variableListText + QStringLiteral("\r\n") +
           KMisc::Bold(QStringLiteral("File format:")) + u' ' + FormatItems().value(o.format) + QStringLiteral("\r\n") +
           KMisc::Bold(QStringLiteral("Document names:")) + u' ' + NamingCaptions().value(o.naming) +
           QStringLiteral("\r\n") + KMisc::Bold(QStringLiteral("Folder: ")) + o.folder;
}

QString FailureMessage(const QStringList& failed) {
    return QStringLiteral("The following files count not be exported!") + QStringLiteral("\r\r") + failed.join(u'\n');
}

}  // namespace DocumentExport
