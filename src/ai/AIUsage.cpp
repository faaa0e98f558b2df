/*
 * Writes AI usage as TAB-separated log lines and turns such lines back into rows for display.
 * FormatLine puts the fields in the order HeaderLine names them, and Summary and LogRows fetch
 * them by position, so a change of columns has to be made in these four together. AppendToLog
 * gives a new file its header, and ReadLogLines drops the first line in return. A number that is
 * missing or unreadable counts as 0 instead of making its line fail.
 */
#include "ai/AIUsage.h"

#include "core/KMiscNumbers.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/NumberFormat.h"

#include <QFile>
#include <QMap>

#include <cmath>

namespace AIUsage {

using namespace kv::rt;

QString HeaderLine() {
    return QStringLiteral("PROJECT\tDATE\tENGINE\tMODEL\tRULE\tPROMPT\tCOMPLETION\tTOKENS\tTIME\tESTIMATE\tCOST");
}

namespace {

// Fields of the log never carry the separators themselves.
QString Clean(QString s) {
    // A separator inside a field would shift the columns after it or split the entry in two, so
    // each becomes a blank.
    s.replace(u'\t', u' ');
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// A column past the end of a short line reads as empty text, which does not convert and gives 0,
// just like text that is no integer.
qint64 IntField(const QStringList& f, int i) {
    bool ok = false;
    const qint64 v = f.value(i).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

double FloatField(const QStringList& f, int i) {
    const QString t = f.value(i).trimmed();
    if (t.isEmpty()) return 0;
    const double v = KMisc::RobustStrToFloat(t);
    // NaN, infinity and the SysMiss marker would spoil the sums they are added to, so they count
    // as 0.
    return std::isfinite(v) && v != KMisc::SysMiss ? v : 0;
}

QString Tokens(qint64 n, const TFormatSettings& fs) { return FormatFloat(QStringLiteral("#,##0"), double(n), fs); }
QString Dollars(double d, const TFormatSettings& fs) {
    return QStringLiteral("$") + FormatFloat(QStringLiteral("#,##0.00"), d, fs);
}

}  // namespace

QString FormatLine(const TLogEntry& e, const TFormatSettings& fs) {
    // The readers rely on these positions: 0 project, 1 date, 2 engine, 3 model, 4 rule, 5 prompt,
    // 6 completion, 7 total, 8 seconds and 10 cost.
    const QStringList fields{Clean(e.project),
                             FloatToStr(e.date, fs),
                             Clean(e.engine),
                             Clean(e.model),
                             Clean(e.rule),
                             QString::number(e.prompt),
                             QString::number(e.completion),
                             QString::number(e.total),
                             FormatFloat(QStringLiteral("0.0"), e.seconds, fs),
                             QString::number(e.estimate),
                             FloatToStr(e.cost, fs)};
    return fields.join(u'\t');
}

bool AppendToLog(const QString& fileName, const TLogEntry& e, const TFormatSettings& fs, QString& error) {
    QFile file(fileName);
    // Has to be asked before the open, because opening for append creates a missing file.
    const bool isNew = !file.exists();
    // One open, one write, one close: other instances append to the same file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error = file.errorString();
        return false;
    }
    QByteArray bytes;
    if (isNew) bytes = HeaderLine().toUtf8() + "\r\n";
    bytes += FormatLine(e, fs).toUtf8() + "\r\n";
    // A partial count and the -1 of a failed write both differ from the full size, so both are
    // reported as errors.
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        return false;
    }
    return true;
}

QStringList ReadLogLines(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QString text = QString::fromUtf8(file.readAll());
    // Done before the split so that no carriage return stays on the last field of a line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // The first line is taken for the header without a look at its text.
    if (!lines.isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString TimeStr(double x, const TFormatSettings& fs) {
    const qint64 whole = qint64(std::floor(x));
    // Whole hours come off first, then whole minutes: 3725 gives h = 1, m = 125 / 60 = 2 and 5
    // seconds left over.
    const qint64 h = whole / 3600;
    const qint64 m = (whole - 3600 * h) / 60;
    const qint64 s = qint64(std::llround(x)) - 3600 * h - 60 * m;
    if (h > 0) return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(s);
    if (m > 0) return QStringLiteral("%1m %2s").arg(m).arg(s);
    return FormatFloat(QStringLiteral("0.0"), x, fs) + u's';
}

QList<QStringList> Summary(const QStringList& lines, const QString& project, const TFormatSettings& fs) {
    struct Group {
        QString text;
        qint64 prompt = 0, completion = 0, cents = 0;
        qint64 pPrompt = 0, pCompletion = 0, pCents = 0;
    };
    QMap<QString, Group> groups;  // by lower-cased text: sorted and told apart without case
    qint64 prompt = 0, completion = 0, pPrompt = 0, pCompletion = 0;
    double cost = 0, pCost = 0;
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        const QStringList f = line.split(u'\t');
        const qint64 p = IntField(f, 5), c = IntField(f, 6);
        const double d = FloatField(f, 10);
        // A model's cost is summed in cents rounded line by line, while the totals add the
        // unrounded dollars. Three lines of 0.004 therefore add 0 cents to the model but 0.012
        // dollars to the total.
        const qint64 cents = qint64(std::llround(d * 100));
        prompt += p;
        completion += c;
        cost += d;
        // The project has to match exactly, letter case included, unlike the model names grouped
        // below.
        const bool mine = f.value(0) == project;
        if (mine) {
            pPrompt += p;
            pCompletion += c;
            pCost += d;
        }
        const QString text = f.value(2) + QStringLiteral(" - ") + f.value(3);
        Group& g = groups[text.toLower()];
        // The spelling met first becomes the caption for later ones that differ only in case.
        if (g.text.isEmpty()) g.text = text;
        g.prompt += p;
        g.completion += c;
        g.cents += cents;
        if (mine) {
            g.pPrompt += p;
            g.pCompletion += c;
            g.pCents += cents;
        }
    }
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("OVERALL"), QString(), Tokens(prompt, fs), Tokens(completion, fs),
                        Tokens(prompt + completion, fs), Dollars(cost, fs)};
    for (const Group& g : groups)
        rows << QStringList{QString(), g.text, Tokens(g.prompt, fs), Tokens(g.completion, fs),
                            Tokens(g.prompt + g.completion, fs), Dollars(g.cents / 100.0, fs)};
    // An empty row of the same six columns separates the overall part from the project part.
    rows << QStringList{QString(), QString(), QString(), QString(), QString(), QString()};
    rows << QStringList{QStringLiteral("PROJECT"), QString(), Tokens(pPrompt, fs), Tokens(pCompletion, fs),
                        Tokens(pPrompt + pCompletion, fs), Dollars(pCost, fs)};
    for (const Group& g : groups)
        if (g.pPrompt > 0)
            rows << QStringList{QString(), g.text, Tokens(g.pPrompt, fs), Tokens(g.pCompletion, fs),
                                Tokens(g.pPrompt + g.pCompletion, fs), Dollars(g.pCents / 100.0, fs)};
    return rows;
}

QList<QStringList> LogRows(const QStringList& lines, const QString& project, bool full, const TFormatSettings& fs) {
    QList<QStringList> rows;
    for (const QString& line : lines) {
        if (line.isEmpty()) continue;
        const QStringList f = line.split(u'\t');
        if (!full && f.value(0) != project) continue;
        // A date of 0 stands for a missing one and leaves its cell empty.
        const double date = FloatField(f, 1);
        // Durations from 360000 seconds, which is 100 hours, are shown as an empty cell.
        const double seconds = FloatField(f, 8);
        // Kept as text to tell a missing cost, shown as an empty cell, from a recorded 0, shown as
        // an amount.
        const QString costText = f.value(10).trimmed();
        rows << QStringList{f.value(0),
                            date != 0 ? DateTimeToStr(date, fs) : QString(),
                            f.value(2),
                            f.value(3),
                            f.value(4),
                            Tokens(IntField(f, 5), fs),
                            Tokens(IntField(f, 6), fs),
                            Tokens(IntField(f, 7), fs),
                            seconds >= 360000 ? QString() : TimeStr(seconds, fs),
                            costText.isEmpty() ? QString() : Dollars(FloatField(f, 10), fs)};
    }
    return rows;
}

}  // namespace AIUsage
