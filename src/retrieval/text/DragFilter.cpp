/*
 * Decides which rows of the coding table pass a filter. Prepare compiles a keyword expression and
 * works out its search terms once; IsExpressionInText then tests one text after another against
 * them. FilterRows combines that test with those on the codes column and writes the outcome into
 * the flag column. Prepare must run before a text test, with the same case setting.
 */
#include "retrieval/text/DragFilter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/KMiscText.h"

namespace DragFilterFrm {

QString RemoveQuotes(const QString& keyword) {
    // A lone quote mark would otherwise count as both the opening and the closing one.
    if (keyword.size() < 2) return keyword;
    const QChar q = keyword.front();
    if ((q == u'"' || q == u'\'') && keyword.back() == q) {
        QString inner = keyword.mid(1, keyword.size() - 2);
        // A doubled quote inside stands for a single one: "say ""no""" becomes say "no".
        inner.replace(QString(2, q), QString(q));
        return inner;
    }
    return keyword;
}

int TRowFilter::Prepare(const QString& expression, bool caseSensitive, bool frenchOperators, QString& error) {
    if (TextRetrievalFrm::ExpressionTooLong(expression, error)) {
        // Clears what an earlier expression left behind, so that its keywords do not stay in use
        // after the refusal.
        expr_ = TextRetrievalFrm::TBooleanExpression();
        current_.clear();
        for (std::vector<TextRetrievalFrm::ScanTerm>& scan : scan_) scan.clear();
        return 1;
    }
    QString e = TextRetrievalFrm::FixQuotes(expression);
    if (frenchOperators) e = TextRetrievalFrm::FrenchToEnglish(e);
    if (!caseSensitive) e = e.toUpper();
    current_ = e;
    const int fault = expr_.Compile(e, error);
    // Both forms are built because whole-word matching is chosen later, with each call of
    // IsExpressionInText.
    for (int whole = 0; whole < 2; ++whole) {
        scan_[whole].clear();
        for (const QString& term : expr_.Terms())
            scan_[whole].push_back(TextRetrievalFrm::ScanTermOf(RemoveQuotes(term), whole != 0));
    }
    return fault;
}

// Though const, it rewrites the mutable buffers, so one filter must not be used by two threads at
// once. MatchedWords() refers to the latest call.
bool TRowFilter::IsExpressionInText(const QString& text, bool caseSensitive, bool wholeWord) const {
    matched_.clear();
    if (!expr_.Valid()) return false;
    TextRetrievalFrm::ComparedText(text, caseSensitive, compared_);
    const std::vector<TextRetrievalFrm::ScanTerm>& terms = scan_[wholeWord ? 1 : 0];
    // One entry per keyword, in the order of Terms(), which Evaluate reads by position.
    present_.assign(terms.size(), 0);
    // Every keyword is looked for, not only until the outcome is known: the matched words are
    // those of all wildcard keywords.
    for (size_t i = 0; i < terms.size(); ++i)
        present_[i] = TextRetrievalFrm::CountScanned(compared_, terms[i], wholeWord, &matched_) > 0;
    return expr_.Evaluate(present_);
}

int FilterRows(DragDropFrm::Rows& rows, const FilterSettings& s, const TRowFilter& filter, qsizetype first) {
    using namespace DragDropFrm;
    const QString fail = QStringLiteral("0"), pass = QStringLiteral("1");
    int passing = 0;
    // Rows before first keep their old flag and are not counted in the result.
    for (qsizetype r = std::max<qsizetype>(0, first); r < rows.size(); ++r) {
        Row& row = rows[r];
        // Set to fail up front, so that each test can simply move on to the next row. With no test
        // switched on, the row passes.
        row[kFlagCol] = fail;
        if (s.textTest) {
            // A text without a tag has no highlight to take off.
            const QString& text = std::as_const(row)[kTextCol];
            const bool tagged = text.contains(u'<');
            if (!filter.IsExpressionInText(tagged ? KMisc::NoHighlight(text) : text, s.caseSensitive, s.wholeWords))
                continue;
        }
        const QString& codes = std::as_const(row)[kCodesCol];
        if (s.countTest && !MeetCodingConditions(codes, s.countRule, s.count)) continue;
        if (s.codeTest && !CodeFound(codes, s.selectedCodes, s.codeIsNot)) continue;
        row[kFlagCol] = pass;
        ++passing;
    }
    return passing;
}

}  // namespace DragFilterFrm
