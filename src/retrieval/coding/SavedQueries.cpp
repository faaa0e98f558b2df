/*
 * Keeps the saved queries of a project as lines of TAB-separated fields, all held in one text
 * record that is read and written whole. Load gives the lines, and the functions taking a list
 * work on that copy without storing it. Delete, Rename and EditDescription load, change and save
 * in one go, whereas after Add the caller has to call Save. A query is identified by its type, the
 * first character of its line, together with its name.
 */
#include "retrieval/coding/SavedQueries.h"

#include <QFileInfo>

#include "core/KMiscEncoding.h"
#include "core/KMiscText.h"
#include "platform/runtime/FormatSettings.h"
#include "platform/runtime/NumberFormat.h"

namespace QueryFrm {

// Shared by the whole program and filled by GetQueryTypes; saving or deleting a query does not
// update it, so it must be called again after a change.
QString ExistingQueryTypes;

void ResetQueryFrm() {
    ExistingQueryTypes.clear();
}

// An unknown type gives an empty prefix, so the name proposed for it is just a number.
QString DefaultPrefix(QChar type) {
    switch (type.unicode()) {
        case u'A': return QStringLiteral("AI Retrieval ");
        case u'C': return QStringLiteral("Coding Retrieval #");
        case u'F': return QStringLiteral("Filtering #");
        case u'I': return QStringLiteral("Coding agreement #");
        case u'K': return QStringLiteral("Keyword Retrieval #");
        case u'O': return QStringLiteral("Co-occurrence #");
        case u'Q': return QStringLiteral("AI Question ");
        case u'R': return QStringLiteral("AI Filter ");
        case u'S': return QStringLiteral("Sequence Retrieval #");
        case u'T': return QStringLiteral("Text Retrieval #");
        case u'V': return QStringLiteral("Coding comparison #");
        case u'X': return QStringLiteral("Section Retrieval #");
        default: return {};
    }
}

// Accepts short lines: missing fields come back empty, and an empty line gets a space as its type.
// Fields are found by counting TABs, so a TAB inside one would shift those after it.
QueryLine SplitLine(const QString& line) {
    const QStringList f = line.split(u'\t');
    auto at = [&](int i) { return i < f.size() ? f[i] : QString(); };
    QueryLine q;
    q.type = line.isEmpty() ? QChar(u' ') : line[0];
    q.name = at(1);
    q.date = at(2);
    q.author = at(3);
    q.description = at(4);
    q.content = at(5);
    return q;
}

QString JoinLine(const QueryLine& q) {
    return QStringList{QString(q.type), q.name, q.date, q.author, q.description, q.content}.join(u'\t');
}

// Text that is not empty gets a closing line break before encoding if it lacks one; empty text
// stays without.
QString EncodeDescription(const QString& text) {
    QString t = text;
    if (!t.isEmpty() && !t.endsWith(u'\n') && !t.endsWith(u'\r')) t += QStringLiteral("\r\n");
    return KMisc::NoReturnNoTab(t, kDescriptionBreak);
}

QString DecodeDescription(const QString& stored) {
    return KMisc::WithReturn(stored, kDescriptionBreak);
}

QString DayNumberText(double dayNumber) {
    return kv::rt::FloatToStr(dayNumber);
}

namespace {
QStringList splitContent(const QString& content) {
    QString t = content;
    // Pairs go first; otherwise the next step would turn each "\r\n" into two breaks and add blank
    // lines.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    QStringList lines = t.split(u'\n');
    // The break after the last line leaves one empty piece, which is dropped: "a\r\nb\r\n" gives
    // two lines and an empty record gives none. Blank lines further up stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
}  // namespace

QStringList QueryStore::Load() {
    if (storage_.readRecord) {
        // A record that exists but is empty still counts, so queries deleted down to the last one
        // do not come back from the legacy file.
        if (const std::optional<QString> record = storage_.readRecord()) return splitContent(*record);
    }
    QStringList lines;
    const QString legacy = storage_.legacyFile ? storage_.legacyFile() : QString();
    // Only a migration is written: an empty record would change nothing a reader sees, yet it
    // would mark a project that was merely opened as changed.
    if (legacy.isEmpty() || !QFileInfo(legacy).isFile()) return lines;
    KMisc::RobustLoadFromFile(lines, legacy);
    // Storing the lines at once makes later loads find the record and leave the legacy file alone.
    Save(lines);
    return lines;
}

// Replaces the whole record, so lines must hold every query to be kept. Without a write function
// nothing happens.
void QueryStore::Save(const QStringList& lines) {
    QString content;
    for (const QString& line : lines) content += line + QStringLiteral("\r\n");
    if (storage_.writeRecord) storage_.writeRecord(content);
}

void QueryStore::GetQueryTypes() {
    ExistingQueryTypes = QueryTypes(Load());
}

// Each type appears once, in the order first met; lines of types T, C, T give "TC".
QString QueryStore::QueryTypes(const QStringList& lines) {
    QString types;
    for (const QString& line : lines) {
        const QChar c = line.isEmpty() ? QChar(u' ') : line[0];
        if (!types.contains(c)) types += c;
    }
    return types;
}

QStringList QueryStore::Names(const QStringList& lines, QChar type) {
    QStringList names;
    for (const QString& line : lines)
        if (!line.isEmpty() && line[0] == type) names.append(SplitLine(line).name);
    return names;
}

// The number is one more than the count of queries of that type: after three text retrievals comes
// "Text Retrieval #4".
QString QueryStore::ProposedName(const QStringList& lines, QChar type) {
    return DefaultPrefix(type) + QString::number(Names(lines, type).size() + 1);
}

// Returns the index of the first match or -1. The test for an empty line must come first, since
// the next one reads the first character.
int QueryStore::Find(const QStringList& lines, QChar type, const QString& name, Qt::CaseSensitivity cs) {
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].isEmpty() && lines[i][0] == type && SplitLine(lines[i]).name.compare(name, cs) == 0) return i;
    return -1;
}

// Appends to the caller's list only. The description is encoded, while name and content go in as
// they are and must therefore contain no TAB or line break.
void QueryStore::Add(QStringList& lines, QChar type, const QString& name, double dayNumber, const QString& author,
                          const QString& description, const QString& content) {
    QueryLine q;
    q.type = type;
    q.name = name;
    q.date = DayNumberText(dayNumber);
    q.author = author;
    q.description = EncodeDescription(description);
    q.content = content;
    lines.append(JoinLine(q));
}

// An unknown query and one with empty content both give an empty string; Find tells them apart.
QString QueryStore::Content(const QStringList& lines, QChar type, const QString& name) {
    const int i = Find(lines, type, name, Qt::CaseSensitive);
    return i < 0 ? QString() : SplitLine(lines[i]).content;
}

// Works on freshly loaded lines, so an index from an earlier list plays no part. False means that
// no such query exists, and the list is not saved.
bool QueryStore::Delete(QChar type, const QString& name) {
    QStringList lines = Load();
    const int i = Find(lines, type, name, Qt::CaseSensitive);
    if (i < 0) return false;
    lines.removeAt(i);
    Save(lines);
    return true;
}

bool QueryStore::Rename(QChar type, const QString& oldName, const QString& newName) {
    QStringList lines = Load();
    const int i = Find(lines, type, oldName, Qt::CaseSensitive);
    if (i < 0) return false;
    QueryLine q = SplitLine(lines[i]);
    q.name = newName;
    // Rewriting the line in place keeps the query's position and its other fields.
    lines[i] = JoinLine(q);
    Save(lines);
    return true;
}

bool QueryStore::EditDescription(QChar type, const QString& name, const QString& description) {
    QStringList lines = Load();
    const int i = Find(lines, type, name, Qt::CaseSensitive);
    if (i < 0) return false;
    QueryLine q = SplitLine(lines[i]);
    // The description shares its line with the other fields, so a raw TAB or line break would
    // split it at the next load.
    q.description = KMisc::NoReturnNoTab(description, kDescriptionBreak);
    lines[i] = JoinLine(q);
    Save(lines);
    return true;
}

}  // namespace QueryFrm
