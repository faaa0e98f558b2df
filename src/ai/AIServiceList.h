#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class TAIKeyStore;

// The engines the user may choose: the online services with a stored key, then the local model
// server when it answers. One list for the program, rebuilt by `CheckInstalledServices`.
class TAIServiceList {
public:
    struct Entry {
        QString name;
        int number = 0;
    };
    QList<Entry> AvailableServices;
    QHash<QString, QString> AIServices;  // engine name -> key ("" for the local server)
    bool OllamaAvailable = false;
    QStringList OllamaModels;
    // The local server's address: loopback by default; a setting or the environment may move it.
    QString OllamaHost = QStringLiteral("127.0.0.1");
    int OllamaPort = 11434;
    // Set when the setting or the environment names the local server: the user set one up.
    bool OllamaConfigured = false;
    bool OllamaChecked = false;
    // Perplexity is offered in the developer mode only.
    bool ShowPerplexity = false;
    // Only the loopback is reached while set (the program's "Internet forbidden").
    bool LoopbackOnly = false;
    // How long the local server has to answer the question for its models.
    int ProbeTimeoutMs = 3000;

    // Rebuilds the list; errors of the key store come back one per engine, without the key.
    void CheckInstalledServices(TAIKeyStore& keys, QStringList* errors = nullptr);
    // Asks the local server for its models (GET /api/tags): their number, or -1 when it does not
    // answer (OllamaAvailable false) or answers otherwise than 200 (message set).
    int GetOllamaModels(QStringList& models, QString* message = nullptr);
    // Online engines in the order of the settings list (Perplexity only when shown).
    QStringList OnlineRows() const;
    QStringList Names() const;
    // Why no engine can be used, when the list is empty: a local server that was set up but does
    // not answer is named as unreachable, not as missing.
    QString NoEngineText() const;
    int NumberOf(const QString& name) const;

    // Reads the host and port: the environment ("Ollama_host", then "OLLAMA_HOST", either may
    // carry a scheme and a port), else the shared setting "AI"/"Local server" ("host:port").
    void ReadHostSetting(const QString& sharedSetting);
};

// Splits "host", "host:port", "http://host:port/" into host and port (port left as it was when absent).
void ParseHostPort(const QString& text, QString& host, int& port);
