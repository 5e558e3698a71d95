// The page context every event carries: its page parameters (a flat
// dictionary of short keys holding texts or numbers), the link views shown
// on the page and a click's info. Building one applies the validation rules
// to what callers hand in, so only well-formed data reaches the buffer and
// the upload; its size estimate is what the buffer's byte accounting counts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pellam::instrumentation {

using Json = nlohmann::json;

// Page parameter keys have at most this many characters.
inline constexpr std::size_t kMaxPageParamKeyLength = 8;
// The one external key allowed to begin with "_".
inline constexpr const char* kIncrementalKey = "_inc";

class ZI13NULTContext {
  public:
    // `pageParams` an object, `linkViews` an array of objects, `clickInfo` an
    // object (kept as given); a null or missing one counts as none. With
    // `filterKeys`, the external rules apply to the page parameters too.
    ZI13NULTContext(const Json& pageParams, const Json& linkViews, const Json& clickInfo, bool filterKeys);
    ZI13NULTContext() : ZI13NULTContext(nullptr, nullptr, nullptr, false) {}

    // Sets one page parameter when it passes isValidPageParam.
    bool addPageParamKey(const std::string& key, const Json& value);
    void removePageParam(const std::string& key) { pageParams_.erase(key); }

    static bool isValidPageParam(const Json& value, std::string_view key);
    static bool isValidExternalPageParam(const Json& value, std::string_view key);
    static bool isValidLink(const Json& link);

    const Json& pageParams() const { return pageParams_; }
    // Null when the caller gave none; an empty array when it gave an empty one.
    const Json& linkViews() const { return linkViews_; }
    const Json& clickInfo() const { return clickInfo_; }

    int sizeInBytes() const;

  private:
    Json pageParams_ = Json::object();
    Json linkViews_;
    Json clickInfo_;
};

// Characters of a text as the size estimate counts them (UTF-16 units).
std::size_t characterCount(std::string_view utf8);

}  // namespace pellam::instrumentation
