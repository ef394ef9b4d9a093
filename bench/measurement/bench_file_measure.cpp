// A file measured by the window against bare FFmpeg on the same file, in one run.
//   bench_file_measure [seconds of audio] [repeats]
// Makes a stereo 48 kHz WAV file (a tone under noise, default 300 s), then times, alternately,
// bare FFmpeg ("-i FILE -filter_complex ebur128=peak=true -f null -") and the window's
// measurement from measureFile to its end (progress dialog, every reading parsed, kept and
// logged, the whole-file graph drawn). Prints the medians and their ratio.
#include "bench/measurement/benchwindow.h"
#include "shell/filechooser.h"
#include "shell/messagebox.h"
#include "support/windowaccess.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>
#include <vector>

using quorla::test::WindowAccess;

using namespace quorla;

namespace {

// Runs the event loop, as the program does, until the condition holds (looked at every 10 ms).
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(10);
    loop.exec();
}

// CPU seconds of this process, or of its ended children.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::setRecording(true);
    FileChooser::setAnswering(true);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffmpeg.isEmpty()) {
        std::fprintf(stderr, "no ffmpeg\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.wav"));
    QProcess make;
    make.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("sine=f=1000:r=48000:d=%1,volume=-20dB").arg(seconds), "-f",
                        "lavfi", "-i", QStringLiteral("anoisesrc=a=0.02:r=48000:d=%1").arg(seconds),
                        "-filter_complex", "[0][1]amix=inputs=2,pan=stereo|c0=c0|c1=c0", file});
    if (!make.waitForFinished(600000) || make.exitCode() != 0) {
        std::fprintf(stderr, "could not make the file\n");
        return 1;
    }

    bench::BenchWindow bench(
        {{"FFmpeg", ffmpeg.toStdString()}, {"FFprobe", ffprobe.toStdString()}, {"logruns", true}});
    Mywindow& window = *bench.window;
    window.show();
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() >= 1500; }); // the analyser check runs after 600 ms

    // The idle window's own cost, for comparison.
    const double idleStart = cpuSeconds(RUSAGE_SELF);
    settle.restart();
    runUntil([&] { return settle.elapsed() >= 2000; });
    std::printf("idle window: %.3f s CPU in 2 s\n", cpuSeconds(RUSAGE_SELF) - idleStart);

    std::vector<double> bare;
    std::vector<double> windowed;
    std::vector<double> bareCpu;   // FFmpeg's
    std::vector<double> windowCpu; // the window's own
    std::vector<double> ffmpegCpu; // FFmpeg's and FFprobe's under the window
    std::size_t readings = 0;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        double children = cpuSeconds(RUSAGE_CHILDREN);
        timer.start();
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(ffmpeg, {"-i", file, "-filter_complex", "ebur128=peak=true", "-f", "null", "-"});
        p.waitForFinished(-1);
        p.readAll();
        bare.push_back(timer.nsecsElapsed() / 1e9);
        bareCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - children);
        children = cpuSeconds(RUSAGE_CHILDREN);
        const double self = cpuSeconds(RUSAGE_SELF);

        MessageBox::takeShown();
        timer.restart();
        window.measureFile(file);
        runUntil([&] { return !window.measuringFile(); });
        windowed.push_back(timer.nsecsElapsed() / 1e9);
        windowCpu.push_back(cpuSeconds(RUSAGE_SELF) - self);
        ffmpegCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - children);
        readings = WindowAccess::fileGraph(window).size();
        if (readings == 0) {
            std::fprintf(stderr, "the window measured nothing\n");
            return 1;
        }
    }
    const double b = median(bare);
    const double w = median(windowed);
    std::printf("file: %d s stereo 48 kHz WAV, %zu readings, %d runs each\n", seconds, readings,
                repeats);
    std::printf("bare FFmpeg:        %.3f s (%.0fx real time)\n", b, seconds / b);
    std::printf("window measurement: %.3f s (%.0fx real time, %.0f readings/s)\n", w, seconds / w,
                readings / w);
    std::printf("CPU: bare FFmpeg %.3f s; under the window FFmpeg and FFprobe %.3f s, the window "
                "%.3f s\n",
                median(bareCpu), median(ffmpegCpu), median(windowCpu));
    std::printf("ratio window / bare: %.2f\n", w / b);
    return 0;
}
