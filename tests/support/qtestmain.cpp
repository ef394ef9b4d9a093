// Test main: a QApplication for widget and process tests, message boxes recorded, not shown,
// file choosers answered by the test; started with the measuring process's argument, it is one.
#include "measurement/measuringworker.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "shell/platformchoice.h"

#include <gtest/gtest.h>
#include <QApplication>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plugins keep a few objects until process exit, which LeakSanitizer would report
// for every test program with a QApplication; address and undefined-behaviour checks stay on.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    // A test program serves as its own measuring process, as the program does.
    if (quorla::MeasuringWorker::requested(argc, argv))
        return quorla::MeasuringWorker::run(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
