/*
 * Holds events in memory, oldest first, with a running byte total, until an upload takes them. add
 * appends, prepareToFlush moves events out into a batch, and giveBack returns a batch to the
 * front. Each path adjusts bytesUsed_ by the size of the event it moves or drops, under the mutex,
 * so the total matches the queue. The config readers above the class supply its two caps.
 */
#include "mobile_instrumentation/ZI13NMemoryBuffer.h"

#include <cstdlib>

#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

bool configBool(const nlohmann::json& config, const char* key) {
    auto it = config.find(key);
    if (it == config.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // The first character past the blanks decides: " yes" and "1x" are true, while "on", "01"
        // and "-1" are false.
        const auto first = text.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const char c = text[first];
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::optional<std::int64_t> configInteger(const nlohmann::json& config, const char* key) {
    if (!config.is_object()) return std::nullopt;
    auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    if (it->is_number()) return it->get<std::int64_t>();
    if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
    // An empty text counts as not set, but one without digits reads 0.
    if (it->is_string() && !it->get_ref<const std::string&>().empty())
        return std::strtoll(it->get_ref<const std::string&>().c_str(), nullptr, 10);
    return std::nullopt;
}

namespace {

std::int32_t bufferCap(const nlohmann::json& config) {
    const auto value = configInteger(config, "max_inmemory_buffer_size");
    // Zero selects the default, and so does a text without digits.
    return value && *value != 0 ? static_cast<std::int32_t>(*value) : kZI13NDefaultMaxBufferSizeBytes;
}

std::int32_t eventCap(const nlohmann::json& config) {
    const auto value = configInteger(config, "max_event_size");
    return value && *value >= 1 ? static_cast<std::int32_t>(*value) : kZI13NDefaultMaxEventSizeBytes;
}

}  // namespace

ZI13NMemoryBuffer::ZI13NMemoryBuffer(const nlohmann::json& config)
    : maxBufferSizeInBytes_(bufferCap(config)), maxEventSizeInBytes_(eventCap(config)) {}

void ZI13NMemoryBuffer::add(ZI13NEventPtr event) {
    if (!event) return;
    const std::int64_t size = event->sizeInBytes();
    MutexLock lock(mutex_);
    // An event of exactly the cap is still accepted.
    if (size > maxEventSizeInBytes_) {
        LOG_ERROR("Attempt to log event beyond upper bound of: {}.  Not logging event.",
                  maxEventSizeInBytes_);
        return;
    }
    bytesUsed_ += size;
    events_.push_back({std::move(event), size});
}

void ZI13NMemoryBuffer::prepareToFlush(ZI13NBatch& batch, std::uint32_t maxBytesPayload) {
    MutexLock lock(mutex_);
    std::int64_t total = 0;
    while (!events_.empty()) {
        const Held& head = events_.front();
        // With a limit of 100 and sizes 60, 40 and 30, the first is taken and the second stops the
        // loop, since 60+40 reaches the limit. An empty batch takes its first event whatever the
        // size, so a large one cannot block the queue.
        if (total + head.size >= static_cast<std::int64_t>(maxBytesPayload) && !batch.empty()) break;
        batch.push_back(head.event);
        total += head.size;
        bytesUsed_ -= head.size;
        // The pop comes last because head refers into the queue.
        events_.pop_front();
    }
}

bool ZI13NMemoryBuffer::needsToFlush() {
    MutexLock lock(mutex_);
    LOG_VERBOSE("membuf test needsToFlush: {} >= {}", bytesUsed_, maxBufferSizeInBytes_);
    return !events_.empty() && bytesUsed_ >= maxBufferSizeInBytes_;
}

void ZI13NMemoryBuffer::trimWriteCache() {
    MutexLock lock(mutex_);
    std::size_t dropped = 0;
    // Stops strictly below the cap, where giveBack stops at it: with a cap of 100 and sizes 40, 40
    // and 20, this drops the first and giveBack would drop none.
    while (bytesUsed_ >= maxBufferSizeInBytes_ && !events_.empty()) {
        bytesUsed_ -= events_.front().size;
        events_.pop_front();
        ++dropped;
    }
    // Offline with a full buffer this runs for nearly every event logged.
    if (dropped > 0) LOG_DEBUG("Trimmed {} events from the usage buffer", dropped);
}

std::size_t ZI13NMemoryBuffer::numberEvents() {
    MutexLock lock(mutex_);
    return events_.size();
}

std::size_t ZI13NMemoryBuffer::giveBack(ZI13NBatch batch) {
    MutexLock lock(mutex_);
    // Walked backwards because each push goes to the front: a, b returned ahead of c gives a, b,
    // c. The batch must hold no null pointers.
    for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        const std::int64_t size = (*it)->sizeInBytes();
        bytesUsed_ += size;
        events_.push_front({std::move(*it), size});
    }
    std::size_t dropped = 0;
    // The oldest go first, so the events just returned are dropped before those logged since.
    while (bytesUsed_ > maxBufferSizeInBytes_ && !events_.empty()) {
        bytesUsed_ -= events_.front().size;
        events_.pop_front();
        ++dropped;
    }
    if (dropped > 0) LOG_WARN("{} usage events dropped: the buffer is full", dropped);
    return dropped;
}

std::int64_t ZI13NMemoryBuffer::bytesUsed() {
    MutexLock lock(mutex_);
    return bytesUsed_;
}

ZI13NBatch ZI13NMemoryBuffer::eventBuffer() {
    MutexLock lock(mutex_);
    ZI13NBatch out;
    // Copies the pointers, not the events; the buffer keeps holding them.
    for (const auto& held : events_) out.push_back(held.event);
    return out;
}

}  // namespace pellam::instrumentation
