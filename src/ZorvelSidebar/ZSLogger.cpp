#include "ZorvelSidebar/ZSLogger.h"

#include <atomic>

#include "platform/foundation/Log.h"

namespace pellam::sidebar {
namespace {

// Read on every line; set from the facade. Atomic so that a line logged
// from a worker never races the setter.
std::atomic<unsigned> gLogLevel{0};

bool filtered(unsigned level, std::string_view word) {
    if (level == 1) return word == kZSLogDebug;
    if (level >= 2) return word == kZSLogDebug || word == kZSLogWarn;
    return false;
}

// The drawer's lines name what the content service answered (a row's name,
// an address), which may be as long as its reply: a line says at most this
// much of it, and how long it was.
constexpr std::size_t kLineBytes = 1024;

std::string cutShort(const std::string& message) {
    if (message.size() <= kLineBytes) return message;
    std::size_t end = kLineBytes;
    // Not inside a character.
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
    return fmt::format("{}… ({} bytes in all)", std::string_view(message).substr(0, end), message.size());
}

}  // namespace

bool ZSLogger::logLevel(std::string_view levelWord, std::string_view /*file*/,
                        std::string_view /*methodName*/, const std::string& message) {
    if (filtered(gLogLevel.load(), levelWord)) return false;
    const std::string line = fmt::format("ZSidebar {}: {}", levelWord, cutShort(message));
    if (levelWord == kZSLogError) {
        LOG_ERROR("{}", line);
    } else if (levelWord == kZSLogWarn) {
        LOG_WARN("{}", line);
    } else {
        // Debug lines of the component are asked for by its own level, so
        // they go out at the process logger's informational level.
        LOG_INFO("{}", line);
    }
    return true;
}

void ZSLogger::setLogLevel(unsigned level) {
    gLogLevel.store(level);
}

unsigned ZSLogger::currentLogLevel() {
    return gLogLevel.load();
}

bool ZSLogger::isDebugLogLevel() {
    return gLogLevel.load() == 0;
}

}  // namespace pellam::sidebar
