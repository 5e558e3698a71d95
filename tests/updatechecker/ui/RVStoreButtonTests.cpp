// The store-style button: its size from its label, its place in the header,
// its looks per state, and its label after an animated change however that
// change ended.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"
#include "updatechecker/RVStoreButton.h"

namespace pellam::updatechecker {
namespace {

class Fired : public RVStoreButtonDelegate {
  public:
    void storeButtonFired(RVStoreButton&) override { ++count; }
    int count = 0;
};

class RVStoreButtonTest : public ::testing::Test {
  protected:
    RVStoreButtonTest() {
        // Every character is half the point size wide: 6.5 pt in the 13 pt
        // title font, a text's width rounded up to whole points.
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
        header->addSubview(button);
        button->setButtonDelegate(&fired);
    }
    ~RVStoreButtonTest() override {
        button->setButtonDelegate(nullptr);
        ui::TextMeasurer::setCurrent(nullptr);
    }

    static RVStoreButtonDataPtr data(const std::string& label, bool enabled = true) {
        return RVStoreButtonData::dataWithLabel(label, RVStoreButton::appStoreGreenColor(), enabled);
    }

    ui::TestDriver driver;
    Fired fired;
    std::shared_ptr<ui::View> header = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 90});
    std::shared_ptr<RVStoreButton> button = std::make_shared<RVStoreButton>(ui::Point{5, 40});
};

TEST_F(RVStoreButtonTest, SizesToItsLabelAndSitsInsideThePaddingAtTheTopRight) {
    struct Case {
        std::string label;
        double width;
    };
    for (const Case& c : {Case{"CHECK", 33 + 24}, Case{"", 24},
                          // Cut in the middle at 120 pt.
                          Case{std::string(40, 'W'), 144}}) {
        SCOPED_TRACE(c.label);
        button->setButtonData(data(c.label));
        EXPECT_EQ(button->frame(), (ui::Rect{320 - c.width - 10, 40, c.width, 25}));
        EXPECT_EQ(button->frame().maxX(), 310);
        // The rims and the fill follow the width, each inset as before.
        EXPECT_EQ(button->gradientLayers().front()->frame(), (ui::Rect{0, 0, c.width, 25}));
        EXPECT_EQ(button->fillLayer().frame(), (ui::Rect{0.75, 0.75, c.width - 1.5, 23.5}));
    }
    button->setButtonData(data(std::string(40, 'W')));
    button->layoutIfNeeded();
    const auto lines = button->titleLabel().displayedLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(ui::TextMeasurer::kEllipsis), std::string::npos);
    EXPECT_NE(lines[0].front(), '\xE2');
}

TEST_F(RVStoreButtonTest, LooksFollowTheDataAndOnlyAnEnabledButtonFires) {
    button->setButtonData(
        RVStoreButtonData::dataWithLabel("UPDATE", RVStoreButton::appStoreBlueColor(), true));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->fillLayer().colors(), RVStoreButton::appStoreBlueColor());
    EXPECT_EQ(button->titleColorForState(ui::ControlStateNormal), ui::Color::white());
    EXPECT_EQ(button->titleLabel().shadowOffset(), (ui::Size{0, -0.6}));
    EXPECT_EQ(button->titleEdgeInsets().top, 2);
    driver.tap(*button);
    EXPECT_EQ(fired.count, 1);

    button->setButtonData(
        RVStoreButtonData::dataWithLabel("SEARCHING", RVStoreButton::appStoreGrayColor(), false));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->fillLayer().colors(), RVStoreButton::appStoreGrayColor());
    EXPECT_EQ(button->titleColorForState(ui::ControlStateNormal), ui::Color::rgba8(148, 150, 151));
    EXPECT_EQ(button->titleLabel().shadowOffset(), (ui::Size{0, 0}));
    driver.tap(*button);
    EXPECT_EQ(fired.count, 1);
}

TEST_F(RVStoreButtonTest, TheLabelComesBackAfterAnAnimatedChangeHoweverItEnds) {
    button->setButtonData(data("CHECK"));
    // Runs to its end.
    button->setButtonData(data("SEARCHING"), true);
    EXPECT_EQ(button->currentTitle().value_or(""), "");
    EXPECT_EQ(button->frame().size.width, 59 + 24);
    driver.advance(1);
    EXPECT_EQ(button->currentTitle(), "SEARCHING");

    // Cut short: the label still comes back.
    button->setButtonData(data("UPDATE"), true);
    EXPECT_EQ(button->currentTitle().value_or(""), "");
    driver.advance(0.1);
    button->layer().removeAllAnimations();
    driver.advance(0.01);
    EXPECT_EQ(button->currentTitle(), "UPDATE");

    // A newer change wins over the end of an older one.
    button->setButtonData(data("INSTALLING"), true);
    button->setButtonData(data("CHECK"));
    EXPECT_EQ(button->currentTitle(), "CHECK");
    driver.advance(1);
    EXPECT_EQ(button->currentTitle(), "CHECK");
    button->setButtonData(data("SEARCHING"), true);
    driver.advance(0.1);
    button->setButtonData(data("UPDATE"), true);
    driver.advance(1);
    EXPECT_EQ(button->currentTitle(), "UPDATE");

    // The same data again still refreshes the button.
    button->setButtonData(button->buttonData(), true);
    EXPECT_EQ(button->currentTitle().value_or(""), "");
    driver.advance(1);
    EXPECT_EQ(button->currentTitle(), "UPDATE");
}

}  // namespace
}  // namespace pellam::updatechecker
