#include "base/diagnostic.h"
#include "cli/commandline.h"
#include "cli/windowarguments.h"
#include "measurement/measuringworker.h"
#include "shell/appcontext.h"
#include "shell/quitsignals.h"
#include "shell/windowInit.h"

#include <cstdio>
#include <QByteArray>
#include <QStringList>

int main(int argc, char** argv) {
    // Started by the program itself to measure files in a process of their own.
    if (quorla::MeasuringWorker::requested(argc, argv))
        return quorla::MeasuringWorker::run(argc, argv);
    // --help, --version, `quorla measure` and a wrong command line need no window and no
    // display.
    if (const std::optional<int> code = quorla::runCommandLine(argc, argv))
        return *code;
    // Read before Qt takes its own options out of argv.
    const QStringList given = quorla::programArguments(argc, argv);
    const quorla::WindowArguments arguments = quorla::windowArguments(given);
    // Qt would end the program with a core dump where it finds no X server.
    const QString noDisplay =
        quorla::missingDisplay(given, [](const char* name) { return qgetenv(name); });
    if (!noDisplay.isEmpty()) {
        std::fprintf(stderr, "quorla: %s\n", noDisplay.toLocal8Bit().constData());
        return 1;
    }
    quorla::AppContext ctx(argc, argv);
    if (!ctx.loadTheme(QStringLiteral("dark")))
        quorla::diag(QStringLiteral("failed to import resources.themes.dark"));
    if (!ctx.applyStyleSheet()) {
        std::fprintf(stderr,
                     "Quorla cannot start: the style sheet \"style.css\" is missing "
                     "from %s\n",
                     qPrintable(ctx.resourceFolder()));
        return 1;
    }
    // Installed before the window is built, so a signal during start-up is not lost either.
    quorla::QuitSignals quitSignals;
    quorla::Mywindow window(&ctx);
    quitSignals.closeOnSignal(&window);
    if (!ctx.applyWindowIcon())
        quorla::diag(QStringLiteral("no window icon in the resource folder \"icon\""));
    window.show();
    window.measureFiles(arguments.files);
    return ctx.exec();
}
