#include "retrieval/text/TextSearch.h"

#include "textmining/StopWordsFrm.h"
#include "textmining/WideMatch.h"

using namespace TextRetrievalFrm;

TTextSearch::TTextSearch() {
    FoundWords.SetSorted(true);
}

void TTextSearch::AddTerm(const QString& token) {
    ASearchTerm t;
    t.Term = token.trimmed();
    if (WholeWords) {
        t.Pattern = t.Term;
    } else {
        QString inner = t.Term;
        inner.replace(u'_', QLatin1String("*_*"));
        t.Pattern = u'*' + inner + u'*';
    }
    if (t.Pattern.contains(u'_')) {
        t.FirstPattern = t.Pattern.left(t.Pattern.indexOf(u'_'));
        t.WordCount = qint32(1 + t.Pattern.count(u'_'));
    } else {
        t.FirstPattern = WholeWords ? t.Pattern : u'*' + t.Pattern + u'*';
        t.WordCount = 1;
    }
    Terms.push_back(std::move(t));
}

bool TTextSearch::IsValidExpression(const QString& expression) {
    LastError.clear();
    Terms.clear();
    found_.clear();
    if (ExpressionTooLong(expression, LastError)) {
        compiled_ = TBooleanExpression();
        Expression.clear();
        HasNot = false;
        return false;
    }
    QString e = CaseSensitive ? expression : expression.toUpper();
    e = FixQuotes(e);
    e = FrenchToEnglish(e);
    e = FixBoolean(e);
    HasNot = e.toUpper().contains(QLatin1String(" NOT "));
    Expression = e;
    const bool valid = compiled_.Compile(e, LastError) == 0;
    for (const QString& term : compiled_.Terms()) AddTerm(term);
    found_.assign(Terms.size(), 0);
    return valid;
}

bool TTextSearch::EvaluateExpression(const QString& text) {
    FoundWords.Clear();
    for (ASearchTerm& t : Terms) t.Found = false;
    std::fill(found_.begin(), found_.end(), 0);
    if (!compiled_.Valid()) return false;
    StopWordsFrm::StringToWordList(text, words_, CaseSensitive);
    const int n = words_.Count();
    auto remember = [this](const QString& word) {
        int at = 0;
        if (!FoundWords.Find(word, at)) FoundWords.Add(word);
    };
    for (int i = 0; i < n; ++i) {
        const QString& word = words_.Strings(i);
        for (size_t k = 0; k < Terms.size(); ++k) {
            ASearchTerm& t = Terms[k];
            if (!WideMatch::isWideMatch(t.FirstPattern, word)) continue;
            if (t.WordCount == 1) {
                t.Found = true;
                remember(word);
                continue;
            }
            QString joined = word;
            for (int j = 1; j < t.WordCount && i + j < n; ++j) joined += u'_' + words_.Strings(i + j);
            if (WideMatch::isWideMatch(t.Pattern, joined)) {
                t.Found = true;
                joined.replace(u'_', u' ');
                remember(joined);
            }
        }
    }
    for (size_t k = 0; k < Terms.size(); ++k) found_[k] = Terms[k].Found ? 1 : 0;
    return compiled_.Evaluate(found_);
}

namespace TextSearch {

namespace {

class GridAdapter : public GridViewFrm::GridWordSearch {
public:
    GridAdapter(bool wholeWords, bool caseSensitive) {
        search_.WholeWords = wholeWords;
        search_.CaseSensitive = caseSensitive;
    }
    bool Prepare(const QString& expression, QString& error) override {
        const bool ok = search_.IsValidExpression(expression);
        error = search_.LastError;
        return ok;
    }
    bool Evaluate(const QString& text) override { return search_.EvaluateExpression(text); }
    QStringList MatchedWords() const override {
        QStringList out;
        for (int i = 0; i < search_.FoundWords.Count(); ++i) out.append(search_.FoundWords.Strings(i));
        return out;
    }

private:
    TTextSearch search_;
};

}  // namespace

std::unique_ptr<GridViewFrm::GridWordSearch> NewGridWordSearch(bool wholeWords, bool caseSensitive) {
    return std::make_unique<GridAdapter>(wholeWords, caseSensitive);
}

}  // namespace TextSearch
