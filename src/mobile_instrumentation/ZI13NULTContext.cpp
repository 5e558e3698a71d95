/*
 * Builds a page context from JSON that callers supply and leaves out the entries that fail the
 * rules, so one bad entry costs itself and not the whole context. The constructor passes page
 * parameters through addPageParamKey, after the stricter external check when filtering is on;
 * links are judged one by one, and click info is taken unchecked. The validators are static, log
 * the reason for a refusal and answer false. The size is worked out from the stored JSON on
 * demand.
 */
#include "mobile_instrumentation/ZI13NULTContext.h"

#include "mobile_instrumentation/ZI13NEventInternal.h"
#include "platform/foundation/Log.h"

namespace pellam::instrumentation {

std::size_t characterCount(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        // The lead byte decides: "é" (C3 A9) counts 1, while a four-byte emoji starting with F0
        // counts 2, so a key of five such emoji makes 10 and is over the limit of 8.
        units += c >= 0xF0 ? 2 : 1;        // beyond the basic plane: a surrogate pair
    }
    return units;
}

ZI13NULTContext::ZI13NULTContext(const Json& pageParams, const Json& linkViews, const Json& clickInfo,
                                 bool filterKeys) {
    if (pageParams.is_object()) {
        for (const auto& [key, value] : pageParams.items()) {
            if (filterKeys && !isValidExternalPageParam(value, key)) continue;
            addPageParamKey(key, value);
        }
    }
    if (linkViews.is_array()) {
        // Set before the loop, so an array whose links are all refused ends as an empty array, not
        // as null.
        linkViews_ = Json::array();
        for (const auto& link : linkViews)
            if (isValidLink(link)) linkViews_.push_back(link);
    }
    if (!clickInfo.is_null()) clickInfo_ = clickInfo;
}

bool ZI13NULTContext::addPageParamKey(const std::string& key, const Json& value) {
    if (!isValidPageParam(value, key)) return false;
    pageParams_[key] = value;
    return true;
}

bool ZI13NULTContext::isValidPageParam(const Json& value, std::string_view key) {
    if (characterCount(key) > kMaxPageParamKeyLength) {
        LOG_WARN("Invalid page parameter key: {}.  Key length cannot be greater than 8 characters.", key);
        return false;
    }
    // Booleans are numbers where the callers come from.
    if (!value.is_string() && !value.is_number() && !value.is_boolean()) {
        // The replacing error handler matters: in its default strict mode dump throws on text that
        // is not valid UTF-8.
        LOG_WARN("Invalid page parameter value: {}.  Values must be strings or numbers.",
                 value.dump(-1, ' ', false, Json::error_handler_t::replace));
        return false;
    }
    return true;
}

bool ZI13NULTContext::isValidExternalPageParam(const Json& value, std::string_view key) {
    if (!isValidPageParam(value, key)) return false;
    // An empty key names nothing a report could be read by.
    if (key.empty()) {
        LOG_WARN("Invalid page parameter key: an empty key.");
        return false;
    }
    // front() on an empty view is undefined, so the empty key has to be turned away before this
    // line.
    if (key.front() != '_' || key == kIncrementalKey) return true;
    LOG_WARN("Invalid page parameter key: {}.  Key must not start with leading '_'.", key);
    return false;
}

bool ZI13NULTContext::isValidLink(const Json& link) {
    auto has = [&](const char* key) {
        return link.is_object() && link.contains(key) && !link[key].is_null();
    };
    if (has("sec") && has("slk")) return true;
    LOG_WARN("Invalid linkview instrumented.  All links must contain \"sec\" and \"slk\" keys.");
    return false;
}

int ZI13NULTContext::sizeInBytes() const {
    int size =
        ZI13NEventInternal::dictionarySize(pageParams_) + ZI13NEventInternal::dictionarySize(clickInfo_);
    if (linkViews_.is_array())
        for (const auto& link : linkViews_) size += ZI13NEventInternal::dictionarySize(link);
    return size;
}

}  // namespace pellam::instrumentation
