// Collects what is logged while it lives: every line written through the
// logging macros, at every level, as "<level> <message>" (the level as
// spdlog names it: "trace", "debug", "info", "warning", "error").
//
// The capture stands in for the process's logger until it ends, then the
// logger that was there comes back. One capture at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace pellam::test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each followed by a line break.
    std::string text() const;
    // Every line so far, without line breaks.
    std::vector<std::string> lines() const;
    std::size_t countContaining(std::string_view part) const;

  private:
    class Sink;
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace pellam::test
