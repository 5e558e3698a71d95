// A row that stands for one of the maker's applications or web sites, with
// its products as child rows of the same kind.
#pragma once

#include "ZorvelSidebar/ZorvelSidebarData.h"

namespace pellam::sidebar {

class ZorvelPortfolioData : public ZorvelSidebarData {
  public:
    enum DeviceType : int { DeviceNone = 0, DeviceMobile = 1, DeviceTablet = 2, DeviceMobileAndTablet = 3 };
    enum OSType : int { OSNone = 0, OSiOS = 1, OSAll = 2 };
    enum Type : int { TypeNone = 0, TypeApp = 1, TypeWeb = 2 };

    ZorvelPortfolioData() = default;
    explicit ZorvelPortfolioData(const nlohmann::json& data, ui::ImagePtr iconImage = nullptr);

    std::optional<std::int64_t> appID;
    // The app's own scheme URL for an app, the page for a web site.
    std::optional<std::string> urlScheme;
    bool requiresSignIn = false;
    bool HTML5 = false;
    bool isHTML5() const { return HTML5; }
    int deviceType = DeviceNone;
    std::optional<std::string> marketID;
    int osType = OSNone;
    int type = TypeNone;

    // True when this row is the running application, whose store
    // identifier the facade holds; the drawer leaves it out of its lists.
    // A row or an application without an identifier is never the current
    // app: web sites have none, and an unset identifier on both sides
    // would otherwise hide every one of them.
    bool isCurrentApp(std::optional<std::int64_t> currentAppID) const;
};

}  // namespace pellam::sidebar
