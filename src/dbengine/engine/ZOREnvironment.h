#pragma once

// What the engine needs from the layers above it and from its surroundings, given to a session
// when it is made (the program wires one at start-up; tests give their own). The engine reaches
// none of it through process-wide state, so two sessions in one process can differ.

#include <QString>

#include <functional>

#include "platform/runtime/FileReplace.h"

class TZORStatementRunner;

// The ways a join may take. Each is on; a test or a benchmark turns one off to compare the rows
// the other way finds with them.
struct TZORJoinWays {
    // The top join of a FROM list whose written order crosses tables that later items link joins
    // the list's tables in the order their conditions link them.
    bool ChooseOrderOfFromLists = true;
    // A join finds its inner rows by searching the inner input's index rather than stepping
    // through it.
    bool SeekInnerKeys = true;
    // A join reads straight from its tables' records and cursors (an input gathered while it was
    // counted, the inner table stepped through its cursor, an outer table read up to the count it
    // was counted with) rather than through the tables' data sets.
    bool ReadTablesDirectly = true;
};

struct TZOREnvironment {
    // Runs the SQL statements that a data set's provider interface is handed; the SQL layer makes
    // it (the data sets cannot name the query built on them). Not owned. Without one such
    // statements are refused with 30064.
    TZORStatementRunner* StatementRunner = nullptr;
    // Test seams for compaction and repair: the free space of a folder (the system's answer when
    // empty) and a failure injected into a step of the durable file replacement.
    std::function<qint64(const QString& Folder)> FreeSpace;
    kv::rt::TReplaceFault ReplaceFault;
    TZORJoinWays JoinWays;
};
