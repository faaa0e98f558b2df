/*
 * Checks that only one holder of a name in a folder counts as the running instance. The tests
 * construct instances side by side in one process, ask exists() first and owner() after it, and
 * look at the socket and folder on disk. Dropping the holder frees the name for the next.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>

#include <gtest/gtest.h>

#include "platform/ipc/OneInstance.h"
#include "support/TempDir.h"

namespace one_instance_test {

namespace {

using OneInstance = kvtest::TempDirTest;

TEST_F(OneInstance, TheSecondFindsTheFirstUntilItEnds) {
    const QString folder = path("run");
    // Held by pointer so that the test can end it half-way, as a program's exit would.
    auto first = std::make_unique<kv::ipc::TOneInstance>(QStringLiteral("Korvadel5"), folder);
    EXPECT_FALSE(first->exists());
    EXPECT_TRUE(first->owner());
    EXPECT_FALSE(first->exists());  // asking again does not find itself

    kv::ipc::TOneInstance second(QStringLiteral("Korvadel5"), folder);
    EXPECT_TRUE(second.exists());
    EXPECT_FALSE(second.owner());

    // The name is part of the identity: another name in the same folder is free.
    kv::ipc::TOneInstance otherName(QStringLiteral("Other"), folder);
    EXPECT_FALSE(otherName.exists());

    first.reset();
    kv::ipc::TOneInstance third(QStringLiteral("Korvadel5"), folder);
    EXPECT_FALSE(third.exists());
}

TEST_F(OneInstance, TheSocketIsPrivateToTheUser) {
    const QString folder = path("run");
    kv::ipc::TOneInstance instance(QStringLiteral("Korvadel5"), folder);
    ASSERT_FALSE(instance.exists());
    // Masks out the owner's bits; nothing may remain for group or others.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    const QFileInfo socket(instance.socketPath());
    ASSERT_TRUE(socket.exists());
    // Connecting to a Unix socket on Linux needs write permission, so these are the bits that
    // matter.
    EXPECT_EQ(socket.permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
}

TEST_F(OneInstance, ASocketLeftByACrashDoesNotCount) {
    const QString folder = path("run");
    kv::ipc::TOneInstance probe(QStringLiteral("Korvadel5"), folder);
    // A plain file where the socket would be: nothing answers on it.
    writeFile("run/Korvadel5", "");
    EXPECT_FALSE(probe.exists());
    EXPECT_TRUE(probe.owner());
}

TEST_F(OneInstance, AFolderThatIsNotPlainlyTheUsersOwnIsNotUsed) {
    QDir().mkpath(path("real"));
    ASSERT_TRUE(QFile::link(path("real"), path("link")));
    kv::ipc::TOneInstance linked(QStringLiteral("Korvadel5"), path("link"));
    EXPECT_TRUE(linked.socketPath().isEmpty());
    EXPECT_FALSE(linked.exists());  // the program still starts, alone
    EXPECT_FALSE(linked.owner());
    // Nothing was created through the link.
    EXPECT_FALSE(QFileInfo::exists(path("real/Korvadel5")));
}

}  // namespace

}  // namespace one_instance_test
