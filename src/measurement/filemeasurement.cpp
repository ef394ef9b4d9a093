#include "measurement/filemeasurement.h"

#include "measurement/figuretext.h"
#include "measurement/measuringworkers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <sched.h>

namespace quorla {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr int kMaxProblems = 8;         // error messages kept
constexpr double kSilenceText = -120.7; // LUFS, what FFmpeg prints for a silent M or S

std::optional<double> finite(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// A figure as FFmpeg prints it in its measurement lines: one decimal.
QString printed(double value, double none) {
    return QString::asprintf("%.1f", std::isfinite(value) ? value : none);
}

QString peakText(double dbfs) {
    return std::isfinite(dbfs) ? QString::asprintf("%.1f", dbfs) : QStringLiteral("-inf");
}

// I and LRA of the blocks integrated, as the loudness filter reckons them over one run: the
// figures of a file measured in stretches are those of one run on the whole.
std::optional<double> mergedIntegrated(const LoudnessIntegrator& i) {
    return i.momentaryLevels().binnedGatedMean(LoudnessIntegrator::kIntegratedGate);
}

std::optional<double> mergedRange(const LoudnessIntegrator& i) {
    return i.shortTermLevels().binnedGatedSpread(LoudnessIntegrator::kRangeGate,
                                                 LoudnessIntegrator::kRangeLow,
                                                 LoudnessIntegrator::kRangeHigh);
}

} // namespace

std::optional<double> shownFigure(std::optional<double> value) {
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double rounded = std::round(*value * 100) / 100;
    return rounded == 0 ? 0.0 : rounded; // no "-0"
}

QString measuredFiguresText(const FileMeasurementResult& r) {
    // The figures rounded as records round them, so that both show the same digits.
    const auto f = [](std::optional<double> v) {
        const std::optional<double> shown = shownFigure(v);
        return shown ? QString::number(*shown, 'f', 2) : QStringLiteral("-");
    };
    QString text = QStringLiteral("Measured: I %1 LUFS, LRA %2 LU, true peak %3 dBTP")
                       .arg(f(r.integrated), f(r.range), f(r.truePeak));
    if (r.stream >= 0)
        text += QStringLiteral(" (stream %1: %2, %3 channels, %4 Hz)")
                    .arg(r.stream)
                    .arg(r.codec)
                    .arg(r.channels)
                    .arg(r.sampleRate);
    return text;
}

QString noSoundText() {
    return QStringLiteral("FFmpeg found no sound to measure in it.");
}

int usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

// One stretch of the file and the measuring process that measures it.
struct FileMeasurement::Run {
    FileStretch stretch;
    double seek = 0;                   // s, where its worker starts reading
    QPointer<MeasuringProcess> worker; // while it runs
    std::vector<MeterBlock> held;      // kept blocks waiting for the runs before this one
    std::int64_t kept = 0;             // blocks kept
    bool started = false;
    bool done = false;
};

FileMeasurement::FileMeasurement(QString path, int jobs, int stream, QObject* parent)
    : QObject(parent), path_(std::move(path)), jobs_(jobs > 0 ? jobs : usableCores()),
      stream_(stream) {
    qRegisterMetaType<quorla::FileMeasurementResult>();
    qRegisterMetaType<QList<quorla::MeterReading>>();
}

FileMeasurement::~FileMeasurement() {
    if (!ended_) {
        ended_ = true;
        stopAll();
    }
}

bool FileMeasurement::isStream(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isFile() && !info.isDir();
}

int FileMeasurement::workersRunning() const {
    return int(std::count_if(runs_.begin(), runs_.end(),
                             [](const auto& run) { return run->worker && !run->done; }));
}

void FileMeasurement::keepLevels() {
    if (!started_)
        levels_ = std::make_shared<TrackLevels>();
}

void FileMeasurement::start() {
    if (started_ || ended_)
        return;
    started_ = true;
    // The first worker opens the file and starts from its start at once; the others follow
    // once its header has told the duration.
    runs_.push_back(std::make_unique<Run>());
    next_ = 1;
    startRun(0);
    // A file this large may well be split once its header is read: the workers for its other
    // stretches start now, beside the first, rather than after it.
    const QFileInfo info(path_);
    if (jobs_ > 1 && info.isFile() && info.size() >= kPrestartFrom)
        MeasuringWorkers::shared().prestart(jobs_ - 1);
}

void FileMeasurement::startRun(std::size_t index) {
    Run& run = *runs_[index];
    MeasuringProcess* const worker = MeasuringWorkers::shared().take();
    run.worker = worker;
    run.started = true;
    MeasuringJob job;
    // The name's own bytes: a name that is not UTF-8 must still open.
    job.path = QFile::encodeName(QFileInfo(path_).absoluteFilePath()).toStdString();
    job.stream = stream_;
    job.from = run.seek;
    job.countFrom = run.stretch.start;
    job.until = run.stretch.end;
    job.waitForGo = index == 0; // its end is known once the stretches are laid out
    MeasuringProcess::Handler handler;
    if (index == 0)
        handler.opened = [this](const QString& error, const AudioStreamInfo& info) {
            onOpened(error, info);
        };
    else
        handler.opened = [this, index](const QString& error, const AudioStreamInfo&) {
            if (!error.isEmpty()) {
                MeterRunOutcome outcome;
                outcome.error = error.toStdString();
                onRunDone(index, outcome);
            }
        };
    handler.blocks = [this, index](std::vector<MeterBlock>&& blocks) {
        onBlocks(index, std::move(blocks));
    };
    handler.done = [this, index](const MeterRunOutcome& outcome) { onRunDone(index, outcome); };
    // The process took the job down with it: the file cannot be measured, the run goes on.
    handler.failed = [this](const QString& why) { fail(why); };
    worker->begin(job, std::move(handler));
}

// The first worker has opened the file: the stretches are laid out by its header's duration.
void FileMeasurement::onOpened(const QString& error, const AudioStreamInfo& info) {
    if (ended_ || laidOut_)
        return;
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    laidOut_ = true;
    info_ = info;
    duration_ = info.headerDuration;
    const std::vector<FileStretch> stretches = isStream(path_) || !info.seekable
                                                   ? std::vector<FileStretch>{FileStretch{}}
                                                   : FilePlan::stretches(duration_, jobs_);
    runs_.front()->stretch = stretches.front();
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        auto run = std::make_unique<Run>();
        run->stretch = stretches[i];
        run->seek = FilePlan::seek(stretches[i]);
        runs_.push_back(std::move(run));
    }
    if (MeasuringProcess* const first = runs_.front()->worker)
        first->go(stretches.front().end);
    startRuns();
}

void FileMeasurement::startRuns() {
    const auto running = [this] {
        return std::size_t(std::count_if(runs_.begin(), runs_.end(),
                                         [](const auto& r) { return r->started && !r->done; }));
    };
    while (!ended_ && next_ < runs_.size() && FilePlan::mayStart(next_, current_, running(), jobs_))
        startRun(next_++);
}

// Keeps the blocks of a run that end inside its stretch and sends them on, or holds them for
// the runs before.
void FileMeasurement::onBlocks(std::size_t index, std::vector<MeterBlock>&& blocks) {
    if (ended_ || index >= runs_.size())
        return;
    Run& run = *runs_[index];
    std::vector<MeterBlock> kept;
    kept.reserve(blocks.size());
    for (MeterBlock& block : blocks)
        if (FilePlan::keeps(run.stretch, block.end))
            kept.push_back(std::move(block));
    run.kept += std::int64_t(kept.size());
    measured_ += std::int64_t(kept.size());
    if (kept.empty())
        return;
    if (index == current_)
        deliver(std::move(kept));
    else
        run.held.insert(run.held.end(), std::make_move_iterator(kept.begin()),
                        std::make_move_iterator(kept.end()));
}

void FileMeasurement::deliver(std::vector<MeterBlock>&& blocks) {
    if (ended_ || blocks.empty())
        return;
    const bool split = runs_.size() > 1;
    const double lastSample = info_.sampleRate > 0 ? 1.0 / info_.sampleRate : 0;
    QList<MeterReading> batch;
    batch.reserve(int(blocks.size()));
    for (const MeterBlock& block : blocks) {
        integrator_.add(block.momentary, block.shortTerm, block.peaks);
        if (levels_)
            levels_->add(block.momentary, block.shortTerm);
        if (peaks_.size() < block.peaks.size())
            peaks_.resize(block.peaks.size(), kNone);
        double highest = kNone;
        for (std::size_t c = 0; c < block.peaks.size(); ++c) {
            peaks_[c] = std::max(peaks_[c], block.peaks[c]);
            highest = std::max(highest, peaks_[c]);
        }
        lastIntegrated_ = block.integrated;
        lastRange_ = block.range;
        MeterReading reading;
        // As FFmpeg prints it: the time of the block's last sample.
        reading.time = QString::number(block.end - lastSample, 'g', 6);
        reading.M = printed(block.momentary, kSilenceText);
        reading.S = printed(block.shortTerm, kSilenceText);
        if (split) {
            reading.I =
                printed(mergedIntegrated(integrator_).value_or(kIntegratedFloor), kIntegratedFloor);
            reading.LRA = printed(mergedRange(integrator_).value_or(0.0), 0.0);
        } else {
            reading.I = printed(block.integrated, kIntegratedFloor);
            reading.LRA = printed(block.range, 0.0);
        }
        for (double peak : block.peaks)
            reading.FTPK.append(peakText(peak));
        reading.TPK = peakText(highest);
        batch.append(std::move(reading));
    }
    last_ = batch.back();
    if (const std::optional<int> percent =
            FilePlan::progressPercent(double(measured_) / FilePlan::kBlocksPerSecond, duration_);
        percent && *percent != percent_) {
        percent_ = *percent;
        emit progress(*percent);
        if (ended_)
            return;
    }
    emit readings(batch);
}

// Sends the held blocks of the runs whose turn has come.
void FileMeasurement::advance() {
    while (!ended_ && current_ < runs_.size()) {
        Run& run = *runs_[current_];
        if (!run.held.empty()) {
            std::vector<MeterBlock> held;
            held.swap(run.held);
            deliver(std::move(held));
        }
        if (!run.done)
            break;
        ++current_;
    }
}

void FileMeasurement::onRunDone(std::size_t index, const MeterRunOutcome& outcome) {
    if (ended_ || index >= runs_.size())
        return;
    Run& run = *runs_[index];
    run.done = true;
    run.worker.clear(); // free for another job
    for (const std::string& problem : outcome.problems) {
        problems_.append(QString::fromStdString(problem));
        while (problems_.size() > kMaxProblems)
            problems_.removeFirst();
    }
    decodeErrors_ += outcome.decodeErrors;
    decodedSamples_ += outcome.decodedSamples;
    if (outcome.decodedRate > 0)
        decodedRate_ = outcome.decodedRate;
    if (!outcome.error.empty()) {
        fail(QString::fromStdString(outcome.error));
        return;
    }
    // Peaks after the last whole block count for the file's true peak.
    if (index + 1 == runs_.size()) {
        if (peaks_.size() < outcome.tailPeaks.size())
            peaks_.resize(outcome.tailPeaks.size(), kNone);
        for (std::size_t c = 0; c < outcome.tailPeaks.size(); ++c)
            peaks_[c] = std::max(peaks_[c], outcome.tailPeaks[c]);
    }
    // The first run holds the file's start: nothing kept there is nothing measurable.
    if (index == 0 && run.kept == 0) {
        QString why = noSoundText();
        if (!problems_.isEmpty())
            why += QLatin1Char('\n') + problems_.join(QLatin1Char('\n'));
        fail(why);
        return;
    }
    advance();
    startRuns();
    if (!ended_ && std::all_of(runs_.begin(), runs_.end(), [](const auto& r) { return r->done; }))
        complete();
}

void FileMeasurement::fail(const QString& why) {
    FileMeasurementResult result;
    result.error = why.trimmed();
    end(std::move(result));
}

void FileMeasurement::complete() {
    FileMeasurementResult result;
    const std::optional<double> integrated = mergedIntegrated(integrator_);
    const std::optional<double> range = mergedRange(integrator_);
    if (runs_.size() == 1) {
        // The filter's own figures at full precision; none where the integration has none.
        result.integrated = integrated ? finite(lastIntegrated_) : std::nullopt;
        result.range =
            range && std::isfinite(lastRange_) ? std::optional<double>(lastRange_) : std::nullopt;
    } else {
        result.integrated = integrated;
        result.range = range;
    }
    const double peak = peaks_.empty() ? kNone : *std::max_element(peaks_.begin(), peaks_.end());
    result.truePeak = finite(peak);
    result.maxMomentary = finite(integrator_.maxMomentary());
    result.maxShortTerm = finite(integrator_.maxShortTerm());
    result.duration = decodedSamples_ > 0 && decodedRate_ > 0
                          ? std::optional<double>(double(decodedSamples_) / decodedRate_)
                          : std::nullopt;
    result.stream = info_.index;
    result.codec = QString::fromStdString(info_.codec);
    result.channels = info_.channels;
    result.sampleRate = info_.sampleRate;
    const std::optional<double> told = info_.claimedDuration ? info_.claimedDuration : duration_;
    result.warning = FilePlan::warning(told, result.duration, decodeErrors_);
    result.summary = summaryText(result);
    result.levels = std::move(levels_);
    if (percent_ != 100) {
        percent_ = 100;
        emit progress(100);
    }
    end(std::move(result));
}

// FFmpeg's summary, in the form FFmpeg prints it, from the measurement's figures and the
// integration's gates and percentiles.
QString FileMeasurement::summaryText(const FileMeasurementResult& result) const {
    const LevelHistogram& m = integrator_.momentaryLevels();
    const LevelHistogram& s = integrator_.shortTermLevels();
    const auto f = [](std::optional<double> v, double none) {
        return QString::asprintf("%5.1f", v.value_or(none));
    };
    const auto shifted = [](std::optional<double> v, double by) {
        return v ? std::optional<double>(*v + by) : std::nullopt;
    };
    const std::optional<double> range = result.range;
    return QStringLiteral("Summary:\n\n"
                          "  Integrated loudness:\n"
                          "    I:         %1 LUFS\n"
                          "    Threshold: %2 LUFS\n\n"
                          "  Loudness range:\n"
                          "    LRA:       %3 LU\n"
                          "    Threshold: %4 LUFS\n"
                          "    LRA low:   %5 LUFS\n"
                          "    LRA high:  %6 LUFS\n\n"
                          "  True peak:\n"
                          "    Peak:      %7 dBFS\n")
        .arg(f(result.integrated, kIntegratedFloor),
             f(shifted(m.mean(), LoudnessIntegrator::kIntegratedGate), 0.0), f(range, 0.0),
             f(shifted(s.mean(), LoudnessIntegrator::kRangeGate), 0.0),
             f(range ? s.binnedGatedLevel(LoudnessIntegrator::kRangeGate,
                                          LoudnessIntegrator::kRangeLow, false)
                     : std::nullopt,
               0.0),
             f(range ? s.binnedGatedLevel(LoudnessIntegrator::kRangeGate,
                                          LoudnessIntegrator::kRangeHigh, true)
                     : std::nullopt,
               0.0),
             f(result.truePeak, kNone));
}

void FileMeasurement::cancel() {
    if (ended_)
        return;
    FileMeasurementResult result;
    result.cancelled = true;
    end(std::move(result));
}

void FileMeasurement::stopAll() {
    // A worker is ended outright: a process killed stops at once, whatever it waits for (a
    // FIFO's writer, a hung disk), and leaves nothing of this object to touch.
    for (const std::unique_ptr<Run>& run : runs_) {
        run->held.clear();
        if (run->worker && !run->done)
            MeasuringWorkers::shared().discard(run->worker);
        run->worker.clear();
    }
}

void FileMeasurement::end(FileMeasurementResult result) {
    ended_ = true;
    stopAll();
    result.path = path_;
    emit finished(result);
}

void dropMeasurement(std::unique_ptr<FileMeasurement>& measurement) {
    std::unique_ptr<FileMeasurement> dropped = std::move(measurement);
    if (!dropped)
        return;
    dropped->cancel();
    dropped.release()->deleteLater();
}

} // namespace quorla
