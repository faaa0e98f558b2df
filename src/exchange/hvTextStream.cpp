#include "exchange/hvTextStream.h"

#include <QDateTime>
#include <QFile>
#include <QVector>

#include <cmath>

#include "platform/runtime/DateTime.h"

namespace {

constexpr QChar kEntrySep(0x1D);
constexpr QChar kPartSep(0x1E);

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
    if (!ok || v == 0) return false;
    const double days = std::trunc(v);
    const bool timePart = std::fabs(v - days) > 1e-9;
    if (days > 0) kind = timePart ? 3 : 2;
    else if (timePart) kind = 1;
    else return false;
    value = v;
    return true;
}

int ThvTextStream::AutoBufferSize(qint64 fileSize) {
    for (qint64 size = qint64(4) << 20; size >= 256; size /= 2)
        if (fileSize > size) return int(size);
    return 128;
}

bool ThvTextStream::Analyse() {
    result_.clear();
    records_ = 0;
    error_.clear();
    bom_ = ascii_ = utf8_ = cancelled_ = false;
    if (FileName.isEmpty()) {
        error_ = QStringLiteral("File name not specified.");
        return false;
    }
    QFile file(FileName);
    if (!file.exists()) {
        error_ = QStringLiteral("File ") + FileName + QStringLiteral(" not found.");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Error opening file ") + FileName + QStringLiteral(" : ") + file.errorString() + u'.';
        return false;
    }
    const qint64 size = file.size();
    if (size == 0) {
        error_ = QStringLiteral("File ") + FileName + QStringLiteral(" is empty.");
        return false;
    }
    const int bufferSize = BufferSize > 0 ? std::max(3, BufferSize) : AutoBufferSize(size);
    if (OnProgress && !OnProgress(size, 0)) {
        cancelled_ = true;
        return false;
    }

    const kv::rt::TFormatSettings& fs = Format;
    const char decimalSep = char(fs.DecimalSeparator.unicode() < 128 ? fs.DecimalSeparator.unicode() : '.');
    const char thousandSep = char(fs.ThousandSeparator.unicode() < 128 ? fs.ThousandSeparator.unicode() : 0);

    // UTF-8 state.
    bool checkUtf8 = true, isUtf8 = true, isAscii = true;
    int pending = 0;

    QVector<Column> columns;
    QStringList names, descriptions;
    unsigned row = 1;
    QByteArray field;
    QStringList rowFields;  // name and description rows only
    int columnNo = 0;
    qint64 recordSize = 0;
    bool recordEmpty = true;
    bool inQuotes = false, fieldStarted = false, justClosedQuote = false;
    bool skipBreak = false;
    char previous = 0;
    NumberState number;

    // Names and descriptions are read as UTF-8, the encoding this program writes its text in.
    auto decode = [&](const QByteArray& bytes) { return QString::fromUtf8(bytes); };
    auto typeField = [&]() {
        const bool dataRow = row >= DataRowStartsAt;
        if (!dataRow) {
            rowFields << decode(field);
        } else {
            if (columnNo >= columns.size()) columns.resize(columnNo + 1);
            Column& col = columns[columnNo];
            const QString text = decode(field);
            const qint64 len = field.size();
            const bool numeric = number.numeric && number.started;
            auto isDateTime = [&](const QString& t, int want) {
                double v = 0;
                if (want == 3 && kv::rt::TryStrToDateTime(t, v, fs) && (v - std::trunc(v)) != 0 && std::trunc(v) != 0)
                    return true;
                if (want == 2 && kv::rt::TryStrToDate(t, v, fs)) return true;
                if (want == 1 && kv::rt::TryStrToTime(t, v, fs)) return true;
                int kind = 0;
                return ExtendedDateTimeCheck && hvTryStrToDateTime(t, v, kind) && kind == want;
            };
            if (col.type.isEmpty()) {
                if (field.isEmpty()) col.type = QStringLiteral("U");
                else if (numeric && number.decimal) col.type = QStringLiteral("F");
                else if (numeric) col.type = QStringLiteral("I");
                else if (isDateTime(text, 3)) col.type = QStringLiteral("DT");
                else if (isDateTime(text, 2)) col.type = QStringLiteral("D");
                else if (isDateTime(text, 1)) col.type = QStringLiteral("T");
                else col.type = QStringLiteral("S");
                col.length = len;
            } else if (!field.isEmpty()) {
                if (!numeric) {
                    if (col.type == u"F" || col.type == u"I" || col.type == u"U") col.type = QStringLiteral("S");
                    else if (col.type == u"DT" && !isDateTime(text, 3)) col.type = QStringLiteral("S");
                    else if (col.type == u"D" && !isDateTime(text, 2)) col.type = QStringLiteral("S");
                    else if (col.type == u"T" && !isDateTime(text, 1)) col.type = QStringLiteral("S");
                } else if (col.type != u"F" && col.type != u"I" && col.type != u"S") {
                    col.type = QStringLiteral("S");
                } else if (col.type == u"I") {
                    if (len > 9) col.type = QStringLiteral("S");
                    else if (number.decimal) col.type = QStringLiteral("F");
                }
                col.length = std::max(col.length, len);
            }
        }
        ++columnNo;
        field.clear();
        number.reset();
        fieldStarted = false;
        justClosedQuote = false;
    };
    auto endRecord = [&]() {
        if (recordEmpty) {
            if (row >= DataRowStartsAt && ProcessEmptyRecords) ++records_;
        } else {
            typeField();
            if (ContainsFieldName && row == FieldNameRowStartsAt) names = rowFields;
            else if (ContainsDescription && row == DescriptionRowStartsAt) descriptions = rowFields;
            if (row >= DataRowStartsAt) ++records_;
            ++row;
        }
        rowFields.clear();
        columnNo = 0;
        recordSize = 0;
        recordEmpty = true;
        field.clear();
        number.reset();
        inQuotes = fieldStarted = justClosedQuote = false;
    };

    QByteArray buffer;
    qint64 position = 0;
    bool first = true;
    qint64 lastProgress = 0;
    while (!file.atEnd()) {
        buffer = file.read(bufferSize);
        if (buffer.isEmpty()) break;
        int start = 0;
        if (first) {
            first = false;
            if (buffer.startsWith("\xEF\xBB\xBF")) {
                bom_ = true;
                checkUtf8 = false;
                isAscii = false;
                start = 3;
            }
        }
        for (int i = start; i < buffer.size(); ++i) {
            const char ch = buffer[i];
            const auto b = static_cast<unsigned char>(ch);
            ++position;
            if (OnProgress && position - lastProgress >= (1 << 20)) {
                lastProgress = position;
                if (!OnProgress(size, position)) {
                    cancelled_ = true;
                    return false;
                }
            }
            if (checkUtf8) {
                if (pending > 0) {
                    if ((b & 0xC0) != 0x80) {
                        checkUtf8 = false;
                        isUtf8 = false;
                    } else if (--pending == 0) {
                        isAscii = false;
                    }
                } else if ((b & 0xF8) == 0xF8) {
                    checkUtf8 = false;
                    isUtf8 = false;
                } else if ((b & 0xF0) == 0xF0) {
                    pending = 3;
                } else if ((b & 0xE0) == 0xE0) {
                    pending = 2;
                } else if ((b & 0xC0) == 0xC0) {
                    pending = 1;
                }
            }
            if (b >= 0x80 && !checkUtf8 && !bom_) isAscii = false;
            if (recordSize > qint64(MaxRecordSize)) {
                error_ = QStringLiteral("Record size exceeds maximum allowed.");
                return false;
            }
            if (skipBreak) {
                skipBreak = false;
                if (RecordDelimiter == 0 && (ch == '\r' || ch == '\n') && ch != previous) {
                    previous = ch;
                    continue;
                }
            }
            const char before = previous;
            previous = ch;
            if (!IgnoreQuote && ch == QuoteChar) {
                if (!inQuotes && !fieldStarted && !justClosedQuote) {
                    inQuotes = true;
                    fieldStarted = true;
                    recordEmpty = false;
                    ++recordSize;
                    continue;
                }
                if (inQuotes) {
                    inQuotes = false;
                    justClosedQuote = true;
                    ++recordSize;
                    continue;
                }
                if (justClosedQuote) {
                    // A doubled quote: one literal quote, and the field goes on quoted.
                    inQuotes = true;
                    justClosedQuote = false;
                    field.append(ch);
                    number.numeric = false;
                    ++recordSize;
                    continue;
                }
            }
            if (!inQuotes) {
                const bool isBreak = RecordDelimiter == 0 ? (ch == '\r' || ch == '\n') : ch == RecordDelimiter;
                if (isBreak) {
                    endRecord();
                    if (RecordDelimiter == 0 && before != ch) skipBreak = true;
                    continue;
                }
                if (ch == FieldDelimiter) {
                    recordEmpty = false;
                    typeField();
                    ++recordSize;
                    continue;
                }
            }
            recordEmpty = false;
            fieldStarted = true;
            justClosedQuote = false;
            field.append(ch);
            ++recordSize;
            if (number.numeric) {
                if (ch == '+' || ch == '-') {
                    if (number.started) number.numeric = false;
                } else if (ch >= '0' && ch <= '9') {
                    number.started = true;
                } else if (ch == decimalSep) {
                    if (number.decimal) number.numeric = false;
                    number.decimal = true;
                    number.started = true;
                } else if (thousandSep != 0 && ch == thousandSep) {
                } else {
                    number.numeric = false;
                }
            }
        }
    }
    if (!recordEmpty) endRecord();
    if (pending > 0) isUtf8 = false;

    const qsizetype count = std::max({qsizetype(columns.size()), names.size(), descriptions.size()});
    QStringList entries;
    for (qsizetype c = 0; c < count; ++c) {
        QString type, length;
        if (!columns.isEmpty()) {
            const Column col = c < columns.size() ? columns[c] : Column{QStringLiteral("U"), 0};
            type = col.type.isEmpty() ? QStringLiteral("U") : col.type;
            length = QString::number(col.length);
        }
        entries << type + kPartSep + length + kPartSep + names.value(c) + kPartSep + descriptions.value(c);
    }
    result_ = entries.join(kEntrySep);
    ascii_ = isAscii && !bom_;
    utf8_ = bom_ || (isUtf8 && !isAscii);
    if (OnProgress) OnProgress(size, size);
    return true;
}
