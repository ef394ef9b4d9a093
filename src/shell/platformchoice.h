#pragma once

#include <QByteArray>
#include <QStringList>

namespace quorla {

// The platform plugin Quorla asks Qt for, from the environment and the command line; empty to
// leave the choice to Qt. Native Wayland ignores a program's window position and stay-on-top
// hint, so where XWayland is there too (DISPLAY beside WAYLAND_DISPLAY) the window runs
// through it, X11 first with Wayland as the fall-back. A platform the user chose
// (QT_QPA_PLATFORM, or Qt's -platform argument) is left alone.
QByteArray preferredPlatform(const QByteArray& qpaPlatform, const QByteArray& display,
                             const QByteArray& waylandDisplay, const QStringList& arguments);

// Sets QT_QPA_PLATFORM as preferredPlatform says, before the application object exists.
void choosePlatform(int argc, char** argv);

// Qt's high-DPI scaling on, without any environment variable: the layout keeps its places in
// logical pixels at any screen density, fractional ratios (1.5 at 144 dpi) passed through.
// Called before the application object is made.
void enableHighDpi();

} // namespace quorla
