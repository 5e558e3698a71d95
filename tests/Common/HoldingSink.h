// A sink that holds the logger's worker on the first line it gets until the
// test lets it go, so that the lines logged meanwhile are certain to wait in
// the queue. Put first among the logger's sinks, it holds that line back
// from the others too.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <condition_variable>
#include <mutex>

namespace pellam::test {

class HoldingSink final : public spdlog::sinks::sink {
  public:
    void log(const spdlog::details::log_msg&) override {
        std::unique_lock lock(mutex_);
        ++lines_;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }
    void flush() override {}
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    void waitUntilHolding() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::size_t lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::size_t lines_ = 0;
};

}  // namespace pellam::test
