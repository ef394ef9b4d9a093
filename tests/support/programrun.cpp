/*
 * Builds a child process's environment, starts a program in it, gathers the exit code and both
 * output streams, and turns output lines into JSON records.
 */
#include "support/programrun.h"

namespace quorla::test {

QProcessEnvironment programEnvironment(const QString& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

void startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                  const QString& workingDir, const QProcessEnvironment& environment) {
    // Environment and folder are set before start(), which hands them to the child; set later,
    // they would not reach it.
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
}

ProgramOutcome runProgram(const QString& program, const QStringList& arguments,
                          const QString& workingDir, const QProcessEnvironment& environment) {
    QProcess process;
    startProgram(process, program, arguments, workingDir, environment);
    process.waitForFinished(300000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

std::vector<nlohmann::json> jsonLines(const QByteArray& out) {
    std::vector<nlohmann::json> records;
    // Output ending in a newline leaves an empty last piece, which is skipped; a line that is not
    // JSON makes parse() throw.
    for (const QByteArray& line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            records.push_back(nlohmann::json::parse(line.toStdString()));
    return records;
}

} // namespace quorla::test
