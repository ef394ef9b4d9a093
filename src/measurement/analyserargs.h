#pragma once

#include "base/systemname.h"

#include <QStringList>

namespace quorla {

// FFmpeg's argument lists, per platform form. They are passed to the program directly,
// never through a shell.

// PulseAudio capture fragment, bytes: 3840 bytes are 20 ms of 48 kHz stereo 16-bit sound.
// Without it the server hands out about two seconds at a time and the meter lags far behind.
inline constexpr int kPulseFragmentBytes = 3840;

// The device listing run.
QStringList listingArguments(PlatformForm form);
// Whether the listing arrives on standard output (PulseAudio's source list) rather than on
// standard error (DirectShow, AVFoundation).
bool listingOnStandardOutput(PlatformForm form);

// The metering run on one device. `device` is the device name on Windows, the device index on
// macOS and the source name on Linux.
QStringList meteringArguments(PlatformForm form, const QString& device);

} // namespace quorla
