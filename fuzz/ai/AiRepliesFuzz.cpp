// Any bytes as the reply of an AI service: the answer body of each protocol, whole and sent in
// pieces, and its lines through the readers of reply numbers, categories, themes, subtypes and
// normalised sentiment lines. Nothing may crash or hang; an answer that is read keeps its token
// counts at zero or above.

#include "ai/AIClient.h"
#include "ai/AIRefine.h"
#include "ai/AIScripts.h"
#include "ai/AISentiment.h"
#include "ai/AiRetrieval.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int s = TAIClient::aiOpenAI; s <= TAIClient::aiOllama; ++s) {
        for (const bool stream : {false, true}) {
            TAIClient::Response out;
            const auto service = TAIClient::Service(s);
            const bool read = stream ? TAIClient::ParseStream(service, body, out) : TAIClient::ParseAnswer(service, body, out);
            if (read && (out.TotalTokens < 0 || out.PromptTokens < 0 || out.CompletionTokens < 0)) std::abort();
        }
    }
    const QStringList lines = QString::fromUtf8(body).split(u'\n');
    for (const QString& line : lines) {
        bool ok = false;
        (void)AIScripts::GetFirstInteger(line, &ok);
        if (AiRetrieval::GetNumber(line) < -1) std::abort();
    }
    const QStringList categories = AIScripts::ParseCategoryReply(lines);
    bool revision = false;
    (void)AIScripts::ParseThemeReply(lines, AIScripts::CategoryNames(categories), revision);
    (void)AIScripts::ParseRevisionReply(lines);
    (void)AIRefine::ParseSubtypes(lines, categories, QStringLiteral("Code"));
    (void)AISentiment::ParseNormalisedLines(lines);
    return 0;
}
