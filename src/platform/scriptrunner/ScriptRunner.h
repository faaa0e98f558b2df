#pragma once

// The script runner: runs a Python script with the system's interpreter ("python3" on the
// search path, or the program a setting names) and waits for its end.
//
// The script's text is written to a file of its own in a fresh private folder (mode 0700) and
// the interpreter is started with an argument list (isolated mode, the script file), never
// through a shell, with the output folder as its current folder. The private folder goes away
// when the run ends. The run can be stopped: the script is then killed.

#include <QString>

#include <functional>

namespace hvLB {

struct ScriptRun {
    bool started = false;   // the interpreter could be started
    bool finished = false;  // the script ran to its end (by itself)
    bool stopped = false;   // the caller stopped it
    int exitCode = -1;
    QString output;  // what the script wrote to its standard output and error, in that order
    QString error;   // why it could not be started
};

class PythonRunner {
public:
    // The interpreter's path; empty when none is installed. An interpreter named by the caller
    // (SetInterpreter) comes before the search path.
    QString Interpreter() const;
    bool IsInstalled() const { return !Interpreter().isEmpty(); }
    void SetInterpreter(const QString& program) { interpreter_ = program; }

    void SetOutputPath(const QString& folder) { outputPath_ = folder; }
    QString OutputPath() const { return outputPath_; }
    void SetScript(const QString& script) { script_ = script; }
    QString Script() const { return script_; }

    // Runs the script and waits; poll is called about every pollMs while it runs and stops the
    // script when it returns false.
    ScriptRun ExecuteScript(const std::function<bool()>& poll = {}, int pollMs = 100);

private:
    QString interpreter_, outputPath_, script_;
};

}  // namespace hvLB
