// Test main for tests that need an application object but no window: a QGuiApplication
// (images, fonts, processes, the event loop), headless. Nothing here links Qt Widgets.
#include "support/testmain.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

int main(int argc, char** argv) {
    int status = 0;
    if (quorla::test::runAsMeasuringProcess(argc, argv, status))
        return status;
    quorla::test::headlessUnlessAPlatformIsNamed();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
