// The recipient lozenge on the ui model, measured by the fixed fake (every
// character of the 13-point title is 6.5 points wide) and with images of
// known sizes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Contacts/ZPMessageComposeLozengeView.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam {
namespace {

// All four arrow and plus images get this width, so an accessory adds 24 - 7 = 17 points to a
// lozenge.
constexpr double kAccessoryWidth = 24;

// Odd and even widths, so that a cap that is not the whole-number half of
// its image shows.
class LozengeImageSource : public ui::ImageSource {
  public:
    // Builds a new image on each call, which is why the tests compare images by name and not by
    // pointer.
    ui::ImagePtr imageNamed(const std::string& name) const override {
        static const std::map<std::string, ui::Size> sizes = {
            {kLozengeDefaultBackgroundImageName, {29, 26}},
            {kLozengeSelectedBackgroundImageName, {30, 26}},
            {kLozengeArrowImageName, {kAccessoryWidth, 26}},
            {kLozengeArrowSelectedImageName, {kAccessoryWidth, 26}},
            {kLozengePlusImageName, {kAccessoryWidth, 26}},
            {kLozengePlusSelectedImageName, {kAccessoryWidth, 26}},
        };
        auto image = std::make_shared<ui::Image>();
        image->name = name;
        auto it = sizes.find(name);
        // A name outside the table gets a width of 31, unlike the 24 of the known accessories, so
        // a width computed from the wrong image shows up. The "icn-other" test relies on this.
        image->size = it != sizes.end() ? it->second : ui::Size{31, 20};
        return image;
    }
};

class LozengeTest : public ::testing::Test {
  protected:
    LozengeTest() {
        ui::ImageSource::setCurrent(std::make_shared<LozengeImageSource>());
        ui::TextMeasurer::setCurrent(std::make_shared<ui::FixedTextMeasurer>());
    }
    ~LozengeTest() override {
        ui::ImageSource::setCurrent(nullptr);
        ui::TextMeasurer::setCurrent(nullptr);
    }

    // Gives "" both for no accessory view and for a view without an image. A test that has to tell
    // these apart asks accessoryView() itself.
    static std::string accessoryName(const ZPMessageComposeLozengeView& lozenge) {
        const auto& view = lozenge.accessoryView();
        return view && view->image() ? view->image()->name : "";
    }

    ui::TestDriver driver_;
};

// A missing name and an empty one are treated alike: the address takes the name's place, in the
// title and in the recipient info, while email() stays the plain address.
TEST_F(LozengeTest, ShowsTheNameOrElseTheAddressAndKeepsBoth) {
    struct Case {
        std::optional<std::string> text;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, "ann@pellam.test"},
        {"", "ann@pellam.test"},
        {"Ann Lee", "Ann Lee"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        ZPMessageComposeLozengeView lozenge({0, 0, 0, 26}, "ann@pellam.test", c.text, nullptr);
        EXPECT_EQ(lozenge.currentTitle(), c.shown);
        EXPECT_EQ(lozenge.recipientInfo(), ZPRecipientInfo(c.shown, "ann@pellam.test"));
        EXPECT_EQ(lozenge.email(), "ann@pellam.test");
    }
    // The constructor call that passes no text falls back to the address in the same way.
    ZPMessageComposeLozengeView noText({0, 0, 0, 26}, "bo@pellam.test", nullptr);
    EXPECT_EQ(noText.currentTitle(), "bo@pellam.test");
}

// The title's width within 160 points, cut in the middle, plus 20; an
// accessory adds its width less the 7 points it overlaps. Origin and height
// stay as given.
TEST_F(LozengeTest, TakesTheTitlesWidthUpTo160PointsPlusTheAccessory) {
    const std::string longName(40, 'm');  // 260 points uncut
    struct Case {
        const char* what;
        std::string text;
        bool accessory;
        double width;
    };
    // The long name is 40 x 6.5 = 260 points, over the limit of 160. With the ellipsis 24
    // characters fit, 24 x 6.5 = 156, while a 25th would make 162.5. The four widths come to 66,
    // 83, 176 and 193.
    const Case cases[] = {
        {"short", "Ann Lee", false, 46 + 20},  // 7 x 6.5 = 45.5, rounded up
        {"short with accessory", "Ann Lee", true, 46 + 20 + kAccessoryWidth - 7},
        {"long", longName, false, 156 + 20},  // 23 letters and the ellipsis
        {"long with accessory", longName, true, 156 + 20 + kAccessoryWidth - 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The factory brings the plus image, and the constructor with a null image gives the bare
        // lozenge. Both are handed a width of 300, which no case expects, so a lozenge that kept
        // its given width would fail.
        auto lozenge = c.accessory ? ZPMessageComposeLozengeView::lozengeForUnknownContactWithFrame(
                                         {5, 7, 300, 26}, "x@pellam.test", c.text)
                                   : std::make_shared<ZPMessageComposeLozengeView>(
                                         ui::Rect{5, 7, 300, 26}, "x@pellam.test", c.text, nullptr);
        EXPECT_EQ(lozenge->frame(), (ui::Rect{5, 7, c.width, 26}));
        // The bounds follow from the 160-point limit: 160 + 20 = 180 when bare, and 180 - 7 = 173
        // plus the accessory's own width otherwise.
        EXPECT_LE(lozenge->frame().size.width, c.accessory ? 173 + kAccessoryWidth : 180);
        if (c.accessory) {
            // Flush with the right end, over the last 7 points of padding.
            EXPECT_EQ(lozenge->accessoryView()->frame(),
                      (ui::Rect{c.width - kAccessoryWidth, 0, kAccessoryWidth, 26}));
            // As a subview the accessory is placed in the lozenge's own coordinates, so the
            // lozenge's origin of 5, 7 does not appear in the frame above.
            EXPECT_EQ(lozenge->accessoryView()->superview(), lozenge.get());
            // The right inset is the whole accessory width, which keeps the title clear of the
            // image. For "Ann Lee" this leaves 83 - 7 - 24 = 52 points for a title of 46.
            EXPECT_EQ(lozenge->titleEdgeInsets(), (ui::EdgeInsets{0, 7, 0, kAccessoryWidth}));
        } else {
            EXPECT_EQ(lozenge->accessoryView(), nullptr);
            EXPECT_EQ(lozenge->titleEdgeInsets(), (ui::EdgeInsets{0, 9, 0, 0}));
        }
        // The whole name stays the title; the label cuts it in the middle.
        EXPECT_EQ(lozenge->currentTitle(), c.text);
        EXPECT_EQ(lozenge->titleLabel().lineBreakMode(), ui::LineBreakMode::TruncatingMiddle);
    }
}

TEST_F(LozengeTest, TitleAndBackgroundsFollowTheState) {
    auto lozenge = ZPMessageComposeLozengeView::lozengeForExistingContactWithFrame({0, 0, 0, 26},
                                                                                   "a@pellam.test", "Ann");
    EXPECT_EQ(lozenge->titleLabel().font(), (ui::Font{"HelveticaNeue", 13}));
    EXPECT_EQ(lozenge->contentHorizontalAlignment(), ui::ContentHorizontalAlignment::Left);
    EXPECT_EQ(lozenge->titleLabel().textAlignment(), ui::TextAlignment::Left);

    struct Case {
        unsigned state;
        ui::Color title;
        const char* background;
        double leftCap;
    };
    // The left cap is half the image width in whole points: 29 / 2 gives 14 and 30 / 2 gives 15.
    // With one stretching column the right cap is 14 in both, as 14 + 1 + 14 = 29 and 15 + 1 + 14
    // = 30.
    const Case cases[] = {
        {ui::ControlStateNormal, ui::Color::rgba8(17, 17, 17), kLozengeDefaultBackgroundImageName, 14},
        {ui::ControlStateHighlighted, ui::Color::white(), kLozengeSelectedBackgroundImageName, 15},
        {ui::ControlStateSelected, ui::Color::white(), kLozengeSelectedBackgroundImageName, 15},
    };
    for (const auto& c : cases) {
        // The state is part of the trace because highlighted and selected share one background
        // name.
        SCOPED_TRACE(c.background + std::to_string(c.state));
        EXPECT_EQ(lozenge->titleColorForState(c.state), c.title);
        const auto background = lozenge->backgroundImageForState(c.state);
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->name, c.background);
        // Only the column after the left half stretches: the round ends keep
        // their shape at any width.
        EXPECT_EQ(background->capInsets.left, c.leftCap);
        EXPECT_EQ(background->capInsets.right, background->size.width - c.leftCap - 1);
        EXPECT_EQ(background->capInsets.top, 0);
        EXPECT_EQ(background->capInsets.bottom, 0);
    }
}

TEST_F(LozengeTest, PressingSwapsTheArrowAndThePlusForTheirSelectedLook) {
    using Factory = std::shared_ptr<ZPMessageComposeLozengeView> (*)(const ui::Rect&, const std::string&,
                                                                     const std::optional<std::string>&);
    // Both factories have the same signature, so one loop can run the same press on the arrow and
    // on the plus.
    struct Case {
        Factory make;
        const char* plain;
        const char* selected;
    };
    const Case cases[] = {
        {&ZPMessageComposeLozengeView::lozengeForExistingContactWithFrame, kLozengeArrowImageName,
         kLozengeArrowSelectedImageName},
        {&ZPMessageComposeLozengeView::lozengeForUnknownContactWithFrame, kLozengePlusImageName,
         kLozengePlusSelectedImageName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 100});
        // The given width of 0 is replaced: "Ann" is 19.5 points, rounded up to 20, so the lozenge
        // is 20 + 20 + 17 = 57 wide and fits well inside the root.
        auto lozenge = c.make({10, 10, 0, 26}, "a@pellam.test", "Ann");
        root->addSubview(lozenge);
        int taps = 0;
        lozenge->addTarget(nullptr, "tap", ui::ControlEventTouchUpInside, [&](ui::Control&) { ++taps; });
        EXPECT_EQ(accessoryName(*lozenge), c.plain);

        // Read from the frame after layout, since the centre of the zero-width frame passed in
        // would lie on the left edge. The root has its origin at 0, 0, so the point needs no
        // conversion.
        const ui::Point centre = lozenge->frame().center();
        driver_.touchDown(*root, centre);
        EXPECT_TRUE(lozenge->isHighlighted());
        EXPECT_EQ(accessoryName(*lozenge), c.selected);
        EXPECT_EQ(lozenge->currentBackgroundImage()->name, kLozengeSelectedBackgroundImageName);
        driver_.touchUp(*root, centre);
        EXPECT_FALSE(lozenge->isHighlighted());
        EXPECT_EQ(accessoryName(*lozenge), c.plain);
        // One press and release inside is one tap, so swapping the images does not disturb the
        // control's own events.
        EXPECT_EQ(taps, 1);

        // Asked twice either way, it stays put.
        lozenge->setHighlighted(true);
        lozenge->setHighlighted(true);
        EXPECT_EQ(accessoryName(*lozenge), c.selected);
        lozenge->setHighlighted(false);
        lozenge->setHighlighted(false);
        EXPECT_EQ(accessoryName(*lozenge), c.plain);
    }
}

TEST_F(LozengeTest, OtherAccessoriesAndNoneStayAsTheyAre) {
    // This image is neither the arrow nor the plus, so highlighting has no selected look to swap
    // in and must leave it alone. The lozenge is 20 for the title, 20 for padding and 31 - 7 for
    // the image, 64 in all.
    ZPMessageComposeLozengeView other({0, 0, 0, 26}, "a@pellam.test", "Ann",
                                      ui::Image::imageNamed("icn-other"));
    other.setHighlighted(true);
    EXPECT_EQ(accessoryName(other), "icn-other");
    EXPECT_TRUE(other.isHighlighted());
    // Its own width counts like any accessory's.
    EXPECT_EQ(other.frame().size.width, 20 + 20 + 31 - 7);

    ZPMessageComposeLozengeView plain({0, 0, 0, 26}, "a@pellam.test", "Ann", nullptr);
    // Highlighting has to work with no accessory view to change, and must not create one.
    plain.setHighlighted(true);
    EXPECT_TRUE(plain.isHighlighted());
    EXPECT_EQ(plain.accessoryView(), nullptr);
}

}  // namespace
}  // namespace pellam
