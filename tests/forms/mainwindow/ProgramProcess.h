#pragma once

// A test that runs the program's project machinery in its temporary folder, as a new process
// of the program finds it: units reset, the settings file and the working and project folders
// inside the temporary folder, and the support database with the project parts over it.

#include <memory>

#include <QDir>

#include "core/KMiscFolders.h"
#include "core/ZORSupportDatabase.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/mainwindow/ProgramUnitsReset.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/runtime/FormatSettings.h"
#include "support/TempDir.h"

namespace programtest {

class ProgramProcessTest : public kvtest::TempDirTest {
protected:
    void startProcess() {
        ResetProgramUnits();
        for (const char* folder : {"work/KVD_Temp", "projects"}) QDir().mkpath(path(folder));
        KMisc::Inifilename = path("korvadel.ini");
        KMisc::TempPath = path("work/");
        KMisc::TempPath2 = path("work/KVD_Temp/");
        KMisc::Datapath = path("projects/");
        KMisc::PlacemarkPath = path("settings/PlaceMarks/");
        supportDatabase = std::make_unique<ZORSupportDatabase>();
        secondSupportDatabase = std::make_unique<ZORSupportDatabase>(QStringLiteral("MDB2"));
        parts = std::make_unique<TProgramProject>(*supportDatabase, kv::rt::SystemFormatSettings(),
                                                  secondSupportDatabase.get());
        // Another process's lock is not waited for.
        parts->session().inUseWaitsMs = {10};
    }
    // The main window goes first: it still speaks to the parts while it closes.
    void endProcess() {
        parts.reset();
        secondSupportDatabase.reset();
        supportDatabase.reset();
        ResetProgramUnits();
    }

    std::unique_ptr<ZORSupportDatabase> supportDatabase, secondSupportDatabase;
    std::unique_ptr<TProgramProject> parts;
};

}  // namespace programtest
