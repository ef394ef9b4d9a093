// Speed of the meter: one handled batch (parse and plot) and a full redraw of the history.
#include "bench/measurement/benchwindow.h"
#include "shell/interface.h"
#include "shell/messagebox.h"
#include "support/engineaccess.h"
#include "support/meterlines.h"
#include "support/windowaccess.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QLabel>

using quorla::test::EngineAccess;
using quorla::test::WindowAccess;

using namespace quorla;

namespace {

const QByteArray kLine = "[Parsed_ebur128_0 @ 0x55b99f59b780] t: 5.30829    TARGET:-23 LUFS    "
                         "M: -17.6 S: -17.6     I: -17.6 LUFS       LRA:   0.0 LU  FTPK: -17.6 "
                         "-17.6 dBFS  TPK: -17.6 -17.6 dBFS\n";

// One batch as the engine and the window handle it: decode, split, parse, keep, integrate,
// plot. Plot panel 681 x 431.
void BM_HandleOneBatch(benchmark::State& state) {
    bench::BenchWindow b(nlohmann::ordered_json{{"FFmpeg", "/nonexistent"}});
    Mywindow& w = *b.window;
    for (auto _ : state)
        EngineAccess::handleOutput(w.engine(),
                                   kLine); // the engine hands the reading to the window's plot
    state.counters["plot_w"] = WindowAccess::ui(w)->label_plot->width();
    state.counters["plot_h"] = WindowAccess::ui(w)->label_plot->height();
}
BENCHMARK(BM_HandleOneBatch)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Redraw of all panels with 5000 readings in the history.
void BM_FullRedraw5000(benchmark::State& state) {
    bench::BenchWindow b(nlohmann::ordered_json{{"FFmpeg", "/nonexistent"}});
    Mywindow& w = *b.window;
    for (int i = 0; i < 5000; ++i) {
        MeterReading r{QString::number(i),
                       "-20",
                       QString::number(-23 - (i % 20)),
                       "-23",
                       "1",
                       {i % 50 == 0 ? "-0.5" : "-20", "-20"},
                       "-20"};
        EngineAccess::handleOutput(w.engine(), quorla::test::meterLine(r));
    }
    for (auto _ : state)
        w.resetplot(true);
}
BENCHMARK(BM_FullRedraw5000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The summary box at each stop must not wait for a click.
    MessageBox::setRecording(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
