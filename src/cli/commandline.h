#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// The forms of the command line that need no window and no display: --help, --version and
// `quorla measure ...`. Called first thing in main, before any application object exists.
// Returns the process's exit code when one of them was asked for; nothing means: open the
// window.
std::optional<int> runCommandLine(int& argc, char** argv);

// The files named for the window, from the program's arguments once Qt has taken its own
// options (QCoreApplication::arguments()); `error` is set for an option Quorla does not know.
struct WindowArguments {
    QStringList files;
    QString error;
};
WindowArguments windowArguments(const QStringList& arguments);

// The analyser programs a batch runs: the ones named in the settings file when they exist
// there, else FFmpeg and FFprobe on the PATH. The settings file is only read.
struct AnalyserPrograms {
    QString ffmpeg;
    QString ffprobe;
};
AnalyserPrograms batchAnalyserPrograms();

// `quorla measure` with the arguments after "measure"; the whole run, event loop included.
int runMeasure(int& argc, char** argv, const QStringList& arguments);

} // namespace quorla
