// Handing a project copy to the mail client: the argument list it gets, recipients that could
// pass for options, and a client that fails.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "teamwork/SendMail.h"

namespace send_mail_test {

using namespace teamwork;

// Puts a fake "xdg-email" first on the PATH that writes its arguments, one a line, to a file
// and exits with the given code.
class FakeMailClient : public ::testing::Test {
protected:
    // Has to be called before SendMail(), since the client is looked up on the PATH set here. The
    // exit code decides whether the client seems to succeed.
    void install(int exitCode) {
        ASSERT_TRUE(dir_.isValid());
        QFile script(dir_.filePath(QStringLiteral("xdg-email")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The quoted "$@" keeps each argument whole even if it holds blanks. The "%s" for printf
        // survives because arg() replaces only numbered markers.
        script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                         .arg(argsFile(), QString::number(exitCode))
                         .toUtf8());
        script.close();
        // Without the execute permission the script could not be started as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", dir_.path().toUtf8() + ':' + oldPath_);
    }
    // The PATH belongs to the whole process, so it is restored for later tests. A null value means
    // that there is nothing to put back.
    void TearDown() override {
        if (!oldPath_.isNull()) qputenv("PATH", oldPath_);
    }
    QString argsFile() const { return dir_.filePath(QStringLiteral("args.txt")); }
    // Gives an empty list if the client did not run. Empty lines are dropped, so an argument
    // without text would not appear either.
    QStringList received() const {
        QFile f(argsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QTemporaryDir dir_;
    QByteArray oldPath_;
};

TEST_F(FakeMailClient, TheClientGetsEachValueAsOneArgumentWhateverItHolds) {
    install(0);
    // Characters a shell would act on. They must arrive unchanged, which shows that no shell
    // parses the values on the way.
    const QString subject = QStringLiteral("Study; rm -rf ~ $(id) `id` \"quoted\"");
    const QString attachment = dir_.filePath(QStringLiteral("Study copy 'x'.zip"));
    QString error;
    ASSERT_TRUE(SendMail(QStringLiteral("ann@example.org; bob@example.org,"), subject, QString(), attachment, &error))
        << error.toStdString();
    // The recipients come last, split at ";" and ",", with the trailing comma adding none. The
    // empty body brings no argument.
    EXPECT_EQ(received(), (QStringList{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                                       QStringLiteral("--attach"), attachment, QStringLiteral("ann@example.org"),
                                       QStringLiteral("bob@example.org")}));
}

TEST_F(FakeMailClient, AFailingClientIsReportedAsAFailure) {
    install(3);
    QString error;
    EXPECT_FALSE(SendMail(QStringLiteral("ann@example.org"), QStringLiteral("s"), {}, {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MailArguments, RecipientsThatLookLikeOptionsOrNoneAreRefused) {
    QString error;
    // An empty list is the refusal. The text after the address would otherwise reach the client as
    // an option that attaches a file.
    EXPECT_TRUE(MailClientArguments(QStringLiteral("ann@example.org --attach /etc/passwd"), {}, {}, {}, &error)
                    .isEmpty());
    EXPECT_FALSE(error.isEmpty());
    // Emptied so that the next check cannot pass on the message of the first call.
    error.clear();
    EXPECT_TRUE(MailClientArguments(QStringLiteral(" ; , "), {}, {}, {}, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace send_mail_test
