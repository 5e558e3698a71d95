/*
 * Turns host JSON into a tree of rows by recursion: the constructor lets the base read the entry's
 * own values, then builds each child through initWithData, which calls the constructor again.
 */
#include "ZorvelSidebar/ZorvelSidebarProductNavigationData.h"

namespace pellam::sidebar {

ZorvelSidebarProductNavigationDataPtr ZorvelSidebarProductNavigationData::initWithTitle(
    const std::string& title) {
    auto row = std::make_shared<ZorvelSidebarProductNavigationData>();
    row->rowName = title;
    return row;
}

ZorvelSidebarProductNavigationDataPtr ZorvelSidebarProductNavigationData::initWithData(
    const nlohmann::json& data) {
    return std::make_shared<ZorvelSidebarProductNavigationData>(data);
}

ZorvelSidebarProductNavigationData::ZorvelSidebarProductNavigationData(const nlohmann::json& data)
    : ZorvelSidebarData(data) {
    if (!data.is_object()) return;
    auto children = data.find(kProductNavigationChildrenKey);
    if (children == data.end() || !children->is_array()) return;
    for (const nlohmann::json& child : *children) {
        // The host's tree may hold anything; only entries become rows.
        if (!child.is_object()) continue;
        // The child's whole subtree is built before it is appended. An array of entry, number,
        // entry gives two children in their original order.
        subNavigationData.push_back(initWithData(child));
    }
}

}  // namespace pellam::sidebar
