#pragma once

// A mail store as the Outlook importer reads it: a tree of folders with their message counts,
// and the messages of one folder with the properties the importer stores. PffStore reads
// personal-folders files (.pst, .ost) through libpff; tests give the importer stores of their own.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kv::mail {

struct StoreFolder {
    QString name;
    int messageCount = 0;
    std::vector<int> path;  // positions from the root folder down to this one
    std::vector<StoreFolder> folders;
};

struct StoreMessage {
    QString senderName;
    QString senderEmail;
    QString displayTo;   // the recipients' display names, as the store keeps them
    QString displayCc;
    QString displayBcc;
    QString subject;
    QDateTime deliveryTime;  // invalid when absent
    QDateTime submitTime;
    int importance = -1;     // -1 when absent
    QByteArray rtfBody;      // decompressed RTF; empty when the message has none
    QByteArray htmlBody;
    QByteArray plainBody;
    QString transportHeaders;
};

class MailStore {
public:
    virtual ~MailStore() = default;
    // The store's own name (the name of its root folder, else of its file).
    virtual QString DisplayName() const = 0;
    virtual const StoreFolder& Root() const = 0;
    // Reads the messages of a folder in order, until the callback returns false. A message that
    // cannot be read ends the folder: false with the reason.
    virtual bool ForEachMessage(const std::vector<int>& folderPath,
                                const std::function<bool(const StoreMessage&)>& message, QString* error) = 0;
};

// A personal-folders file read through libpff; nullptr, with the library's reason, when it is no
// such file or cannot be read.
std::unique_ptr<MailStore> OpenPffStore(const QString& fileName, QString* error);

}  // namespace kv::mail
