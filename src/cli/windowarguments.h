#pragma once

#include <functional>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorla {

// What the command line asks of the program when it is not `quorla measure`.
struct WindowArguments {
    enum class Ask {
        Window,  // open the window (with `files`)
        Help,    // --help or -h
        Version, // --version or -v
        Wrong,   // a wrong command line: `error` says why
    };
    Ask ask = Ask::Window;
    QStringList files; // named for the window to measure, in the order given
    QString error;     // one line for the user, without the program's name
};

// Reads the program's arguments (the program's name first) before any application object
// exists, so that a wrong command line is told the same with or without a display. The options
// Qt's GUI application takes for itself (-platform NAME, -style NAME, -reverse, ...) are let
// through to it. Taken in order: the first of --help, --version or a wrong option decides; "--"
// ends the options, so every later argument is a file.
WindowArguments windowArguments(const QStringList& arguments);

// The arguments of main as text, the program's name first.
QStringList programArguments(int argc, char** argv);

// Why no window can open on the platform the environment and arguments choose (X11 without a
// DISPLAY), or empty when one may. `environment` looks a variable up (qgetenv in the program).
QString missingDisplay(const QStringList& arguments,
                       const std::function<QByteArray(const char*)>& environment);

} // namespace quorla
