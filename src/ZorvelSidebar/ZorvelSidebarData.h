// A drawer row that the component fills itself (apps, sites, "More Apps",
// child rows), made from one entry of the bundled portfolio list or of the
// content service's list, which share their keys. The host's own rows are
// not records: the drawer asks the host for those each time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/Image.h"

namespace pellam::sidebar {

class ZorvelSidebarData;
using ZorvelSidebarDataPtr = std::shared_ptr<ZorvelSidebarData>;

class ZorvelSidebarData {
  public:
    // An empty record.
    ZorvelSidebarData() = default;
    // The entry's values; `iconImage` is an image the code that made the
    // entry already has, which a bundle image named by "icon" replaces.
    // Entries come from outside: a value of the wrong type is skipped.
    explicit ZorvelSidebarData(const nlohmann::json& data, ui::ImagePtr iconImage = nullptr);
    virtual ~ZorvelSidebarData() = default;

    std::optional<std::string> rowName;
    std::optional<std::string> iconURL;
    ui::ImagePtr iconImage;
    std::optional<std::string> iconName;
    bool moveable = false;
    bool canHide = false;
    bool canDelete = false;
    bool canRename = false;
    std::optional<std::int64_t> badgeCount;
    std::vector<ZorvelSidebarDataPtr> subNavigationData;
    std::optional<std::string> className;
    std::optional<std::string> nibName;
    std::optional<std::int64_t> dataID;
    std::optional<std::string> internalName;

    // The badge one up (from 0 when there was none); the new count.
    std::int64_t incrementBadgeCount();
    std::int64_t updateBadgeCountToNumber(std::int64_t count);
};

// What an entry's values are, read leniently: nothing for a missing key or a
// value of another type.
namespace entry {
std::optional<std::string> string(const nlohmann::json& data, const char* key);
std::optional<std::int64_t> integer(const nlohmann::json& data, const char* key);
bool boolean(const nlohmann::json& data, const char* key);
// A URL from text: nothing for a missing or empty text.
std::optional<std::string> URLWithNonEmptyString(const std::optional<std::string>& text);
}  // namespace entry

}  // namespace pellam::sidebar
