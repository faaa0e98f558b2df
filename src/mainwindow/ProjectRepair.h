#pragma once

#include <QString>

// The record-integrity pass over the case table of the working folder: every record is copied
// field by field into a scratch table in the second work folder, and the fields that cannot be
// read are found there. The case table must be closed by its owner while the pass runs.
namespace MainUnit {

struct RepairResult {
    int badRecords = 0;      // records with at least one unreadable field
    int skippedRecords = 0;  // records that could not be read, copied or written at all
    bool replaced = false;   // the working data file was replaced by the repaired copy
    QString keptOriginal;    // where the original data file was kept, when it was replaced
};

// When bad or skipped records are found, asks whether the corrupted records are deleted (yes)
// or only their unreadable fields cleared (no), replaces the working table and its memo file,
// keeps the original beside them with ".bak" appended and tells the user how many records were
// skipped. An intact table is left untouched.
RepairResult RepairDataFile();

}  // namespace MainUnit
