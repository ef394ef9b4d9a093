/*
 * Builds the argument lists for FFmpeg's probing, listing and metering runs, one list element per
 * argument, so a device name with spaces needs no quoting. The metering lists share one loudness
 * filter and send the audio to the null output, since only the printed readings matter.
 */
#include "measurement/analyserargs.h"

#include <QFileInfo>

namespace quorla {

// peak=true is what puts the TPK field on each printed reading; the output handling recognises
// measurement lines by it, so it must stay.
QString loudnessFilter() {
    return QStringLiteral("ebur128=peak=true");
}

QStringList versionProbeArguments() {
    return {};
}

QStringList listingArguments(PlatformForm form) {
    switch (form) {
    case PlatformForm::Windows:
        return {"-hide_banner", "-f", "dshow", "-list_devices", "true", "-i", "dummy"};
    case PlatformForm::MacOS:
        return {"-hide_banner", "-f", "avfoundation", "-list_devices", "true", "-i", "\"\""};
    case PlatformForm::Linux:
        return {"-hide_banner", "-sources", "pulse"};
    }
    return {};
}

bool listingOnStandardOutput(PlatformForm form) {
    return form == PlatformForm::Linux;
}

QStringList meteringArguments(PlatformForm form, const QString& device) {
    switch (form) {
    case PlatformForm::Windows:
        // Options before "-i" apply to the input: the device is asked for 10 ms buffers, so that
        // readings come promptly, and for 48 kHz.
        return {"-hide_banner",
                "-nostats",
                "-f",
                "dshow",
                "-audio_buffer_size",
                "10",
                "-ar",
                "48000",
                "-i",
                "audio=" + device,
                "-filter_complex",
                loudnessFilter(),
                "-f",
                "null",
                "\"\""};
    case PlatformForm::MacOS:
        // AVFoundation names its input "video:audio"; nothing before the colon means no video, so
        // index 2 becomes ":2".
        return {"-hide_banner",    "-nostats",       "-f", "avfoundation", "-i", ":" + device,
                "-filter_complex", loudnessFilter(), "-f", "null",         "-"};
    case PlatformForm::Linux:
        return {"-hide_banner",
                "-nostats",
                "-f",
                "pulse",
                "-fragment_size",
                QString::number(kPulseFragmentBytes),
                "-i",
                device,
                "-filter_complex",
                loudnessFilter(),
                "-f",
                "null",
                "-"};
    }
    return {};
}

// A relative path is resolved against the current directory of the moment; the file need not
// exist, and symbolic links are not followed.
QString fileInput(const QString& path) {
    return QStringLiteral("file:") + QFileInfo(path).absoluteFilePath();
}

// `input` must come before the filter and output arguments, because FFmpeg applies options to the
// next input or output named after them.
QStringList bareMeteringArguments(const QStringList& input) {
    return QStringList{"-hide_banner", "-nostats"} + input +
           QStringList{"-filter_complex", loudnessFilter(), "-f", "null", "-"};
}

} // namespace quorla
