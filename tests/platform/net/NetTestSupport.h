// Shared by the net tests: a log capture, since several behaviours are about
// what must never reach a log line.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>

#include <memory>
#include <sstream>
#include <string>

#include "platform/foundation/Log.h"

namespace pellam::test {

class LogCapture {
  public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_)) {
        auto& logger = log::logger();
        previousLevel_ = logger.level();
        logger.set_level(spdlog::level::trace);
        logger.sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& logger = log::logger();
        auto& sinks = logger.sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger.set_level(previousLevel_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() {
        sink_->flush();
        return stream_.str();
    }

  private:
    std::ostringstream stream_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    spdlog::level::level_enum previousLevel_ = spdlog::level::info;
};

}  // namespace pellam::test
