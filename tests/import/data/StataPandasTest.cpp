// Files we write, read by pandas: the independent reader must see the same values, labels and
// formats as our own reader does.

#include "import/data/StataObj2.h"

#include "StataTestData.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace stata_pandas_test {

namespace {

// The first Python that has pandas, or empty. Several may be installed side by side.
QString pythonWithPandas() {
    // The search runs once per process and its answer, empty or not, is kept for later tests, so
    // the slow pandas import is not repeated for every version.
    static const QString found = [] {
        // The bare name goes through PATH; the absolute path is tried next, for when the Python
        // found first there lacks pandas.
        for (const QString& exe : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            QProcess p;
            p.start(exe, {QStringLiteral("-c"), QStringLiteral("import pandas")});
            // A program that cannot be started makes waitForFinished return false, so the loop
            // moves on to the next one. The exit status is tested before the exit code because the
            // code means nothing after a crash.
            if (p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return exe;
        }
        return QString();
    }();
    return found;
}

// An empty object stands for failure. The error text is filled only when the script fails; output
// that is not a JSON object also gives an empty object, but leaves the error as it was.
QJsonObject readWithPandas(const QString& python, const QString& file, QString* error) {
    QProcess p;
    p.start(python, {kvtest::fixturePath(QStringLiteral("stata/read_with_pandas.py")), file});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

class StataPandas : public kvtest::TempDirTest, public ::testing::WithParamInterface<quint8> {};

TEST_P(StataPandas, OurFilesReadTheSameInPandas) {
    const QString python = pythonWithPandas();
    if (python.isEmpty()) GTEST_SKIP() << "pandas is not installed";
    const quint8 version = GetParam();
    const QString file = path(QStringLiteral("ours.dta"));
    {
        // The inner scope destroys the writing object before pandas opens the file.
        TStataObj st;
        ASSERT_TRUE(statatest::writeSample(st, file, version));
    }
    QString error;
    const QJsonObject pd = readWithPandas(python, file, &error);
    ASSERT_FALSE(pd.isEmpty()) << error.toStdString();

    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file));
    const QJsonArray vars = pd[QStringLiteral("variables")].toArray();
    // This has to stop the test on a mismatch, because the loop below uses pandas's count to index
    // our own variables.
    ASSERT_EQ(vars.size(), st.varCount());
    for (int j = 0; j < vars.size(); ++j) {
        const QJsonObject v = vars[j].toObject();
        EXPECT_EQ(v[QStringLiteral("name")].toString(), st.varInfo(j).name);
        EXPECT_EQ(v[QStringLiteral("format")].toString(), st.varInfo(j).format);
        EXPECT_EQ(v[QStringLiteral("label")].toString(), st.varInfo(j).label);
        EXPECT_EQ(v[QStringLiteral("valueLabels")].toString(), st.varInfo(j).valueLabelName);
    }
    // The loop above only shows that two readers agree; a format or label lost in writing would
    // look the same to both. These two texts are therefore fixed here.
    EXPECT_EQ(vars[2].toObject()[QStringLiteral("format")].toString(), QStringLiteral("%-8.0g"));
    EXPECT_EQ(vars[7].toObject()[QStringLiteral("label")].toString(), QStringLiteral("Day \u00e9"));

    const QJsonObject labels = pd[QStringLiteral("labels")].toObject();
    ASSERT_EQ(labels.keys(), QStringList{"yesno"});
    const QJsonArray yesno = labels[QStringLiteral("yesno")].toArray();
    ASSERT_EQ(yesno.size(), 2);
    EXPECT_EQ(yesno[0].toArray()[0].toInt(), 1);
    EXPECT_EQ(yesno[0].toArray()[1].toString(), QStringLiteral("Yes"));
    EXPECT_EQ(yesno[1].toArray()[1].toString(), QStringLiteral("No \u00e9"));

    const QJsonArray rows = pd[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), st.obsCount());
    st.First();
    // The JSON row and our reader's cursor advance together; a step missed on either side would
    // compare different observations.
    for (int r = 0; r < rows.size(); ++r, st.Next()) {
        const QJsonArray cells = rows[r].toArray();
        for (int j = 0; j < cells.size(); ++j) {
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(j).toStdString());
            const quint8 kind = st.varInfo(j).kind;
            // Texts are settled before the null check, because the missing number below applies to
            // numeric kinds only.
            if (kind == skString || kind == skLongString) {
                EXPECT_EQ(cells[j].toString(), st.ReadVarAsString(j, false));
            } else if (cells[j].isNull()) {
                // Pandas gives a missing number as null where our reader returns its marker value.
                EXPECT_EQ(st.ReadVarAsFloat(j, false), TStataObj::kRealMissing);
            } else {
                EXPECT_EQ(cells[j].toDouble(), st.ReadVarAsFloat(j, false));
            }
        }
    }
    // A few values checked against what was written, not against our reader.
    const QJsonArray first = rows[0].toArray();
    EXPECT_EQ(first[1].toString(),
              version == TStataObj::kFormat113 ? statatest::longText().left(244) : statatest::longText());
    EXPECT_EQ(first[6].toDouble(), 3.141592653589793);
    EXPECT_EQ(first[7].toDouble(), 0.0);
    if (version != TStataObj::kFormat113) {
        // The milliseconds count from the start of 1960: 23805 whole days make 2025-03-05, and the
        // remaining 50829123 ms make 14:07:09.123.
        EXPECT_EQ(first[8].toDouble(), 2056802829123.0);
    }
    EXPECT_EQ(rows[2].toArray()[0].toString(), QStringLiteral("\u00e9\u00fc"));
    // Day numbers go below zero for dates before 1960, so -1 is 1959-12-31.
    EXPECT_EQ(rows[2].toArray()[7].toDouble(), -1.0);
    EXPECT_TRUE(rows[1].toArray()[4].isNull());
}

INSTANTIATE_TEST_SUITE_P(Stata, StataPandas,
                         ::testing::Values(TStataObj::kFormat113, TStataObj::kRelease117,
                                           TStataObj::kRelease118),
                         statatest::versionName);

// A re-saved pandas file with a list added keeps reading in pandas, long strings included.
using StataPandasResave = kvtest::TempDirTest;

TEST_F(StataPandasResave, ResavedFileReadsInPandas) {
    const QString python = pythonWithPandas();
    if (python.isEmpty()) GTEST_SKIP() << "pandas is not installed";
    const QString file = path(QStringLiteral("copy.dta"));
    ASSERT_TRUE(QFile::copy(kvtest::fixturePath(QStringLiteral("stata/pandas118.dta")), file));
    // QFile::copy carries over the fixture's permissions; from a read-only source tree the copy
    // could not be saved below.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QString error;
    // The state before the change also comes from pandas, so the comparison does not lean on our
    // reader.
    const QJsonObject before = readWithPandas(python, file, &error);
    ASSERT_FALSE(before.isEmpty()) << error.toStdString();
    {
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        // The Japanese character lies outside the Western code pages, so it survives only if the
        // new list is written as UTF-8.
        st.AddLabel(QStringLiteral("CODES"), 7, QStringLiteral("seven \u65e5"));
        st.AssociateLabelList(QStringLiteral("b"), QStringLiteral("CODES"));
        ASSERT_TRUE(st.SaveStataFile());
    }
    const QJsonObject after = readWithPandas(python, file, &error);
    ASSERT_FALSE(after.isEmpty()) << error.toStdString();
    // All rows are compared whole: adding a list must not disturb any stored value.
    EXPECT_EQ(after[QStringLiteral("rows")], before[QStringLiteral("rows")]);
    EXPECT_EQ(after[QStringLiteral("labels")]
                  .toObject()[QStringLiteral("CODES")]
                  .toArray()[0]
                  .toArray()[1]
                  .toString(),
              QStringLiteral("seven \u65e5"));
    EXPECT_EQ(
        after[QStringLiteral("variables")].toArray()[0].toObject()[QStringLiteral("valueLabels")].toString(),
        QStringLiteral("CODES"));
}

}  // namespace

}  // namespace stata_pandas_test
