/*
 * Assigns events to sessions. trackActivity() compares an event's timestamp with the last
 * activity, starts a new session after a long enough gap, and answers the context to attach and
 * sometimes an earlier screen view to log again. The first visit and the session total are written
 * to UserDefaults, while the other state is only held in memory here; mutex_ guards it all.
 */
#include "mobile_instrumentation/ZI13NSessionManager.h"

#include <fmt/format.h>

#include "platform/foundation/UserDefaults.h"

namespace pellam::instrumentation {

ZI13NSessionManager::ZI13NSessionManager(UserDefaults& defaults) : defaults_(defaults) {
    MutexLock lock(mutex_);
    firstVisitTimestamp_ =
        static_cast<std::uint32_t>(defaults_.integerForKey(kZI13NFirstVisitKey).value_or(0));
    numSessionsAllTime_ =
        static_cast<std::uint32_t>(defaults_.integerForKey(kZI13NTotalSessionsKey).value_or(0));
}

ZI13NSessionManager::Tracked ZI13NSessionManager::trackActivity(const ZI13NEventPtr& event) {
    MutexLock lock(mutex_);
    Tracked tracked;
    const std::uint32_t t = event->timestamp();
    // If either stored value is missing or zero, both start over from this event.
    if (firstVisitTimestamp_ == 0 || numSessionsAllTime_ == 0) {
        firstVisitTimestamp_ = t;
        numSessionsAllTime_ = 0;
        defaults_.setInteger(firstVisitTimestamp_, kZI13NFirstVisitKey);
        defaults_.setInteger(numSessionsAllTime_, kZI13NTotalSessionsKey);
    }
    switch (event->eventType()) {
        case kZI13NEventTypePageView:
        case kZI13NEventTypeEvent:
        case kZI13NEventTypeClick:
        case kZI13NEventTypeLinkView: {
            const bool isScreenView = event->eventType() == kZI13NEventTypePageView;
            // Kept before the replacement below, so it means the view before this event.
            const ZI13NEventPtr previousView = lastScreenViewEvent_;
            if (isScreenView) lastScreenViewEvent_ = event;
            // Signed 64-bit arithmetic keeps a clock set back from wrapping: 990 after 1000 gives
            // -10 and no new session.
            const std::int64_t gap = static_cast<std::int64_t>(t) - lastActivityTimestamp_;
            lastActivityTimestamp_ = t;
            if (gap > kZI13NSessionGapSeconds) {
                currentSessionID_ = newSession();
                // The new session would otherwise begin without a screen view; a page view
                // supplies its own.
                if (!isScreenView && previousView) tracked.relogScreenView = previousView;
            }
            break;
        }
        case kZI13NEventTypeSessionStop:
            // Measured from zero, the next event's gap is its whole timestamp, which starts a new
            // session.
            lastActivityTimestamp_ = 0;
            break;
        case kZI13NEventTypeActivity:
            // Extends the current session but never starts one, however long the gap.
            lastActivityTimestamp_ = t;
            break;
        default:
            break;
    }
    tracked.context = ZI13NSessionContext{numSessionsAllTime_, currentSessionID_};
    return tracked;
}

std::string ZI13NSessionManager::newSession() {
    ++numSessionsAllTime_;
    defaults_.setInteger(numSessionsAllTime_, kZI13NTotalSessionsKey);
    return sessionIDForTime(ZI13NEventTime::now());
}

std::string ZI13NSessionManager::sessionIDForTime(ZI13NEventTime time) {
    // Padding keeps the milliseconds three digits wide: 1700000000 s and 7 ms give
    // "1700000000007".
    return fmt::format("{}{:03}", time.seconds, time.milliseconds);
}

ZI13NSessionContext ZI13NSessionManager::currentSessionContext() const {
    MutexLock lock(mutex_);
    return {numSessionsAllTime_, currentSessionID_};
}

ZI13NEventPtr ZI13NSessionManager::lastScreenViewEvent() const {
    MutexLock lock(mutex_);
    return lastScreenViewEvent_;
}

std::uint32_t ZI13NSessionManager::numSessionsAllTime() const {
    MutexLock lock(mutex_);
    return numSessionsAllTime_;
}

}  // namespace pellam::instrumentation
