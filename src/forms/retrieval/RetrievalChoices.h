#pragma once

// What the retrieval windows that are made fresh for each use remember of their last use, for as
// long as the main window that owns this lives: the next window of the same kind starts from it.
// The windows read it when they open and write it when the user chooses; nothing else does.

#include <QString>

#include "retrieval/text/ClusterExtraction.h"

struct RetrievalChoices {
    // List of hits: the variables added as columns at the last closing of the chooser,
    // ";"-separated; they are added again next time.
    QString hitListAddedVars;

    // Cluster extraction: the stop list chosen last and the similarity level.
    QString clusterStopList = QStringLiteral("English");
    int clusterLevel = ClusteredRetrievalFrm::kDefaultLevel;

    // Code filtering: the condition chosen last (-1: none yet), the dialog's width (0: not yet
    // shown), the chosen codes as check-list text and the variable chosen last.
    int codeFilterCondition = -1;
    int codeFilterWidth = 0;
    QString codeFilterCodes;
    QString codeFilterVariable;
};
