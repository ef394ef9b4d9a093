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

// What the engine keeps of the file it has under measurement, from its start to the summary:
// the FileMeasurement that measures it and the readings it told so far.
struct FileRun {
    QString path;                          // the file measured
    QPointer<FileMeasurement> measurement; // the measuring processes' runs on the file
    std::vector<FilePoint> points;         // every reading, for the whole-file graph
    QByteArray rows;                       // every reading as a CSV row
    std::optional<MeterReading> last;      // the newest reading
    QElapsedTimer sinceDrawn;              // the display follows at most once per frame
    bool drawnOnce = false;
};

} // namespace quorla
