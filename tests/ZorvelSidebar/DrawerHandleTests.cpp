// The host's handle on the drawer: it keeps what the identity row and the
// footer show, refreshes the drawer once per change (and not for the image
// it already has), and hands reloads, pushes and sheet items to the drawer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SidebarTestSupport.h"
#include "ZorvelSidebar/ZSSectionData.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"

namespace pellam::sidebar::test {
namespace {

using Names = std::vector<std::string>;

class RecordingDrawer : public ZSDrawerHooks {
  public:
    void updateIdentityRow() override { calls.push_back("identity"); }
    void updateMainFooterView() override { calls.push_back("footer"); }
    void reloadDataForSidebarSections(int mask, ui::TableViewRowAnimation animation) override {
        calls.push_back("reload " + std::to_string(mask) +
                        (animation == ui::TableViewRowAnimation::None ? " none" : " animated"));
    }
    unsigned sectionWithSectionType(int type) const override { return type == 4 ? 1 : kZSNotFound; }
    void populateSelectedCellIndexPath(const ui::ViewControllerPtr&) override { calls.push_back("mark"); }
    void setRelatedPortfolio(std::vector<std::shared_ptr<ZorvelPortfolioData>> apps) override {
        related = std::move(apps);
    }
    void refreshDidFinish() override { calls.push_back("refreshed"); }
    void addTermsActionSheetButton(ZSSheetButton button) override { terms.push_back(button.title); }
    std::shared_ptr<ui::NavigationController> drawerNavigationController() const override {
        return navigation;
    }

    Names calls;
    Names terms;
    std::vector<std::shared_ptr<ZorvelPortfolioData>> related;
    std::shared_ptr<ui::NavigationController> navigation =
        std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
};

class DrawerHandleTest : public SidebarTest {
  public:
    ZorvelSidebarNavigationController& handle() {
        return ZorvelSidebar::sharedManager().sidebarNavigationController();
    }
    void attach() { ZorvelSidebar::sharedManager().setDrawerHooks(drawer); }
    std::shared_ptr<RecordingDrawer> drawer = std::make_shared<RecordingDrawer>();
};

// Each change refreshes the identity row once; the image already shown, or
// the logo already set, refreshes nothing.
TEST_F(DrawerHandleTest, ChangesRefreshTheDrawerOnceAndTheSameImageNotAtAll) {
    attach();
    auto picture = std::make_shared<ui::Image>();
    handle().setUserName("pat", ui::Font{"Helvetica", 14}, picture);
    EXPECT_EQ(handle().userName(), "pat");
    EXPECT_EQ(handle().userNameFont(), (ui::Font{"Helvetica", 14}));
    handle().setUserImage(picture);
    handle().setUserImage(std::make_shared<ui::Image>());
    handle().setIdentityBarSubtitle("pat@example.com");
    handle().setSignedIn(true);
    auto logo = std::make_shared<ui::Image>();
    handle().setAppLogo(logo);
    handle().setAppLogo(logo);
    EXPECT_EQ(drawer->calls, (Names{"identity", "identity", "identity", "identity", "footer"}));
    EXPECT_TRUE(handle().isSignedIn());
    EXPECT_EQ(handle().appLogo(), logo);
}

// The bundle logo stands in while the host set none, and again after it
// set none.
TEST_F(DrawerHandleTest, TheBundleLogoStandsInForNone) {
    attach();
    const ui::ImagePtr bundled = handle().appLogo();
    ASSERT_TRUE(bundled);
    EXPECT_EQ(bundled->name, kZorvelSidebarDefaultLogo);
    handle().setAppLogo(std::make_shared<ui::Image>());
    handle().setAppLogo(nullptr);
    ASSERT_TRUE(handle().appLogo());
    EXPECT_EQ(handle().appLogo()->name, kZorvelSidebarDefaultLogo);
}

// What the host asks of the drawer reaches it: product reloads without
// animation, the end of a refresh, the sheet items in call order, the
// section look-up, and a push marks the row before it goes on the drawer's
// stack. Without a drawer nothing breaks and nothing is found.
TEST_F(DrawerHandleTest, RequestsReachTheDrawerAndWaitForNoneWithoutOne) {
    EXPECT_EQ(handle().sectionIndexForSidebarSection(4), kZSNotFound);
    handle().reloadProductNavigationData();
    EXPECT_FALSE(handle().sidebarNavTableView());

    attach();
    handle().reloadProductNavigationData();
    handle().stopPullToRefresh();
    handle().addTermsActionSheetButton("Imprint", [] {});
    handle().addTermsActionSheetButton("Licences", {});
    auto pushed = std::make_shared<ui::ViewController>();
    handle().pushViewControllerOnSidebar(pushed, false);
    driver.advance(1);
    EXPECT_EQ(drawer->calls, (Names{"reload 4 none", "refreshed", "mark"}));
    EXPECT_EQ(drawer->terms, (Names{"Imprint", "Licences"}));
    EXPECT_EQ(drawer->navigation->topViewController(), pushed.get());
    EXPECT_EQ(handle().sectionIndexForSidebarSection(4), 1u);
    EXPECT_EQ(handle().sectionIndexForSidebarSection(8), kZSNotFound);
}

// Related apps become records in the host's order; entries that are not
// objects are skipped.
TEST_F(DrawerHandleTest, RelatedAppsBecomeRecords) {
    attach();
    handle().setRelatedApps(
        nlohmann::json::parse(R"([{"DisplayName": "Weather", "AppID": 7}, 7, {"DisplayName": "News"}])"));
    ASSERT_EQ(drawer->related.size(), 2u);
    EXPECT_EQ(drawer->related[0]->rowName, "Weather");
    EXPECT_EQ(drawer->related[0]->appID, 7);
    EXPECT_EQ(drawer->related[1]->rowName, "News");
}

}  // namespace
}  // namespace pellam::sidebar::test
