#pragma once

// A writer run in a traced child process that is killed just before its n-th call that changes a
// file (write, rename, unlink, truncate), so that a test can stop an operation at every one of
// its file changes in turn and look at what a crash there leaves on disk.

#include <functional>

#include <csignal>

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

#if defined(__x86_64__)
inline constexpr bool kCanKillAtWrite = true;

inline bool ChangesFiles(long nr) {
    switch (nr) {
        case SYS_write:
        case SYS_pwrite64:
        case SYS_writev:
        case SYS_pwritev:
        case SYS_rename:
        case SYS_renameat:
        case SYS_renameat2:
        case SYS_unlink:
        case SYS_unlinkat:
        case SYS_ftruncate:
        case SYS_truncate:
            return true;
        default:
            return false;
    }
}

// Runs work in a traced child, killed just before its dieAt-th file-changing call (never when
// dieAt is 0). Returns the number of such calls it reached; -1 when tracing is not possible or
// the child failed.
inline int RunKilledAt(const std::function<void()>& work, int dieAt, bool& killed) {
    killed = false;
    const pid_t pid = fork();
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(90);
        raise(SIGSTOP);
        try {
            work();
        } catch (...) {
            _exit(3);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFSTOPPED(status)) return -1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int count = 0;
    bool entering = true;
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0) return -1;
        signal = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 ? count : -1;
        if (WIFSIGNALED(status)) return -1;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
            continue;
        }
        if (entering) {
            user_regs_struct regs{};
            ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
            if (ChangesFiles(static_cast<long>(regs.orig_rax)) && ++count == dieAt) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
                return count;
            }
        }
        entering = !entering;
    }
}
#else
inline constexpr bool kCanKillAtWrite = false;
inline int RunKilledAt(const std::function<void()>&, int, bool& killed) {
    killed = false;
    return -1;
}
#endif

}  // namespace kvtest
