#pragma once

// TMDS: metric (ratio) multidimensional scaling. A square matrix of proximities between n items
// becomes n points in 2 or 3 dimensions whose distances reproduce them: a random or classical
// (power-method) start, improved by Guttman transformations with unit weights, the fit reported
// as stress-1 and as the correlation of proximities and distances.

#include "multivariate/numeric/Ordixdyn.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class TMDS {
public:
    // Called after every Guttman iteration with its number.
    std::function<void(int)> OnProgress;
    // Receives the eigen solver's progress text during the classical start (the owner shows it
    // in its information panel and may let waiting events run).
    std::function<void(const QString&)> OnEigenProgress;
    // The eigenvalues of the classical start; exists only during ComputeMDS.
    std::unique_ptr<Ordixdyn::THugeDoubleArray> EigenValues;
    // After a run every axis spans at most [-Scale, +Scale], and at least one point reaches it.
    qint32 Scale = 0;
    bool ClassicalStart = false;
    // Stress-1 of the configuration: the start's, then after each iteration.
    double Stress = 0;
    // Row i holds the coordinates of item i; replaced by every run.
    std::unique_ptr<Ordixdyn::T2dMatrix> Configuration;
    // The seed asked for (0: none) and the generator's state when the random start was drawn,
    // which reproduces the map when given as Seed again.
    qint32 Seed = 0;
    qint32 UsedSeed = 0;
    qint32 Dimensions = 0;

    // Runs the analysis. A proximity matrix flagged as holding similarities is turned into
    // dissimilarities in place. A failure ends the run without a message and leaves the
    // configuration as the failed step left it.
    void ComputeMDS(Ordixdyn::T2dMatrix& proximities, int dimensions, double tolerance, int maxIterations);
    // Pearson's correlation of the proximities and the configuration's distances over all
    // ordered pairs (the diagonal counted as 0 and 0); -9 when it is undefined.
    double FinalCorrel(const Ordixdyn::T2dMatrix& proximities) const;
    void Clear();

private:
    double Random();  // uniform in [0, 1)
    void RandomConfig();
    void DoClassicalScaling(const Ordixdyn::T2dMatrix& proximities);
    void NormalizeDataVect();
    void IterateMDS(Ordixdyn::T2dMatrix& proximities, double tolerance, int maxIterations);
    double FindDistance(int i, int j) const;

    quint32 randState_ = 0;
};
