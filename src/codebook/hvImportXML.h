#pragma once

// The codebook of the REFI-QDA exchange standard: a "CodeBook" element holding "Codes" and nested
// "Code" elements (guid, name, isCodable, color; an optional "Description"), converted to and from
// the program's codebook lines.
//
// Codebook lines, as written and read here:
//   category  TAB x level, name [| state | description | colour]
//   code      "\" x level, name | description | creation stamp | keywords | colour | state | ...

#include <QHash>
#include <QString>
#include <QStringList>

class QXmlStreamReader;

#include <memory>
#include <vector>

namespace hvImportXML {

// One item of the codebook while it is converted.
class ThvCode {
public:
    // A category named "" at level 0, in red, with a new guid.
    ThvCode();

    std::vector<std::unique_ptr<ThvCode>> Children;
    bool Codable = false;
    QString Color;  // "#RRGGBB"
    QString Description;
    QString Guid;
    int Level = 0;

    const QString& Name() const { return name_; }
    // The characters that separate the parts of a coding's name become "_".
    void SetName(const QString& name);
    // The colour value (red in the low byte) of "#RRGGBB"; any other text takes the next colour
    // of a fixed cycle of twenty, kept for the whole run.
    qint32 GetColor() const;
    // The description with its line breaks as "†".
    QString GetDescNoLineBreak() const;

private:
    QString name_;
};

// A new guid in registry form: braces and upper-case hexadecimal digits.
QString NewGuid();
// A guid as compared: upper case, without braces.
QString GuidKey(const QString& guid);
// Six upper-case hexadecimal digits: red, green, blue of a colour value (red in the low byte).
QString ColorToHex(qint32 color);

// The codebook document from codebook lines: stand-alone (a ".qdc" file, with the schema
// attributes on its root) or embedded in a project (a bare root). Empty when there are no
// lines. codeMap, when given, receives name -> guid of every item.
QString SaveCodeBookToXMLString(const QStringList& lines, bool embedded = false,
                                QHash<QString, QString>* codeMap = nullptr);
// The stand-alone document written to fileName with CR LF line breaks. False, and no file, when
// the list is empty or the file cannot be written.
bool SaveCodeBookToXMLFile(const QStringList& lines, const QString& fileName);

// What a codebook from outside may hold: deeper trees, more codes or longer texts are refused
// whole with a message, since nobody could use them and reading them costs without bound.
inline constexpr int kMaxCodeDepth = 100;
inline constexpr int kMaxCodes = 100000;
inline constexpr int kMaxCodeNameLength = 1000;
inline constexpr int kMaxCodeDescriptionLength = 1 << 20;

// Reads the "Code" elements of the "Codes" element the reader stands on (to its end tag) as the
// children of root, one level below it, without recursion. A code with sub-codes becomes a
// category whose first child "_" + name takes its codings. codeNames, when given, receives
// guid -> the name of the code that takes the codings made with that guid. False, with error
// telling why, for a damaged document, a tree past the limits or a guid given twice.
bool ReadCodes(QXmlStreamReader& xml, ThvCode& root, QHash<QString, QString>* codeNames, QString* error);
// The codebook lines of root and everything under it, depth-first.
QStringList CodeLines(const ThvCode& root);

// Reads a ".qdc" codebook or the codebook of a "project.qde" into codebook lines under an extra
// top category "Codebook". False, with the list empty, when the file is missing or holds no
// "Codes" element, or the codebook cannot be taken (error, when given, says why).
bool ImportCodeBookToList(const QString& fileName, QStringList& lines, QString* error = nullptr);

}  // namespace hvImportXML
