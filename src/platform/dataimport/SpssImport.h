#pragma once

// Reading an SPSS system file (".sav", also compressed) into a new case table.
//
// Each variable becomes a field after the case id "R3C_N0": strings a character field as wide as
// their longest value (a document variable beyond the project's character fields), date formats
// a date or time-stamp field, whole numbers within 32 bits an integer field, other numbers a
// double field with the decimals of their print format. System-missing values are NULL; user-
// missing values keep their value and are declared missing in the structure file, with the
// variable label as description. Value labels of numeric variables go to the value-label file.
// As with delimited text, the table and its companion files take their names only when complete.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kv::dataimport {

struct SpssImportResult {
    bool ok = false;
    bool stopped = false;
    QString error;
    qint64 records = 0;
    QStringList names;
};

// progress: called with a text and a percentage at most every half second; true stops.
SpssImportResult ImportSpssFile(const QString& savFile, const QString& tableFile,
                                const std::function<bool(const QString&, double)>& progress = {},
                                int textLimit = 127, const QString& stringType = QStringLiteral("NVARCHAR"));

}  // namespace kv::dataimport
