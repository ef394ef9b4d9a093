// The measurement engine on its own, with no window and no widgets linked: live runs of a
// stand-in analyser and of Debian's FFmpeg, the integration's pause and reset, the run log beside
// the export, and file runs.
#include "engine/engine.h"
#include "measurement/analyserargs.h"
#include "measurement/analyserlimits.h"
#include "measurement/figuretext.h"
#include "measurement/measuringworkers.h"
#include "prefs/prefs.h"
#include "support/engineaccess.h"
#include "support/media.h"
#include "support/meterlines.h"
#include "support/testenv.h"
#include "support/wait.h"
#include "testpaths.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/stat.h>

using namespace quorla;
using namespace quorla::test;

namespace {

const QString kData = QStringLiteral(QUORLA_TEST_DATA_DIR "/ffmpeg/");

// What a signal of the engine sent, in order.
template <class T> struct Heard : std::vector<T> {
    template <class Signal> Heard(Engine* engine, Signal signal) {
        QObject::connect(engine, signal, engine,
                         [this](const T& value) { this->push_back(value); });
    }
};
struct Count {
    int n = 0;
    template <class Signal> Count(Engine* engine, Signal signal) {
        QObject::connect(engine, signal, engine, [this] { ++n; });
    }
};

// Shorter waits for a stop that is not answered, for one test.
class ShortStopGraces {
public:
    ShortStopGraces() {
        analyserLimits().stopGraceMs = 500;
        analyserLimits().terminateGraceMs = 500;
    }
    ~ShortStopGraces() { analyserLimits() = saved_; }

private:
    AnalyserLimits saved_ = analyserLimits();
};

class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Processes and timers need an event loop; no GUI application is made.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_engine";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        // Files are measured by a program that serves as a measuring process.
        MeasuringWorkers::setProgram(QStringLiteral(QUORLA_ENGINE_CHILD));
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Prefs>(QStringLiteral("Linux"), dir.filePath("settings"));
        prefs->loadprefs();
        ASSERT_EQ(prefs->folder(), dir.filePath("settings"));
        prefs->set(Pref::FFmpeg, ffmpeg().toStdString());
        prefs->set(Pref::FFprobe, ffprobe().toStdString());
        engine = std::make_unique<Engine>(*prefs);
    }

    void TearDown() override {
        engine->cancelFileMeasurement();
        engine->shutdown();
        engine.reset();
    }

    QString standIn(const QString& body) { return writeScript(dir.path(), "analyser", body); }

    // Waits for the end of the live run and hands it back.
    RunEnd waitForEnd(const Heard<RunEnd>& ended) {
        EXPECT_TRUE(waitUntil([&] { return !ended.empty(); }, 20000));
        return ended.empty() ? RunEnd{} : ended.front();
    }

    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<Engine> engine;
};

TEST_F(EngineTest, LiveRunKeepsItsReadingsAndEndsWithTheSummaryAfterStop) {
    Heard<MeterReading> drawn(engine.get(), &Engine::reading);
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    EXPECT_FALSE(engine->stopRun()); // no run yet: nothing to stop
    engine->startRun(standIn(kNormalRun), {"-some", "arguments"});
    EXPECT_TRUE(engine->running());

    // The three measurement lines are kept, newest first; each batch draws its newest.
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 3; }, 10000));
    EXPECT_EQ(engine->history().front().time, "12.3");
    EXPECT_EQ(engine->history().back().time, "0.1");
    ASSERT_FALSE(drawn.empty());
    EXPECT_LE(drawn.size(), 3u);
    EXPECT_EQ(drawn.back().time, "12.3");
    EXPECT_TRUE(ended.empty());

    // Stop: "q" goes out, the summary comes back, and lines printed meanwhile are not parsed.
    ASSERT_TRUE(engine->stopRun());
    EXPECT_TRUE(engine->stopping());
    EngineAccess::handleOutput(*engine,
                               meterLine({"20.0", "-20", "-20", "-20", "0", {"-9", "-9"}, "-9"}));
    const RunEnd end = waitForEnd(ended);
    EXPECT_EQ(readText(dir.filePath("stdin.txt")), "q");
    EXPECT_EQ(engine->history().size(), 3u);
    EXPECT_EQ(end.reason, RunEnd::Reason::Stopped);
    EXPECT_TRUE(end.summaryAlone());
    EXPECT_TRUE(end.summary.startsWith("Summary:\n\n  Integrated loudness:\n"))
        << end.summary.toStdString();
    EXPECT_TRUE(end.summary.contains("I:         -23.0 LUFS")) << end.summary.toStdString();
    EXPECT_TRUE(end.logError.isEmpty());
    EXPECT_FALSE(engine->running());
    EXPECT_FALSE(engine->stopping());

    // A new run keeps the history and starts the integration over.
    engine->startRun(standIn(kNormalRun), {});
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 6; }, 10000));
    engine->stopRun();
    waitForEnd(ended);
}

TEST_F(EngineTest, RunsThatEndBadlyTellWhy) {
    // An analyser that cannot be started at all.
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    engine->startRun(dir.filePath("no-such-ffmpeg"), {});
    const RunEnd failed = waitForEnd(ended);
    EXPECT_EQ(failed.reason, RunEnd::Reason::FailedToStart);
    EXPECT_EQ(failed.program, dir.filePath("no-such-ffmpeg"));
    EXPECT_FALSE(failed.startError.isEmpty());
    EXPECT_FALSE(engine->running());

    // One that ends by itself with an error: its exit code and its words, no summary.
    ended.clear();
    engine->startRun(standIn("echo '[pulse @ 0x1] No such device' >&2\nexit 1\n"), {});
    const RunEnd end = waitForEnd(ended);
    EXPECT_EQ(end.reason, RunEnd::Reason::EndedByItself);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_FALSE(end.crashed);
    EXPECT_EQ(end.said, QStringList{"No such device"});
    EXPECT_FALSE(end.hasSummary);
    EXPECT_FALSE(end.summaryAlone());
}

TEST_F(EngineTest, PauseAndResetActOnARunningAnalyserOnly) {
    Count changed(engine.get(), &Engine::integrationChanged);
    const MeterReading loud{"1.0", "-10", "-10", "-10", "0", {"-3", "-3"}, "-3"};
    const MeterReading quiet{"1.1", "-30", "-30", "-30", "0", {"-25", "-25"}, "-25"};
    const auto feed = [&](const MeterReading& r, int n) {
        for (int k = 0; k < n; ++k)
            EngineAccess::handleOutput(*engine, meterLine(r));
    };

    // Nothing runs: nothing to pause.
    engine->pauseIntegration();
    EXPECT_FALSE(engine->integration().paused());

    engine->startRun(standIn("head -c 1 >/dev/null\n"), {});
    ASSERT_TRUE(waitUntil(
        [&] { return EngineAccess::process(*engine)->state() == QProcess::Running; }, 5000));
    feed(quiet, 40);
    ASSERT_TRUE(engine->integration().integrated());
    EXPECT_NEAR(*engine->integration().integrated(), -30, 0.05);

    // Paused, a loud passage counts for the maxima but not for I, and what is drawn shows
    // Quorla's I instead of FFmpeg's.
    changed.n = 0;
    engine->pauseIntegration();
    EXPECT_TRUE(engine->integration().paused());
    EXPECT_EQ(changed.n, 1);
    Heard<MeterReading> drawn(engine.get(), &Engine::reading);
    feed(loud, 40);
    EXPECT_NEAR(*engine->integration().integrated(), -30, 0.05);
    EXPECT_DOUBLE_EQ(engine->integration().maxMomentary(), -10);
    ASSERT_EQ(drawn.size(), 40u);
    EXPECT_EQ(drawn.back().I, "-30.0");

    engine->resumeIntegration();
    EXPECT_FALSE(engine->integration().paused());
    feed(loud, 40);
    EXPECT_GT(*engine->integration().integrated(), -20);

    // Reset starts I and the maxima over.
    engine->resetIntegration();
    EXPECT_FALSE(std::isfinite(engine->integration().maxMomentary()));
    feed(quiet, 40);
    EXPECT_DOUBLE_EQ(engine->integration().maxMomentary(), -30);
    EXPECT_NEAR(*engine->integration().integrated(), -30, 0.05);

    // FFmpeg printed no summary: not a plain summary; Quorla's figures stay for the end box.
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    engine->stopRun();
    const RunEnd end = waitForEnd(ended);
    EXPECT_EQ(end.reason, RunEnd::Reason::Stopped);
    EXPECT_FALSE(end.hasSummary);
    EXPECT_FALSE(end.summaryAlone());
    EXPECT_NEAR(*engine->integration().integrated(), -30, 0.05);
    // Ended, there is nothing to pause any more.
    engine->pauseIntegration();
    EXPECT_FALSE(engine->integration().paused());
}

TEST_F(EngineTest, RunLogHoldsWhatTheExportHolds) {
    prefs->set(Pref::LogRuns, true);
    prefs->set(Pref::LogsKeepFiles, "many"); // no number: the default, and left as it is
    EngineAccess::setClock(*engine, [] { return QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)); });
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    engine->startRun(standIn(kNormalRun), {});
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 3; }, 10000));
    engine->stopRun();
    EXPECT_TRUE(waitForEnd(ended).logError.isEmpty());

    const QString log = QDir(engine->logsFolder()).filePath("2026-03-01_14-05-09.csv");
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << log.toStdString();
    const QByteArray written = file.readAll();
    EXPECT_EQ(written, engine->readingsCsvText());
    EXPECT_EQ(written.count("\r\n"), 1 + 3 + 9); // header, readings, closing rows
    EXPECT_TRUE(written.contains("summary,ffmpeg I,-23.0,LUFS\r\n")) << written.toStdString();
    // The log retention the preferences lack is written into them with the first log.
    EXPECT_EQ(prefs->at(Pref::LogsKeepFiles), "many");
    EXPECT_EQ(prefs->at(Pref::LogsKeepMegabytes), 500);

    // Forgetting the readings empties the export to its header.
    engine->forgetReadings();
    EXPECT_TRUE(engine->history().empty());
    EXPECT_EQ(engine->readingsCsvText(), runLogHeader());

    // A log that cannot be made is told at once, and the run goes on without it.
    ASSERT_TRUE(QDir(engine->logsFolder()).removeRecursively());
    QFile blocker(engine->logsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ended.clear();
    Heard<QString> logFailed(engine.get(), &Engine::logFailed);
    engine->startRun(standIn(kNormalRun), {});
    EXPECT_EQ(logFailed.size(), 1u);
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 3; }, 10000));
    engine->stopRun();
    EXPECT_TRUE(waitForEnd(ended).logError.isEmpty()); // told once, at once
    EXPECT_EQ(logFailed.size(), 1u);
}

// A disk that fills (a file size limit) during a run: the failure is told at once with the
// system's reason, the log keeps whole rows only, a log left with no reading goes, and a log
// that cannot even take its header leaves no file.
TEST_F(EngineTest, ALogThatCannotBeWrittenIsToldAtOnceAndKeepsWholeRows) {
    prefs->set(Pref::LogRuns, true);
    EngineAccess::setClock(*engine, [] { return QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)); });
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    Heard<QString> logFailed(engine.get(), &Engine::logFailed);
    const QString log = QDir(engine->logsFolder()).filePath("2026-03-01_14-05-09.csv");
    // A whole run first, to learn the log's bytes.
    engine->startRun(standIn(kNormalRun), {});
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 3; }, 10000));
    engine->stopRun();
    ASSERT_TRUE(waitForEnd(ended).logError.isEmpty());
    const QByteArray whole = engine->readingsCsvText();
    ASSERT_EQ(readText(log).toUtf8(), whole);
    ASSERT_TRUE(QFile::remove(log));
    const int header = int(runLogHeader().size());
    const int firstRow = int(whole.indexOf("\r\n", header)) + 2;
    const int summary = int(whole.indexOf("summary,"));
    engine->forgetReadings();
    const QString analyser = standIn(kNormalRun); // written before any limit

    struct Case {
        const char* name;
        int limit;       // bytes the log may take
        bool toldAtOnce; // before Stop, by logFailed
        QByteArray kept; // the log afterwards; null: no file
    };
    const Case cases[] = {
        {"less than the header", 16, true, QByteArray()},
        {"the header alone", header + 10, true, QByteArray()},
        {"a row and a half", firstRow + 30, true, whole.left(firstRow)},
        {"the summary rows cut", summary + 30, false,
         whole.left(int(whole.indexOf("\r\n", summary)) + 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();
        logFailed.clear();
        {
            FileSizeLimit full(rlim_t(c.limit));
            engine->startRun(analyser, {});
            ASSERT_TRUE(waitUntil([&] { return engine->history().size() >= 3; }, 10000));
            ASSERT_TRUE(
                waitUntil([&] { return engine->readingsCsvText().count("\r\n") >= 4; }, 10000));
            if (c.toldAtOnce) {
                ASSERT_EQ(logFailed.size(), 1u);
                EXPECT_TRUE(logFailed.front().startsWith("File too large ("))
                    << logFailed.front().toStdString();
                EXPECT_TRUE(logFailed.front().contains("2026-03-01_14-05-09.csv"));
            }
            engine->stopRun();
            const RunEnd end = waitForEnd(ended);
            // Told once: at once, or at the end when the closing rows failed.
            EXPECT_EQ(end.logError.isEmpty(), c.toldAtOnce) << end.logError.toStdString();
            EXPECT_EQ(logFailed.size(), c.toldAtOnce ? 1u : 0u);
        }
        if (c.kept.isNull()) {
            EXPECT_FALSE(QFile::exists(log));
        } else {
            EXPECT_EQ(readText(log).toUtf8(), c.kept);
            QFile::remove(log);
        }
        engine->forgetReadings();
    }
    EXPECT_TRUE(QDir(engine->logsFolder()).entryList(QDir::Files).isEmpty());
}

// Stop always ends the run: an analyser that ignores "q" is asked to end, then killed, with
// whatever it started, and the end says so; a new run can start at once.
TEST_F(EngineTest, StopEndsAnAnalyserThatDoesNotAnswer) {
    ShortStopGraces graces;
    const QString meter = QStringLiteral("cat '%1meter-run.txt' >&2\n").arg(kData);
    writeScript(dir.path(), "inner", "echo $$ > \"$(dirname \"$0\")/inner.pid\"\nexec sleep 600\n");
    struct Case {
        const char* name;
        QString body;
        RunEnd::Reason reason;
    };
    const Case cases[] = {
        {"ignores q", meter + "head -c 1 >/dev/null\nexec sleep 600\n", RunEnd::Reason::Terminated},
        {"ignores q and SIGTERM", "trap '' TERM\n" + meter + "head -c 1 >/dev/null\nsleep 600\n",
         RunEnd::Reason::Killed},
        // A wrapper that runs the real program without exec, which never reads "q".
        {"a wrapper without exec", meter + "\"$(dirname \"$0\")/inner\"\necho after >&2\n",
         RunEnd::Reason::Terminated},
    };
    // One listener for the whole test: it stays connected as long as the engine lives.
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath("inner.pid"));
        ended.clear();
        engine->startRun(standIn(c.body), {});
        ASSERT_TRUE(waitUntil([&] { return engine->history().size() >= 3; }, 10000));
        const qint64 pid = EngineAccess::process(*engine)->processId();
        const bool wrapper = QString(c.name).contains("wrapper");
        if (wrapper) {
            ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("inner.pid")); }, 5000));
        }
        const qint64 inner = readText(dir.filePath("inner.pid")).trimmed().toLongLong();
        ASSERT_TRUE(engine->stopRun());
        const RunEnd end = waitForEnd(ended);
        EXPECT_EQ(end.reason, c.reason);
        EXPECT_EQ(end.graceMs, analyserLimits().stopGraceMs); // FFmpeg had set up its run
        EXPECT_FALSE(end.summaryAlone());
        EXPECT_FALSE(engine->running());
        EXPECT_FALSE(engine->stopping());
        EXPECT_TRUE(waitUntil([&] { return !processAlive(pid); }, 5000));
        if (wrapper) {
            EXPECT_TRUE(waitUntil([&] { return !processAlive(inner); }, 5000));
        }
        engine->forgetReadings();
    }
    // The next run starts and stops as any other.
    ended.clear();
    engine->startRun(standIn(kNormalRun), {});
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() == 3; }, 10000));
    engine->stopRun();
    EXPECT_TRUE(waitForEnd(ended).summaryAlone());
}

// An analyser whose output cannot be held (a line without an end, longer than any FFmpeg
// prints) is ended at once with a clear reason, the readings before it kept: printed by the
// analyser, as they come, and handed over in one read with the line (as a busy machine reads a
// fast analyser's output).
TEST_F(EngineTest, ARunThatPrintsALineWithoutEndIsEndedWithAReason) {
    const QString flood = QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x >&2\n");
    const QString readings = QStringLiteral("cat '%1meter-run.txt' >&2\n").arg(kData);
    for (const bool oneRead : {false, true}) {
        SCOPED_TRACE(oneRead ? "in one read" : "as printed");
        Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
        engine->startRun(
            standIn((oneRead ? QString() : readings + flood) + "head -c 1 >/dev/null\nsleep 600\n"),
            {});
        if (oneRead) {
            ASSERT_TRUE(waitUntil(
                [&] { return EngineAccess::process(*engine)->state() == QProcess::Running; },
                10000));
            EngineAccess::handleOutput(*engine,
                                       readText(kData + "meter-run.txt").toUtf8() +
                                           QByteArray(AnalyserOutput::kLineLimit + 1, 'x'));
        }
        const RunEnd end = waitForEnd(ended);
        EXPECT_EQ(end.reason, RunEnd::Reason::Overflowed);
        EXPECT_FALSE(end.summaryAlone());
        EXPECT_EQ(engine->history().size(), 3u);
        EXPECT_FALSE(engine->running());
        engine->forgetReadings();
    }
}

// Killed outright (SIGKILL), the program that runs the analyser leaves nothing running, not
// even what a wrapper script without exec started.
TEST_F(EngineTest, AKilledProgramLeavesNoAnalyserBehind) {
    writeScript(dir.path(), "inner", "echo $$ > \"$(dirname \"$0\")/inner.pid\"\nexec sleep 600\n");
    const QString wrapper = standIn("\"$(dirname \"$0\")/inner\"\necho after\n");
    QProcess owner;
    owner.start(QStringLiteral(QUORLA_ENGINE_CHILD), {dir.filePath("owner"), wrapper});
    ASSERT_TRUE(owner.waitForStarted(10000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath("inner.pid")); }, 10000));
    const qint64 inner = readText(dir.filePath("inner.pid")).trimmed().toLongLong();
    ASSERT_TRUE(processAlive(inner));
    ::kill(pid_t(owner.processId()), SIGKILL);
    ASSERT_TRUE(owner.waitForFinished(10000));
    EXPECT_TRUE(waitUntil([&] { return !processAlive(inner); }, 5000));
    if (processAlive(inner))
        ::kill(pid_t(inner), SIGKILL);
}

TEST_F(EngineTest, LiveRunOfRealFFmpegStopsWithItsSummary) {
    // FFmpeg reads a file at its own pace as it would a capture device.
    const QString media = dir.filePath("tone.wav");
    ASSERT_TRUE(makeMedia(media, {"-f", "lavfi", "-i", "sine=frequency=1000:duration=60"}));
    Heard<RunEnd> ended(engine.get(), &Engine::runEnded);
    engine->startRun(ffmpeg(), bareMeteringArguments({"-re", "-i", media}));
    ASSERT_TRUE(waitUntil([&] { return engine->history().size() >= 15; }, 20000));
    engine->stopRun();
    const RunEnd end = waitForEnd(ended);
    EXPECT_TRUE(end.summaryAlone()) << end.summary.toStdString();
    // FFmpeg's 1 kHz sine (amplitude 1/8, -18.1 dBFS) reads -21.1 LUFS.
    const std::optional<double> i = summaryNumber(end.summary, "I");
    ASSERT_TRUE(i);
    EXPECT_NEAR(*i, -21.1, 0.2);
    EXPECT_NEAR(*engine->integration().integrated(), *i, 0.2);
}

TEST_F(EngineTest, FileRunKeepsTheFileUntilALiveRunLeavesIt) {
    const QString media = dir.filePath("tone.flac");
    ASSERT_TRUE(makeMedia(media, {"-f", "lavfi", "-i", "sine=frequency=1000:duration=8"}));
    Heard<FileEnd> ended(engine.get(), &Engine::fileEnded);
    Heard<MeterReading> drawn(engine.get(), &Engine::reading);
    engine->measureFile(media);
    EXPECT_TRUE(engine->measuringFile());
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }, 30000));
    const FileEnd end = ended.front();
    EXPECT_TRUE(end.measured()) << end.error.toStdString();
    EXPECT_FALSE(engine->measuringFile());
    EXPECT_EQ(EngineAccess::fileReadingsSoFar(*engine), 0u);
    EXPECT_FALSE(drawn.empty());

    // The file is kept whole: a reading every 100 ms, its result, its rows for the export.
    const MeasuredFile& file = engine->measuredFile();
    EXPECT_EQ(file.result.path, media);
    EXPECT_NEAR(double(file.graph.size()), 80, 2);
    EXPECT_NEAR(file.result.duration.value_or(0), 8, 0.2);
    EXPECT_NEAR(file.result.integrated.value_or(0), -21.1, 0.2);
    EXPECT_NEAR(summaryNumber(file.result.summary, "I").value_or(0), -21.1, 0.2);
    ASSERT_TRUE(end.last);
    EXPECT_EQ(engine->readingsCsvText().count("\r\n"),
              int(1 + file.graph.size() + 9)); // header, readings, closing rows
    EXPECT_TRUE(engine->history().empty());    // the live history is not the file's

    // A live run leaves the file's graph for the history.
    Count left(engine.get(), &Engine::fileLeft);
    Heard<RunEnd> runEnded(engine.get(), &Engine::runEnded);
    engine->startRun(standIn(kNormalRun), {});
    EXPECT_EQ(left.n, 1);
    EXPECT_TRUE(engine->measuredFile().graph.empty());
    engine->stopRun();
    waitForEnd(runEnded);
}

TEST_F(EngineTest, FileRunCancelledOrFailedEndsOnce) {
    // A stream nobody writes to: its worker waits until cancelled.
    const QString fifo = dir.filePath("stream");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    Heard<FileEnd> ended(engine.get(), &Engine::fileEnded);
    engine->measureFile(fifo);
    ASSERT_TRUE(waitUntil(
        [&] {
            return EngineAccess::fileMeasurement(*engine) &&
                   EngineAccess::fileMeasurement(*engine)->workersRunning() > 0;
        },
        10000));
    QPointer<FileMeasurement> measurement = EngineAccess::fileMeasurement(*engine);
    engine->cancelFileMeasurement();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended.front().cancelled);
    EXPECT_FALSE(engine->measuringFile());
    // Its worker has stopped when the cancel returns.
    if (measurement) {
        EXPECT_EQ(measurement->workersRunning(), 0);
    }

    // A file that is no sound.
    const QString text = dir.filePath("notes.wav");
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a sound file\n");
    notes.close();
    ended.clear();
    engine->measureFile(text);
    ASSERT_TRUE(waitUntil([&] { return !ended.empty(); }, 30000));
    const FileEnd failed = ended.front();
    EXPECT_FALSE(failed.measured());
    EXPECT_FALSE(failed.cancelled);
    EXPECT_FALSE(failed.error.isEmpty());
    EXPECT_TRUE(engine->measuredFile().graph.empty());
    settle(100);
    EXPECT_EQ(ended.size(), 1u);
}

} // namespace
