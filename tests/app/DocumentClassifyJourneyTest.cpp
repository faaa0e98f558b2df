// A researcher classifies every case's document with a classifier model in the running program:
// Variables > "Classify..." opens the classification window, the model's summary is shown, the
// predicted class and its confidence score become case variables; a second run asks before it
// overwrites them and, declined, changes nothing. A model that passes its texts through a Python
// script offers the Python editor, whose script is tried on a sample and then used for every
// case. After saving and reopening, the variables, labels and values are all there.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <zip.h>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/textmining/ClassifyDocFrm.h"
#include "forms/textmining/PythonFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/scriptrunner/ScriptRunner.h"
#include "textmining/NewLXClass.h"
#include "textmining/PythonScript.h"

namespace document_classify_journey_test {

namespace {

using codingtest::CodingWindow;

// Storm words make WEATHER, calm words MOOD; naive Bayes tells "Stormy" (code 20) from "Quiet"
// (code 10) texts by them. %1 names the preprocessing routine.
QByteArray classifierModel(const QString& routine) {
    // The fields are tab-separated and the lines end in CRLF; an empty routine leaves the header's
    // fourth field blank. The two classes mirror each other, with equal h values and f values of
    // 1, 9 against 9, 1, so a text holding one storm word and one calm word favours neither.
    // Changing either f line breaks the 0.5 expected for Alice.
    return QStringLiteral("x\t1\t\t%1\t\tFFFFFFFFFFFF\t\t\t\t\t7\t\r\n"
                          "[Exclusion list]\r\n"
                          "[Categorization list]\r\nSTORM*\tWEATHER\t1\r\nCALM\tMOOD\t1\r\n"
                          "[Inclusion list]\r\nWEATHER\t1\r\nMOOD\t1\r\n"
                          "[Classifier settings]\r\nm\tNaive Bayes\r\nd\t1\r\nw\t1\r\nk\t3\r\nu\tT\r\n"
                          "[Attributes]\r\nWEATHER\t10\r\nMOOD\t10\r\n"
                          "[Labels]\r\n10\tQuiet\r\n20\tStormy\r\n"
                          "[Naive bayes]\r\nh\t5\tQuiet\r\nf\t1\t9\r\nh\t5\tStormy\r\nf\t9\t1\r\n"
                          "[End]\r\n")
        .arg(routine)
        .toUtf8();
}

// Packs the text as the single entry Model.text of an encrypted zip, replacing a file already
// there. Returns false when any step fails, so callers can assert on it.
bool writeModel(const QString& file, const QByteArray& text, const QByteArray& password) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    // The final 0 tells libzip not to free the buffer. It is not copied either, so the text must
    // stay alive until zip_close has read it.
    zip_source_t* src = zip_source_buffer(z, text.constData(), zip_uint64_t(text.size()), 0);
    const zip_int64_t at = src ? zip_file_add(z, "Model.text", src, ZIP_FL_OVERWRITE) : -1;
    // The test for a negative index comes first, because a cast of -1 to unsigned would name a
    // huge entry number.
    if (at < 0 || zip_file_set_encryption(z, zip_uint64_t(at), ZIP_EM_TRAD_PKWARE, password.constData()) != 0) {
        zip_discard(z);
        return false;
    }
    // libzip does the encrypting and writing here, so this result, not the earlier ones, says
    // whether the file exists.
    return zip_close(z) == 0;
}

// Adds to the coding window fixture what both journeys share: filling in the classification dialog
// and reading the resulting variables back by case name.
class DocumentClassifyJourney : public CodingWindow {
protected:
    // The script and model state are reset through static calls, not through the fixture's own
    // members, so that one test's model or script does not reach the next.
    void TearDown() override {
        PythonScript::ResetPythonScript();
        NewLXClass::ResetNewLXClass();
        CodingWindow::TearDown();
    }
    // Finds a widget by its object name. A gtest ASSERT cannot be used in a function that returns
    // a value, so a missing widget is recorded as a failure and null is returned.
    template <typename W>
    static W* child(QWidget* d, const char* name) {
        W* w = d->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Chooses the model, names the variables and runs the classification in the dialog shown.
    static void fill(TClassifyDocDlg* d, const QString& model, bool score) {
        auto* models = child<QComboBox>(d, "ModelList");
        const int at = models->findText(model);
        // A failed ASSERT leaves only this helper; the calling hook carries on.
        ASSERT_GE(at, 0) << model.toStdString();
        models->setCurrentIndex(at);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand to make the dialog react to the model.
        emit models->activated(at);
        auto* var = child<QLineEdit>(d, "VarName");
        // Typed keys are added to what the field holds, so a name already there has to go first.
        var->clear();
        QTest::keyClicks(var, QStringLiteral("pred"));
        child<QCheckBox>(d, "isSaveScore")->setChecked(score);
        if (score) {
            child<QRadioButton>(d, "isStorePredicted")->setChecked(true);
            auto* scoreVar = child<QLineEdit>(d, "ScoreVarName");
            scoreVar->clear();
            QTest::keyClicks(scoreVar, QStringLiteral("conf"));
        }
    }
    // Maps each case's NAME to its trimmed values, in the order the fields were asked for. It
    // moves the table's cursor through all the records and then back to the first; of two cases
    // with the same name, the later one wins.
    QMap<QString, QStringList> values(const QStringList& fields) {
        TAdsTable& table = parts->dataModule().Table1;
        QMap<QString, QStringList> out;
        for (table.First(); !table.Eof(); table.Next()) {
            QStringList row;
            for (const QString& f : fields) row << table.FieldByName(f)->AsString().trimmed();
            out[table.FieldByName(QStringLiteral("NAME"))->AsString().trimmed()] = row;
        }
        table.First();
        return out;
    }
};

TEST_F(DocumentClassifyJourney, JourneyClassifyEveryDocumentIntoCaseVariables) {
    openWithCodes();
    // The trailing slash matters, since file names are appended directly to this path.
    KMisc::ModelsPath = path("models/");
    ASSERT_TRUE(QDir().mkpath(KMisc::ModelsPath));
    ASSERT_TRUE(writeModel(KMisc::ModelsPath + QStringLiteral("Weather.lclas"), classifierModel(QString()),
                           NewLXClass::ModelPasswords().value(0).toLatin1()));

    QAction* command = main->menuItem(QStringLiteral("Classify1"));
    ASSERT_NE(command, nullptr);
    // The menu is never really opened, so its signal is emitted to let the enabled states be
    // updated before they are read.
    emit main->menu(QStringLiteral("VariableMenu"))->aboutToShow();
    ASSERT_TRUE(command->isEnabled());

    int shown = 0;
    // Stands in for the modal loop: the dialog is driven to its end inside this call and its
    // result returned. Any other dialog is rejected.
    main->execDialog = [&](QDialog* d) {
        auto* dlg = qobject_cast<TClassifyDocDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        const bool first = shown++ == 0;
        // Children of a hidden dialog always report isVisible() as false, so without this the
        // check on PythonBtn below would prove nothing.
        dlg->show();
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Automatic document "));
        EXPECT_EQ(dlg->VarlistText(), QStringLiteral("[TEXT]")) << "the current document is checked";
        auto* ok = child<QPushButton>(dlg, "ClassifyDocumentsBtn");
        if (first) EXPECT_FALSE(ok->isEnabled()) << "no model chosen yet";
        fill(dlg, QStringLiteral("Weather"), true);
        // The model's summary.
        ui.messages.clear();
        QTest::mouseClick(child<QToolButton>(dlg, "InfoBtn"), Qt::LeftButton);
        EXPECT_EQ(ui.messages.size(), 1u);
        // The lambda returns a value and cannot use ASSERT, so this guards the indexing when no
        // message came.
        if (!ui.messages.empty()) {
            EXPECT_TRUE(ui.messages[0].message.contains(QStringLiteral("Classifier:\tNaive Bayes\r\n")));
            EXPECT_TRUE(ui.messages[0].message.contains(QStringLiteral("Number of classes:\t2\r\n")));
        }
        EXPECT_FALSE(child<QPushButton>(dlg, "PythonBtn")->isVisible());
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        return dlg->result();
    };
    command->trigger();
    ASSERT_EQ(shown, 1);
    EXPECT_EQ(main->classifyDocDlg().LastResult().outcome, DocumentClassification::Outcome::Done);

    // A second run over the same names asks first; No changes nothing.
    ui.messages.clear();
    ui.answers = {UiServices::mrNo};
    command->trigger();
    ASSERT_FALSE(ui.messages.empty());
    // The hook ran again and left the model's summary in the messages too, so the question is the
    // last one, not the only one.
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite PRED, CONF?"));
    EXPECT_EQ(main->classifyDocDlg().LastResult().outcome, DocumentClassification::Outcome::Declined);
    // The hook holds references to this test's locals and must not outlive them.
    main->execDialog = nullptr;

    save();
    reopen();
    const KMisc::VariableInfo* predicted = KMisc::GetVar(QStringLiteral("PRED"));
    ASSERT_NE(predicted, nullptr);
    EXPECT_EQ(predicted->Description, QStringLiteral("Prediction using Weather"));
    EXPECT_EQ(predicted->ValueLabel, (QStringList{"0 = 'Unclassified'", "10 = 'Quiet'", "20 = 'Stormy'"}));
    ASSERT_NE(KMisc::GetVar(QStringLiteral("CONF")), nullptr);
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("CONF"))->Decimal, 4);
    const QMap<QString, QStringList> v = values({"PRED", "CONF"});
    // Alice's calm and storm weigh alike: the first label; Bruno's storm decides.
    EXPECT_EQ(v.value(QStringLiteral("Alice")).value(0), QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(v.value(QStringLiteral("Alice")).value(1).toDouble(), 0.5);
    EXPECT_EQ(v.value(QStringLiteral("Bruno")).value(0), QStringLiteral("20"));
    EXPECT_GT(v.value(QStringLiteral("Bruno")).value(1).toDouble(), 0.9);
}

// Same model values as in the first journey, but its header names the routine Clean, which is what
// brings up the Python button.
TEST_F(DocumentClassifyJourney, JourneyAPythonScriptPreparesEveryText) {
    if (!hvLB::PythonRunner().IsInstalled()) GTEST_SKIP() << "python3 is not installed";
    openWithCodes();
    KMisc::ModelsPath = path("models/");
    ASSERT_TRUE(QDir().mkpath(KMisc::ModelsPath));
    ASSERT_TRUE(writeModel(KMisc::ModelsPath + QStringLiteral("Scripted.lclas"), classifierModel(QStringLiteral("Clean")),
                           NewLXClass::ModelPasswords().value(0).toLatin1()));
    {
        // The inner scope closes the file, and so flushes it, before the program looks for the
        // routine.
        QFile routine(KMisc::ModelsPath + QStringLiteral("Clean.exp"));
        ASSERT_TRUE(routine.open(QIODevice::WriteOnly));
        routine.write("[PYTHON]\r\n");
    }
    // The script turns every "calm" into "storm".
    const QString script = QStringLiteral(
        "t = open('TextIn.txt', encoding='utf-8').read()\n"
        "open('TextOut.txt', 'w', encoding='utf-8').write(t.replace('calm', 'storm'))\n");
    bool edited = false;
    // This hook is entered twice, nested: clicking PythonBtn in the classification dialog opens
    // the editor through the same hook, while the outer call waits. The script is therefore in
    // place before the classify button is clicked.
    main->execDialog = [&](QDialog* d) {
        if (auto* py = qobject_cast<TPythonDlg*>(d)) {
            edited = true;
            auto* source = child<QPlainTextEdit>(py, "mmScript");
            EXPECT_TRUE(source->toPlainText().startsWith(QStringLiteral("# This is the Python function template")));
            source->setPlainText(script);
            child<QPlainTextEdit>(py, "mmText")->setPlainText(QStringLiteral("calm sea"));
            QTest::mouseClick(child<QPushButton>(py, "btnTest"), Qt::LeftButton);
            EXPECT_EQ(child<QPlainTextEdit>(py, "mmResults")->toPlainText().trimmed(), QStringLiteral("storm sea"));
            return int(QDialog::Accepted);
        }
        auto* dlg = qobject_cast<TClassifyDocDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->show();
        fill(dlg, QStringLiteral("Scripted"), false);
        auto* python = child<QPushButton>(dlg, "PythonBtn");
        EXPECT_TRUE(python->isVisible());
        QTest::mouseClick(python, Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(dlg, "ClassifyDocumentsBtn"), Qt::LeftButton);
        return dlg->result();
    };
    main->menuItem(QStringLiteral("Classify1"))->trigger();
    main->execDialog = nullptr;
    // The editor's checks sit inside its branch and would be skipped silently if it never opened.
    EXPECT_TRUE(edited);
    save();
    reopen();
    // With calm replaced, Alice's text has only storm words, so the tie that gave 10 in the first
    // journey becomes 20. Bruno gets 20 with or without the script, so Alice's value is the one
    // that proves it ran.
    EXPECT_EQ(values({"PRED"}).value(QStringLiteral("Alice")), QStringList{"20"}) << "Alice's calm became a storm";
    EXPECT_EQ(values({"PRED"}).value(QStringLiteral("Bruno")), QStringList{"20"});
}

}  // namespace

}  // namespace document_classify_journey_test
