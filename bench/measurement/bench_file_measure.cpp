// Files measured as a user gets them, against bare FFmpeg on the same file.
//   bench_file_measure speed [repeats] [minutes...]   (default: 3 repeats, 10 and 60 minutes)
//     For each length, a stereo 48 kHz file (a tone swelling under noise) as WAV, FLAC and MP3;
//     times, alternately, bare FFmpeg (bareMeteringArguments: "-i FILE" through the loudness
//     filter), the window's measurement from measureFile to its end (progress dialog, every
//     reading kept and logged, the whole-file graph drawn; the measuring processes on every
//     core this process may use, started anew for each measurement), the same file in one
//     measuring process (FileMeasurement with one job), and the machine's floor for any split: bare
//     FFmpeg on as many equal parts as cores, one decoder thread each, all started at once (no
//     lead-in, no start one after another, nothing parsed). Prints the medians of the elapsed times
//     and their ratios to bare FFmpeg, the CPU time all processes spent on each (on a busy machine
//     the elapsed times follow the other load; the CPU times say what the split costs), and how far
//     the window's I, LRA and true peak are from bare FFmpeg's summary.
//   bench_file_measure memory [hours...]               (default: 1 2 5 10)
//     For each length, a mono 8 kHz file measured through the window in a process of its own;
//     prints its peak resident memory (VmHWM) against the hours of audio.
#include "bench/measurement/benchwindow.h"
#include "measurement/analyserargs.h"
#include "measurement/analyseroutput.h"
#include "measurement/figuretext.h"
#include "measurement/filemeasurement.h"
#include "measurement/measuringworkers.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/media.h"
#include "support/testmain.h"
#include "support/wait.h"
#include "support/windowaccess.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <vector>

using quorla::test::ffmpeg;
using quorla::test::ffprobe;
using quorla::test::WindowAccess;

using namespace quorla;

namespace {

// Whether a process of this one's is still there (running, or ended and not yet reaped).
bool hasChildren() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1())
            return true;
    }
    return false;
}

// Ends the measuring processes, which stay for the next file otherwise, and waits until they are
// gone: the CPU they spent counts among the children's only then. Each measurement thus starts
// its processes anew, as the first file after a while does in the program.
void endWorkers() {
    // A process is free again once its job's end has been handled, and counted once reaped.
    test::waitUntil(
        [] {
            MeasuringWorkers::shared().retireFree();
            return MeasuringWorkers::shared().processes() == 0 && !hasChildren();
        },
        10000);
}

// Runs the event loop, as the program does, until the condition holds: looked at after each
// of the sender's `signal` has been handled, and every 250 ms. (Looking often would add the
// wake-ups to the window's figures.)
template <typename Sender, typename Signal>
void runUntil(const std::function<bool()>& done, const Sender* sender, Signal signal) {
    QEventLoop loop;
    const auto look = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(sender, signal, &loop, [&] { QTimer::singleShot(0, &loop, look); });
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, look);
    check.start(250);
    if (!done())
        loop.exec();
}

// The window's measurement of a file, from its start to its end.
void measureInWindow(Mywindow& window, const QString& file) {
    window.measureFile(file);
    runUntil([&] { return !window.measuringFile(); }, &window.engine(), &Engine::fileEnded);
}

// CPU seconds of this process and of its ended children together, or of this process alone.
double cpuSeconds(bool children = true) {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (who == RUSAGE_CHILDREN && !children)
            continue;
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool make(const QStringList& arguments) {
    QProcess make;
    make.start(ffmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + arguments);
    return make.waitForFinished(-1) && make.exitCode() == 0;
}

// Peak resident memory of this process, MB.
double peakRssMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(status.readAll());
    return m.hasMatch() ? m.captured(1).toDouble() / 1024 : -1;
}

std::unique_ptr<bench::BenchWindow> shownWindow() {
    auto bench = std::make_unique<bench::BenchWindow>(
        nlohmann::ordered_json{{"FFmpeg", ffmpeg().toStdString()},
                               {"FFprobe", ffprobe().toStdString()},
                               {"logruns", true}});
    bench->window->show();
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit); // the analyser check runs after 600 ms
    settle.exec();
    return bench;
}

int speed(int repeats, const std::vector<int>& minutes) {
    QTemporaryDir dir;
    auto bench = shownWindow();
    Mywindow& window = *bench->window;
    const int cores = usableCores(); // the CPUs this process may use (taskset)
    std::printf("%-18s %8s %8s %8s %8s %7s %7s %7s   %s\n", "file", "bare s", "window s", "1 run s",
                "parts s", "window", "1 run", "parts", "window - bare: I, LRA, TP");
    for (int length : minutes) {
        const int seconds = length * 60;
        const QString source =
            QStringLiteral("aevalsrc=exprs='(0.05+0.2*(1+sin(2*PI*t/40))/2)*sin(2*PI*1000*t)':"
                           "s=48000:d=%1,pan=stereo|c0=c0|c1=0.7*c0")
                .arg(seconds);
        const QString wav = dir.filePath(QStringLiteral("%1min.wav").arg(length));
        if (!make({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                   QStringLiteral("anoisesrc=a=0.01:r=48000:d=%1").arg(seconds), "-filter_complex",
                   "[0][1]amix=inputs=2:normalize=0", wav})) {
            std::fprintf(stderr, "could not make the file\n");
            return 1;
        }
        for (const QString& kind :
             {QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("mp3")}) {
            const QString file = dir.filePath(QStringLiteral("%1min.%2").arg(length).arg(kind));
            if (kind != QLatin1String("wav") &&
                !make({"-i", wav, "-b:a", "192k", "-compression_level", "5", file})) {
                std::fprintf(stderr, "could not make %s\n", qPrintable(file));
                return 1;
            }
            std::vector<double> bare, windowed, oneRun, parts;
            std::vector<double> bareCpu, windowCpu, oneRunCpu, partsCpu; // s, every process
            std::vector<double> windowOwnCpu; // s, the window's process alone
            QString bareSummary;
            for (int i = 0; i < repeats; ++i) {
                QElapsedTimer timer;
                double cpu = cpuSeconds();
                timer.start();
                QProcess p;
                p.setProcessChannelMode(QProcess::MergedChannels);
                p.start(ffmpeg(), bareMeteringArguments({"-i", file}));
                p.waitForFinished(-1);
                bare.push_back(timer.nsecsElapsed() / 1e9);
                bareCpu.push_back(cpuSeconds() - cpu);
                AnalyserOutput output;
                output.append(p.readAll());
                output.finish();
                bareSummary = output.summary();

                MessageBox::takeShown();
                cpu = cpuSeconds();
                const double own = cpuSeconds(false);
                timer.restart();
                measureInWindow(window, file);
                windowed.push_back(timer.nsecsElapsed() / 1e9);
                endWorkers(); // their CPU counts once they are gone
                windowCpu.push_back(cpuSeconds() - cpu);
                windowOwnCpu.push_back(cpuSeconds(false) - own);
                if (window.engine().measuredFile().graph.empty()) {
                    std::fprintf(stderr, "the window measured nothing\n");
                    return 1;
                }

                cpu = cpuSeconds();
                timer.restart();
                FileMeasurement one(file, 1);
                bool done = false;
                QObject::connect(&one, &FileMeasurement::finished, [&] { done = true; });
                one.start();
                runUntil([&] { return done; }, &one, &FileMeasurement::finished);
                oneRun.push_back(timer.nsecsElapsed() / 1e9);
                endWorkers();
                oneRunCpu.push_back(cpuSeconds() - cpu);

                cpu = cpuSeconds();
                timer.restart();
                std::vector<std::unique_ptr<QProcess>> runs;
                for (int part = 0; part < cores; ++part) {
                    const double from = double(seconds) * part / cores;
                    runs.push_back(std::make_unique<QProcess>());
                    runs.back()->setStandardOutputFile(QProcess::nullDevice());
                    runs.back()->setStandardErrorFile(QProcess::nullDevice());
                    runs.back()->start(ffmpeg(),
                                       bareMeteringArguments(
                                           {"-ss", QString::number(from), "-threads", "1", "-t",
                                            QString::number(double(seconds) / cores), "-i", file}));
                }
                for (const auto& run : runs)
                    run->waitForFinished(-1);
                parts.push_back(timer.nsecsElapsed() / 1e9);
                partsCpu.push_back(cpuSeconds() - cpu);
            }
            const FileMeasurementResult& measured = window.engine().measuredFile().result;
            const auto own = [](std::optional<double> figure) {
                return figure.value_or(std::nan(""));
            };
            const double b = median(bare);
            std::printf("%-18s %8.2f %8.2f %8.2f %8.2f %6.2fx %6.2fx %6.2fx   %+.1f %+.1f %+.1f\n",
                        qPrintable(QStringLiteral("%1 min %2").arg(length).arg(kind)), b,
                        median(windowed), median(oneRun), median(parts), median(windowed) / b,
                        median(oneRun) / b, median(parts) / b,
                        own(measured.integrated) - own(summaryNumber(bareSummary, "I")),
                        own(measured.range) - own(summaryNumber(bareSummary, "LRA")),
                        own(measured.truePeak) - own(summaryNumber(bareSummary, "True peak")));
            std::printf("%-18s %8.2f %8.2f %8.2f %8.2f   (CPU s of all processes; the window's "
                        "own %.2f)\n",
                        "", median(bareCpu), median(windowCpu), median(oneRunCpu), median(partsCpu),
                        median(windowOwnCpu));
            std::fflush(stdout);
        }
    }
    std::printf("(times are medians of %d runs; ratios against bare FFmpeg; parts: %d)\n", repeats,
                cores);
    return 0;
}

// One file through the window, in this process: prints the time and the peak memory.
int memoryChild(const QString& file) {
    auto bench = shownWindow();
    Mywindow& window = *bench->window;
    const double before = peakRssMB();
    QElapsedTimer timer;
    timer.start();
    measureInWindow(window, file);
    std::printf("%zu %.1f %.1f %.1f\n", window.engine().measuredFile().graph.size(),
                timer.nsecsElapsed() / 1e9, before, peakRssMB());
    return window.engine().measuredFile().graph.empty() ? 1 : 0;
}

int memory(const std::vector<int>& hours, const QString& self) {
    QTemporaryDir dir;
    std::printf("%6s %10s %9s %14s %14s\n", "hours", "readings", "time s", "RSS before MB",
                "peak RSS MB");
    for (int h : hours) {
        const QString file = dir.filePath(QStringLiteral("%1h.wav").arg(h));
        if (!make({"-f", "lavfi", "-i", QStringLiteral("sine=f=440:r=8000:d=%1").arg(h * 3600),
                   "-c:a", "pcm_u8", file})) {
            std::fprintf(stderr, "could not make the file\n");
            return 1;
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(self, {QStringLiteral("memory-child"), file});
        child.waitForFinished(-1);
        const QStringList said = QString::fromUtf8(child.readAllStandardOutput())
                                     .trimmed()
                                     .split(QLatin1Char('\n'))
                                     .last()
                                     .split(QLatin1Char(' '));
        if (child.exitCode() != 0 || said.size() != 4) {
            std::fprintf(stderr, "the measurement of %d h failed\n", h);
            return 1;
        }
        std::printf("%6d %10s %9s %14s %14s\n", h, qPrintable(said[0]), qPrintable(said[1]),
                    qPrintable(said[2]), qPrintable(said[3]));
        std::fflush(stdout);
        QFile::remove(file);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The window measures files in measuring processes: this program started again with the
    // worker's argument.
    if (int status = 0; test::runAsMeasuringProcess(argc, argv, status))
        return status;
    test::headlessUnlessAPlatformIsNamed();
    QApplication app(argc, argv);
    MessageBox::setRecording(true);
    FileChooser::setAnswering(true);
    if (ffmpeg().isEmpty()) {
        std::fprintf(stderr, "no ffmpeg\n");
        return 1;
    }
    const QStringList args = app.arguments().mid(1);
    const QString mode = args.value(0, QStringLiteral("speed"));
    std::vector<int> numbers;
    for (const QString& a : args.mid(1))
        numbers.push_back(std::max(1, a.toInt()));
    if (mode == QLatin1String("speed")) {
        const int repeats = numbers.empty() ? 3 : numbers.front();
        std::vector<int> minutes(numbers.size() > 1 ? numbers.begin() + 1 : numbers.end(),
                                 numbers.end());
        if (minutes.empty())
            minutes = {10, 60};
        return speed(repeats, minutes);
    }
    if (mode == QLatin1String("memory"))
        return memory(numbers.empty() ? std::vector<int>{1, 2, 5, 10} : numbers,
                      app.applicationFilePath());
    if (mode == QLatin1String("memory-child") && args.size() > 1)
        return memoryChild(args[1]);
    std::fprintf(stderr, "usage: bench_file_measure speed [repeats] [minutes...] | memory "
                         "[hours...]\n");
    return 2;
}
