#include "ai/AIKeys.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <qt6keychain/keychain.h>

TAIKeyStore::~TAIKeyStore() = default;

namespace {

const QString kKeyringService = QStringLiteral("Korvadel AI service keys");

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A missing file counts as an empty store: lines stays empty and the result is true.
bool ReadLines(const QString& fileName, QStringList& lines, QString& error) {
    QFile file(fileName);
    if (!file.exists()) return true;
    // A file others could read is closed to them before its keys are used.
    if ((file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) != 0)
        file.setPermissions(kOwnerOnly);
    // On failure set must stop here as well, since it would otherwise rewrite the file with the
    // new entry alone.
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return true;
}

}  // namespace

bool TFileKeyStore::get(const QString& engine, QString& key, QString& error) {
    key.clear();
    QStringList lines;
    if (!ReadLines(fileName_, lines, error)) return false;
    const QString prefix = engine + u'=';
    // The "=" in the prefix keeps one engine's name from matching a longer one. Only the prefix is
    // cut off, so "=" padding at the end of the Base64 text survives. With several matching lines
    // the last one wins.
    for (const QString& line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            key = QString::fromUtf8(QByteArray::fromBase64(line.mid(prefix.size()).trimmed().toLatin1()));
    return true;
}

bool TFileKeyStore::set(const QString& engine, const QString& key, QString& error) {
    QStringList lines;
    if (!ReadLines(fileName_, lines, error)) return false;
    const QString prefix = engine + u'=';
    // Every line of this engine goes, in whatever letter case, so at most one entry remains after
    // the append.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const QString& l) { return l.startsWith(prefix, Qt::CaseInsensitive); }),
                lines.end());
    if (!key.isEmpty()) lines << prefix + QString::fromLatin1(key.toUtf8().toBase64());
    QDir().mkpath(QFileInfo(fileName_).absolutePath());
    // QSaveFile writes to a temporary file and replaces the old one only in commit, so a failed
    // write leaves the stored keys as they were. Commit also reports errors of the write before
    // it.
    QSaveFile out(fileName_);
    if (!out.open(QIODevice::WriteOnly)) {
        error = out.errorString();
        return false;
    }
    // Closed to others before a key byte is written.
    out.setPermissions(kOwnerOnly);
    out.write(lines.join(u'\n').toUtf8() + '\n');
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    QFile::setPermissions(fileName_, kOwnerOnly);
    return true;
}

namespace {

// Runs a keyring job to its end; the keyring answers through the event loop.
void RunJob(QKeychain::Job& job) {
    // The job lives on the caller's stack, and the caller still reads its error and data after the
    // loop, so it must not delete itself.
    job.setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // User input waits until the job ends, so a click cannot start a second key request in the
    // middle of this one.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Errors outside this list, such as a refused access, are reported to the caller and do not switch
// the store to the file.
bool NoKeyring(QKeychain::Error e) {
    return e == QKeychain::NoBackendAvailable || e == QKeychain::NotImplemented || e == QKeychain::OtherError;
}

}  // namespace

bool TKeyringKeyStore::get(const QString& engine, QString& key, QString& error) {
    key.clear();
    if (!noKeyring_) {
        QKeychain::ReadPasswordJob job(kKeyringService);
        job.setKey(engine);
        RunJob(job);
        if (job.error() == QKeychain::NoError) {
            key = job.textData();
            return true;
        }
        // The keyring works but has no such entry: the key stays empty and the file is not
        // consulted.
        if (job.error() == QKeychain::EntryNotFound) return true;
        if (!NoKeyring(job.error())) {
            error = job.errorString();
            return false;
        }
        noKeyring_ = true;
    }
    return fallback_.get(engine, key, error);
}

bool TKeyringKeyStore::set(const QString& engine, const QString& key, QString& error) {
    if (!noKeyring_) {
        if (key.isEmpty()) {
            QKeychain::DeletePasswordJob job(kKeyringService);
            job.setKey(engine);
            RunJob(job);
            // Removing an entry that does not exist counts as done.
            if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) return true;
            if (!NoKeyring(job.error())) {
                error = job.errorString();
                return false;
            }
        } else {
            QKeychain::WritePasswordJob job(kKeyringService);
            job.setKey(engine);
            job.setTextData(key);
            RunJob(job);
            if (job.error() == QKeychain::NoError) return true;
            if (!NoKeyring(job.error())) {
                error = job.errorString();
                return false;
            }
        }
        noKeyring_ = true;
    }
    return fallback_.set(engine, key, error);
}

std::unique_ptr<TAIKeyStore> MakeKeyStore(const QString& fallbackFile) {
    // A variable set to an empty text counts as unset; any other value, even "0", selects the
    // file.
    if (!qEnvironmentVariableIsEmpty("KORVADEL_NO_KEYRING")) return std::make_unique<TFileKeyStore>(fallbackFile);
    return std::make_unique<TKeyringKeyStore>(fallbackFile);
}

// Drops white space anywhere in the text, line breaks included: " ab c" becomes "abc".
QString KeyWithoutBlanks(const QString& typed) {
    QString out;
    for (QChar c : typed)
        if (!c.isSpace()) out += c;
    return out;
}
