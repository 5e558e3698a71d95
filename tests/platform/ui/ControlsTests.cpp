// Switches, page controls, spinners, labels and image views.
#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TestDriver.h"

using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Tests tell images apart by name and check layout by size; the remaining fields are the same for
// every image made here.
ImagePtr controlImage(const std::string& name, Size size) {
    return std::make_shared<Image>(Image{name, size, 2, {}, nullptr});
}

// The log is declared before the root window, which receives it on construction, so it is built
// first and destroyed last.
struct Screen {
    std::vector<std::string> log;
    std::shared_ptr<TestWindow> root = make<TestWindow>("root", log, Rect{0, 0, 320, 480});
    TestDriver driver;
};

TEST(Switch, ATapFlipsItAndSendsValueChangedOnce) {
    Screen s;
    auto toggle = make<Switch>(Rect{10, 10, 100, 100});
    s.root->addSubview(toggle);
    // The switch keeps its origin but replaces the 100 by 100 it was given with a size of its own.
    EXPECT_EQ(toggle->frame(), (Rect{10, 10, 51, 31}));
    // Records the state as seen inside the handler, so the values show that the switch has already
    // flipped when the event is sent, and the length shows one event per tap.
    std::vector<bool> seen;
    toggle->addTarget(nullptr, "changed", ControlEventValueChanged,
                      [&](Control& c) { seen.push_back(static_cast<Switch&>(c).isOn()); });
    s.driver.tap(*toggle);
    s.driver.tap(*toggle);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    // Set from code: nothing is sent.
    toggle->setOn(true, true);
    EXPECT_EQ(seen.size(), 2u);
    // A touch that leaves for good flips nothing.
    s.driver.touchDown(*s.root, {30, 20});
    // The touch begins inside the 51 by 31 switch and is lifted far outside it, so the switch
    // stays on as set from code above.
    s.driver.touchMove(*s.root, {300, 400});
    s.driver.touchUp(*s.root, {300, 400});
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(TestDriver::dump(*toggle)["on"], true);
}

TEST(PageControl, TapsOnEitherHalfStepThePageWithinItsBounds) {
    Screen s;
    auto pages = make<PageControl>(Rect{0, 400, 320, 36});
    s.root->addSubview(pages);
    pages->setNumberOfPages(3);
    int changes = 0;
    pages->addTarget(nullptr, "page", ControlEventValueChanged, [&](Control&) { ++changes; });
    struct Step {
        Point at;
        int page;
        // A running total and not the changes of one step, so it stays at 2 when a tap has no
        // effect.
        int changes;
    };
    // The control is 320 wide, so x 300 is in the right half and steps forward, while x 10 steps
    // back. Pages count from zero: with three of them the third tap finds page 2 already showing,
    // and neither the page nor the number of events moves.
    for (const Step& step :
         {Step{{300, 418}, 1, 1}, Step{{300, 418}, 2, 2}, Step{{300, 418}, 2, 2}, Step{{10, 418}, 1, 3}}) {
        s.driver.tap(*s.root, step.at);
        EXPECT_EQ(pages->currentPage(), step.page);
        EXPECT_EQ(changes, step.changes);
    }
    // A page beyond the end is held to the last one, here 2.
    pages->setCurrentPage(9);
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(TestDriver::dump(*pages)["currentPage"], 2);
    pages->setHidesForSinglePage(true);
    EXPECT_FALSE(pages->isHidden());
    pages->setNumberOfPages(1);
    EXPECT_TRUE(pages->isHidden());
    // Cutting the count to one pulls the current page back from 2 to 0, the only page left.
    EXPECT_EQ(pages->currentPage(), 0);
    EXPECT_EQ(PageControl::sizeForNumberOfPages(5), (Size{80, 36}));
}

TEST(ActivityIndicator, SpinsWhileAnimatingAndHidesWhenStopped) {
    Screen s;
    auto spinner = make<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    s.root->addSubview(spinner);
    EXPECT_EQ(spinner->frame().size, (Size{37, 37}));
    // Hidden before it has ever been started, because hiding when stopped is the default.
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_EQ(spinner->color(), Color::white());

    spinner->startAnimating();
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_FALSE(spinner->isHidden());
    // At one turn a second this is two whole turns and a quarter. Going past the first turn checks
    // that the animation repeats, and the angle starts again with each turn, which leaves pi / 2.
    s.driver.advance(2.25);
    // Still turning, a quarter of the way round.
    EXPECT_NEAR(std::get<double>(spinner->layer().presentationValueForKeyPath("transform.rotation")),
                std::numbers::pi / 2, 1e-6);
    EXPECT_EQ(TestDriver::dump(*spinner)["animating"], true);

    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    EXPECT_FALSE(spinner->layer().hasAnimations());

    // Takes effect at once: the spinner is already stopped and comes back into view without being
    // started.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    // A new style brings its own size and colour. The colour set afterwards replaces the one from
    // the style, and the dump writes it as hex with alpha last: 103 is 67, 138 is 8a.
    spinner->setStyle(ActivityIndicatorStyle::Gray);
    EXPECT_EQ(spinner->bounds().size, (Size{20, 20}));
    EXPECT_EQ(spinner->color(), Color::gray(0.5));
    spinner->setColor(Color::rgba8(103, 0, 138));
    EXPECT_EQ(TestDriver::dump(*spinner)["color"], "#67008aff");
}

TEST(Label, SizeToFitMeasuresOneLineOrWrapsInItsWidth) {
    auto label = make<Label>(Rect{5, 6, 10, 10});
    label->setText("Inbox");
    label->setFont({"HelveticaNeue-Bold", 17});
    label->sizeToFit();
    // 5 characters at 8.5, and a 20.4-point line, rounded up.
    EXPECT_EQ(label->frame(), (Rect{5, 6, 43, 21}));

    label->setText("one two three");
    label->setFont({"HelveticaNeue", 10});
    label->setNumberOfLines(0);
    label->setFrame({5, 6, 40, 10});
    label->sizeToFit();
    // Wrapped in the width it had, as tall as its lines.
    EXPECT_EQ(label->frame(), (Rect{5, 6, 35, 24}));
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string>{"one two", "three"}));
}

TEST(Label, ShowsWhatFitsItsBoundsAndShrinksWhenAsked) {
    auto label = make<Label>(Rect{0, 0, 60, 30});
    label->setText("abcdefghij");
    // At size 20 a character is 10 wide, so 60 has room for six: five letters and the ellipsis.
    label->setFont({"Helvetica", 20});
    // Tail truncation by default; one line.
    EXPECT_EQ(label->displayedLines(),
              (std::vector<std::string>{std::string("abcde") + TextMeasurer::kEllipsis}));
    // Ten characters at half the font size each fit 60 when the size is 12, which is above the
    // minimum of 8, so nothing is cut off. Only the displayed font shrinks; the font that was set
    // stays at 20.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    EXPECT_EQ(label->displayedFont(), (Font{"Helvetica", 12}));
    EXPECT_EQ(label->font(), (Font{"Helvetica", 20}));
    EXPECT_EQ(label->displayedLines(), (std::vector<std::string>{"abcdefghij"}));
    label->setTextAlignment(TextAlignment::Center);
    // 60 x 14.4 centred vertically in 30.
    expectRectNear(label->textRectForBounds(label->bounds()), {0, 7.8, 60, 14.4});
}

TEST(Label, DumpShowsTextFontColourAndShadow) {
    auto label = make<Label>(Rect{0, 0, 100, 20});
    label->setText("Sent");
    label->setFont(Font::boldSystemFontOfSize(13));
    label->setTextColor(Color::white());
    label->setShadowColor(Color::black());
    label->setShadowOffset({0, 1});
    label->setLineBreakMode(LineBreakMode::TruncatingMiddle);
    // Reads the label the way a driver script would, as JSON: colours become hex strings with
    // alpha, and offsets become pairs of numbers.
    const auto j = TestDriver::dump(*label);
    EXPECT_EQ(j["class"], "Label");
    EXPECT_EQ(j["text"], "Sent");
    EXPECT_EQ(j["font"], (nlohmann::json{{"name", ".SystemFont-Bold"}, {"size", 13}}));
    EXPECT_EQ(j["textColor"], "#ffffffff");
    EXPECT_EQ(j["shadow"], (nlohmann::json{{"color", "#000000ff"}, {"offset", {0, 1}}}));
    EXPECT_EQ(j["lineBreak"], "middle");
    // Not set by the test: a label ignores touches unless told otherwise.
    EXPECT_EQ(j["userInteractionEnabled"], false);
}

TEST(ImageView, ShowsTheHighlightedImageWhileHighlightedInItsContentMode) {
    // With no frame given, the view takes its size from the image.
    auto view = make<ImageView>(controlImage("sdbr-icn-inbox", {24, 24}),
                                controlImage("sdbr-icn-inbox-on", {24, 24}));
    EXPECT_EQ(view->frame(), (Rect{0, 0, 24, 24}));
    EXPECT_EQ(view->layer().contents()->name, "sdbr-icn-inbox");
    view->setHighlighted(true);
    EXPECT_EQ(view->displayedImage()->name, "sdbr-icn-inbox-on");
    EXPECT_EQ(view->layer().contents()->name, "sdbr-icn-inbox-on");
    // Highlighting ends first, so that the new plain image is the one displayed and laid out
    // below.
    view->setHighlighted(false);
    view->setImage(controlImage("wide", {40, 20}));
    view->setFrame({0, 0, 20, 20});
    view->setContentMode(ContentMode::ScaleAspectFit);
    // Aspect fit of 40 x 20 in 20 x 20: 20 x 10, centred.
    EXPECT_EQ(view->layer().contentsFrame(), (Rect{0, 5, 20, 10}));
    // The answer is the image's own size, whatever the frame of the view, which is 20 by 20 at
    // this point.
    EXPECT_EQ(view->sizeThatFits({}), (Size{40, 20}));
    const auto j = TestDriver::dump(*view);
    EXPECT_EQ(j["image"], "wide");
    // The dump names the highlighted image even though the view is no longer highlighted.
    EXPECT_EQ(j["highlightedImage"], "sdbr-icn-inbox-on");
    EXPECT_EQ(j["contentMode"], "aspectFit");
}

}  // namespace
