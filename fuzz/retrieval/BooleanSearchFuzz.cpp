// Any text as a search expression, and as the text searched: preparing, compiling and evaluating
// must end quickly with a value or a message, never crash or read out of bounds. The first line
// is the expression, the rest the text.

#include "retrieval/text/BooleanSearch.h"
#include "retrieval/text/TextSearch.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = all.indexOf(u'\n');
    const QString expression = cut < 0 ? all : all.left(cut);
    const QString text = cut < 0 ? QStringLiteral("peace and war in 1984") : all.mid(cut + 1);
    for (bool wholeWords : {true, false}) {
        TextRetrievalFrm::TBooleanSearch search;
        TextRetrievalFrm::TBooleanSearch::Options options;
        options.wholeWords = wholeWords;
        options.frenchOperators = !wholeWords;
        options.thesaurus = [](const QString& name, bool& missing) {
            missing = name.size() > 4;
            return QStringLiteral(" ( ") + name.mid(1) + QStringLiteral(" OR @x ) ");
        };
        QString error;
        if (search.Prepare(expression, options, error)) {
            search.ResetCounts();
            search.FindTokenInstr(text);
            (void)search.Evaluate();
            (void)TextRetrievalFrm::HighLightKeywords(text, search.Terms(), search.MatchedWords(), wholeWords, false);
        }
        TTextSearch grid;
        grid.WholeWords = wholeWords;
        if (grid.IsValidExpression(expression)) (void)grid.EvaluateExpression(text);
    }
    return 0;
}
