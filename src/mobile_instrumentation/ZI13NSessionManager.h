// Turns the stream of logged events into usage sessions. A session ends
// after more than 1800 seconds without activity or when the application
// goes to the background; the number of sessions ever started and the time
// of the first visit survive restarts in the user defaults. When a session
// opens with something other than a screen view, the last screen view is
// to be logged again ahead of it: trackActivity says so, and the facade
// logs a copy (never the buffered record itself, which is read-only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mobile_instrumentation/ZI13NEventInternal.h"
#include "platform/dispatch/Mutex.h"

namespace pellam {
class UserDefaults;
}

namespace pellam::instrumentation {

inline constexpr const char* kZI13NTotalSessionsKey = "com.pellam.uda.zi13n.totalsess";
inline constexpr const char* kZI13NFirstVisitKey = "com.pellam.uda.zi13n.zwafv";
// More than this many seconds between activities opens a new session.
inline constexpr std::int64_t kZI13NSessionGapSeconds = 1800;

class ZI13NSessionManager {
  public:
    struct Tracked {
        ZI13NSessionContext context;
        // The screen view to log again ahead of the tracked event.
        ZI13NEventPtr relogScreenView;
    };

    // Reads the persistent counts from `defaults`, which must outlive it.
    explicit ZI13NSessionManager(UserDefaults& defaults);
    ZI13NSessionManager(const ZI13NSessionManager&) = delete;
    ZI13NSessionManager& operator=(const ZI13NSessionManager&) = delete;

    // Stamps `event` (not yet buffered). A screen view becomes the last
    // screen view as `event` itself once it is buffered, so the caller hands
    // in the shared record it will buffer.
    Tracked trackActivity(const ZI13NEventPtr& event) EXCLUDES(mutex_);
    // The current count and id, tracking nothing (exception events).
    ZI13NSessionContext currentSessionContext() const EXCLUDES(mutex_);

    // "%ld%03ld": the seconds, then exactly three digits of milliseconds.
    static std::string sessionIDForTime(ZI13NEventTime time);

    // Nothing records a session stop's time here, so the flush gate that
    // reads it never holds a flush back.
    std::uint32_t lastStop() const { return 0; }
    ZI13NEventPtr lastScreenViewEvent() const EXCLUDES(mutex_);
    std::uint32_t numSessionsAllTime() const EXCLUDES(mutex_);

  private:
    std::string newSession() REQUIRES(mutex_);

    UserDefaults& defaults_;
    mutable Mutex mutex_;
    std::int64_t lastActivityTimestamp_ GUARDED_BY(mutex_) = 0;
    std::uint32_t numSessionsAllTime_ GUARDED_BY(mutex_) = 0;
    std::uint32_t firstVisitTimestamp_ GUARDED_BY(mutex_) = 0;
    std::optional<std::string> currentSessionID_ GUARDED_BY(mutex_);
    ZI13NEventPtr lastScreenViewEvent_ GUARDED_BY(mutex_);
};

}  // namespace pellam::instrumentation
