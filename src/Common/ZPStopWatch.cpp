/*
 * Times the stretch between ticks from one clock reading per tick, so intervals meet without gaps
 * and logging time counts towards the next one.
 */
#include "Common/ZPStopWatch.h"

#include <chrono>

#include "platform/foundation/Log.h"

namespace pellam {

ZPStopWatch::ZPStopWatch(std::string name) : name_(std::move(name)), lastTick_(dispatch::Clock::now()) {}

void ZPStopWatch::tick() {
    const auto now = dispatch::Clock::now();
    if (logLevel_ == 1) {
        const double seconds = std::chrono::duration<double>(now - lastTick_).count();
        LOG_INFO("Stopwatch[Perf_ {}]: {:f} seconds elapsed", name_, seconds);
    }
    lastTick_ = now;
}

}  // namespace pellam
