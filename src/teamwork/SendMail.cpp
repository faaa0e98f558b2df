/*
 * Turns typed recipients into an argument list for xdg-email, runs it and waits for its result.
 * SendMail passes its input through MailClientArguments, which splits and checks the recipients
 * first; an empty list from it means refusal, and nothing is started. Failure shows in the return
 * value, with a text when error is not null.
 */
#include "teamwork/SendMail.h"

#include <QProcess>
#include <QRegularExpression>

namespace teamwork {

QStringList SplitRecipients(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

QStringList MailClientArguments(const QString& recipients, const QString& subject, const QString& body,
                                const QString& attachment, QString* error) {
    const QStringList to = SplitRecipients(recipients);
    if (to.isEmpty()) {
        if (error) *error = QStringLiteral("No recipient given.");
        return {};
    }
    for (const QString& address : to)
        if (address.startsWith(QLatin1Char('-'))) {
            if (error) *error = QStringLiteral("Not an e-mail address: %1").arg(address);
            return {};
        }
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject};
    if (!body.isEmpty()) args << QStringLiteral("--body") << body;
    if (!attachment.isEmpty()) args << QStringLiteral("--attach") << attachment;
    args << to;
    return args;
}

bool SendMail(const QString& recipients, const QString& subject, const QString& body, const QString& attachment,
              QString* error) {
    const QStringList args = MailClientArguments(recipients, subject, body, attachment, error);
    if (args.isEmpty()) return false;
    QProcess client;
    client.start(QStringLiteral("xdg-email"), args);
    if (!client.waitForStarted(10000)) {
        if (error) *error = QStringLiteral("The mail client could not be started (xdg-email).");
        return false;
    }
    // On a timeout the client is still running; the QProcess destructor then kills it as the
    // function returns, so more than 60 seconds counts as failure.
    if (!client.waitForFinished(60000) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        if (error) *error = QStringLiteral("The mail client did not take the message.");
        return false;
    }
    return true;
}

}  // namespace teamwork
