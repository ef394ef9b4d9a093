/*
 * Finds out whether the desktop can show a PDF, and words the message for a manual that could not
 * be opened. The check runs xdg-mime on Linux and answers true at once elsewhere; the message
 * joins the manual's path with advice for the platform. The two share no state.
 */
#include "shell/manualviewer.h"

#include "base/systemname.h"

#include <QDir>
#include <QProcess>

namespace quorla {

bool ManualViewer::viewerRegistered(const QString& system) {
    if (platformForm(system) != PlatformForm::Linux)
        return true;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("application/pdf")});
    // Each wait blocks the caller with its own limit, so a query that hangs can take up to 9000
    // ms: start, finish, and the wait after kill().
    if (!query.waitForStarted(kQueryTimeoutMs))
        return false;
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return false;
    }
    // Exit code 0 with blank output still means that no program is registered.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
}

QString ManualViewer::withoutViewer(const QString& manual, const QString& system) {
    const QString path = QDir::toNativeSeparators(manual);
    QString how;
    switch (platformForm(system)) {
    case PlatformForm::Linux:
        how = QStringLiteral("Install a PDF viewer, for example with\n    sudo apt install evince\n"
                             "then choose Help > Open the manual again, or open the file in a "
                             "PDF viewer or a web browser.");
        break;
    case PlatformForm::MacOS:
        how = QStringLiteral("Open the file in Preview, or in a web browser.");
        break;
    case PlatformForm::Windows:
        how = QStringLiteral("Install a PDF reader and open the file with it, or open it in a "
                             "web browser.");
        break;
    }
    // One arg() call fills both places, so a "%2" within the path stays as it is.
    return QStringLiteral("No program to show PDF files was found, so the manual could not be "
                          "opened.\nThe manual is the file\n    %1\n%2")
        .arg(path, how);
}

} // namespace quorla
