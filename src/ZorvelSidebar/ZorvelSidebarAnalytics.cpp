/*
 * Turns a section, an action and an outcome into one event for the host's tracker. The factories
 * check the tracker before building an adapter, and the constructor then reads the space id once
 * from the tracker's configuration. The section call supplies that stored id to the space-id call,
 * which checks the tracker again, merges the parameters and sends them. The tracker class near the
 * top passes its calls straight to the instrumentation object it refers to.
 */
#include "ZorvelSidebar/ZorvelSidebarAnalytics.h"

#include <cstdlib>

#include "ZorvelSidebar/ZSLogger.h"
#include "mobile_instrumentation/ZI13N.h"

namespace pellam::sidebar {
namespace {

constexpr const char* kNotStarted = "Can't log ZI13N events since ZI13N has not been started";

// The configuration holds the space id as text or as a number; text is read
// the way an integer value of a string is: its leading digits, else 0.
std::uint32_t integerValue(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint32_t>();
    if (value.is_number_integer()) return static_cast<std::uint32_t>(value.get<std::int64_t>());
    if (value.is_number_float()) return static_cast<std::uint32_t>(value.get<double>());
    // Parsing stops at the first non-digit: "123ab" gives 123, "ab12" gives 0.
    if (value.is_string())
        return static_cast<std::uint32_t>(std::strtoul(value.get<std::string>().c_str(), nullptr, 10));
    // Null, booleans, arrays and objects end here as 0.
    return 0;
}

}  // namespace

bool ZSI13NTracker::startCalled() const {
    return tracker_.startCalled();
}

nlohmann::json ZSI13NTracker::configOption(const std::string& key) const {
    return tracker_.configOption(key);
}

void ZSI13NTracker::logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                                        const nlohmann::json& pageParams) {
    tracker_.logEventWithSpaceid(spaceid, name, pageParams);
}

// Needs a non-null tracker, which the factories ensure. The id is read through the member because
// the parameter has already been moved from; this relies on tracker_ being declared before
// appSpaceId_.
ZorvelSidebarAnalytics::ZorvelSidebarAnalytics(std::shared_ptr<ZSAnalyticsTracker> tracker)
    : tracker_(std::move(tracker)), appSpaceId_(integerValue(tracker_->configOption("appspaceid"))) {}

std::shared_ptr<ZorvelSidebarAnalytics> ZorvelSidebarAnalytics::initWithAnalytics(
    std::shared_ptr<ZSAnalyticsTracker> tracker) {
    if (!tracker) {
        ZS_LOG_ERROR(
            "The passed in instance of ZI13N is nil. Can't log events to ZWA without valid instance of "
            "ZI13N");
        return nullptr;
    }
    if (!tracker->startCalled()) {
        ZS_LOG_ERROR("{}", kNotStarted);
        return nullptr;
    }
    return std::make_shared<ZorvelSidebarAnalytics>(std::move(tracker));
}

std::shared_ptr<ZorvelSidebarAnalytics> ZorvelSidebarAnalytics::initWithAnalytics(
    instrumentation::ZI13N* tracker) {
    // The wrapper is a shared pointer, so this picks the other overload, where a null is logged
    // and refused.
    return initWithAnalytics(tracker ? std::make_shared<ZSI13NTracker>(*tracker) : nullptr);
}

void ZorvelSidebarAnalytics::logEventWithSection(const std::string& section, const std::string& action,
                                                 const std::string& outcome,
                                                 const nlohmann::json& pageParams) {
    logEventWithSpaceID(appSpaceId_, section, action, outcome, pageParams);
}

void ZorvelSidebarAnalytics::logEventWithSpaceID(std::uint32_t spaceID, const std::string& section,
                                                 const std::string& action, const std::string& outcome,
                                                 const nlohmann::json& pageParams) {
    // A tracker may be shut down after the adapter took it.
    if (!tracker_->startCalled()) {
        ZS_LOG_ERROR("{}", kNotStarted);
        return;
    }
    nlohmann::json params = {{"_inc", "sb"}};
    // The default null, like any non-object value, adds nothing.
    if (pageParams.is_object()) {
        for (const auto& [key, value] : pageParams.items()) params[key] = value;
    }
    // Written after the copy so these two replace the caller's values: {"sec": "x", "pos": 3} with
    // section "sidebar_menu" keeps pos but sends sec as "sidebar_menu".
    params[ZI13NSectionKey] = section;
    params[ZI13NOutcomeKey] = outcome;
    tracker_->logEventWithSpaceid(spaceID, action, params);
}

}  // namespace pellam::sidebar
