#pragma once

// Child processes for tests of several processes on one database: a child runs a function and
// exits with its result, a guard ends a child the test did not wait for, and a channel carries
// one byte at a time each way.

#include "dbengine/core/ZORException.h"

#include <cstdio>
#include <functional>
#include <stdexcept>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace proctest {

// A child process running Work; its exit code is Work's result, 99 for an exception.
inline pid_t Spawn(const std::function<int()>& Work) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    int code = 99;
    try {
        code = Work();
    } catch (const EZORException& e) {
        fprintf(stderr, "child: %s\n", e.Message().toLocal8Bit().constData());
    } catch (...) {
    }
    _exit(code);
}

inline int Wait(pid_t& Pid) {
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + status;
}

// A child the test did not wait for (it failed on the way) is ended, so that none is left behind.
class TChildGuard {
public:
    explicit TChildGuard(pid_t& Pid) : FPid(Pid) {}
    ~TChildGuard() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }

private:
    pid_t& FPid;
};

// One byte each way between parent and child.
class TChannel {
public:
    TChannel() {
        if (pipe(FDown) != 0 || pipe(FUp) != 0) throw std::runtime_error("pipe");
    }
    ~TChannel() {
        for (int fd : {FDown[0], FDown[1], FUp[0], FUp[1]})
            if (fd >= 0) close(fd);
    }
    // Each side keeps only its own ends, so that a read from a side that has ended gives -1
    // instead of waiting for ever on an end the reader itself still holds.
    void KeepParentEnds() { Drop(FDown[0]), Drop(FUp[1]); }
    void KeepChildEnds() { Drop(FDown[1]), Drop(FUp[0]); }
    void ToChild(char c) { (void)!write(FDown[1], &c, 1); }
    char FromParent() {
        char c = 0;
        return read(FDown[0], &c, 1) == 1 ? c : char(-1);
    }
    void ToParent(char c) { (void)!write(FUp[1], &c, 1); }
    char FromChild() {
        char c = 0;
        return read(FUp[0], &c, 1) == 1 ? c : char(-1);
    }

private:
    static void Drop(int& Fd) {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
    int FDown[2];
    int FUp[2];
};

}  // namespace proctest
