#pragma once

// The Tableau and Power BI export without its window: one row per case with the case number,
// chosen variables and, for each chosen code, its occurrence, frequency, coded words or share of
// words in the case's chosen documents, or in the multinomial layout the codes present in the
// case; the CSV text and the ".pbids" description Power BI opens it through.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "statistics/CodeFreq.h"

namespace TableauExport {

enum TExportType { etOccurrence = 0, etFrequency = 1, etWordCount = 2, etPercentWords = 3 };
enum TSortBy { sbAlphabetical = 0, sbCodebook = 1, sbFrequency = 2, sbWordCount = 3 };

// The types and sort orders as the dialog lists them, by index.
QStringList TypeTexts();
QStringList SortTexts();

struct Options {
    int Type = etFrequency;
    bool Multinomial = false;  // the box; the layout is in force only for "Code occurrence"
    int NbVariables = 3;
    QString Prefix = QStringLiteral("CODE");
    int SortBy = sbFrequency;
    QStringList additionalVars;  // checked, in list order
    QStringList codes;           // chosen codes
    QStringList docVars;         // chosen document variables
};

bool MultinomialInForce(const Options& o);
// Words are counted for the word measures and for a multinomial layout ordered by word count.
bool WordsNeeded(const Options& o);
// Whether "Run" and "Save" may go: a multinomial layout needs a prefix to name its columns.
bool CanRun(int type, bool multinomialChecked, const QString& prefix);

// The options kept in the project options file's "TABLEAU" section.
struct StoredOptions {
    int Type = etFrequency;
    bool Multinomial = false;
    int NbVariables = 3;
    QString Prefix = QStringLiteral("CODE");
    int SortBy = sbFrequency;
    QString AdditionalVariables;  // the check list's text: "[A;B]"
};
StoredOptions LoadOptions();
void SaveOptions(const StoredOptions& o);
// The names of a check list's text ("[A;B]").
QStringList NamesOfListText(const QString& text);

// The header row.
QStringList Headers(const Options& o);
// One case's values per chosen code (in o.codes order) from its documents.
QVector<double> CaseValues(const Options& o, const QVector<CodeFreq::CaseDocument>& documents);
// An image document as the export counts it, where the crosstab's pass leaves images out: from
// the picture's area text, its size in thousands of pixels, its codings (through filter, the
// access rights and grouped codes) and the pixels each coding covers. A document that is no
// image, or an image without areas, comes back as it was.
CodeFreq::CaseDocument WithImageAreas(CodeFreq::CaseDocument document, const QString& areaText,
                                      const std::function<void(QStringList& names)>& filter);
// A row's code cells: each value in the user's number format, or the multinomial list.
QStringList CodeCells(const Options& o, const QVector<double>& values);

// The whole table: row 0 the headers, then one row per case visited. variableText gives the text
// of a variable in the current case; progress (percent) returns false to stop (then the rows so
// far are returned).
QVector<QStringList> BuildTable(const Options& o, CodeFreq::CrosstabSource& source,
                                const std::function<QString(const QString& variable)>& variableText,
                                const std::function<bool(int percent)>& progress = {});

// A grid as comma-separated text (UTF-8, CR LF line ends, fields quoted where they must be).
QByteArray CsvText(const QVector<QStringList>& grid);
// The Power BI data source description of a CSV file.
QByteArray CreatePBIDS(const QString& csvPath);

}  // namespace TableauExport
