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

// A message for the user (an error, a warning) on standard error, after "quorla: ".
void printError(const QString& text);

// The analyser programs a batch runs: the ones the settings name when they exist, else FFmpeg
// and FFprobe on the PATH. The settings are read as the window reads them (Prefs::readprefs),
// and their file is left exactly as it is, broken or missing.
struct AnalyserPrograms {
    QString ffmpeg;
    QString ffprobe;
};
AnalyserPrograms batchAnalyserPrograms();

// The arguments after the command's word (`arguments`), read again from argv once file names are
// taken by their bytes (useByteExactFileNames, which this sets for the program): a name that is
// not valid UTF-8 then reaches the file it names. `arguments` as they are when argv does not
// hold them.
QStringList exactArguments(int argc, char** argv, const QStringList& arguments);

// `quorla measure` with the arguments after "measure"; the whole run, event loop included.
int runMeasure(int& argc, char** argv, const QStringList& arguments);

// `quorla tag` with the arguments after "tag"; the whole run, event loop included.
int runTag(int& argc, char** argv, const QStringList& arguments);

} // namespace quorla
