#include <QCoreApplication>

#include <gtest/gtest.h>

#include "support/TempDir.h"

// Headless tests still get an application object, since Qt's event loop, timers and
// text codecs expect one.
int main(int argc, char** argv) {
    const kvtest::ProcessRuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
