#pragma once

// Keyword retrieval without the window: the units of the chosen document variables (whole
// documents, paragraphs, sentences or coded segments) that hold at least N1 of a first set of a
// categorisation model's categories, optionally combined by And, Or or Not with at least N2 of a
// second set. The model is a ".lcat" file of the models folder or "temp.lcat", which is built
// from the keywords stored with the codes of the codebook.
//
// Hit grid: column 0 the locator (hidden), then the columns of the unit in the order of the
// window's stored column list, then the added variables. Locators, fields joined by TAB:
// documents: record, variable; paragraphs: record, variable, paragraph; sentences: record,
// variable, paragraph, offset of the sentence in its paragraph, its length; coded segments:
// record, variable, the coding's bookmark name.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <utility>

#include "retrieval/text/TextRetrieval.h"
#include "textmining/NewLXClass.h"

namespace KeywordRetrievalFrm {

using TextRetrievalFrm::UnitDocuments;
using TextRetrievalFrm::UnitParagraphs;
using TextRetrievalFrm::UnitSegments;
using TextRetrievalFrm::UnitSentences;

enum Operator { OpAnd = 0, OpOr = 1, OpNot = 2 };
// "And", "Or", "Not".
const QStringList& OperatorTexts();
inline const QString kCodebookModel = QStringLiteral("<keywords in the codebook>");
inline const QString kCodebookModelFile = QStringLiteral("temp.lcat");

// The settings, as the window's controls hold them.
struct KeywordQuery {
    QString model;
    QStringList docVars;
    int unit = UnitParagraphs;
    bool codesSelected = false;
    QStringList codes;
    int n1 = 1;
    QStringList keywords1;
    bool second = false;
    int op = OpAnd;
    int n2 = 1;
    QStringList keywords2;
    QStringList addedVars;
};

// A threshold's bounds: 1 to the number of ticked keywords, at most 9.
int ClampThreshold(int value, int ticked);

// The keyword test of one unit, given the categories the model found with their frequencies.
// nbHits is the sum of the frequencies of the ticked keywords found (a keyword ticked in both
// lists counts twice).
bool MeetCriteria(const QVector<std::pair<QString, int>>& found, const KeywordQuery& q, int& nbHits);

// The run description: the "AKR" log text and the report page description. hasCodeList: the
// user has the coding rights that show the code list.
QString KRInfo(const KeywordQuery& q, bool hasCodeList);
// Reads a logged run description back (its lines with the bold marks removed). What a line does
// not give keeps its value; without an operator line the second row is off.
void QueryFromLogOptions(const QStringList& lines, KeywordQuery& q);
// Saved queries of type "K": twelve fields joined by character 30, and back. Reading stops at the
// first field that cannot be read; the fields after it keep their values.
QString SavedQueryDescription(const KeywordQuery& q);
QString SavedQueryContent(const KeywordQuery& q);
void QueryFromSavedContent(const QString& content, KeywordQuery& q);

// The codebook model. A code's keywords, one per line: its first keywords field and, when
// not empty, the second one, which then replaces the first.
struct CodeKeywords {
    QString name;
    QString keywords1;
    QString keywords2;
};
// The lines of "temp.lcat" for these codes; empty when no code gives a keyword.
QStringList CodebookModelLines(const QVector<CodeKeywords>& codes);
// Writes the lines as a model package: "MODEL.TXT" (the 8-bit code page) then "MODEL.TEXT" (UTF-8
// with a byte-order mark), enciphered with the first model password. The package is written
// beside the target and then takes its place. Throws std::runtime_error on failure.
void ZipStringList(const QStringList& lines, const QString& fileName, const QString& tempPath);
// Rebuilds "temp.lcat" in the temporary folder from the codes, or deletes it when no code has
// keywords. Returns whether the file exists afterwards.
bool CheckForInternalKeywords(const QVector<CodeKeywords>& codes, const QString& tempPath);
// The model choices: the codebook entry first when "temp.lcat" exists and noCodebook is false,
// then the base names of the "*.lcat" files of the models folder, sorted.
QStringList ReadModels(const QString& modelsPath, const QString& tempPath, bool noCodebook);
// The file of a model choice.
QString ModelFile(const QString& entry, const QString& modelsPath, const QString& tempPath);

// The window's stored column list: titles in display order, each shown or hidden.
struct ColumnList {
    QStringList titles;
    QVector<bool> shown;

    static ColumnList Initial();
    // Puts the titles into a new order (the same titles, reordered); each keeps its mark.
    void Reorder(const QStringList& ordered);
    // Ticked variables not in the list are appended and shown; variables of the list that are not
    // ticked are removed.
    void UpdateAddedVariables(const QStringList& ticked, const QStringList& allVariables);
    int indexOf(const QString& title) const { return int(titles.indexOf(title)); }
};

// The column titles of the grid (column 0, the locator, has an empty title).
QStringList HeaderFor(const KeywordQuery& q, const ColumnList& columns);

struct KeywordRetrievalOptions {
    // "Reading Data" and the count of cases read, with the percentage, at most every 0.5 s.
    // Returns false to stop after the current case.
    std::function<bool(const QString& message, int percent)> progress;
    int progressInterval = 500;  // milliseconds
    std::function<void(const QString& code, const QString& text, const QString& details, int category)> keepLog;
    bool hasCodeList = true;
};

struct KeywordRetrievalResult {
    QStringList header;
    QVector<QStringList> rows;  // hit rows, the locator in column 0
    bool stopped = false;
};

// Runs the search with a loaded model: logs "AKR" first, then walks the cases.
KeywordRetrievalResult RetrieveKeywords(const KeywordQuery& q, NewLXClass::TLXModel& model,
                                        TextRetrievalFrm::TextRetrievalSource& source, const ColumnList& columns,
                                        const KeywordRetrievalOptions& options);

}  // namespace KeywordRetrievalFrm
