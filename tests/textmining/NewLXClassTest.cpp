/*
 * Takes TLXModel through loading, coding a text into category counts, and classifying it by naive
 * Bayes or nearest neighbours. The classifier models are put together in memory: bothModel wraps a
 * classifier section from naiveBayes or neighbours in fixed categories, and the same lines can go
 * to the older class for comparison. The engine bindings and analysis settings are shared by the
 * process, so the ModelTest fixture resets them around its tests. The last test also runs an
 * outside program on the text, with scripted answers to the question whether it may.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include <cmath>

#include "../core/ScriptedUi.h"
#include "core/KMiscFolders.h"
#include "platform/contentanalysis/ContentAnalysis.h"
#include "textmining/HV_Common_Interface.h"
#include "textmining/HV_Common_InterfaceW.h"
#include "textmining/LXClass.h"
#include "textmining/NewLXClass.h"

namespace new_lxclass_test {
namespace {

using NewLXClass::TLXModel;

TEST(TLXModel, InclusionListDecidesTheCategoriesAndAnUnusedOneStandsForItself) {
    hvCommon::ResetContentAnalysisLibrary();
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines({"\t\t\t\t1\tTFTFFTFFFFFFFF\t1\t1100000\t2", "[Exclusion list]", "[Categorization list]",
                                      "HOME\tFAMILY\t1", "GUN\tWEAPON\t1", "[Inclusion list]", "SCHOOL\t1", "FAMILY\t1",
                                      "[End]"}));
    // The list comes back sorted; the model names SCHOOL first.
    EXPECT_EQ(model.CInclusionList, (QStringList{"FAMILY", "SCHOOL"}));
    // CodeThisText is called directly here, so the engine is prepared by hand. The later tests go
    // through ClassifyThisText and need no such call.
    model.InitializeCA();
    // "home" counts for FAMILY, and "school", which no category claims, for SCHOOL. "gun" belongs
    // to WEAPON, which is not on the inclusion list, so it counts for nothing.
    model.CodeThisText("home, school and a gun", {"FAMILY"});
    EXPECT_EQ(model.CatFreqList, (QVector<std::pair<QString, int>>{{"FAMILY", 1}, {"SCHOOL", 1}}));
    EXPECT_EQ(model.LastMatches, QStringList{"HOME"}) << "only the categories asked for give expressions";
    // A text without hits separates the results of one call from the gathered ones: CatFreqList
    // and LastMatches are replaced, MatchList is not.
    model.CodeThisText("nothing here", {"FAMILY"});
    EXPECT_TRUE(model.CatFreqList.isEmpty());
    EXPECT_TRUE(model.LastMatches.isEmpty());
    EXPECT_EQ(model.MatchList, QStringList{"HOME"}) << "the gathered expressions are kept";
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream z{};
    // Negative window bits give a bare deflate stream, with no zlib header or checksum.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so one Z_FINISH call is enough; the array is then cut to the bytes
    // written.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

TEST(TLXModel, ReadsAPackedModelAndRefusesDamagedFiles) {
    QTemporaryDir dir;
    const QString packed = dir.filePath("packed.lcat");
    {
        // The file is closed at the end of this block, which flushes it. LoadModel would otherwise
        // find an incomplete stream.
        QFile f(packed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rawDeflate("x\r\n[Inclusion list]\r\nCAT\t1\r\n[End]\r\n"));
    }
    TLXModel model;
    ASSERT_TRUE(model.LoadModel(packed)) << model.LastError.toStdString();
    EXPECT_EQ(model.CInclusionList, QStringList{"CAT"});

    // The three cases are an empty file, bytes that are no deflate stream, and a zip signature
    // followed by no archive.
    struct Bad {
        const char* name;
        QByteArray bytes;
    };
    for (const Bad& bad : {Bad{"empty.lcat", QByteArray()}, Bad{"text.lcat", "plain text, not packed"},
                           Bad{"zip.lcat", QByteArray("PK\x03\x04") + " broken archive"}}) {
        const QString name = dir.filePath(bad.name);
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bad.bytes);
        f.close();
        TLXModel m;
        EXPECT_FALSE(m.LoadModel(name)) << bad.name;
        EXPECT_TRUE(m.LastError.startsWith(name)) << m.LastError.toStdString();
        EXPECT_FALSE(m.IsLoaded());
    }
    EXPECT_FALSE(model.LoadModel(dir.filePath("missing.lcat")));
    EXPECT_FALSE(model.IsLoaded()) << "a failed load leaves no model";
}


// A classifier model both model classes read: the newer one by its section headers, the older
// one by the positions of its layout.
QStringList bothModel(const QStringList& classifier, const QString& settings = "x\t1\t\t\t\tFFFFFFFFFFFF\t\t\t\t\t7\t") {
    // The empty sections keep their place for the older class, which goes by position. The
    // classifier goes in just before [End], and an empty one leaves a model that only categorises.
    // In the default settings line, field 4, the preprocessing routine, is empty.
    return QStringList{settings, "[Exclusion list]", "QUIET_STORM", "[Categorization list]", "STORM\tWEATHER\t1",
                       "RAIN*\tWEATHER\t1", "CALM\tMOOD\t1", "[Rules]", "[Rule words]", "[Statistics]", "c\t1", "w\t1",
                       "p\t1", "[Inclusion list]", "WEATHER\t1", "MOOD\t1"} +
           classifier + QStringList{"[End]"};
}

QStringList naiveBayes(const QString& dataKind = "1", const QString& weighting = "1") {
    // The f rows follow the order of the attributes, WEATHER then MOOD. Quiet has 1 and 9, Stormy
    // 9 and 1, so "calm" leads to Quiet and "storm" to Stormy.
    return {"[Classifier settings]", "m\tNaive", "d\t" + dataKind, "w\t" + weighting, "k\t3", "u\tF", "[Attributes]",
            "WEATHER\t10", "MOOD\t10", "[Labels]", "1\tQuiet", "2\tStormy", "[Naive bayes]", "h\t1\tQuiet", "f\t1\t9",
            "h\t9\tStormy", "f\t9\t1"};
}

QStringList neighbours(int k = 3) {
    // The inverted index refers to documents by their position in [KNN INDEX], from 0. The number
    // closing a document's row is the length of its vector: d has 0.1 for WEATHER and 1 for MOOD,
    // so sqrt(0.01 + 1) = 1.005. Change one and the other must follow.
    return {"[Classifier settings]", "m\tKNN", "d\t0", "w\t0", "k\t" + QString::number(k), "u\tF", "[Attributes]",
            "WEATHER\t1", "MOOD\t1", "[Labels]", "S\tStormy", "Q\tQuiet", "[Database]", "db", "CLASS",
            "[INVERTED INDEX]", "WEATHER", "\t0\t1", "\t1\t1", "\t2\t1", "\t3\t0.1", "\t4\t0.1", "MOOD", "\t3\t1",
            "\t4\t1", "[KNN INDEX]", "a\tS\t1", "b\tS\t1", "c\tS\t1", "d\tQ\t1.005", "e\tQ\t1.005"};
}

// The same reset runs before and after a test, so that it starts with both engine bindings
// unloaded and leaves no settings behind. The ui member supplies the answers to questions and
// records the messages shown.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvCommon::ResetContentAnalysisLibrary();
        HV_Common_InterfaceW::hvCommon_Unload();
        HV_Common_Interface::hvCommon_Unload();
        NewLXClass::ResetNewLXClass();
    }
    void TearDown() override { SetUp(); }
    ScriptedUi ui;
};

TEST_F(ModelTest, InfoStrSummarisesTheModel) {
    TLXModel m;
    ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes()), "/m/w.lclas")) << m.LastError.toStdString();
    // The whole string is compared, quirks included: no line break between the name and
    // CATEGORIES, and for KNN a blank before "Number of classes". Categories appear sorted.
    EXPECT_EQ(m.InfoStr, QString("NAME: /m/w.lclasCATEGORIES: MOOD\r\nWEATHER\r\nClassifier:\tNaive\r\n"
                                 "Data:\tFrequency x IDF\r\nAttributes:\t2\r\nNumber of classes:\t2\r\n"));
    ASSERT_TRUE(m.LoadModelLines(bothModel(neighbours()), "k.lclas"));
    EXPECT_EQ(m.InfoStr, QString("NAME: k.lclasCATEGORIES: MOOD\r\nWEATHER\r\nClassifier:\tKNN\r\nData:\tOccurrence\r\n"
                                 "Attributes:\t2\r\nNumber of neighbors:\t3\r\nIndexed documents:\t5\r\n"
                                 " Number of classes:\t2\r\n"));
    ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes("7", "-1")), "odd.lclas"));
    EXPECT_TRUE(m.InfoStr.contains("Classifier:\tNaive\r\nAttributes:\t2\r\n")) << "no data line for unknown kinds";
    ASSERT_TRUE(m.LoadModelLines(bothModel({}), "c.lcat"));
    EXPECT_TRUE(m.InfoStr.endsWith("Classifier:\t<none>\r\n"));
    EXPECT_FALSE(m.NaiveBayes);
    EXPECT_EQ(m.ClassifyThisText("storm"), QString()) << "a categorisation model classifies nothing";
}

TEST_F(ModelTest, DamagedClassifierSectionsFailTheLoad) {
    TLXModel m;
    // In turn: settings that stop after the data kind, a database section with one line where
    // neighbours() has two, and a word where a number belongs.
    for (const QStringList& classifier :
         {QStringList{"[Classifier settings]", "m\tN", "d\t1"},
          QStringList{"[Classifier settings]", "m\tK", "d\t0", "w\t0", "k\t3", "u\tF", "[Database]", "only one"},
          QStringList{"[Classifier settings]", "m\tN", "d\t0", "w\t0", "k\t3", "u\tF", "[Attributes]", "A\t1",
                      "[Naive bayes]", "h\tmany\tX", "f\t1"}}) {
        EXPECT_FALSE(m.LoadModelLines(bothModel(classifier), "bad.lclas")) << classifier.join('|').toStdString();
        EXPECT_FALSE(m.LastError.isEmpty());
        EXPECT_FALSE(m.IsLoaded());
        EXPECT_EQ(m.ClassifyThisText("storm"), QString());
    }
}

TEST_F(ModelTest, ClassifiesWithTheSameClassesAsTheOlderModelClass) {
    for (const QStringList& classifier : {naiveBayes(), naiveBayes("0", "0"), neighbours()}) {
        const QStringList lines = bothModel(classifier);
        TLXModel m;
        ASSERT_TRUE(m.LoadModelLines(lines, "w.lclas")) << m.LastError.toStdString();
        LXClass::TLXObject older;
        older.LoadModelLines(lines, "w.lclas");
        const bool knn = classifier.contains("m\tKNN");
        for (const QString text : {"The storm", "Calm calm and a storm", "rainfall, rain and calm", "calm",
                                   "a quiet storm and calm"}) {
            older.CodeThisText(text, true);
            // For nearest neighbours the older class returns a code, which still has to be turned
            // into its label; its naive Bayes returns the class name itself.
            const QString expected = knn ? older.GetLabel(older.Knn.Classify(older.B)) : older.NaiveBayes.Classify(older.B);
            EXPECT_EQ(m.ClassifyThisText(text), expected) << text.toStdString() << " " << classifier[1].toStdString();
        }
    }
}

TEST_F(ModelTest, FeatureVectorFollowsDataKindAndWeighting) {
    struct Case {
        const char* kind;
        const char* weighting;
        double weather, mood;  // B for "storm storm rain calm today" (5 words, 3 + 1 keywords)
    };
    // "storm storm rain" gives WEATHER 3 and "calm" gives MOOD 1. A count n enters as log10(n +
    // 1), so 3 becomes 0.602 and 1 becomes 0.301.
    const double l3 = std::log10(4.0), l1 = std::log10(2.0);
    // Kind 0 records only presence. Kind 2 is relative to the 5 words, 0.602 / 5 * 100 = 12.04,
    // and kind 3 to the 4 hits, 15.05. The factor 10 is the number beside each attribute in
    // naiveBayes(); weightings 1, 22 and 33 apply it, 2 and 3 do not, and -1 gives zeros.
    for (const Case& c : {Case{"0", "0", 1, 1}, Case{"1", "0", l3, l1}, Case{"2", "0", l3 / 5 * 100, l1 / 5 * 100},
                          Case{"3", "0", l3 / 4 * 100, l1 / 4 * 100}, Case{"1", "1", l3 * 10, l1 * 10},
                          Case{"1", "2", l3, l1}, Case{"1", "3", l3, l1}, Case{"1", "22", l3 * 10, l1 * 10},
                          Case{"1", "33", l3 * 10, l1 * 10}, Case{"1", "-1", 0, 0}}) {
        TLXModel m;
        ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes(c.kind, c.weighting)), "w.lclas"));
        m.ClassifyThisText("storm storm rain calm today");
        // B follows the order of [Attributes], WEATHER first, not the sorted category list. The
        // size is asserted because both elements are read next.
        ASSERT_EQ(m.B.size(), 2u);
        EXPECT_NEAR(m.B[0], c.weather, 1e-9) << c.kind << "/" << c.weighting;
        EXPECT_NEAR(m.B[1], c.mood, 1e-9) << c.kind << "/" << c.weighting;
        // "today" belongs to no category but still counts as a word.
        EXPECT_EQ(m.TotalWords, 5);
        EXPECT_EQ(m.TotalCats, 4.0);
    }
}

TEST_F(ModelTest, NeighboursGiveTheLabelAndKeepTheCode) {
    TLXModel m;
    // With k at 5, all five indexed documents take part: a, b and c vote for S, d and e for Q.
    ASSERT_TRUE(m.LoadModelLines(bothModel(neighbours(5)), "k.lclas"));
    EXPECT_EQ(m.ClassifyThisText("storm"), QString("Stormy"));
    EXPECT_EQ(m.PredictedKNN, QString("S"));
    // GetClassFreq takes a position among the class codes, not the code, so the position is looked
    // up first.
    const int at = int(m.Knn->ClassCodes().indexOf("S"));
    EXPECT_EQ(m.Knn->GetClassFreq(at), 3) << "three of the five nearest are stormy";
    EXPECT_EQ(m.GetLabel("Q"), QString("Quiet"));
    EXPECT_EQ(m.GetLabel("X"), QString("X")) << "a code without a label is itself";
}

TEST_F(ModelTest, TheEngineIsLoadedOnceAndAMissingOneIsReported) {
    TLXModel m;
    ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes()), "w.lclas"));
    hvCommon::SetContentAnalysisUnavailableForTests(true);
    try {
        m.ClassifyThisText("storm");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unable to load HV_Common.dll");
    }
    // The failed attempt must not leave the binding marked as loaded, or the later call would not
    // try again.
    EXPECT_FALSE(HV_Common_InterfaceW::IsLoaded());
    hvCommon::SetContentAnalysisUnavailableForTests(false);
    // Read after the failed attempt, so the check below holds whether or not that attempt was
    // counted.
    const int loads = HV_Common_InterfaceW::LoadCount();
    EXPECT_EQ(m.ClassifyThisText("storm"), QString("Stormy")) << "a later call loads it";
    m.ClassifyThisText("calm");
    EXPECT_EQ(HV_Common_InterfaceW::LoadCount(), loads + 1) << "and only once";
    EXPECT_FALSE(HV_Common_Interface::IsLoaded()) << "each binding loads for itself";
}

// A routine file and the program it names, in the models folder.
TEST_F(ModelTest, AProgramRoutineRunsOnlyWhenTheUserAllowsIt) {
    QTemporaryDir dir;
    // The closing slash is needed, as file names are appended to the folder directly.
    const QString models = dir.filePath("models/"), temp = dir.filePath("temp/");
    QDir().mkpath(models);
    QDir().mkpath(temp);
    KMisc::ModelsPath = models;
    KMisc::TempPath = temp;
    const QString program = models + "upper.sh";
    {
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script changes to the folder given as its argument, puts the input in capitals and
        // turns CALM into STORM. "calm" is therefore classified as Stormy if the program ran and
        // as Quiet if it did not.
        f.write("#!/bin/sh\ncd \"$1\" && tr a-z A-Z < LEXMETRA.IN | sed 's/CALM/STORM/' > LEXMETRA.OUT\n");
        // The script needs the execute bit to be started as a program.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    {
        QFile f(models + "Upper.exp");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The temporary folder is passed as the parameter and so becomes $1 in the script.
        f.write("[ROUTINE]\nProgram=upper.sh\nFolder/Function=$TEMP\nParameters=$TEMP\n");
    }
    // Field 4 names the routine, which leads to Upper.exp in the models folder.
    const QString settings = "x\t1\t\tUpper\t\tFFFFFFFFFFFF\t\t\t\t\t7\t";
    for (const int answer : {UiServices::mrNo, UiServices::mrYes}) {
        ui.answers = {answer};
        ui.messages.clear();
        TLXModel m;
        ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes(), settings), "p.lclas"));
        // The question comes once, while the model loads, before any text is classified.
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_TRUE(ui.messages[0].message.contains("upper.sh")) << ui.messages[0].message.toStdString();
        EXPECT_EQ(NewLXClass::gAnalysisSettings.isPreprocessing, answer == UiServices::mrYes);
        EXPECT_EQ(m.ClassifyThisText("calm"), answer == UiServices::mrYes ? "Stormy" : "Quiet");
        EXPECT_TRUE(QDir(temp).entryList(QDir::Files).isEmpty()) << "no exchange file is left";
    }
    ui.messages.clear();
    TLXModel m;
    ASSERT_TRUE(m.LoadModelLines(bothModel(naiveBayes(), "x\t1\t\tNone\t\tF\t\t\t\t\t7"), "p.lclas"));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(ui.messages[0].message.startsWith("Preprocessing file ")) << ui.messages[0].message.toStdString();
    EXPECT_TRUE(ui.messages[0].message.endsWith("NONE.EXP not found!"));
    // The round answered with Yes left this setting true, so the load has to switch it off, not
    // merely leave it alone.
    EXPECT_FALSE(NewLXClass::gAnalysisSettings.isPreprocessing) << "the load goes on without it";
    // The fixture does not reset these two paths, and they point into a folder that is removed
    // when the test ends.
    KMisc::ModelsPath.clear();
    KMisc::TempPath.clear();
}

}  // namespace
}  // namespace new_lxclass_test
