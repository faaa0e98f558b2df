/*
 * Calls the body in place, or, when the effective user is root, in a forked child that first hands
 * over the folder and then its own rights. The child's checks are recorded in its own memory, so
 * only its exit status reaches the parent: 0 for passed, 1 for failed, kCannotDrop when the body
 * never ran. The parent waits and turns that status into assertions of its own.
 */
#include "support/Unprivileged.h"

#include <QDir>
#include <QByteArray>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

namespace {

constexpr int kCannotDrop = 3;

bool handOver(const QString& folder, uid_t uid, gid_t gid) {
    if (::chown(QFile::encodeName(folder).constData(), uid, gid) != 0) return false;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // lchown changes a link itself and the iterator does not follow links, so what a link points
    // to keeps its owner.
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), uid, gid) != 0) return false;
    return true;
}

}  // namespace

void runUnprivileged(const QString& folder, const std::function<void()>& body) {
    if (::geteuid() != 0) {
        body();
        return;
    }
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody ? nobody->pw_uid : 65534;
    const gid_t gid = nobody ? nobody->pw_gid : 65534;
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "cannot start a child process";
    if (pid == 0) {
        // The order matters: changing owners, groups and group id needs root, so setuid comes
        // last. The final setuid(0) must fail, which proves that root cannot be regained.
        if (!handOver(folder, uid, gid) || ::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 ||
            ::setuid(uid) != 0 || ::setuid(0) == 0) {
            std::fprintf(stderr, "cannot drop to an unprivileged user\n");
            std::fflush(nullptr);
            ::_exit(kCannotDrop);
        }
        // An exception leaving this block would unwind into the test runner's frames, and the
        // child would go on as a second runner.
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception";
        }
        std::fflush(nullptr);
        // No destructors or exit handlers of the parent's state run in the child.
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child died with signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), kCannotDrop) << "cannot drop to an unprivileged user";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the checks run as an unprivileged user failed (see above)";
}

}  // namespace kvtest
