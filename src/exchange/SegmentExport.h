#pragma once

// Coded segments of chosen codes copied out of the open project's documents into the case table
// of a new project, without the window. The case splitting decides what a new case is (a copy of
// a source case, one coding, or all segments of one code in one source case); the variable
// splitting decides into which document fields the copied text goes.
//
// Mode = 10 x case splitting + index of the variable splitting among the items offered + 10:
//   10 one "SEGMENT" per source case        11 one field per ticked code
//   12 one field per chosen document variable
//   20 one case per coding, "SEGMENT"      21 one case per coding, split by the other codes
//   30 one case per code and source case, "SEGMENTS"   31 the same, split by the other codes
//
// A copied segment reaches from the start marker of its coding to the end marker of the coding
// that reaches furthest among those it overlaps; with "keep coding" the copy also takes the
// bookmark markers directly next to it, keeps the codings that lie whole inside it and gives each
// a fresh key; otherwise every bookmark marker is removed before the text is stored.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>

#include "platform/runtime/FormatSettings.h"

class TAdsTable;
class TDataSet;

namespace richtext {
class RichText;
}

namespace SegmentExport {

// The items of the two splitting lists.
const QStringList& SplitCaseItems();
const QStringList& AllSplitVarItems();
// The variable splittings offered with a case splitting.
QStringList SplitVarItems(int caseSplit);
// The mode for a case splitting and the position of the variable splitting among those offered.
int ModeOf(int caseSplit, int varSplit);
// Whether the other codes (CodeList2) take part.
inline bool UsesOtherCodes(int mode) {
    return mode == 21 || mode == 31;
}

// One code of the "Codes:" list.
struct ExportCode {
    QString name;
    QString category;     // the parent category's name; the code's own name when it has none
    QString description;  // the code's description
};

// A variable of the source case table copied along.
struct AddedVar {
    enum Kind { String, Integer, Boolean, Float, Date, DateTime };
    QString name;
    Kind kind = String;
    int size = 10;              // strings: the source field's data size
    QString structureLine;      // its line in the open project's structure file (may be empty)
    QStringList labelLines;     // "n = 'label'" lines
};

struct Options {
    int mode = 10;
    QStringList memoList;         // every document and image variable offered
    QStringList docVars;          // the chosen ones, in list order
    QVector<ExportCode> codeList; // every item of the "Codes:" list, in order
    QStringList codes;            // the ticked codes
    QStringList codes2;           // the ticked other codes (modes 21 and 31)
    QVector<AddedVar> added;      // the ticked variables to copy along
    bool keepCoding = false;
    QString stringType = QStringLiteral("NVARCHAR");  // the program's string field type
    QStringList memoTypeLabels;   // the six memo-type labels, for the "MEMO" text
    kv::rt::TFormatSettings formatSettings = kv::rt::SystemFormatSettings();
};

struct FieldDef {
    QString name, type;
    int length = 0, decimals = 0;
    bool operator==(const FieldDef&) const = default;
};

// The new table: its fields in order, and the field of each code that gets one (mode 11: the
// ticked codes; modes 21 and 31: the ticked other codes). error names a clash of field names
// that keeps the table from being made.
struct Layout {
    QVector<FieldDef> fields;
    QStringList fieldCodes;  // codes with a field of their own, in field order
    QStringList codeFields;  // their field names
    QString error;
    bool has(const QString& field) const;
    QString fieldOfCode(const QString& code) const;
};
Layout TableLayout(const Options& o);

// The name of the field of a code at position (from 1) in its list; reserved holds the names a
// code field may not take.
QString CodeFieldName(const QString& code, int position, const QStringList& reserved);

// What the export reads of the open project. walk makes each case current in turn, in the
// table's order and filter, and puts the case that was current back afterwards.
class Source {
public:
    virtual ~Source();
    virtual void walk(const std::function<bool(quint32 record, int index, int count)>& visit) = 0;
    virtual QByteArray storedDocument(const QString& variable) = 0;
    virtual QString caseDesc() = 0;
    virtual QVariant value(const QString& variable) = 0;
    virtual bool mayView(const QString& codingName) {
        (void)codingName;
        return true;
    }
};

// Values met during the export, each list numbered from 1 in the order met.
struct Lists {
    QStringList descriptors, categories, coders;
};

struct Result {
    int cases = 0;    // new cases written
    int dropped = 0;  // source cases abandoned on an error
    Lists lists;
};

// Walks the source and appends the new cases to table (open on a table made from layout).
// progress receives the percentage of cases done with every loaded document.
Result ExportSegments(const Options& o, const Layout& layout, Source& source, TDataSet& table,
                      const std::function<void(int percent)>& progress = {});

// Makes the new case table file from the layout, replacing an earlier one of that name and its
// companions, and opens it in table. False with the reason in error when it cannot be made.
bool CreateCaseTable(const Layout& layout, const QString& tableFile, TAdsTable& table, QString& error);

// The value-label file's lines.
QStringList ValueLabelLines(const Options& o, const Layout& layout, const Lists& lists);
// The structure file's lines; sourceStructure holds the open project's structure file (empty
// when it cannot be read).
QStringList StructureLines(const Options& o, const Layout& layout, const QStringList& sourceStructure);
// The new options file's lines with the open project's codebook ([CODES] and the lines up to
// the next section) appended after an empty line.
QStringList WithCodebook(const QStringList& newOptions, const QStringList& sourceOptions);

// --- Segment copying ------------------------------------------------------------------------

// Copies the segments of the codes (upper case) in source to the end of target, each followed
// by two empty paragraphs; overlapping segments are copied once. Only codings mayView lets
// through count and, with keepCoding, are kept. True when a segment was found.
bool GetSpecificCodes(const richtext::RichText& source, richtext::RichText& target, const QSet<QString>& codes,
                      bool clear, bool keepCoding, const std::function<bool(const QString&)>& mayView = {});
// Copies [from, to) of source to the end of target. Bookmark markers that lose their partner,
// that mayView refuses or whose name target already holds are left out.
void AppendRange(const richtext::RichText& source, int from, int to, richtext::RichText& target,
                 const std::function<bool(const QString&)>& mayView = {});
// Widens [from, to) over the bookmark markers directly next to it.
void ExtendSelection(const richtext::RichText& doc, int& from, int& to);
// Gives every bookmark of the document a fresh key and removes "{" from its name.
void RenumberSegments(richtext::RichText& doc);
// A coding name with a fresh key in place of its own (the memo digits stay).
QString RenumberedName(const QString& name, const QString& key);

}  // namespace SegmentExport
