/*
 * Reads an SPSS file whole into memory through readstat's callbacks and then writes it out as a
 * new table. The handlers share one SpssFile as their context, in which each variable collects its
 * own column of values. ImportSpssFile next derives field names and kinds from the columns,
 * appends one record per case to a staged table, saves the variable descriptions and moves the
 * table to its final name last. Failures and a stop by the user come back in SpssImportResult.
 * Reading takes the first half of the progress percentage and appending the second.
 */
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

// One variable with its whole column. Either texts or numbers is filled, as isString says, with
// one entry per case, so that the case number is the index.
struct SpssVariable {
    QString name, label, format, labelSet;
    bool isString = false;
    std::vector<double> missing;  // declared missing values (each end of a range)
    std::vector<double> numbers;  // NaN for system-missing
    std::vector<QString> texts;
};

struct SpssFile {
    std::vector<SpssVariable> vars;
    // Label sets are kept by name because several variables may refer to the same one through
    // labelSet.
    QMap<QString, std::vector<std::pair<double, QString>>> labelSets;
    qint64 rows = 0;
    // The count from the file's header serves the progress percentage alone; rows, counted while
    // reading, decides how many records are written.
    qint64 rowsAnnounced = 0;
    QString error;
    // Borrowed from the caller of ImportSpssFile and not owned; it has to stay alive while the
    // file is parsed.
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
    // onValue finds a variable by its index, so the variables have to arrive as 0, 1, 2 without a
    // gap; otherwise the parse is aborted.
    if (index != int(f->vars.size())) return READSTAT_HANDLER_ABORT;
    SpssVariable sv;
    sv.name = utf8(readstat_variable_get_name(v));
    sv.label = utf8(readstat_variable_get_label(v));
    // Upper case here lets layoutFields compare with upper-case prefixes.
    sv.format = utf8(readstat_variable_get_format(v)).toUpper();
    sv.labelSet = utf8(valLabels);
    sv.isString = readstat_variable_get_type_class(v) == READSTAT_TYPE_CLASS_STRING;
    if (!sv.isString) {
        for (int i = 0; i < readstat_variable_get_missing_ranges_count(v); ++i) {
            const double lo = readstat_double_value(readstat_variable_get_missing_range_lo(v, i));
            const double hi = readstat_double_value(readstat_variable_get_missing_range_hi(v, i));
            sv.missing.push_back(lo);
            // A single missing value arrives as a range with equal ends and is stored once; a
            // range from 97 to 99 stores 97 and 99.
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
        // NaN keeps the column's length in step with the cases, and appendCases later recognises
        // it and leaves the field unset.
        sv.numbers.push_back(readstat_value_is_system_missing(value) ? std::numeric_limits<double>::quiet_NaN()
                                                                     : readstat_double_value(value));
    }
    // The last variable's value completes a case. obs counts from zero, so obs 9 means that 10
    // cases are in.
    if (index == int(f->vars.size()) - 1) {
        f->rows = obs + 1;
        // The pointer is tested first and then the function it points to, because calling an empty
        // std::function throws.
        if (f->progress && *f->progress && f->timer.elapsed() >= 500) {
            f->timer.restart();
            // With 300 of 1200 cases read this gives 12.5. If the header announced no usable
            // count, the percentage stays at 0.
            const double pct = f->rowsAnnounced > 0 ? 50.0 * double(f->rows) / double(f->rowsAnnounced) : 0.0;
            if ((*f->progress)(QStringLiteral("Reading %1").arg(f->displayName), pct)) {
                // The flag tells readSavFile that the abort was the user's wish, as readstat
                // reports it with an error code like other failures.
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
    // The first message is kept and later ones are ignored; readSavFile prefers it to the
    // library's general text for the error code.
    if (f->error.isEmpty()) f->error = utf8(message).trimmed();
}

enum class Kind { Integer, Number, Date, DateTime, Text, Document };

bool startsWithAny(const QString& s, std::initializer_list<const char*> prefixes) {
    for (const char* p : prefixes)
        if (s.startsWith(QLatin1String(p))) return true;
    return false;
}

// "F8.2" gives 2 and "F8" gives 0. Text after the dot that is not a number also gives 0, and
// anything above 15 is cut to 15.
int formatDecimals(const QString& format) {
    const qsizetype dot = format.indexOf(u'.');
    return dot < 0 ? 0 : std::min(15, format.mid(dot + 1).toInt());
}

// Seconds from the start of the Gregorian calendar (14 October 1582), as SPSS keeps dates.
QDateTime spssDateTime(double seconds) {
    // Counting in UTC keeps changes of daylight saving time out of the sum: 86400 seconds give
    // midnight of 15 October 1582.
    static const QDateTime origin(QDate(1582, 10, 14), QTime(0, 0), Qt::UTC);
    const qint64 ms = qint64(std::llround(seconds * 1000.0));
    const QDateTime t = origin.addMSecs(ms);
    // The result is rebuilt from the bare date and time, so it shows the same clock reading
    // without being marked as UTC.
    return QDateTime(t.date(), t.time());
}

// Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 reads 0.3.
QString numberText(double v) {
    return QString::number(v, 'g', 15);
}

// The SPSS file read whole into F; false, with R saying why, when it cannot be imported.
bool readSavFile(const QString& savFile, SpssFile& f, SpssImportResult& r) {
    if (!QFileInfo::exists(savFile)) {
        r.error = QStringLiteral("Cannot open %1").arg(savFile);
        return false;
    }
    {
        // The deleter frees the parser on every way out of this block, the early returns included.
        std::unique_ptr<readstat_parser_t, void (*)(readstat_parser_t*)> parser(readstat_parser_init(),
                                                                                 readstat_parser_free);
        readstat_set_metadata_handler(parser.get(), onMetadata);
        readstat_set_variable_handler(parser.get(), onVariable);
        readstat_set_value_handler(parser.get(), onValue);
        readstat_set_value_label_handler(parser.get(), onValueLabel);
        readstat_set_error_handler(parser.get(), onError);
        const readstat_error_t e = readstat_parse_sav(parser.get(), QFile::encodeName(savFile).constData(), &f);
        // This test comes before the one for the error code, or a stop by the user would be
        // reported as an unreadable file.
        if (f.stopped) {
            r.stopped = true;
            return false;
        }
        if (e != READSTAT_OK) {
            r.error = QStringLiteral("%1 is not a readable SPSS file: %2")
                          .arg(f.displayName, f.error.isEmpty() ? utf8(readstat_error_message(e)) : f.error);
            return false;
        }
    }
    if (f.vars.empty()) {
        r.error = QStringLiteral("%1 holds no variables").arg(f.displayName);
        return false;
    }
    // The extra one is the case id field, which stands before the variables.
    if (f.vars.size() + 1 > size_t(kv::dbf::kMaxFields)) {
        r.error = QStringLiteral("Too many variables - maximum 2030");
        return false;
    }
    // appendCases indexes each column by case without checking, so all lengths have to equal rows.
    // If a file of five variables ends after the third value of case 10, rows is 9 while three
    // columns hold 10 entries, and the file is refused.
    for (const SpssVariable& v : f.vars)
        if ((v.isString ? qint64(v.texts.size()) : qint64(v.numbers.size())) != f.rows) {
            r.error = QStringLiteral("%1 is damaged: its cases are incomplete").arg(f.displayName);
            return false;
        }
    return true;
}

// The kind of field each variable becomes, and the field list of the new table.
struct SpssLayout {
    // kinds and decimals run parallel to SpssFile::vars. The field list has the case id in front,
    // so variable i is field i + 1.
    std::vector<Kind> kinds;
    std::vector<int> decimals;
    QString list = QStringLiteral("R3C_N0,C,12,0,NULL;");
};

SpssLayout layoutFields(const SpssFile& f, const QStringList& names, int textLimit, const QString& stringType) {
    SpssLayout layout;
    for (size_t i = 0; i < f.vars.size(); ++i) {
        const SpssVariable& v = f.vars[i];
        Kind k;
        // Starting at 1 gives a string variable whose values are all empty a field of width 1
        // instead of 0.
        int width = 1, dec = 0;
        if (v.isString) {
            for (const QString& t : v.texts) width = std::max(width, int(t.size()));
            // With a limit of 127, a longest value of 127 characters still makes a text field and
            // one of 128 makes a document.
            k = width > textLimit ? Kind::Document : Kind::Text;
        } else if (startsWithAny(v.format, {"DATETIME", "YMDHMS"})) {
            // The time-stamp formats are tested before the dates because "DATETIME20" also begins
            // with "DATE".
            k = Kind::DateTime;
        } else if (startsWithAny(v.format, {"DATE", "ADATE", "EDATE", "JDATE", "SDATE"})) {
            k = Kind::Date;
        } else {
            // Missing values do not count against whole numbers, so a column with nothing else
            // stays whole. Values 3 and 7 under "F8.0" make an integer field; under "F8.2" they
            // make a double with 2 decimals, and a 3.5 under "F8.0" makes a double with none.
            bool whole = true;
            for (double d : v.numbers)
                if (!std::isnan(d) && (d != std::floor(d) || std::fabs(d) > 2147483647.0)) whole = false;
            dec = formatDecimals(v.format);
            k = whole && dec == 0 ? Kind::Integer : Kind::Number;
        }
        layout.kinds.push_back(k);
        layout.decimals.push_back(dec);
        const QString& n = names[int(i)];
        QString& list = layout.list;
        // Each entry reads name, type, width, decimals and options, closed by a semicolon, as in
        // "AGE,I,4,0,NULL;".
        switch (k) {
            case Kind::Integer: list += n + QStringLiteral(",I,4,0,NULL;"); break;
            case Kind::Number: list += n + QStringLiteral(",DOUBLE,10,%1,NULL;").arg(dec); break;
            case Kind::Date: list += n + QStringLiteral(",D,10,0,NULL;"); break;
            case Kind::DateTime: list += n + QStringLiteral(",TIMESTAMP,10,0,NULL;"); break;
            case Kind::Document: list += n + QStringLiteral(",BINARY,10,0;"); break;
            case Kind::Text: list += n + u',' + stringType + QStringLiteral(",%1,0,NULL;").arg(width); break;
        }
    }
    return layout;
}

// Appends every case to the staged table; false when the user stopped the import.
bool appendCases(StagedTable& staged, const SpssFile& f, const SpssLayout& layout,
                 const std::function<bool(const QString&, double)>& progress) {
    kv::dbf::DbfFile* file = &staged.file();
    const std::vector<const kv::dbf::DbfField*>& fields = staged.fields();
    const QByteArray& blank = staged.blank();
    const qint64 rows = f.rows;
    QElapsedTimer timer;
    timer.start();
    for (qint64 row = 0; row < rows; ++row) {
        // Every record starts as a copy of the blank one, so a value skipped below keeps the
        // blank's content and nothing carries over from the case before.
        QByteArray rec = blank;
        file->setText(rec, *fields[0], KMisc::RandomKey());
        for (size_t c = 0; c < f.vars.size(); ++c) {
            const SpssVariable& v = f.vars[c];
            // The shift by one steps over the case id in field 0.
            const kv::dbf::DbfField& fd = *fields[c + 1];
            if (v.isString) {
                const QString& t = v.texts[size_t(row)];
                if (t.isEmpty()) continue;
                if (layout.kinds[c] == Kind::Document)
                    file->setBytes(rec, fd, PlainTextToRtf(t));
                else
                    file->setText(rec, fd, t);
                continue;
            }
            const double d = v.numbers[size_t(row)];
            if (std::isnan(d)) continue;
            switch (layout.kinds[c]) {
                // The cast loses nothing, since layoutFields picks this kind only for whole values
                // within 32 bits.
                case Kind::Integer: file->setInteger(rec, fd, qint64(d)); break;
                case Kind::Number: file->setNumber(rec, fd, d); break;
                case Kind::Date: file->setDate(rec, fd, spssDateTime(d).date()); break;
                case Kind::DateTime: file->setDateTime(rec, fd, spssDateTime(d)); break;
                default: break;
            }
        }
        staged.append(rec);
        if (progress && timer.elapsed() >= 500) {
            timer.restart();
            // The second half of the scale: case 300 of 1200 reports 62.5. Inside the loop rows is
            // at least 1, so the division is sound.
            if (progress(QStringLiteral("Importing %1").arg(f.displayName), 50.0 + 50.0 * double(row) / double(rows)))
                return false;
        }
    }
    return true;
}

// Descriptions, declared missing values and value labels of the new variables.
void describeVariables(const SpssFile& f, const SpssLayout& layout, const QStringList& names) {
    for (size_t c = 0; c < f.vars.size(); ++c) {
        const SpssVariable& v = f.vars[c];
        KMisc::VariableInfo* info = KMisc::GetVar(names[int(c)]);
        if (!info) continue;
        info->Description = v.label.left(255);
        const Kind kind = layout.kinds[c];
        if (kind == Kind::Document) info->Decimal = 1;
        if (kind == Kind::Number) info->Decimal = quint8(layout.decimals[c]);
        QString* missingSlots[] = {&info->Missing1, &info->Missing2, &info->Missing3};
        // There are three slots, and a range takes two of them, so a range and one single value
        // fill them all; further values are left out.
        for (size_t m = 0; m < v.missing.size() && m < 3; ++m) *missingSlots[m] = numberText(v.missing[m]).left(20);
        // The description and missing values above still apply to these variables; just the value
        // labels are skipped.
        if (v.isString || v.labelSet.isEmpty() || kind == Kind::Date || kind == Kind::DateTime) continue;
        // Each label becomes one line such as 1 = 'Yes'.
        for (const auto& [value, label] : f.labelSets.value(v.labelSet))
            info->ValueLabel << numberText(value) + QStringLiteral(" = '") + label + u'\'';
    }
}

}  // namespace

SpssImportResult ImportSpssFile(const QString& savFile, const QString& tableFile,
                                const std::function<bool(const QString&, double)>& progress, int textLimit,
                                const QString& stringType) {
    SpssImportResult r;
    SpssFile f;
    f.progress = &progress;
    f.displayName = QFileInfo(savFile).fileName();
    // The timer has to run before parsing starts, because onValue asks it for the elapsed time.
    f.timer.start();
    if (!readSavFile(savFile, f, r)) return r;

    QStringList titles;
    for (const SpssVariable& v : f.vars) titles << v.name;
    r.names = VariableNamesFromTitles(titles);
    const SpssLayout layout = layoutFields(f, r.names, textLimit, stringType);

    StagedTable staged;
    if (!staged.begin(tableFile, r.error)) return r;
    try {
        staged.create(layout.list);
        if (!appendCases(staged, f, layout, progress)) {
            r.stopped = true;
            return r;
        }
        // The table is closed before its variables are opened under the temporary name; they are
        // described and saved before moveInPlace, so the final name appears with a complete table.
        staged.close();
        ForeignVariables scope(staged.temporaryTable());
        describeVariables(f, layout, r.names);
        scope.save();
    } catch (const EDatabaseError& e) {
        r.error = e.Message();
        return r;
    } catch (const kv::rt::Exception& e) {
        r.error = e.Message();
        return r;
    }
    if (!staged.moveInPlace(r.error)) return r;
    // Set after the move has succeeded; each earlier return leaves ok false.
    r.records = f.rows;
    r.ok = true;
    return r;
}

}  // namespace kv::dataimport
