/*
 * Turns one JSON entry into a portfolio row and, through the same constructor, its "products" into
 * child rows, to whatever depth the data nests. The fixed words for device, system and type become
 * enum values through small lookup functions, with None for what they don't know.
 */
#include "ZorvelSidebar/ZorvelPortfolioData.h"

namespace pellam::sidebar {

namespace {

// Exact words: the list's values are fixed texts.
int deviceTypeOf(const std::optional<std::string>& word) {
    // An absent word compares unequal to every text, so it ends at None just as an unknown or
    // differently cased one does ("mobile" is not "Mobile").
    if (word == "Mobile") return ZorvelPortfolioData::DeviceMobile;
    if (word == "Tablet") return ZorvelPortfolioData::DeviceTablet;
    if (word == "Mobile/Tablet") return ZorvelPortfolioData::DeviceMobileAndTablet;
    return ZorvelPortfolioData::DeviceNone;
}

int osTypeOf(const std::optional<std::string>& word) {
    if (word == "iOS") return ZorvelPortfolioData::OSiOS;
    if (word == "All") return ZorvelPortfolioData::OSAll;
    return ZorvelPortfolioData::OSNone;
}

int typeOf(const std::optional<std::string>& word) {
    if (word == "App") return ZorvelPortfolioData::TypeApp;
    if (word == "Web") return ZorvelPortfolioData::TypeWeb;
    return ZorvelPortfolioData::TypeNone;
}

}  // namespace

ZorvelPortfolioData::ZorvelPortfolioData(const nlohmann::json& data, ui::ImagePtr image)
    : ZorvelSidebarData(data, std::move(image)) {
    // Data that is not an object leaves this class's own fields at their defaults.
    if (!data.is_object()) return;
    appID = entry::integer(data, "AppID");
    type = typeOf(entry::string(data, "Type"));
    // The type decides which key is read, so it has to be set first; a row of TypeNone keeps no
    // URL scheme.
    if (type == TypeApp) urlScheme = entry::string(data, "ProductProtocol");
    if (type == TypeWeb) urlScheme = entry::string(data, "URL");
    requiresSignIn = entry::boolean(data, "requiresSignIn");
    HTML5 = entry::boolean(data, "isHTML5");
    deviceType = deviceTypeOf(entry::string(data, "Device"));
    marketID = entry::string(data, "MarketID");
    osType = osTypeOf(entry::string(data, "OS"));
    iconURL = entry::URLWithNonEmptyString(entry::string(data, "LogoURL"));
    rowName = entry::string(data, "DisplayName");
    internalName = entry::string(data, "PropertyName");
    auto products = data.find("products");
    if (products != data.end() && products->is_array()) {
        for (const auto& product : *products) {
            // Children are made without an icon image. Each array element yields a child, even one
            // that is not an object.
            subNavigationData.push_back(std::make_shared<ZorvelPortfolioData>(product));
        }
    }
}

bool ZorvelPortfolioData::isCurrentApp(std::optional<std::int64_t> currentAppID) const {
    return appID && currentAppID && *appID == *currentAppID;
}

}  // namespace pellam::sidebar
