#pragma once

#include "measurement/meterreading.h"

#include <optional>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace quorla {

class FileAnalyser;

// The outcome of one file's measurement.
struct FileMeasurementResult {
    QString path;  // the file measured
    QString error; // empty when measured; else why not (FFmpeg's own reason when it gave one)
    bool cancelled = false;             // cancel() ended it
    std::optional<double> integrated;   // I, LUFS; none when nothing passed the gate
    std::optional<double> range;        // LRA, LU; none when too little was measured
    std::optional<double> truePeak;     // highest true peak of every channel, dBTP
    std::optional<double> maxMomentary; // highest M, LUFS
    std::optional<double> maxShortTerm; // highest S, LUFS
    std::optional<double> duration;     // s
    QString summary;                    // FFmpeg's summary text as the window's box shows it
    bool ok() const { return error.isEmpty() && !cancelled; }
};

// One file measured by FFmpeg without a window: readings as they come, then the file's figures.
class FileMeasurement : public QObject {
    Q_OBJECT
public:
    // jobs: FFmpeg runs at once for one long file; 0 means as many as the machine has cores.
    FileMeasurement(QString ffmpeg, QString ffprobe, QString path, int jobs = 0,
                    QObject* parent = nullptr);
    ~FileMeasurement() override; // cancels a run still going
    void start();
    // Ends every FFmpeg/FFprobe it started (bounded wait); finished() follows with cancelled.
    void cancel();

signals:
    void progress(int percent);                              // 0..100
    void readings(const QList<quorla::MeterReading>& batch); // in time order, oldest first
    void finished(const quorla::FileMeasurementResult& result);

private:
    struct Run;
    void takeOutput();
    void end(int exitCode, bool crashed, const QString& startError);

    QString ffmpeg_;
    QString path_;
    Run* run_ = nullptr;
    bool done_ = false;
};

} // namespace quorla

Q_DECLARE_METATYPE(quorla::FileMeasurementResult)
