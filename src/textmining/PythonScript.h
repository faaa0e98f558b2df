#pragma once

// Passing one text through the Python editor's script: the text goes to the script in the file
// "TextIn.txt" (UTF-8, every line ended by CR LF) and comes back from "TextOut.txt", both in a
// private folder of the program's temporary folder that the run removes again, whatever
// happened.

#include <QString>

namespace PythonScript {

// The function template the editor starts with (19 lines, CR LF between them).
QString FunctionTemplate();

// The editor's script: the template until the editor changes it.
QString CurrentScript();
void SetCurrentScript(const QString& script);

// What the last run's script wrote to its console (errors included), and whether the user
// stopped it.
QString LastOutput();
bool LastRunStopped();

// Runs the script over the text and returns what it wrote to "TextOut.txt", its lines each ended
// by CR LF; the text unchanged when no Python is installed ("Python 64-bit not installed!"),
// when the script wrote no such file or when the user stopped it. The progress window with its
// Stop button shows while the script runs.
QString GetScriptValue(const QString& script, const QString& text);
// The same with the editor's script.
QString GetPythonScriptValue(const QString& text);

void ResetPythonScript();

}  // namespace PythonScript
