/*
 * Builds one event record and writes it as JSON. The constructor settles the event's time, letting
 * page parameters override the given one, and the result is read back through proxyForJson, which
 * nests the session context's own JSON when one is set. dictionarySize is a separate estimate that
 * counts characters instead of serialising.
 */
#include "mobile_instrumentation/ZI13NEventInternal.h"

#include <chrono>
#include <cstdlib>

#include "platform/dispatch/Dispatch.h"

namespace pellam::instrumentation {

namespace {

// A text's integer value read as its leading decimal digits (with a sign);
// text without any reads 0.
std::int64_t leadingInteger(const Json& value) {
    if (value.is_number()) return value.get<std::int64_t>();
    // Throws for anything but a text here, so overridden checks the type before calling.
    const std::string text = value.get<std::string>();
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::uint32_t overridden(ZI13NULTContext& ult, const char* key, std::uint32_t given) {
    const auto& params = ult.pageParams();
    auto it = params.find(key);
    if (it == params.end()) return given;
    // Copied before the removal, which may invalidate the iterator. The removal comes before the
    // type check, so a boolean "_ts" is dropped too and the given time stands.
    const Json value = *it;
    ult.removePageParam(key);
    if (!value.is_string() && !value.is_number()) return given;
    return static_cast<std::uint32_t>(leadingInteger(value));
}

}  // namespace

ZI13NEventTime ZI13NEventTime::now() {
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(dispatch::Clock::wallNow().time_since_epoch());
    // 1700000000123456 microseconds give 1700000000 seconds and 123 milliseconds; the rest is cut
    // off, not rounded.
    return {static_cast<std::uint32_t>(since.count() / 1'000'000),
            static_cast<std::uint32_t>(since.count() % 1'000'000 / 1000)};
}

Json ZI13NSessionContext::proxyForJson() const {
    Json json = {{"sum_sess", numSessionsAllTime}};
    if (currentSessionID) json["sid"] = *currentSessionID;
    return json;
}

ZI13NEventInternal::ZI13NEventInternal(std::uint32_t spaceid, int eventType, ZI13NULTContext ult,
                                       int logLevel, ZI13NEventTime time)
    : logLevel_(logLevel), eventType_(eventType), spaceid_(spaceid), ult_(std::move(ult)) {
    // Set in the body because ult_ is declared after the timestamps: in the initialiser list they
    // would read it before it is constructed.
    timestamp_ = overridden(ult_, "_ts", time.seconds);
    timestampMilliseconds_ = overridden(ult_, "_ms", time.milliseconds);
}

std::string ZI13NEventInternal::eventTypeAsString() const {
    switch (eventType_) {
        case kZI13NEventTypePageView:
            return "pv";
        case kZI13NEventTypeEvent:
            return "ev";
        case kZI13NEventTypeClick:
            return "cl";
        case kZI13NEventTypeLinkView:
            return "lv";
        case kZI13NEventTypeSessionStart:
            return "sess_start";
        case kZI13NEventTypeSessionStop:
            return "sess_stop";
        case kZI13NEventTypeException:
            return "exception";
        // Any other number, kZI13NEventTypeActivity included, is written as "un".
        default:
            return "un";
    }
}

Json ZI13NEventInternal::proxyForJson() const {
    Json json = {
        {"s", spaceid_}, {"_ts", timestamp_}, {"_ms", timestampMilliseconds_}, {"t", eventTypeAsString()}};
    if (sessionContext_) json["_zwasess"] = sessionContext_->proxyForJson();
    json["pp"] = ult_.pageParams();
    // Null means absent and leaves the key out; an empty list or object is still written.
    if (!ult_.clickInfo().is_null()) json["ci"] = ult_.clickInfo();
    if (!ult_.linkViews().is_null()) json["lv"] = ult_.linkViews();
    return json;
}

int ZI13NEventInternal::dictionarySize(const Json& dictionary) {
    if (!dictionary.is_object()) return 0;
    int size = 0;
    // {"a":"xyz","n":12} counts 1+3 and 1+4, so 9. A nested object or list is a flat 4, whatever
    // it holds.
    for (const auto& [key, value] : dictionary.items()) {
        size += static_cast<int>(characterCount(key));
        size += value.is_string() ? static_cast<int>(characterCount(value.get_ref<const std::string&>())) : 4;
    }
    return size;
}

}  // namespace pellam::instrumentation
