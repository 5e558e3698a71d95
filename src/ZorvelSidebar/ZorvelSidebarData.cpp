/*
 * Turns one JSON entry into the fields of a drawer record and keeps its badge count. The
 * constructor takes each value through the lenient readers in `entry`, so a missing key or a wrong
 * type leaves a field empty or false instead of throwing. The icon URL, the rename flag and the
 * child rows are not read here and keep their defaults.
 */
#include "ZorvelSidebar/ZorvelSidebarData.h"

#include <charconv>

namespace pellam::sidebar {

namespace entry {

std::optional<std::string> string(const nlohmann::json& data, const char* key) {
    auto found = data.find(key);
    if (found == data.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::int64_t> integer(const nlohmann::json& data, const char* key) {
    auto found = data.find(key);
    if (found == data.end()) return std::nullopt;
    if (found->is_number_integer()) return found->get<std::int64_t>();
    // A fraction is cut toward zero: 7.9 gives 7.
    if (found->is_number()) return static_cast<std::int64_t>(found->get<double>());
    // Store identifiers sometimes arrive as text.
    if (found->is_string()) {
        const auto& text = found->get_ref<const std::string&>();
        std::int64_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "42" gives 42, while "42a", " 42", an empty text or
        // one too large for 64 bits gives nothing.
        if (error == std::errc() && end == text.data() + text.size()) return value;
    }
    return std::nullopt;
}

bool boolean(const nlohmann::json& data, const char* key) {
    auto found = data.find(key);
    return found != data.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> URLWithNonEmptyString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return text;
}

}  // namespace entry

ZorvelSidebarData::ZorvelSidebarData(const nlohmann::json& data, ui::ImagePtr image) {
    // Anything but an object leaves the record as an empty one, and the passed image is dropped
    // too.
    if (!data.is_object()) return;
    rowName = entry::string(data, "name");
    iconImage = std::move(image);
    iconName = entry::string(data, "icon");
    // The key's presence decides, not its type: an "icon" that is not text still clears the passed
    // image.
    if (data.contains("icon")) {
        // The bundle's image wins, and a name the bundle lacks leaves no
        // icon rather than a placeholder that would draw nothing.
        auto bundled = iconName ? ui::Image::imageNamed(*iconName) : nullptr;
        iconImage = bundled && bundled->bitmap ? bundled : nullptr;
    }
    moveable = entry::boolean(data, "moveable");
    canHide = entry::boolean(data, "canHide");
    canDelete = entry::boolean(data, "canDelete");
    badgeCount = entry::integer(data, "badgeCount");
    className = entry::string(data, "className");
    nibName = entry::string(data, "nibName");
    dataID = entry::integer(data, "dataID");
    internalName = entry::string(data, "name");
}

std::int64_t ZorvelSidebarData::incrementBadgeCount() {
    badgeCount = badgeCount.value_or(0) + 1;
    return *badgeCount;
}

std::int64_t ZorvelSidebarData::updateBadgeCountToNumber(std::int64_t count) {
    badgeCount = count;
    return count;
}

}  // namespace pellam::sidebar
