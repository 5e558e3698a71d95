// The busy and no-network overlays and the full-screen overlay on the view
// model, and the alerts that report their button to a block.
#include <gtest/gtest.h>

#include <thread>

#include "app/Common/AlertViewCallback.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "app/Common/ZPFullScreenModalActivityOverlay.h"
#include "platform/foundation/Bundle.h"
#include "platform/ui/AlertTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTestSupport.h"

namespace pellam::app {
namespace {

using ui::Rect;
using ui::Size;
using ui::test::expectRectNear;

// Puts the overlays and alerts on a simulated screen and moves time by hand. An overlay test makes
// a Screen, shows the overlay in a parent view or alone, then reads frames, colours and superviews
// back. Work queued for the main queue runs when the driver is drained, and fades progress when
// its clock is advanced, so a check placed before either step sees the earlier state. The alert
// tests tap buttons by index and hold the alert through weak pointers, which lets them see who
// keeps it and its block alive.
struct Screen {
    explicit Screen(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone)
        : device([idiom] {
              // Built in a lambda so that one field can be changed, and the others left at their
              // defaults, inside the initializer list.
              ui::DeviceSettings s;
              s.idiom = idiom;
              return s;
          }()) {
        window->setFrame(ui::Screen::mainScreen().bounds());
        window->makeKeyAndVisible();
    }
    // Members are built in this order and destroyed in reverse, so the device settings exist
    // before the window is made and outlast it.
    ui::ScopedDeviceSettings device;
    ui::TestDriver driver;
    ui::WindowPtr window = std::make_shared<ui::Window>();
};

TEST(ZPActivityIndicatorOverlay, TextOverlayIsCentredInItsParentAndStaysCentred) {
    struct Case {
        Rect parent;
    };
    // The second parent has an origin other than zero, yet the expected frame leaves it out,
    // because the overlay's frame is in its parent's coordinates: x is (768 - width) / 2, with no
    // 10 added.
    const Case cases[] = {{{0, 0, 320, 480}}, {{10, 64, 768, 960}}, {{0, 0, 100, 50}}};
    for (const auto& c : cases) {
        Screen s;
        auto parent = std::make_shared<ui::View>(c.parent);
        // The second half of the test needs this: the overlay can follow the parent's new size
        // only if the parent resizes its subviews.
        parent->setAutoresizesSubviews(true);
        s.window->addSubview(parent);
        auto overlay = ZPActivityIndicatorOverlay::create();
        // Read before showing, so the frame checks also prove that neither showing nor the
        // parent's growth changes the overlay's size.
        const Size size = overlay->frame().size;
        overlay->showOverlayWithText("Updating", *parent);

        EXPECT_EQ(overlay->superview(), parent.get());
        expectRectNear(overlay->frame(), {(c.parent.size.width - size.width) / 2,
                                          (c.parent.size.height - size.height) / 2, size.width, size.height});
        EXPECT_DOUBLE_EQ(overlay->alpha(), 0.8);
        EXPECT_EQ(overlay->updatingLabel().text(), "Updating");
        EXPECT_DOUBLE_EQ(overlay->layer().cornerRadius(), 8);

        // The parent grows by 200 x 100: the overlay moves by half of that.
        parent->setFrame(
            {c.parent.origin.x, c.parent.origin.y, c.parent.size.width + 200, c.parent.size.height + 100});
        // In the 320 x 480 parent the overlay's centre goes from (160, 240) to (260, 290).
        expectRectNear(overlay->frame(),
                       {(c.parent.size.width + 200 - size.width) / 2,
                        (c.parent.size.height + 100 - size.height) / 2, size.width, size.height});

        overlay->hideActivityIndicatorOverlay();
        EXPECT_EQ(overlay->superview(), nullptr);
    }
}

TEST(ZPActivityIndicatorOverlay, StyleOverlayIsABlackSpinnerOnNothing) {
    Screen s;
    auto parent = std::make_shared<ui::View>(Rect{0, 0, 300, 300});
    s.window->addSubview(parent);
    auto overlay = ZPActivityIndicatorOverlay::create();
    // The text version goes first so that the style version has a text to clear and a superview it
    // is already in. On a fresh overlay the checks for an empty label and a single subview would
    // prove less.
    overlay->showOverlayWithText("Before", *parent);
    overlay->showOverlayWithStyle(ui::ActivityIndicatorStyle::Gray, *parent);
    EXPECT_EQ(overlay->activityIndicator().style(), ui::ActivityIndicatorStyle::Gray);
    EXPECT_EQ(overlay->activityIndicator().color(), ui::Color::black());
    EXPECT_EQ(overlay->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(overlay->updatingLabel().text(), "");
    EXPECT_EQ(overlay->superview(), parent.get());
    EXPECT_EQ(parent->subviews().size(), 1u) << "shown twice, added once";
}

TEST(ZPActivityIndicatorOverlay, NoNetworkTextFromAWorkerShowsOnTheMainQueueThenFadesAndLeaves) {
    Screen s;
    auto parent = std::make_shared<ui::View>(Rect{0, 0, 320, 480});
    s.window->addSubview(parent);
    auto overlay = ZPActivityIndicatorOverlay::create();
    std::thread worker([&] { overlay->showActivityIndicatorOverylayWithNoNetworkTextInParentView(*parent); });
    // The lambda holds references to locals, so the thread has to end before they go. Joining also
    // means the call has returned by the next check, which shows it only queued its work.
    worker.join();
    EXPECT_EQ(overlay->superview(), nullptr) << "nothing happens off the main queue";

    s.driver.drain();
    ASSERT_EQ(overlay->superview(), parent.get());
    EXPECT_EQ(overlay->updatingLabel().text(), Bundle::main().localizedString(kNoNetworkOverlayMessageKey));
    // A lookup that gave back the key itself would pass the line above, so this one rules that
    // out.
    EXPECT_NE(overlay->updatingLabel().text(), kNoNetworkOverlayMessageKey) << "the table has the text";
    EXPECT_TRUE(overlay->activityIndicator().isHidden());

    // The steps add up to 0.9, 1.5 and 2.1 seconds after the text showed: still waiting, then
    // fading, then removed. The end of the fade must fall between the last two.
    s.driver.advance(0.9);
    EXPECT_EQ(overlay->superview(), parent.get()) << "the text stays a second";
    s.driver.advance(0.6);
    EXPECT_EQ(overlay->superview(), parent.get()) << "fading";
    s.driver.advance(0.6);
    EXPECT_EQ(overlay->superview(), nullptr) << "gone once faded";
    // The fade leaves the overlay transparent, so showing the same overlay again has to restore
    // its alpha as well as its superview.
    EXPECT_DOUBLE_EQ(overlay->alpha(), 0);
}

TEST(ZPActivityIndicatorOverlay, ShownAgainWhileTheNoNetworkTextFadesItStays) {
    struct Case {
        const char* what;
        std::function<void(ZPActivityIndicatorOverlay&, ui::View&)> showAgain;
        double after;  // seconds after the no-network text showed
    };
    // By the timing of the test above, 0.5 seconds falls in the one-second wait and 1.5 in the
    // fade, so both a fade still to start and one under way are interrupted.
    const Case cases[] = {
        {"busy text during the wait", [](auto& o, auto& p) { o.showOverlayWithText("Updating", p); }, 0.5},
        {"busy text during the fade", [](auto& o, auto& p) { o.showOverlayWithText("Updating", p); }, 1.5},
        {"the spinner alone during the fade",
         [](auto& o, auto& p) { o.showOverlayWithStyle(ui::ActivityIndicatorStyle::Gray, p); }, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        auto parent = std::make_shared<ui::View>(Rect{0, 0, 320, 480});
        s.window->addSubview(parent);
        auto overlay = ZPActivityIndicatorOverlay::create();
        overlay->showActivityIndicatorOverylayWithNoNetworkTextInParentView(*parent);
        s.driver.drain();
        s.driver.advance(c.after);
        c.showAgain(*overlay, *parent);
        // This takes the clock to 3.5 or 4.5 seconds, well past the 2.1 by which an uninterrupted
        // fade has removed the overlay.
        s.driver.advance(3);
        EXPECT_EQ(overlay->superview(), parent.get()) << "the old fade must not take the new overlay away";
        EXPECT_FALSE(overlay->activityIndicator().isHidden()) << "busy again: the spinner shows";
        // Half is a loose limit, enough to tell a restored overlay from one left at 0 by the fade.
        EXPECT_GT(overlay->alpha(), 0.5);
        overlay->hideActivityIndicatorOverlay();
        EXPECT_EQ(overlay->superview(), nullptr);
    }
}

TEST(ZPFullScreenModalActivityOverlay, CoversTheScreenInEachOrientationWithASpinnerOnPhonesOnly) {
    struct Case {
        ui::UserInterfaceIdiom idiom;
        ui::InterfaceOrientation orientation;
        Rect frame;
        bool spinner;
    };
    using O = ui::InterfaceOrientation;
    using I = ui::UserInterfaceIdiom;
    const Case cases[] = {
        {I::Phone, O::Portrait, {0, 0, 320, 568}, true},
        {I::Phone, O::PortraitUpsideDown, {0, 0, 320, 568}, true},
        {I::Phone, O::LandscapeLeft, {0, 0, 568, 320}, true},
        {I::Phone, O::LandscapeRight, {0, 0, 568, 320}, true},
        {I::Pad, O::Portrait, {0, 0, 768, 1024}, false},
        {I::Pad, O::LandscapeRight, {0, 0, 1024, 768}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        Screen s(c.idiom);
        // The overlay's constructor is given no orientation, so the application's must be set
        // before the overlay is made.
        ui::Application::sharedApplication().setStatusBarOrientation(c.orientation);
        EXPECT_EQ(ZPFullScreenModalActivityOverlay::frameForOrientation(c.orientation), c.frame);
        auto overlay = std::make_shared<ZPFullScreenModalActivityOverlay>();
        EXPECT_EQ(overlay->frame(), c.frame);
        EXPECT_EQ(overlay->backgroundColor(), ui::Color::clear());
        EXPECT_EQ(overlay->autoresizingMask(), ui::FlexibleWidth | ui::FlexibleHeight);
        // Pads get a bare clear view, and the checks further down would follow null pointers
        // there.
        if (!c.spinner) {
            EXPECT_TRUE(overlay->subviews().empty());
            EXPECT_EQ(overlay->box(), nullptr);
            continue;
        }
        ASSERT_NE(overlay->box(), nullptr);
        ASSERT_NE(overlay->spinner(), nullptr);
        const Size spin = overlay->spinner()->frame().size;
        // The box is four times the spinner each way, whatever size the spinner has. A 20 x 20
        // spinner would give an 80 x 80 box, at (120, 244) in a 320 x 568 frame.
        const Size box{spin.width * 4, spin.height * 4};
        expectRectNear(overlay->box()->frame(),
                       {(c.frame.size.width - box.width) / 2, (c.frame.size.height - box.height) / 2,
                        box.width, box.height});
        EXPECT_EQ(overlay->box()->backgroundColor(), ui::Color::black());
        EXPECT_DOUBLE_EQ(overlay->box()->alpha(), 0.75);
        EXPECT_DOUBLE_EQ(overlay->box()->layer().cornerRadius(), 4);
        EXPECT_EQ(overlay->spinner()->style(), ui::ActivityIndicatorStyle::WhiteLarge);
        EXPECT_TRUE(overlay->spinner()->isAnimating());
        // The expected point is in the box's coordinates, not the screen's, so it is half the
        // box's size.
        ui::test::expectPointNear(overlay->spinner()->center(), {box.width / 2, box.height / 2});
        ui::Application::sharedApplication().setStatusBarOrientation(O::Portrait);
    }
}

TEST(ZPFullScreenModalActivityOverlay, RotatingTakesTheNewOrientationsFrameAndKeepsTheBoxCentred) {
    Screen s;
    auto overlay = std::make_shared<ZPFullScreenModalActivityOverlay>();
    // The status bar's orientation is not changed in this test, so the new frame has to come from
    // the argument.
    overlay->rotateToOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(overlay->frame(), (Rect{0, 0, 568, 320}));
    const Rect box = overlay->box()->frame();
    // The middle of the 568 x 320 landscape frame. A box left where portrait had it would be
    // centred on (160, 284) instead.
    ui::test::expectPointNear({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2},
                              {284, 160});
    overlay->rotateToOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(overlay->frame(), (Rect{0, 0, 320, 568}));
}

// One tap on a two-button alert. An empty okTitle picks the overload without a title, whose button
// takes the localized OK text; tapped is a button index, 0 for cancel and 1 for OK.
struct AlertCase {
    const char* what;
    std::optional<std::string> okTitle;
    int tapped;
    bool okRuns;
};

TEST(AlertViewCallback, OkCallbackRunsOnlyForTheOkButton) {
    const AlertCase cases[] = {
        {"OK tapped", std::nullopt, 1, true},
        {"cancel tapped", std::nullopt, 0, false},
        {"own OK title, OK tapped", "Sign Out", 1, true},
        {"own OK title, cancel tapped", "Sign Out", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui::test::AlertScreen s;
        int runs = 0;
        // Weak, so that once the inner scope ends the test itself no longer keeps the alert alive.
        std::weak_ptr<ui::AlertView> weak;
        {
            // The caller keeps nothing: the alert keeps the block alive.
            auto alert =
                c.okTitle ? AlertViewCallback::showAlertViewWithTitle("T", "M", *c.okTitle, [&] { ++runs; })
                          : AlertViewCallback::showAlertViewWithTitle("T", "M", [&] { ++runs; });
            weak = alert;
            EXPECT_EQ(alert->title(), "T");
            EXPECT_EQ(alert->message(), "M");
            // Fatal, because the titles are read by index just below.
            ASSERT_EQ(alert->numberOfButtons(), 2);
            EXPECT_EQ(alert->cancelButtonIndex(), 0);
            EXPECT_EQ(alert->buttonTitleAtIndex(0), Bundle::main().localizedString(kCancelButtonTitleKey));
            EXPECT_EQ(alert->buttonTitleAtIndex(1),
                      c.okTitle ? *c.okTitle : Bundle::main().localizedString(kOKKey));
        }
        auto alert = weak.lock();
        ASSERT_TRUE(alert) << "the shown alert is held by its window";
        ASSERT_TRUE(s.tapButton(*alert, c.tapped));
        // The count is read after a second on the driver's clock, so a block called late or twice
        // while the alert goes away is counted too.
        s.driver.advance(1);
        EXPECT_EQ(runs, c.okRuns ? 1 : 0);
    }
}

TEST(AlertViewCallback, TheBlockHearsTheTappedIndexOnceAndLivesAsLongAsTheAlert) {
    ui::test::AlertScreen s;
    std::vector<int> heard;
    std::weak_ptr<ZPAlertViewDelegate> delegate;
    std::weak_ptr<ui::AlertView> weakAlert;
    {
        // Made with no delegate, so the one found after showWithCallback is the one that call
        // installed.
        auto alert =
            std::make_shared<ui::AlertView>("T", "M", std::weak_ptr<ui::AlertViewDelegate>{},
                                            std::string("Cancel"), std::vector<std::string>{"One", "Two"});
        AlertViewCallback::showWithCallback(*alert, [&](int index) { heard.push_back(index); });
        // Only weak pointers leave this scope, so the later checks show what the alert and its
        // window hold, not what the test holds.
        delegate = std::dynamic_pointer_cast<ZPAlertViewDelegate>(alert->delegate());
        weakAlert = alert;
    }
    ASSERT_FALSE(delegate.expired()) << "the alert holds its delegate";
    auto alert = weakAlert.lock();
    ASSERT_TRUE(alert);
    // Cancel is index 0 and the other titles follow in order, so 2 is the button "Two".
    ASSERT_TRUE(s.tapButton(*alert, 2));
    s.driver.advance(1);
    // Comparing the whole list checks the index and also that the block was called just once.
    EXPECT_EQ(heard, std::vector<int>{2});
    // The pointer from lock() owns the alert too, and neither weak pointer could expire while it
    // lives.
    alert.reset();
    s.driver.advance(1);
    EXPECT_TRUE(weakAlert.expired()) << "dismissed and let go";
    EXPECT_TRUE(delegate.expired()) << "the delegate goes with its alert";
}

TEST(AlertViewCallback, ADelegateWithoutABlockDoesNothing) {
    ui::test::AlertScreen s;
    auto alert = std::make_shared<ui::AlertView>("T", "M", std::weak_ptr<ui::AlertViewDelegate>{},
                                                 std::string("Cancel"));
    // The tap still reaches the delegate, which has to cope with a null block instead of calling
    // it.
    AlertViewCallback::showWithCallback(*alert, nullptr);
    ASSERT_TRUE(s.tapButton(*alert, 0));
    s.driver.advance(1);
    EXPECT_FALSE(alert->isVisible());
}

}  // namespace
}  // namespace pellam::app
