/*
 * Runs a Python script over one text and returns what the script makes of it. The text travels
 * through files in a temporary folder: it is written to TextIn.txt, the script is executed through
 * HV_LB_Interface, and TextOut.txt, if there is one, becomes the result. The current script and
 * the outcome of the latest run are kept in variables shared by the whole program, so the output
 * and the stopped flag have to be read before another run replaces them.
 */
#include "textmining/PythonScript.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include "core/KMiscMessages.h"
#include "core/UiServices.h"
#include "core/hvSystemUtils.h"
#include "textmining/HV_LB_Interface.h"

namespace PythonScript {

namespace {

QString gPythonScript;
// Kept apart from the script text so that a script deliberately set to empty stays empty instead
// of falling back to the template.
bool gPythonScriptSet = false;
QString gPythonLastOutput;
bool gPythonLastStopped = false;

// Lines split at CR LF, CR or LF; a final line break ends the last line and opens none.
QStringList pythonLines(const QString& text) {
    // CR LF comes first in the alternation, so the pair counts as one break: "a\r\nb" gives two
    // lines, not three.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // Only one empty tail is dropped: "a\n\n" keeps "a" and one empty line, while an empty text
    // yields no lines.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString pythonJoinedLines(const QString& text) {
    QString out;
    for (const QString& line : pythonLines(text)) out += line + QStringLiteral("\r\n");
    return out;
}

// An absent file and an empty one both return an empty string; exists is what tells the caller
// them apart.
QString pythonReadOutput(const QString& fileName, bool* exists) {
    QFile f(fileName);
    *exists = f.exists();
    if (!*exists || !f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // A byte order mark decides the encoding; without one the bytes are read as UTF-8.
    const auto bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decode(bom.value_or(QStringConverter::Utf8));
    QString text = decode(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return pythonJoinedLines(text);
}

}  // namespace

QString FunctionTemplate() {
    return QStringList{QStringLiteral("# This is the Python function template"),
                       QString(),
                       QStringLiteral("def main():"),
                       QStringLiteral("\tresult = \"\""),
                       QStringLiteral("\t"),
                       QStringLiteral("\t# You read the input data from TextIn.txt file"),
                       QStringLiteral("\tfTextIn = open(\"TextIn.txt\",\"r\",encoding=\"utf-8\")"),
                       QStringLiteral("\t"),
                       QStringLiteral("\ttextInContent = fTextIn.read()"),
                       QStringLiteral("\t"),
                       QStringLiteral("\t# You process the data"),
                       QStringLiteral("\t"),
                       QStringLiteral("\t# You write the results to TextOut.txt file"),
                       QStringLiteral("\tfTextOut = open(\"TextOut.txt\",\"w\",encoding=\"utf-8\")"),
                       QStringLiteral("\t"),
                       QStringLiteral("\tfTextOut.write(result)"),
                       QStringLiteral("\t"),
                       QStringLiteral("if __name__ == \"__main__\":"),
                       QStringLiteral("\tmain()")}
        .join(QStringLiteral("\r\n"));
}

QString CurrentScript() {
    return gPythonScriptSet ? gPythonScript : FunctionTemplate();
}

void SetCurrentScript(const QString& script) {
    gPythonScript = script;
    gPythonScriptSet = true;
}

QString LastOutput() {
    return gPythonLastOutput;
}

bool LastRunStopped() {
    return gPythonLastStopped;
}

QString GetScriptValue(const QString& script, const QString& text) {
    QString result = text;
    // Cleared before the first early return, so a run that fails to start does not show the output
    // of the previous one.
    gPythonLastOutput.clear();
    gPythonLastStopped = false;
    // The exchange files live in a folder of their own, readable by the user alone, which goes
    // away with every file in it when this run ends.
    const QString base = hvSystemUtils::hvGetTempDir().isEmpty() ? QDir::tempPath() : hvSystemUtils::hvGetTempDir();
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("python-XXXXXX")));
    if (!folder.isValid()) {
        KMisc::hvShowMessage(QStringLiteral("The script cannot run: ") + folder.errorString());
        return result;
    }
    const QString in = folder.filePath(QStringLiteral("TextIn.txt"));
    const QString out = folder.filePath(QStringLiteral("TextOut.txt"));
    // Declared after the folder and therefore destroyed before it, on every return path from here
    // on.
    struct RemoveExchangeFiles {
        QString in, out;
        ~RemoveExchangeFiles() {
            QFile::remove(in);
            QFile::remove(out);
        }
    } removeExchangeFiles{in, out};
    {
        // The inner block closes the file, and so flushes it, before the script opens it.
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly) || f.write(pythonJoinedLines(text).toUtf8()) < 0) {
            KMisc::hvShowMessage(QStringLiteral("The script cannot run: ") + f.errorString());
            return result;
        }
    }
    if (!HV_LB_Interface::hvPython_IsInstalled(0)) {
        KMisc::hvShowMessage(QStringLiteral("Python 64-bit not installed!"));
        return result;
    }
    HV_LB_Interface::hvPython_OutputPath(folder.path(), 0);
    HV_LB_Interface::hvPython_Script(script, 0);
    // A stop request left from earlier work would otherwise end this run at its first callback.
    KMisc::StopRequested = false;
    QElapsedTimer clock;
    clock.start();
    bool gaugeShown = false;
    const hvLB::ScriptRun run = HV_LB_Interface::hvPython_ExecuteScript(true, true, 0, [&] {
        // A quick script shows nothing; a slow one shows the progress window with Stop.
        if (!gaugeShown && clock.elapsed() > 500) {
            KMisc::SetGaugeDlg(QStringLiteral("Running the Python script..."), 0, true);
            gaugeShown = true;
        }
        // Lets a click on Stop be handled while the script runs; the return value then asks for
        // the run to end.
        Ui().processEvents();
        return !KMisc::StopRequested;
    });
    if (gaugeShown) KMisc::SetGaugeDlg(QString(), 0, false);
    gPythonLastOutput = run.started ? run.output : run.error;
    gPythonLastStopped = run.stopped;
    // A stopped script may have written only part of its answer, so the input text is returned and
    // TextOut.txt is not read.
    if (run.stopped) return result;
    bool exists = false;
    const QString answer = pythonReadOutput(out, &exists);
    // Without an output file the input comes back unchanged; an empty output file gives an empty
    // result.
    if (exists) result = answer;
    return result;
}

QString GetPythonScriptValue(const QString& text) {
    return GetScriptValue(CurrentScript(), text);
}

void ResetPythonScript() {
    gPythonScript.clear();
    gPythonScriptSet = false;
    gPythonLastOutput.clear();
    gPythonLastStopped = false;
    HV_LB_Interface::ResetLB();
}

}  // namespace PythonScript
