#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace quorla {

// The forms of the command line that need no window and no display: --help, --version,
// `quorla measure ...`, `quorla tag ...` and a wrong command line (told, exit code 2). Called first
// thing in main, before any application object exists. Returns the process's exit code when one of
// them was asked for; nothing means: open the window.
std::optional<int> runCommandLine(int& argc, char** argv);

// The analyser programs a batch runs: the ones named in the settings file when they exist
// there, else FFmpeg and FFprobe on the PATH. The settings file is only read.
struct AnalyserPrograms {
    QString ffmpeg;
    QString ffprobe;
};
AnalyserPrograms batchAnalyserPrograms();

// `quorla measure` with the arguments after "measure"; the whole run, event loop included.
int runMeasure(int& argc, char** argv, const QStringList& arguments);

// `quorla tag` with the arguments after "tag"; the whole run, event loop included.
int runTag(int& argc, char** argv, const QStringList& arguments);

} // namespace quorla
