/*
 * Builds a table with one row per case and writes it as CSV text, along with a small JSON
 * description pointing to the CSV. BuildTable walks the source once; for each case it gathers the
 * chosen documents, CaseValues reduces them to one number per chosen code and CodeCells turns
 * those numbers into text. Headers and CodeCells both branch on MultinomialInForce, which keeps
 * headings and cells the same in number. WithImageAreas prepares an image document in the units
 * CaseValues expects. The option functions only move settings to and from the project options.
 */
#include "exchange/TableauExport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "core/KMiscOptions.h"
#include "document/ImageAreas.h"
#include "platform/runtime/NumberFormat.h"

namespace TableauExport {

namespace {
const QString kSection = QStringLiteral("TABLEAU");
}

// The order must follow TExportType, since the position in the list is the stored type; SortTexts
// depends on TSortBy in the same way.
QStringList TypeTexts() {
    return {QStringLiteral("Code occurrence"), QStringLiteral("Code frequency"), QStringLiteral("Number of words"),
            QStringLiteral("Percentage of words")};
}

QStringList SortTexts() {
    return {QStringLiteral("Alphabetical"), QStringLiteral("Codebook order"), QStringLiteral("Frequency"),
            QStringLiteral("Word count")};
}

bool MultinomialInForce(const Options& o) { return o.Type == etOccurrence && o.Multinomial; }

bool WordsNeeded(const Options& o) {
    return o.Type == etWordCount || o.Type == etPercentWords || (MultinomialInForce(o) && o.SortBy == sbWordCount);
}

// With an empty prefix the headings from Headers would be bare numbers: 1, 2, 3.
bool CanRun(int type, bool multinomialChecked, const QString& prefix) {
    return !(type == etOccurrence && multinomialChecked && prefix.isEmpty());
}

StoredOptions LoadOptions() {
    StoredOptions o;
    // Clamping keeps a stored number inside the enum: 7 becomes 3 and -1 becomes 0.
    o.Type = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Type"), o.Type), 0, 3);
    o.Multinomial = KMisc::GetLpjOption(kSection, QStringLiteral("Multinomial"), o.Multinomial);
    // At least one column, so that the multinomial layout never ends up without code cells.
    o.NbVariables = std::max(1, KMisc::GetLpjOption(kSection, QStringLiteral("Nb variables"), o.NbVariables));
    o.Prefix = KMisc::GetLpjOption(kSection, QStringLiteral("Variable prefix"), o.Prefix);
    o.SortBy = std::clamp(KMisc::GetLpjOption(kSection, QStringLiteral("Sort by"), o.SortBy), 0, 3);
    o.AdditionalVariables = KMisc::GetLpjOption(kSection, QStringLiteral("Additional variables"), QString());
    return o;
}

// The key names must match those in LoadOptions letter for letter, or a saved setting is not the
// one read back.
void SaveOptions(const StoredOptions& o) {
    KMisc::SetLpjOption(kSection, QStringLiteral("Type"), o.Type);
    KMisc::SetLpjOption(kSection, QStringLiteral("Multinomial"), o.Multinomial);
    KMisc::SetLpjOption(kSection, QStringLiteral("Nb variables"), o.NbVariables);
    KMisc::SetLpjOption(kSection, QStringLiteral("Variable prefix"), o.Prefix);
    KMisc::SetLpjOption(kSection, QStringLiteral("Sort by"), o.SortBy);
    KMisc::SetLpjOption(kSection, QStringLiteral("Additional variables"), o.AdditionalVariables);
}

QStringList NamesOfListText(const QString& text) {
    QString t = text;
    // Brackets become separators too, so "[A;B]" turns into ";A;B;" and the empty parts are
    // skipped, leaving A and B. An empty text gives an empty list.
    t.replace(u'[', u';').replace(u']', u';');
    return t.split(u';', Qt::SkipEmptyParts);
}

// The column order must stay that of the rows in BuildTable: case number, additional variables,
// code cells. With prefix CODE and three variables the code headings are CODE1, CODE2 and CODE3.
QStringList Headers(const Options& o) {
    QStringList h{QStringLiteral("CASE#")};
    h << o.additionalVars;
    if (MultinomialInForce(o)) {
        for (int k = 1; k <= o.NbVariables; ++k) h << o.Prefix + QString::number(k);
    } else {
        h << o.codes;
    }
    return h;
}

QVector<double> CaseValues(const Options& o, const QVector<CodeFreq::CaseDocument>& documents) {
    QVector<double> values(o.codes.size(), 0.0);
    QHash<QString, int> index;
    for (int i = 0; i < o.codes.size(); ++i) index.insert(o.codes[i].toCaseFolded(), i);
    const bool words = WordsNeeded(o);
    // Grows with every document, even one without a chosen code, because it is the base of the
    // percentage: documents of 200 and 300 words with 50 words coded give 10.
    double total = 0;
    for (const CodeFreq::CaseDocument& doc : documents) {
        // An image's total and areas come in thousands of pixels; the share is of pixels.
        if (words) total += doc.isImage ? doc.total * 1000.0 : doc.total;
        if (words && !doc.isImage) {
            // Each chosen code once per document: the words of the text it codes.
            QSet<int> seen;
            for (const QString& name : doc.codings) {
                const int colon = int(name.indexOf(u':'));
                if (colon < 0) continue;
                const QString code = name.left(colon).toCaseFolded();
                const int i = index.value(code, -1);
                if (i < 0 || seen.contains(i)) continue;
                // coveredWords already holds the code's words for the whole document, so adding it
                // per coding would count it repeatedly: three codings covering 40 words together
                // would give 120.
                seen.insert(i);
                // The lookup uses the case-folded code, so the source must key coveredWords that
                // way; otherwise the words count as 0.
                values[i] += doc.coveredWords.value(code, 0.0);
            }
            continue;
        }
        // Reached by images and, when no words are needed, by text documents. Here each coding
        // counts: three codings of one code give a frequency of 3 but an occurrence of 1.
        for (const QString& name : doc.codings) {
            const int colon = int(name.indexOf(u':'));
            if (colon < 0) continue;
            const int i = index.value(name.left(colon).toCaseFolded(), -1);
            if (i < 0) continue;
            switch (o.Type) {
                case etOccurrence: values[i] = 1; break;
                case etFrequency: values[i] += 1; break;
                // Only images under the two word measures get here. Thousands of pixels become
                // whole pixels, so 1.2346 adds 1235.
                default: values[i] += std::round(doc.codingPixels.value(name, 0.0) * 1000.0); break;
            }
        }
    }
    // A total of zero leaves the values as they are instead of dividing by it.
    if (o.Type == etPercentWords && total != 0)
        for (double& v : values) v = v / total * 100.0;
    return values;
}

QStringList CodeCells(const Options& o, const QVector<double>& values) {
    QStringList cells;
    if (!MultinomialInForce(o)) {
        for (double v : values) cells << kv::rt::FloatToStr(v);
        return cells;
    }
    struct Present {
        QString code;
        double rounded;
    };
    QVector<Present> present;
    for (int i = 0; i < values.size() && i < o.codes.size(); ++i) {
        const double r = std::round(values[i]);
        // A code is present only if its value rounds to at least 1; 0.4 drops out.
        if (r > 0) present.append({o.codes[i], r});
    }
    // Most first; at equal values by name, letter case counting.
    std::stable_sort(present.begin(), present.end(), [](const Present& a, const Present& b) {
        if (a.rounded != b.rounded) return a.rounded > b.rounded;
        return a.code < b.code;
    });
    // Always NbVariables cells: extra codes are cut off and missing ones become empty. With three
    // columns and the values B 12 and A 12, the cells are A, B and an empty one.
    for (int k = 0; k < o.NbVariables; ++k) cells << (k < present.size() ? present[k].code : QString());
    return cells;
}

QVector<QStringList> BuildTable(const Options& o, CodeFreq::CrosstabSource& source,
                                const std::function<QString(const QString& variable)>& variableText,
                                const std::function<bool(int percent)>& progress) {
    QVector<QStringList> grid{Headers(o)};
    const bool words = WordsNeeded(o);
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    source.walk([&](quint32, int index, int count) {
        // The case number is a running count of visited cases, not the record number the walk
        // passes.
        QStringList row{QString::number(++n)};
        for (const QString& v : o.additionalVars) row << (variableText ? variableText(v) : QString());
        QVector<CodeFreq::CaseDocument> docs;
        // Documents and variable texts belong to the case that is current, so they must be fetched
        // inside this visit.
        for (const QString& d : o.docVars) docs << source.document(d, words);
        row << CodeCells(o, CaseValues(o, docs));
        grid << row;
        // Reports at most every 200 ms, so the last case may pass without one. The row is already
        // in the grid, so stopping here keeps it. The index starts at 0: index 4 of 20 gives 25
        // percent.
        if (progress && timer.elapsed() >= 200) {
            timer.restart();
            return progress(count > 0 ? int(std::lround(100.0 * (index + 1) / count)) : 100);
        }
        return true;
    });
    return grid;
}

QByteArray CsvText(const QVector<QStringList>& grid) {
    static const QRegularExpression needsQuotes(QStringLiteral("[\",\\r\\n]"));
    QString out;
    for (const QStringList& row : grid) {
        QStringList cells;
        for (const QString& c : row) {
            // Outer spaces are quoted as well, to mark them as part of the value. A number written
            // with a decimal comma, such as 2,5, is quoted because of its comma and stays one
            // field.
            if (c.contains(needsQuotes) || c.startsWith(u' ') || c.endsWith(u' ')) {
                QString q = c;
                q.replace(u'"', QStringLiteral("\"\""));
                cells << u'"' + q + u'"';
            } else {
                cells << c;
            }
        }
        out += cells.join(u',') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray CreatePBIDS(const QString& csvPath) {
    // Built by the JSON writer, so that any path (backslashes, quotes, control or non-ASCII
    // characters) is escaped as JSON requires and the file is UTF-8, as JSON must be.
    const QJsonObject address{{QStringLiteral("path"), csvPath}};
    // Qt's JSON objects are stored by value, so each level must be complete before it goes into
    // the next one.
    const QJsonObject details{{QStringLiteral("protocol"), QStringLiteral("file")}, {QStringLiteral("address"), address}};
    const QJsonObject connection{{QStringLiteral("details"), details}};
    const QJsonObject root{{QStringLiteral("version"), QStringLiteral("0.1")},
                           {QStringLiteral("connections"), QJsonArray{connection}}};
    // JSON escapes line breaks inside strings, so the raw ones replaced below come from the
    // indentation alone and the path is not altered.
    QByteArray text = QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Line ends of the files this program hands to desktop tools.
    text.replace("\n", "\r\n");
    return text;
}

CodeFreq::CaseDocument WithImageAreas(CodeFreq::CaseDocument document, const QString& areaText,
                                      const std::function<void(QStringList& names)>& filter) {
    if (!document.isImage) return document;
    const QStringList lines = MMEdit::AreaLines(areaText);
    if (lines.isEmpty()) return document;
    document.total = MMEdit::ImageAreaK(lines);
    // GBookmarkGetList works on the list in place, while the untouched area lines are still needed
    // to measure each coding.
    QStringList names = lines;
    MMEdit::GBookmarkGetList(names);
    // Pixels by every coding of the picture; the filter only decides which ones are counted.
    for (const QString& name : names) document.codingPixels.insert(name, MMEdit::GetCodePixels(name, lines));
    // Runs after the pixels are stored, so codingPixels may hold names missing from codings;
    // CaseValues looks up only those in codings. Without a filter all names stay.
    if (filter) filter(names);
    document.codings = names;
    return document;
}

}  // namespace TableauExport
