// The one leveled logger of the process. Every line carries the file,
// function and line of its call. What is set up behind it (files, rolling,
// which levels are written synchronously) belongs to the logging manager;
// until it runs, lines go to standard error.
//
// Never pass a password, token, cookie or crumb to these.
#pragma once

#include <spdlog/spdlog.h>

namespace pellam::log {

// The logger the macros write to (spdlog's default logger).
inline spdlog::logger& logger() {
    return *spdlog::default_logger_raw();
}

}  // namespace pellam::log

#define PELLAM_LOG_AT(level, ...) \
    ::pellam::log::logger().log(  \
        ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, __VA_ARGS__)

#define LOG_ERROR(...) PELLAM_LOG_AT(::spdlog::level::err, __VA_ARGS__)
#define LOG_WARN(...) PELLAM_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define LOG_INFO(...) PELLAM_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define LOG_DEBUG(...) PELLAM_LOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define LOG_VERBOSE(...) PELLAM_LOG_AT(::spdlog::level::trace, __VA_ARGS__)
