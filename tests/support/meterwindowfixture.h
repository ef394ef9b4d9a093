#pragma once

// Helpers for tests that drive the main window's metering: private preferences and waiting
// on the event loop.
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/windowInit.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "support/windowaccess.h"
#include "testpaths.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QThread>

namespace quorla::test {

// Writes a preferences file of the current version with the given members.
inline void writePrefs(const QString& folder, const nlohmann::ordered_json& members) {
    nlohmann::ordered_json record = {
        {"target", "-16"}, {"truepeak", "-1"}, {"inputdevice", "None"}, {"always_on_top", false}};
    for (const auto& [key, value] : members.items())
        record[key] = value;
    writePrefsFile(folder, record);
}

// A stand-in FFmpeg in `folder`: answers the version probe, appends every call's arguments to
// "calls.txt", prints the listing file for a listing run and runs the shell text `run`
// otherwise (with $here set to the folder).
inline QString standInAnalyser(const QString& folder, const QString& listing, bool listingOnStdout,
                               const QString& run) {
    const QString body =
        QStringLiteral("here='%1'\n"
                       // the analyser check's version probe
                       "[ $# -eq 0 ] && { echo 'ffmpeg version 5.1' >&2; exit 0; }\n"
                       "{ printf '%s\\n' \"$@\"; echo --; } >> \"$here/calls.txt\"\n"
                       "case \" $* \" in *' -list_devices '*|*' -sources '*)\n"
                       "  cat '%2' %3; exit 1;;\n"
                       "esac\n"
                       "echo $$ > \"$here/pid\"\n")
            .arg(folder, listing, listingOnStdout ? "" : ">&2") +
        run;
    return writeScript(folder, "ffmpeg", body);
}

inline QImage panelImage(const QLabel* label) {
    return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB32);
}

inline QString statusText(const Mywindow& w) {
    return WindowAccess::ui(w)->label_status->text();
}

} // namespace quorla::test
