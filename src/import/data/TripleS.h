#pragma once

// Survey data in the Triple-S exchange format: an XML definition (".sss") that names each
// variable and its columns, and a fixed-width data file (".ASC" or ".DAT") with one line a case.
//
// Definition, as read here (version 1.2; other elements are passed over):
//   <sss version="1.2">
//     <survey><record ident="A" href="data.asc">
//       <variable ident="1" type="single|multiple|quantity|character|logical">
//         <name>Q1</name> <label>Text</label>
//         <position start="1" finish="2"/>          columns counted from 1, finish included
//         <size>20</size>                           character variables only
//         <spread subfields="3" width="2"/>         a multiple variable stored as codes
//         <values><range from="0" to="99"/><value code="1">Label</value>...</values>
//       </variable>
// Line breaks inside texts are written as "<br/>" (itself entity-encoded in the definition).
//
// The definition is read with the stream reader, which loads no DTD and resolves no external
// entity, so a definition can never make the program read or fetch anything else.

#include <QString>
#include <QStringList>

#include <vector>

class QDate;
class QDateTime;
class TAdsTable;
namespace codebook {
class CodeTreeModel;
}
namespace richtext {
class RichText;
}

namespace TripleS {

// One "<variable>" of a definition.
struct SssVariable {
    QString name;
    QChar type;  // 'S' single, 'M' multiple, 'X' multiple with spread, 'Q' quantity, 'C', 'L'
    QString label;
    int start = 0, finish = 0;
    int size = 0;
    QStringList valueLabels;  // "code<TAB>label"
    QString rangeFrom, rangeTo;
    int subfields = 0, width = 0;
    int decimals = 2;  // quantities: 2, or more when the codes or the range have more
    int fieldWidth() const { return finish - start + 1; }
};

struct SssDefinition {
    std::vector<SssVariable> variables;
    QString href;  // of the first record
};

// Reads a definition's text. False with a reason when it is no Triple-S definition or the XML
// is malformed.
bool ParseDefinition(const QString& text, SssDefinition& definition, QString& error);
// The checks an import runs before building anything, in definition order; single variables
// are moved to the last columns of their field and spreads get their width. Empty when sound.
QStringList CheckDefinition(SssDefinition& definition);
// The data file of a definition: the record's href when that file exists (beside the
// definition when relative), else the definition's name with ".ASC", else ".DAT"; empty when
// none exists.
QString DataFileFor(const QString& definitionFile, const QString& href);

// A field name made of a variable name: upper case; leading characters dropped until a letter
// A-Z begins it, as long as two characters remain; every later character other than 0-9, A-Z
// and "_" made "_"; at most 10 characters.
QString FixFieldName(const QString& name);
// A number as the definition and the data file write it: no thousands separator, "." decimal.
QString DStr(double value);
QString PadL(const QString& text, int width);
QString PadR(const QString& text, int width);

// Builds the case table baseName + ".DBF" with its structure and value-label files from the
// definition and its data file, and leaves it closed: the caller opens it as the new project.
// Shows what is wrong and returns false when the definition is refused or the table cannot be
// made; nothing is left half-made then.
bool ImportTripleS(const QString& definitionFile, const QString& baseName);
// Writes the open project's case table as a version 1.2 definition under that name and its
// data file with the extension ".ASC". Raises kv::rt::EInOutError when a file cannot be written.
void ExportTripleS(const QString& definitionFile);

// The program's own XML project format: the open project's description, the codebook of tree,
// the variables and every case that passes the filter, written under fileName with the
// extension ".XML". Raises kv::rt::EInOutError when the file cannot be written.
void ExportToXML(const QString& fileName, const codebook::CodeTreeModel& tree);
// The text of a document with its codings as empty codestart and codeend elements where their
// bookmarks begin and end, paired by key; "&" and "<" of the text escaped, paragraphs ended by
// CR LF.
QString ChangeBookmarkToXML(const richtext::RichText& doc);
// The type word of a variable in the XML format ("string", "categorical", "integer", ...).
QString VarTypeStr(TAdsTable& table, int varNo);
// Whether a variable has value labels of its own or borrows them.
bool AnyLabel(int varNo);
// 2·n spaces; prefix + value + suffix, or nothing for an empty value.
QString Sp(int n);
QString IfNotEmpty(const QString& prefix, const QString& value, const QString& suffix);
// XML Schema date and dateTime (with the local offset) forms.
QString hvDateToISO(const QDate& date);
QString hvDateTimeToISO(const QDateTime& dateTime);

}  // namespace TripleS
