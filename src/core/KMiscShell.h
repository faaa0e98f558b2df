#pragma once

#include <QString>

// Running outside programs: started with an argument list (the parameters split at blanks
// outside double quotes), never through a shell, and, where the routine waits, waited for while
// the program's own windows stay responsive. Elevation is never asked for.
namespace KMisc {

// True exactly while ShellExec3 runs; the wait window's OK reads it.
extern bool ShellExecRunning;

// The text-mining companion's state as the messenger reports it: 0 nothing reported since the
// last launch, 1 it subscribed (runs), 2 it unsubscribed (ended).
extern int WordNumbrixRunning;
// The messenger identifiers of the companions the program tracks.
inline constexpr int kCompanionIds[] = {6677, 3333};
// The messenger's subscribe and unsubscribe events: only the tracked companions count.
void CompanionSubscribed(int subscriberId);
void CompanionUnsubscribed(int subscriberId);
// The name of a tracked companion (the text-mining program Lexmetra, the statistics program
// Numbrix); empty for any other participant.
QString CompanionName(int subscriberId);

// Starts file with the parameters (split at blanks outside double quotes, never run through a
// shell) in folder, and waits until it ends, letting pending window events run every poll. The
// wait window with the message is shown once the program has run for firstShowMs and again
// that long after the user hid it. False, after "Unable to run " and the file's name, when
// the program cannot be started.
bool ShellExec3(const QString& file, const QString& parameters, const QString& folder, const QString& message,
                int firstShowMs = 10000, int pollMs = 500);

// The version above which the text-mining companion announces itself through the messenger.
inline constexpr double kMessengerCompanionVersion = 71.09;
// Whether ShellExec3 would wait for file through the messenger rather than by its exit: under
// a compatibility layer, or for a text-mining companion newer than kMessengerCompanionVersion.
bool WaitsThroughMessenger(const QString& file, double version, bool onCompatibilityLayer);

// Runs the command line and waits for it without limit, blocking (nothing else runs
// meanwhile). "Unable to run " and the command line when it cannot be started.
void ExecNewProcess(const QString& commandLine);
// ExecNewProcess in the working folder (none: the current one).
void ShellExec2(const QString& commandLine, const QString& folder);
// Starts file and returns at once; whether it started.
bool ShellExec4(const QString& file, const QString& parameters, const QString& folder);
// Starts file; with wait, waits for its end while window events run (sleeping between polls)
// and returns false when it cannot be started; without, returns true at once. runAsAdmin is
// accepted and has no effect: the program runs with the user's own rights.
bool NewShellExec(const QString& file, const QString& parameters, const QString& folder, bool wait,
                  bool runAsAdmin, bool show, int pollMs = 100);

// Whether a process of the user's system runs the executable named exeName (compared without
// regard to case; a Windows-style ".exe" ending also matches the name without it).
bool IsExeRunning(const QString& exeName);
// The program's version as major × 10 + minor + release ÷ 100; 0 for a file without version
// information, which every program file on this system is.
double GetExeVersion(const QString& programFile);

// Puts the state of this unit back to its start values (tests).
void ResetShell();

}  // namespace KMisc
