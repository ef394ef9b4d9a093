#pragma once

#include "display/filegraph.h"
#include "measurement/filemeasurement.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>
#include <vector>

namespace quorla {

// One file measurement of the main window, from the file chooser to the summary.
struct FileRun {
    QString path;                          // the file measured
    QPointer<FileMeasurement> measurement; // FFprobe and the FFmpeg runs on the file
    QPointer<QProgressDialog> progress;    // percentage and Cancel
    QPointer<QProgressBar> bar;            // the dialog's bar
    bool percentKnown = false;             // the measurement told a percentage
    std::vector<FilePoint> points;         // every reading, for the whole-file graph
    QByteArray rows;                       // every reading as a CSV row
    std::optional<MeterReading> last;      // the newest reading
    QElapsedTimer sinceDrawn;              // the display follows at most once per frame
    bool drawnOnce = false;
};

} // namespace quorla
