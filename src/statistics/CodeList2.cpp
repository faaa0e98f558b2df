/*
 * Builds the frequency table by laying out a header row and one row per listed code, adding to the
 * cells while the source walks the cases, and turning counts into percentages once the walk has
 * fixed the denominators. The cells' text is the only store for per-code figures, and a hash from
 * case-folded code to row number ties codings to rows. Row order and the folded spelling must
 * therefore hold for the whole pass. The remaining functions compose or take apart the texts that
 * go with a search.
 */
#include "statistics/CodeList2.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>
#include <cstdio>

#include "core/KMiscText.h"

namespace CodeList2 {

FreqSource::~FreqSource() = default;

// The order must follow TColumn: RunCodeFrequency cuts this list to its first 7, 9 or 11 titles
// and fills the cells by enum value.
QStringList Headers() {
    return {QStringLiteral("Category"), QStringLiteral("Code"),     QStringLiteral("Description"),
            QStringLiteral("Count"),    QStringLiteral("% Codes"),  QStringLiteral("Cases"),
            QStringLiteral("% Cases"),  QStringLiteral("Nb Words"), QStringLiteral("% Words"),
            QStringLiteral("k-Pixels"), QStringLiteral("% Image")};
}

// One decimal with the C library's rounding, which takes an exact half to the even neighbour.
QString fixed1(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return QString::fromLatin1(buffer);
}

QString Percent(double value, double total) {
    if (total <= 0) return {};
    return fixed1(value / total * 100.0) + u'%';
}

namespace {

// Cells hold numbers as the grid shows them: whole counts plainly, areas and words with one
// decimal when they have a fraction.
double cellNumber(const QString& text) { return text.isEmpty() ? 0 : text.toDouble(); }

QString countText(double v) {
    if (v == std::trunc(v)) return QString::number(qint64(v));
    return fixed1(v);
}

// The cell itself is the running total, with an empty one counting as 0. A fraction is carried on
// at one decimal: "2" plus 0.25 is stored as "2.2".
void add(QString& cell, double v) { cell = countText(cellNumber(cell) + v); }

}  // namespace

FreqResult RunCodeFrequency(const FreqOptions& o, FreqSource& src) {
    FreqResult r;
    for (const QString& v : o.docVars) {
        if (src.isImageVar(v))
            r.anyGraphic = true;
        else
            r.anyText = true;
    }
    int columns = 7;
    if (o.coverage) columns = r.anyGraphic ? 11 : 9;
    const QStringList headers = Headers().mid(0, columns);
    r.grid.append(headers);
    QHash<QString, int> rowOf;
    for (const CodeRow& row : o.rows) {
        QStringList cells(columns);
        cells[colCategory] = row.category;
        cells[colCode] = row.code;
        cells[colDescription] = row.description;
        r.grid.append(cells);
        // When two rows differ only in case, the first one receives the figures and the later one
        // stays blank.
        const QString key = row.code.toCaseFolded();
        if (!rowOf.contains(key)) rowOf.insert(key, int(r.grid.size()) - 1);
    }
    QVector<bool> isImage;
    for (const QString& v : o.docVars) isImage.append(src.isImageVar(v));

    QElapsedTimer since;
    since.start();
    src.walk([&](int index, int count) {
        // Returning true moves on to the next case; returning false would end the walk. A filtered
        // case is left before it counts, so it does not weigh in "% Cases".
        if (!src.inGridView()) return true;
        ++r.cases;
        if (o.progress && since.elapsed() >= 100) {
            since.restart();
            o.progress(count > 0 ? int(std::lround((index + 1) * 100.0 / count)) : 0);
        }
        // Shared by the variables of one case: a code met three times in two documents adds 3 to
        // Count but 1 to Cases.
        QSet<QString> seen;
        try {
            for (int i = 0; i < o.docVars.size(); ++i) {
                const FreqDocument d = src.document(o.docVars[i], isImage[i], o.coverage);
                if (d.isImage) {
                    r.pixels += d.imageK;
                } else if (d.hasBookmarks && o.coverage) {
                    r.words += d.words;
                }
                for (const QString& name : d.codings) {
                    // Counted before the look-up, so codings of unlisted codes enlarge the "%
                    // Codes" denominator and the column may add up to less than 100.
                    r.codings += 1;
                    const int colon = int(name.indexOf(u':'));
                    const QString code = (colon < 0 ? name : name.left(colon)).toCaseFolded();
                    const auto it = rowOf.constFind(code);
                    if (it == rowOf.constEnd()) continue;
                    QStringList& row = r.grid[it.value()];
                    add(row[colCount], 1);
                    if (!seen.contains(code)) {
                        seen.insert(code);
                        add(row[colCases], 1);
                    }
                }
                if (!o.coverage) continue;
                // Runs over the listed codes, not the covered ones; a code without coverage yields
                // 0 and its cell is left empty instead of showing "0".
                for (auto it = rowOf.constBegin(); it != rowOf.constEnd(); ++it) {
                    QStringList& row = r.grid[it.value()];
                    if (d.isImage) {
                        const double k = d.codePixels.value(it.key());
                        if (k > 0 && columns > colPixels) add(row[colPixels], k);
                    } else {
                        const double w = d.coveredWords.value(it.key());
                        if (w > 0) add(row[colWords], w);
                    }
                }
            }
        } catch (const std::exception&) {
            // A damaged document skips the rest of its case; the pass goes on.
            ++r.errors;
        }
        return true;
    });

    for (int i = 1; i < r.grid.size(); ++i) {
        QStringList& row = r.grid[i];
        // A code that was not met keeps its percentages blank too. One with codings but no covered
        // words shows "0.0%" as long as some words were searched.
        if (row[colCount].isEmpty()) continue;
        row[colPctCodes] = Percent(cellNumber(row[colCount]), r.codings);
        row[colPctCases] = Percent(cellNumber(row[colCases]), r.cases);
        if (!o.coverage) continue;
        if (r.words > 0) row[colPctWords] = Percent(cellNumber(row[colWords]), r.words);
        if (r.pixels > 0 && columns > colPctImage) row[colPctImage] = Percent(cellNumber(row[colPixels]), r.pixels);
    }
    return r;
}

QString CVInfo(const QString& memoListText, const QString& codesText, bool coverage) {
    return KMisc::Bold(QStringLiteral("Search in:")) + u' ' + memoListText + QStringLiteral("\r\n") +
           KMisc::Bold(QStringLiteral("Codes:")) + u' ' + codesText + QStringLiteral("\r\n") +
           KMisc::Bold(QStringLiteral("Coverage")) + QStringLiteral("L ") + KMisc::YesNo(coverage);
}

QString LoggedMemoList(const QStringList& optionLines) {
    if (optionLines.isEmpty()) return {};
    const QString& first = optionLines.first();
    const int at = int(first.indexOf(u'['));
    return at < 0 ? QString() : first.mid(at);
}

QString RetrievalCodes(const QStringList& rowCodes, const std::function<QString(const QString&)>& expand) {
    QString text;
    // Each code brings a leading ";", and the first of them is then overwritten by the bracket:
    // ";Fear;Joy" becomes ";Fear;Joy]" and then "[Fear;Joy]".
    for (const QString& code : rowCodes) text += u';' + (expand ? expand(code) : code);
    if (text.isEmpty()) return {};
    text += u']';
    text[0] = u'[';
    return text;
}

}  // namespace CodeList2
