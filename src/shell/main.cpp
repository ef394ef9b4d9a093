#include "base/diagnostic.h"
#include "cli/commandline.h"
#include "shell/appcontext.h"
#include "shell/quitsignals.h"
#include "shell/windowInit.h"

#include <cstdio>
#include <QCoreApplication>

int main(int argc, char** argv) {
    // --help, --version and `quorla measure` need no window and no display.
    if (const std::optional<int> code = quorla::runCommandLine(argc, argv))
        return *code;
    quorla::AppContext ctx(argc, argv);
    const quorla::WindowArguments arguments =
        quorla::windowArguments(QCoreApplication::arguments());
    if (!arguments.error.isEmpty()) {
        std::fprintf(stderr, "quorla: %s\n", qPrintable(arguments.error));
        return 2;
    }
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
