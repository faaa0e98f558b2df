/*
 * SampleStore() builds a FakeStore whose root describes the folders and whose messages are one
 * flat list of pairs, each a folder number and a message. ForEachMessage joins the two by the
 * first number of a folder's path, so that path, the folder's position under root and the number
 * in the pairs have to agree. The message counts in the tree are written by hand and must be kept
 * in step with the list. A test sets failAfter before the import to make the Inbox break off.
 */
#pragma once

// An in-memory mail store with three folders (Inbox of two messages, Sent Items of one, an empty
// Archive) for the Outlook import tests.

#include "platform/mail/MailStore.h"

namespace pst_test_store {

class FakeStore : public kv::mail::MailStore {
public:
    QString DisplayName() const override { return QStringLiteral("Personal Folders"); }
    const kv::mail::StoreFolder& Root() const override { return root; }
    bool ForEachMessage(const std::vector<int>& folderPath,
                        const std::function<bool(const kv::mail::StoreMessage&)>& each, QString* error) override {
        // An empty path becomes -1, which no sample message carries, so it visits nothing and
        // still succeeds.
        const int folder = folderPath.empty() ? -1 : folderPath.front();
        int n = 0;
        for (const auto& [where, m] : messages) {
            if (where != folder) continue;
            // Tested before delivery: with failAfter at 1 the first message goes out while n is 0,
            // and the second meets n = 1 and fails. A limit of 2 would not fail the two-message
            // Inbox.
            if (failAfter >= 0 && n >= failAfter && folder == 0) {
                if (error) *error = QStringLiteral("damaged message");
                return false;
            }
            ++n;
            // A callback that returns false ends the walk early, which counts as success.
            if (!each(m)) break;
        }
        return true;
    }

    kv::mail::StoreFolder root;
    std::vector<std::pair<int, kv::mail::StoreMessage>> messages;
    int failAfter = -1;  // the Inbox fails after this many messages
};

inline FakeStore SampleStore() {
    FakeStore s;
    s.root.name = QStringLiteral("Top of Personal Folders");
    auto folder = [](const char* name, int count, int at) {
        kv::mail::StoreFolder f;
        f.name = QString::fromLatin1(name);
        f.messageCount = count;
        f.path = {at};
        return f;
    };
    s.root.folders = {folder("Inbox", 2, 0), folder("Sent Items", 1, 1), folder("Archive", 0, 2)};
    kv::mail::StoreMessage a;
    a.senderName = QStringLiteral("Alice");
    a.senderEmail = QStringLiteral("alice@example.org");
    a.displayTo = QStringLiteral("Bob; Carol");
    a.displayBcc = QStringLiteral("Hidden");
    a.subject = QStringLiteral("Harbour");
    a.deliveryTime = QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC);
    a.submitTime = QDateTime(QDate(2026, 12, 15), QTime(9, 29), Qt::UTC);
    a.importance = 2;
    a.rtfBody = "{\\rtf1 Nets were torn.}";
    a.transportHeaders = QStringLiteral("Received: from a ([10.0.0.5]) by b\r\nReceived: from c (c [203.0.113.7]) by d\r\n");
    kv::mail::StoreMessage b;
    b.senderName = QStringLiteral("Carol");
    b.subject = QStringLiteral("Market");
    b.htmlBody = "<p>Fish sold <b>well</b>.</p>";
    b.importance = 1;
    kv::mail::StoreMessage c;
    c.senderName = QStringLiteral("Bob");
    c.subject = QStringLiteral("Re: Harbour");
    c.plainBody = "Thanks";
    s.messages = {{0, a}, {0, b}, {1, c}};
    return s;
}

}  // namespace pst_test_store
