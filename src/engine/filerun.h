#pragma once

#include "measurement/filemeasurement.h"
#include "measurement/filepoint.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <vector>

namespace quorla {

// One file measurement of the engine, from its start to the summary.
struct FileRun {
    QString path;                          // the file measured
    QPointer<FileMeasurement> measurement; // FFprobe and the FFmpeg runs on the file
    std::vector<FilePoint> points;         // every reading, for the whole-file graph
    QByteArray rows;                       // every reading as a CSV row
    std::optional<MeterReading> last;      // the newest reading
    QElapsedTimer sinceDrawn;              // the display follows at most once per frame
    bool drawnOnce = false;
};

} // namespace quorla
