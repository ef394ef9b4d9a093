#pragma once

#include "display/filegraph.h"
#include "measurement/fileanalyser.h"
#include "measurement/filemeasure.h"
#include "measurement/meterreading.h"

#include <optional>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QString>
#include <vector>

namespace quorla {

// One file measurement of the main window, from the file chooser to the summary.
struct FileRun {
    QString path;                       // the file measured
    QPointer<FileAnalyser> analyser;    // FFmpeg on the file
    QPointer<QProcess> probe;           // FFprobe asked for the file's duration
    QPointer<QProgressDialog> progress; // percentage and Cancel
    QPointer<QProgressBar> bar;         // the dialog's bar
    FileRunOutput output;               // FFmpeg's output not yet handled
    std::optional<double> duration;     // s, from FFprobe, else from FFmpeg's description
    std::vector<FilePoint> points;      // every reading, for the whole-file graph
    QByteArray rows;                    // every reading as a CSV row
    std::optional<MeterReading> last;   // the newest reading
    QElapsedTimer sinceDrawn;           // the display follows at most once per frame
    bool drawnOnce = false;
};

} // namespace quorla
