// Errors no command caught: shown and survived, clipboard errors dropped, a failing report
// swallowed.

#include "mainwindow/UncaughtErrors.h"
#include "platform/runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace uncaught_errors_test {

using MainUnit::RunGuarded;

TEST(UncaughtErrors, ShownUnlessTheClipboardIsBusy) {
    struct Case {
        const char* message;
        bool shown;
    };
    const Case cases[] = {
        {"List index out of bounds (3)", true},
        {"Cannot open clipboard: Access denied", false},
        {"CLIPBOARD is held by another program", false},
        {"The Clipboard format is not supported", false},
        {"", true},
        {"Invalid floating point operation", true},
    };
    for (const Case& c : cases) {
        int runs = 0;
        QStringList reported;
        const bool answer = RunGuarded(
            [&]() -> bool {
                ++runs;
                throw std::runtime_error(c.message);
            },
            [&](const QString& m) { reported << m; });
        EXPECT_FALSE(answer) << c.message;
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(reported, c.shown ? QStringList{QString::fromUtf8(c.message)} : QStringList{}) << c.message;
        EXPECT_EQ(MainUnit::ShowsUncaughtError(QString::fromUtf8(c.message)), c.shown);
    }
}

TEST(UncaughtErrors, AnswersPassAndTheProgramGoesOnAfterAnyError) {
    QStringList reported;
    auto report = [&](const QString& m) { reported << m; };
    EXPECT_TRUE(RunGuarded([] { return true; }, report));
    EXPECT_FALSE(RunGuarded([] { return false; }, report));
    EXPECT_TRUE(reported.isEmpty());
    // The runtime's own errors carry the text the user reads.
    EXPECT_FALSE(RunGuarded([]() -> bool { throw kv::rt::EConvertError(QStringLiteral("'abc' is not a valid integer")); },
                            report));
    EXPECT_EQ(reported, QStringList{QStringLiteral("'abc' is not a valid integer")});
    // A report that fails is swallowed: the error goes no further.
    EXPECT_NO_THROW(EXPECT_FALSE(RunGuarded([]() -> bool { throw std::logic_error("first"); },
                                            [](const QString&) { throw std::runtime_error("while showing"); })));
    // Without a report (shutting down) every error is dropped.
    EXPECT_NO_THROW(EXPECT_FALSE(RunGuarded([]() -> bool { throw std::runtime_error("late"); }, {})));
    // The next delivery runs as usual.
    EXPECT_TRUE(RunGuarded([] { return true; }, report));
}

}  // namespace uncaught_errors_test
