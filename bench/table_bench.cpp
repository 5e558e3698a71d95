// Scrolling a table of message rows one frame at a time: the offset moves,
// the frame pass lays the table out (rows leave, cells are reused for the
// rows that come in), the host mirrors the model and Qt Quick renders the
// window (offscreen, software renderer, through a grab, at scale 2).
//
// - table_scroll_100k_vs_100: the same screen over 100,000 rows against 100.
//   Row places come from the table's running heights and only the rows on
//   screen have cells, so a frame must cost the same at any row count. Both
//   scroll through the same stretch (the 100-row table's whole length, then
//   back to the top), so they reuse cells and set texts alike.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "MessageTableBench.h"

namespace {

using namespace pellam::bench;

constexpr int kShortList = 100;

void BM_TableScrollFrame(benchmark::State& state) {
    ensureGui();
    MessageTableScreen screen(static_cast<int>(state.range(0)), kShortList);
    for (int i = 0; i < 30; ++i) screen.frame();  // caches and glyphs warm
    for (auto _ : state) screen.frame();
}
BENCHMARK(BM_TableScrollFrame)->Arg(100000)->Arg(kShortList)->MinTime(2.0)->UseRealTime();

PELLAM_RATIO("table_scroll_100k_vs_100", "BM_TableScrollFrame/100000/min_time:2.000/real_time",
             "BM_TableScrollFrame/100/min_time:2.000/real_time");

}  // namespace
