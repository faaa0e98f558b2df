/*
 * Sends one prompt to the chosen chat service over HTTP and reports the reply as lines of text,
 * token counts and a status through the executed signal. Execute builds the address, headers and
 * JSON body from the public settings, then collects the answer in received_ as it arrives. The
 * member reply_ marks the request in progress: a callback that carries another reply returns at
 * once, so a late timer or network signal cannot report twice. Whichever comes first, completion,
 * timeout or an oversized answer, clears reply_ before it emits. The service and stream settings
 * are read again when the answer is parsed, so they must stay unchanged while a request runs.
 */
#include "ai/AIClient.h"

#include "platform/ipc/OutboundRequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

// Limits the whole exchange, not the silence between pieces: the timer starts once in Execute and
// arriving data does not restart it. 60000 ms is one minute.
int TAIClient::TimeoutMs = 60000;
// Shared by all clients and counted in bytes of body: 32 * 1024 * 1024 = 33554432. An answer of
// exactly this size is still accepted.
qint64 TAIClient::MaxReplyBytes = 32LL * 1024 * 1024;

namespace {

// How far the network layer reads ahead of us: the answer is taken from it in pieces of about this
// size, so no more than the bound plus one piece is ever held.
constexpr qint64 kReadAhead = 256 * 1024;

// These services share the request path, the bearer header, the message layout and the "data:"
// stream format. Adding one to this list switches all four at once.
bool OpenAIStyle(TAIClient::Service s) {
    return s == TAIClient::aiOpenAI || s == TAIClient::aiPerplexity || s == TAIClient::aiMistral ||
           s == TAIClient::aiDeepSeek;
}

// A missing count, a count sent as text such as "12", or a fraction gives 0, so odd usage data
// never makes an answer fail.
int IntOf(const QJsonValue& v) { return v.isDouble() ? v.toInt() : 0; }

}  // namespace

bool IsLoopbackHost(const QString& host) { return kv::ipc::IsLoopbackHost(host); }

// Secrets under four characters are left alone: an empty or tiny one would match all over ordinary
// text and garble it.
QString ScrubSecret(QString text, const QString& secret) {
    if (secret.size() >= 4) text.replace(secret, QStringLiteral("********"));
    return text;
}

TAIClient::TAIClient(QObject* parent) : QObject(parent), net_(new QNetworkAccessManager(this)) {}

// Dropping the request first disconnects its signals, so no callback reaches a half-destroyed
// client.
TAIClient::~TAIClient() { CancelRequests(); }

QString TAIClient::DefaultModel(Service s) {
    switch (s) {
    case aiOpenAI: return QStringLiteral("gpt-4o-mini");
    case aiGemini: return QStringLiteral("gemini-1.5-flash-latest");
    case aiClaude: return QStringLiteral("claude-3-5-sonnet-latest");
    case aiPerplexity: return QStringLiteral("sonar");
    case aiMistral: return QStringLiteral("mistral-large-latest");
    case aiDeepSeek: return QStringLiteral("deepseek-chat");
    // A local server has no model that can be assumed, so the result is empty and effectiveModel
    // then returns an empty name unless one is set.
    case aiOllama: break;
    }
    return {};
}

QUrl TAIClient::baseUrl(Service s) const {
    // An address set in baseUrls_ wins over the built-in one, even if the stored address is empty.
    if (baseUrls_.contains(s)) return baseUrls_.value(s);
    switch (s) {
    case aiOpenAI: return QUrl(QStringLiteral("https://api.openai.com/v1"));
    case aiGemini: return QUrl(QStringLiteral("https://generativelanguage.googleapis.com/v1beta"));
    case aiClaude: return QUrl(QStringLiteral("https://api.anthropic.com/v1"));
    case aiPerplexity: return QUrl(QStringLiteral("https://api.perplexity.ai"));
    case aiMistral: return QUrl(QStringLiteral("https://api.mistral.ai/v1"));
    case aiDeepSeek: return QUrl(QStringLiteral("https://api.deepseek.com/v1"));
    case aiOllama: {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(ollamaHost);
        url.setPort(ollamaPort);
        return url;
    }
    }
    return {};
}

QString TAIClient::effectiveModel() const {
    // A name of blanks counts as unset, so "  " falls back to the default model.
    const QString m = models.value(service).trimmed();
    return m.isEmpty() ? DefaultModel(service) : m;
}

QUrl TAIClient::requestUrl() const {
    QUrl url = baseUrl(service);
    QString path = url.path();
    // Keeps the joined path free of a double slash: "/v1" and "/v1/" both become
    // "/v1/chat/completions". Only one trailing slash is removed.
    if (path.endsWith(u'/')) path.chop(1);
    if (OpenAIStyle(service)) path += QStringLiteral("/chat/completions");
    else if (service == aiClaude) path += QStringLiteral("/messages");
    else if (service == aiGemini) path += QStringLiteral("/models/") + effectiveModel() + QStringLiteral(":generateContent");
    else path += QStringLiteral("/api/chat");
    // setPath takes decoded text, so a "?" in a model name is encoded as part of the path and does
    // not begin a query.
    url.setPath(path);
    return url;
}

// Builds one of three layouts. A blank system role is left out, and a maxTokens of 0 or less means
// no limit is sent, except where the service demands one. The stream setting affects only the last
// branch; ParseStream relies on that.
QByteArray TAIClient::requestBody() const {
    QJsonObject body;
    const QJsonObject user{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), context}};
    if (service == aiGemini) {
        body[QStringLiteral("contents")] = QJsonArray{QJsonObject{
            {QStringLiteral("role"), QStringLiteral("user")},
            {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), context}}}}}};
        if (!systemRole.trimmed().isEmpty())
            body[QStringLiteral("systemInstruction")] =
                QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), systemRole}}}}};
        QJsonObject config{{QStringLiteral("temperature"), temperature}};
        if (maxTokens > 0) config[QStringLiteral("maxOutputTokens")] = maxTokens;
        body[QStringLiteral("generationConfig")] = config;
    } else if (service == aiClaude) {
        body[QStringLiteral("model")] = effectiveModel();
        // This service requires the field, so it cannot be omitted like the others: maxTokens 0
        // sends 4096, and 500 sends 500.
        body[QStringLiteral("max_tokens")] = maxTokens > 0 ? maxTokens : 4096;
        if (!systemRole.trimmed().isEmpty()) body[QStringLiteral("system")] = systemRole;
        body[QStringLiteral("messages")] = QJsonArray{user};
        body[QStringLiteral("temperature")] = temperature;
    } else {
        QJsonArray messages;
        if (!systemRole.trimmed().isEmpty())
            messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                        {QStringLiteral("content"), systemRole}});
        messages.append(user);
        body[QStringLiteral("model")] = effectiveModel();
        body[QStringLiteral("messages")] = messages;
        if (service == aiOllama) {
            // Sent even when false, because this service streams its answer unless told not to.
            body[QStringLiteral("stream")] = stream;
            QJsonObject options{{QStringLiteral("temperature"), temperature}};
            if (maxTokens > 0) options[QStringLiteral("num_predict")] = maxTokens;
            body[QStringLiteral("options")] = options;
        } else {
            body[QStringLiteral("temperature")] = temperature;
            if (maxTokens > 0) body[QStringLiteral("max_tokens")] = maxTokens;
            if (stream) body[QStringLiteral("stream")] = true;
        }
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Returns false for anything but a JSON object that holds answer text in the service's layout. The
// text itself may be empty: found records that a string was present, so "" succeeds and gives
// Content one empty line. After a false return, out may still hold token counts and a model name.
bool TAIClient::ParseAnswer(Service s, const QByteArray& body, Response& out) {
    out = Response();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    QString text;
    bool found = false;
    if (OpenAIStyle(s)) {
        const QJsonArray choices = o.value(QStringLiteral("choices")).toArray();
        if (!choices.isEmpty()) {
            const QJsonValue content = choices.at(0).toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
            found = content.isString();
            text = content.toString();
        }
        const QJsonObject usage = o.value(QStringLiteral("usage")).toObject();
        out.PromptTokens = IntOf(usage.value(QStringLiteral("prompt_tokens")));
        out.CompletionTokens = IntOf(usage.value(QStringLiteral("completion_tokens")));
        out.TotalTokens = IntOf(usage.value(QStringLiteral("total_tokens")));
        out.ServiceModel = o.value(QStringLiteral("model")).toString();
    } else if (s == aiClaude) {
        // The answer may come in several blocks. Those with text are joined without a separator,
        // and blocks of other kinds are skipped.
        for (const QJsonValue& part : o.value(QStringLiteral("content")).toArray()) {
            const QJsonValue t = part.toObject().value(QStringLiteral("text"));
            if (t.isString()) {
                found = true;
                text += t.toString();
            }
        }
        const QJsonObject usage = o.value(QStringLiteral("usage")).toObject();
        out.PromptTokens = IntOf(usage.value(QStringLiteral("input_tokens")));
        out.CompletionTokens = IntOf(usage.value(QStringLiteral("output_tokens")));
        // The service reports no total, so it is summed: 12 tokens in and 30 out give 42.
        out.TotalTokens = out.PromptTokens + out.CompletionTokens;
        out.ServiceModel = o.value(QStringLiteral("model")).toString();
    } else if (s == aiGemini) {
        const QJsonArray candidates = o.value(QStringLiteral("candidates")).toArray();
        if (!candidates.isEmpty()) {
            const QJsonArray parts = candidates.at(0).toObject().value(QStringLiteral("content")).toObject().value(QStringLiteral("parts")).toArray();
            for (const QJsonValue& part : parts) {
                const QJsonValue t = part.toObject().value(QStringLiteral("text"));
                if (t.isString()) {
                    found = true;
                    text += t.toString();
                }
            }
        }
        const QJsonObject usage = o.value(QStringLiteral("usageMetadata")).toObject();
        out.PromptTokens = IntOf(usage.value(QStringLiteral("promptTokenCount")));
        out.CompletionTokens = IntOf(usage.value(QStringLiteral("candidatesTokenCount")));
        out.TotalTokens = IntOf(usage.value(QStringLiteral("totalTokenCount")));
        out.ServiceModel = o.value(QStringLiteral("modelVersion")).toString();
    } else {
        const QJsonValue content = o.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
        found = content.isString();
        text = content.toString();
        out.PromptTokens = IntOf(o.value(QStringLiteral("prompt_eval_count")));
        out.CompletionTokens = IntOf(o.value(QStringLiteral("eval_count")));
        out.TotalTokens = out.PromptTokens + out.CompletionTokens;
        out.ServiceModel = o.value(QStringLiteral("model")).toString();
    }
    if (!found) return false;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.Content = text.split(u'\n');
    return true;
}

// Rebuilds the answer from a complete streamed body, one JSON object per line; it runs after the
// transfer ends, not piece by piece. Pieces "Hel" and "lo" become "Hello". One line that is not a
// JSON object fails the whole answer.
bool TAIClient::ParseStream(Service s, const QByteArray& body, Response& out) {
    out = Response();
    // requestBody never asks the other services to stream, so their answer is a single document.
    if (s != aiOllama && !OpenAIStyle(s)) return ParseAnswer(s, body, out);
    QString text;
    bool found = false;
    for (QByteArray line : body.split('\n')) {
        line = line.trimmed();
        if (OpenAIStyle(s)) {
            // Blank separators, comments and event names in the stream carry no answer and are
            // passed over.
            if (!line.startsWith("data:")) continue;
            line = line.mid(5).trimmed();
            if (line == "[DONE]") break;
        }
        if (line.isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty()) return false;
        if (OpenAIStyle(s)) {
            // A closing chunk may carry usage with an empty choices array. at(0) then yields an
            // undefined value and an empty object, so the chunk adds no text but its counts are
            // still read.
            const QJsonObject choice = o.value(QStringLiteral("choices")).toArray().at(0).toObject();
            const QJsonValue piece = choice.value(QStringLiteral("delta")).toObject().value(QStringLiteral("content"));
            if (piece.isString()) text += piece.toString();
            // A choice without text still counts, since the first and last chunks often hold only
            // a role or a finish reason.
            found = found || !choice.isEmpty();
            const QJsonObject usage = o.value(QStringLiteral("usage")).toObject();
            if (!usage.isEmpty()) {
                // Counts are replaced, not added up, so with several usage reports the last one
                // stands.
                out.PromptTokens = IntOf(usage.value(QStringLiteral("prompt_tokens")));
                out.CompletionTokens = IntOf(usage.value(QStringLiteral("completion_tokens")));
                out.TotalTokens = IntOf(usage.value(QStringLiteral("total_tokens")));
            }
        } else {
            const QJsonValue piece = o.value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
            if (piece.isString()) {
                found = true;
                text += piece.toString();
            }
            if (o.contains(QStringLiteral("eval_count"))) {
                out.PromptTokens = IntOf(o.value(QStringLiteral("prompt_eval_count")));
                out.CompletionTokens = IntOf(o.value(QStringLiteral("eval_count")));
                out.TotalTokens = out.PromptTokens + out.CompletionTokens;
            }
        }
        if (o.contains(QStringLiteral("model"))) out.ServiceModel = o.value(QStringLiteral("model")).toString();
    }
    if (!found) return false;
    // Done on the joined text because a "\r\n" may be split between two pieces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.Content = text.split(u'\n');
    return true;
}

void TAIClient::Execute() {
    // Only one request runs at a time; an earlier one is dropped without an executed signal.
    CancelRequests();
    const QUrl url = requestUrl();
    // The refusal goes through a zero timer so that executed arrives after Execute has returned,
    // as it does for a real answer.
    if (!kv::ipc::MayAsk(url, loopbackOnly)) {
        // Nothing leaves the machine: answered at once as an unreachable service.
        QTimer::singleShot(0, this, [this] { emit executed(Response(), QString(), 503); });
        return;
    }
    QNetworkRequest request = kv::ipc::OutboundRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray key = apiKeys.value(service).toUtf8();
    if (OpenAIStyle(service)) {
        request.setRawHeader("Authorization", "Bearer " + key);
    } else if (service == aiClaude) {
        request.setRawHeader("x-api-key", key);
        request.setRawHeader("anthropic-version", "2023-06-01");
    } else if (service == aiGemini) {
        request.setRawHeader("x-goog-api-key", key);
    }
    QNetworkReply* reply = net_->post(request, requestBody());
    reply_ = reply;
    received_.clear();
    reply->setReadBufferSize(kReadAhead);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readSome(reply); });
    // An answer that declares its length is refused before its body is read.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        // The header may be missing, as in a chunked answer; readSome then enforces the bound on
        // the bytes received.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxReplyBytes) refuseTooLarge(reply);
    });
    // The reply owns the timer, so both are deleted together.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, reply] { finished(reply, true); });
    timer->start(TimeoutMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply, false); });
}

// Ends a request by completion or timeout. Statuses reported: 0 for a timeout, 503 when no HTTP
// answer came, 502 for a 200 that is broken or unreadable, otherwise the server's own code.
void TAIClient::finished(QNetworkReply* reply, bool timedOut) {
    if (reply != reply_) return;
    if (!timedOut) {
        readSome(reply);  // what the network layer still holds
        if (reply != reply_) return;  // refused as too large
    }
    // Must come before abort, which emits finished at once and would otherwise re-enter this
    // method. It also lets a slot connected to executed start a new request.
    reply_ = nullptr;
    reply->disconnect(this);
    if (timedOut) reply->abort();
    const QByteArray body = timedOut ? QByteArray() : std::exchange(received_, QByteArray());
    received_.clear();
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    reply->deleteLater();
    const QString raw = QString::fromUtf8(body);
    if (timedOut) {
        emit executed(Response(), QString(), 0);
        return;
    }
    if (!code.isValid()) {
        emit executed(Response(), raw, error == QNetworkReply::TimeoutError ? 0 : 503);
        return;
    }
    const int status = code.toInt();
    Response response;
    const bool read = stream ? ParseStream(service, body, response) : ParseAnswer(service, body, response);
    // A connection lost halfway can still show status 200, so the network error is checked too.
    // For other statuses a failed parse is no matter: raw carries the server's error text.
    if (status == 200 && (error != QNetworkReply::NoError || !read)) {
        emit executed(Response(), raw, 502);
        return;
    }
    emit executed(response, raw, status);
}

void TAIClient::readSome(QNetworkReply* reply) {
    if (reply != reply_) return;
    // Asks for one byte beyond the bound, enough to detect excess without storing it. With a bound
    // of 10 and 8 bytes held it reads at most 3; an 11th byte means refusal.
    received_ += reply->read(MaxReplyBytes + 1 - received_.size());
    if (received_.size() > MaxReplyBytes) refuseTooLarge(reply);
}

void TAIClient::refuseTooLarge(QNetworkReply* reply) {
    if (reply != reply_) return;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    received_.clear();
    // clear alone may keep the buffer's capacity; squeeze makes sure that memory is released.
    received_.squeeze();
    emit executed(Response(), QString(), StatusTooLarge);
}

// Ends the current request silently: reply_ is cleared and the signals are cut before abort, so
// executed is not emitted for it. With no request running it just empties the buffer.
void TAIClient::CancelRequests() {
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    received_.clear();
}
