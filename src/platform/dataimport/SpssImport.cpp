#include "platform/dataimport/SpssImport.h"

#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "platform/dataimport/DataFileImport.h"
#include "platform/dataimport/ForeignVariables.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"
#include "platform/runtime/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTime>

#include <readstat.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kv::dataimport {

namespace {

struct SpssVariable {
    QString name, label, format, labelSet;
    bool isString = false;
    std::vector<double> missing;  // declared missing values (each end of a range)
    std::vector<double> numbers;  // NaN for system-missing
    std::vector<QString> texts;
};

struct SpssFile {
    std::vector<SpssVariable> vars;
    QMap<QString, std::vector<std::pair<double, QString>>> labelSets;
    qint64 rows = 0;
    qint64 rowsAnnounced = 0;
    QString error;
    const std::function<bool(const QString&, double)>* progress = nullptr;
    QElapsedTimer timer;
    bool stopped = false;
    QString displayName;
};

QString utf8(const char* s) {
    return s ? QString::fromUtf8(s) : QString();
}

int onMetadata(readstat_metadata_t* m, void* ctx) {
    auto* f = static_cast<SpssFile*>(ctx);
    f->rowsAnnounced = readstat_get_row_count(m);
    return READSTAT_HANDLER_OK;
}

int onVariable(int index, readstat_variable_t* v, const char* valLabels, void* ctx) {
    auto* f = static_cast<SpssFile*>(ctx);
    if (index != int(f->vars.size())) return READSTAT_HANDLER_ABORT;
    SpssVariable sv;
    sv.name = utf8(readstat_variable_get_name(v));
    sv.label = utf8(readstat_variable_get_label(v));
    sv.format = utf8(readstat_variable_get_format(v)).toUpper();
    sv.labelSet = utf8(valLabels);
    sv.isString = readstat_variable_get_type_class(v) == READSTAT_TYPE_CLASS_STRING;
    if (!sv.isString) {
        for (int i = 0; i < readstat_variable_get_missing_ranges_count(v); ++i) {
            const double lo = readstat_double_value(readstat_variable_get_missing_range_lo(v, i));
            const double hi = readstat_double_value(readstat_variable_get_missing_range_hi(v, i));
            sv.missing.push_back(lo);
            if (hi != lo) sv.missing.push_back(hi);
        }
    }
    f->vars.push_back(std::move(sv));
    return READSTAT_HANDLER_OK;
}

int onValue(int obs, readstat_variable_t* v, readstat_value_t value, void* ctx) {
    auto* f = static_cast<SpssFile*>(ctx);
    const int index = readstat_variable_get_index(v);
    if (index < 0 || index >= int(f->vars.size())) return READSTAT_HANDLER_ABORT;
    SpssVariable& sv = f->vars[size_t(index)];
    if (sv.isString) {
        sv.texts.push_back(utf8(readstat_string_value(value)));
    } else {
        sv.numbers.push_back(readstat_value_is_system_missing(value) ? std::numeric_limits<double>::quiet_NaN()
                                                                     : readstat_double_value(value));
    }
    if (index == int(f->vars.size()) - 1) {
        f->rows = obs + 1;
        if (f->progress && *f->progress && f->timer.elapsed() >= 500) {
            f->timer.restart();
            const double pct = f->rowsAnnounced > 0 ? 50.0 * double(f->rows) / double(f->rowsAnnounced) : 0.0;
            if ((*f->progress)(QStringLiteral("Reading %1").arg(f->displayName), pct)) {
                f->stopped = true;
                return READSTAT_HANDLER_ABORT;
            }
        }
    }
    return READSTAT_HANDLER_OK;
}

int onValueLabel(const char* set, readstat_value_t value, const char* label, void* ctx) {
    auto* f = static_cast<SpssFile*>(ctx);
    const readstat_type_t t = readstat_value_type(value);
    if (t == READSTAT_TYPE_STRING) return READSTAT_HANDLER_OK;  // string variables keep no labels
    if (readstat_value_is_system_missing(value)) return READSTAT_HANDLER_OK;
    f->labelSets[utf8(set)].emplace_back(readstat_double_value(value), utf8(label));
    return READSTAT_HANDLER_OK;
}

void onError(const char* message, void* ctx) {
    auto* f = static_cast<SpssFile*>(ctx);
    if (f->error.isEmpty()) f->error = utf8(message).trimmed();
}

enum class Kind { Integer, Number, Date, DateTime, Text, Document };

bool startsWithAny(const QString& s, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (s.startsWith(QLatin1String(p))) return true;
    return false;
}

int formatDecimals(const QString& format) {
    const qsizetype dot = format.indexOf(u'.');
    return dot < 0 ? 0 : std::min(15, format.mid(dot + 1).toInt());
}

// Seconds from the start of the Gregorian calendar (14 October 1582), as SPSS keeps dates.
QDateTime spssDateTime(double seconds) {
    static const QDateTime origin(QDate(1582, 10, 14), QTime(0, 0), Qt::UTC);
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    const QDateTime t = origin.addMSecs(ms);
    return QDateTime(t.date(), t.time());
}

QString numberText(double v) {
    return QString::number(v, 'g', 15);
}

}  // namespace

SpssImportResult ImportSpssFile(const QString& savFile, const QString& tableFile,
                                const std::function<bool(const QString&, double)>& progress, int textLimit,
                                const QString& stringType) {
    SpssImportResult r;
    SpssFile f;
    f.progress = &progress;
    f.displayName = QFileInfo(savFile).fileName();
    f.timer.start();
    if (!QFileInfo::exists(savFile)) {
        r.error = QStringLiteral("Cannot open %1").arg(savFile);
        return r;
    }
    {
        std::unique_ptr<readstat_parser_t, void (*)(readstat_parser_t*)> parser(readstat_parser_init(),
                                                                                 readstat_parser_free);
        readstat_set_metadata_handler(parser.get(), onMetadata);
        readstat_set_variable_handler(parser.get(), onVariable);
        readstat_set_value_handler(parser.get(), onValue);
        readstat_set_value_label_handler(parser.get(), onValueLabel);
        readstat_set_error_handler(parser.get(), onError);
        const readstat_error_t e = readstat_parse_sav(parser.get(), QFile::encodeName(savFile).constData(), &f);
        if (f.stopped) {
            r.stopped = true;
            return r;
        }
        if (e != READSTAT_OK) {
            r.error = QStringLiteral("%1 is not a readable SPSS file: %2")
                          .arg(f.displayName, f.error.isEmpty() ? utf8(readstat_error_message(e)) : f.error);
            return r;
        }
    }
    if (f.vars.empty()) {
        r.error = QStringLiteral("%1 holds no variables").arg(f.displayName);
        return r;
    }
    if (f.vars.size() + 1 > size_t(kv::dbf::kMaxFields)) {
        r.error = QStringLiteral("Too many variables - maximum 2030");
        return r;
    }
    const qint64 rows = f.rows;
    for (const SpssVariable& v : f.vars)
        if ((v.isString ? qint64(v.texts.size()) : qint64(v.numbers.size())) != rows) {
            r.error = QStringLiteral("%1 is damaged: its cases are incomplete").arg(f.displayName);
            return r;
        }

    // Field types.
    QStringList titles;
    for (const SpssVariable& v : f.vars) titles << v.name;
    r.names = VariableNamesFromTitles(titles);
    std::vector<Kind> kinds;
    std::vector<int> widths, decimals;
    QString list = QStringLiteral("R3C_N0,C,12,0,NULL;");
    for (size_t i = 0; i < f.vars.size(); ++i) {
        const SpssVariable& v = f.vars[i];
        Kind k;
        int width = 1, dec = 0;
        if (v.isString) {
            for (const QString& t : v.texts) width = std::max(width, int(t.size()));
            k = width > textLimit ? Kind::Document : Kind::Text;
        } else if (startsWithAny(v.format, {"DATETIME", "YMDHMS"})) {
            k = Kind::DateTime;
        } else if (startsWithAny(v.format, {"DATE", "ADATE", "EDATE", "JDATE", "SDATE"})) {
            k = Kind::Date;
        } else {
            bool whole = true;
            for (double d : v.numbers)
                if (!std::isnan(d) && (d != std::floor(d) || std::fabs(d) > 2147483647.0)) whole = false;
            dec = formatDecimals(v.format);
            k = whole && dec == 0 ? Kind::Integer : Kind::Number;
        }
        kinds.push_back(k);
        widths.push_back(width);
        decimals.push_back(dec);
        const QString& n = r.names[int(i)];
        switch (k) {
            case Kind::Integer: list += n + QStringLiteral(",I,4,0,NULL;"); break;
            case Kind::Number: list += n + QStringLiteral(",DOUBLE,10,%1,NULL;").arg(dec); break;
            case Kind::Date: list += n + QStringLiteral(",D,10,0,NULL;"); break;
            case Kind::DateTime: list += n + QStringLiteral(",TIMESTAMP,10,0,NULL;"); break;
            case Kind::Document: list += n + QStringLiteral(",BINARY,10,0;"); break;
            case Kind::Text: list += n + u',' + stringType + QStringLiteral(",%1,0,NULL;").arg(width); break;
        }
    }

    const QFileInfo target(tableFile);
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.import-XXXXXX"));
    if (!work.isValid()) {
        r.error = QStringLiteral("Cannot write in %1").arg(target.absolutePath());
        return r;
    }
    const QString tmpTable = work.filePath(target.fileName());
    try {
        kv::dbf::DbfTable::createTable(tmpTable, list);
        std::unique_ptr<kv::dbf::DbfFile> file = kv::dbf::DbfFile::open(tmpTable, false);
        std::vector<const kv::dbf::DbfField*> fields;
        for (int i : file->visible()) fields.push_back(&file->fields()[size_t(i)]);
        const QByteArray blank = file->blankRecord();
        // Records go to the file in batches; the table takes its name only when complete.
        QByteArray batch;
        const auto flushBatch = [&] {
            file->appendRecords(batch);
            batch.resize(0);  // keeps its room for the next batch
        };
        QElapsedTimer timer;
        timer.start();
        for (qint64 row = 0; row < rows; ++row) {
            QByteArray rec = blank;
            file->setText(rec, *fields[0], KMisc::RandomKey());
            for (size_t c = 0; c < f.vars.size(); ++c) {
                const SpssVariable& v = f.vars[c];
                const kv::dbf::DbfField& fd = *fields[c + 1];
                if (v.isString) {
                    const QString& t = v.texts[size_t(row)];
                    if (t.isEmpty()) continue;
                    if (kinds[c] == Kind::Document)
                        file->setBytes(rec, fd, PlainTextToRtf(t));
                    else
                        file->setText(rec, fd, t);
                    continue;
                }
                const double d = v.numbers[size_t(row)];
                if (std::isnan(d)) continue;
                switch (kinds[c]) {
                    case Kind::Integer: file->setInteger(rec, fd, qint64(d)); break;
                    case Kind::Number: file->setNumber(rec, fd, d); break;
                    case Kind::Date: file->setDate(rec, fd, spssDateTime(d).date()); break;
                    case Kind::DateTime: file->setDateTime(rec, fd, spssDateTime(d)); break;
                    default: break;
                }
            }
            batch += rec;
            if (batch.size() >= (1 << 20)) flushBatch();
            if (progress && timer.elapsed() >= 500) {
                timer.restart();
                if (progress(QStringLiteral("Importing %1").arg(f.displayName), 50.0 + 50.0 * double(row) / double(rows))) {
                    r.stopped = true;
                    return r;
                }
            }
        }
        flushBatch();
        file->flush();
        file.reset();

        // Descriptions, declared missing values and value labels.
        ForeignVariables scope(tmpTable);
        for (size_t c = 0; c < f.vars.size(); ++c) {
            const SpssVariable& v = f.vars[c];
            KMisc::VariableInfo* info = KMisc::GetVar(r.names[int(c)]);
            if (!info) continue;
            info->Description = v.label.left(255);
            if (kinds[c] == Kind::Document) info->Decimal = 1;
            if (kinds[c] == Kind::Number) info->Decimal = quint8(decimals[c]);
            QString* missingSlots[] = {&info->Missing1, &info->Missing2, &info->Missing3};
            for (size_t m = 0; m < v.missing.size() && m < 3; ++m) *missingSlots[m] = numberText(v.missing[m]).left(20);
            if (v.isString || v.labelSet.isEmpty() || kinds[c] == Kind::Date || kinds[c] == Kind::DateTime) continue;
            for (const auto& [value, label] : f.labelSets.value(v.labelSet))
                info->ValueLabel << numberText(value) + QStringLiteral(" = '") + label + u'\'';
        }
        scope.save();
    } catch (const EDatabaseError& e) {
        r.error = e.Message();
        return r;
    } catch (const kv::rt::Exception& e) {
        r.error = e.Message();
        return r;
    }
    if (!MoveTableInPlace(tmpTable, tableFile, r.error)) return r;
    r.records = rows;
    r.ok = true;
    return r;
}

}  // namespace kv::dataimport
