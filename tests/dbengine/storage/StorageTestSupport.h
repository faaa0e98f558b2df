#pragma once

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/storage/ZORDatabaseFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

namespace storagetest {

using enginetest::MessageOf;
using enginetest::NativeError;

inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

inline TZORDBHeader HeaderAt(const QByteArray& file, qint64 start = 0) {
    TZORDBHeader h{};
    if (file.size() >= start + qint64(sizeof(h))) std::memcpy(&h, file.constData() + start, sizeof(h));
    return h;
}

inline void PutHeader(QByteArray& file, const TZORDBHeader& h, qint64 start = 0) {
    std::memcpy(file.data() + start, &h, sizeof(h));
}

}  // namespace storagetest

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace storagetest {

// A second process that carries out the parent's one-byte commands one at a time and answers
// each with one byte ('E' when the command raised). It shares nothing with the parent but what
// it opens itself: the file descriptors it inherits are closed, as another program would not
// have them. The command 0 ends it.
class TOtherProcess {
public:
    explicit TOtherProcess(std::function<char(char)> Handler) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != down[0] && fd != up[1]) close(fd);
            char command = 0;
            while (read(down[0], &command, 1) == 1 && command != 0) {
                char answer = 'E';
                try {
                    answer = Handler(command);
                } catch (...) {
                }
                if (write(up[1], &answer, 1) != 1) _exit(2);
            }
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        FToChild = down[1];
        FFromChild = up[0];
    }
    ~TOtherProcess() { Stop(); }
    TOtherProcess(const TOtherProcess&) = delete;
    TOtherProcess& operator=(const TOtherProcess&) = delete;

    char Ask(char Command) {
        char answer = 0;
        if (write(FToChild, &Command, 1) != 1 || read(FFromChild, &answer, 1) != 1) return 0;
        return answer;
    }

    // Ends the process; true when it ended normally.
    bool Stop() {
        if (FPid <= 0) return false;
        const char quit = 0;
        if (write(FToChild, &quit, 1) != 1) {
        }
        close(FToChild);
        close(FFromChild);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t FPid = -1;
    int FToChild = -1;
    int FFromChild = -1;
};

}  // namespace storagetest
