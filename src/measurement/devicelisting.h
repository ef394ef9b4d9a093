#pragma once

#include "base/systemname.h"
#include "measurement/devicerecord.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QStringList>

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

// What the capture argument takes for a device, the one thing that tells it from every other
// listed device: its name on Windows, its index on macOS, its source name on Linux.
QString captureInput(PlatformForm form, const DeviceRecord& device);

// The device chooser's texts for the device names in listing order (the "None" item is not
// among them): a name an earlier device already shows is told apart by its number among the
// devices of that name, "Mic", "Mic (2)", "Mic (3)". All texts differ, and none is "None".
QStringList chooserLabels(const QStringList& names);

} // namespace quorla
