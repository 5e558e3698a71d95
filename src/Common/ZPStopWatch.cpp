#include "Common/ZPStopWatch.h"

#include <chrono>

#include "platform/foundation/Log.h"

namespace pellam {

ZPStopWatch::ZPStopWatch(std::string name) : m_name(std::move(name)), m_lastTick(dispatch::Clock::now()) {}

void ZPStopWatch::tick() {
    const auto now = dispatch::Clock::now();
    if (logLevel_ == 1) {
        const double seconds = std::chrono::duration<double>(now - m_lastTick).count();
        LOG_INFO("Stopwatch[Perf_ {}]: {:f} seconds elapsed", m_name, seconds);
    }
    m_lastTick = now;
}

}  // namespace pellam
