// A researcher writes an AI data script from Variables, AI Operations, "Select/Edit/Create Data
// Scripts...", runs it from "Analyse / Transform..." over every case into a new integer
// variable, and finds the values again after saving and reopening; a damaged script in the
// folder is refused, a hidden one leaves the list, and the dialog's choices come back. An own
// question about the case shown goes through the question history to the result editor, which
// saves the answer to a file and to the report. Every AI command passes the request gate: with
// no AI option set in the project and the Internet switched off, each one shows the project's
// options and sends nothing to an online service.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QToolButton>

#include "ai/AIScriptFiles.h"
#include "AIJourneySupport.h"
#include "ai/FakeLlmServer.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "ai/AITableQuery.h"
#include "forms/ai/AIAssistant.h"
#include "forms/ai/AIExtractFrm.h"
#include "forms/ai/AIQueryTableFrm.h"
#include "forms/ai/AIDocTransformFrm.h"
#include "forms/ai/AIOpenEndFrm.h"
#include "forms/ai/AIPromptFrm.h"
#include "forms/ai/AIQuestionsFrm.h"
#include "forms/ai/AIScriptEditorFrm.h"
#include "forms/ai/AISentimentFrm.h"
#include "forms/ai/AISettingsFrm.h"
#include "forms/ai/AiRetrievalFrm.h"
#include "forms/ai/TextEditorFrm.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "mainwindow/MainState.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "support/ModalSteps.h"

namespace ai_script_journey_test {

namespace {

using codingtest::CodingWindow;

// Returns the content of the first message for the system prompt or of the last message for the
// user prompt. A body that is not the expected JSON yields an empty string, so a comparison fails
// instead of crashing.
QString MessageOf(const FakeLlmServer::Request& r, bool system) {
    const QJsonArray messages = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("messages")).toArray();
    return (system ? messages.first() : messages.last()).toObject().value(QStringLiteral("content")).toString();
}

// Fixture for the AI dialogs: it keeps settings, AI log and scripts inside the test's own folder,
// and holds the scripted server. The tests replace ai.execDialog before a command is triggered;
// the hook receives the dialogs, drives them and returns the result code. Because the command runs
// to its end inside trigger(), captured locals can be checked on the next line.
class AIScriptJourney : public CodingWindow {
protected:
    // The paths and the environment variable are process-wide, so they are set before setUpService
    // opens a window, and what later tests must not inherit is undone in TearDown.
    void SetUp() override {
        CodingWindow::SetUp();
        qputenv("KORVADEL_NO_KEYRING", "1");
        QDir().mkpath(path("settings"));
        KMisc::IniPath = path("settings/");
        KMisc::CommonIniPath = path("settings/");
        KMisc::HalvernIni = path("settings/shared.ini");
        KMisc::AILogFile = path("settings/AI.Log");
        savedScripts_ = KMisc::AIScriptsPath;
        // The trailing slash is required: the tests append file names directly, as in
        // AIScriptsPath + "Storm count.aiscrt".
        KMisc::AIScriptsPath = path("AI Scripts") + u'/';
    }
    // The request gate test leaves InternetForbidden on and relies on this reset; without it,
    // later tests in the same process would run with the Internet blocked. The fixture's own
    // globals go back before the base class tears down.
    void TearDown() override {
        MainUnit::InternetForbidden = false;
        KMisc::AIScriptsPath = savedScripts_;
        qunsetenv("KORVADEL_NO_KEYRING");
        CodingWindow::TearDown();
    }
    // The study open and a key for the scripted service stored through the engine settings.
    void setUpService(bool withOptions) {
        openWithCodes();
        // One option is enough for the project to count as configured. Without it the commands
        // first offer the project's options, which is the state the gate test needs. The role also
        // becomes the text that $ROLE$ stands for in prompts.
        if (withOptions) KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), QStringLiteral("a meteorologist"));
        TAIAssistant& ai = main->aiWindows();
        // A fatal failure in here leaves only this helper, so callers wrap setUpService in
        // ASSERT_NO_FATAL_FAILURE as well.
        ASSERT_NO_FATAL_FAILURE(aijourney::UseScriptedOpenAI(ai, item("APIkeysettings1"), server, QStringLiteral("sk-script-journey-31")));
    }
    // Every case's value of a variable, by case name.
    QMap<QString, QString> values(const QString& variable) {
        // An unknown variable gives an empty map, which cannot equal the expected values. The walk
        // moves the cursor of the application's own table, hence the return to the first record at
        // the end; two cases with the same trimmed name would collapse into one entry.
        QMap<QString, QString> out;
        TAdsTable& t = parts->dataModule().Table1;
        if (!t.FindField(variable)) return out;
        for (t.First(); !t.Eof(); t.Next())
            out.insert(t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(), t.FieldByName(variable)->AsString());
        t.First();
        return out;
    }
    // Counts report records by walking the table, and a report that is not open counts as 0. The
    // cursor is left at the end, so callers should use the number and not the position.
    int reportPages() {
        TDataSet* t = parts->dataModule().OutTable;
        if (!t) return 0;
        int n = 0;
        for (t->First(); !t->Eof(); t->Next()) ++n;
        return n;
    }
    // Only the texts of ui.messages are collected here; plain notices such as the Internet refusal
    // are kept separately in ui.plain.
    QStringList messages() const {
        QStringList out;
        for (const auto& m : ui.messages) out << m.message;
        return out;
    }

    FakeLlmServer server;
    QString savedScripts_;
};

// The values tie directly to later checks: with the role "a meteorologist", Role is sent as "You
// are a meteorologist who counts storms", $LANG$ becomes "English", and "<n>" stays as written.
// Variable decides the type label and the ftInteger field. PublicName, not Name, becomes the file
// name.
AIScriptFiles::ScriptType StormScript() {
    AIScriptFiles::ScriptType s;
    s.PublicName = QStringLiteral("Storm count");
    s.Name = QStringLiteral("STORMS");
    s.Role = QStringLiteral("$ROLE$ who counts storms");
    s.MultipleTask = QStringLiteral("For each <n> document, say how many storms it tells of, in $LANG$.");
    s.SingleTask = QStringLiteral("Say how many storms this document tells of.");
    s.Warning = QStringLiteral("Small models miscount.");
    s.Variable = QStringLiteral("Integer number");
    return s;
}

TEST_F(AIScriptJourney, AScriptWrittenFromTheMenuFillsAnIntegerVariableThatSurvivesReopening) {
    ASSERT_NO_FATAL_FAILURE(setUpService(true));
    TAIAssistant& ai = main->aiWindows();
    QAction* scripts = item("SelectCreateEditScripts1");
    ASSERT_TRUE(scripts->isEnabled());

    // Script Selection, New: the editor refuses a "?" in the name and saves once all is there.
    QStringList seen;
    // The editor opened by New passes through this same hook, nested inside the selection dialog's
    // turn, which is why seen lists the selection first. The hook returns int, so only EXPECT
    // checks work directly in it; ASSERT needs a void function.
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* select = qobject_cast<TAIScriptSelectionDlg*>(d)) {
            EXPECT_TRUE(select->entries().isEmpty());
            EXPECT_FALSE(select->editEnabled());
            // Must be installed before NewBtnClick, because the editor opens and closes within
            // that click. This callback returns void, so ASSERT_TRUE may stop it before an
            // impossible save.
            select->editorOpened = [&](TAIScriptEditorDlg& editor) {
                EXPECT_LE(editor.height(), 768);
                // The question mark is dropped from the typed text, not rejected with a message:
                // "Storm? count" turns into "Storm count". A name alone does not enable Save; that
                // takes the remaining fields supplied by fill().
                editor.typeDescriptiveName(QStringLiteral("Storm? count"));
                EXPECT_EQ(editor.descriptiveName(), QStringLiteral("Storm count"));
                EXPECT_FALSE(editor.saveEnabled());
                editor.fill(StormScript());
                EXPECT_FALSE(editor.valueLabelsShown());
                ASSERT_TRUE(editor.saveEnabled());
                editor.SaveBtnClick();
            };
            select->NewBtnClick();
            // Checked straight after the click: the list has to pick up the saved script while the
            // selection dialog is still open.
            EXPECT_EQ(select->entries().size(), 1);
            select->accept();
            return int(QDialog::Accepted);
        }
        return int(QDialog::Accepted);  // the editor, closed
    };
    scripts->trigger();
    EXPECT_EQ(seen, (QStringList{"AIScriptSelectionDlg", "AIScriptEditorDlg"}));
    ASSERT_TRUE(QFile::exists(KMisc::AIScriptsPath + QStringLiteral("Storm count.aiscrt")));
    // A damaged script lies beside it.
    {
        // The inner block closes the file, and so flushes it, before the transformation dialog
        // reads the folder.
        QFile bad(KMisc::AIScriptsPath + QStringLiteral("Broken.aiscrt"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("Name=BROKEN\nType=many\n");
    }

    // Each numbered case is answered with its storms; Bruno's with a thousands separator.
    server.onRequest = [&](const FakeLlmServer::Request& r) {
        const QString user = MessageOf(r, false);
        QStringList lines;
        // Multiline mode lets ^ match at each line start, so a hit is a number alone on its line
        // plus the line after it. Only that one following line is searched for "storm"; a mention
        // further down in the document does not count. "<2>" followed by "Bruno remembered the
        // storm." is answered with "<2> 1,250 storms".
        static const QRegularExpression entry(QStringLiteral("^<(\\d+)>\\n([^\\n]*)"), QRegularExpression::MultilineOption);
        for (auto it = entry.globalMatch(user); it.hasNext();) {
            const auto m = it.next();
            lines << u'<' + m.captured(1) + QStringLiteral("> ") +
                         (m.captured(2).contains(QStringLiteral("storm")) ? QStringLiteral("1,250 storms")
                                                                          : QStringLiteral("none at all"));
        }
        // Put at the front of the plan so that the answer built from this request is the one it
        // receives.
        server.plan.push_front({200, FakeLlmServer::Chat(lines.join(u'\n'))});
    };
    QString label, hint;
    bool warning = false;
    ai.execDialog = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            EXPECT_FALSE(prompt->queryButtonsVisible()) << "a script run has no saved queries to load";
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) {
            // The damaged script is still listed, under its file name; its content is judged only
            // when it is chosen. The entry for an own question comes after the scripts.
            EXPECT_EQ(dlg->scriptNames(), (QStringList{"Broken", "Storm count", "ASK YOUR OWN QUESTION..."}));
            dlg->chooseScript(QStringLiteral("Broken"));
            EXPECT_EQ(messages().last(), QStringLiteral("Not a valid script"));
            dlg->chooseScript(QStringLiteral("Storm count"));
            // Label and warning state are copied out while the dialog is open and compared after
            // the command has returned.
            label = dlg->typeLabel();
            warning = dlg->warningEnabled();
            dlg->WarningBtnClick();
            dlg->checkVariable(QStringLiteral("TEXT"));
            dlg->setAllCases(true);
            dlg->setOutput(TAIDocTransformDlg::StoreVariable);
            dlg->setNewName(QStringLiteral("storms"));
            dlg->OKBtnClick();
            // Returning the dialog's own result, not a fixed Accepted, means that an OK the dialog
            // refused is not passed on as a confirmation.
            return dlg->result();
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    item("AnalyzeTransform1")->trigger();
    EXPECT_EQ(label, QStringLiteral("of type INTEGER NUMBER"));
    EXPECT_TRUE(warning);
    EXPECT_TRUE(messages().contains(QStringLiteral("Small models miscount.")));
    // Both cases travel in a single request, which is why the multiple-document task is expected
    // below. The ASSERT also protects the access to requests[0].
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(MessageOf(server.requests[0], true), QStringLiteral("You are a meteorologist who counts storms"));
    EXPECT_TRUE(MessageOf(server.requests[0], false)
                    .startsWith(QStringLiteral("For each <n> document, say how many storms it tells of, in English.")));

    TField* field = parts->dataModule().Table1.FindField(QStringLiteral("STORMS"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->DataType(), ftInteger);
    // "none at all" holds no number, so Alice's cell stays empty and does not become 0. "1,250
    // storms" is stored as 1250: the separator and the word are removed, and the number is not cut
    // at the comma.
    const QMap<QString, QString> stored{{"Alice", ""}, {"Bruno", "1250"}};
    EXPECT_EQ(values(QStringLiteral("STORMS")), stored);
    EXPECT_EQ(KMisc::GetProgramOption(QStringLiteral("AI"), QStringLiteral("Data Script"), QString()),
              QStringLiteral("Storm count"));
    save();
    reopen();
    // values() fetches the table again through the data module, so this reads the reopened
    // project; the field pointer obtained earlier is not used after reopen().
    EXPECT_EQ(values(QStringLiteral("STORMS")), stored);

    // Hidden in the selection, the script moves to "Others" and leaves the transformation's list.
    ai.execDialog = [&](QDialog* d) {
        if (auto* select = qobject_cast<TAIScriptSelectionDlg*>(d)) {
            // Hiding takes effect through accept() and moves the file into the Others subfolder
            // without deleting it. The damaged script was not hidden, so it is still offered
            // below.
            select->setShown(QStringLiteral("Storm count"), false);
            select->accept();
        }
        return int(QDialog::Accepted);
    };
    scripts->trigger();
    EXPECT_TRUE(QFile::exists(KMisc::AIScriptsPath + QStringLiteral("Others/Storm count.aiscrt")));
    QStringList offered;
    ai.execDialog = [&](QDialog* d) {
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) offered = dlg->scriptNames();
        // Rejected at once: only the offered names matter here, and no run should start.
        return int(QDialog::Rejected);
    };
    item("AnalyzeTransform1")->trigger();
    EXPECT_EQ(offered, (QStringList{"Broken", "ASK YOUR OWN QUESTION..."}));
}

TEST_F(AIScriptJourney, AnOwnQuestionAboutTheCaseShownGoesToTheEditorAFileAndTheReport) {
    ASSERT_NO_FATAL_FAILURE(setUpService(true));
    TAIAssistant& ai = main->aiWindows();
    // The history must be stored before the command starts, since the question dialog is expected
    // to show it when it opens.
    AIScriptFiles::SaveHistory(QStringLiteral("AI Custom Queries"), {QStringLiteral("Which season is it in this text?")});
    const QString answerFile = path("answer.txt");
    QStringList seen;
    QString editorText, editorInfo;
    bool shortRefused = false;
    // The report may already have pages, so the check further down is on the difference of one.
    int pagesBefore = reportPages();
    ai.execDialog = [&](QDialog* d) {
        seen << d->objectName();
        if (auto* query = qobject_cast<TAIQueryTable*>(d)) {
            query->setQuestion(QStringLiteral("Which documents speak of storms?"));
            query->accept();
            return query->result();
        }
        if (auto* dlg = qobject_cast<TAIExtractDlg*>(d)) {
            dlg->setSummary(true);
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TAIExtractorDlg*>(d)) {
            dlg->setElements(QStringLiteral("WEATHER"));
            dlg->OKBtnClick();
            return int(QDialog::Rejected);
        }
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) {
            dlg->chooseScript(QStringLiteral("ASK YOUR OWN QUESTION..."));
            EXPECT_EQ(dlg->typeLabel(), QStringLiteral("of type [document]"));
            EXPECT_FALSE(dlg->warningEnabled());
            dlg->checkVariable(QStringLiteral("TEXT"));
            dlg->setAllCases(false);
            EXPECT_TRUE(dlg->okEnabled()) << "the case shown needs no new variable";
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* q = qobject_cast<TAIQuestionsDlg*>(d)) {
            EXPECT_EQ(q->historyCaptions(), QStringList{QStringLiteral("Which season is it in this text?")});
            // The nine characters are tried first and the state of OK is noted before
            // chooseHistory(0) replaces them with the stored question, which is long enough to
            // confirm.
            q->setQuestion(QStringLiteral("Too short"));
            shortRefused = !q->okEnabled();
            q->chooseHistory(0);
            q->accept();
            return q->result();
        }
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* editor = qobject_cast<TTextEditorDlg*>(d)) {
            editorText = editor->text();
            editorInfo = editor->status(1);
            // The edit precedes both saves, so the file is expected to hold "Autumn." plus the
            // added line, not just the service's answer.
            editor->setText(editorText + QStringLiteral("\nChecked by hand."));
            // Stands in for the file dialog and must be set before SaveClick asks for a name.
            editor->chooseSaveFile = [&](const QString&) { return answerFile; };
            editor->SaveClick();
            editor->SaveToReportClick(false);
            editor->WordWrapClick();
            EXPECT_TRUE(editor->wordWrap());
            EXPECT_EQ(editor->windowTitle(), QStringLiteral("Word wrap"));
            return int(QDialog::Accepted);
        }
        ADD_FAILURE() << d->objectName().toStdString();
        return int(QDialog::Rejected);
    };
    // This test has no onRequest handler, so the answer has to be queued before the command
    // starts. The model named here reappears in the editor's status text as "MODEL: OpenAI -
    // gpt-4o".
    server.plan.push_back({200, FakeLlmServer::Chat(QStringLiteral("Autumn."), 50, 3, QStringLiteral("gpt-4o"))});
    item("AnalyzeTransform1")->trigger();
    EXPECT_EQ(seen, (QStringList{"AIDocTransformDlg", "AIQuestionsDlg", "AIPromptDlg", "TextEditorDlg"}));
    EXPECT_TRUE(shortRefused) << "nine characters cannot be confirmed";
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(MessageOf(server.requests[0], false).contains(QStringLiteral("Which season is it in this text?")));
    EXPECT_EQ(editorText, QStringLiteral("Autumn."));
    EXPECT_TRUE(editorInfo.startsWith(QStringLiteral("MODEL: OpenAI - gpt-4o")));
    EXPECT_EQ(QString::fromUtf8(readFile(answerFile)), QStringLiteral("Autumn.\nChecked by hand."));
    EXPECT_EQ(reportPages(), pagesBefore + 1);
    EXPECT_FALSE(parts->dataModule().Table1.FindField(QStringLiteral("STORMS"))) << "nothing stored for one case";

    // A question cancelled sends nothing.
    ai.execDialog = [&](QDialog* d) {
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) {
            dlg->OKBtnClick();
            return int(QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    };
    item("AnalyzeTransform1")->trigger();
    // The list of requests is never cleared in this test, so 1 is still the request of the first
    // run; the same holds for the last check.
    EXPECT_EQ(server.requests.size(), 1);

    // The AI Query dialog saves its prompts as a query and loads them back in another project role.
    const QString queryFile = path("weather");
    ai.askQuestion = [](const QString&) { return QStringLiteral("What is the weather like?"); };
    QString loadedSystem, loadedUser;
    ai.execDialog = [&](QDialog* d) {
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            EXPECT_TRUE(prompt->queryButtonsVisible());
            // Saving is given the name without an extension and adds ".aiscr" itself, whereas
            // loading is given the full name.
            prompt->chooseQueryToSave = [&](const QString&) { return queryFile; };
            prompt->Savequery1Click();
            // The role changes between saving and loading to show that the file keeps the
            // placeholder, not the text. It holds "System=$ROLE$", so a query saved under "a
            // meteorologist" loads as "You are a sailor".
            KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Role"), QStringLiteral("a sailor"));
            prompt->chooseQueryToLoad = [&](const QString&) { return queryFile + QStringLiteral(".aiscr"); };
            prompt->LoadQueriesClick();
            loadedSystem = prompt->systemPrompt();
            loadedUser = prompt->userPrompt();
            prompt->CancelBtnClick();
            return int(QDialog::Rejected);
        }
        return int(QDialog::Rejected);
    };
    KMisc::SetLpjOption(QStringLiteral("GenAI"), QStringLiteral("Edit prompt"), true);
    item("AIAssistant2")->trigger();
    ASSERT_TRUE(QFile::exists(queryFile + QStringLiteral(".aiscr")));
    EXPECT_TRUE(QString::fromUtf8(readFile(queryFile + QStringLiteral(".aiscr"))).contains(QStringLiteral("System=$ROLE$")));
    EXPECT_EQ(loadedSystem, QStringLiteral("You are a sailor"));
    EXPECT_EQ(loadedUser, QStringLiteral("What is the weather like?"));
    EXPECT_EQ(server.requests.size(), 1);
}

// Each AI command, started as a user starts it, in a project without AI options and with the
// Internet switched off: the project's options are offered, and nothing reaches the service.
TEST_F(AIScriptJourney, EveryAICommandPassesTheRequestGate) {
    ASSERT_NO_FATAL_FAILURE(setUpService(false));
    TAIAssistant& ai = main->aiWindows();
    // Switched off only after the key has been stored, so the setup itself does not run under the
    // block.
    MainUnit::InternetForbidden = true;
    ai.askQuestion = [](const QString&) { return QStringLiteral("Which documents speak of storms?"); };
    // Replaces the popup menu of the table query by returning the chosen entry's id directly.
    ai.chooseFromMenu = [](QMenu*, QWidget*) { return int(AITableQuery::Question); };
    int settingsShown = 0;
    // Every command's own dialog is driven to its OK; the project options are cancelled.
    auto drive = [&](QDialog* d) {
        if (qobject_cast<TAIProjectSettingsDlg*>(d)) {
            ++settingsShown;
            // Cancelling leaves the project without AI options, so the next command in the loop
            // meets the same starting state.
            return int(QDialog::Rejected);
        }
        if (auto* prompt = qobject_cast<TAIPromptDlg*>(d)) {
            prompt->OKBtnClick();
            return int(QDialog::Accepted);
        }
        if (auto* dlg = qobject_cast<TAIOpenEndedDlg*>(d)) {
            // The dialogs are filled in as far as their OK requires; a dialog that refused OK
            // would stop its command before it got to the gate.
            dlg->selectVariable(QStringLiteral("TEXT"));
            dlg->setInductive(true);
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TAISentimentDlg*>(d)) {
            dlg->setTopic(QStringLiteral("memories of harbour workers"));
            dlg->setScale(0);
            dlg->setScore(true, QStringLiteral("mood"));
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* query = qobject_cast<TAIQueryTable*>(d)) {
            query->setQuestion(QStringLiteral("Which documents speak of storms?"));
            query->accept();
            return query->result();
        }
        if (auto* dlg = qobject_cast<TAIExtractDlg*>(d)) {
            dlg->setSummary(true);
            dlg->OKBtnClick();
            return dlg->result();
        }
        if (auto* dlg = qobject_cast<TAIExtractorDlg*>(d)) {
            dlg->setElements(QStringLiteral("WEATHER"));
            dlg->OKBtnClick();
            // The dialog is reported as rejected, so this command has to reach the gate from
            // within OKBtnClick.
            return int(QDialog::Rejected);
        }
        if (auto* dlg = qobject_cast<TAIDocTransformDlg*>(d)) {
            dlg->chooseScript(QStringLiteral("ASK YOUR OWN QUESTION..."));
            dlg->checkVariable(QStringLiteral("TEXT"));
            dlg->setAllCases(true);
            // A run over all cases stores its answers and so needs a variable name, unlike the run
            // on the case shown in the previous test.
            dlg->setNewName(QStringLiteral("ANSWER"));
            dlg->OKBtnClick();
            return dlg->result();
        }
        // An unexpected dialog is cancelled silently here; it shows up as a missing notice in the
        // checks of the loop, under the command's name.
        return int(QDialog::Rejected);
    };
    ai.execDialog = drive;
    struct Caller {
        const char* name;
        std::function<void()> start;
    };
    // A new AI command needs a row here and, if it opens a dialog of its own, a branch in drive
    // that takes it to OK. The callbacks capture the test's locals by reference and are valid only
    // within this test.
    const Caller callers[] = {
        {"Help > AI Assistant", [&] { item("AIAssistant2")->trigger(); }},
        {"the table query of the grid view",
         [&] {
             QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")), Qt::LeftButton);
             QTest::mouseClick(main->gridView().findChild<QToolButton*>(QStringLiteral("AIQueryBtn")), Qt::LeftButton);
             // The same button is clicked again to leave the grid view, so the following commands
             // start from the usual window.
             QTest::mouseClick(main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")), Qt::LeftButton);
         }},
        {"open-ended coding", [&] { item("Openendedcodings1")->trigger(); }},
        {"sentiment analysis", [&] { item("Sentimentanalysis1")->trigger(); }},
        {"AI retrieval",
         [&] {
             // This dialog is driven by ModalSteps and not through execDialog. The step must be
             // queued before trigger(), which does not return until the dialog is closed; done()
             // then confirms that the dialog really appeared.
             kvtest::ModalSteps steps;
             steps.then<TAiRetrievalDlg>([&](TAiRetrievalDlg* d) {
                 d->ExpressionStr->setPlainText(QStringLiteral("mentioning a storm"));
                 QTest::mouseClick(d->RunBtn, Qt::LeftButton);
                 d->accept();
             });
             item("AIRetrieval1")->trigger();
             EXPECT_TRUE(steps.done());
         }},
        {"the text transformation", [&] { item("AnalyzeTransform1")->trigger(); }},
        {"the document assistant", [&] { item("extsummary1")->trigger(); }},
        {"extraction and summaries", [&] { item("Exrtract1")->trigger(); }},
        {"the text extractor", [&] { item("InformationExtraction1")->trigger(); }},
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.name);
        // Counter and notices are cleared for each command so that an earlier one cannot satisfy
        // its checks. The server's requests are deliberately cumulative: one stray request fails
        // its own command and those after it.
        settingsShown = 0;
        ui.messages.clear();
        ui.plain.clear();
        c.start();
        // At least once, not exactly once: a command may come to the gate more than once in a run.
        EXPECT_GE(settingsShown, 1) << "the project's AI options are offered";
        EXPECT_TRUE(messages().contains(
            QStringLiteral("No AI options have been set for this project. Please specify options for optimal performances.")));
        // Both notices are expected from the same run: cancelling the project options does not end
        // the command, which goes on and is stopped by the Internet switch.
        EXPECT_NE(std::find(ui.plain.begin(), ui.plain.end(), QStringLiteral("Internet connection forbidden!")),
                  ui.plain.end());
        EXPECT_TRUE(server.requests.isEmpty()) << server.requests.size();
    }
}

}  // namespace

}  // namespace ai_script_journey_test
