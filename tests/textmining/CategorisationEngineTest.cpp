/*
 * Pins down how texts are matched against a category dictionary and how a loaded model drives that
 * matching. The matching tests configure an engine with dictionary and exclusion lines, then hand
 * it a text and compare categories, frequencies and matched expressions. The model tests load
 * plain lines or a packed file into a model, which then codes texts by its own dictionary and
 * inclusion list. They also check what a model keeps from one text to the next and what is left of
 * it after a failed load.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

#include "textmining/CategorisationEngine.h"
#include "textmining/NewLXClass.h"

namespace categorisation_engine_test {
namespace {

using NewLXClass::CategorisationEngine;
using NewLXClass::CategoryFound;
using NewLXClass::TLXModel;

// "CATEGORY=frequency" items, sorted by category, for compact expectations.
QStringList summary(const QVector<CategoryFound>& found) {
    QStringList out;
    // Nothing is sorted here: the items keep the order Categorise returned them in, so an expected
    // list also pins the engine's own ordering.
    for (const CategoryFound& c : found) out << c.category + u'=' + QString::number(c.frequency);
    return out;
}

struct MatchCase {
    // Printed on failure, because the generated test name carries just the index of the case.
    const char* name;
    QStringList dictionary;  // category TAB entry TAB value
    QStringList exclusions;
    QString text;
    QStringList expected;
};

class MatchingRules : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchingRules, FindsTheCategoriesOfTheText) {
    const MatchCase& c = GetParam();
    CategorisationEngine engine;
    engine.Configure(c.dictionary, c.exclusions);
    EXPECT_EQ(summary(engine.Categorise(c.text)), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchingRules,
    ::testing::Values(
        MatchCase{"case does not matter, whole words only", {"FAMILY\tHOME\t1"}, {},
                  "Home is where the homework is; HOME again.", {"FAMILY=2"}},
        MatchCase{"a phrase spans blanks but not punctuation", {"FAMILY\tSOCIAL_WORKER\t1"}, {},
                  "the social   worker met a social,\nworker and another social\nworker", {"FAMILY=2"}},
        MatchCase{"star, question mark and digit wildcards", {"WORK\tWORK*\t1", "CODE\tA?C\t1", "NUM\tROOM_#\t1"}, {},
                  "workers work; abc and ac; room 7 and room x", {"CODE=1", "NUM=1", "WORK=2"}},
        MatchCase{"characters inside an entry must occur literally", {"HEALTH\tCOVID-19\t1"}, {},
                  "covid-19 or covid 19 or covid-191", {"HEALTH=1"}},
        MatchCase{"the longer phrase wins and matches never overlap",
                  {"ROLE\tSOCIAL\t1", "JOB\tSOCIAL_WORKER\t1", "JOB\tWORKER\t1"}, {}, "a social worker", {"JOB=1"}},
        MatchCase{"an excluded stretch does not count", {"FAMILY\tHOME*\t1"}, {"HOMELESS"},
                  "homeless at home, homes", {"FAMILY=2"}},
        MatchCase{"an entry of two categories counts for both", {"A\tHOME\t1", "B\tHOME\t1"}, {}, "home", {"A=1", "B=1"}},
        MatchCase{"values are summed and rounded halves to even", {"A\tX\t0,5", "B\tY\t1.5", "C\tZ\tabc"}, {},
                  "x y z", {"B=2", "C=1"}},
        MatchCase{"no dictionary, no category", {}, {}, "anything", {}}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return "Case" + std::to_string(info.index); });

TEST(CategorisationEngine, ExpressionsAreTheMatchedStretchesInUpperCase) {
    CategorisationEngine engine;
    engine.Configure({"FAMILY\tSOCIAL_WORKER\t1", "FAMILY\tHOME\t1"}, {});
    const QVector<CategoryFound> found = engine.Categorise("Home, the Social  Worker said, home.");
    ASSERT_EQ(found.size(), 1);
    // Two homes and one phrase make 3, yet HOME is listed once; the double blank of the text
    // survives in the expression.
    EXPECT_EQ(found[0].frequency, 3);
    EXPECT_EQ(found[0].expressions, (QStringList{"HOME", "SOCIAL  WORKER"}));
}

TEST(TLXModel, InclusionListDecidesTheCategoriesAndAnUnusedOneStandsForItself) {
    TLXModel model;
    ASSERT_TRUE(model.LoadModelLines({"\t\t\t\t1\tTFTFFTFFFFFFFF\t1\t1100000\t2", "[Exclusion list]", "[Categorization list]",
                                      "HOME\tFAMILY\t1", "GUN\tWEAPON\t1", "[Inclusion list]", "SCHOOL\t1", "FAMILY\t1",
                                      "[End]"}));
    // The model lines name SCHOOL first, so this also checks that the list comes out sorted.
    EXPECT_EQ(model.CInclusionList, (QStringList{"FAMILY", "SCHOOL"}));
    model.InitializeCA();
    model.CodeThisText("home, school and a gun", {"FAMILY"});
    // "home" counts for FAMILY through the dictionary, "school" matches the inclusion entry
    // itself, and "gun" is dropped because WEAPON is not on the inclusion list.
    EXPECT_EQ(model.CatFreqList, (QVector<std::pair<QString, int>>{{"FAMILY", 1}, {"SCHOOL", 1}}));
    EXPECT_EQ(model.LastMatches, QStringList{"HOME"}) << "only the categories asked for give expressions";
    // A text without matches must clear the results of the previous call, or its counts would be
    // taken for this text's.
    model.CodeThisText("nothing here", {"FAMILY"});
    EXPECT_TRUE(model.CatFreqList.isEmpty());
    EXPECT_TRUE(model.LastMatches.isEmpty());
    EXPECT_EQ(model.MatchList, QStringList{"HOME"}) << "the gathered expressions are kept";
}

QByteArray rawDeflate(const QByteArray& data) {
    z_stream z{};
    // Negative window bits make zlib write a bare deflate stream, without the zlib header and
    // checksum.
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound needs the initialised stream; a buffer of that size lets the single Z_FINISH
    // call below complete, after which the surplus is cut off.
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
        QFile f(packed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(rawDeflate("x\r\n[Inclusion list]\r\nCAT\t1\r\n[End]\r\n"));
    }
    TLXModel model;
    ASSERT_TRUE(model.LoadModel(packed)) << model.LastError.toStdString();
    EXPECT_EQ(model.CInclusionList, QStringList{"CAT"});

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
        // The file object is still in scope, so it is closed by hand to get the bytes on disk
        // before LoadModel reads them.
        f.close();
        TLXModel m;
        EXPECT_FALSE(m.LoadModel(name)) << bad.name;
        EXPECT_TRUE(m.LastError.startsWith(name)) << m.LastError.toStdString();
        EXPECT_FALSE(m.IsLoaded());
    }
    // Uses the model that loaded successfully above, so the check below shows that a failure also
    // discards earlier content.
    EXPECT_FALSE(model.LoadModel(dir.filePath("missing.lcat")));
    EXPECT_FALSE(model.IsLoaded()) << "a failed load leaves no model";
}

}  // namespace
}  // namespace categorisation_engine_test
