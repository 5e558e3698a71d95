// The configuration files the sidebar ships: each must load and have the
// shape the component reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"
#include "platform/foundation/Bundle.h"

namespace pellam::sidebar::test {
namespace {

// Loads a property list from the main bundle by name. A failed load is recorded as a test failure
// and gives null JSON, so the empty result is never dereferenced.
nlohmann::json shipped(const char* name) {
    auto plist = Bundle::main().propertyList(name);
    EXPECT_TRUE(plist.ok()) << name;
    return plist.ok() ? *plist : nlohmann::json();
}

TEST(SidebarResources, theSkinAndVersionFilesHaveTheirKeys) {
    const auto config = shipped("SidebarConfig");
    ASSERT_TRUE(config["sidebar_assets"].is_object());
    // Each value is an image name that must resolve to a file in the bundle; the key is printed to
    // show which asset is missing.
    for (const auto& [key, name] : config["sidebar_assets"].items()) {
        EXPECT_TRUE(Bundle::main().imagePath(name.get<std::string>())) << key;
    }
    // The portfolio test below reads this value as a 64-bit integer, so a quoted number would not
    // do.
    EXPECT_TRUE(config["sidebar_properties"]["appID"].is_number_integer());

    const auto info = shipped("SidebarInfo");
    EXPECT_TRUE(info["SidebarVersionNumber"].is_string());
    EXPECT_TRUE(info["ZorvelBuildNumber"].is_string());

    const auto kvb = shipped("KVB-Config");
    EXPECT_TRUE(kvb["cache_time"].is_number());
    EXPECT_TRUE(kvb["store_key"].is_string());
    EXPECT_TRUE(kvb["env"].is_string());
}

// Entries are parsed with no current skin set and a test driver alive.
class PortfolioResourceTest : public SkinTest {};

TEST_F(PortfolioResourceTest, thePortfolioListsTheOtherAppsWithTheirIcons) {
    const auto portfolio = shipped("PortfolioConfig")["portfolio"];
    ASSERT_TRUE(portfolio.is_array());
    const auto appID = shipped("SidebarConfig")["sidebar_properties"]["appID"].get<std::int64_t>();

    // Names are gathered in file order, so reordering the portfolio fails the final comparison
    // too.
    std::vector<std::string> listed;
    for (const auto& entry : portfolio) {
        ZorvelPortfolioData data(entry);
        // Stops the test here because rowName is dereferenced below; iconName is asserted for the
        // same reason, while the other checks let the loop go on.
        ASSERT_TRUE(data.rowName) << entry;
        EXPECT_NE(data.type, ZorvelPortfolioData::TypeNone) << entry;
        EXPECT_TRUE(data.urlScheme) << entry;
        ASSERT_TRUE(data.iconName) << entry;
        EXPECT_TRUE(Bundle::main().imagePath(*data.iconName)) << entry;
        if (!data.isCurrentApp(appID)) listed.push_back(*data.rowName);
    }
    // The running app (Mail) is the one row left out.
    EXPECT_EQ(listed, (std::vector<std::string>{"News", "Weather", "Finance", "My Bookmarks"}));
}

}  // namespace
}  // namespace pellam::sidebar::test
