#pragma once

// What the engine needs from the layers above it and from its surroundings, given to a session
// when it is made (the program wires one at start-up; tests give their own). The engine reaches
// none of it through process-wide state, so two sessions in one process can differ.

#include <QString>

#include <functional>

#include "platform/runtime/FileReplace.h"

class TZORStatementRunner;

struct TZOREnvironment {
    // Runs the SQL statements that a data set's provider interface is handed; the SQL layer makes
    // it (the data sets cannot name the query built on them). Not owned. Without one such
    // statements are refused with 30064.
    TZORStatementRunner* StatementRunner = nullptr;
    // Test seams for compaction and repair: the free space of a folder (the system's answer when
    // empty) and a failure injected into a step of the durable file replacement.
    std::function<qint64(const QString& Folder)> FreeSpace;
    kv::rt::TReplaceFault ReplaceFault;
};
