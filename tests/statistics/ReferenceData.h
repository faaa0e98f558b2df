#pragma once

// Runs a Python reference script of this folder (SciPy, and a Python evaluator) into a temporary
// folder and hands back its tab-separated lines, split into fields.

#include "support/ReferenceScript.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kvtest {

inline std::vector<QStringList> RunReferenceScript(const QString& script, const QStringList& extraArgs = {})
{
    return RunFolderReferenceScript(QStringLiteral("statistics"), script, extraArgs);
}

}  // namespace kvtest
