/*
 * Measures how fast drop-frame timecode turns from frame counts into text and back. The first two
 * benchmarks each take one direction and vary their input, so no single value decides the result.
 * The third builds a value from one fixed text and formats it again. In all three, DoNotOptimize
 * keeps the compiler from dropping work whose result is unused.
 */
#include "timecode/timecode.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using quorla::FrameCount;
using quorla::Timecode;
using quorla::TimecodeFields;

// Counts spread over a whole day at 29.97 drop-frame, so every branch of the drop-frame
// arithmetic is taken.
constexpr std::int64_t kFramesPerDay = 2589408;
// Shares no factor with kFramesPerDay, so the wrapping walk meets every count of the day before
// one repeats.
constexpr std::int64_t kStep = 7919;

void BM_FramesToText_2997DropFrame(benchmark::State& state) {
    const Timecode tc("29.97d");
    std::int64_t count = 0;
    for (auto _ : state) {
        const TimecodeFields fields = tc.frames_to_tc(count);
        std::string text = tc.tc_to_string(fields.hrs, fields.mins, fields.secs, fields.frs);
        benchmark::DoNotOptimize(text);
        count = (count + kStep) % kFramesPerDay;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FramesToText_2997DropFrame);

void BM_TextToFrames_2997DropFrame(benchmark::State& state) {
    Timecode tc("29.97d");
    std::vector<std::string> texts;
    // Gives 26 texts, from count 0 to 2573675, formatted before the timed loop so that only
    // parsing is measured.
    for (std::int64_t count = 0; count < kFramesPerDay; count += kStep * 13) {
        const TimecodeFields fields = tc.frames_to_tc(count);
        texts.push_back(tc.tc_to_string(fields.hrs, fields.mins, fields.secs, fields.frs));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        std::int64_t frames = tc.tc_to_frames(texts[i]);
        benchmark::DoNotOptimize(frames);
        // Wraps by comparison, which spares the timed loop a division.
        i = i + 1 == texts.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToFrames_2997DropFrame);

// The whole value path: a Timecode built from text and shown again.
void BM_ConstructFromTextAndShow_2997DropFrame(benchmark::State& state) {
    for (auto _ : state) {
        const Timecode tc = Timecode::fromTimecode("29.97d", "12:34:56;12");
        std::string text = tc.to_string();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConstructFromTextAndShow_2997DropFrame);

} // namespace
