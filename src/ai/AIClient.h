#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The one client through which the program reaches a language model. It speaks each service's
// own chat protocol over HTTP(S), one request at a time, asynchronously: Execute returns at once
// and `executed` is raised on the thread that owns the client when the answer, a failure or the
// time-out came.
//
// Status codes handed to `executed`: the HTTP status of the answer; 0 when the request timed out;
// 503 when no connection could be made (refused, no such host, dropped before any status);
// 502 when a 200 answer was cut short or could not be read (malformed JSON, no text in it);
// StatusTooLarge when the answer declared or sent more than MaxReplyBytes (it is not read further).
class TAIClient : public QObject {
    Q_OBJECT
public:
    // Service numbers as the service list keeps them.
    enum Service { aiOpenAI = 0, aiGemini, aiClaude, aiPerplexity, aiMistral, aiDeepSeek, aiOllama };

    struct Response {
        QStringList Content;  // the answer text, one item per line
        int TotalTokens = 0, PromptTokens = 0, CompletionTokens = 0;
        QString ServiceModel;
    };

    explicit TAIClient(QObject* parent = nullptr);
    ~TAIClient() override;

    // The request time-out in milliseconds, shared by every client of the process.
    static int TimeoutMs;
    // The largest answer read: a model's answer is text of a few hundred kilobytes at most, and an
    // endless or huge answer must not take the program's memory.
    static qint64 MaxReplyBytes;
    static constexpr int StatusTooLarge = -2;

    Service service = aiOpenAI;
    // One key per service; never written anywhere by the client except the request's own header.
    QHash<int, QString> apiKeys;
    // One model per service; empty: the client's own default model of that service.
    QHash<int, QString> models;
    QString ollamaHost = QStringLiteral("127.0.0.1");
    int ollamaPort = 11434;
    double temperature = 0.1;
    QString systemRole;
    QString context;
    // Refuses every host but the loopback (the program's "Internet forbidden").
    bool loopbackOnly = false;
    // A limit on the answer's tokens (0: the service's own), and an answer sent in pieces as
    // it is made (OpenAI-style event stream or the local server's lines), put together here.
    int maxTokens = 0;
    bool stream = false;

    // Where a service is reached instead of its public address (a proxy, a test server).
    void setBaseUrl(Service s, const QUrl& url) { baseUrls_[s] = url; }
    QUrl baseUrl(Service s) const;
    // The model the request goes out with.
    QString effectiveModel() const;
    static QString DefaultModel(Service s);

    void Execute();
    bool Busy() const { return !reply_.isNull(); }
    // Drops the pending request; no `executed` follows for it.
    void CancelRequests();

    // Reads a service's answer body (tests and the client itself); false when it holds no answer.
    static bool ParseAnswer(Service s, const QByteArray& body, Response& out);
    // The same for an answer sent in pieces: "data:" events or one JSON object per line.
    static bool ParseStream(Service s, const QByteArray& body, Response& out);
    // The URL and JSON body the request goes out with (without the key).
    QUrl requestUrl() const;
    QByteArray requestBody() const;

signals:
    void executed(const TAIClient::Response& response, const QString& rawText, int status);

private:
    void finished(QNetworkReply* reply, bool timedOut);
    void readSome(QNetworkReply* reply);
    void refuseTooLarge(QNetworkReply* reply);

    QByteArray received_;  // the answer read so far

    QNetworkAccessManager* net_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QHash<int, QUrl> baseUrls_;
};

// Whether a host name or address is the loopback.
bool IsLoopbackHost(const QString& host);
// The text with every occurrence of the secret replaced by asterisks (answers that echo a key).
QString ScrubSecret(QString text, const QString& secret);
