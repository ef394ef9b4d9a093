// A real metering run on a private PulseAudio server, on a real X display.
//   bench_pulse_run cpu [seconds] [idle seconds]
//       CPU time of this process (the window) per reading, against the floor: a minimal Qt
//       window of the same size making the same visible changes 10 times a second
//       (bench_pulse_floor, run alone for as long); then the window's CPU while idle (no run).
//       FFmpeg's CPU is printed too, for information only: it moves with FFmpeg's build.
//   bench_pulse_run delay [repeats] time from a tone's start to the status line showing it,
//                                   against bare FFmpeg runs printing the same line
// Runs on xcb: on the display in DISPLAY, else on a private Xvfb it starts. QT_QPA_PLATFORM
// chooses another platform (offscreen leaves out what reaching a display costs); BENCH_HIDDEN=1
// leaves the window unshown.
#include "bench/measurement/benchwindow.h"
#include "display/meterarith.h"
#include "measurement/analyserargs.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/pulseserver.h"
#include "support/windowaccess.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quorla::test::EngineAccess;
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

// CPU seconds of the floor window over `seconds`, after it has settled; -1 when it failed.
double floorCpu(int seconds) {
    QProcess floor;
    floor.setProcessChannelMode(QProcess::ForwardedChannels);
    floor.start(QStringLiteral(FLOOR_PROGRAM), {});
    if (!floor.waitForStarted(10000))
        return -1;
    runEvents(2000); // shown and drawing
    const double start = processCpuSeconds(floor.processId());
    runEvents(seconds * 1000);
    const double used = processCpuSeconds(floor.processId()) - start;
    floor.kill();
    floor.waitForFinished(5000);
    return start < 0 ? -1 : used;
}

int cpu(int seconds, int idleSeconds) {
    test::PulseServer pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(pulse.why()));
        return 1;
    }
    std::printf("platform %s, display %s\n", qPrintable(QGuiApplication::platformName()),
                qgetenv("DISPLAY").constData());
    // The floor first, alone on the display.
    const double floor = floorCpu(seconds);
    const double floorUpdates = seconds * 10.0;

    auto tone = pulse.playTone(kMinus23dBFS, kMinus23dBFS, seconds + 30);
    auto b = meterWindow();
    Mywindow& w = *b->window;
    runEvents(1000); // start-up and the analyser check are not part of the run
    w.start();
    if (!waitFor([&] { return WindowAccess::ui(w)->label_status->text().startsWith("M: "); },
                 10000))
        return 1;
    const double selfStart = selfCpuSeconds();
    const qint64 pid = EngineAccess::process(w.engine())->processId();
    const double ffmpegStart = processCpuSeconds(pid);
    const std::size_t readingsStart = w.engine().history().size();
    runEvents(seconds * 1000);
    const double self = selfCpuSeconds() - selfStart;
    const double ffmpeg = processCpuSeconds(pid) - ffmpegStart;
    const std::size_t readings = w.engine().history().size() - readingsStart;
    w.stop();
    waitFor([&] { return WindowAccess::ui(w)->label_status->text() == "Stopped"; }, 5000);
    tone->kill();
    tone->waitForFinished();

    // Idle: stopped, nothing to draw.
    runEvents(1000);
    const double idleStart = selfCpuSeconds();
    runEvents(idleSeconds * 1000);
    const double idle = selfCpuSeconds() - idleStart;

    std::printf("metering %d s: %zu readings\n", seconds, readings);
    std::printf("window CPU:         %.3f s, %.3f ms per reading\n", self,
                1000 * self / double(readings));
    if (floor >= 0)
        std::printf("floor window CPU:   %.3f s, %.3f ms per update (%d s, 10 updates/s)\n", floor,
                    1000 * floor / floorUpdates, seconds);
    else
        std::printf("floor window: could not be run\n");
    if (floor > 0)
        std::printf("window / floor per reading: %.2f\n",
                    (self / double(readings)) / (floor / floorUpdates));
    std::printf("FFmpeg CPU:         %.3f s (window / FFmpeg %.1f %%, for information)\n", ffmpeg,
                100.0 * self / ffmpeg);
    std::printf("idle window CPU:    %.3f s in %d s\n", idle, idleSeconds);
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

namespace {

// A private X server for the run when no display is given; ended with this program.
class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace

int main(int argc, char** argv) {
    std::unique_ptr<PrivateDisplay> display;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            display = std::make_unique<PrivateDisplay>();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets); // as the program starts
    QApplication app(argc, argv);
    // The summary box at each stop must not wait for a click.
    MessageBox::setRecording(true);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("cpu");
    const int n = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    const int idle = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    if (mode == "cpu")
        return cpu(n > 0 ? n : 60, idle > 0 ? idle : 60);
    if (mode == "delay")
        return delay(n > 0 ? n : 5);
    std::fprintf(stderr, "usage: bench_pulse_run cpu [seconds] [idle seconds] | delay [repeats]\n");
    return 2;
}
