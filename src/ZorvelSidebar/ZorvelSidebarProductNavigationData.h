// One row of a host-supplied tree of product rows: a sidebar record whose
// children (subNavigationData) are again product rows, read from an entry's
// "products" array to any depth.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ZorvelSidebar/ZorvelSidebarData.h"

namespace pellam::sidebar {

inline constexpr const char* kProductNavigationChildrenKey = "products";

class ZorvelSidebarProductNavigationData;
using ZorvelSidebarProductNavigationDataPtr = std::shared_ptr<ZorvelSidebarProductNavigationData>;

class ZorvelSidebarProductNavigationData : public ZorvelSidebarData {
  public:
    // A row with only a name: no children, nothing else set.
    static ZorvelSidebarProductNavigationDataPtr initWithTitle(const std::string& title);
    // The entry's common values, then a child for each element of its
    // "products" array, in order, each read the same way. A missing or
    // non-array "products" leaves the row without children; an element that
    // is not an entry is skipped.
    static ZorvelSidebarProductNavigationDataPtr initWithData(const nlohmann::json& data);

    ZorvelSidebarProductNavigationData() = default;
    explicit ZorvelSidebarProductNavigationData(const nlohmann::json& data);
};

}  // namespace pellam::sidebar
