// Test main for the window's tests: a QApplication, message boxes recorded, not shown, file
// choosers answered by the test.
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "shell/platformchoice.h"
#include "support/testmain.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    int status = 0;
    if (quorla::test::runAsMeasuringProcess(argc, argv, status))
        return status;
    quorla::test::headlessUnlessAPlatformIsNamed();
    // On a real display (the high-DPI tests' X server) Qt's high-DPI scaling is on, as in the
    // program. The offscreen platform reports 100 dpi, which would scale every window by 1.04.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        quorla::enableHighDpi();
    QApplication app(argc, argv);
    quorla::MessageBox::setRecording(true);
    quorla::FileChooser::setAnswering(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
