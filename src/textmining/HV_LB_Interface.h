#pragma once

// The script runner's Python calls, bound to the runner on first use. The runner is one for the
// program: the script and output folder set here are the ones the next run uses.

#include <QString>

#include <functional>

#include "platform/scriptrunner/ScriptRunner.h"

namespace HV_LB_Interface {

// Whether a Python interpreter is there to run scripts.
bool hvPython_IsInstalled(quint32 instance);
// The folder the script runs in (its current folder).
void hvPython_OutputPath(const QString& folder, quint32 instance);
void hvPython_Script(const QString& script, quint32 instance);
// Runs the script and returns when it has ended; poll, called while it runs, stops it by
// returning false. The run's report (output, exit code, stopped) is returned.
hvLB::ScriptRun hvPython_ExecuteScript(bool a, bool b, quint32 instance, const std::function<bool()>& poll = {});

bool hvLB_Load();
// The interpreter the runner uses: a program name or path; empty for "python3" (settings, tests).
void SetPythonInterpreter(const QString& program);
void ResetLB();

}  // namespace HV_LB_Interface
