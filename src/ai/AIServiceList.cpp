/*
 * Builds the list of AI engines that can be offered, from stored keys and from a probe of the
 * local Ollama server. ReadHostSetting has to run before CheckInstalledServices for a configured
 * address to be used, since the probe in GetOllamaModels goes to whatever OllamaHost and
 * OllamaPort hold. The probe leaves its result in OllamaAvailable, which then decides whether
 * Ollama joins the list and, together with OllamaConfigured, which text NoEngineText returns.
 */
#include "ai/AIServiceList.h"

#include "ai/AIClient.h"
#include "ai/AIKeys.h"
#include "ai/AIModels.h"
#include "platform/ipc/OutboundRequest.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

QStringList TAIServiceList::OnlineRows() const {
    QStringList rows = AIModels::OnlineEngines();
    if (!ShowPerplexity) rows.removeAll(QStringLiteral("Perplexity"));
    return rows;
}

QStringList TAIServiceList::Names() const {
    QStringList out;
    for (const Entry& e : AvailableServices) out << e.name;
    return out;
}

int TAIServiceList::NumberOf(const QString& name) const {
    for (const Entry& e : AvailableServices)
        if (e.name == name) return e.number;
    return -1;
}

// An engine whose key cannot be read is reported and skipped, while an empty key just means it is
// not set up and gives no error. The call blocks while the local server is probed, up to
// ProbeTimeoutMs.
void TAIServiceList::CheckInstalledServices(TAIKeyStore& keys, QStringList* errors) {
    AvailableServices.clear();
    AIServices.clear();
    GetOllamaModels(OllamaModels);
    for (const QString& name : OnlineRows()) {
        QString key, error;
        if (!keys.get(name, key, error)) {
            if (errors) *errors << QStringLiteral("Error loading API key: ") + error;
            continue;
        }
        if (key.isEmpty()) continue;
        AIServices[name] = key;
        AvailableServices << Entry{name, AIModels::ServiceNumber(name)};
    }
    // Ollama is entered with an empty key, so its presence in AIServices has to be tested with
    // contains, not by looking at the value.
    if (OllamaAvailable) {
        AIServices[QStringLiteral("Ollama")] = QString();
        AvailableServices << Entry{QStringLiteral("Ollama"), 6};
    }
}

// A result of -1 has two meanings that OllamaAvailable tells apart: false when nothing answered or
// the request was not allowed, true when the server answered with a status other than 200. A
// server without models gives 0.
int TAIServiceList::GetOllamaModels(QStringList& models, QString* message) {
    models.clear();
    OllamaAvailable = false;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(OllamaHost);
    url.setPort(OllamaPort);
    url.setPath(QStringLiteral("/api/tags"));
    if (!kv::ipc::MayAsk(url, LoopbackOnly)) return -1;
    QNetworkAccessManager net;
    const QNetworkRequest request = kv::ipc::OutboundRequest(url);
    QNetworkReply* reply = net.get(request);
    // A list of models is small: a server that sends more is not read past this.
    reply->setReadBufferSize(4 * 1024 * 1024);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(ProbeTimeoutMs);
    // A reply already finished would never emit the signal again, and the loop would then wait for
    // the full timeout. User input is held back so that a click cannot start another action during
    // the wait.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A refused connection finishes without an HTTP status, and a timeout leaves the reply
    // unfinished; both count as no answer.
    if (!reply->isFinished() || !code.isValid()) {
        reply->abort();
        delete reply;
        return -1;
    }
    const QByteArray body = reply->readAll();
    delete reply;
    OllamaAvailable = true;
    if (code.toInt() != 200) {
        if (message)
            *message = QStringLiteral("Ollama is installed but not responding properly. Status Code: ") +
                       QString::number(code.toInt());
        return -1;
    }
    // A body that is not valid JSON parses to an empty document, so the loop adds nothing.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    for (const QJsonValue& m : doc.object().value(QStringLiteral("models")).toArray()) {
        const QString name = m.toObject().value(QStringLiteral("name")).toString();
        if (!name.isEmpty()) models << name;
    }
    return int(models.size());
}

void ParseHostPort(const QString& text, QString& host, int& port) {
    QString t = text.trimmed();
    if (t.isEmpty()) return;
    // Without a scheme, QUrl would read the host in "localhost:8080" as the scheme; with the
    // prefix it yields host "localhost" and port 8080.
    if (!t.contains(QStringLiteral("://"))) t.prepend(QStringLiteral("http://"));
    const QUrl url(t);
    if (!url.isValid() || url.host().isEmpty()) return;
    host = url.host();
    // QUrl returns -1 for an absent port, so the caller's value stays.
    if (url.port() > 0) port = url.port();
}

void TAIServiceList::ReadHostSetting(const QString& sharedSetting) {
    // The defaults are restored first because ParseHostPort leaves both values alone when the text
    // is blank or has no usable host.
    OllamaHost = QStringLiteral("127.0.0.1");
    OllamaPort = 11434;
    QString env = qEnvironmentVariable("Ollama_host");
    if (env.isEmpty()) env = qEnvironmentVariable("OLLAMA_HOST");
    const QString chosen = env.isEmpty() ? sharedSetting : env;
    OllamaConfigured = !chosen.trimmed().isEmpty();
    ParseHostPort(chosen, OllamaHost, OllamaPort);
}

QString TAIServiceList::NoEngineText() const {
    if (OllamaConfigured && !OllamaAvailable)
        return QStringLiteral("The local model server set up at %1:%2 cannot be reached: it does not answer. Start it, "
                              "or correct its address in the AI Engine Settings.\n\nOpen the settings now?")
            .arg(OllamaHost)
            .arg(OllamaPort);
    return QStringLiteral("No AI engine is currently configured. Please set up an AI engine in the AI Engine Settings "
                          "to use this feature.\n\nAdd a key of an online service, or run a local model server "
                          "(127.0.0.1:11434 unless set otherwise). Open the settings now?");
}
