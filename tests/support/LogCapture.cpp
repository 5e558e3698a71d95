#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <vector>

namespace pellam::test {

// Keeps each formatted line. Lines come from any thread; the sink's own
// mutex (base_sink::mutex_) orders them and guards lines_.
class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::string line(formatted.data(), formatted.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines_.push_back(std::move(line));
    }
    void flush_() override {}

  private:
    std::vector<std::string> lines_;
};

LogCapture::LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
}

LogCapture::~LogCapture() {
    // A pool thread may be inside a log call that reached the capture's
    // logger through spdlog's raw default pointer just before it changes back
    // (a request of the test's app still finishing). The logger (and with it
    // the sink) therefore stays alive until the process ends, never freed
    // under such a call.
    static std::mutex retiredMutex;
    static auto* retired = new std::vector<std::shared_ptr<spdlog::logger>>;
    auto capture = spdlog::default_logger();
    spdlog::set_default_logger(previous_);
    std::lock_guard lock(retiredMutex);
    retired->push_back(std::move(capture));
}

std::string LogCapture::text() const {
    std::string out;
    for (const auto& line : sink_->lines()) {
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<std::string> LogCapture::lines() const {
    return sink_->lines();
}

std::size_t LogCapture::countContaining(std::string_view part) const {
    std::size_t n = 0;
    for (const auto& line : sink_->lines()) n += line.find(part) != std::string::npos;
    return n;
}

}  // namespace pellam::test
