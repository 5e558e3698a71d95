// One instrumentation event: its kind, space id, time, priority, page
// context and session context. A record is complete when it is made and
// its session context set; from the moment a buffer holds it, it is shared
// read-only (ZI13NEventPtr), so an upload may serialise it on one thread
// while others log: nothing changes it any more, and the buffer's byte
// accounting, taken from it once, stays true.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "mobile_instrumentation/ZI13NULTContext.h"

namespace pellam::instrumentation {

enum ZI13NEventType : int {
    kZI13NEventTypePageView = 1,
    kZI13NEventTypeEvent = 2,
    kZI13NEventTypeClick = 3,
    kZI13NEventTypeLinkView = 4,
    kZI13NEventTypeSessionStart = 5,
    kZI13NEventTypeSessionStop = 6,
    kZI13NEventTypeActivity = 7,
    kZI13NEventTypeException = 8,
};

// An instant as the records write it: whole seconds since 1970 and the
// milliseconds past them.
struct ZI13NEventTime {
    std::uint32_t seconds = 0;
    std::uint32_t milliseconds = 0;
    // From the dispatch clock's wall time, so a virtual clock moves it.
    static ZI13NEventTime now();
};

// The session stamp of an event: the all-time session count and the id of
// its session (none before the first session).
struct ZI13NSessionContext {
    std::uint32_t numSessionsAllTime = 0;
    std::optional<std::string> currentSessionID;
    Json proxyForJson() const;
};

class ZI13NEventInternal {
  public:
    // A "_ts" or "_ms" page parameter (text or number) overrides the given
    // time and leaves the page parameters.
    ZI13NEventInternal(std::uint32_t spaceid, int eventType, ZI13NULTContext ult, int logLevel,
                       ZI13NEventTime time = ZI13NEventTime::now());

    bool isOnlineEvent() const { return isOnlineEvent_; }
    int logLevel() const { return logLevel_; }
    int eventType() const { return eventType_; }
    std::uint32_t timestamp() const { return timestamp_; }
    std::uint32_t timestamp_milliseconds() const { return timestampMilliseconds_; }
    std::uint32_t spaceid() const { return spaceid_; }
    const ZI13NULTContext& ult() const { return ult_; }
    const std::optional<ZI13NSessionContext>& sessionContext() const { return sessionContext_; }
    void setSessionContext(std::optional<ZI13NSessionContext> context) {
        sessionContext_ = std::move(context);
    }

    std::string eventTypeAsString() const;
    Json proxyForJson() const;
    // The page context's estimate; the fixed fields are not counted.
    int sizeInBytes() const { return ult_.sizeInBytes(); }

    // Over the dictionary's keys: the key's characters, plus the value's
    // characters for a text and 4 for anything else. Not an object: 0.
    static int dictionarySize(const Json& dictionary);

  private:
    bool isOnlineEvent_ = true;
    int logLevel_;
    int eventType_;
    std::uint32_t timestamp_;
    std::uint32_t timestampMilliseconds_;
    std::uint32_t spaceid_;
    ZI13NULTContext ult_;
    std::optional<ZI13NSessionContext> sessionContext_;
};

using ZI13NEventPtr = std::shared_ptr<const ZI13NEventInternal>;

}  // namespace pellam::instrumentation
