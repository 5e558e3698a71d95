// The component's diagnostic lines: one process-wide level filter and the
// line form "ZSidebar <word>: <message>", written through the process's
// logger. Level 0 prints everything, 1 drops Debug lines, 2 or more prints
// only lines whose word is neither Debug nor Warn.
#pragma once

#include <string>
#include <string_view>

#include <spdlog/fmt/fmt.h>

namespace pellam::sidebar {

inline constexpr const char* kZSLogDebug = "Debug";
inline constexpr const char* kZSLogWarn = "Warn";
inline constexpr const char* kZSLogError = "Error";

class ZSLogger {
  public:
    // Prints the line unless the level filters it; answers whether it
    // printed. The file and operation are taken, as callers pass them, and
    // not printed: the process's logger adds its own.
    static bool logLevel(std::string_view levelWord, std::string_view file, std::string_view methodName,
                         const std::string& message);
    static void setLogLevel(unsigned level);
    static unsigned currentLogLevel();
    // The memory figures of the set-up lines are worked out only then.
    static bool isDebugLogLevel();
};

}  // namespace pellam::sidebar

// The call sites' form: a level word and a fmt format with its arguments.
#define ZS_LOG(word, ...) \
    ::pellam::sidebar::ZSLogger::logLevel(word, __FILE__, __func__, ::fmt::format(__VA_ARGS__))
#define ZS_LOG_DEBUG(...) ZS_LOG(::pellam::sidebar::kZSLogDebug, __VA_ARGS__)
#define ZS_LOG_WARN(...) ZS_LOG(::pellam::sidebar::kZSLogWarn, __VA_ARGS__)
#define ZS_LOG_ERROR(...) ZS_LOG(::pellam::sidebar::kZSLogError, __VA_ARGS__)
