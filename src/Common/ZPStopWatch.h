// Measures the seconds between points of a piece of work and writes each
// interval to the log as "Stopwatch[Perf_ <name>]: <seconds> seconds elapsed".
#pragma once

#include <string>

#include "platform/dispatch/Dispatch.h"

namespace pellam {

class ZPStopWatch {
  public:
    // Log level 1 writes each tick; any other value keeps the stopwatch quiet.
    explicit ZPStopWatch(std::string name);

    // Logs the time since the previous tick (or since the stopwatch was made)
    // and starts the next interval, whether or not it logged.
    void tick();

    int logLevel() const { return logLevel_; }
    void setLogLevel(int level) { logLevel_ = level; }

  private:
    std::string name_;
    dispatch::TimePoint lastTick_;
    int logLevel_ = 1;
};

}  // namespace pellam
