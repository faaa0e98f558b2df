#include "multivariate/maps/Pco.h"

#include "platform/runtime/Exceptions.h"
#include "statistics/Pmat3.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <set>

namespace pco_test {

namespace {

using namespace Pco;

// Codes in rows, groups in columns, as the coding-by-variable window leaves its crosstab.
VMatrix Cross(const std::vector<std::vector<double>>& cells) {
    VMatrix m(int(cells.size()), int(cells[0].size()));
    for (std::size_t i = 0; i < cells.size(); ++i)
        for (std::size_t j = 0; j < cells[i].size(); ++j) m.Store(int(i) + 1, int(j) + 1, cells[i][j]);
    return m;
}

const QStringList kCodes{"Fear", "Joy", "Anger", "Hope", "Calm"};
const QStringList kGroups{"Alice", "Bruno", "Chen", "Dana"};

VMatrix FiveByFour() {
    return Cross({{10, 2, 1, 4}, {1, 9, 3, 2}, {2, 3, 12, 1}, {5, 1, 2, 9}, {3, 4, 4, 3}});
}

TEST(CorrespondenceWindowAnalysis, AxesFollowTheSmallerSideAndStopAtThree) {
    struct Case {
        int codes, groups, axes;
    } cases[] = {{4, 3, 2}, {5, 4, 3}, {2, 4, 1}, {1, 4, 0}};
    const VMatrix m = FiveByFour();
    for (const Case& c : cases) {
        QStringList removedCodes = kCodes.mid(c.codes), removedGroups = kGroups.mid(c.groups);
        const Analysis a = Compute(m, kCodes, kGroups, removedCodes, removedGroups);
        EXPECT_EQ(a.axes, c.axes) << c.codes << "x" << c.groups;
        EXPECT_EQ(a.codes, kCodes.mid(0, c.codes));
        EXPECT_EQ(a.groups, kGroups.mid(0, c.groups));
    }
}

TEST(CorrespondenceWindowAnalysis, GroupsSitAtTheWeightedMeanOfTheirCodes) {
    // The groups are the engine's variables in principal coordinates, the codes its cases in
    // standard coordinates: each group is the mean of the codes weighted by its counts.
    const VMatrix m = FiveByFour();
    const Analysis a = Compute(m, kCodes, kGroups, {}, {});
    ASSERT_EQ(a.axes, 3);
    for (int g = 0; g < 4; ++g)
        for (int axis = 1; axis <= 3; ++axis) {
            double sum = 0, weighted = 0;
            for (int c = 0; c < 5; ++c) {
                sum += m.Recall(c + 1, g + 1);
                weighted += m.Recall(c + 1, g + 1) * a.code(c, axis);
            }
            EXPECT_NEAR(a.group(g, axis), weighted / sum, 1e-6) << g << " axis " << axis;
        }
}

TEST(CorrespondenceWindowAnalysis, StatisticsTableLayout) {
    const VMatrix m = FiveByFour();
    const Analysis a = Compute(m, kCodes, kGroups, {"Calm"}, {"Dana"});
    ASSERT_EQ(a.axes, 2);
    const QVector<QStringList> t = StatLines(a);
    ASSERT_EQ(t.size(), 17) << "row 0 empty, 1-4 eigenvalues, 5-9 groups, 10 empty, 11-16 codes";
    EXPECT_TRUE(t[0].join(QString()).isEmpty());
    EXPECT_EQ(t[1][0], QStringLiteral("EIGENVALUES"));
    EXPECT_EQ(t[2].mid(2, 3), (QStringList{"Eigenvalues", "Percentages", "Cumul. Percent"}));
    EXPECT_EQ(t[5][0], QStringLiteral("VARIABLES COORDINATES"));
    EXPECT_EQ(t[6].mid(2, 2), (QStringList{"Axes 1", "Axes 2"}));
    EXPECT_EQ(t[7][1], QStringLiteral("Alice"));
    EXPECT_EQ(t[9][1], QStringLiteral("Chen"));
    EXPECT_TRUE(t[10].join(QString()).isEmpty());
    EXPECT_EQ(t[11][0], QStringLiteral("CODES COORDINATES"));
    EXPECT_EQ(t[16][1], QStringLiteral("Hope"));
    // Three decimals; the cumulative percentage of the last axis is 100.
    EXPECT_EQ(t[4][4], QStringLiteral("100.000"));
    EXPECT_EQ(t[3][2].section(u'.', 1).size(), 3);
}

TEST(CorrespondenceWindowAnalysis, WithoutAxesTheTableKeepsItsLabels) {
    const Analysis a = Compute(FiveByFour(), kCodes, kGroups, {}, {"Bruno", "Chen", "Dana"});
    EXPECT_EQ(a.axes, 0);
    const QVector<QStringList> t = StatLines(a);
    ASSERT_EQ(t.size(), 3 + 2 + 1 + 1 + 2 + 5);
    EXPECT_EQ(t[5][1], QStringLiteral("Alice"));
    EXPECT_TRUE(t[5][2].isEmpty());
}

TEST(CorrespondenceWindowAnalysis, RemovalPrunesEmptiedCodesAndGroupsInTurn) {
    const VMatrix m = Cross({{5, 3, 0}, {0, 0, 4}, {2, 0, 6}});
    QStringList codes{"Fear", "Joy", "Hope"}, groups{"Alice", "Bruno", "Chen"};
    QStringList removedCodes, removedGroups{"Alice"};
    // Fear has 3 in Bruno, so only a group with nothing left goes: nothing here.
    Prune(m, codes, groups, removedCodes, removedGroups);
    EXPECT_TRUE(removedCodes.isEmpty());
    // Without Alice, Bruno holds only 0.05 and goes; then Fear, left with nothing, goes too.
    const VMatrix cascade = Cross({{5, 0.05, 0}, {0, 0, 4}, {2, 0, 6}});
    Prune(cascade, codes, groups, removedCodes, removedGroups);
    EXPECT_EQ(removedGroups, (QStringList{"Alice", "Bruno"})) << "Bruno's 0.05 is below 0.1";
    EXPECT_EQ(removedCodes, (QStringList{"Fear"}));
}

TEST(CorrespondenceWindowAnalysis, ZeroTotalsAreRefusedByTheEngine) {
    const VMatrix m = Cross({{1, 0, 2}, {0, 0, 3}, {4, 0, 1}});
    EXPECT_THROW(Compute(m, {"a", "b", "c"}, {"x", "y", "z"}, {}, {}), kv::rt::EMathError);
}

TEST(CorrespondenceWindowAnalysis, RatioBringsGroupsToTheSpreadOfTheCodes) {
    Analysis a;
    a.codes = {"c1", "c2"};
    a.groups = {"g1", "g2"};
    a.axes = 1;
    a.results = std::make_unique<TCAResults>(2, 2, 1);
    a.results->CaseResultsMatrix.SetVal(1, 1, -2);
    a.results->CaseResultsMatrix.SetVal(1, 2, 3);
    a.results->VarResultsMatrix.SetVal(1, 1, -0.5);
    a.results->VarResultsMatrix.SetVal(2, 1, 2);
    // min(3 / 2, -2 / -0.5) = 1.5, above 1: times 0.96.
    EXPECT_DOUBLE_EQ(Ratio(a, 1), 1.5 * 0.96);
    // A group minimum of 0 counts as -0.01.
    a.results->VarResultsMatrix.SetVal(1, 1, 0);
    a.results->VarResultsMatrix.SetVal(2, 1, 4);
    EXPECT_DOUBLE_EQ(Ratio(a, 1), 0.75 * 1.05);
}

TEST(CorrespondenceWindowAnalysis, PlottedAxesOfTheAxisChoice) {
    EXPECT_EQ(PlottedAxes(0, 3), std::make_pair(1, 2));
    EXPECT_EQ(PlottedAxes(1, 3), std::make_pair(1, 3));
    EXPECT_EQ(PlottedAxes(2, 3), std::make_pair(2, 3));
    EXPECT_EQ(PlottedAxes(2, 2), std::make_pair(1, 2));
    EXPECT_EQ(PlottedAxes(0, 1), std::make_pair(1, 1));
}

// The lines R prints for a program, or none after a reported failure.
QStringList RunCaPeer(const QString& program) {
    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    if (rscript.isEmpty()) {
        ADD_FAILURE() << "Rscript is missing: r-base-core and r-cran-ca are in deps/debian-packages.txt";
        return {};
    }
    QProcess p;
    p.start(rscript, {QStringLiteral("-e"), program});
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "R failed (is r-cran-ca installed?): " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

std::vector<double> PeerNumbers(const QString& line) {
    std::vector<double> out;
    for (const QString& t : line.split(u' ', Qt::SkipEmptyParts).mid(1)) out.push_back(t.toDouble());
    return out;
}

// What the window shows against R's ca package on the groups x codes table it analyses:
// eigenvalues (sv^2), their share of the total inertia, the groups in principal coordinates
// (rowcoord x sv) and the codes in standard coordinates (colcoord), signs aligned per axis; and
// the statistics grid's three-decimal figures against the same values.
TEST(CorrespondenceWindowAnalysis, FiguresMatchTheCaPackageOfR) {
    struct Case {
        const char* name;
        VMatrix cross;
        QStringList codes, groups, removedCodes, removedGroups;
    };
    QStringList tenCodes, threeGroups{"North", "South", "West"}, sixCodes, sevenGroups;
    std::vector<std::vector<double>> tenByThree, sixBySeven;
    for (int c = 0; c < 10; ++c) {
        tenCodes << QStringLiteral("Code %1").arg(c + 1);
        tenByThree.push_back({double(1 + (c * 7) % 5), double(2 + (c * 3) % 7), double(1 + (c * c) % 4)});
    }
    for (int c = 0; c < 6; ++c) {
        sixCodes << QStringLiteral("Theme %1").arg(c + 1);
        std::vector<double> row;
        for (int g = 0; g < 7; ++g) row.push_back(double((c * 5 + g * 3 + c * g) % 9) + (c == g ? 20 : 0));
        sixBySeven.push_back(row);
    }
    for (int g = 0; g < 7; ++g) sevenGroups << QStringLiteral("Site %1").arg(g + 1);
    const Case cases[] = {
        {"5 codes x 4 groups", FiveByFour(), kCodes, kGroups, {}, {}},
        {"after removing a code and a group", FiveByFour(), kCodes, kGroups, {"Joy"}, {"Chen"}},
        {"10 codes x 3 groups", Cross(tenByThree), tenCodes, threeGroups, {}, {}},
        {"6 codes x 7 groups, sparse", Cross(sixBySeven), sixCodes, sevenGroups, {}, {}},
    };
    for (const Case& c : cases) {
        const Analysis a = Compute(c.cross, c.codes, c.groups, c.removedCodes, c.removedGroups);
        ASSERT_GE(a.axes, 1) << c.name;
        ASSERT_FALSE(a.results->TolerWarning) << c.name;
        const int G = int(a.groups.size()), C = int(a.codes.size()), A = a.axes;
        QStringList cells;
        for (int g = 0; g < G; ++g)
            for (int k = 0; k < C; ++k)
                cells << QString::number(
                    c.cross.Recall(int(c.codes.indexOf(a.codes[k])) + 1, int(c.groups.indexOf(a.groups[g])) + 1), 'g', 17);
        const QString program =
            QStringLiteral("suppressMessages(library(ca));M<-matrix(c(%1),nrow=%2,byrow=TRUE);r<-ca(M);A<-%3;"
                           "sv<-r$sv[1:A];f<-function(t,x)cat(t,sprintf('%.17g',x),'\\n');"
                           "f('EIG',sv^2);f('PCT',100*sv^2/sum(r$sv^2));"
                           "f('ROW',t(r$rowcoord[,1:A,drop=FALSE]%*%diag(sv,nrow=A)));"
                           "f('COL',t(r$colcoord[,1:A,drop=FALSE]))")
                .arg(cells.join(u','))
                .arg(G)
                .arg(A);
        const QStringList lines = RunCaPeer(program);
        ASSERT_EQ(lines.size(), 4) << c.name;
        const std::vector<double> eig = PeerNumbers(lines[0]), pct = PeerNumbers(lines[1]),
                                  rows = PeerNumbers(lines[2]), cols = PeerNumbers(lines[3]);
        ASSERT_EQ(int(rows.size()), G * A) << c.name;
        ASSERT_EQ(int(cols.size()), C * A) << c.name;
        const QVector<QStringList> grid = StatLines(a);
        double cumulative = 0;
        for (int axis = 1; axis <= A; ++axis) {
            const std::string where = std::string(c.name) + " axis " + std::to_string(axis);
            const double value = a.results->EigenResults.GetVal(1, axis);
            EXPECT_NEAR(value, eig[axis - 1], 1e-6 * std::max(1.0, eig[axis - 1])) << where;
            EXPECT_NEAR(a.results->EigenResults.GetVal(2, axis), pct[axis - 1], 1e-4) << where;
            cumulative += pct[axis - 1];
            EXPECT_NEAR(a.results->EigenResults.GetVal(3, axis), cumulative, 1e-4) << where;
            // The statistics grid: rows 3.. hold the axes, three decimals.
            EXPECT_NEAR(grid[2 + axis][2].toDouble(), eig[axis - 1], 5e-4 + 1e-9) << where;
            EXPECT_NEAR(grid[2 + axis][3].toDouble(), pct[axis - 1], 5e-4 + 1e-9) << where;
            double dot = 0;
            for (int k = 0; k < C; ++k) dot += a.code(k, axis) * cols[std::size_t(k * A + axis - 1)];
            const double sign = dot < 0 ? -1 : 1;
            for (int g = 0; g < G; ++g) {
                const double peer = rows[std::size_t(g * A + axis - 1)];
                EXPECT_NEAR(sign * a.group(g, axis), peer, 1e-5) << where << " group " << g;
                EXPECT_NEAR(sign * grid[5 + A + g][1 + axis].toDouble(), peer, 5e-4 + 1e-9) << where << " group " << g;
            }
            for (int k = 0; k < C; ++k) {
                const double peer = cols[std::size_t(k * A + axis - 1)];
                EXPECT_NEAR(sign * a.code(k, axis), peer, 1e-5) << where << " code " << k;
                EXPECT_NEAR(sign * grid[5 + A + G + 3 + k][1 + axis].toDouble(), peer, 5e-4 + 1e-9) << where << " code " << k;
            }
        }
    }
}

}  // namespace

}  // namespace pco_test

namespace pco_spread_test {

using Pco::MapLabel;
using Pco::SpreadLabels;

// Label height 13: a vertical gap of round(13 / 1.7) + 1 = 9 and a horizontal gap of 45 pixels.
TEST(MapLabelSpreading, LabelsApartStayWhereTheyAre) {
    const std::vector<MapLabel> labels{{10, 10, 1}, {100, 10, 2}, {10, 40, 3}};
    EXPECT_EQ(SpreadLabels(labels, 13, false, 400), (std::vector<int>{10, 10, 40}));
}

TEST(MapLabelSpreading, TheLaterOfTwoLabelsOnOnePixelMovesUp) {
    // Key order decides, not the order given.
    const std::vector<MapLabel> labels{{50, 100, 7}, {50, 100, 3}};
    EXPECT_EQ(SpreadLabels(labels, 13, false, 400), (std::vector<int>{91, 100}));
    // The groups' gaps are wider: round(1.7 x 9) = 15.
    EXPECT_EQ(SpreadLabels(labels, 13, true, 400), (std::vector<int>{85, 100}));
}

TEST(MapLabelSpreading, NoFreePlaceWithinTheMaximumShiftLeavesTheLabel) {
    // Two labels on one pixel, hemmed in by neighbours just one gap above and below: the free
    // places are 18 pixels away, more than (60 - 20) / 10 = 4 but within (400 - 20) / 10 = 38.
    const std::vector<MapLabel> labels{{50, 30, 1}, {50, 30, 5}, {50, 21, 0}, {50, 39, 0}};
    EXPECT_EQ(SpreadLabels(labels, 13, false, 60), (std::vector<int>{30, 30, 21, 39}));
    EXPECT_EQ(SpreadLabels(labels, 13, false, 400), (std::vector<int>{30, 12, 21, 39}));
}

TEST(MapLabelSpreading, AfterFiveSecondsNoSecondPassStarts) {
    // Three labels on one pixel: the first pass moves the top key up, the next one then has no
    // room left above it and goes down; a second pass would find nothing more to do either way,
    // so both runs agree, and the clock is asked only before the second pass.
    const std::vector<MapLabel> labels{{50, 100, 1}, {50, 100, 2}, {50, 100, 3}};
    int asked = 0;
    const std::vector<int> ys = SpreadLabels(labels, 13, false, 400, [&asked] {
        ++asked;
        return qint64(6000);
    });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ys, SpreadLabels(labels, 13, false, 400));
    EXPECT_EQ(std::set<int>(ys.begin(), ys.end()).size(), 3u) << "no two labels left on one pixel";
}

}  // namespace pco_spread_test
