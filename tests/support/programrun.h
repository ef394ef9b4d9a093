#pragma once

// The built program run by a test as a process of its own, and the JSON lines it writes.
#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

namespace quorla::test {

// What a run of a program gave.
struct ProgramOutcome {
    int code = -1; // the exit code; -1 when it crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// This process's environment with the private data home `dataHome` as XDG_DATA_HOME (no
// settings: FFmpeg from the PATH) and no display (DISPLAY and WAYLAND_DISPLAY removed): the
// command line needs none.
QProcessEnvironment programEnvironment(const QString& dataHome);

// Starts `program` with `arguments` in `workingDir` with `environment`, not waiting for it.
void startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                  const QString& workingDir, const QProcessEnvironment& environment);

// Runs `program` as startProgram does and waits for its end, five minutes at the most.
ProgramOutcome runProgram(const QString& program, const QStringList& arguments,
                          const QString& workingDir, const QProcessEnvironment& environment);

// The JSON values of the lines of `out` that are not blank, in their order.
std::vector<nlohmann::json> jsonLines(const QByteArray& out);

} // namespace quorla::test
