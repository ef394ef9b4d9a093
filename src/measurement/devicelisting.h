#pragma once

#include "base/systemname.h"
#include "measurement/devicerecord.h"

#include <optional>
#include <QByteArray>
#include <QList>

namespace quorla {

// The capture devices in an FFmpeg device listing, in the order printed. Nothing when the
// bytes are not UTF-8 or a device line does not have its platform's shape; then no device of
// that listing is kept.
//  - Windows: lines holding "(audio" (not "Alternative name"); the name between the quotes.
//  - macOS: "indev" lines after the audio heading; the index from the fifth token, the name
//    from the rest.
//  - Linux: PulseAudio sources, "  name [description] (none)", "*" marking the default; the
//    chooser shows the description, the capture takes the name (kept in `num`).
std::optional<QList<DeviceRecord>> parseDeviceListing(PlatformForm form, const QByteArray& bytes);

// A PulseAudio source as the chooser shows it: its description (its name when it has none),
// captured by its name.
DeviceRecord pulseSourceRecord(const QString& name, const QString& description);

} // namespace quorla
