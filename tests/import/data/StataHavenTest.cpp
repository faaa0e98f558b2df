// Files R's haven writes: it puts UTF-8 into the older releases too, which have no field that
// says so; their texts must not come back as code-page mojibake.

#include "import/data/StataObj2.h"

#include "StataTestData.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace stata_haven_test {

namespace {

struct HavenRelease {
    int havenVersion;  // haven's version argument
    quint8 layout;     // what our reader calls the layout it finds
};

class StataHaven : public kvtest::TempDirTest, public ::testing::WithParamInterface<HavenRelease> {
protected:
    // Fails (never skips) without R: r-cran-haven is in the package list.
    bool writeWithHaven(const QString& file) {
        const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
        if (rscript.isEmpty()) {
            ADD_FAILURE() << "Rscript is missing: install r-cran-haven";
            return false;
        }
        QProcess p;
        p.start(rscript, {kvtest::fixturePath(QStringLiteral("stata/write_with_haven.R")), file,
                          QString::number(GetParam().havenVersion)});
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            ADD_FAILURE() << "haven failed: " << p.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }

    static void expectHavenTexts(TStataObj& st) {
        ASSERT_EQ(st.varCount(), 2);
        EXPECT_EQ(st.dataLabel(), QStringLiteral("Daten \u00e9t\u00e9"));
        EXPECT_EQ(st.varInfo(0).label, QStringLiteral("Gr\u00f6\u00dfe"));
        QStringList names, sexes;
        for (st.First(); !st.Eof(); st.Next()) {
            names << st.ReadVarAsString(0, false);
            sexes << st.ReadVarAsString(1, true);
        }
        EXPECT_EQ(names, (QStringList{QStringLiteral("M\u00fcller"), QStringLiteral("Ng\u00f4"), "plain"}));
        EXPECT_EQ(sexes, (QStringList{QStringLiteral("m\u00e4nnlich"), "weiblich", QStringLiteral("m\u00e4nnlich")}));
    }
};

TEST_P(StataHaven, UtfEightTextReadsAsWritten) {
    const QString file = path(QStringLiteral("haven.dta"));
    ASSERT_TRUE(writeWithHaven(file));
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file)) << st.messages().join(u'\n').toStdString();
    EXPECT_EQ(st.version(), GetParam().layout);
    expectHavenTexts(st);
}

// Saving such a file keeps its texts UTF-8, so an edit and the old texts read back alike.
TEST_P(StataHaven, EditedAndSavedStaysUtfEight) {
    const QString file = path(QStringLiteral("haven.dta"));
    ASSERT_TRUE(writeWithHaven(file));
    {
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        st.First();
        st.Next();
        st.Next();
        st.Edit();
        st.SaveAsString(0, QStringLiteral("Zo\u00eb"));
        ASSERT_TRUE(st.Post(false));
        ASSERT_TRUE(st.SaveStataFile()) << st.messages().join(u'\n').toStdString();
    }
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file));
    EXPECT_EQ(st.varInfo(0).label, QStringLiteral("Gr\u00f6\u00dfe"));
    EXPECT_EQ(st.labelLists().first().at(0).label, QStringLiteral("m\u00e4nnlich"));
    st.First();
    EXPECT_EQ(st.ReadVarAsString(0, false), QStringLiteral("M\u00fcller"));
    st.Next();
    st.Next();
    EXPECT_EQ(st.ReadVarAsString(0, false), QStringLiteral("Zo\u00eb"));
}

INSTANTIATE_TEST_SUITE_P(Releases, StataHaven,
                         ::testing::Values(HavenRelease{8, TStataObj::kFormat113},
                                           HavenRelease{10, TStataObj::kFormat113},
                                           HavenRelease{12, TStataObj::kFormat113},
                                           HavenRelease{13, TStataObj::kRelease117}),
                         [](const auto& info) { return "haven" + std::to_string(info.param.havenVersion); });

// Code-page text stays code-page text: one string that is not UTF-8 settles it, even when others
// would pass as UTF-8.
class StataEncoding : public kvtest::TempDirTest {};

TEST_F(StataEncoding, OlderReleaseWithCodePageTextIsNotTakenForUtfEight) {
    const QString file = path(QStringLiteral("ansi.dta"));
    {
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(file, TStataObj::kFormat113));
        ASSERT_TRUE(st.AddVariable(QStringLiteral("name"), QStringLiteral("\u00c3\u00a9"), 10, skString));
        ASSERT_TRUE(st.StoreHeader(0));
        st.Append();
        st.SaveAsString(0, QStringLiteral("M\u00fcller"));
        ASSERT_TRUE(st.Post(true));
        ASSERT_TRUE(st.FinalizeStataFile(true));
    }
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file));
    // The label's two bytes C3 A9 alone would pass as UTF-8 "é"; the cell's FC would not.
    EXPECT_EQ(st.varInfo(0).label, QStringLiteral("\u00c3\u00a9"));
    st.First();
    EXPECT_EQ(st.ReadVarAsString(0, false), QStringLiteral("M\u00fcller"));
}

}  // namespace

}  // namespace stata_haven_test
