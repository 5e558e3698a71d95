#include "support/LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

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
    spdlog::set_default_logger(previous_);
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
