// The drawer rows' badge: when it shows, how wide it grows for its text, and
// where each alignment style puts it. Text is measured by the fixed fake:
// at the badge's 12 pt a character is 6 pt wide.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ZorvelSidebar/ZSBadgeView.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::sidebar::test {
namespace {

// A badge as a 320 pt row holds it.
class BadgeViewTest : public ::testing::Test {
  protected:
    BadgeViewTest() {
        ZorvelSidebar::resetSharedManager();
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        row->addSubview(badge);
    }
    ~BadgeViewTest() override {
        ZorvelSidebar::resetSharedManager();
        ui::TextMeasurer::setCurrent(nullptr);
    }

    ui::TestDriver driver_;
    std::shared_ptr<ui::View> row = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 44});
    std::shared_ptr<ZSBadgeView> badge = std::make_shared<ZSBadgeView>(ui::Rect{7, 12, 20, 20});
};

TEST_F(BadgeViewTest, anyTextShowsTheBadgeAndNoTextHidesIt) {
    EXPECT_TRUE(badge->isHidden()) << "a new badge has nothing to show";
    struct VisibilityCase {
        std::optional<std::string> text;
        bool hidden;
    };
    for (const VisibilityCase& c : std::vector<VisibilityCase>{{"3", false},
                                                               {"", true},
                                                               {"999+", false},
                                                               {std::nullopt, true},
                                                               {" ", false},
                                                               {std::nullopt, true}}) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        badge->setBadgeTitle(c.text);
        EXPECT_EQ(badge->isHidden(), c.hidden);
        EXPECT_EQ(badge->badgeTitle().text(), c.text.value_or(""));
    }
}

TEST_F(BadgeViewTest, theBadgeIsAtLeast20WideAndGrowsByTheTextWidthPlus10UpToItsMeasure) {
    struct SizeCase {
        std::string text;
        double width;
    };
    for (const SizeCase& c : std::vector<SizeCase>{{"1", 20},
                                                   {"12", 22},
                                                   {"12345", 40},
                                                   {"1", 20},
                                                   // Measured within 320 pt: the widest line
                                                   // that fits is 53 characters.
                                                   {std::string(80, '8'), 53 * 6 + 10}}) {
        SCOPED_TRACE(c.text);
        badge->setBadgeTitle(c.text);
        const ui::Rect f = badge->frame();
        EXPECT_EQ(f.size.width, c.width);
        EXPECT_EQ(f.origin.y, 12);
        EXPECT_EQ(f.size.height, 20);
        // The pill and its label stretch with the badge.
        EXPECT_EQ(badge->badgeTitle().frame().size.width, c.width);
        EXPECT_EQ(badge->badgeBackground().frame().size.width, c.width);
    }
}

TEST_F(BadgeViewTest, eachAlignStylePlacesTheBadgeWhateverTheTextLength) {
    struct PlaceCase {
        const char* what;
        int style;
        std::int32_t padding;
        double minX;
        // Expected left edge for the text "1" (20 wide) and "12345" (40).
        double shortX;
        double longX;
    };
    for (const PlaceCase& c : std::vector<PlaceCase>{
             {"left after the title", 0, 10, 100, 110, 110},
             {"left, start cut to whole points", 0, 10, 100.7, 110, 110},
             {"left, a start before the row counts as 0", 0, 10, -4, 10, 10},
             {"right, kind 0", 1, 59, 100, 320 - 59 - 20, 320 - 59 - 40},
             {"right, with accessory", 1, 95, 100, 320 - 95 - 20, 320 - 95 - 40},
             {"another style leaves x", 3, 95, 100, 7, 7},
         }) {
        SCOPED_TRACE(c.what);
        badge->setFrame({7, 12, 20, 20});
        ZorvelSidebar::sharedManager().setBadgeAlignStyle(c.style);
        badge->setBadgePadding(c.padding);
        badge->setLeftAlignedMinX(c.minX);
        badge->setBadgeTitle("1");
        EXPECT_EQ(badge->frame().origin.x, c.shortX);
        badge->setBadgeTitle("12345");
        EXPECT_EQ(badge->frame().origin.x, c.longX);
    }
}

TEST_F(BadgeViewTest, aShownBadgeFollowsAPaddingOrStartGivenAfterItsText) {
    // A reused row whose accessory kind (and so its padding) is set after its
    // badge text must not keep the last row's place.
    ZorvelSidebar::sharedManager().setBadgeAlignStyle(1);
    badge->setBadgePadding(59);
    badge->setBadgeTitle("12");
    EXPECT_EQ(badge->frame().origin.x + badge->frame().size.width, 320 - 59);
    badge->setBadgePadding(95);
    EXPECT_EQ(badge->frame().origin.x + badge->frame().size.width, 320 - 95);

    ZorvelSidebar::sharedManager().setBadgeAlignStyle(0);
    badge->setBadgePadding(10);
    badge->setLeftAlignedMinX(80);
    EXPECT_EQ(badge->frame().origin.x, 90);

    // A hidden badge takes the start it was given when it shows again.
    badge->setBadgeTitle(std::nullopt);
    badge->setLeftAlignedMinX(200);
    EXPECT_TRUE(badge->isHidden());
    badge->setBadgeTitle("4");
    EXPECT_EQ(badge->frame().origin.x, 210);
}

}  // namespace
}  // namespace pellam::sidebar::test
