#pragma once

// Turning a delimited text file into a case table.
//
// The first record gives the variable names (made valid and unique); every column's type is
// guessed from all its values: integer, number (with "." or "," before the decimals), date (and
// date with time), text as wide as its longest value, or a document variable when a value is
// longer than the project's character fields can hold. Empty values are NULL and tell nothing
// about the type. The table begins with the case id "R3C_N0", ten random characters.
//
// The file is read twice (types first, then values). A record whose field count differs from
// the header's, or a quoted value left open, ends the reading: the records before it become
// the table and the caller learns the line where reading stopped. The table and its memo file
// are written under a temporary name and take their names only once complete, so a failure or
// Stop leaves nothing behind.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv::dataimport {

enum class ColumnKind { Integer, Number, Date, DateTime, Text, Document };

struct ColumnType {
    ColumnKind kind = ColumnKind::Text;
    int width = 1;     // text: characters
    int decimals = 0;  // number: the most digits after the separator
};

// Collects what the values of one column allow.
class ColumnTyper {
public:
    // textLimit: the longest text a character field of the project holds.
    explicit ColumnTyper(int textLimit) : textLimit_(textLimit) {}
    void add(QByteArrayView raw, bool utf8);
    ColumnType result() const;

private:
    void addDate(QByteArrayView raw, bool utf8);

    int textLimit_;
    bool any_ = false, canInt_ = true, canNum_ = true, canDate_ = true, hasTime_ = false;
    bool numericSeen_ = false;
    int decimals_ = 0;
    qsizetype width_ = 0;
};

// Reads one value in a column of the given kind. Integer, Number: false when the text is no
// such value. Date, DateTime: the day number with its time.
bool ParseInteger(QByteArrayView raw, qint64& value);
bool ParseNumber(QByteArrayView raw, double& value, int* decimals = nullptr);
bool ParseDateValue(const QString& text, double& dateTime, bool& hasTime);

// Variable names from the header's titles: FixVarName, a default for titles that give no valid
// name, and a number to keep names unique (also against "R3C_N0").
QStringList VariableNamesFromTitles(const QStringList& titles);

// The RTF of a document variable made of plain text, one paragraph per line.
QByteArray PlainTextToRtf(const QString& text);

// Moves a table written under a temporary name, with its memo, structure and value-label files,
// to its final name, replacing the files of that name. False, with the error, when a file could
// not be moved; the files moved so far are removed again.
bool MoveTableInPlace(const QString& tmpTable, const QString& tableFile, QString& error);

struct DelimitedImportResult {
    bool ok = false;          // the table was written
    bool stopped = false;     // the user pressed Stop
    QString error;            // why nothing was written, or why reading ended early
    qint64 stoppedAtLine = 0;  // the line where reading ended early, 0 when the whole file was read
    qint64 records = 0;
    std::vector<ColumnType> types;
    QStringList names;
};

struct DelimitedImportOptions {
    char separator = ',';
    // The longest text of a character field; longer texts make a document variable.
    int textLimit = 127;
    // The string type word of the project's character fields ("NVARCHAR" or "CHAR").
    QString stringType = QStringLiteral("NVARCHAR");
    // Called with a text and a percentage at most every half second; returns true to stop.
    std::function<bool(const QString&, double)> progress;
};

// Reads textFile into a new case table at tableFile (replacing a table of that name only on
// success). Reports nothing to the user; the caller does.
DelimitedImportResult ImportDelimitedFile(const QString& textFile, const QString& tableFile,
                                          const DelimitedImportOptions& options);

}  // namespace kv::dataimport
