#pragma once

// What both test mains do before their application object. Included by a test main only: it
// defines the sanitizer's options, once for the program.
#include "measurement/measuringworker.h"

#include <QByteArray>
#include <QtGlobal>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plugins keep a few objects until process exit, which LeakSanitizer would report
// for every test program with an application object; address and undefined-behaviour checks
// stay on.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
#endif

namespace quorla::test {

// A test program serves as its own measuring process, as the program does: true when this run
// is one, with its exit status in `status`.
inline bool runAsMeasuringProcess(int argc, char** argv, int& status) {
    if (!MeasuringWorker::requested(argc, argv))
        return false;
    status = MeasuringWorker::run(argc, argv);
    return true;
}

// Every test runs headless unless the environment names a platform (the high-DPI tests' X
// server).
inline void headlessUnlessAPlatformIsNamed() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
}

} // namespace quorla::test
