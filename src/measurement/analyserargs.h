#pragma once

#include "base/systemname.h"

#include <QString>
#include <QStringList>

namespace quorla {

// FFmpeg's argument lists, per platform form, and the loudness filter they measure with. They
// are passed to the program directly, never through a shell.

// The loudness filter of every metering run: EBU R128's figures with the true peak.
QString loudnessFilter();

// PulseAudio capture fragment, bytes: 3840 bytes are 20 ms of 48 kHz stereo 16-bit sound.
// Without it the server hands out about two seconds at a time and the meter lags far behind.
inline constexpr int kPulseFragmentBytes = 3840;

// The version probe of FFmpeg and FFprobe: the program alone, which answers with its banner on
// standard error.
QStringList versionProbeArguments();

// The device listing run.
QStringList listingArguments(PlatformForm form);
// Whether the listing arrives on standard output (PulseAudio's source list) rather than on
// standard error (DirectShow, AVFoundation).
bool listingOnStandardOutput(PlatformForm form);

// The metering run on one device. `device` is the device name on Windows, the device index on
// macOS and the source name on Linux.
QStringList meteringArguments(PlatformForm form, const QString& device);

// The analyser's view of a file: "file:" and the absolute path, so that no file name can be
// taken for an option or for another protocol.
QString fileInput(const QString& path);

// FFmpeg measuring an input on its own, as fast as it reads it, the way its command line does:
// `input` (the input options, then "-i" and the input) through loudnessFilter(), every reading
// and the closing summary printed. The figures the tests and benchmarks hold the program's own
// file measurement against.
QStringList bareMeteringArguments(const QStringList& input);

} // namespace quorla
