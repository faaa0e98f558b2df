#pragma once

#include <ctime>

#include <QtGlobal>

namespace kvtest {

// Processor time of the calling thread. Speed goals of single-threaded work are checked with it,
// so that a machine busy with other builds and tests does not fail them.
class ThreadCpuTimer {
public:
    ThreadCpuTimer() { start(); }
    void start() { start_ = now(); }
    qint64 elapsedMs() const { return (now() - start_) / 1000000; }

private:
    static qint64 now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 start_ = 0;
};

}  // namespace kvtest
