#pragma once

// Retrieved codings as a new project, without the window: one case per coding, with integer
// variables for category, code, case, coder and document variable (value labels naming them),
// the coding date, the segment, the memo and the added variables. The window walks the project
// and hands each coding over as an ExportCoding; what becomes of it is decided here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

#include "retrieval/coding/CodingRetrieval.h"

namespace RetrievalExport {

// Names of the export's own variables; an added variable may not take one.
const QStringList& ReservedNames();
// The message for the first added variable with a reserved name; empty when there is none.
QString ReservedNameMessage(const QStringList& addedVars);
// The package the export writes: the chosen name with the extension ".hprj".
QString ProjectFileName(const QString& chosen);
// Whether that package is the open project's (letter case aside).
bool IsCurrentProject(const QString& projectFile, const QString& currentProject);
inline const QString kSameProjectMessage = QStringLiteral("Cannot create a project with the current project name.");

// What the hit rows give the export: each list sorted, without duplicates; records by number.
struct HitLists {
    QStringList coders, cases, categories;
    QList<quint32> records;
};
HitLists CollectHitLists(const QVector<QStringList>& rows, int locatorColumn);

// An added variable with what the new table needs of it.
struct AddedVar {
    QString name;
    enum Kind { String, Integer, Boolean, Float, Date } kind = String;
    int size = 10;               // strings: the field's data size
    QStringList labelLines;      // "1 = 'label'" lines
};

struct FieldDef {
    QString name, type;
    int length = 0, decimals = 0;
    bool operator==(const FieldDef&) const = default;
};
// The new table's fields in their order.
QVector<FieldDef> ExportFields(bool hasText, bool hasImage, const QVector<AddedVar>& added,
                               const QString& stringType = QStringLiteral("NVARCHAR"));

// The value-label file's lines: CATEGORY, CODE, CASE, CODER, CONTENTVAR, then each added variable.
QStringList ValueLabelLines(const HitLists& lists, const QStringList& codeList, const QStringList& docVars,
                            const QVector<AddedVar>& added);

// One coding to export, as the walk found it.
struct ExportCoding {
    QString category, code, caseDesc, coder, date;
    QString docVar;
    bool image = false;
    int words = 0, docWords = 0;   // text
    QByteArray segmentRtf;         // text: the coded text's rich text, bookmarks removed
    double pixelsK = -1, imageAreaK = 0;  // image: thousands of pixels of the code, of the image
    QString imageArea;             // image: the picture's file, TAB, width, TAB, height (empty: none)
    QString memoText;              // the memo in its plain form, as the hit list shows it
    QByteArray memoRtf;
    QStringList addedValues;
    quint32 record = 0;
    QString codingName;
};
// A coding as the retrieval pass listed it (without conditions): everything but the rich texts,
// the document's words and the image figures.
ExportCoding CodingOfHit(const CodeRetrievalFrm::HitRow& row, const CodeRetrievalFrm::RetrievalResult& result);

// The values of a new case, by field name (a missing name stays empty). key is the case's key.
struct FieldValue {
    QString name;
    QVariant value;  // null: empty
};
QVector<FieldValue> ExportValues(const ExportCoding& c, const QString& key, const HitLists& lists,
                                 const QStringList& codeList, const QStringList& docVars, bool hasText, bool hasImage,
                                 const QVector<AddedVar>& added, const kv::rt::TFormatSettings& fs);

// A source that visits only the given records of another.
std::unique_ptr<CodeRetrievalFrm::RetrievalSource> OnlyRecords(CodeRetrievalFrm::RetrievalSource& inner,
                                                                 const QList<quint32>& records);

}  // namespace RetrievalExport
