/*
 * Exercises a button from touch to screen: the image and title each control state picks, the
 * events a touch sends, where image and title are placed, and what the dump reports. The touch
 * tests share a screen whose root window holds one button; the driver sends touches to it, the
 * button turns them into control events, and the registered actions append names to a list that is
 * compared in full. Tracking and layout run from parameter tables. The last test expects a debug
 * build to stop when a control is used off its own thread.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// The layout cases count on the default size of 20 x 20; only a test about sizes needs to pass
// another.
ImagePtr image(const std::string& name, Size size = {20, 20}) {
    return std::make_shared<Image>(Image{name, size, 2, {}, nullptr});
}

// Gives a missing image a printable name, so a failed comparison shows "(none)" instead of
// dereferencing null.
std::string nameOf(const ImagePtr& i) {
    return i ? i->name : "(none)";
}

// A screen with one button and a log of the events its actions saw.
struct ButtonScreen {
    // The actions capture this and the screen is also their target, so it must stay where it was
    // built: a copy or a move would leave them writing to the old object. The event name is copied
    // into a string of its own by an init capture, because C++17 does not let a lambda capture a
    // structured binding directly.
    ButtonScreen() {
        root->addSubview(button);
        for (auto [event, name] :
             std::vector<std::pair<ControlEvent, const char*>>{{ControlEventTouchDown, "down"},
                                                               {ControlEventTouchUpInside, "upInside"},
                                                               {ControlEventTouchUpOutside, "upOutside"},
                                                               {ControlEventTouchCancel, "cancel"}}) {
            button->addTarget(this, name, event,
                              [this, name = std::string(name)](Control&) { events.push_back(name); });
        }
    }
    // Declared before root because members are initialised in order of declaration, and root is
    // built with this log.
    std::vector<std::string> log;
    std::shared_ptr<TestWindow> root = make<TestWindow>("root", log, Rect{0, 0, 320, 480});
    std::shared_ptr<Button> button = make<Button>(Rect{100, 100, 44, 44});
    std::vector<std::string> events;
    TestDriver driver;
};

TEST(Button, StateImagesFallBackToSelectedThenNormal) {
    Button b;
    b.setImage(image("normal"), ControlStateNormal);
    b.setImage(image("pressed"), ControlStateHighlighted);
    b.setImage(image("off"), ControlStateDisabled);
    b.setImage(image("chosen"), ControlStateSelected);
    b.setBackgroundImage(image("bg"), ControlStateNormal);
    b.setBackgroundImage(image("bg-chosen"), ControlStateSelected);
    // A state with an entry of its own uses it. Otherwise a state that includes Selected takes the
    // selected image, and anything else the normal one. So Selected with Highlighted gives
    // "chosen" and not "pressed", and Disabled with Highlighted gives "normal", although both of
    // its parts have images.
    const std::map<unsigned, std::pair<std::string, std::string>> expected{
        {ControlStateNormal, {"normal", "bg"}},
        {ControlStateHighlighted, {"pressed", "bg"}},
        {ControlStateDisabled, {"off", "bg"}},
        {ControlStateSelected, {"chosen", "bg-chosen"}},
        {ControlStateSelected | ControlStateHighlighted, {"chosen", "bg-chosen"}},
        {ControlStateDisabled | ControlStateHighlighted, {"normal", "bg"}},
    };
    for (const auto& [state, names] : expected) {
        EXPECT_EQ(nameOf(b.imageForState(state)), names.first) << "state " << state;
        EXPECT_EQ(nameOf(b.backgroundImageForState(state)), names.second) << "state " << state;
    }
    // Setting null takes the entry away, so the lookup falls back again instead of returning an
    // empty image.
    b.setImage(nullptr, ControlStateHighlighted);
    EXPECT_EQ(nameOf(b.imageForState(ControlStateHighlighted)), "normal");
}

TEST(Button, ShowsTheCurrentStateInItsViews) {
    ButtonScreen s;
    auto& b = *s.button;
    b.setImage(image("icn-backarrow"), ControlStateNormal);
    b.setImage(image("icn-backarrow-pressed"), ControlStateHighlighted);
    b.setImage(image("icn-backarrow-off"), ControlStateDisabled);
    b.setTitle("Back", ControlStateNormal);
    b.setTitleColor(Color::rgba8(103, 0, 138), ControlStateNormal);
    b.setTitleColor(Color::rgba8(183, 183, 190), ControlStateDisabled);

    // The button covers 100 to 144 both ways, so this point is inside it. The touch goes to the
    // root, which means hit testing has to find the button.
    s.driver.touchDown(*s.root, {120, 120});
    EXPECT_TRUE(b.isHighlighted());
    EXPECT_EQ(nameOf(b.imageView().image()), "icn-backarrow-pressed");
    s.driver.touchUp(*s.root, {120, 120});
    EXPECT_FALSE(b.isHighlighted());
    EXPECT_EQ(nameOf(b.imageView().image()), "icn-backarrow");
    EXPECT_EQ(b.titleLabel().textColor(), Color::rgba8(103, 0, 138));

    // No layout is asked for before the checks, so changing the state has to refresh the image,
    // its alpha and the title colour by itself.
    b.setEnabled(false);
    EXPECT_EQ(nameOf(b.imageView().image()), "icn-backarrow-off");
    EXPECT_EQ(b.imageView().alpha(), 1) << "its own disabled image shows as drawn";
    EXPECT_EQ(b.titleLabel().textColor(), Color::rgba8(183, 183, 190));
    // No title was set for Disabled, so the text falls back to the normal one while the colour
    // uses its own disabled entry.
    EXPECT_EQ(b.titleLabel().text(), "Back");
}

TEST(Button, ADisabledButtonWithoutItsOwnImagesShowsTheUsualOnesFaded) {
    ButtonScreen s;
    auto& b = *s.button;
    b.setImage(image("generic-icn-delete"), ControlStateNormal);
    b.setBackgroundImage(image("generic-button-bg-left"), ControlStateNormal);
    b.setEnabled(false);
    EXPECT_EQ(nameOf(b.imageView().image()), "generic-icn-delete");
    // Fading makes up for a missing disabled image, and image and background each get it because
    // neither has one. The test above is the other half of the rule: an image made for Disabled
    // keeps an alpha of 1.
    EXPECT_EQ(b.imageView().alpha(), Button::kDisabledImageAlpha);
    EXPECT_EQ(b.backgroundView().alpha(), Button::kDisabledImageAlpha);
    b.setEnabled(true);
    EXPECT_EQ(b.imageView().alpha(), 1);
    EXPECT_EQ(b.backgroundView().alpha(), 1);
}

TEST(Button, ATapSendsDownAndUpInsideOnceEach) {
    ButtonScreen s;
    // Adding the same pair again must not make it fire twice.
    s.button->addTarget(&s, "upInside", ControlEventTouchUpInside,
                        [&](Control&) { s.events.push_back("upInside"); });
    // tap returns the view that took the touch: the button here, but the root when the button is
    // disabled.
    EXPECT_EQ(s.driver.tap(*s.button), s.button.get());
    EXPECT_EQ(s.events, (std::vector<std::string>{"down", "upInside"}));
    // The touches stop at the button.
    for (const auto& entry : s.log) {
        EXPECT_TRUE(entry.find("began") == std::string::npos && entry.find("ended") == std::string::npos)
            << entry;
    }
}

// moveTo is where the finger moves to and also where it lifts.
struct TrackingCase {
    const char* name;
    Point moveTo;
    bool highlightedAfterMove;
    std::vector<std::string> events;
};

class ButtonTracking : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(ButtonTracking, TheEndDecidesInsideOrOutside) {
    const auto& c = GetParam();
    ButtonScreen s;
    // Starts at the button's centre, so each case differs only in where the finger goes next.
    s.driver.touchDown(*s.root, {122, 122});
    s.driver.touchMove(*s.root, c.moveTo);
    EXPECT_EQ(s.button->isHighlighted(), c.highlightedAfterMove);
    s.driver.touchUp(*s.root, c.moveTo);
    EXPECT_EQ(s.events, c.events);
    EXPECT_FALSE(s.button->isHighlighted());
}

// The button's right edge is at 144. A finger at 200 is 56 past it and still counts as inside,
// while 300, 400 is 156 to the right and 256 below, which drops the highlight and ends as an up
// outside. The last argument names each case; GoogleTest needs these names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Button, ButtonTracking,
    ::testing::Values(TrackingCase{"StaysInside", {130, 130}, true, {"down", "upInside"}},
                      // The platform's slop: a little outside still counts.
                      TrackingCase{"SlightlyOutside", {200, 122}, true, {"down", "upInside"}},
                      TrackingCase{"FarOutside", {300, 400}, false, {"down", "upOutside"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Button, ACancelledTouchSendsCancelAndNoUp) {
    ButtonScreen s;
    s.driver.touchDown(*s.root, {120, 120});
    s.driver.touchCancel(*s.root);
    // The list is compared in full, so an up event of either kind after the cancel would fail.
    EXPECT_EQ(s.events, (std::vector<std::string>{"down", "cancel"}));
    EXPECT_FALSE(s.button->isHighlighted());
}

TEST(Button, ADisabledButtonLetsTheTapThroughAndSendsNothing) {
    ButtonScreen s;
    s.button->setEnabled(false);
    EXPECT_EQ(s.driver.tap(*s.button), s.root.get());
    EXPECT_TRUE(s.events.empty());
}

TEST(Button, RemovedTargetsAreNotCalledAndActionsSeeTheSendersValue) {
    ButtonScreen s;
    // The mask covers all events, but target and name must match as well, so only "down" goes and
    // "upInside" still fires.
    s.button->removeTarget(&s, "down", ControlEventAllEvents);
    s.button->setUserData(std::pair<int, int>{2, 7});
    std::pair<int, int> seen{};
    s.button->addTarget(nullptr, "row", ControlEventTouchUpInside, [&](Control& sender) {
        // any_cast by value throws unless the stored type is exactly this pair, so setUserData
        // must be given the same type that is read here.
        seen = std::any_cast<std::pair<int, int>>(static_cast<Button&>(sender).userData());
    });
    s.driver.tap(*s.button);
    EXPECT_EQ(s.events, (std::vector<std::string>{"upInside"}));
    EXPECT_EQ(seen, (std::pair<int, int>{2, 7}));
}

TEST(Button, AnOverriddenSetHighlightedSeesEveryChange) {
    struct Tracking : Button {
        using Button::Button;
        // Passes the call on to the base; without that the button would record the change here but
        // never become highlighted.
        void setHighlighted(bool on) override {
            calls.push_back(on);
            Button::setHighlighted(on);
        }
        std::vector<bool> calls;
    };
    std::vector<std::string> log;
    auto root = make<TestWindow>("root", log, Rect{0, 0, 320, 480});
    auto button = make<Tracking>(Rect{0, 0, 44, 44});
    root->addSubview(button);
    TestDriver driver;
    driver.tap(*button);
    // The exact list also rules out repeated calls: one tap switches the highlight on once and off
    // once.
    EXPECT_EQ(button->calls, (std::vector<bool>{true, false}));
}

struct LayoutCase {
    const char* name;
    EdgeInsets content;
    EdgeInsets title;
    ContentHorizontalAlignment alignment;
    Rect imageFrame;
    Rect titleFrame;
};

class ButtonLayout : public ::testing::TestWithParam<LayoutCase> {};

// Image and title are placed as one group, 20 + 15 = 35 wide, within the content insets, and each
// is then centred vertically by its own height: (44 - 20) / 2 = 12 and (44 - 18) / 2 = 13. The
// background ignores the insets and fills the bounds.
TEST_P(ButtonLayout, PlacesImageAndTitleSideBySide) {
    const auto& c = GetParam();
    // Image 20 x 20; the title "Go" at 15 points is 15 x 18 with the fake.
    auto b = make<Button>(Rect{0, 0, 100, 44});
    b->setImage(image("icn"), ControlStateNormal);
    b->setTitle("Go", ControlStateNormal);
    b->setContentEdgeInsets(c.content);
    b->setTitleEdgeInsets(c.title);
    b->setContentHorizontalAlignment(c.alignment);
    b->layoutIfNeeded();
    expectRectNear(b->imageView().frame(), c.imageFrame);
    expectRectNear(b->titleLabel().frame(), c.titleFrame);
    expectRectNear(b->backgroundView().frame(), b->bounds());
}

// Insets run top, left, bottom, right. Centred, the group starts at (100 - 35) / 2 = 32.5; a left
// content inset of 7 makes that 7 + (93 - 35) / 2 = 36. A left title inset of 10 moves the title
// by only 5, from 52.5 to 57.5, because the title is centred in the space that remains. Aligned
// right, the group starts at 100 - 35 = 65.
INSTANTIATE_TEST_SUITE_P(
    Button, ButtonLayout,
    ::testing::Values(
        LayoutCase{
            "Centred", {}, {}, ContentHorizontalAlignment::Center, {32.5, 12, 20, 20}, {52.5, 13, 15, 18}},
        LayoutCase{"ContentInsetLeft",
                   {0, 7, 0, 0},
                   {},
                   ContentHorizontalAlignment::Center,
                   {36, 12, 20, 20},
                   {56, 13, 15, 18}},
        LayoutCase{"TitleInsetMovesOnlyTheTitle",
                   {},
                   {0, 10, 0, 0},
                   ContentHorizontalAlignment::Center,
                   {32.5, 12, 20, 20},
                   {57.5, 13, 15, 18}},
        LayoutCase{
            "Left", {0, 7, 0, 0}, {}, ContentHorizontalAlignment::Left, {7, 12, 20, 20}, {27, 13, 15, 18}},
        LayoutCase{"Right", {}, {}, ContentHorizontalAlignment::Right, {65, 12, 20, 20}, {85, 13, 15, 18}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Button, SizeToFitTakesImageTitleAndContentInsets) {
    auto b = make<Button>(Rect{10, 10, 0, 0});
    b->setTitle("Settings", ControlStateNormal);
    b->titleLabel().setFont(Font::boldSystemFontOfSize(13));
    b->setContentEdgeInsets({0, 7, 0, 0});
    b->sizeToFit();
    // Eight characters at 6.5 each, plus the inset; 15.6 rounds up to 16.
    EXPECT_EQ(b->frame(), (Rect{10, 10, 59, 16}));
    b->setBackgroundImage(image("generic-button-bg-right", {9, 44}), ControlStateNormal);
    b->sizeToFit();
    // The background image sets a minimum and adds nothing: its height of 44 beats 16, while its
    // width of 9 loses to 59. The origin stays at 10, 10 both times.
    EXPECT_EQ(b->frame(), (Rect{10, 10, 59, 44}));
}

TEST(Button, DumpShowsStateImagesTitlesAndState) {
    auto b = make<Button>(Rect{0, 0, 44, 44});
    b->setImage(image("icn-cancel"), ControlStateNormal);
    b->setImage(image("icn-cancel-off"), ControlStateDisabled);
    b->setTitle("Cancel", ControlStateNormal);
    b->setEnabled(false);
    const auto j = TestDriver::dump(*b);
    EXPECT_EQ(j["class"], "Button");
    EXPECT_EQ(j["control"], (nlohmann::json{{"enabled", false}}));
    // Only states that were given an image or a title are listed; the fallbacks show up in
    // currentImage and currentTitle instead.
    EXPECT_EQ(j["images"], (nlohmann::json{{"normal", "icn-cancel"}, {"disabled", "icn-cancel-off"}}));
    EXPECT_EQ(j["titles"], (nlohmann::json{{"normal", "Cancel"}}));
    EXPECT_EQ(j["currentImage"], "icn-cancel-off");
    EXPECT_EQ(j["currentTitle"], "Cancel");
}

using ControlDeathTest = ::testing::Test;

TEST_F(ControlDeathTest, ActionsOffTheMainThreadStopTheProcess) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds leave the check out";
#else
    auto b = make<Button>(Rect{0, 0, 44, 44});
    // EXPECT_DEATH runs the statement in a child process and matches the pattern against what it
    // writes to stderr, so the test process itself survives. The join keeps the child waiting for
    // the thread; if the check did not fire, the child would carry on and the test would fail.
    EXPECT_DEATH(std::thread([&] { b->sendActionsForControlEvents(ControlEventTouchUpInside); }).join(),
                 "a control used on .*, but it belongs to");
    // Registering an action is held to the same thread rule as sending one. The action here is
    // empty because the process has to stop before it could matter.
    EXPECT_DEATH(std::thread([&] { b->addTarget(nullptr, "tap", ControlEventTouchUpInside, {}); }).join(),
                 "a control used on .*, but it belongs to");
#endif
}

}  // namespace
