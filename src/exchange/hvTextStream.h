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

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/runtime/FormatSettings.h"

// What a scan is told: the file and how its records and fields are written.
struct ThvTextStreamSettings {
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
    unsigned ProgressUpdateInterval = 1000;  // milliseconds between progress events
    // Progress and finished events straight from the worker thread rather than through the
    // application's event loop.
    bool DLLCall = false;
    // The decimal and thousands separators of the number test (the user's, by default).
    kv::rt::TFormatSettings Format = kv::rt::SystemFormatSettings();
};

class ThvTextStream : public ThvTextStreamSettings {
public:
    ThvTextStream() = default;
    ThvTextStream(const ThvTextStream&) = delete;
    ThvTextStream& operator=(const ThvTextStream&) = delete;
    // Stops a running scan and waits for its thread.
    ~ThvTextStream();

    // Called now and then with the file's size and the position reached; returning false stops
    // the scan (cancelled, no result). On the thread that started the scan (see DLLCall).
    std::function<bool(qint64 size, qint64 position)> OnProgress;
    // Called once a scan on the worker thread ended: its milliseconds, and whether it was
    // cancelled.
    std::function<void(qint64 elapsedMs, bool cancelled)> OnAnalyseFinished;

    // Scans FileName on the calling thread. False on an error (Error tells which) or when
    // cancelled.
    bool Analyse();
    // Scans FileName on a worker thread; ignored (false) while a scan runs. wait: returns when the
    // scan has ended, letting the application's events run every sleepMs meanwhile, with the
    // scan's outcome; otherwise true once the scan is started (IsWorking tells when it ends).
    bool Analyse(bool wait, unsigned sleepMs);
    // Asks a running scan to stop; it ends at its next byte.
    void Cancel() { cancel_.store(true); }
    bool IsWorking() const { return working_.load(std::memory_order_acquire); }

    const QString& AnalysisResult() const { return result_; }
    qint64 NumberOfRecords() const { return records_; }
    const QString& Error() const { return error_; }
    bool HasError() const { return !error_.isEmpty(); }
    bool HasBOM() const { return bom_; }
    bool IsASCII() const { return ascii_; }
    bool IsUTF8() const { return utf8_; }
    bool HasBeenCancelled() const { return cancelled_ || cancel_.load(); }

    // The buffer size the scan uses for a file of this size when none is set.
    static int AutoBufferSize(qint64 fileSize);

    // What one scan found.
    struct Results {
        QString result;
        qint64 records = 0;
        QString error;
        bool bom = false, ascii = false, utf8 = false, cancelled = false;
    };

private:
    void take(Results r);
    // Runs fn where the events go: on the application's thread, or here under DLLCall.
    void post(std::function<void()> fn);

    QString result_;
    qint64 records_ = 0;
    QString error_;
    bool bom_ = false, ascii_ = false, utf8_ = false, cancelled_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> working_{false};
    std::thread worker_;
    // Events posted by a worker find the component only while it lives.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A lenient date and time test: the locale's conversions, then ISO forms. kind: 1 time, 2 date,
// 3 date and time. A value of exactly zero is refused.
bool hvTryStrToDateTime(const QString& text, double& value, int& kind);
