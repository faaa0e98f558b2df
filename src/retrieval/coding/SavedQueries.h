#pragma once

// The project's saved queries without the dialog: one record (Type 1) of the support database's
// miscellaneous data holds them as lines, each followed by CR LF, of six TAB-separated fields:
// type letter, name, creation date (day number), author, description (line breaks as U+2020,
// TABs as U+001A) and the content the window passed. Projects of earlier versions kept the same
// lines in a ".qry" file beside the working case table; it is migrated into the record once.

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace QueryFrm {

// The distinct first characters of the stored lines in order of first appearance (a blank for an
// empty line). Recomputed at each project open and after each use of the dialog.
extern QString ExistingQueryTypes;
void ResetQueryFrm();

inline constexpr QChar kDescriptionBreak = QChar(0x2020);

// The default name prefix of a query type ("" for a letter no window uses).
QString DefaultPrefix(QChar type);

// One stored line, split.
struct QueryLine {
    QChar type;
    QString name, date, author, description, content;
};
QueryLine SplitLine(const QString& line);
QString JoinLine(const QueryLine& q);
// The description as stored (line breaks U+2020, TABs U+001A) and back. A description box ends
// each of its lines with a break, so a text that does not end with one gets it.
QString EncodeDescription(const QString& text);
QString DecodeDescription(const QString& stored);

// Where the lines live: the record (nothing when there is no Type 1 record), its writer, and the
// legacy file of the open project.
struct QueryStorage {
    std::function<std::optional<QString>()> readRecord;
    std::function<void(const QString& content)> writeRecord;
    std::function<QString()> legacyFile;
};

class QueryStore {
public:
    explicit QueryStore(QueryStorage storage) : storage_(std::move(storage)) {}

    // Reads the lines (LoadQueryFromFile): from the record when there is one, else from the
    // legacy file when it exists, which is then written as the record; else none.
    QStringList Load();
    void Save(const QStringList& lines);  // SaveQueryToFile
    // Reads the store and recomputes ExistingQueryTypes (GetQueryTypes).
    void GetQueryTypes();

    static QString QueryTypes(const QStringList& lines);
    // The names of one type, in store order.
    static QStringList Names(const QStringList& lines, QChar type);
    // The name proposed when saving: the prefix and the number of queries of that type plus one.
    static QString ProposedName(const QStringList& lines, QChar type);
    // Index of the first line of the type whose name matches (without regard to case), -1 none.
    static int Find(const QStringList& lines, QChar type, const QString& name, Qt::CaseSensitivity cs);
    // Appends a new line (AddQuery).
    static void Add(QStringList& lines, QChar type, const QString& name, double dayNumber, const QString& author,
                    const QString& description, const QString& content);
    // The content of the first line of the type with exactly that name; empty when none.
    static QString Content(const QStringList& lines, QChar type, const QString& name);

    // The dialog's commands on the stored lines; each writes the store. False when no line of
    // the type has that name.
    bool Delete(QChar type, const QString& name);
    bool Rename(QChar type, const QString& oldName, const QString& newName);
    bool EditDescription(QChar type, const QString& name, const QString& description);

private:
    QueryStorage storage_;
};

// The creation date as the store writes it: the day number in general format with up to 15
// significant digits and the user's decimal separator.
QString DayNumberText(double dayNumber);

}  // namespace QueryFrm
