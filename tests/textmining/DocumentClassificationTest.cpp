/*
 * Runs document classification from end to end on a small table of four cases and checks what it
 * leaves in the table, the variable list and the user interface. Each test loads a model from text
 * lines, fills in a request and calls Classify, which reads the text variables, asks the model for
 * a class and stores codes and scores in new variables. The engine library, the stop flag and the
 * project file name are shared by the whole process, so the fixture sets them up before each test
 * and clears them afterwards.
 */
#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "core/KMiscMessages.h"
#include "platform/contentanalysis/ContentAnalysis.h"
#include "textmining/DocumentClassification.h"
#include "textmining/HV_Common_Interface.h"
#include "textmining/HV_Common_InterfaceW.h"
#include "textmining/NewLXClass.h"

namespace document_classification_test {
namespace {

namespace DC = DocumentClassification;
using NewLXClass::TLXModel;

// Holds what both models share: a dictionary that files STORM under WEATHER and CALM under MOOD.
// The classifier's own sections must come before the closing [End] line, so they are inserted
// there and need to speak of the two categories only.
QStringList classifierModel(const QStringList& classifier) {
    return QStringList{"x\t1\t\t\t\tFFFFFFFFFFFF\t\t\t\t\t7\t", "[Exclusion list]", "[Categorization list]",
                       "STORM\tWEATHER\t1", "CALM\tMOOD\t1", "[Inclusion list]", "WEATHER\t1", "MOOD\t1"} +
           classifier + QStringList{"[End]"};
}

// Naive Bayes with the class codes 10 and 20.
QStringList bayesModel() {
    // The f lines follow the order of the attributes: Quiet leans on MOOD with 1 against 9, Stormy
    // on WEATHER with 9 against 1. A text with "storm" therefore gets 20 and one with "calm" gets
    // 10. The codes differ from the positions 1 and 2, so storing a position by mistake would
    // show.
    return classifierModel({"[Classifier settings]", "m\tN", "d\t1", "w\t1", "k\t3", "u\tF", "[Attributes]", "WEATHER\t10",
                            "MOOD\t10", "[Labels]", "10\tQuiet", "20\tStormy", "[Naive bayes]", "h\t1\tQuiet", "f\t1\t9",
                            "h\t9\tStormy", "f\t9\t1"});
}

// Five neighbours: three stormy cases and two quiet ones that share a little weather.
QStringList neighbourModel() {
    // The database has exactly as many cases as neighbours are asked for, so all five vote
    // whatever the text: a, b and c for class 1, d and e for class 2. That makes the shares 3/5
    // and 2/5.
    return classifierModel({"[Classifier settings]", "m\tK", "d\t0", "w\t0", "k\t5", "u\tF", "[Attributes]", "WEATHER\t1",
                            "MOOD\t1", "[Labels]", "1\tStormy", "2\tQuiet", "[Database]", "db", "CLASS",
                            "[INVERTED INDEX]", "WEATHER", "\t0\t1", "\t1\t1", "\t2\t1", "\t3\t0.1", "\t4\t0.1", "MOOD",
                            "\t3\t1", "\t4\t1", "[KNN INDEX]", "a\t1\t1", "b\t1\t1", "c\t1\t1", "d\t2\t1.005",
                            "e\t2\t1.005"});
}

class DocumentClassificationTest : public kvtest::VariableTest {
protected:
    void SetUp() override {
        // The base fixture comes first because the paths, files and table below are made through
        // it.
        VariableTest::SetUp();
        // Engine and model state outlives a single test, so it is cleared here; otherwise an
        // instance left by an earlier test could hide a failed load or a missing release.
        hvCommon::ResetContentAnalysisLibrary();
        HV_Common_InterfaceW::hvCommon_Unload();
        HV_Common_Interface::hvCommon_Unload();
        NewLXClass::ResetNewLXClass();
        KMisc::LpjFile = path(QStringLiteral("KVDProj.lpj"));
        writeFile(QStringLiteral("KVDProj.lpj"), "[OPTIONS]\r\n");
        // K1 mentions a storm, K2 and K4 calm, and K3 has no dictionary word in TEXT, so it stays
        // without a class. NOTE has words that would change K3's result, and they count only when
        // that variable is requested as well.
        makeTable("R3C_N0,C,10;TEXT,MEMO,10;NOTE,C,20;AGE,INTEGER,4",
                  {{"K1", "A storm came", "", 1}, {"K2", "all calm", "and a storm", 2}, {"K3", "nothing", "storm", 3},
                   {"K4", "calm calm", "", 4}});
        // The current case is the second one, so a run that merely ends on the first or last case
        // is not taken for one that restores the position.
        host.table.First();
        host.table.Next();
        noted = host.table.RecNo();
    }
    void TearDown() override {
        KMisc::LpjFile.clear();
        hvCommon::ResetContentAnalysisLibrary();
        // The stop test raises this flag, and a later test must not start with it set.
        KMisc::StopRequested = false;
        VariableTest::TearDown();
    }
    // A column's values as text, empty for an empty field.
    QStringList column(const QString& name) {
        QStringList out;
        for (const kvtest::Row& r : rows()) out << r.at(name).toString();
        return out;
    }
    DC::Request request() {
        DC::Request r;
        r.textVars = {"TEXT"};
        r.modelName = "weather";
        r.varName = "PRED";
        r.scoreVarName = "SCORE";
        return r;
    }
    int noted = 0;
};

TEST_F(DocumentClassificationTest, StoresTheClassCodeLabelsAndScores) {
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines(bayesModel(), "weather.lclas"));
    DC::Request r = request();
    r.saveScore = true;
    int reads = 0;
    DC::Hooks hooks;
    // Counts calls over the whole run: four cases are classified, yet the hook is expected once.
    hooks.readRecord = [&] { ++reads; };
    const DC::Result res = DC::Classify(r, model, hooks);
    EXPECT_EQ(host.table.RecNo(), noted) << "the current case is restored";
    EXPECT_EQ(res.outcome, DC::Outcome::Done) << res.error.toStdString();
    EXPECT_EQ(res.cases, 4);
    EXPECT_EQ(res.classified, 3);
    EXPECT_EQ(column("PRED"), (QStringList{"20", "10", "", "10"})) << "codes, not positions; no class leaves it empty";
    const QStringList scores = column("SCORE");
    EXPECT_TRUE(scores[2].isEmpty());
    // The third case has no class and so no score. For the others the winner of two classes must
    // lie above one half, and rounding a second time changes nothing only if the stored score was
    // already rounded.
    for (int i : {0, 1, 3}) {
        const double s = scores[i].toDouble();
        EXPECT_GT(s, 0.5);
        EXPECT_DOUBLE_EQ(s, DC::RoundScore(s)) << "rounded to 4 decimals";
    }
    const KMisc::VariableInfo* pred = KMisc::GetVar("PRED");
    ASSERT_TRUE(pred);
    // The label for 0 is added to those of the model, although an unclassified case is stored as
    // an empty field.
    EXPECT_EQ(pred->ValueLabel, (QStringList{"0 = 'Unclassified'", "10 = 'Quiet'", "20 = 'Stormy'"}));
    EXPECT_EQ(pred->Description, QString("Prediction using weather"));
    ASSERT_TRUE(KMisc::GetVar("SCORE"));
    EXPECT_EQ(KMisc::GetVar("SCORE")->Decimal, 4);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(host.disables, host.enables);
    EXPECT_FALSE(host.fast);
    EXPECT_FALSE(hvCommon::LoadContentAnalysisLibrary(nullptr)->HasInstance(0)) << "the engine instance is let go";

    // Two text variables are read together.
    r.textVars = {"TEXT", "NOTE"};
    r.saveScore = false;
    // PRED exists from the first run, so this run asks before replacing it.
    ui.answers = {UiServices::mrYes};
    TLXModel again;
    ASSERT_TRUE(again.LoadModelLines(bayesModel(), "weather.lclas"));
    EXPECT_EQ(DC::Classify(r, again).outcome, DC::Outcome::Done);
    EXPECT_EQ(column("PRED")[2], QString("20")) << "the second variable's storm";
}

TEST_F(DocumentClassificationTest, NeighbourScoresAreVotesOverK) {
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines(neighbourModel(), "knn.lclas"));
    DC::Request r = request();
    r.saveScore = true;
    // Stores a score for every class beside the prediction. Without class names the variables are
    // called by the prefix and a number, here P1 and P2.
    r.storeAll = true;
    r.useClassName = false;
    r.prefix = "P";
    ASSERT_EQ(DC::Classify(r, model).outcome, DC::Outcome::Done);
    EXPECT_EQ(column("PRED")[0], QString("1"));
    EXPECT_DOUBLE_EQ(column("P1")[0].toDouble(), 0.6) << "three of five neighbours";
    EXPECT_DOUBLE_EQ(column("P2")[0].toDouble(), 0.4);
    EXPECT_EQ(KMisc::GetVar("P1")->Description, QString("Score for Stormy"));
    EXPECT_EQ(KMisc::GetVar("P2")->Description, QString("Score for Quiet"));

    // With class names the variable names come from the labels: the blank in "Very good!" turns
    // into an underscore, the exclamation mark is dropped and letters go to upper case. The plan
    // is worked out without touching the table.
    const DC::Plan named = DC::MakePlan({{}, "m", "PRED", true, true, "", true, ""}, {"1\tVery good!", "2\tbad"});
    EXPECT_EQ(named.scoreNames, (QStringList{"VERY_GOOD", "BAD"}));
    EXPECT_EQ(named.definitions, QString("PRED,I,4,NULL;VERY_GOOD,DOUBLE,8,4,NULL;BAD,DOUBLE,8,4,NULL"));
}

TEST_F(DocumentClassificationTest, AsksBeforeOverwritingAndRefusesTwoVariablesOfOneName) {
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines(bayesModel(), "weather.lclas"));
    DC::Request r = request();
    r.saveScore = true;
    r.scoreVarName = "AGE";
    // Only names count, not types: NOTE is reported although its length here differs from the one
    // in the table. PRED is not there yet and is left out.
    EXPECT_EQ(DC::ReturnExistingVar("PRED,I,4,NULL;AGE,DOUBLE,8,4,NULL;NOTE,C,2", fieldNames()), QString("AGE;NOTE"));

    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(DC::Classify(r, model).outcome, DC::Outcome::Declined);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].message, QString("Do you want to overwrite AGE?"));
    EXPECT_EQ(column("AGE"), (QStringList{"1", "2", "3", "4"})) << "nothing changed";
    // The question comes before any change, so after a refusal not even the new variable has been
    // created.
    EXPECT_FALSE(fieldNames().contains("PRED"));

    ui.answers = {UiServices::mrYes};
    EXPECT_EQ(DC::Classify(r, model).outcome, DC::Outcome::Done);
    EXPECT_TRUE(column("AGE")[2].isEmpty()) << "an overwritten variable is made anew";

    // Names are compared without regard to case, so "pred" clashes with "PRED". The refusal comes
    // before the overwrite question, which would otherwise appear because PRED exists by now.
    r.scoreVarName = "pred";
    ui.messages.clear();
    EXPECT_EQ(DC::Classify(r, model).outcome, DC::Outcome::SameName);
    EXPECT_EQ(ui.plain, (std::vector<QString>{"Cannot create two variables with the same name!"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentClassificationTest, StopKeepsTheCasesDoneAndAMissingEngineFailsCleanly) {
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines(bayesModel(), "weather.lclas"));
    DC::Hooks hooks;
    // A negative interval makes progress due at the first case, so the test does not depend on how
    // fast the machine is.
    hooks.progressIntervalMs = -1;
    // Stop is pressed while the first case's progress shows: that case is finished, no other.
    ui.onProcessEvents = [] { KMisc::StopRequested = true; };
    const DC::Result stopped = DC::Classify(request(), model, hooks);
    EXPECT_EQ(stopped.outcome, DC::Outcome::Stopped);
    EXPECT_EQ(stopped.cases, 1);
    EXPECT_EQ(column("PRED"), (QStringList{"20", "", "", ""}));
    ASSERT_FALSE(ui.gauges.empty());
    EXPECT_EQ(ui.gauges.front().message, QString("Classifying - 1"));
    EXPECT_TRUE(ui.gauges.front().showStop);
    EXPECT_FALSE(ui.gauges.back().visible) << "the progress window is closed";
    // Without this the next run would be asked to stop as well.
    ui.onProcessEvents = nullptr;

    hvCommon::SetContentAnalysisUnavailableForTests(true);
    // The interface is unloaded so that the next run has to load the engine again and meets the
    // failure.
    HV_Common_InterfaceW::hvCommon_Unload();
    ui.answers = {UiServices::mrYes};
    TLXModel fresh;
    ASSERT_TRUE(fresh.LoadModelLines(bayesModel(), "weather.lclas"));
    // Returns to the case whose record number was noted, so the last check shows that a failed run
    // also restores the position.
    host.table.First();
    host.table.Next();
    const DC::Result failed = DC::Classify(request(), fresh);
    EXPECT_EQ(failed.outcome, DC::Outcome::Failed);
    EXPECT_EQ(failed.error, QString("Unable to load HV_Common.dll"));
    // Disabling and enabling must stay paired on the failing path too, or the host would remain
    // disabled after the error.
    EXPECT_EQ(host.disables, host.enables);
    EXPECT_FALSE(host.fast);
    EXPECT_EQ(host.table.RecNo(), noted);
}

}  // namespace
}  // namespace document_classification_test
