#pragma once

// The reference values of reference_multivariate.py (SciPy, scikit-learn, NumPy), computed once
// per test run, and helpers to read its number lists.

#include "support/ReferenceScript.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kvtest {

inline const std::vector<QStringList>& MultivariateReference()
{
    static const std::vector<QStringList> lines =
        RunFolderReferenceScript(QStringLiteral("multivariate"), QStringLiteral("reference_multivariate.py"));
    return lines;
}

// The lines of one kind.
inline std::vector<QStringList> ReferenceLines(const QString& kind)
{
    std::vector<QStringList> out;
    for (const QStringList& line : MultivariateReference())
        if (!line.isEmpty() && line[0] == kind) out.push_back(line);
    return out;
}

// The line of the kind whose second field is id (and, when given, third field is sub).
inline QStringList ReferenceLine(const QString& kind, const QString& id, const QString& sub = {})
{
    for (const QStringList& line : MultivariateReference())
        if (line.size() > 2 && line[0] == kind && line[1] == id && (sub.isEmpty() || line[2] == sub)) return line;
    ADD_FAILURE() << "no reference line " << kind.toStdString() << " " << id.toStdString();
    return {};
}

inline std::vector<double> Numbers(const QString& field)
{
    std::vector<double> out;
    for (const QString& t : field.split(u' ', Qt::SkipEmptyParts)) out.push_back(t.toDouble());
    return out;
}

}  // namespace kvtest
