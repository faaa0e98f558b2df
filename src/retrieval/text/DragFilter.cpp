#include "retrieval/text/DragFilter.h"

#include <vector>

#include "core/KMiscText.h"

namespace DragFilterFrm {

QString RemoveQuotes(const QString& keyword) {
    if (keyword.size() < 2) return keyword;
    const QChar q = keyword.front();
    if ((q == u'"' || q == u'\'') && keyword.back() == q) {
        QString inner = keyword.mid(1, keyword.size() - 2);
        inner.replace(QString(2, q), QString(q));
        return inner;
    }
    return keyword;
}

int TRowFilter::Prepare(const QString& expression, bool caseSensitive, bool frenchOperators, QString& error) {
    QString e = TextRetrievalFrm::FixQuotes(expression);
    if (frenchOperators) e = TextRetrievalFrm::FrenchToEnglish(e);
    if (!caseSensitive) e = e.toUpper();
    current_ = e;
    return expr_.Compile(e, error);
}

bool TRowFilter::IsExpressionInText(const QString& text, bool caseSensitive, bool wholeWord) const {
    matched_.clear();
    if (!expr_.Valid()) return false;
    const QString t = caseSensitive ? text : text.toUpper();
    const QStringList& terms = expr_.Terms();
    std::vector<char> present(size_t(terms.size()));
    for (qsizetype i = 0; i < terms.size(); ++i)
        present[size_t(i)] = TextRetrievalFrm::CountText(t, RemoveQuotes(terms[i]), wholeWord, &matched_) > 0;
    return expr_.Evaluate(present);
}

int FilterRows(DragDropFrm::Rows& rows, const FilterSettings& s, const TRowFilter& filter) {
    using namespace DragDropFrm;
    int passing = 0;
    for (Row& row : rows) {
        row[kFlagCol] = QStringLiteral("0");
        if (s.textTest && !filter.IsExpressionInText(KMisc::NoHighlight(row[kTextCol]), s.caseSensitive, s.wholeWords))
            continue;
        if (s.countTest && !MeetCodingConditions(row[kCodesCol], s.countRule, s.count)) continue;
        if (s.codeTest) {
            if (!CodeFound(row[kCodesCol], s.selectedCodes, s.codeIsNot)) continue;
        }
        row[kFlagCol] = QStringLiteral("1");
        ++passing;
    }
    return passing;
}

}  // namespace DragFilterFrm
