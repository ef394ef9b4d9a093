// Start-up time and memory of the window against a bare Qt window, on the same X display.
//   xvfb-run -a bench_startup [runs] [path/to/quorla]
// Starts the bare window (bench_bare_window), the same without OpenGL-capable surfaces
// ("--raster", as Quorla starts) and Quorla in turn, runs times each, and takes
// from the X server the moment each one's top-level window is mapped and first painted (the X
// DAMAGE extension reports the first drawing into it). Each process then lives on for a while
// (device listing and analyser check included) before its peak resident memory is read from
// /proc and it is ended. Quorla runs on private settings metering a private PulseAudio server's
// monitor, so its device listing has a real server to ask.
#include "support/pulseserver.h"
#include "support/testenv.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <poll.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLiveOnMs = 1500;   // after the first paint, before the peak memory is read
constexpr int kTimeoutMs = 10000; // a window that is not painted by then counts as failed

double msSince(Clock::time_point start, Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - start).count();
}

struct Run {
    double mappedMs = -1;  // process start to the top-level window mapped
    double paintedMs = -1; // process start to the first drawing into it
    double peakMB = -1;    // VmHWM after living on
};

// Watches top-level windows appear, be mapped and be drawn into.
class XWatch {
public:
    bool open() {
        conn_ = xcb_connect(nullptr, nullptr);
        if (!conn_ || xcb_connection_has_error(conn_))
            return false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_damage_id);
        if (!ext || !ext->present)
            return false;
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        return true;
    }
    ~XWatch() {
        if (conn_)
            xcb_disconnect(conn_);
    }

    // Times one process from its start to its first painted top-level window.
    Run time(const QString& program, const QStringList& args) {
        drain();
        Run run;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        const Clock::time_point start = Clock::now();
        process.start(program, args);
        std::map<xcb_window_t, bool> mapped; // top-level windows seen, and whether mapped
        const Clock::time_point deadline = start + std::chrono::milliseconds(kTimeoutMs);
        while (run.paintedMs < 0 && Clock::now() < deadline) {
            pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
            poll(&fd, 1, 50);
            while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
                const Clock::time_point now = Clock::now();
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                    if (c->parent == root_) {
                        mapped[c->window] = false;
                        const xcb_damage_damage_t d = xcb_generate_id(conn_);
                        xcb_damage_create(conn_, d, c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(conn_);
                    }
                } else if (type == XCB_MAP_NOTIFY) {
                    auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    if (mapped.count(m->window) && !m->override_redirect) {
                        mapped[m->window] = true;
                        if (run.mappedMs < 0)
                            run.mappedMs = msSince(start, now);
                    }
                } else if (type == damageEvent_) {
                    auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
                    if (mapped.count(d->drawable) && mapped[d->drawable] && run.paintedMs < 0)
                        run.paintedMs = msSince(start, now);
                }
                free(e);
            }
        }
        if (run.paintedMs >= 0) {
            QThread::msleep(kLiveOnMs);
            run.peakMB = peakMB(process.processId());
        }
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
        return run;
    }

private:
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_))
            free(e);
    }

    static double peakMB(qint64 pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
};

double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void show(const char* what, const std::vector<double>& v, const char* unit) {
    std::printf("  %-28s median %7.1f %s  (", what, median(v), unit);
    for (double d : v)
        std::printf(" %.0f", d);
    std::printf(" )\n");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QString quorla = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QUORLA_APP);
    const QString bare = QStringLiteral(BARE_WINDOW);

    XWatch x;
    if (!x.open()) {
        std::fprintf(stderr, "needs an X display with the DAMAGE extension (run under xvfb-run)\n");
        return 2;
    }
    quorla::test::PulseServer pulse;
    if (!pulse.ok()) {
        std::fprintf(stderr, "%s\n", qPrintable(pulse.why()));
        return 1;
    }
    // Private settings: the real FFmpeg, the monitor chosen, the default place and size.
    quorla::test::PrivateDataHome home;
    const auto tool = [](const char* name) {
        return QStandardPaths::findExecutable(name).toStdString();
    };
    quorla::test::writePrefsFile(home.quorlaFolder(),
                                 {{"target", "-23"},
                                  {"truepeak", "-1"},
                                  {"FFmpeg", tool("ffmpeg")},
                                  {"FFprobe", tool("ffprobe")},
                                  {"inputdevice", quorla::test::PulseServer::monitorDescription}});
    qputenv("QT_QPA_PLATFORM", "xcb");

    std::vector<double> bareMap, barePaint, bareMem, qMap, qPaint, qMem, diffs;
    std::vector<double> rasterPaint, rasterMem, rasterDiffs;
    x.time(bare, {}); // warm-up: libraries into the page cache
    x.time(quorla, {});
    for (int i = 0; i < runs; ++i) {
        const Run b = x.time(bare, {});
        const Run r = x.time(bare, {"--raster"});
        const Run q = x.time(quorla, {});
        if (b.paintedMs < 0 || r.paintedMs < 0 || q.paintedMs < 0) {
            std::fprintf(stderr, "run %d: a window was not painted within %d ms\n", i, kTimeoutMs);
            continue;
        }
        bareMap.push_back(b.mappedMs);
        barePaint.push_back(b.paintedMs);
        bareMem.push_back(b.peakMB);
        qMap.push_back(q.mappedMs);
        qPaint.push_back(q.paintedMs);
        qMem.push_back(q.peakMB);
        diffs.push_back(q.paintedMs - b.paintedMs);
        rasterPaint.push_back(r.paintedMs);
        rasterMem.push_back(r.peakMB);
        rasterDiffs.push_back(q.paintedMs - r.paintedMs);
    }
    std::printf("start-up on X display %s, %zu rounds (bare window, raster-only bare window, "
                "Quorla in turn):\n",
                qgetenv("DISPLAY").constData(), diffs.size());
    show("bare window mapped", bareMap, "ms");
    show("bare window first painted", barePaint, "ms");
    show("Quorla mapped", qMap, "ms");
    show("Quorla first painted", qPaint, "ms");
    show("raster bare first painted", rasterPaint, "ms");
    show("Quorla later, pair by pair", diffs, "ms");
    show("Quorla later than raster bare", rasterDiffs, "ms");
    std::printf("peak resident memory, %d ms after the first paint:\n", kLiveOnMs);
    show("bare window", bareMem, "MB");
    show("raster-only bare window", rasterMem, "MB");
    show("Quorla", qMem, "MB");
    std::printf("  Quorla above the bare window:             %.1f MB\n",
                median(qMem) - median(bareMem));
    std::printf("  Quorla above the raster-only bare window: %.1f MB\n",
                median(qMem) - median(rasterMem));
    return diffs.empty() ? 1 : 0;
}
