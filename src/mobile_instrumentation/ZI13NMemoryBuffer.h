// Where logged events wait for their upload: in memory, oldest first,
// within a byte cap for the whole buffer and one for each event (both by
// the records' size estimates, so no JSON is written until upload).
//
// A flush takes a batch from the head; the uploader owns it until the
// service has accepted it, and a batch that could not be delivered comes
// back to the head through giveBack, so nothing taken is lost to a failed
// upload while the buffer has room for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobile_instrumentation/ZI13NEventInternal.h"
#include "platform/dispatch/Mutex.h"

namespace pellam::instrumentation {

inline constexpr std::int32_t kZI13NDefaultMaxBufferSizeBytes = 524288;
inline constexpr std::int32_t kZI13NDefaultMaxEventSizeBytes = 16384;

using ZI13NBatch = std::vector<ZI13NEventPtr>;

class ZI13NEventBuffering {
  public:
    virtual ~ZI13NEventBuffering() = default;
    virtual void startup() {}
    virtual void cleanup() {}
    // Takes the record; one over the event cap is dropped with an error line.
    virtual void add(ZI13NEventPtr event) = 0;
    // Moves events from the head into `batch` while the batch stays below
    // `maxBytesPayload`. The head event is always taken, even alone over
    // the cap: otherwise it would stop every later flush.
    virtual void prepareToFlush(ZI13NBatch& batch, std::uint32_t maxBytesPayload) = 0;
    virtual bool needsToFlush() = 0;
    // Drops the oldest events while the buffer is at or over its cap.
    virtual void trimWriteCache() = 0;
    virtual std::size_t numberEvents() = 0;
    // Whether what the buffer holds outlives the process (and is sent at
    // the next start).
    virtual bool keepsEventsAcrossStarts() const { return false; }
    // Puts an undelivered batch back at the head, in its order; when that
    // passes the cap, the oldest events are dropped (and logged) until it
    // fits again. Answers how many were dropped.
    virtual std::size_t giveBack(ZI13NBatch batch) = 0;
    // The service took `batch` (or refused it for good): a buffer that keeps
    // taken events until then lets them go now.
    virtual void uploaded(const ZI13NBatch& /*batch*/) {}
};

class ZI13NMemoryBuffer : public ZI13NEventBuffering {
  public:
    // Reads "max_inmemory_buffer_size" and "max_event_size" from `config`.
    explicit ZI13NMemoryBuffer(const nlohmann::json& config);

    void add(ZI13NEventPtr event) override EXCLUDES(mutex_);
    void prepareToFlush(ZI13NBatch& batch, std::uint32_t maxBytesPayload) override EXCLUDES(mutex_);
    bool needsToFlush() override EXCLUDES(mutex_);
    void trimWriteCache() override EXCLUDES(mutex_);
    std::size_t numberEvents() override EXCLUDES(mutex_);
    std::size_t giveBack(ZI13NBatch batch) override EXCLUDES(mutex_);

    std::int64_t bytesUsed() EXCLUDES(mutex_);
    std::int32_t maxBufferSizeInBytes() const { return maxBufferSizeInBytes_; }
    std::int32_t maxEventSizeInBytes() const { return maxEventSizeInBytes_; }
    // A copy of what is held, oldest first.
    ZI13NBatch eventBuffer() EXCLUDES(mutex_);

  private:
    struct Held {
        ZI13NEventPtr event;
        std::int64_t size;  // the estimate, taken once: the record never changes
    };

    const std::int32_t maxBufferSizeInBytes_;
    const std::int32_t maxEventSizeInBytes_;
    Mutex mutex_;
    std::int64_t bytesUsed_ GUARDED_BY(mutex_) = 0;
    std::deque<Held> events_ GUARDED_BY(mutex_);
};

// A configuration entry's integer value: a number, or a text's leading
// decimal digits; nothing when the entry is absent or the empty text.
std::optional<std::int64_t> configInteger(const nlohmann::json& config, const char* key);
// A configuration entry's yes or no: a boolean, a number other than 0, or a
// text whose first character past blanks is Y, T or a digit 1-9 (either
// case); no when the entry is absent.
bool configBool(const nlohmann::json& config, const char* key);

}  // namespace pellam::instrumentation
