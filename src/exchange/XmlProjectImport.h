#pragma once

// A new project from a file of the program's own XML project format (written by
// TripleS::ExportToXML): the description, the codebook with its nested categories, one field per
// "propertyDef" and one case per "unit"; the codestart and codeend marks inside a document's
// text become coding bookmarks again, paired by their key.
//
// What the reader takes back beyond the bare text of the format:
//   - "<br/>" in a value, a description or a memo (the writer's form of a line break) is a line
//     break again;
//   - a "korvadel:char" element inside text content, and a control picture (U+2400 + code) in an
//     attribute value of a file whose root says korvadel:controls="pictures", stand for the
//     control character that XML cannot hold;
//   - the memo of a coding and the keywords of a code;
//   - a coding's date, written as the user reads it, becomes a day number again when it can be
//     read in the local format (else it is kept as written);
//   - empty values are missing values (no 30 December 1899 for a missing date).
//
// The file is outside input: it is read by a stream reader that loads no DTD and no external
// entity, the codebook's nesting is bounded, and a damaged file is refused whole with the
// reader's message.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

class QXmlStreamReader;

namespace richtext {
class RichText;
}

namespace hvImportXML {

// The deepest codebook nesting a file may hold.
inline constexpr int kMaxXmlCodebookDepth = 64;

// Field kinds of the reader, from the "type" attribute of a propertyDef.
enum class XmlFieldType { String, Integer, Decimal, Date, DateTime, Boolean, Document, Image, DefaultString };

// The kind of a "type" attribute (any case); absent gives DefaultString.
XmlFieldType GetFieldType(const QString& type, bool present);

// A field name the case table accepts, not among used (upper case): see the format notes in the
// implementation. Never empty.
QString FixFieldName(const QString& name, const QStringList& used);

// ISO 8601 date and date-time; an empty text gives an invalid value; an unreadable text raises
// kv::rt::EConvertError.
QDate hvISO8601ToDate(const QString& text);
QDateTime hvISO8601ToDateTime(const QString& text);

// The Windows colour value of the n-th default code colour (n counts from 0 and wraps).
int DefaultCodeColor(int n);

class ThvImportXML {
public:
    struct Field {
        QString name, description;
        XmlFieldType type = XmlFieldType::DefaultString;
        int width = 1;
        int decimals = 0;
    };

    ThvImportXML();
    ~ThvImportXML();

    // Reads fileName and, when that succeeds, writes the new project's case table "KVDProj.DBF",
    // its structure and its options file "KVDProj.lpj" into workFolder.
    bool Import(const QString& fileName, const QString& workFolder);
    // True when the file holds a project with at least one unit.
    bool ReadXMLFile(const QString& fileName);
    // True once the project files are written.
    bool CreateProject();

    // Why the last step failed (empty after success).
    const QString& Error() const { return error_; }
    const std::vector<Field>& Fields() const { return fields_; }
    int RecordCount() const { return int(records_.size()); }
    const QString& Description() const { return description_; }
    const QStringList& CodebookLines() const { return codebook_; }
    // Codings met in document texts whose end mark was missing (they are left out).
    int UnclosedCodings() const { return unclosed_; }

private:
    struct Coding {
        QString codeName, key, coder, date, memo, type;
        int start = 0, end = -1;          // raw-text positions
        int startMark = 0, endMark = -1;  // order of the marks in the text
    };

    bool readProject(QXmlStreamReader& xml);
    bool readCodebook(QXmlStreamReader& xml);
    bool readCategory(QXmlStreamReader& xml, int depth);
    void readStructure(QXmlStreamReader& xml);
    bool readUnits(QXmlStreamReader& xml);
    QByteArray readDocument(QXmlStreamReader& xml, const QString& initial);
    QString readValueContent(QXmlStreamReader& xml, const QString& initial);
    QString attributeText(const QString& raw) const;
    void noteValue(Field& field, const QString& value);

    std::vector<Field> fields_;
    QHash<QString, int> fieldIndex_;
    std::vector<std::vector<QVariant>> records_;  // per unit, per field: text, or RTF bytes
    QHash<QString, QString> categoryTypes_;
    QStringList codebook_;
    QStringList coders_;
    QString description_;
    QString workFolder_;
    QString error_;
    int colorCounter_ = 0;
    int unclosed_ = 0;
    bool controlPictures_ = false;
};

}  // namespace hvImportXML
