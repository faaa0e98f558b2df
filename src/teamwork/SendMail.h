#pragma once

#include <QString>
#include <QStringList>

// Handing a project copy to the desktop's mail client. The program is started with an argument
// list, never through a shell, so that nothing the user typed can change what runs.
namespace teamwork {

// The recipients typed as free text, split at ";", "," and blanks; empty entries dropped.
QStringList SplitRecipients(const QString& text);

// The arguments for the mail client: subject, body, attachment, then the addresses. Empty
// with *error set when a recipient could be taken for an option (begins with "-") or there is
// no recipient.
QStringList MailClientArguments(const QString& recipients, const QString& subject, const QString& body,
                                const QString& attachment, QString* error);

// Starts the mail client ("xdg-email" on the PATH) with those arguments and waits for it to
// hand the message over. False with *error set when it cannot be started or reports a failure.
bool SendMail(const QString& recipients, const QString& subject, const QString& body, const QString& attachment,
              QString* error);

}  // namespace teamwork
