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

// The analyser programs a batch runs: the ones the settings name when they exist, else FFmpeg
// and FFprobe on the PATH. The settings are read as the window reads them (Prefs::readprefs),
// and their file is left exactly as it is, broken or missing.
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
