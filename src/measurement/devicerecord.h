#pragma once

#include <QString>

namespace quorla {

// One capture device as the analyser lists it.
struct DeviceRecord {
    QString device; // the name shown in the chooser (Windows: also the capture name)
    QString num;    // what the capture argument takes on macOS (index) and Linux (source name)

    bool operator==(const DeviceRecord& o) const { return device == o.device && num == o.num; }
};

} // namespace quorla
