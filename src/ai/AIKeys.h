#pragma once

#include <QString>

#include <memory>

// Where the AI services' keys are kept: the desktop keyring, or where no keyring answers, a file
// that the user alone may read. A key is never written to a log, a message or a project.
class TAIKeyStore {
public:
    virtual ~TAIKeyStore();
    // The key stored for an engine; empty when none. False (with the reason) when the store
    // could not be read.
    virtual bool get(const QString& engine, QString& key, QString& error) = 0;
    // Stores the key; an empty key removes the engine's entry.
    virtual bool set(const QString& engine, const QString& key, QString& error) = 0;
};

// One line per engine, "name=" and the key in Base64, in a file of mode 0600.
class TFileKeyStore : public TAIKeyStore {
public:
    explicit TFileKeyStore(QString fileName) : fileName_(std::move(fileName)) {}
    bool get(const QString& engine, QString& key, QString& error) override;
    bool set(const QString& engine, const QString& key, QString& error) override;
    const QString& fileName() const { return fileName_; }

private:
    QString fileName_;
};

// The desktop keyring; turns to the file store for good once the keyring reports that none runs.
class TKeyringKeyStore : public TAIKeyStore {
public:
    explicit TKeyringKeyStore(QString fallbackFile) : fallback_(std::move(fallbackFile)) {}
    bool get(const QString& engine, QString& key, QString& error) override;
    bool set(const QString& engine, const QString& key, QString& error) override;
    bool usingFallback() const { return noKeyring_; }

private:
    TFileKeyStore fallback_;
    bool noKeyring_ = false;
};

// The program's store: the keyring unless the environment variable KORVADEL_NO_KEYRING is set
// (headless runs), with the file "AI keys" in the per-user settings folder as fallback.
std::unique_ptr<TAIKeyStore> MakeKeyStore(const QString& fallbackFile);

// Keys are typed without blanks: what the key field keeps of a typed text.
QString KeyWithoutBlanks(const QString& typed);
