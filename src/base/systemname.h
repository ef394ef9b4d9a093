#pragma once

#include <QString>

namespace quorla {

// The operating system's name as the platform reports it: "Windows", "Darwin" (macOS) or
// the kernel name elsewhere ("Linux"). Code that behaves per platform takes this text as a
// value, so every platform's form can be driven from a test on any machine.
QString systemName();

// The platform forms the program knows. Every system that is neither Windows nor Linux takes
// the macOS form of the capture and the window's layout.
enum class PlatformForm { Windows, MacOS, Linux };
PlatformForm platformForm(const QString& system);

// Whether the system is macOS itself ("Darwin", in any letter case), not merely one that takes
// its forms: only there are the macOS builds of FFmpeg installed, quarantine attributes
// removed and files opened with "open".
bool runsMacOS(const QString& system);

} // namespace quorla
