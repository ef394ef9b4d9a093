/*
 * Sets up Qt's platform plugin and scaling through process-wide settings. The decision itself
 * depends only on the values passed in; choosePlatform feeds it the real environment and command
 * line, then writes back a non-empty result.
 */
#include "shell/platformchoice.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace quorla {

QByteArray preferredPlatform(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay, const QStringList& arguments) {
    // With DISPLAY ":0", WAYLAND_DISPLAY "wayland-0" and no QT_QPA_PLATFORM the arguments decide;
    // if either display is empty, the choice stays with Qt.
    if (!qpaPlatform.isEmpty() || display.isEmpty() || waylandDisplay.isEmpty())
        return QByteArray();
    for (const QString& argument : arguments)
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform=")) ||
            argument.startsWith(QLatin1String("--platform=")))
            return QByteArray();
    return QByteArrayLiteral("xcb;wayland");
}

void choosePlatform(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QByteArray platform = preferredPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                                  qgetenv("WAYLAND_DISPLAY"), arguments);
    // Written to the process environment, so programs started later inherit it too.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

void enableHighDpi() {
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    // PassThrough keeps a ratio of 1.5, which rounding would turn into 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

} // namespace quorla
