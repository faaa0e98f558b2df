/*
 * Turns table rows into numbered text for a model and turns its answer back into rows to keep or
 * hide. The 1-based row number links both directions: BuildBlocks writes it as "<n>" before each
 * text, the instructions ask the model to repeat it, and NamedRows reads it back for FilterRows.
 */
#include "ai/AITableQuery.h"

#include <algorithm>

#include "ai/AiRetrieval.h"
#include "core/KMiscText.h"

namespace AITableQuery {

// A positive number is taken as a 0-based index into the titles. Zero or less means search by
// title, so the first column is reached only when it is called "Text". The result is -1 when no
// column fits.
int TextColumn(const QStringList& titles, int colNo) {
    if (colNo > 0) return colNo < titles.size() ? colNo : -1;
    for (int i = 0; i < titles.size(); ++i)
        if (titles[i] == QLatin1String("Text")) return i;
    return -1;
}

QString RowEntry(int row, const QString& text) {
    return QStringLiteral("<%1>\n").arg(row) + text.trimmed() + QStringLiteral("\n \n");
}

// With eachRow the entries are packed into blocks of about kBlockTokens and the token totals are
// filled; otherwise everything goes into dataText and those totals are not touched.
Blocks BuildBlocks(const QStringList& rowTexts, bool eachRow, const std::function<int(const QString&)>& estimate) {
    Blocks out;
    QString block;
    auto write = [&] {
        if (block.isEmpty()) return;
        const int tokens = estimate(block);
        out.maxBlockSize = std::max(out.maxBlockSize, tokens);
        out.multipleDataTokens += tokens;
        out.blocks << block;
        block.clear();
    };
    for (int i = 0; i < rowTexts.size(); ++i) {
        const QString text = KMisc::NoHighlight(rowTexts[i]).trimmed();
        if (text.isEmpty()) continue;
        // The number counts blank rows too, although they are not sent, so it still points into
        // the table: "a", "", "b" go out as 1 and 3.
        const QString entry = RowEntry(i + 1, text);
        // The block is closed before the entry that would overflow it. A row is never split, so
        // one that is too long by itself still goes out whole in its own block.
        if (eachRow && estimate(block + entry) > kBlockTokens) write();
        block += entry;
        out.rowsSent << i + 1;
    }
    if (eachRow)
        write();
    else
        out.dataText = block;
    return out;
}

QString FilterInstruction(const QString& question) {
    return QStringLiteral("For each of the following text identified with a \"<n>\" line where n is the document "
                          "number, please identify rows ") +
           question +
           QStringLiteral("\nDo not explain or comment, report only the document number of the relevant document, "
                          "one document number per line using a format like this:\n<5>\n<27>");
}

QString QuestionInstruction(const QString& question, bool eachRow) {
    QString text = QStringLiteral("Those are different text extracts. Each is identified by a \"<n>\" line where n is "
                                  "the exerpt number.\n") +
                   question;
    if (eachRow)
        text += QStringLiteral("\nDo not explain or comment, report only the document number and your answer using a "
                               "format like this:\n<1> your answer\n<2> your answer");
    return text;
}

QVector<int> NamedRows(const QStringList& answerLines) {
    QVector<int> rows;
    for (const QString& raw : answerLines) {
        const QString line = raw.trimmed();
        int n = -1;
        // A line without "<" counts only when it is all digits, so a remark such as "Row 5 fits"
        // names no row. A number too large for int is dropped.
        if (line.contains(u'<')) {
            n = AiRetrieval::GetNumber(line);
        } else if (!line.isEmpty() && std::all_of(line.begin(), line.end(), [](QChar c) { return c.isDigit(); })) {
            bool ok = false;
            n = line.toInt(&ok);
            if (!ok) n = -1;
        }
        if (n >= 0) rows << n;
    }
    // Sorting comes first because unique removes only neighbouring duplicates; FilterRows also
    // relies on the ascending order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

FilterOutcome FilterRows(const QStringList& answerLines, int rowCount) {
    FilterOutcome out;
    for (int n : NamedRows(answerLines)) (n >= 1 && n <= rowCount ? out.keep : out.unknown) << n;
    out.apply = !out.keep.isEmpty();
    // When no valid row is named, hide stays empty instead of listing the whole table.
    if (!out.apply) return out;
    qsizetype k = 0;
    // Both sequences ascend, so one pass is enough: with 5 rows and keep 2 and 4, hide becomes 1,
    // 3, 5.
    for (int r = 1; r <= rowCount; ++r) {
        while (k < out.keep.size() && out.keep[k] < r) ++k;
        if (k == out.keep.size() || out.keep[k] != r) out.hide << r;
    }
    return out;
}

QString UnknownRowsMessage(const QVector<int>& unknown) {
    if (unknown.isEmpty()) return QString();
    QStringList numbers;
    // At most 20 numbers are shown, with "..." marking that more follow.
    for (int i = 0; i < unknown.size() && i < 20; ++i) numbers << QString::number(unknown[i]);
    if (unknown.size() > 20) numbers << QStringLiteral("...");
    return QStringLiteral("The answer names rows that are not in the table: ") + numbers.join(QStringLiteral(", "));
}

QString DocInstruction(DocTask task, const QString& question) {
    switch (task) {
        case Summary: return QStringLiteral("Please provide a summary of the following text:");
        case BulletSummary: return QStringLiteral("Please provide a bullet point summary of the following text:");
        case OwnQuestion: return question;
    }
    return question;
}

}  // namespace AITableQuery
