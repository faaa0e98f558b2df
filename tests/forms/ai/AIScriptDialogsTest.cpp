// The small windows around AI scripts, typed into and read back: the question window with its
// history, the result editor's files and word wrap, and the script editor's load of a script
// with an unknown type or a damaged file.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "ai/AIScriptFiles.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ScriptedUi.h"
#include "forms/ai/AIQuestionsFrm.h"
#include "forms/ai/AIScriptEditorFrm.h"
#include "forms/ai/TextEditorFrm.h"
#include "forms/services/RecordingServices.h"
#include "support/TempDir.h"

namespace ai_script_dialogs_test {

namespace {

// Each test gets its own settings file in a temporary folder, so that a question history kept by
// one test is not listed in another. The scripted ui collects the messages and errors shown and
// supplies the queued answers.
class AIScriptDialogs : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        saved_ = KMisc::Inifilename;
        KMisc::Inifilename = path(QStringLiteral("user.ini"));
    }
    // The settings path is a global, so it is put back for whatever test runs next in the process.
    void TearDown() override { KMisc::Inifilename = saved_; }
    QString write(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    ScriptedUi ui;
    QString saved_;
};

TEST_F(AIScriptDialogs, QuestionsAreConfirmedFromTenCharactersAndKeptPerPurpose) {
    TAIQuestionsDlg d;
    d.execDialog = [&](QDialog* dialog) {
        auto* q = static_cast<TAIQuestionsDlg*>(dialog);
        // Blanks at both ends do not count: the text is thirteen characters long, but only nine
        // remain after trimming, one short of the ten needed.
        q->setQuestion(QStringLiteral("  123456789  "));
        EXPECT_FALSE(q->okEnabled());
        // Calling accept directly goes round the disabled button, which shows that the dialog
        // makes the check itself and does not rely on the button alone.
        q->accept();  // refused: nothing confirmed
        EXPECT_EQ(q->result(), int(QDialog::Rejected));
        q->setQuestion(QStringLiteral("What do they fear\nmost?"));
        EXPECT_TRUE(q->okEnabled());
        q->accept();
        return q->result();
    };
    ASSERT_EQ(d.Execute(QStringLiteral("AI Assistant")), int(QDialog::Accepted));
    EXPECT_EQ(d.AICustomQuestion, QStringLiteral("What do they fear\nmost?"));

    // The next opening lists it, on one line; picking it fills the question, and Cancel keeps it.
    d.execDialog = [&](QDialog* dialog) {
        auto* q = static_cast<TAIQuestionsDlg*>(dialog);
        // The line break is shown as a dagger so that the entry stays on one line, while
        // AICustomQuestion above kept the real break.
        EXPECT_EQ(q->historyCaptions(), QStringList{QStringLiteral("What do they fear\u2020most?")});
        q->dropDown(true);
        EXPECT_TRUE(q->historyShown());
        q->chooseHistory(0);
        EXPECT_FALSE(q->historyShown());
        EXPECT_TRUE(q->okEnabled());
        q->reject();
        return q->result();
    };
    EXPECT_EQ(d.Execute(QStringLiteral("AI Assistant")), int(QDialog::Rejected));
    // The history is stored under its purpose. Cancelling after picking an entry neither removes
    // it nor adds a second one.
    EXPECT_EQ(AIScriptFiles::LoadHistory(QStringLiteral("AI Assistant")).size(), 1);
    d.execDialog = [&](QDialog* dialog) {
        EXPECT_TRUE(static_cast<TAIQuestionsDlg*>(dialog)->historyCaptions().isEmpty()) << "another purpose";
        return int(QDialog::Rejected);
    };
    d.Execute(QStringLiteral("AI Custom Queries"));
}

TEST_F(AIScriptDialogs, TheResultEditorOpensSavesAndWraps) {
    // The editor is built on this recorder, so the recorder is declared first and thus destroyed
    // last.
    kvtest::RecordingReportPages report;
    TTextEditorDlg e(report);
    // The accented letter takes two bytes in UTF-8, so a file read or written in another encoding
    // would fail the comparisons below.
    const QString in = write(QStringLiteral("in.txt"), QStringLiteral("Première ligne\nsecond").toUtf8());
    e.chooseOpenFile = [&](const QString&) { return in; };
    e.OpenClick();
    EXPECT_EQ(e.text(), QStringLiteral("Première ligne\nsecond"));
    EXPECT_EQ(e.status(0), in);
    e.setText(e.text() + QStringLiteral(" edited"));
    // No save chooser has been set yet: the path remembered by OpenClick is enough for SaveClick.
    e.SaveClick();  // the file opened is written again
    EXPECT_EQ(QString::fromUtf8(readFile(in)), QStringLiteral("Première ligne\nsecond edited"));

    // A file that cannot be written is said so; the text stays.
    e.chooseSaveFile = [&](const QString&) { return path(QStringLiteral("no/such/folder/out.txt")); };
    e.SaveAsClick();
    // An ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_TRUE(ui.errors[0].startsWith(QStringLiteral("Cannot write ")));
    // The new name is taken over only when the write succeeds, so after the failure the editor
    // still belongs to the file it opened.
    EXPECT_EQ(e.fileName(), in);
    EXPECT_EQ(e.text(), QStringLiteral("Première ligne\nsecond edited"));

    e.NewClick();
    EXPECT_TRUE(e.text().isEmpty());
    EXPECT_TRUE(e.fileName().isEmpty());
    EXPECT_FALSE(e.wordWrap());
    e.WordWrapClick();
    EXPECT_TRUE(e.wordWrap());
    e.WordWrapClick();
    // After the second toggle the title names the state just entered, which is wrapping off.
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Not word wrap"));

    e.setText(QStringLiteral("An answer"));
    e.askDescription = [] { return QStringLiteral("From the assistant"); };
    // The argument decides whether askDescription is called. The first page carries its answer and
    // the second is left without a description.
    e.SaveToReportClick(true);
    e.SaveToReportClick(false);
    ASSERT_EQ(report.pages.size(), 2u);
    EXPECT_EQ(report.pages[0].title, QStringLiteral("AI Query result"));
    EXPECT_EQ(report.pages[0].description, QStringLiteral("From the assistant"));
    EXPECT_EQ(report.pages[0].kind, 7);
    EXPECT_TRUE(report.pages[0].rtf.startsWith("{\\rtf"));
    EXPECT_TRUE(report.pages[0].rtf.contains("An answer"));
    EXPECT_TRUE(report.pages[1].description.isEmpty()) << "no description unless asked for";
}

TEST_F(AIScriptDialogs, TheScriptEditorLoadsWhatItCanAndSaysWhatItCannot) {
    TAIScriptEditorDlg editor;
    // The file name matters as well as the content: its part before the extension becomes the
    // descriptive name, and its folder becomes the save folder.
    const QString odd = write(QStringLiteral("Odd type.aiscrt"),
                              "Name=ODDS\nMultipleTask=For each <n> document do it\nSingleTask=Do it for this one, please\n"
                              "Variable=Colour\n");
    ASSERT_TRUE(editor.LoadScript(odd));
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Variable type not found! It will be set to Document"));
    // The fallback changes only the script held by the editor. The file still says Colour, which
    // the declined save below relies on.
    EXPECT_EQ(editor.script().Variable, AIScriptFiles::kDocumentType);
    EXPECT_EQ(editor.saveFolder(), path() + u'/');
    EXPECT_EQ(editor.descriptiveName(), QStringLiteral("Odd type"));

    // The length is given explicitly, so exactly these eight bytes are written, without a
    // terminating zero.
    const QString damaged = write(QStringLiteral("Damaged.aiscrt"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    editor.chooseScript = [&](const QString&) { return damaged; };
    editor.LoadBtnClick();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("This script cannot be loaded!"));
    EXPECT_EQ(editor.descriptiveName(), QStringLiteral("Odd type")) << "the fields are left as they were";

    // A nominal type shows its labels and needs two of them; saving over a file asks first.
    AIScriptFiles::ScriptType s = editor.script();
    s.Variable = AIScriptFiles::kNominalType;
    s.ValueLabels = QStringLiteral("Yes");
    editor.fill(s);
    EXPECT_TRUE(editor.valueLabelsShown());
    EXPECT_FALSE(editor.saveEnabled());
    // Labels are separated by line breaks: "Yes" is one label and keeps Save disabled, "Yes\nNo"
    // makes two and enables it.
    s.ValueLabels = QStringLiteral("Yes\nNo");
    editor.fill(s);
    ASSERT_TRUE(editor.saveEnabled());
    // Save folder and descriptive name still lead to the file loaded first, so saving finds an
    // existing file and asks. The reply is queued beforehand.
    ui.answers = {UiServices::mrNo};
    editor.SaveBtnClick();
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite this script?"));
    AIScriptFiles::ScriptType onDisk;
    // The file is read again instead of asking the editor, whose script already has the nominal
    // type.
    ASSERT_TRUE(AIScriptFiles::RetrieveScriptInfo(odd, onDisk));
    EXPECT_EQ(onDisk.Variable, QStringLiteral("Colour")) << "declined: the file is as it was";
    ui.answers = {UiServices::mrYes};
    editor.SaveBtnClick();
    ASSERT_TRUE(AIScriptFiles::RetrieveScriptInfo(odd, onDisk));
    EXPECT_EQ(onDisk.Variable, AIScriptFiles::kNominalType);
    // Labels given with a plain line feed come back from the file separated by carriage return and
    // line feed.
    EXPECT_EQ(onDisk.ValueLabels, QStringLiteral("Yes\r\nNo"));
}

}  // namespace

}  // namespace ai_script_dialogs_test
