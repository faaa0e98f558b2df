/*
 * Keeps one Python script runner for the program and forwards settings and runs to it. The runner
 * is created by the first call that needs it, with the interpreter remembered until then.
 */
#include "textmining/HV_LB_Interface.h"

#include <memory>

namespace HV_LB_Interface {

namespace {

std::unique_ptr<hvLB::PythonRunner> gLbRunner;
QString gLbInterpreter;

hvLB::PythonRunner& lbRunner() {
    hvLB_Load();
    return *gLbRunner;
}

}  // namespace

bool hvLB_Load() {
    if (!gLbRunner) {
        gLbRunner = std::make_unique<hvLB::PythonRunner>();
        gLbRunner->SetInterpreter(gLbInterpreter);
    }
    return true;
}

// Remembered for a runner not yet created, and applied at once to an existing one.
void SetPythonInterpreter(const QString& program) {
    gLbInterpreter = program;
    if (gLbRunner) gLbRunner->SetInterpreter(program);
}

// Dropping the runner also drops the script and output folder it was given.
void ResetLB() {
    gLbRunner.reset();
    gLbInterpreter.clear();
}

bool hvPython_IsInstalled(quint32 /*instance*/) {
    return lbRunner().IsInstalled();
}

void hvPython_OutputPath(const QString& folder, quint32 /*instance*/) {
    lbRunner().SetOutputPath(folder);
}

void hvPython_Script(const QString& script, quint32 /*instance*/) {
    lbRunner().SetScript(script);
}

hvLB::ScriptRun hvPython_ExecuteScript(bool /*a*/, bool /*b*/, quint32 /*instance*/, const std::function<bool()>& poll) {
    return lbRunner().ExecuteScript(poll);
}

}  // namespace HV_LB_Interface
