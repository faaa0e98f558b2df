#pragma once

// One pass over a delimited text file that tells, for every column, the type its values have
// (integer, real, date, time, date and time, string), the longest value in bytes, and the name and
// description rows' texts; also whether the file is pure ASCII, UTF-8 or starts with a UTF-8
// byte-order mark, and how many records it holds. The Tableau data source declares its columns
// from this.
//
// Analysis result: one entry per column, entries separated by U+001D; an entry is the type code,
// U+001E, the longest value's length in bytes, U+001E, the column's name, U+001E, its description.
// Type codes: "U" unknown (every value so far empty), "I", "F", "D", "T", "DT", "S".

#include <QString>

#include <functional>

#include "platform/runtime/FormatSettings.h"

class ThvTextStream {
public:
    QString FileName;
    char FieldDelimiter = '\t';
    char QuoteChar = '"';
    bool IgnoreQuote = false;
    char RecordDelimiter = '\0';  // none: CR or LF ends a record
    bool ContainsFieldName = true;
    unsigned FieldNameRowStartsAt = 1;
    bool ContainsDescription = false;
    unsigned DescriptionRowStartsAt = 0;
    unsigned DataRowStartsAt = 2;
    bool ProcessEmptyRecords = true;
    bool ExtendedDateTimeCheck = false;
    unsigned MaxRecordSize = 1048576;
    int BufferSize = 0;  // 0: chosen from the file's size
    // The decimal and thousands separators of the number test (the user's, by default).
    kv::rt::TFormatSettings Format = kv::rt::SystemFormatSettings();
    // Called now and then with the file's size and the position reached; returning false stops
    // the scan (cancelled, no result).
    std::function<bool(qint64 size, qint64 position)> OnProgress;

    // Scans FileName. False on an error (Error tells which) or when cancelled.
    bool Analyse();

    const QString& AnalysisResult() const { return result_; }
    qint64 NumberOfRecords() const { return records_; }
    const QString& Error() const { return error_; }
    bool HasError() const { return !error_.isEmpty(); }
    bool HasBOM() const { return bom_; }
    bool IsASCII() const { return ascii_; }
    bool IsUTF8() const { return utf8_; }
    bool HasBeenCancelled() const { return cancelled_; }

    // The buffer size the scan uses for a file of this size when none is set.
    static int AutoBufferSize(qint64 fileSize);

private:
    QString result_;
    qint64 records_ = 0;
    QString error_;
    bool bom_ = false, ascii_ = false, utf8_ = false, cancelled_ = false;
};

// A lenient date and time test: the locale's conversions, then ISO forms. kind: 1 time, 2 date,
// 3 date and time. A value of exactly zero is refused.
bool hvTryStrToDateTime(const QString& text, double& value, int& kind);
