#pragma once

// Helpers for tests that drive the main window's metering: private preferences, a window that
// measures files, and waiting on the event loop.
#include "shell/appcontext.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "shell/windowInit.h"
#include "support/media.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "support/windowaccess.h"
#include "testpaths.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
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

// Preferences for a window that measures files: Debian's FFmpeg behind the stand-in of
// writeFileOnlyFFmpeg, written into `scriptFolder` (it lists no capture device), and Debian's
// FFprobe. The fields keep their defaults, the podcast standard's -16 LUFS and -1 dBTP.
inline void writeFileMeasuringPrefs(const QString& prefsFolder, const QString& scriptFolder) {
    writePrefs(prefsFolder, {{"FFmpeg", writeFileOnlyFFmpeg(scriptFolder).toStdString()},
                             {"FFprobe", ffprobe().toStdString()}});
}

// A shown main window that measures files (writeFileMeasuringPrefs), in a private data home,
// with a temporary folder for the test's files; no message box of another case is left over.
class FileWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(ffmpeg().isEmpty());
        writeFileMeasuringPrefs(home.quorlaFolder(), dir.path());
        MessageBox::takeShown();
        window = std::make_unique<Mywindow>(&ctx);
        window->show();
    }
    void TearDown() override {
        window.reset();
        MessageBox::takeShown();
    }

    PrivateDataHome home;
    QTemporaryDir dir;
    AppContext ctx{QUORLA_TEST_RESOURCE_DIR, "Linux"};
    std::unique_ptr<Mywindow> window;
};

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
