// A real metering run on a private PulseAudio server.
//   bench_pulse_run cpu [seconds]   CPU time of this process (the window) against FFmpeg's
//   (BENCH_HIDDEN=1: the window is not shown, so its repaints are left out)
//   bench_pulse_run delay [repeats] time from a tone's start to the status line showing it,
//                                   against bare FFmpeg runs printing the same line
#include "bench/measurement/benchwindow.h"
#include "display/meterarith.h"
#include "measurement/analyserargs.h"
#include "measurement/pulseserver.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "support/windowaccess.h"

#include <algorithm>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using quorla::test::WindowAccess;

using namespace quorla;

namespace {

constexpr double kMinus23dBFS = 0.0707946;
constexpr double kHeardAboveLUFS = -40; // the momentary level that shows the tone has arrived

double selfCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a running process, from /proc.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields after the name: state is index 0, utime 11, stime 12.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double momentary(const QString& text) {
    const int at = text.indexOf(QLatin1String("M:"));
    if (at < 0)
        return -1e9;
    const QString rest = text.mid(at + 2).trimmed();
    return readNumber(rest.section(QRegularExpression("\\s+"), 0, 0)).value_or(-1e9);
}

const std::string& ffmpegPath() {
    static const std::string path = QStandardPaths::findExecutable("ffmpeg").toStdString();
    return path;
}

std::unique_ptr<bench::BenchWindow> meterWindow() {
    auto b = std::make_unique<bench::BenchWindow>(
        nlohmann::ordered_json{{"FFmpeg", ffmpegPath()},
                               {"FFprobe", ffmpegPath()},
                               {"inputdevice", test::PulseServer::monitorDescription}});
    if (!qEnvironmentVariableIsSet("BENCH_HIDDEN"))
        b->window->show();
    return b;
}

int cpu(int seconds) {
    test::PulseServer pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(pulse.why()));
        return 1;
    }
    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, seconds + 30);
    auto b = meterWindow();
    Mywindow& w = *b->window;
    runEvents(1000); // start-up and the analyser check are not part of the run
    w.start();
    if (!waitFor([&] { return WindowAccess::ui(w)->label_status->text().startsWith("M: "); },
                 10000))
        return 1;
    const double selfStart = selfCpuSeconds();
    const qint64 pid = WindowAccess::proc(w)->processId();
    const double ffmpegStart = processCpuSeconds(pid);
    const std::size_t readingsStart = WindowAccess::last_values(w).size();
    runEvents(seconds * 1000);
    const double self = selfCpuSeconds() - selfStart;
    const double ffmpeg = processCpuSeconds(pid) - ffmpegStart;
    const std::size_t readings = WindowAccess::last_values(w).size() - readingsStart;
    w.stop();
    waitFor([&] { return WindowAccess::ui(w)->label_status->text() == "Stopped"; }, 5000);
    std::printf("metering %d s: %zu readings\n", seconds, readings);
    std::printf("Quorla process CPU: %.3f s\nFFmpeg CPU:         %.3f s\nratio: %.1f %%\n", self,
                ffmpeg, 100.0 * self / ffmpeg);
    return 0;
}

// Milliseconds from a tone's start until `heard` says it shows; -1 when it never does.
template <typename Heard> double toneDelay(test::PulseServer& pulse, Heard heard) {
    QElapsedTimer timer;
    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, 10);
    timer.start();
    const bool shown = waitFor(heard, 10000);
    const double ms = timer.nsecsElapsed() / 1e6;
    tone->kill();
    tone->waitForFinished();
    return shown ? ms : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

int delay(int repeats) {
    test::PulseServer pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(pulse.why()));
        return 1;
    }
    auto b = meterWindow();
    Mywindow& w = *b->window;
    runEvents(1000);
    std::vector<double> quorla;
    for (int i = 0; i < repeats; ++i) {
        w.start();
        waitFor([&] { return WindowAccess::ui(w)->label_status->text().startsWith("M: "); }, 10000);
        runEvents(1500); // silence first
        quorla.push_back(toneDelay(pulse, [&] {
            return momentary(WindowAccess::ui(w)->label_status->text()) > kHeardAboveLUFS;
        }));
        w.stop();
        waitFor([&] { return WindowAccess::ui(w)->label_status->text() == "Stopped"; }, 5000);
    }

    // Bare FFmpeg: the same arguments, and without the small fragment for comparison.
    const auto bare = [&](QStringList args) {
        std::vector<double> delays;
        for (int i = 0; i < repeats; ++i) {
            QProcess run;
            run.setProcessChannelMode(QProcess::MergedChannels);
            QString pending;
            double lastM = -1e9;
            QObject::connect(&run, &QProcess::readyReadStandardOutput, [&] {
                pending += QString::fromUtf8(run.readAllStandardOutput());
                int nl;
                while ((nl = pending.indexOf('\n')) >= 0) {
                    const QString line = pending.left(nl);
                    pending.remove(0, nl + 1);
                    if (line.contains("TPK"))
                        lastM = momentary(line);
                }
            });
            run.start(QString::fromStdString(ffmpegPath()), args);
            waitFor([&] { return lastM > -1e9; }, 10000);
            runEvents(1500);
            delays.push_back(toneDelay(pulse, [&] { return lastM > kHeardAboveLUFS; }));
            run.write("q");
            run.waitForFinished(3000);
        }
        return delays;
    };
    const QString monitor = test::PulseServer::monitor;
    QStringList noFragment = meteringArguments(PlatformForm::Linux, monitor);
    const int at = noFragment.indexOf("-fragment_size");
    noFragment.removeAt(at);
    noFragment.removeAt(at);
    const std::vector<double> bareSame = bare(meteringArguments(PlatformForm::Linux, monitor));
    const std::vector<double> bareDefault = bare(noFragment);

    const auto show = [](const char* what, const std::vector<double>& v) {
        std::printf("%-44s median %7.1f ms  (", what, median(v));
        for (double d : v)
            std::printf(" %.0f", d);
        std::printf(" )\n");
    };
    std::printf("tone start to M above %.0f LUFS, %d runs each:\n", kHeardAboveLUFS, repeats);
    show("Quorla status line (fragment 3840 bytes)", quorla);
    show("bare FFmpeg, same arguments", bareSame);
    show("bare FFmpeg, no -fragment_size", bareDefault);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets); // as the program starts
    QApplication app(argc, argv);
    // The summary box at each stop must not wait for a click.
    MessageBox::setRecording(true);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("cpu");
    const int n = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    if (mode == "cpu")
        return cpu(n > 0 ? n : 60);
    if (mode == "delay")
        return delay(n > 0 ? n : 5);
    std::fprintf(stderr, "usage: bench_pulse_run cpu [seconds] | delay [repeats]\n");
    return 2;
}
