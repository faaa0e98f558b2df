/*
 * Runs Python scripts through PythonScript against the installed interpreter and compares the text
 * that comes back with the text sent in. Each run reads its input from TextIn.txt and may leave a
 * result in TextOut.txt. ScriptedUi records the messages and gauges shown meanwhile. The script,
 * the temporary folder and the stop flag are global, so they are put back after use.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "../core/ScriptedUi.h"
#include "core/KMiscMessages.h"
#include "core/hvSystemUtils.h"
#include "textmining/HV_LB_Interface.h"
#include "textmining/PythonScript.h"

namespace python_script_test {
namespace {

class PythonScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        PythonScript::ResetPythonScript();
        // A skip here leaves out the test body, but TearDown still runs.
        if (!HV_LB_Interface::hvPython_IsInstalled(0)) GTEST_SKIP() << "python3 is not installed";
        // A folder of this test's own, so that other tests' files do not count.
        ASSERT_TRUE(dir.isValid());
        temp = dir.path() + u'/';
        hvSystemUtils::gvTempDir = temp;
        before = QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    void TearDown() override {
        PythonScript::ResetPythonScript();
        hvSystemUtils::gvTempDir.clear();
    }
    // Nothing of a run is left in the temporary folder.
    void expectNothingLeft() {
        EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
    // With newline='' Python does not translate line ends, so the variable text holds the CR LF
    // pairs exactly as they stand in the file.
    static QString writer(const QString& body) {
        return "import sys\ntext = open('TextIn.txt', encoding='utf-8', newline='').read()\n" + body;
    }
    ScriptedUi ui;
    QTemporaryDir dir;
    QString temp;
    QStringList before;
};

TEST_F(PythonScriptTest, TheTemplateGivesAnEmptyText) {
    // split() gives one part more than there are separators, so 19 parts mean 18 CR LF pairs.
    EXPECT_EQ(PythonScript::FunctionTemplate().split("\r\n").size(), 19);
    EXPECT_EQ(PythonScript::CurrentScript(), PythonScript::FunctionTemplate());
    EXPECT_EQ(PythonScript::GetPythonScriptValue("some text"), QString());
    EXPECT_TRUE(ui.messages.empty());
    expectNothingLeft();
}

TEST_F(PythonScriptTest, OutputLinesEndInCrLfAndInputLinesReachTheScriptWithCrLf) {
    struct Case {
        const char* name;
        QString script;
        QString input;
        QString expected;
    };
    // In the second case "one\ntwo" reaches the script as two lines that both end in CR LF. repr()
    // then writes those ends as visible backslash codes, and the output gets a real CR LF of its
    // own.
    for (const Case& c :
         {Case{"a text without line end", writer("open('TextOut.txt','w',encoding='utf-8').write('abc')"), "x", "abc\r\n"},
          Case{"LF-separated input arrives as CR LF lines",
               writer("open('TextOut.txt','w',encoding='utf-8',newline='').write(repr(text))"), "one\ntwo",
               "'one\\r\\ntwo\\r\\n'\r\n"},
          Case{"non-ASCII text goes both ways",
               writer("open('TextOut.txt','w',encoding='utf-8').write(text.upper())"), "café\r\nnaïve", "CAFÉ\r\nNAÏVE\r\n"},
          Case{"a script that writes nothing leaves the text", writer("pass"), "keep me", "keep me"},
          Case{"a failing script leaves the text", writer("raise ValueError('no')"), "keep me", "keep me"}}) {
        EXPECT_EQ(PythonScript::GetScriptValue(c.script, c.input), c.expected) << c.name;
        expectNothingLeft();
    }
    // Keep the failing script last in the table, because the output is read only after the loop.
    EXPECT_TRUE(PythonScript::LastOutput().contains("ValueError")) << "the script's errors are kept to show";
}

TEST_F(PythonScriptTest, TheEditorsScriptIsTheOneRunAndAStoppedRunChangesNothing) {
    PythonScript::SetCurrentScript(writer("open('TextOut.txt','w',encoding='utf-8').write('edited')"));
    EXPECT_EQ(PythonScript::GetPythonScriptValue("x"), QString("edited\r\n"));

    // The stop is requested as soon as events are processed, while the script still sleeps, so
    // 'late' must not reach the result.
    ui.onProcessEvents = [] { KMisc::StopRequested = true; };
    const QString slow = writer("import time\ntime.sleep(20)\nopen('TextOut.txt','w').write('late')");
    EXPECT_EQ(PythonScript::GetScriptValue(slow, "unchanged"), QString("unchanged"));
    EXPECT_TRUE(PythonScript::LastRunStopped());
    // ASSERT is needed because front() and back() are undefined on an empty container.
    ASSERT_FALSE(ui.gauges.empty());
    EXPECT_TRUE(ui.gauges.front().showStop);
    EXPECT_FALSE(ui.gauges.back().visible);
    expectNothingLeft();
    KMisc::StopRequested = false;
}

TEST_F(PythonScriptTest, WithoutPythonTheUserIsToldAndTheTextComesBack) {
    // SetUp has already passed its check for Python, so the bad path does not cause a skip.
    HV_LB_Interface::SetPythonInterpreter("/nonexistent/python3");
    EXPECT_EQ(PythonScript::GetScriptValue(PythonScript::FunctionTemplate(), "as it was"), QString("as it was"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QString("Python 64-bit not installed!"));
    expectNothingLeft();
}

}  // namespace
}  // namespace python_script_test
