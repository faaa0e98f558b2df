// Result grids written as Stata files: the kind each column gets from its texts, the labelled
// numbers made of repeated texts, and the values as an independent reader (pandas) sees them.

#include "import/data/StataObj2.h"
#include "support/ReferenceScript.h"
#include "support/TempDir.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace stata_grid_test {

namespace {

constexpr int kRows = 60;

// Row 0 the titles; the data cycle through three values per column, so that every column has
// its kind decided by the texts the Part-independent reader can check.
std::vector<QStringList> sampleGrid() {
    std::vector<QStringList> g;
    g.push_back({"Dbl", "Lng", "Int", "Byte", "When", "Answer", "Text", "", "Blank", "Pct"});
    const char* dbl[] = {"-1.5", "2", "3"};
    const char* lng[] = {"5", "200", "-40000"};
    const char* in[] = {"5", "200", ""};
    const char* by[] = {"1", "2", "3"};
    const char* when[] = {"3/14/2024", "", "12/31/1959"};
    const char* answer[] = {"yes", " Yes ", "no"};
    for (int r = 0; r < kRows; ++r) {
        const int i = r % 3;
        g.push_back({dbl[i], lng[i], in[i], by[i], when[i], answer[i], QStringLiteral("item %1").arg(r), "", "",
                     i == 0 ? "45%" : "5"});
    }
    return g;
}

kv::rt::TFormatSettings usSettings() {
    kv::rt::TFormatSettings fs = kv::rt::TFormatSettings::EnglishUS();
    fs.DecimalSeparator = u'.';
    return fs;
}

bool writeGrid(const std::vector<QStringList>& grid, const QString& file, quint8 version, QStringList* notes,
               int threshold = 150) {
    TStataObj st;
    st.setFormatSettings(usSettings());
    st.setMessageHandler([notes](const QString& m) { *notes << m; });
    return st.GridToStataFile(grid, file, threshold, version);
}

class StataGrid : public kvtest::TempDirTest, public ::testing::WithParamInterface<quint8> {};

TEST_P(StataGrid, KindsComeFromTheTexts) {
    const QString file = path(QStringLiteral("grid.dta"));
    QStringList notes;
    ASSERT_TRUE(writeGrid(sampleGrid(), file, GetParam(), &notes));
    EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();

    TStataObj st;
    st.setFormatSettings(usSettings());
    ASSERT_TRUE(st.OpenStataFile(file));
    // The column with neither a title nor a value is left out; a titled empty one stays.
    ASSERT_EQ(st.varCount(), 9);
    ASSERT_EQ(st.obsCount(), kRows);
    const struct {
        const char* name;
        quint8 kind;
        const char* format;  // empty: not checked
    } expected[] = {
        {"Dbl", skDouble, "%10.1g"}, {"Lng", skLong, ""},     {"Int", skInt, ""},
        {"Byte", skByte, ""},        {"When", skDate, "%td"}, {"Answer", skLong, ""},
        {"Text", skString, "%7s"},   {"Blank", skByte, ""},   {"Pct", skByte, ""},
    };
    for (int j = 0; j < 9; ++j) {
        SCOPED_TRACE(expected[j].name);
        EXPECT_EQ(st.varInfo(j).name, QString::fromLatin1(expected[j].name));
        EXPECT_EQ(st.varInfo(j).kind, expected[j].kind);
        if (*expected[j].format) {
            EXPECT_EQ(st.varInfo(j).format, QString::fromLatin1(expected[j].format));
        }
    }
    // Repeated texts become numbers 1..e in sorted order; the first spelling met is the label.
    EXPECT_EQ(st.varInfo(5).valueLabelName, QStringLiteral("Answer"));
    const TLabelList answers = st.labelLists().value(QStringLiteral("Answer"));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].value, 1);
    EXPECT_EQ(answers[0].label, QStringLiteral("no"));
    EXPECT_EQ(answers[1].value, 2);
    EXPECT_EQ(answers[1].label, QStringLiteral("yes"));
    // The unique texts stay texts.
    EXPECT_TRUE(st.varInfo(6).valueLabelName.isEmpty());
}

// The values as pandas reads them, compared with what the grid held (not with our reader).
TEST_P(StataGrid, PandasReadsTheValuesTheGridHeld) {
    const QString file = path(QStringLiteral("grid.dta"));
    QStringList notes;
    ASSERT_TRUE(writeGrid(sampleGrid(), file, GetParam(), &notes));
    QProcess p;
    p.start(kvtest::SystemPython(), {kvtest::fixturePath(QStringLiteral("stata/read_with_pandas.py")), file});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject pd = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const QJsonArray rows = pd[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), kRows);
    const double marchDay = double(QDate(1960, 1, 1).daysTo(QDate(2024, 3, 14)));
    const double dbl[] = {-1.5, 2, 3}, lng[] = {5, 200, -40000}, in[] = {5, 200}, answerValue[] = {2, 2, 1};
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const QJsonArray c = rows[r].toArray();
        ASSERT_EQ(c.size(), 9);
        EXPECT_EQ(c[0].toDouble(), dbl[r]);
        EXPECT_EQ(c[1].toDouble(), lng[r]);
        if (r == 2) EXPECT_TRUE(c[2].isNull());
        else EXPECT_EQ(c[2].toDouble(), in[r]);
        if (r == 1) EXPECT_TRUE(c[4].isNull());
        else EXPECT_EQ(c[4].toDouble(), r == 0 ? marchDay : -1.0);
        // yes, " Yes " and no: the labels' numbers, letter case and blanks ignored.
        EXPECT_EQ(c[5].toDouble(), answerValue[r]);
        EXPECT_EQ(c[6].toString(), QStringLiteral("item %1").arg(r));
        EXPECT_TRUE(c[7].isNull());
        EXPECT_EQ(c[8].toDouble(), r == 0 ? 45.0 : 5.0);
    }
    const QJsonArray answer = pd[QStringLiteral("labels")].toObject()[QStringLiteral("Answer")].toArray();
    EXPECT_EQ(QJsonDocument(answer).toJson(QJsonDocument::Compact), QByteArray(R"([[1,"no"],[2,"yes"]])"));
}

INSTANTIATE_TEST_SUITE_P(Versions, StataGrid,
                         ::testing::Values(TStataObj::kFormat113, TStataObj::kRelease117, TStataObj::kRelease118));

class StataGridKinds : public kvtest::TempDirTest {};

// Whole numbers pick the narrowest integer kind that holds every value; a number no long can hold
// keeps the column a double rather than writing it as missing.
TEST_F(StataGridKinds, IntegerWidths) {
    const struct {
        std::vector<const char*> texts;
        quint8 kind;
    } cases[] = {
        {{"-1.5", "2", "3"}, skDouble},       {{"5", "200", "-40000"}, skLong}, {{"5", "200"}, skInt},
        {{"-127", "100"}, skByte},            {{"40000", "7"}, skLong},         {{"1", "-32767"}, skInt},
        {{"3000000000", "1"}, skDouble},      {{"12%", "7"}, skByte},           {{"x1", "2"}, skString},
    };
    for (const auto& c : cases) {
        std::vector<QStringList> grid{{QStringLiteral("V")}};
        for (const char* t : c.texts) grid.push_back({QString::fromLatin1(t)});
        SCOPED_TRACE(grid[1].join(u',').toStdString());
        const QString file = path(QStringLiteral("k.dta"));
        QStringList notes;
        ASSERT_TRUE(writeGrid(grid, file, TStataObj::kRelease118, &notes));
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        EXPECT_EQ(st.varInfo(0).kind, c.kind);
        st.First();
        if (c.kind == skDouble || c.kind == skLong) {
            EXPECT_EQ(st.ReadVarAsFloat(0, false), QString::fromLatin1(c.texts[0]).toDouble());
        }
    }
}

// The older layout has no date-times and no long strings: the writer says so and carries on.
TEST_F(StataGridKinds, OlderLayoutNotesAndLongTexts) {
    const QString longText(300, u'w');
    const std::vector<QStringList> grid{{QStringLiteral("Stamp"), QStringLiteral("Story")},
                                        {QStringLiteral("3/14/2024 10:30 AM"), longText},
                                        {QString(), QStringLiteral("short")}};
    {
        QStringList notes;
        ASSERT_TRUE(writeGrid(grid, path(QStringLiteral("v8.dta")), TStataObj::kFormat113, &notes));
        EXPECT_TRUE(notes.contains(QStringLiteral("DateTime format is not supported in STATA 8 to 12. DateTime "
                                                  "format is converted to Date format.")))
            << notes.join(u'\n').toStdString();
        EXPECT_TRUE(notes.contains(QStringLiteral("size reduced to 244 characters")));
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(path(QStringLiteral("v8.dta"))));
        EXPECT_EQ(st.varInfo(0).kind, skDate);
        EXPECT_EQ(st.varInfo(1).kind, skString);
        st.First();
        EXPECT_EQ(st.ReadVarAsString(1, false), longText.left(244));
    }
    {
        QStringList notes;
        ASSERT_TRUE(writeGrid(grid, path(QStringLiteral("v13.dta")), TStataObj::kRelease117, &notes));
        EXPECT_TRUE(notes.isEmpty()) << notes.join(u'\n').toStdString();
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(path(QStringLiteral("v13.dta"))));
        EXPECT_EQ(st.varInfo(0).kind, skDateTime);
        EXPECT_EQ(st.varInfo(1).kind, skLongString);
        st.First();
        const double ms = double(QDate(1960, 1, 1).daysTo(QDate(2024, 3, 14))) * 86400000.0 + 10.5 * 3600000.0;
        EXPECT_EQ(st.ReadVarAsFloat(0, true), ms);
        EXPECT_EQ(st.ReadVarAsString(1, false), longText);
    }
}

// Two columns of one title each get their own label list.
TEST_F(StataGridKinds, ColumnsOfOneTitleKeepTheirOwnLabels) {
    std::vector<QStringList> grid{{QStringLiteral("Q"), QStringLiteral("Q")}};
    for (int r = 0; r < 9; ++r) grid.push_back({r % 3 ? QStringLiteral("a") : QStringLiteral("b"), QStringLiteral("z")});
    QStringList notes;
    ASSERT_TRUE(writeGrid(grid, path(QStringLiteral("q.dta")), TStataObj::kRelease118, &notes));
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(path(QStringLiteral("q.dta"))));
    ASSERT_EQ(st.varCount(), 2);
    EXPECT_NE(st.varInfo(0).valueLabelName, st.varInfo(1).valueLabelName);
    st.First();
    EXPECT_EQ(st.ReadVarAsString(0, true), QStringLiteral("b"));
    EXPECT_EQ(st.ReadVarAsString(1, true), QStringLiteral("z"));
}

}  // namespace

}  // namespace stata_grid_test
