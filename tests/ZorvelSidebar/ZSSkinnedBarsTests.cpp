// The skinned navigation bar and toolbar redraw with the new skin's image
// when the skin changes, staying the same bars.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "SidebarModelFixture.h"
#include "ZorvelSidebar/ZSNavigationBar.h"
#include "ZorvelSidebar/ZSToolbar.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace pellam::sidebar::test {
namespace {

class SkinnedBarsTest : public SkinTest {
  protected:
    void SetUp() override {
        SkinTest::SetUp();
        useImages({defaultName(kZSNavigationBarSkinKey), defaultName(kZSToolbarSkinKey), "night-bar",
                   "night-tools", "day-bar", "day-tools"});
    }
    static std::string defaultName(const std::string& key) {
        return ZSImageAsset::sharedManager().defaultAssetTable().at(key);
    }
    static std::string shown(const ui::NavigationBar& bar) {
        return imageName(bar.backgroundImageForBarMetrics(ui::BarMetrics::Default));
    }
    static std::string shown(const ui::Toolbar& bar) {
        return imageName(
            bar.backgroundImageForToolbarPosition(ui::ToolbarPosition::Any, ui::BarMetrics::Default));
    }
};

TEST_F(SkinnedBarsTest, bothBarsRedrawWithEachNewSkinWithoutBeingRecreated) {
    // The controller gets factories, so the navigation bar it makes is the skinned one; the cast
    // below checks that. The toolbar under test is made separately.
    auto controller = std::make_shared<ui::NavigationController>(
        std::make_shared<ui::ViewController>(), [] { return std::make_shared<ZSNavigationBar>(); },
        [] { return std::make_shared<ZSToolbar>(); });
    auto* navigationBar = dynamic_cast<ZSNavigationBar*>(&controller->navigationBar());
    ASSERT_NE(navigationBar, nullptr);
    auto toolbar = std::make_shared<ZSToolbar>(ui::Rect{0, 0, 320, 44});
    // Setting items gives the toolbar its subviews, and only then does it begin to follow skins.
    // Without this line there would be no listener, and the steps below would still show the
    // default image.
    toolbar->setItems({ui::BarButtonItem::withTitle("Back", ui::BarButtonItemStyle::Plain)});
    ASSERT_NE(toolbar->listener(), nullptr);

    EXPECT_EQ(shown(*navigationBar), defaultName(kZSNavigationBarSkinKey));
    EXPECT_EQ(shown(*toolbar), defaultName(kZSToolbarSkinKey));
    struct Step {
        ZSSkinTable skin;
        std::string bar;
        std::string tools;
    };
    // The empty skin at the end takes both bars back to their default images.
    const std::vector<Step> steps = {
        {{{kZSNavigationBarSkinKey, "night-bar"}, {kZSToolbarSkinKey, "night-tools"}},
         "night-bar",
         "night-tools"},
        {{{kZSNavigationBarSkinKey, "day-bar"}, {kZSToolbarSkinKey, "day-tools"}}, "day-bar", "day-tools"},
        {{}, defaultName(kZSNavigationBarSkinKey), defaultName(kZSToolbarSkinKey)},
    };
    for (const auto& step : steps) {
        // As the renderer does each frame: what needed drawing is drawn.
        ui::DrawContext drawn;
        // Drawing clears the marks, so a mark found after changeSkin can only come from the
        // change.
        navigationBar->displayIfNeeded(drawn);
        toolbar->displayIfNeeded(drawn);
        ASSERT_FALSE(navigationBar->needsDisplay() || toolbar->needsDisplay());
        changeSkin(step.skin);
        // The address taken before the first change must still hold: the bar is updated, not
        // replaced.
        EXPECT_EQ(&controller->navigationBar(), navigationBar);
        EXPECT_EQ(shown(*navigationBar), step.bar);
        EXPECT_EQ(shown(*toolbar), step.tools);
        EXPECT_TRUE(navigationBar->needsDisplay());
        EXPECT_TRUE(toolbar->needsDisplay());
    }
}

TEST_F(SkinnedBarsTest, aToolbarFollowsSkinsOnlyOnceItHasSubviews) {
    auto toolbar = std::make_shared<ZSToolbar>(ui::Rect{0, 0, 320, 44});
    // This change is missed: with no subviews the toolbar has no listener, and the image stays the
    // default.
    changeSkin({{kZSToolbarSkinKey, "night-tools"}});
    EXPECT_EQ(toolbar->listener(), nullptr);
    EXPECT_EQ(shown(*toolbar), defaultName(kZSToolbarSkinKey));
    // A plain view is enough; adding it starts the listening, so the next change gets through.
    toolbar->addSubview(std::make_shared<ui::View>(ui::Rect{0, 0, 10, 10}));
    ASSERT_NE(toolbar->listener(), nullptr);
    changeSkin({{kZSToolbarSkinKey, "day-tools"}});
    EXPECT_EQ(shown(*toolbar), "day-tools");
}

TEST_F(SkinnedBarsTest, theNavigationBarFitsTheFrameItHas) {
    auto bar = std::make_shared<ZSNavigationBar>(ui::Rect{0, 0, 270, 44});
    // The asked sizes do not matter, be they empty, larger or the same; the answer is the size of
    // the bar's own frame.
    for (ui::Size asked : {ui::Size{0, 0}, ui::Size{1024, 768}, ui::Size{270, 44}}) {
        EXPECT_EQ(bar->sizeThatFits(asked), (ui::Size{270, 44}));
    }
    // The size follows the frame as it is now, not the one given at construction.
    bar->setFrame({0, 0, 320, 32});
    EXPECT_EQ(bar->sizeThatFits({}), (ui::Size{320, 32}));
}

}  // namespace
}  // namespace pellam::sidebar::test
