// Collects the lines written through the logging macros while it lives.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace pellam::test {

// Replaces spdlog's process-wide default logger and restores the former one when destroyed.
// Captures that overlap must end in reverse order, or one puts back a logger that another had
// installed.
class LogCapture {
  public:
    LogCapture() : previous_(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        // A new spdlog logger drops debug and trace lines unless its level is lowered.
        logger->set_level(spdlog::level::trace);
        sink_->set_pattern("%l %v");
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines formatted as "<level> <message>".
    std::vector<std::string> lines() const { return sink_->last_formatted(); }

    std::size_t countContaining(const std::string& text) const {
        std::size_t n = 0;
        // Adds one for each matching line, however often the text occurs in it.
        for (const auto& line : lines()) n += line.find(text) != std::string::npos;
        return n;
    }

  private:
    std::shared_ptr<spdlog::logger> previous_;
    // Keeps the last 256 lines; older ones are overwritten and no longer counted.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_ =
        std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
};

}  // namespace pellam::test
