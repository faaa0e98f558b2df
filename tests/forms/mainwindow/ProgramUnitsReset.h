#pragma once

// The program's units keep state between tests of one process (folders, options, the open
// table, import and filter settings, the engine's sessions): a window test over a real project
// puts them all back before and after itself.

#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "geo/PlaceMarks.h"
#include "mainwindow/MenuModes.h"
#include "import/data/ImportDispatch.h"
#include "import/data/NewFile.h"
#include "mainwindow/CaseFilter.h"
#include "mainwindow/MainState.h"
#include "textmining/SpellerSettings.h"
#include "textmining/Thesaurus.h"
#include "textmining/UnknownWords.h"

namespace programtest {

inline void ResetProgramUnits() {
    KMisc::ResetFolders();
    KMisc::ResetOptions();
    MainUnit::ResetMainState();
    MenuEditFrm::ResetMenuModes();
    DataM::ResetDataM();
    KMisc::ResetVariables();
    KMisc::ResetValueLabels();
    fastdb::ResetFastdb();
    NewFrm::ResetImportDispatch();
    NewFile::ResetNewFile();
    FilterEx::ResetFilterEx();
    KMisc::ProjectModified = false;
    ResetZORLocalSession();
    KMisc::ResetSpellerSettings();
    KMisc::ResetThesaurus();
    UnknownWords::ResetUnknownWords();
    ChoosePlaceMarks::Reset();
}

}  // namespace programtest
