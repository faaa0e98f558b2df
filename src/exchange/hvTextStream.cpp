/*
 * Scans a delimited text file once, byte by byte, to find each column's type and greatest length,
 * the header texts, the record count and the encoding. ScanFile reads the file in blocks and hands
 * the bytes to a ColumnScan, which splits records and fields and adjusts the types. The Analyse
 * without arguments does this on the calling thread. The other runs it on a worker and posts
 * progress and results to the application's event loop; cancel_ stops the worker, and working_ is
 * cleared once the results are in. One object runs one scan at a time.
 */
#include "exchange/hvTextStream.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <chrono>
#include <cmath>

#include "platform/runtime/DateTime.h"

namespace {

// CreateDataConnectionFromFile splits the result on these same two values, written there as
// literals, so a change here has to be made there too.
constexpr QChar kEntrySep(0x1D);
constexpr QChar kPartSep(0x1E);

// An empty type means no field seen yet, unlike "U", which says the first field was empty. The
// length counts bytes, so é in UTF-8 adds 2.
struct Column {
    QString type;
    qint64 length = 0;
};

// The number test runs byte by byte while the field still looks numeric.
struct NumberState {
    bool numeric = true;
    bool started = false;  // a digit or a decimal separator seen
    bool decimal = false;
    void reset() { *this = NumberState(); }
};

}  // namespace

// Sets kind to 3 for date and time, 2 for a date alone, 1 for a time alone: 45000.5 gives 3, 45000
// gives 2 and 0.25 (06:00) gives 1. The runtime parser goes first, the ISO forms after it. On
// false, value and kind keep what they held.
bool hvTryStrToDateTime(const QString& text, double& value, int& kind) {
    using namespace kv::rt;
    TDateTime v = 0;
    bool ok = TryStrToDateTime(text, v);
    if (!ok) {
        const QString t = text.trimmed();
        QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (dt.isValid()) {
            v = QDateTimeToDateTime(dt);
            ok = true;
        } else if (const QDate d = QDate::fromString(t, Qt::ISODate); d.isValid()) {
            v = QDateTimeToDateTime(QDateTime(d, QTime(0, 0)));
            ok = true;
        } else if (const QTime tm = QTime::fromString(t, Qt::ISODate); tm.isValid()) {
            v = tm.msecsSinceStartOfDay() / 86400000.0;
            ok = true;
        }
    }
    // Zero is both day 0 and midnight, so it does not tell a date from a time.
    if (!ok || v == 0) return false;
    const double days = std::trunc(v);
    // 1e-9 of a day is under 0.1 ms, so rounding noise in the fraction does not count as a time.
    const bool timePart = std::fabs(v - days) > 1e-9;
    if (days > 0) kind = timePart ? 3 : 2;
    else if (timePart) kind = 1;
    else return false;
    value = v;
    return true;
}

// Gives the largest power of two from 4 MiB down to 256 that is smaller than the file, else 128. A
// file of 3,000,000 bytes gets 2,097,152; one of exactly 256 bytes gets 128.
int ThvTextStream::AutoBufferSize(qint64 fileSize) {
    for (qint64 size = qint64(4) << 20; size >= 256; size /= 2)
        if (fileSize > size) return int(size);
    return 128;
}

namespace {

// Why the file cannot be scanned, or empty when it is open and holds something.
QString OpenForScan(const QString& fileName, QFile& file) {
    if (fileName.isEmpty()) return QStringLiteral("File name not specified.");
    file.setFileName(fileName);
    if (!file.exists()) return QStringLiteral("File ") + fileName + QStringLiteral(" not found.");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Error opening file ") + fileName + QStringLiteral(" : ") + file.errorString() + u'.';
    if (file.size() == 0) return QStringLiteral("File ") + fileName + QStringLiteral(" is empty.");
    return {};
}

// The state of one scan: the encoding evidence, the record and field being read, and what the
// columns' values so far allow their types to be.
class ColumnScan {
public:
    // Bytes are compared one at a time, so a separator beyond ASCII cannot be matched: the decimal
    // one falls back to '.', the thousand one to 0, which FeedNumber takes as none. The options
    // are kept by reference and have to outlive the scan.
    explicit ColumnScan(const ThvTextStreamSettings& options)
        : o_(options),
          decimalSep_(char(options.Format.DecimalSeparator.unicode() < 128 ? options.Format.DecimalSeparator.unicode()
                                                                           : '.')),
          thousandSep_(char(options.Format.ThousandSeparator.unicode() < 128 ? options.Format.ThousandSeparator.unicode()
                                                                             : 0)) {}

    // A UTF-8 byte-order mark: the file is UTF-8 and no longer needs the check.
    void SkipBom() {
        bom = true;
        checkUtf8_ = false;
        isAscii = false;
    }
    void NoteEncoding(unsigned char b);
    bool RecordTooLarge() const { return recordSize_ > qint64(o_.MaxRecordSize); }
    void Feed(char ch);
    void Finish();
    QString Result() const;

    bool bom = false, isUtf8 = true, isAscii = true;
    qint64 records = 0;

private:
    bool IsDateTime(const QString& text, int want) const;
    void TypeColumn(Column& col);
    void EndField();
    void EndRecord();
    bool FeedQuote(char ch);
    void FeedNumber(char ch);

    const ThvTextStreamSettings& o_;
    const char decimalSep_;
    const char thousandSep_;
    bool checkUtf8_ = true;
    int pending_ = 0;

    QVector<Column> columns_;
    QStringList names_, descriptions_;
    unsigned row_ = 1;
    QByteArray field_;
    QStringList rowFields_;  // name and description rows only
    int columnNo_ = 0;
    qint64 recordSize_ = 0;
    bool recordEmpty_ = true;
    bool inQuotes_ = false, fieldStarted_ = false, justClosedQuote_ = false;
    // Set after a CR or LF ended a record: the next byte may be the other half of the pair.
    bool skipBreak_ = false;
    char previous_ = 0;
    NumberState number_;
};

// pending_ counts the continuation bytes still due. The lead tests run from most set bits to
// fewest, since 0xE2 would pass the 0xC0 test too. C3 A9 (é) sets 1 and returns to 0; a Latin-1 E9
// followed by 'e' expects 2 more, meets 0x65 and settles isUtf8 as false for the rest of the file.
void ColumnScan::NoteEncoding(unsigned char b) {
    if (checkUtf8_) {
        if (pending_ > 0) {
            if ((b & 0xC0) != 0x80) {
                checkUtf8_ = false;
                isUtf8 = false;
            } else if (--pending_ == 0) {
                isAscii = false;
            }
        } else if ((b & 0xF8) == 0xF8) {
            checkUtf8_ = false;
            isUtf8 = false;
        } else if ((b & 0xF0) == 0xF0) {
            pending_ = 3;
        } else if ((b & 0xE0) == 0xE0) {
            pending_ = 2;
        } else if ((b & 0xC0) == 0xC0) {
            pending_ = 1;
        }
    }
    // Any byte above 127 means the file is not pure ASCII, also one that broke off the UTF-8
    // test (a Latin-1 letter) before a multi-byte sequence was ever completed.
    if (b >= 0x80) isAscii = false;
}

// The wanted kind uses the numbers of hvTryStrToDateTime. For 3 both parts have to be nonzero, so
// a date at midnight does not pass that test. The extended check, when switched on, has to arrive
// at the same kind.
bool ColumnScan::IsDateTime(const QString& t, int want) const {
    const kv::rt::TFormatSettings& fs = o_.Format;
    double v = 0;
    if (want == 3 && kv::rt::TryStrToDateTime(t, v, fs) && (v - std::trunc(v)) != 0 && std::trunc(v) != 0)
        return true;
    if (want == 2 && kv::rt::TryStrToDate(t, v, fs)) return true;
    if (want == 1 && kv::rt::TryStrToTime(t, v, fs)) return true;
    int kind = 0;
    return o_.ExtendedDateTimeCheck && hvTryStrToDateTime(t, v, kind) && kind == want;
}

// Names and descriptions are read as UTF-8, the encoding this program writes its text in.
void ColumnScan::TypeColumn(Column& col) {
    const QString text = QString::fromUtf8(field_);
    const qint64 len = field_.size();
    const bool numeric = number_.numeric && number_.started;
    if (col.type.isEmpty()) {
        if (field_.isEmpty()) col.type = QStringLiteral("U");
        else if (numeric && number_.decimal) col.type = QStringLiteral("F");
        else if (numeric) col.type = QStringLiteral("I");
        else if (IsDateTime(text, 3)) col.type = QStringLiteral("DT");
        else if (IsDateTime(text, 2)) col.type = QStringLiteral("D");
        else if (IsDateTime(text, 1)) col.type = QStringLiteral("T");
        else col.type = QStringLiteral("S");
        col.length = len;
    } else if (!field_.isEmpty()) {
        if (!numeric) {
            // A column that began empty (U) turns to S with its first value, here or, for a
            // number, in the next branch.
            if (col.type == u"F" || col.type == u"I" || col.type == u"U") col.type = QStringLiteral("S");
            else if (col.type == u"DT" && !IsDateTime(text, 3)) col.type = QStringLiteral("S");
            else if (col.type == u"D" && !IsDateTime(text, 2)) col.type = QStringLiteral("S");
            else if (col.type == u"T" && !IsDateTime(text, 1)) col.type = QStringLiteral("S");
        } else if (col.type != u"F" && col.type != u"I" && col.type != u"S") {
            col.type = QStringLiteral("S");
        } else if (col.type == u"I") {
            // A later value of 10 bytes or more makes an integer column text. The length is tested
            // before the decimal separator, so 12345.6789 gives S, not F.
            if (len > 9) col.type = QStringLiteral("S");
            else if (number_.decimal) col.type = QStringLiteral("F");
        }
        col.length = std::max(col.length, len);
    }
}

// Rows before the data are kept as text and not typed. The resize allows for a row longer than
// those before it; a shorter row leaves the remaining columns as they were.
void ColumnScan::EndField() {
    if (row_ < o_.DataRowStartsAt) {
        rowFields_ << QString::fromUtf8(field_);
    } else {
        if (columnNo_ >= columns_.size()) columns_.resize(columnNo_ + 1);
        TypeColumn(columns_[columnNo_]);
    }
    ++columnNo_;
    field_.clear();
    number_.reset();
    fieldStarted_ = false;
    justClosedQuote_ = false;
}

// A blank record does not move row_, so blank lines above the header do not shift the row numbers
// of the settings. In other records the last field has no delimiter after it and is closed here,
// so a line of "a" and one delimiter has two fields, the second empty.
void ColumnScan::EndRecord() {
    if (recordEmpty_) {
        if (row_ >= o_.DataRowStartsAt && o_.ProcessEmptyRecords) ++records;
    } else {
        EndField();
        // rowFields_ is filled only above DataRowStartsAt, so the name and description rows have
        // to lie before the data. row_ goes up last because EndField and these tests read it.
        if (o_.ContainsFieldName && row_ == o_.FieldNameRowStartsAt) names_ = rowFields_;
        else if (o_.ContainsDescription && row_ == o_.DescriptionRowStartsAt) descriptions_ = rowFields_;
        if (row_ >= o_.DataRowStartsAt) ++records;
        ++row_;
    }
    rowFields_.clear();
    columnNo_ = 0;
    recordSize_ = 0;
    recordEmpty_ = true;
    field_.clear();
    number_.reset();
    inQuotes_ = fieldStarted_ = justClosedQuote_ = false;
}

// A quote character that opens or closes a quoted field, or one of a doubled pair. False when
// the quote is an ordinary character of the field.
bool ColumnScan::FeedQuote(char ch) {
    // In "a""b" the first quote opens, the second closes, the third reopens and adds one quote to
    // the field, and the last closes, leaving a"b. In 5" the field has already started, so false
    // sends the quote back to Feed as text.
    if (!inQuotes_ && !fieldStarted_ && !justClosedQuote_) {
        inQuotes_ = true;
        fieldStarted_ = true;
        recordEmpty_ = false;
        ++recordSize_;
        return true;
    }
    if (inQuotes_) {
        inQuotes_ = false;
        justClosedQuote_ = true;
        ++recordSize_;
        return true;
    }
    if (justClosedQuote_) {
        // A doubled quote: one literal quote, and the field goes on quoted.
        inQuotes_ = true;
        justClosedQuote_ = false;
        field_.append(ch);
        // Quotes around a number do not reach FeedNumber, so "12" stays numeric; a literal quote
        // inside the field rules it out.
        number_.numeric = false;
        ++recordSize_;
        return true;
    }
    return false;
}

void ColumnScan::FeedNumber(char ch) {
    // Once numeric is false it stays so until the reset. A sign has to come before the first digit
    // or decimal separator, and a second decimal separator fails: -1.5 passes, 1-2 and 1.2.3 do
    // not. Thousand separators are passed over, so 1,234 is an integer when ',' is that separator.
    if (!number_.numeric) return;
    if (ch == '+' || ch == '-') {
        if (number_.started) number_.numeric = false;
    } else if (ch >= '0' && ch <= '9') {
        number_.started = true;
    } else if (ch == decimalSep_) {
        if (number_.decimal) number_.numeric = false;
        number_.decimal = true;
        number_.started = true;
    } else if (thousandSep_ != 0 && ch == thousandSep_) {
    } else {
        number_.numeric = false;
    }
}

void ColumnScan::Feed(char ch) {
    // With RecordDelimiter 0, a CR, an LF or a pair of both ends a record. In CR LF the CR ends it
    // and the differing LF is dropped here; in LF LF the second equals previous_ and ends a blank
    // record of its own.
    if (skipBreak_) {
        skipBreak_ = false;
        if (o_.RecordDelimiter == 0 && (ch == '\r' || ch == '\n') && ch != previous_) {
            previous_ = ch;
            return;
        }
    }
    const char before = previous_;
    previous_ = ch;
    // Quotes are looked at first, since inside them delimiters and breaks are field text.
    if (!o_.IgnoreQuote && ch == o_.QuoteChar && FeedQuote(ch)) return;
    if (!inQuotes_) {
        const bool isBreak = o_.RecordDelimiter == 0 ? (ch == '\r' || ch == '\n') : ch == o_.RecordDelimiter;
        if (isBreak) {
            EndRecord();
            if (o_.RecordDelimiter == 0 && before != ch) skipBreak_ = true;
            return;
        }
        if (ch == o_.FieldDelimiter) {
            recordEmpty_ = false;
            EndField();
            ++recordSize_;
            return;
        }
    }
    recordEmpty_ = false;
    fieldStarted_ = true;
    justClosedQuote_ = false;
    field_.append(ch);
    ++recordSize_;
    FeedNumber(ch);
}

void ColumnScan::Finish() {
    // The last record may lack a line break. A multi-byte sequence cut off by the end of the file
    // disproves UTF-8 as well.
    if (!recordEmpty_) EndRecord();
    if (pending_ > 0) isUtf8 = false;
}

QString ColumnScan::Result() const {
    // The longest of the three lists sets the count, so a header without data still gives entries,
    // with type and length empty. When data rows exist, a column they did not reach is U with
    // length 0.
    const qsizetype count = std::max({qsizetype(columns_.size()), names_.size(), descriptions_.size()});
    QStringList entries;
    for (qsizetype c = 0; c < count; ++c) {
        QString type, length;
        if (!columns_.isEmpty()) {
            const Column col = c < columns_.size() ? columns_[c] : Column{QStringLiteral("U"), 0};
            type = col.type.isEmpty() ? QStringLiteral("U") : col.type;
            length = QString::number(col.length);
        }
        entries << type + kPartSep + length + kPartSep + names_.value(c) + kPartSep + descriptions_.value(c);
    }
    return entries.join(kEntrySep);
}


// One scan of the file on whichever thread calls it. progress is asked now and then and may stop
// the scan by returning false; cancel, when given, is looked at before every byte.
ThvTextStream::Results ScanFile(const ThvTextStreamSettings& o,
                                const std::function<bool(qint64 size, qint64 position)>& progress,
                                const std::atomic<bool>* cancel) {
    // Each early return leaves the result text empty; Finish and Result run only after the whole
    // file has been read.
    ThvTextStream::Results r;
    QFile file;
    r.error = OpenForScan(o.FileName, file);
    if (!r.error.isEmpty()) return r;
    const qint64 size = file.size();
    // At least 3 bytes, so that the first read can hold the whole byte-order mark tested below.
    const int bufferSize = o.BufferSize > 0 ? std::max(3, o.BufferSize) : ThvTextStream::AutoBufferSize(size);
    auto stopped = [&] { return cancel && cancel->load(std::memory_order_relaxed); };
    if ((progress && !progress(size, 0)) || stopped()) {
        r.cancelled = true;
        return r;
    }

    ColumnScan scan(o);
    qint64 position = 0;
    bool first = true;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (!file.atEnd()) {
        const QByteArray buffer = file.read(bufferSize);
        if (buffer.isEmpty()) break;
        int start = 0;
        if (first) {
            first = false;
            if (buffer.startsWith("\xEF\xBB\xBF")) {
                r.bom = true;
                scan.SkipBom();
                // Fed to the scan, the mark would become part of the first field. position does
                // not count it either, so the last call of progress gives the full size instead.
                start = 3;
            }
        }
        for (int i = start; i < buffer.size(); ++i) {
            const char ch = buffer[i];
            ++position;
            if (stopped()) {
                r.records = scan.records;
                r.cancelled = true;
                return r;
            }
            // The clock is read every few thousand bytes only: it costs more than a byte's work.
            if (progress && (position & 0xFFF) == 0 && sinceProgress.elapsed() >= qint64(o.ProgressUpdateInterval)) {
                sinceProgress.restart();
                if (!progress(size, position)) {
                    r.records = scan.records;
                    r.cancelled = true;
                    return r;
                }
            }
            scan.NoteEncoding(static_cast<unsigned char>(ch));
            // Checked before the byte is fed, so a file without record breaks cannot fill memory
            // with one endless field.
            if (scan.RecordTooLarge()) {
                r.records = scan.records;
                r.error = QStringLiteral("Record size exceeds maximum allowed.");
                return r;
            }
            scan.Feed(ch);
        }
    }
    // A failed read gives an empty block too and ends the loop just as the end of the file does.
    if (file.error() != QFileDevice::NoError) {
        r.error = QStringLiteral("Error reading file ") + o.FileName + QStringLiteral(" : ") + file.errorString() + u'.';
        return r;
    }
    scan.Finish();
    r.records = scan.records;
    r.result = scan.Result();
    r.bom = scan.bom;
    // At most one of the two is true: plain ASCII reports ascii alone, and text that fits neither
    // test reports none.
    r.ascii = scan.isAscii && !r.bom;
    r.utf8 = r.bom || (scan.isUtf8 && !scan.isAscii);
    if (progress) progress(size, size);
    return r;
}

}  // namespace

ThvTextStream::~ThvTextStream() {
    // A std::thread destroyed while joinable ends the program, so the worker is stopped and
    // joined. Events it has posted may still arrive later; they hold a weak alive_ and do nothing
    // once it is gone.
    Cancel();
    if (worker_.joinable()) worker_.join();
}

void ThvTextStream::take(Results r) {
    result_ = std::move(r.result);
    records_ = r.records;
    error_ = std::move(r.error);
    bom_ = r.bom;
    ascii_ = r.ascii;
    utf8_ = r.utf8;
    cancelled_ = r.cancelled;
}

// OnProgress is called directly on this thread, and its false stops the scan. cancel_ is cleared
// after the join, so a cancel meant for the last worker does not stop this scan.
bool ThvTextStream::Analyse() {
    if (IsWorking()) return false;
    if (worker_.joinable()) worker_.join();
    cancel_.store(false);
    take(ScanFile(*this, OnProgress, &cancel_));
    return !HasError() && !cancelled_;
}

// Queued calls run on the application object's thread. With DLLCall or without an application, fn
// runs at once on the calling thread, which for the worker is its own.
void ThvTextStream::post(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (DLLCall || !app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

// Without wait, true means only that the scan has started, and the outcome comes with
// OnAnalyseFinished. The join is needed even for a finished worker, since assigning to a joinable
// std::thread ends the program.
bool ThvTextStream::Analyse(bool wait, unsigned sleepMs) {
    if (IsWorking()) return false;
    if (worker_.joinable()) worker_.join();
    take({});
    cancel_.store(false);
    // A missing name or file is told at once, without a thread.
    if (FileName.isEmpty() || !QFileInfo::exists(FileName)) {
        QFile none;
        error_ = OpenForScan(FileName, none);
        return false;
    }
    // Set before the thread exists, so a second call right after this one is turned away.
    working_.store(true, std::memory_order_release);
    const ThvTextStreamSettings settings = *this;  // the worker's own copy
    const std::weak_ptr<int> alive = alive_;
    const bool reportProgress = bool(OnProgress);
    worker_ = std::thread([this, settings, alive, reportProgress] {
        QElapsedTimer elapsed;
        elapsed.start();
        auto progress = [this, alive](qint64 size, qint64 position) {
            // The handler may answer much later, so the worker goes on with true at once. A false
            // from OnProgress reaches it through Cancel and the flag ScanFile looks at.
            post([this, alive, size, position] {
                if (alive.lock() && OnProgress && !OnProgress(size, position)) Cancel();
            });
            return true;
        };
        Results r = ScanFile(settings, reportProgress ? progress : std::function<bool(qint64, qint64)>(), &cancel_);
        const qint64 ms = elapsed.elapsed();
        // The results and the end are handed over together, where the events go.
        post([this, alive, r = std::move(r), ms]() mutable {
            if (!alive.lock()) return;
            const bool cancelled = r.cancelled;
            take(std::move(r));
            // Cleared only after take, so the wait below does not end before the results are in
            // place.
            working_.store(false, std::memory_order_release);
            if (OnAnalyseFinished) OnAnalyseFinished(ms, cancelled);
        });
    });
    if (!wait) return true;
    while (IsWorking()) {
        // The posted results may be waiting for this very thread; without processEvents the loop
        // would then not end. The second check saves a last sleep.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        if (!IsWorking()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    }
    worker_.join();
    return !HasError() && !cancelled_;
}
