#include "measurement/filemeasurement.h"

#include "measurement/analyserprocess.h"
#include "measurement/figuretext.h"
#include "measurement/fileanalyser.h"
#include "measurement/filemeasure.h"
#include "measurement/integrationtext.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <QFileInfo>
#include <QThread>

namespace quorla {

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();
constexpr int kReadingsPerSecond = 10;  // the analyser prints a reading every 100 ms of audio
constexpr int kMaxProblems = 8;         // error lines kept, as for one run
constexpr int kProbeKillWaitMs = 3000;  // for a killed FFprobe to be gone
constexpr double kNoIntegrated = -70.0; // LUFS, what FFmpeg prints when no block passed
constexpr int kCrashed = std::numeric_limits<int>::min(); // a run's end that was no exit
constexpr qint64 kPaceMs = 30;   // a run's readings over so long tell its pace
constexpr double kMinShare = 10; // s: no run is started for less of the file
// A run shares its rest when its time left is longer than this many times its time to begin:
// the two then end sooner by half of what the time left exceeds a beginning by.
constexpr double kShareAbove = 1.5;

// A printed figure as a number; NaN when it reads as none.
double number(const QString& text) {
    return readNumber(text).value_or(std::numeric_limits<double>::quiet_NaN());
}

std::optional<double> finite(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::vector<FileStretch> fileStretches(std::optional<double> duration, int jobs, double ahead) {
    using F = FileMeasurement;
    if (!duration || !(*duration >= FileMeasurement::kSplitFrom) || !std::isfinite(*duration) ||
        jobs <= 1)
        return {FileStretch{}};
    const double d = *duration;
    // Whole rounds of `jobs` runs, so that the runs of a round end together and no core waits
    // for a last run alone; a file a little longer than whole rounds (an MP3 of 600.03 s) gets
    // no round of its own for the rest.
    const double round = jobs * FileMeasurement::kMaxStretch;
    const int rounds =
        std::max(1, int(std::ceil(d / round - FileMeasurement::kRoundOverrun - 1e-9)));
    int count = jobs * rounds;
    count = std::min(count, std::max(1, int(d / FileMeasurement::kMinStretch)));
    // The first stretch is longer by what its run measured ahead, as far as the others keep
    // their least length; they share the rest evenly, so the runs of a round end together.
    const double lead =
        count > 1 ? std::clamp(std::floor(ahead), 0.0, std::floor(d - count * F::kMinStretch))
                  : 0.0;
    const double length = std::ceil((d - lead) / count); // whole seconds: whole 100 ms readings
    std::vector<FileStretch> stretches{FileStretch{0, lead + length}};
    for (double start = lead + length; start < d; start += length)
        stretches.push_back(FileStretch{start, start + length});
    stretches.back().end.reset(); // the last one reads to the end, whatever the duration said
    return stretches;
}

// One FFmpeg run on one stretch.
struct FileMeasurement::Run {
    FileStretch stretch;
    double seek = 0;                 // s, where FFmpeg starts reading
    QPointer<FileAnalyser> analyser; // FFmpeg, while it runs
    FileRunOutput output;            // its output not yet handled
    QList<MeterReading> held;        // kept readings waiting for the runs before this one
    std::optional<double> offset;    // s: its printed times' offset from the 100 ms grid
    double printedPeak = kNone;      // highest frame true peak of any reading printed, dBFS
    std::int64_t kept = 0;           // readings kept
    bool started = false;
    bool done = false;
    // The first run starts at once, before the duration is known, without an end (-t): it is
    // cut once its readings pass the end of its stretch. So is a run that shared out its rest.
    bool open = false;         // cut where its readings pass its stretch's end
    bool pastEnd = false;      // its readings have passed its stretch's end
    QList<MeterReading> early; // readings printed before the stretches were known
    qint64 startedMs = 0;      // when it started, from the measurement's start
    struct Mark {
        qint64 ms = 0;      // when its readings came, from the measurement's start
        double seconds = 0; // how far they had come in the file
    };
    std::optional<Mark> firstSeen, lastSeen; // its first and latest readings
    std::optional<int> earlyExit;            // it ended before that, with this exit code

    void saw(qint64 ms, double seconds) {
        lastSeen = Mark{ms, seconds};
        if (!firstSeen)
            firstSeen = lastSeen;
    }
    // Seconds of the file it measures a second, once its readings have come over kPaceMs.
    std::optional<double> pace() const {
        if (!firstSeen || lastSeen->ms - firstSeen->ms < kPaceMs)
            return std::nullopt;
        const double pace =
            (lastSeen->seconds - firstSeen->seconds) * 1000 / double(lastSeen->ms - firstSeen->ms);
        return pace > 0 ? std::optional<double>(pace) : std::nullopt;
    }
};

FileMeasurement::FileMeasurement(QString ffmpeg, QString ffprobe, QString path, int jobs,
                                 QObject* parent)
    : QObject(parent), ffmpeg_(std::move(ffmpeg)), ffprobe_(std::move(ffprobe)),
      path_(std::move(path)), jobs_(jobs > 0 ? jobs : std::max(1, QThread::idealThreadCount())) {
    qRegisterMetaType<quorla::FileMeasurementResult>();
    qRegisterMetaType<QList<quorla::MeterReading>>();
    probeTimer_.setSingleShot(true);
    probeTimer_.setInterval(kProbeWaitMs);
    connect(&probeTimer_, &QTimer::timeout, this, [this] {
        if (probe_) {
            probe_->disconnect(this);
            probe_->kill();
            probe_->waitForFinished(kProbeKillWaitMs);
        }
        onProbed(std::nullopt);
    });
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

QList<qint64> FileMeasurement::processIds() const {
    QList<qint64> ids;
    if (probe_ && probe_->processId() > 0)
        ids.append(probe_->processId());
    for (const std::unique_ptr<Run>& run : runs_)
        if (run->analyser && run->analyser->processId() > 0)
            ids.append(run->analyser->processId());
    return ids;
}

void FileMeasurement::start() {
    if (started_ || ended_)
        return;
    started_ = true;
    clock_.start();
    // A stream is never probed: FFprobe would block on it or take data FFmpeg then misses.
    if (isStream(path_)) {
        onProbed(std::nullopt);
        return;
    }
    // Whatever the split, a run starts at the file's start: it need not wait for the duration,
    // which its own description of the file tells for most audio files.
    auto first = std::make_unique<Run>();
    first->open = true;
    runs_.push_back(std::move(first));
    startRuns();
}

// Lays the stretches out once the first run has described the file, by the duration it tells
// where that is the audio's, else by FFprobe's.
void FileMeasurement::lookAtDescription() {
    if (ended_ || laidOut_ || probe_ || runs_.empty())
        return;
    const Run& first = *runs_.front();
    if (!first.output.inputDescribed() && first.early.isEmpty() && !first.earlyExit)
        return;
    if (const std::optional<double> duration = first.output.describedAudioDuration()) {
        // The other runs wait until the first one's pace tells how far it will have come
        // when they begin.
        if (first.pace() || first.earlyExit || *duration < kSplitFrom || jobs_ <= 1)
            onProbed(duration);
        return;
    }
    if (ffprobe_.isEmpty()) {
        onProbed(std::nullopt);
        return;
    }
    auto* probe = new AnalyserProcess(this);
    probe_ = probe;
    probe->setProcessChannelMode(QProcess::SeparateChannels);
    connect(probe, &QProcess::finished, this, [this, probe](int, QProcess::ExitStatus) {
        if (probe_ != probe)
            return;
        probeTimer_.stop();
        const std::optional<double> duration = probedDuration(probe->readAllStandardOutput());
        probe_ = nullptr;
        probe->deleteLater();
        onProbed(duration);
    });
    connect(probe, &QProcess::errorOccurred, this, [this, probe](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart || probe_ != probe)
            return;
        probeTimer_.stop();
        probe_ = nullptr;
        probe->deleteLater();
        onProbed(std::nullopt);
    });
    probeTimer_.start();
    probe->start(ffprobe_, durationProbeArguments(path_), QIODevice::ReadOnly);
}

void FileMeasurement::onProbed(std::optional<double> duration) {
    if (ended_ || laidOut_)
        return;
    laidOut_ = true;
    duration_ = duration;
    Run* first = runs_.empty() ? nullptr : runs_.front().get();
    std::vector<FileStretch> stretches;
    if (isStream(path_) || (first && first->earlyExit)) {
        // A first run that has ended already read the whole file.
        stretches = {FileStretch{}};
    } else {
        stretches = fileStretches(duration, jobs_, firstRunLead());
    }
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        if (i == 0 && first) {
            first->stretch = stretches.front();
            continue;
        }
        auto run = std::make_unique<Run>();
        run->stretch = stretches[i];
        run->seek = std::max(0.0, stretches[i].start - kPreRoll);
        runs_.push_back(std::move(run));
    }
    if (first) {
        QList<MeterReading> early;
        early.swap(first->early);
        take(0, early);
        if (ended_)
            return;
        if (first->earlyExit) {
            concludeRun(0, *first->earlyExit);
            return;
        }
        if (first->pastEnd)
            cut(0);
    }
    startRuns();
}

// How far the first run will have come when a run started now begins to measure: as far as
// its readings have come, and as far again as it goes at its pace so far in the time it took
// itself to begin (FFmpeg loads and reads the file's start meanwhile).
double FileMeasurement::firstRunLead() const {
    if (runs_.empty() || !runs_.front()->lastSeen)
        return 0;
    const Run& first = *runs_.front();
    double lead = first.lastSeen->seconds;
    if (const std::optional<double> pace = first.pace()) {
        const double begun = double(first.firstSeen->ms) / 1000 - first.firstSeen->seconds / *pace;
        lead += *pace * std::max(0.0, begun);
    }
    return lead;
}

std::size_t FileMeasurement::running() const {
    return std::size_t(std::count_if(runs_.begin(), runs_.end(),
                                     [](const auto& r) { return r->started && !r->done; }));
}

std::size_t FileMeasurement::indexOf(const Run* run) const {
    return std::size_t(
        std::find_if(runs_.begin(), runs_.end(), [run](const auto& r) { return r.get() == run; }) -
        runs_.begin());
}

void FileMeasurement::startRuns() {
    // Runs far ahead of the oldest unfinished one would only hold their readings in memory:
    // at most as many runs as jobs start after it, so that a run that has ended before it
    // leaves no core idle.
    while (!ended_ && next_ < runs_.size() && running() < std::size_t(jobs_) &&
           next_ <= current_ + std::size_t(jobs_))
        startRun(next_++);
}

void FileMeasurement::startRun(std::size_t index) {
    Run& run = *runs_[index];
    std::optional<double> length;
    if (run.stretch.end)
        length = *run.stretch.end - run.seek;
    auto* analyser = new FileAnalyser(
        ffmpeg_,
        fileMeteringArguments(path_, run.seek > 0 ? std::optional<double>(run.seek) : std::nullopt,
                              length, jobs_ > 1),
        this);
    run.analyser = analyser;
    run.started = true;
    run.startedMs = clock_.elapsed();
    // A run that was cancelled or replaced is passed over: its analyser is gone. Runs are
    // found by identity: a run that shares out its rest puts a run after itself.
    Run* const self = &run;
    connect(analyser, &FileAnalyser::outputReady, analyser,
            [this, self] { onOutput(indexOf(self)); });
    connect(analyser, &FileAnalyser::finished, analyser,
            [this, self](int exitCode, QProcess::ExitStatus status, const QString& error) {
                onRunFinished(indexOf(self), exitCode, int(status), error);
            });
    analyser->start();
}

// A core has come free and no run waits for one: the run with the longest time left gives
// the end of its stretch to a new run, when that ends the measurement sooner (kShareAbove).
// The two are to end together: the new run begins as late as this one took to begin, then
// measures at its pace. (Runs on a shared machine do not keep the same pace: one may take a
// third longer than another over the same length of the same file.)
void FileMeasurement::shareTheRest() {
    if (ended_ || !laidOut_ || runs_.size() < 2 || next_ < runs_.size() ||
        running() >= std::size_t(jobs_))
        return;
    const double now = double(clock_.elapsed()) / 1000;
    std::size_t chosen = runs_.size();
    double longest = 0, cutAt = 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        const Run& run = *runs_[i];
        const std::optional<double> end = run.stretch.end ? run.stretch.end : duration_;
        const std::optional<double> pace = run.pace();
        if (!run.started || run.done || !run.analyser || !pace || !end)
            continue;
        const double reached =
            run.lastSeen->seconds + *pace * (now - double(run.lastSeen->ms) / 1000);
        const double begin = double(run.firstSeen->ms - run.startedMs) / 1000;
        const double left = (*end - reached) / *pace;
        if (left <= kShareAbove * begin || left <= longest)
            continue;
        const double at = std::ceil((reached + *end + kPreRoll + *pace * begin) / 2);
        if (at <= run.lastSeen->seconds || *end - at < kMinShare)
            continue;
        chosen = i;
        longest = left;
        cutAt = at;
    }
    if (chosen == runs_.size())
        return;
    Run& giver = *runs_[chosen];
    auto rest = std::make_unique<Run>();
    rest->stretch = FileStretch{cutAt, giver.stretch.end};
    rest->seek = std::max(0.0, cutAt - kPreRoll);
    giver.stretch.end = cutAt;
    giver.open = true; // cut once its readings pass the new end
    runs_.insert(runs_.begin() + std::ptrdiff_t(chosen) + 1, std::move(rest));
    ++next_;
    startRun(chosen + 1);
}

void FileMeasurement::onOutput(std::size_t index) {
    Run& run = *runs_[index];
    if (ended_ || !run.analyser || run.done)
        return;
    run.output.append(run.analyser->takeOutput());
    if (run.output.overflowed()) {
        fail(AnalyserOutput::overflowReason());
        return;
    }
    if (!run.output.batchReady())
        return;
    take(index, run.output.takeBatch().readings);
    if (!ended_ && run.pastEnd)
        cut(index);
    // A core left free when a run ended may be shared once the runs' paces are known.
    shareTheRest();
}

// Ends a run that was started without an end once it has measured its stretch: the rest of
// the file is other runs'.
void FileMeasurement::cut(std::size_t index) {
    Run& run = *runs_[index];
    if (ended_ || run.done || !run.analyser)
        return;
    // Its reading thread kills FFmpeg; no signal follows. The analyser goes with this object
    // or its cancel, by when the thread has long ended.
    run.analyser->requestCancel();
    run.done = true;
    concludeRun(index, 0);
}

// Keeps the readings of a run that belong to its stretch, with their time from the file's
// start, and sends them on or holds them for the runs before.
void FileMeasurement::take(std::size_t index, const QList<MeterReading>& batch) {
    Run& run = *runs_[index];
    if (!laidOut_) {
        // Only the first run starts before the layout: from the file's start, its printed
        // times are the file's.
        if (const double t = batch.isEmpty() ? kNone : number(batch.back().time); std::isfinite(t))
            run.saw(clock_.elapsed(), t);
        run.early += batch;
        if (!run.done) // a run that has ended is looked at by its end
            lookAtDescription();
        return;
    }
    if (!duration_)
        duration_ = run.output.duration();
    if (batch.isEmpty())
        return;
    if (runs_.size() == 1) {
        run.kept += batch.size();
        deliver(batch);
        return;
    }
    QList<MeterReading> kept;
    const auto seekReadings = std::llround(run.seek * kReadingsPerSecond);
    const auto first = std::llround(run.stretch.start * kReadingsPerSecond); // excluded
    const auto last = run.stretch.end ? std::llround(*run.stretch.end * kReadingsPerSecond)
                                      : std::numeric_limits<long long>::max();
    const qint64 came = clock_.elapsed();
    for (const MeterReading& reading : batch) {
        for (const QString& peak : reading.FTPK)
            run.printedPeak = std::max(run.printedPeak, number(peak));
        const double t = number(reading.time);
        if (!std::isfinite(t))
            continue;
        const long long printed = std::llround(t * kReadingsPerSecond);
        // FFmpeg's time is its last sample's: a hair under the 100 ms step. Taken from the
        // first reading, where the printed digits hold it best.
        if (!run.offset)
            run.offset = t - double(printed) / kReadingsPerSecond;
        const long long n = printed + seekReadings;
        run.saw(came, double(n) / kReadingsPerSecond);
        if (n > last && run.open)
            run.pastEnd = true;
        if (n <= first || n > last)
            continue;
        MeterReading inFile = reading;
        inFile.time = QString::number(double(n) / kReadingsPerSecond + *run.offset, 'g', 6);
        kept.append(std::move(inFile));
    }
    run.kept += kept.size();
    measured_ += kept.size();
    if (kept.isEmpty())
        return;
    if (index == current_)
        deliver(std::move(kept));
    else
        run.held += kept;
}

void FileMeasurement::deliver(QList<MeterReading> batch) {
    if (ended_ || batch.isEmpty())
        return;
    const bool split = runs_.size() > 1;
    for (MeterReading& reading : batch) {
        const IntegratorInput input = integratorInput(reading);
        integrator_.add(input.momentary, input.shortTerm, input.channelPeaks);
        if (!split)
            continue;
        // As one run over the whole file would print them.
        if (peaks_.size() < input.channelPeaks.size())
            peaks_.resize(input.channelPeaks.size(), kNone);
        for (std::size_t c = 0; c < input.channelPeaks.size(); ++c)
            if (input.channelPeaks[c] > peaks_[c])
                peaks_[c] = input.channelPeaks[c];
        reading.I = levelText(integrator_.integrated().value_or(kNoIntegrated));
        reading.LRA = levelText(integrator_.loudnessRange().value_or(0.0));
    }
    last_ = batch.back();
    if (!split)
        measured_ = std::llround(number(last_->time) * kReadingsPerSecond);
    if (const std::optional<int> percent =
            progressPercent(double(measured_) / kReadingsPerSecond, duration_);
        percent && *percent != percent_) {
        percent_ = *percent;
        emit progress(*percent);
        if (ended_)
            return;
    }
    emit readings(batch);
}

// Sends the held readings of the runs whose turn has come.
void FileMeasurement::advance() {
    while (!ended_ && current_ < runs_.size()) {
        Run& run = *runs_[current_];
        if (!run.held.isEmpty()) {
            QList<MeterReading> held;
            held.swap(run.held);
            deliver(std::move(held));
        }
        if (!run.done)
            break;
        ++current_;
    }
}

void FileMeasurement::onRunFinished(std::size_t index, int exitCode, int exitStatus,
                                    const QString& startError) {
    Run& run = *runs_[index];
    if (ended_ || !run.analyser || run.done)
        return;
    FileAnalyser* analyser = run.analyser;
    run.output.append(analyser->takeOutput());
    run.analyser = nullptr;
    analyser->deleteLater();
    run.done = true;
    if (!startError.isEmpty()) {
        fail(QStringLiteral("Could not start the analyser FFmpeg at \"") + ffmpeg_ +
             QStringLiteral("\": ") + startError);
        return;
    }
    const bool normal = exitStatus == int(QProcess::NormalExit);
    const int code = normal ? exitCode : kCrashed;
    take(index, run.output.finish().readings);
    if (ended_)
        return;
    // The first run ended before the stretches were laid out: it measured the whole file, as
    // one run, once the duration is known. A failure is told at once.
    if (!laidOut_ && code == 0) {
        run.earlyExit = code;
        lookAtDescription();
        return;
    }
    concludeRun(index, code);
}

// What follows the end of a run (exit code kCrashed: FFmpeg crashed or was killed).
void FileMeasurement::concludeRun(std::size_t index, int code) {
    Run& run = *runs_[index];
    for (const QString& problem : run.output.problems()) {
        problems_.append(problem);
        while (problems_.size() > kMaxProblems)
            problems_.removeFirst();
    }
    const bool normal = code != kCrashed;
    const int exitCode = code;
    // The first run holds the file's start: nothing kept there is nothing measurable. A later
    // stretch may lie past the real end of a file whose duration was told too long.
    if (!normal || exitCode != 0 || (index == 0 && run.kept == 0 && laidOut_)) {
        QString why;
        if (index == 0 && run.kept == 0 && normal && exitCode == 0)
            why = QStringLiteral("FFmpeg found no sound to measure in it.\n");
        // FFmpeg's errors say why; without any, its warnings may.
        const QStringList& reasons =
            run.output.problems().isEmpty() ? run.output.warnings() : run.output.problems();
        why += reasons.join(QLatin1Char('\n'));
        if (why.isEmpty())
            why = normal ? QStringLiteral("FFmpeg ended with code %1.").arg(exitCode)
                         : QStringLiteral("FFmpeg ended abruptly.");
        fail(why.trimmed());
        return;
    }
    advance();
    startRuns();
    if (!ended_ && laidOut_ &&
        std::all_of(runs_.begin(), runs_.end(), [](const auto& r) { return r->done; }))
        complete();
    else
        shareTheRest();
}

void FileMeasurement::fail(const QString& why) {
    FileMeasurementResult result;
    result.error = why;
    end(std::move(result));
}

void FileMeasurement::complete() {
    FileMeasurementResult result;
    const std::optional<double> integrated = integrator_.integrated();
    const std::optional<double> range = integrator_.loudnessRange();
    if (runs_.size() == 1) {
        // FFmpeg's own figures; where it printed none, the integration's.
        result.summary = runs_.front()->output.summary();
        const auto told = [&](const char* name, std::optional<double> own) {
            const std::optional<double> value =
                summaryNumber(result.summary, QString::fromLatin1(name));
            return own && value ? value : own;
        };
        result.integrated = told("I", integrated);
        result.range = told("LRA", range);
        result.truePeak = summaryNumber(result.summary, QStringLiteral("True peak"));
        if (!result.truePeak && std::isfinite(integrator_.maxTruePeak()))
            result.truePeak = integrator_.maxTruePeak();
    } else {
        result.integrated = integrated;
        result.range = range;
        result.truePeak = splitTruePeak();
        result.summary = splitSummary();
    }
    result.maxMomentary = finite(integrator_.maxMomentary());
    result.maxShortTerm = finite(integrator_.maxShortTerm());
    result.duration = duration_;
    if (!result.duration && last_)
        result.duration = finite(number(last_->time));
    if (percent_ != 100) {
        percent_ = 100;
        emit progress(100);
    }
    end(std::move(result));
}

// The highest frame true peak of the readings kept. The last run's summary also covers the
// audio after its last reading; only a peak there is above every reading it printed. (The
// summaries of the runs also cover the sudden start of their pre-roll, where the true-peak
// filter rings, so they are not taken.)
double FileMeasurement::splitTruePeak() const {
    double peak = peaks_.empty() ? kNone : *std::max_element(peaks_.begin(), peaks_.end());
    const Run& last = *runs_.back();
    if (const std::optional<double> tail =
            summaryNumber(last.output.summary(), QStringLiteral("True peak"));
        tail && *tail > last.printedPeak)
        peak = std::max(peak, *tail);
    return peak;
}

// FFmpeg's summary, made from the merged histograms, in the form FFmpeg prints it.
QString FileMeasurement::splitSummary() const {
    const LevelHistogram& m = integrator_.momentaryLevels();
    const LevelHistogram& s = integrator_.shortTermLevels();
    const auto f = [](std::optional<double> v, double none) {
        return QString::asprintf("%5.1f", v.value_or(none));
    };
    const auto shifted = [](std::optional<double> v, double by) {
        return v ? std::optional<double>(*v + by) : std::nullopt;
    };
    const std::optional<double> range = integrator_.loudnessRange();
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
        .arg(f(integrator_.integrated(), kNoIntegrated),
             f(shifted(m.mean(), LoudnessIntegrator::kIntegratedGate), 0.0), f(range, 0.0),
             f(shifted(s.mean(), LoudnessIntegrator::kRangeGate), 0.0),
             f(range ? s.gatedLevel(LoudnessIntegrator::kRangeGate, LoudnessIntegrator::kRangeLow)
                     : std::nullopt,
               0.0),
             f(range ? s.gatedLevel(LoudnessIntegrator::kRangeGate, LoudnessIntegrator::kRangeHigh)
                     : std::nullopt,
               0.0),
             f(splitTruePeak(), kNone));
}

void FileMeasurement::cancel() {
    if (ended_)
        return;
    FileMeasurementResult result;
    result.cancelled = true;
    end(std::move(result));
}

void FileMeasurement::stopAll() {
    probeTimer_.stop();
    if (QProcess* probe = probe_) {
        probe_ = nullptr;
        probe->disconnect(this);
        if (probe->state() != QProcess::NotRunning) {
            probe->kill();
            probe->waitForFinished(kProbeKillWaitMs);
        }
        probe->deleteLater();
    }
    // Every FFmpeg is told at once, then waited for: the waits overlap.
    for (const std::unique_ptr<Run>& run : runs_)
        if (run->analyser)
            run->analyser->requestCancel();
    for (const std::unique_ptr<Run>& run : runs_) {
        if (FileAnalyser* analyser = run->analyser) {
            run->analyser = nullptr;
            analyser->cancel();
            analyser->deleteLater();
        }
        run->held.clear();
    }
}

void FileMeasurement::end(FileMeasurementResult result) {
    ended_ = true;
    stopAll();
    result.path = path_;
    emit finished(result);
}

} // namespace quorla
