#pragma once

// Small system services: GUIDs and their "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text, free
// physical memory, free disk space of a folder, a millisecond tick count, Sleep, and the run-time
// library's shared pseudo-random generator (RandSeed, Randomize, Random) whose sequence for a
// given seed is the original's.

#include <QString>
#include <QtGlobal>

namespace kv::rt {

struct TGUID {
    quint32 D1 = 0;
    quint16 D2 = 0;
    quint16 D3 = 0;
    quint8 D4[8] = {};
};

TGUID CreateGUID();
// Upper-case hexadecimal in braces, 38 characters.
QString GUIDToString(const TGUID& guid);
QString CreateGUIDString();

// Bytes of physical memory available to new work (the kernel's MemAvailable); 0 when unknown.
quint64 GetMemAvailable();
// Bytes free for an unprivileged user on the file system holding the folder; -1 when unknown.
qint64 GetDiskFreeSpace(const QString& folder);

// Milliseconds since an arbitrary start, wrapping at 2^32 like the original's tick count.
quint32 GetTickCount();
void Sleep(quint32 milliseconds);

// The shared generator. Its state is process-wide: tests set RandSeed to repeat a sequence.
quint32 RandSeed();
void SetRandSeed(quint32 seed);
// Seeds from the clock.
void Randomize();
// 0 <= result < range (0 for a range of 0 or less).
int Random(int range);
// 0 <= result < 1.
double RandomFloat();

}  // namespace kv::rt
