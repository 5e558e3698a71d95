// Collects what is logged while it lives, one "level text" line per call.
#pragma once

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>

namespace pellam::test {

class LogCapture {
  public:
    LogCapture() : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>(
            "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_));
        // Putting the level before the message lets a test search for "error " plus the text and
        // so check both at once.
        logger->set_pattern("%l %v");
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return lines_.str(); }

  private:
    std::shared_ptr<spdlog::logger> previous_;
    // The sink writes through a reference to this stream. The destructor body puts the previous
    // default logger back before members are destroyed, so later logging does not reach a dead
    // stream.
    std::ostringstream lines_;
};

}  // namespace pellam::test
