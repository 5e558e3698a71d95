// Row records made from portfolio entries, which arrive from the bundle or
// from the content service and so may carry anything.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZorvelPortfolioData.h"

namespace pellam::sidebar::test {
namespace {

using nlohmann::json;

TEST(PortfolioData, wordsMapExactlyToKinds) {
    struct Case {
        const char* key;
        const char* word;
        int ZorvelPortfolioData::*field;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Device", "Mobile", &ZorvelPortfolioData::deviceType, 1},
        {"Device", "Tablet", &ZorvelPortfolioData::deviceType, 2},
        {"Device", "Mobile/Tablet", &ZorvelPortfolioData::deviceType, 3},
        {"Device", "mobile/tablet", &ZorvelPortfolioData::deviceType, 0},
        {"OS", "iOS", &ZorvelPortfolioData::osType, 1},
        {"OS", "All", &ZorvelPortfolioData::osType, 2},
        {"OS", "Linux", &ZorvelPortfolioData::osType, 0},
        {"Type", "App", &ZorvelPortfolioData::type, 1},
        {"Type", "Web", &ZorvelPortfolioData::type, 2},
        {"Type", "web", &ZorvelPortfolioData::type, 0},
    };
    for (const auto& c : cases) {
        ZorvelPortfolioData data(json{{c.key, c.word}});
        EXPECT_EQ(data.*c.field, c.expected) << c.key << " = " << c.word;
    }
}

TEST(PortfolioData, theLinkDependsOnTheKindOfRow) {
    struct Case {
        json entry;
        std::optional<std::string> urlScheme;
    };
    const std::vector<Case> cases = {
        {{{"Type", "App"}, {"ProductProtocol", "zvmail://"}, {"URL", "https://mail.zorvel.com"}},
         "zvmail://"},
        {{{"Type", "Web"}, {"ProductProtocol", "zvmail://"}, {"URL", "https://news.zorvel.com"}},
         "https://news.zorvel.com"},
        {{{"Type", "Web"}, {"ProductProtocol", "zvnews://"}}, std::nullopt},
        {{{"ProductProtocol", "zvmail://"}, {"URL", "https://mail.zorvel.com"}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ZorvelPortfolioData(c.entry).urlScheme, c.urlScheme) << c.entry;
}

TEST(PortfolioData, namesComeFromTheDisplayKeysAndProductsBecomeChildren) {
    const json entry = {{"name", "mail"},
                        {"DisplayName", "Mail"},
                        {"PropertyName", "zmail"},
                        {"LogoURL", ""},
                        {"AppID", "577586159"},
                        {"requiresSignIn", true},
                        {"isHTML5", true},
                        {"products",
                         {{{"DisplayName", "Calendar"}, {"LogoURL", "https://s.zorvel.com/cal.png"}},
                          {{"name", "contacts"}, {"products", {{{"DisplayName", "Groups"}}}}}}}};
    ZorvelPortfolioData data(entry);
    EXPECT_EQ(data.rowName, "Mail");
    EXPECT_EQ(data.internalName, "zmail");
    EXPECT_EQ(data.iconURL, std::nullopt);
    EXPECT_EQ(data.appID, 577586159);
    EXPECT_TRUE(data.requiresSignIn);
    EXPECT_TRUE(data.isHTML5());

    ASSERT_EQ(data.subNavigationData.size(), 2u);
    auto calendar = std::dynamic_pointer_cast<ZorvelPortfolioData>(data.subNavigationData[0]);
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->rowName, "Calendar");
    EXPECT_EQ(calendar->iconURL, "https://s.zorvel.com/cal.png");
    // No display name: no row name, though the entry has a name.
    auto contacts = std::dynamic_pointer_cast<ZorvelPortfolioData>(data.subNavigationData[1]);
    ASSERT_NE(contacts, nullptr);
    EXPECT_EQ(contacts->rowName, std::nullopt);
    ASSERT_EQ(contacts->subNavigationData.size(), 1u);
    EXPECT_EQ(contacts->subNavigationData[0]->rowName, "Groups");
}

TEST(PortfolioData, valuesOfTheWrongTypeAreSkippedNotFatal) {
    const json entry = {{"name", 5},
                        {"DisplayName", json::array()},
                        {"AppID", "12x"},
                        {"moveable", "true"},
                        {"badgeCount", "many"},
                        {"products", "none"},
                        {"Type", 1},
                        {"dataID", 7.9}};
    ZorvelPortfolioData data(entry);
    EXPECT_EQ(data.rowName, std::nullopt);
    EXPECT_EQ(data.appID, std::nullopt);
    EXPECT_FALSE(data.moveable);
    EXPECT_EQ(data.badgeCount, std::nullopt);
    EXPECT_TRUE(data.subNavigationData.empty());
    EXPECT_EQ(data.type, ZorvelPortfolioData::TypeNone);
    EXPECT_EQ(data.dataID, 7);
    ZorvelPortfolioData notAnObject(json::array({1, 2}));
    EXPECT_EQ(notAnObject.rowName, std::nullopt);
}

TEST(PortfolioData, onlyARowWithTheRunningAppsIdentifierIsTheCurrentApp) {
    struct Case {
        json entry;
        std::optional<std::int64_t> running;
        bool current;
    };
    const std::vector<Case> cases = {
        {{{"AppID", 577586159}}, 577586159, true},
        {{{"AppID", "577586159"}}, 577586159, true},
        {{{"AppID", 284910350}}, 577586159, false},
        {{{"AppID", 577586159}}, std::nullopt, false},
        // A web site has no identifier; neither has an app whose facade was
        // given none. That is no match.
        {{{"Type", "Web"}}, std::nullopt, false},
        {{{"Type", "Web"}}, 577586159, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZorvelPortfolioData(c.entry).isCurrentApp(c.running), c.current) << c.entry;
}

class SidebarDataTest : public SkinTest {};

TEST_F(SidebarDataTest, aBundleIconReplacesAGivenImageEvenWhenItIsMissing) {
    useImages({"zs-tools-icon-help"});
    auto given = ui::Image::imageNamed("given");
    struct Case {
        json entry;
        std::string icon;
    };
    const std::vector<Case> cases = {
        {{{"name", "Help"}}, "given"},
        {{{"name", "Help"}, {"icon", "zs-tools-icon-help"}}, "zs-tools-icon-help"},
        {{{"name", "Help"}, {"icon", "not-shipped"}}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageName(ZorvelSidebarData(c.entry, given).iconImage), c.icon) << c.entry;
}

TEST(SidebarData, badgesCountUpFromNothing) {
    ZorvelSidebarData data(json{{"name", "News"}, {"moveable", true}, {"canHide", true}});
    EXPECT_TRUE(data.moveable);
    EXPECT_TRUE(data.canHide);
    EXPECT_FALSE(data.canDelete);
    EXPECT_FALSE(data.canRename);
    EXPECT_EQ(data.incrementBadgeCount(), 1);
    EXPECT_EQ(data.incrementBadgeCount(), 2);
    EXPECT_EQ(data.updateBadgeCountToNumber(40), 40);
    EXPECT_EQ(data.incrementBadgeCount(), 41);
}

}  // namespace
}  // namespace pellam::sidebar::test
