/*
 * Checks how toolbars and navigation bars lay out, describe and paint themselves, comparing
 * frames, JSON dumps, images and colours with exact values. The usual path is to build a bar, give
 * it items, images or a tint, run a layout pass and read the result back. Two kinds of state
 * outlive a single bar: the global appearance records, consulted when a bar has no image of its
 * own, and the shared application's orientation, which decides the bar height and the image shown.
 * Tests that turn the phone sideways turn it upright again before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ControllerTestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Toolbar.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Adds nothing to its base, which supplies the window, the driver and controller() used below.
class BarTest : public ControllerTest {};

// With the fixed measurer a four-letter title in the items' bold 12 pt
// font is 24 wide, and a bordered item adds 10 on each side: 44 x 30.
TEST_F(BarTest, ToolbarItemsGoLeftToRightWithSpacesSharingWhatIsLeft) {
    struct Case {
        const char* what;
        std::vector<BarButtonItemPtr> items;
        double height;
        std::vector<Rect> frames;  // of the items that have views, in order
    };
    const auto edit = [] { return BarButtonItem::withSystemItem(BarButtonSystemItem::Edit); };
    const auto done = [] { return BarButtonItem::withSystemItem(BarButtonSystemItem::Done); };
    const auto custom = [] {
        return BarButtonItem::withCustomView(std::make_shared<View>(Rect{0, 0, 32, 32}));
    };
    // One shared item stands for every flexible space, and the first case lists it twice. Layout
    // therefore has to count places in the list, not distinct items.
    const auto& flex = BarButtonItem::flexibleSpace();
    // Items start 12 from the left edge and end 12 from the right. Two flexible spaces around a 44
    // wide item share 320 - 24 - 44 = 252, so each takes 126 and the item starts at 12 + 126 =
    // 138. Neighbours stand 10 apart, 12 + 44 + 10 = 66, while a fixed space of 20 gives 12 + 44 +
    // 20 = 76 with no 10 added. Vertically an item is centred: (44 - 30) / 2 = 7, or 15 in a bar
    // 60 high.
    const Case cases[] = {
        {"centred between two flexible spaces", {flex, edit(), flex}, 44, {{138, 7, 44, 30}}},
        {"at both ends", {edit(), flex, done()}, 44, {{12, 7, 44, 30}, {264, 7, 44, 30}}},
        {"a negative fixed space pulls an item towards the edge",
         {BarButtonItem::fixedSpace(-10), edit(), flex, done()},
         44,
         {{2, 7, 44, 30}, {264, 7, 44, 30}}},
        {"neighbours keep a gap", {edit(), done()}, 44, {{12, 7, 44, 30}, {66, 7, 44, 30}}},
        {"a fixed space replaces the gap",
         {edit(), BarButtonItem::fixedSpace(20), done()},
         44,
         {{12, 7, 44, 30}, {76, 7, 44, 30}}},
        {"a custom view keeps its size", {flex, custom()}, 44, {{276, 6, 32, 32}}},
        {"a taller toolbar centres its items", {edit()}, 60, {{12, 15, 44, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, c.height});
        toolbar->setItems(c.items);
        toolbar->layoutIfNeeded();
        std::vector<Rect> frames;
        // Spaces have no view, so viewForItem gives null for them and they are skipped. Frames are
        // gathered in the order of the items, not sorted by position.
        for (const auto& item : c.items) {
            if (View* v = toolbar->viewForItem(*item)) frames.push_back(v->frame());
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST_F(BarTest, AnItemsViewSendsItsActionOnlyWhileEnabled) {
    int sent = 0;
    auto item = BarButtonItem::withTitle("Send", BarButtonItemStyle::Done, [&](BarButtonItem&) { ++sent; });
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
    toolbar->setItems({item});
    window->addSubview(toolbar);
    driver.drain();
    driver.tap(*toolbar->viewForItem(*item));
    EXPECT_EQ(sent, 1);

    item->setEnabled(false);
    // The view is asked for again after the change, so the test holds whether the toolbar keeps
    // the item's view or builds another.
    driver.tap(*toolbar->viewForItem(*item));
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(static_cast<Control*>(toolbar->viewForItem(*item))->isEnabled());
    // The comparison is of the whole object, so the keys count too: "enabled" is written for this
    // disabled item, while the enabled items in the next test must not have it.
    EXPECT_EQ(TestDriver::dump(*toolbar)["items"][0],
              (nlohmann::json{{"kind", "title"}, {"title", "Send"}, {"style", 2}, {"enabled", false}}));
}

TEST_F(BarTest, ItemsDescribeThemselvesByKind) {
    auto image = BarButtonItem::withImage(Image::imageNamed("icn-cancel"), BarButtonItemStyle::Plain);
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
    toolbar->setItems({BarButtonItem::withSystemItem(BarButtonSystemItem::Cancel),
                       BarButtonItem::flexibleSpace(), BarButtonItem::fixedSpace(-5), image,
                       BarButtonItem::withSystemItem(BarButtonSystemItem::Add)});
    const auto expected = R"([
        {"kind": "cancel", "title": "Cancel", "style": 1},
        {"kind": "flexibleSpace"},
        {"kind": "fixedSpace", "width": -5},
        {"kind": "image", "image": "icn-cancel", "style": 0},
        {"kind": "add", "title": "+", "style": 1}
    ])"_json;
    EXPECT_EQ(TestDriver::dump(*toolbar)["items"], expected);
    // Compares the returned handles, so both calls must give the very same item and not two that
    // look alike.
    EXPECT_EQ(BarButtonItem::flexibleSpace(), BarButtonItem::flexibleSpace()) << "one shared flexible space";
}

TEST_F(BarTest, AToolbarFitsToTheBarHeightOfTheMomentAndKeepsItsWidth) {
    // Starts 60 high and away from the origin, so the checks show that only the height changes and
    // that x, y and width stay as they were.
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 400, 300, 60});
    toolbar->setClipsToBounds(true);
    toolbar->sizeToFit();
    EXPECT_EQ(toolbar->frame(), (Rect{0, 400, 300, 44}));
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    toolbar->sizeToFit();
    EXPECT_EQ(toolbar->frame(), (Rect{0, 400, 300, 32})) << "a phone's bars are thinner sideways";
    EXPECT_TRUE(toolbar->clipsToBounds());
    // The orientation belongs to the shared application and not to this toolbar, so left sideways
    // it could change bar heights and images in tests that run later.
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
}

TEST_F(BarTest, BackgroundAndShadowImagesFollowThePositionTheBarStandsIn) {
    toolbarAppearance().backgroundImages[{ToolbarPosition::Any, BarMetrics::Default}] =
        Image::imageNamed("bg-toolbar");
    toolbarAppearance().shadowImages[ToolbarPosition::Any] = Image::imageNamed("shadow-any");
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
    // Reads the toolbar's position at each call, so the same helper gives a different answer once
    // setPosition has run.
    const auto background = [&] {
        const auto image =
            toolbar->backgroundImageForToolbarPosition(toolbar->position(), BarMetrics::Default);
        return image ? image->name : "";
    };
    EXPECT_EQ(background(), "bg-toolbar") << "from the global record";
    toolbar->setBackgroundImage(Image::imageNamed("bottom"), ToolbarPosition::Bottom, BarMetrics::Default);
    EXPECT_EQ(background(), "bg-toolbar") << "a toolbar on its own stands anywhere";
    // Only now does the image set for Bottom apply. At Bottom the toolbar's own image wins over
    // the global one, which is recorded under Any.
    toolbar->setPosition(ToolbarPosition::Bottom);
    EXPECT_EQ(background(), "bottom");
    EXPECT_EQ(toolbar->shadowImageForToolbarPosition(ToolbarPosition::Bottom)->name, "shadow-any");
    toolbar->setShadowImage(Image::imageNamed("shadow-bottom"), ToolbarPosition::Bottom);
    EXPECT_EQ(toolbar->shadowImageForToolbarPosition(ToolbarPosition::Bottom)->name, "shadow-bottom");
    // An image set for Bottom does not leak to Top, which still falls back to the global record
    // for Any.
    EXPECT_EQ(toolbar->shadowImageForToolbarPosition(ToolbarPosition::Top)->name, "shadow-any");

    auto nav = std::make_shared<NavigationController>(controller("a"));
    EXPECT_EQ(nav->toolbar().position(), ToolbarPosition::Bottom)
        << "a navigation controller's toolbar is at the bottom";
}

// A phone held sideways has thinner bars; one given no image of their own
// for that shows the upright bar's image rather than none at all.
TEST_F(BarTest, AThinBarWithoutItsOwnImageShowsTheDefaultOne) {
    navigationBarAppearance().backgroundImages[BarMetrics::Default] = Image::imageNamed("headerbg");
    toolbarAppearance().backgroundImages[{ToolbarPosition::Any, BarMetrics::Default}] =
        Image::imageNamed("bg-toolbar");
    auto navigationBar = std::make_shared<NavigationBar>(Rect{0, 0, 568, 32});
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 568, 32});
    const auto shown = [](const ImagePtr& image) { return image ? image->name : ""; };

    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(shown(navigationBar->shownBackgroundImage()), "headerbg");
    EXPECT_EQ(shown(toolbar->shownBackgroundImage()), "bg-toolbar");
    // The fallback lives in shownBackgroundImage alone. The plain getter reports just what was set
    // for the metrics asked about, so a caller can tell a borrowed image from a bar's own.
    EXPECT_FALSE(navigationBar->backgroundImageForBarMetrics(BarMetrics::LandscapePhone))
        << "what was set for the thin bar is still nothing";
    toolbar->layoutIfNeeded();
    EXPECT_EQ(toolbar->backgroundColor(), Color::clear()) << "the image is the bar's whole look";
    EXPECT_EQ(TestDriver::dump(*navigationBar)["backgroundImage"], "headerbg");

    navigationBar->setBackgroundImage(Image::imageNamed("headerbg-thin"), BarMetrics::LandscapePhone);
    toolbar->setBackgroundImage(Image::imageNamed("toolbar-thin"), ToolbarPosition::Any,
                                BarMetrics::LandscapePhone);
    EXPECT_EQ(shown(navigationBar->shownBackgroundImage()), "headerbg-thin");
    EXPECT_EQ(shown(toolbar->shownBackgroundImage()), "toolbar-thin");

    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_EQ(shown(navigationBar->shownBackgroundImage()), "headerbg");
    EXPECT_EQ(shown(toolbar->shownBackgroundImage()), "bg-toolbar");
    // The toolbar still holds its own image for the thin bar here, yet upright it shows nothing: a
    // thin bar borrows the default image, but an upright one does not borrow the thin bar's.
    resetBarAppearance();
    EXPECT_EQ(shown(toolbar->shownBackgroundImage()), "") << "nothing set, nothing shown";
}

// The back item of a bar with a light image and a tint: its frame takes
// the tint, a shade darker, so its title reads whatever the image is; a
// bar without a tint keeps the light wash and the white title.
TEST_F(BarTest, ABorderedItemOnATintedBarIsFilledWithTheTint) {
    // Relative luminance as WCAG defines it: each sRGB channel is made linear first, then
    // weighted, giving 0 for black and 1 for white.
    const auto luminance = [](const Color& c) {
        const auto linear = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    // The WCAG contrast ratio, from 1 for equal colours to 21 for black on white. Taking the
    // larger luminance first makes the order of the arguments irrelevant.
    const auto contrast = [&](const Color& a, const Color& b) {
        const double la = luminance(a);
        const double lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    struct Case {
        const char* what;
        std::optional<Color> tint;
        Color title;
    };
    // The mid grey has a luminance of about 0.24, so white on the bare tint reaches only 1.05 /
    // 0.29, about 3.6. To reach 4.5 the fill has to drop to about 0.183 or below, which is why it
    // must be darker than the bar. On the pale tint, at about 0.79, white would reach about 1.2,
    // so the title turns dark instead.
    const Case cases[] = {
        {"a mid grey tint", Color::rgba8(126, 136, 140), Color::white()},
        {"a pale tint", Color::rgba8(230, 230, 236), Color::rgba8(34, 34, 34)},
        {"no tint", std::nullopt, Color::white()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bar = std::make_shared<NavigationBar>(Rect{0, 0, 320, 44});
        bar->setTintColor(c.tint);
        bar->pushNavigationItem(std::make_shared<NavigationItem>("Inbox (1)"), false);
        // The second push puts the first item behind the top one, and it is that item's title the
        // back button carries.
        bar->pushNavigationItem(std::make_shared<NavigationItem>("Saturday climbing"), false);
        bar->layoutIfNeeded();
        auto* back = dynamic_cast<Button*>(bar->backButton());
        // Stops the whole test rather than this case, since the lines below use the pointer.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->currentTitle(), "Inbox (1)");
        EXPECT_EQ(back->titleColorForState(ControlStateNormal), c.title);
        // A button with no background colour counts as clear, so a missing fill fails the alpha
        // check instead of reading an empty optional.
        const Color fill = back->backgroundColor().value_or(Color::clear());
        if (c.tint) {
            EXPECT_EQ(fill.alpha, 1);
            EXPECT_LT(luminance(fill), luminance(*c.tint)) << "a shade darker than the bar";
            EXPECT_GE(contrast(c.title, fill), 4.5);
        } else {
            EXPECT_EQ(fill, Color::gray(1, 0.12));
        }
        // The fill follows the bar's tint when it changes, once laid out.
        bar->setTintColor(Color::black());
        bar->layoutIfNeeded();
        // The pointer taken before the tint changed is used again, so the bar has to restyle its
        // back button in place and not replace it. Black has no darker shade, so fill and tint are
        // equal here.
        EXPECT_EQ(back->backgroundColor(), Color::black());
        EXPECT_EQ(back->titleColorForState(ControlStateNormal), Color::white());
    }
}

TEST_F(BarTest, ABackgroundImageIsTheToolbarsWholeLookSoAClearOneLetsWhatIsBehindShow) {
    auto toolbar = std::make_shared<Toolbar>(Rect{0, 0, 320, 44});
    toolbar->layoutIfNeeded();
    EXPECT_NE(toolbar->backgroundColor(), Color::clear()) << "the bar's own colour without one";
    auto clear = std::make_shared<Image>();
    clear->name = "clear";
    clear->size = {1, 1};
    toolbar->setBackgroundImage(clear, ToolbarPosition::Any, BarMetrics::Default);
    // The first pass has already settled the layout, so another is asked for outright; otherwise
    // layoutIfNeeded might have nothing to do.
    toolbar->setNeedsLayout();
    toolbar->layoutIfNeeded();
    EXPECT_EQ(toolbar->backgroundColor(), Color::clear());
}

}  // namespace
