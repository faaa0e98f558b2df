#pragma once

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "support/TempDir.h"

// A fresh folder holding the program settings file, with folders and options reset before and
// after each test so that no test sees another's settings.
class SettingsTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        KMisc::ResetFolders();
        KMisc::ResetOptions();
        KMisc::Inifilename = path("korvadel.ini");
    }
    void TearDown() override {
        KMisc::ResetFolders();
        KMisc::ResetOptions();
    }
};
