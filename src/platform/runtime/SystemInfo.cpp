/*
 * Answers system queries straight from Linux and Qt, each call independent of the others. The
 * random functions instead share one process-wide state: Random and RandomFloat both advance it
 * through nextSeed, so calls from different threads draw from a single sequence.
 */
#include "platform/runtime/SystemInfo.h"

#include "platform/runtime/NumberFormat.h"

#include <QFile>
#include <QUuid>

#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <time.h>

#include <atomic>
#include <cstring>

namespace kv::rt {

TGUID CreateGUID() {
    const QUuid u = QUuid::createUuid();
    TGUID g;
    g.D1 = u.data1;
    g.D2 = u.data2;
    g.D3 = u.data3;
    std::memcpy(g.D4, u.data4, 8);
    return g;
}

QString GUIDToString(const TGUID& g) {
    QString s = u'{' + IntToHex(g.D1, 8) + u'-' + IntToHex(g.D2, 4) + u'-' + IntToHex(g.D3, 4) + u'-';
    for (int i = 0; i < 8; ++i) {
        // The last two groups both come from D4: two bytes, a hyphen, then six.
        if (i == 2) s += u'-';
        s += IntToHex(g.D4[i], 2);
    }
    return s + u'}';
}

QString CreateGUIDString() {
    return GUIDToString(CreateGUID());
}

quint64 GetMemAvailable() {
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            if (line.startsWith("MemAvailable:")) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() >= 2) return parts[1].toULongLong() * 1024;
            }
        }
    }
    // Reached when the MemAvailable line can't be read; freeram leaves out reclaimable cache, so
    // this figure tends to be lower.
    struct sysinfo info;
    if (sysinfo(&info) == 0) return quint64(info.freeram) * info.mem_unit;
    return 0;
}

qint64 GetDiskFreeSpace(const QString& folder) {
    struct statvfs st;
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0) return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

quint32 GetTickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}

void Sleep(quint32 milliseconds) {
    struct timespec ts;
    ts.tv_sec = time_t(milliseconds / 1000);
    ts.tv_nsec = long(milliseconds % 1000) * 1000000;
    // A signal can cut the sleep short; nanosleep then leaves the remaining time in ts, so the
    // loop waits only for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
std::atomic<quint32> randSeed{0};

quint32 nextSeed() {
    quint32 old = randSeed.load(std::memory_order_relaxed);
    quint32 next;
    do {
        next = old * 0x08088405u + 1u;
    } while (!randSeed.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return next;
}
}  // namespace

quint32 RandSeed() {
    return randSeed.load();
}

void SetRandSeed(quint32 seed) {
    randSeed.store(seed);
}

void Randomize() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    randSeed.store(quint32(quint64(ts.tv_sec) * 1000003u + quint64(ts.tv_nsec)));
}

int Random(int range) {
    const quint32 seed = nextSeed();
    // The state has already advanced, so an empty range still uses up one step.
    if (range <= 0) return 0;
    // Scales by the high bits: from seed 0, Random(100) steps to 1 and gives 0, then to 0x08088406
    // and gives 3.
    return int((quint64(seed) * quint64(quint32(range))) >> 32);
}

double RandomFloat() {
    return double(nextSeed()) / 4294967296.0;
}

}  // namespace kv::rt
