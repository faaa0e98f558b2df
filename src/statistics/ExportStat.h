#pragma once

// The code-statistics table of the export: one row per case of the table's order and filter,
// with the case descriptor, copies of chosen variables, the chosen codes' measures in one of
// four layouts, and totals. Nothing of the project changes; the main window saves the table.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

#include "statistics/ComputeVar.h"

namespace ExportStat {

enum TLayout { elPerCode = 1, elPolynomial = 2, elStrings = 3, elCompound = 4 };

struct TExportOptions {
    ComputeVar::TOptions compute;  // measure, codes, searched variables, NbVar, order, added variables
    int layout = elPolynomial;
    bool caseDescriptor = false;
    bool totalCodes = false;
    bool totalWords = false;
};

struct TExportTable {
    QVector<QStringList> rows;  // row 0: the headers
    QString valueLabels;        // the polynomial layout's value labels, else empty
    int maxFound = 0;
    bool stopped = false;
};

// The layout the radio buttons choose: occurrence with dichotomous or numeric, polynomial,
// strings, compound (the last for any measure; measures other than occurrence otherwise give
// one column per code).
int LayoutOf(int measure, int radio);

// The header of the words total: "TOTAL PIXELS" when images are searched.
TExportTable Build(const TExportOptions& o, ComputeVar::TCaseSource& source, bool imagesSearched,
                   const kv::rt::TFormatSettings& fs = kv::rt::SystemFormatSettings(),
                   const std::function<bool(int)>& progress = {});

// "Value labels for CODE #1 to CODE #n" and one line per code: "1 = 'name'".
QString ValueLabelText(const QStringList& codes, int nbVar);

// The option text logged with "PES", lines separated by CR LF (none after the last).
QString ESInfo(const TExportOptions& o, const QString& measureText, const QString& wordsCaption);

// The value-label file written beside an exported table: its name ends in ".labels".
QString LabelsFileName(const QString& exported);
// Writes it (UTF-8); false when it cannot be written.
bool WriteLabels(const QString& exported, const QString& valueLabels, QString* written = nullptr);

// The warning when a case holds more codes than there are code columns.
QString TooManyCodesWarning(int maxFound);

}  // namespace ExportStat
