// One file measured by parallel workers on stretches of it, against one worker on the whole
// file, on files made at test time by Debian's FFmpeg; inputs measured in one run; cancel; the
// measuring processes: one that crashes, and their reuse.
#include "base/decimaltext.h"
#include "measurement/filemeasurement.h"
#include "measurement/measuringworker.h"
#include "measurement/measuringworkers.h"
#include "support/media.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "testpaths.h"

#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <sched.h>
#include <sys/stat.h>

using namespace quorla;
using namespace quorla::test;

namespace {

// The readings are printed to 0.1, so their I and LRA may differ by a rounding step.
constexpr double kToleranceI = 0.1;    // LU
constexpr double kToleranceLRA = 0.2;  // LU
constexpr double kTolerancePeak = 0.1; // dB
// The figures of a split measurement against one run's: merged at full precision.
constexpr double kSplitTolerance = 0.02; // LU, dB

// Everything one measurement told.
struct Measured {
    QList<MeterReading> readings;
    QList<int> percents;
    std::optional<FileMeasurementResult> result;
    int runs = 0;
};

Measured measure(const QString& path, int jobs, int stream = -1, int timeoutMs = 120000) {
    Measured m;
    FileMeasurement measurement(path, jobs, stream);
    QObject::connect(&measurement, &FileMeasurement::readings,
                     [&](const QList<MeterReading>& batch) { m.readings += batch; });
    QObject::connect(&measurement, &FileMeasurement::progress,
                     [&](int percent) { m.percents.append(percent); });
    QObject::connect(&measurement, &FileMeasurement::finished,
                     [&](const FileMeasurementResult& r) { m.result = r; });
    measurement.start();
    waitUntil([&] { return m.result.has_value(); }, timeoutMs);
    m.runs = measurement.runs();
    return m;
}

double value(const QString& text) {
    return readDecimal(text.toStdString()).value_or(std::nan(""));
}

// The summary's value after `name` ("I:", "LRA low:"), as printed.
std::optional<double> summaryValue(const QString& summary, const QString& name) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^\\s*") + QRegularExpression::escape(name) +
                               QStringLiteral("\\s+(\\S+) (LUFS|LU|dBFS)$"),
                           QRegularExpression::MultilineOption)
            .match(summary);
    if (!match.hasMatch())
        return std::nullopt;
    return readDecimal(match.captured(1).toStdString());
}

// I, LRA and the true peak of a split measurement agree with one run's figures.
void expectOneRunsFigures(const FileMeasurementResult& r, const FileMeasurementResult& one) {
    ASSERT_TRUE(r.integrated && r.range && r.truePeak);
    ASSERT_TRUE(one.integrated && one.range && one.truePeak);
    EXPECT_NEAR(*r.integrated, *one.integrated, kSplitTolerance);
    EXPECT_NEAR(*r.range, *one.range, kSplitTolerance);
    EXPECT_NEAR(*r.truePeak, *one.truePeak, kSplitTolerance);
}

struct SplitCase {
    const char* name;
    QStringList make;
    bool exactReadings; // every reading as one run prints it (a format that seeks to the sample)
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitFiles : public ::testing::TestWithParam<SplitCase> {};

// 150 s whose loudness swells and falls over 20 s (so the range is wide), under noise whose
// true peaks vary from block to block.
const QString kSwell = QStringLiteral(
    "aevalsrc=exprs='(0.08+0.25*(1+sin(2*PI*t/20))/2)*sin(2*PI*440*t)':s=48000:d=150,"
    "pan=stereo|c0=c0|c1=0.5*c0");

// The swell as a WAV file at `path`, made unless a case before made it; false when FFmpeg could
// not make it.
bool haveSwell(const QString& path) {
    return QFileInfo::exists(path) || makeMedia(path, {"-f", "lavfi", "-i", kSwell});
}

} // namespace

TEST_P(SplitFiles, GiveWhatOneRunOnTheWholeFileGives) {
    const SplitCase& c = GetParam();
    ASSERT_FALSE(ffmpeg().isEmpty());
    const QString path = Files::get().path(QString::fromLatin1(c.name));
    ASSERT_TRUE(makeMedia(path, c.make)) << c.name;

    const Measured one = measure(path, 1);
    const Measured split = measure(path, 3);
    ASSERT_TRUE(one.result && split.result);
    ASSERT_TRUE(one.result->ok()) << one.result->error.toStdString();
    ASSERT_TRUE(split.result->ok()) << split.result->error.toStdString();
    EXPECT_EQ(one.runs, 1);
    EXPECT_EQ(split.runs, 3);

    // The readings, in time order, are one run's: each block's own values as printed.
    ASSERT_EQ(split.readings.size(), one.readings.size());
    for (int i = 0; i < one.readings.size(); ++i) {
        const MeterReading& a = one.readings[i];
        const MeterReading& b = split.readings[i];
        ASSERT_EQ(b.time, a.time) << i;
        if (c.exactReadings) {
            ASSERT_EQ(b.M, a.M) << a.time.toStdString();
            ASSERT_EQ(b.S, a.S) << a.time.toStdString();
            ASSERT_EQ(b.FTPK, a.FTPK) << a.time.toStdString();
        } else {
            ASSERT_EQ(b.FTPK.size(), a.FTPK.size());
            ASSERT_NEAR(value(b.M), value(a.M), 0.5) << a.time.toStdString();
            ASSERT_NEAR(value(b.S), value(a.S), 0.5) << a.time.toStdString();
        }
        // I and LRA as integrated over the file so far: the filter's own against the merge's
        // from the blocks' figures; printed to 0.1, a reading may differ by a rounding step.
        // (In its first seconds FFmpeg's own LRA takes S values of windows not yet full; the
        // integration leaves them out.)
        ASSERT_EQ(b.TPK, a.TPK) << a.time.toStdString();
        if (i >= 4) {
            ASSERT_NEAR(value(b.I), value(a.I), 2 * kToleranceI) << a.time.toStdString();
        }
        // The range over the first minute rests on few values, where a rank rounded the
        // other way moves it by more; FFmpeg ranks its own way.
        if (i >= 600) {
            ASSERT_NEAR(value(b.LRA), value(a.LRA), 1.5 * kToleranceLRA) << a.time.toStdString();
        }
    }

    // The figures agree with one run's summary; the summary has FFmpeg's form.
    const FileMeasurementResult& r = *split.result;
    const QString& s = one.result->summary;
    ASSERT_NO_FATAL_FAILURE(expectOneRunsFigures(r, *one.result));
    if (QByteArray(c.name).startsWith("swell")) {
        EXPECT_GT(*r.range, 5.0); // the swell is measured, not flattened
    }
    EXPECT_TRUE(r.summary.startsWith("Summary:\n\n  Integrated loudness:\n    I:  "))
        << r.summary.toStdString();
    for (const char* name : {"I:", "LRA:", "LRA low:", "LRA high:", "Peak:"}) {
        ASSERT_TRUE(summaryValue(r.summary, name)) << name << r.summary.toStdString();
        EXPECT_NEAR(*summaryValue(r.summary, name), *summaryValue(s, name), kToleranceLRA) << name;
    }
    EXPECT_EQ(summaryValue(r.summary, "I:"), std::round(*r.integrated * 10) / 10);
    EXPECT_NEAR(*r.maxMomentary, *one.result->maxMomentary, kSplitTolerance);
    EXPECT_NEAR(*r.maxShortTerm, *one.result->maxShortTerm, kSplitTolerance);
    ASSERT_TRUE(r.duration);
    EXPECT_NEAR(*r.duration, 150, 0.1);

    // The progress only rises, to 100.
    ASSERT_FALSE(split.percents.isEmpty());
    EXPECT_TRUE(std::is_sorted(split.percents.begin(), split.percents.end()));
    EXPECT_EQ(split.percents.last(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SplitFiles,
    ::testing::Values(
        SplitCase{"swell.wav", {"-f", "lavfi", "-i", kSwell}, true},
        SplitCase{"swell.flac", {"-f", "lavfi", "-i", kSwell}, true},
        // Each stretch starts at a loud sample: the true-peak upsampler rings where a run
        // begins, which must not count as the file's peak.
        SplitCase{"loud.wav",
                  {"-f", "lavfi", "-i",
                   "aevalsrc=exprs='0.9*sin(2*PI*7919*t)':s=48000:d=150,pan=stereo|c0=c0|c1=c0"},
                  true},
        SplitCase{"swell.mp3", {"-f", "lavfi", "-i", kSwell, "-b:a", "192k"}, false},
        // Bursts over a bed 12 dB down: a wide range, and the gates fall between the two.
        // Seeded, so that every run measures the same file.
        SplitCase{"bursts.wav",
                  {"-f", "lavfi", "-i",
                   "anoisesrc=c=pink:r=48000:a=0.6:d=150:seed=7,"
                   "volume='if(lt(mod(t,17),2),1,0.25)':eval=frame,pan=stereo|c0=c0|c1=0.8*c0"},
                  true}),
    [](const auto& info) {
        return QString::fromLatin1(info.param.name).replace('.', '_').toStdString();
    });

// A damaged file's record does not depend on how it was split: each run tells the audio it
// decoded and the damaged packets it met in its own stretch, so those its pre-roll reads again
// (and, in a file cut short, the last broken packet every run past the cut meets) count once.
TEST(FileMeasurementInputs, ADamagedFileTellsTheSameHoweverItIsSplit) {
    const QString mp3 = Files::get().path("damaged.mp3");
    ASSERT_TRUE(makeMedia(mp3, {"-f", "lavfi", "-i", kSwell, "-b:a", "128k"}));
    QFile damaged(mp3);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    for (qint64 at = damaged.size() / 10; at < damaged.size() * 9 / 10; at += damaged.size() / 20) {
        damaged.seek(at);
        damaged.write(QByteArray(600, '\x55'));
    }
    damaged.close();
    const QString cut = Files::get().path("cut.flac");
    ASSERT_TRUE(makeMedia(cut, {"-f", "lavfi", "-i", kSwell}));
    QFile flac(cut);
    ASSERT_TRUE(flac.resize(flac.size() / 2));

    for (const QString& path : {mp3, cut}) {
        SCOPED_TRACE(path.toStdString());
        const Measured one = measure(path, 1);
        ASSERT_TRUE(one.result && one.result->ok());
        EXPECT_TRUE(one.result->warning.contains("damaged packet"))
            << one.result->warning.toStdString();
        for (int jobs : {3, 5}) {
            SCOPED_TRACE(jobs);
            const Measured split = measure(path, jobs);
            ASSERT_TRUE(split.result && split.result->ok());
            EXPECT_GT(split.runs, 1);
            EXPECT_EQ(split.result->duration, one.result->duration);
            EXPECT_EQ(split.result->warning, one.result->warning);
        }
    }
}

// Without a number of jobs, a long file is split for the CPUs this process may run on, as
// `taskset` or a batch system's allocation leaves them, not for all the machine has.
TEST(FileMeasurementInputs, JobsDefaultToTheCoresThisProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2)
        GTEST_SKIP() << "one CPU only";
    const QString path = Files::get().path("swell.wav");
    ASSERT_TRUE(haveSwell(path));
    for (int cpus : {1, 2}) {
        SCOPED_TRACE(cpus);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &some);
                ++taken;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof some, &some), 0);
        EXPECT_EQ(usableCores(), cpus);
        const Measured m = measure(path, 0);
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
        ASSERT_TRUE(m.result && m.result->ok());
        EXPECT_EQ(m.runs, cpus); // 150 s: one stretch a job
    }
    // Measuring processes started under the narrow mask are not kept for the tests after.
    MeasuringWorkers::shared().retireFree();
}

// The measuring processes for the stretches of a large file start with the first one, not once
// its header has been read; a small file starts only the one it needs.
TEST(FileMeasurementInputs, ALargeFilesWorkersStartTogether) {
    const QString large = Files::get().path("swell.wav");
    ASSERT_TRUE(haveSwell(large));
    const QString small = Files::get().path("small.wav");
    ASSERT_TRUE(makeMedia(small, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=2"}));
    ASSERT_GE(QFileInfo(large).size(), FileMeasurement::kPrestartFrom);
    ASSERT_LT(QFileInfo(small).size(), FileMeasurement::kPrestartFrom);
    for (const auto& [path, started] : {std::pair{small, 1}, std::pair{large, 3}}) {
        SCOPED_TRACE(path.toStdString());
        MeasuringWorkers::shared().retireFree();
        ASSERT_TRUE(waitUntil([] { return MeasuringWorkers::shared().processes() == 0; }, 5000));
        std::optional<FileMeasurementResult> result;
        FileMeasurement measurement(path, 3);
        QObject::connect(&measurement, &FileMeasurement::finished,
                         [&](const FileMeasurementResult& r) { result = r; });
        measurement.start();
        EXPECT_EQ(MeasuringWorkers::shared().processes(), started);
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
        EXPECT_TRUE(result->ok()) << result->error.toStdString();
        EXPECT_EQ(measurement.runs(), started);
    }
}

TEST(FileMeasurementInputs, ShortFilesAndStreamsAreMeasuredInOneRun) {
    const QString tone = Files::get().path("short.wav");
    ASSERT_TRUE(makeMedia(tone, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=20"}));
    const Measured file = measure(tone, 4);
    ASSERT_TRUE(file.result && file.result->ok());
    EXPECT_EQ(file.runs, 1);

    // A FIFO: read in one run to its writer's end.
    const QString fifo = Files::get().path("stream");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_TRUE(FileMeasurement::isStream(fifo));
    EXPECT_FALSE(FileMeasurement::isStream(tone));
    EXPECT_FALSE(FileMeasurement::isStream(Files::get().path("missing.wav")));
    QProcess writer;
    writer.start(QStringLiteral("sh"), {"-c", "cat \"$0\" > \"$1\"", tone, fifo});
    const Measured stream = measure(fifo, 4);
    writer.waitForFinished(10000);
    ASSERT_TRUE(stream.result && stream.result->ok()) << stream.result->error.toStdString();
    EXPECT_EQ(stream.runs, 1);
    EXPECT_EQ(stream.readings, file.readings);
    EXPECT_EQ(stream.result->summary, file.result->summary);
}

TEST(FileMeasurementInputs, TheStreamMeasuredIsFFmpegsBestOrTheOneAskedFor) {
    // Two audio streams of different loudness: stereo FLAC, then a quieter mono AAC.
    const QString path = Files::get().path("two.mka");
    ASSERT_TRUE(makeMedia(path, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=8", "-f", "lavfi",
                                 "-i", "sine=f=500:r=44100:d=8", "-filter_complex",
                                 "[0]pan=stereo|c0=c0|c1=c0[a];[1]volume=0.25[b]", "-map", "[a]",
                                 "-map", "[b]", "-c:a:0", "flac", "-c:a:1", "aac"}));
    const Measured best = measure(path, 2);
    const Measured second = measure(path, 2, 1);
    ASSERT_TRUE(best.result && best.result->ok()) << best.result->error.toStdString();
    ASSERT_TRUE(second.result && second.result->ok()) << second.result->error.toStdString();
    EXPECT_EQ(best.result->stream, 0);
    EXPECT_EQ(best.result->codec, "flac");
    EXPECT_EQ(best.result->channels, 2);
    EXPECT_EQ(best.result->sampleRate, 48000);
    EXPECT_EQ(second.result->stream, 1);
    EXPECT_EQ(second.result->codec, "aac");
    EXPECT_EQ(second.result->channels, 1);
    EXPECT_EQ(second.result->sampleRate, 44100);
    ASSERT_TRUE(best.result->integrated && second.result->integrated);
    EXPECT_LT(*second.result->integrated, *best.result->integrated - 10);

    // A stream that is not there, or not audio, is told as such.
    const Measured missing = measure(path, 2, 7);
    ASSERT_TRUE(missing.result);
    EXPECT_FALSE(missing.result->ok());
    EXPECT_TRUE(missing.result->error.contains("no stream 7"))
        << missing.result->error.toStdString();
    const QString video = Files::get().path("video.mp4");
    ASSERT_TRUE(makeMedia(video, {"-f", "lavfi", "-i", "testsrc=d=2:s=64x48", "-f", "lavfi", "-i",
                                  "sine=d=2", "-c:v", "mpeg4", "-c:a", "aac"}));
    const Measured picture = measure(video, 1, 0);
    ASSERT_TRUE(picture.result);
    EXPECT_TRUE(picture.result->error.contains("not audio")) << picture.result->error.toStdString();
}

TEST(FileMeasurementInputs, AStreamStartingLateShowsItsProgress) {
    // The container counts its duration from 0, the audio starts at 1000 s.
    const QString late = Files::get().path("late.mp4");
    ASSERT_TRUE(makeMedia(late, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=20",
                                 "-output_ts_offset", "1000", "-c:a", "aac"}));
    const Measured m = measure(late, 2);
    ASSERT_TRUE(m.result && m.result->ok());
    ASSERT_GE(m.percents.size(), 2);
    // Before the end is told, the readings themselves brought it near 100 %.
    EXPECT_GE(m.percents[m.percents.size() - 2], 90) << m.percents.size();
    ASSERT_TRUE(m.result->duration);
    EXPECT_NEAR(*m.result->duration, 20, 0.5);
}

TEST(FileMeasurementInputs, CancelStopsEveryWorkerAtOnce) {
    const QString path = Files::get().path("long.flac");
    ASSERT_TRUE(makeMedia(path, {"-f", "lavfi", "-i", "anoisesrc=a=0.01:r=48000:d=900", "-ac", "2",
                                 "-compression_level", "0"}));
    std::optional<FileMeasurementResult> result;
    int batches = 0;
    auto measurement = std::make_unique<FileMeasurement>(path, 2);
    QObject::connect(measurement.get(), &FileMeasurement::readings, [&] { ++batches; });
    QObject::connect(measurement.get(), &FileMeasurement::finished,
                     [&](const FileMeasurementResult& r) { result = r; });
    measurement->start();
    ASSERT_TRUE(
        waitUntil([&] { return measurement->workersRunning() == 2 && batches > 0; }, 30000));
    measurement->cancel();
    EXPECT_EQ(measurement->workersRunning(), 0);
    // Its two measuring processes were killed: once the free ones of the pool are ended too,
    // none is left.
    MeasuringWorkers::shared().retireFree();
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_TRUE(waitUntil([self] { return measuringProcessesOf(self).isEmpty(); }, 10000))
        << measuringProcessesOf(self).size() << " measuring processes";
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->ok());
    // Nothing measured before the cancel arrives afterwards.
    const int seen = batches;
    QCoreApplication::processEvents();
    EXPECT_EQ(batches, seen);

    // Ending the object mid-run ends its workers too, and nothing is told to it any more.
    measurement = std::make_unique<FileMeasurement>(path, 2);
    measurement->start();
    ASSERT_TRUE(waitUntil([&] { return measurement->workersRunning() == 2; }, 30000));
    measurement.reset();
    QCoreApplication::processEvents();
    MeasuringWorkers::shared().retireFree();
    EXPECT_TRUE(waitUntil([self] { return measuringProcessesOf(self).isEmpty(); }, 10000));
}

namespace {

// Measuring processes started from now on crash on `path` (none: on no file).
void crashOn(const QString& path) {
    if (path.isEmpty())
        qunsetenv(MeasuringWorker::kCrashVariable);
    else
        qputenv(MeasuringWorker::kCrashVariable, QFile::encodeName(path));
    MeasuringWorkers::shared().retireFree();
}

} // namespace

// A decoder crash (a hostile file) fails that file with the reason and leaves nothing behind;
// the next file gets a new measuring process, which then serves file after file.
TEST(FileMeasurementInputs, AWorkerThatCrashesFailsItsFileOnly) {
    const QString hostile = Files::get().path("hostile.flac");
    ASSERT_TRUE(makeMedia(hostile, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=90"}));
    const QString tone = Files::get().path("tone.wav");
    ASSERT_TRUE(makeMedia(tone, {"-f", "lavfi", "-i", "sine=f=1000:r=48000:d=2"}));
    crashOn(QFileInfo(hostile).absoluteFilePath());
    // Split, so that every worker of the file meets the crash or is ended with it.
    for (int jobs : {1, 2}) {
        SCOPED_TRACE(jobs);
        const Measured crashed = measure(hostile, jobs);
        ASSERT_TRUE(crashed.result);
        EXPECT_FALSE(crashed.result->cancelled);
        EXPECT_EQ(crashed.result->error, "the decoder crashed on this file (Segmentation fault)");
        EXPECT_FALSE(crashed.result->integrated);
        EXPECT_TRUE(waitUntil([] { return MeasuringWorkers::shared().processes() == 0; }, 5000));
    }
    for (int i = 0; i < 4; ++i) {
        const Measured fine = measure(tone, 2);
        ASSERT_TRUE(fine.result && fine.result->ok()) << fine.result->error.toStdString();
        EXPECT_NEAR(fine.result->integrated.value_or(0), -21.1, 0.2);
        EXPECT_EQ(MeasuringWorkers::shared().processes(), 1);
    }
    crashOn(QString());
}
