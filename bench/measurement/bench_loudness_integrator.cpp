// Cost of integrating the analyser's readings: one reading added, I and LRA asked for after an
// hour of readings, and a reset.
#include "measurement/loudnessintegrator.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace quorla;

namespace {

constexpr int kHourOfReadings = 36000; // one every 100 ms

// Levels of a programme, LUFS: speech-like spread around -23 with pauses, printed to 0.1 LU.
std::vector<double> programmeLevels(int count) {
    std::mt19937 random(7);
    std::normal_distribution<double> level(-23, 6);
    std::vector<double> levels;
    levels.reserve(count);
    for (int i = 0; i < count; ++i)
        levels.push_back(i % 50 < 3 ? -90.0 : std::round(level(random) * 10) / 10);
    return levels;
}

void fill(LoudnessIntegrator& integrator, const std::vector<double>& levels) {
    for (double l : levels)
        integrator.add(l, l, std::vector<double>{l + 5, l + 4});
}

// One reading: M, S and two channels' true peaks.
void BM_AddReading(benchmark::State& state) {
    const std::vector<double> levels = programmeLevels(kHourOfReadings);
    LoudnessIntegrator integrator;
    std::size_t i = 0;
    for (auto _ : state) {
        const double l = levels[i];
        integrator.add(l, l, std::vector<double>{l + 5, l + 4});
        if (++i == levels.size())
            i = 0;
    }
    benchmark::DoNotOptimize(integrator.maxTruePeak());
}
BENCHMARK(BM_AddReading)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the display asks for after each reading, once an hour has been integrated.
void BM_IntegratedAndRangeAfterAnHour(benchmark::State& state) {
    LoudnessIntegrator integrator;
    fill(integrator, programmeLevels(kHourOfReadings));
    for (auto _ : state) {
        benchmark::DoNotOptimize(integrator.integrated());
        benchmark::DoNotOptimize(integrator.loudnessRange());
    }
    state.counters["I_LUFS"] = *integrator.integrated();
    state.counters["LRA_LU"] = *integrator.loudnessRange();
}
BENCHMARK(BM_IntegratedAndRangeAfterAnHour)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A whole hour integrated, reading by reading, with I and LRA asked for after each.
void BM_HourWithDisplay(benchmark::State& state) {
    const std::vector<double> levels = programmeLevels(kHourOfReadings);
    LoudnessIntegrator integrator;
    for (auto _ : state) {
        integrator.clear();
        for (double l : levels) {
            integrator.add(l, l, l + 5);
            benchmark::DoNotOptimize(integrator.integrated());
            benchmark::DoNotOptimize(integrator.loudnessRange());
        }
    }
    state.counters["per_reading_us"] =
        benchmark::Counter(kHourOfReadings, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_HourWithDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reset after an hour: the bins in use are cleared.
void BM_ResetAfterAnHour(benchmark::State& state) {
    const std::vector<double> levels = programmeLevels(kHourOfReadings);
    LoudnessIntegrator integrator;
    for (auto _ : state) {
        state.PauseTiming();
        fill(integrator, levels);
        state.ResumeTiming();
        integrator.reset();
    }
}
BENCHMARK(BM_ResetAfterAnHour)->Unit(benchmark::kMicrosecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
