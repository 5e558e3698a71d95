/*
 * Moves the first responder, turns the device and advances the driver's time, then checks which
 * keyboard notices were posted, in what order and with what frames. Screen ties this together: its
 * constructor builds a window with three views and subscribes to the notices, whose names and
 * payloads gather in two parallel lists. The tests act, read the names with said() and then index
 * into the payloads. The keyboard and the notification center are shared by the whole process, so
 * each Screen has to leave them as the next one expects.
 */
#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Device.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using namespace pellam;
using namespace pellam::ui;

namespace {

// A view that can be the first responder, and edits text when it says so:
// the part of a text field the keyboard cares about.
class EditableView : public View {
  public:
    explicit EditableView(bool editable) : View(Rect{0, 0, 100, 30}), editable_(editable) {}
    // Takes the focus even when not editable, so a test can tell focus alone from focus that edits
    // text.
    bool canBecomeFirstResponder() const override { return true; }
    bool isEditable() const override { return editable_; }

  private:
    bool editable_;
};

const char* const kNames[] = {kKeyboardWillShowNotification,        kKeyboardDidShowNotification,
                              kKeyboardWillHideNotification,        kKeyboardDidHideNotification,
                              kKeyboardWillChangeFrameNotification, kKeyboardDidChangeFrameNotification};

// The name without the platform's prefix and suffix: "WillShow".
std::string shortName(const std::string& name) {
    // Cuts by length and does not look at what it cuts: "UIKeyboardWillShowNotification" has 30
    // characters, less 10 in front and 12 behind, which leaves the 8 of "WillShow". A name shorter
    // than the prefix would make substr throw.
    return name.substr(std::string("UIKeyboard").size(),
                       name.size() - std::string("UIKeyboard").size() - std::string("Notification").size());
}

struct Screen {
    // Comes first so that it is built before the window and the views and destroyed after them.
    TestDriver driver;
    WindowPtr window = std::make_shared<Window>(Rect{0, 0, 320, 568});
    std::shared_ptr<EditableView> field = std::make_shared<EditableView>(true);
    std::shared_ptr<EditableView> other = std::make_shared<EditableView>(true);
    std::shared_ptr<EditableView> button = std::make_shared<EditableView>(false);
    std::vector<std::string> log;
    std::vector<KeyboardInfo> infos;
    std::vector<NotificationCenter::Token> tokens;

    Screen() {
        window->addSubview(field);
        window->addSubview(other);
        window->addSubview(button);
        window->makeKeyAndVisible();
        for (const char* name : kNames) {
            tokens.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    // Name and payload are added together, so entry i of one list belongs to entry
                    // i of the other as long as both are cleared at the same point.
                    log.push_back(shortName(n.name));
                    infos.push_back(std::any_cast<KeyboardInfo>(n.userInfo));
                }));
        }
    }
    ~Screen() {
        // The handlers capture this Screen and the center outlives it. They are removed here,
        // before the members are destroyed, so that notices posted while the window goes away do
        // not reach a dead log.
        for (auto token : tokens) NotificationCenter::defaultCenter().removeObserver(token);
    }
    // What was said since the last call.
    std::vector<std::string> said() {
        // Clears the names only. A test that indexes infos from zero has to clear that list
        // itself.
        auto out = log;
        log.clear();
        return out;
    }
};

using Names = std::vector<std::string>;

TEST(Keyboard, ComesAndGoesWithTheEditingFirstResponder) {
    struct Case {
        const char* what;
        std::function<void(Screen&)> before;  // run and its notices let pass first
        std::function<void(Screen&)> action;
        Names atOnce;         // said by the action itself
        Names afterTheSlide;  // said once the keyboard's slide is over
    };
    // The frame notice comes before the show or hide notice in both the Will and the Did pair.
    const Names show{"WillChangeFrame", "WillShow"};
    const Names shown{"DidChangeFrame", "DidShow"};
    const Names hide{"WillChangeFrame", "WillHide"};
    const Names hidden{"DidChangeFrame", "DidHide"};
    const auto focusField = [](Screen& s) { s.field->becomeFirstResponder(); };
    const auto nothing = [](Screen&) {};
    const Case cases[] = {
        {"an editable view becomes first responder", nothing, focusField, show, shown},
        {"a view that edits nothing becomes first responder",
         nothing,
         [](Screen& s) { s.button->becomeFirstResponder(); },
         {},
         {}},
        {"the editing view resigns", focusField, [](Screen& s) { s.field->resignFirstResponder(); }, hide,
         hidden},
        {"the focus moves to another editable view",
         focusField,
         [](Screen& s) { s.other->becomeFirstResponder(); },
         {},
         {}},
        {"the focus moves to a view that edits nothing", focusField,
         [](Screen& s) { s.button->becomeFirstResponder(); }, hide, hidden},
        {"the editing view leaves the window", focusField, [](Screen& s) { s.field->removeFromSuperview(); },
         hide, hidden},
        {"the editing view moves into another window", focusField,
         [](Screen& s) {
             // This window is held only by the lambda and goes when it returns, while the field
             // lives on through the Screen. Leaving the first window is enough for the hide, which
             // is expected once and not again.
             auto second = std::make_shared<Window>(Rect{0, 0, 320, 568});
             second->addSubview(s.field);
         },
         hide, hidden},
        {"the window of the editing view goes", focusField, [](Screen& s) { s.window.reset(); }, hide,
         hidden},
        {"the editing view resigns again", focusField,
         [](Screen& s) {
             s.field->resignFirstResponder();
             // The second resign finds no focus to give up and must not start another hide.
             s.field->resignFirstResponder();
         },
         hide, hidden},
        {"becoming first responder again", focusField, focusField, {}, {}},
        {"the focus leaves while the keyboard still slides up",
         nothing,
         [](Screen& s) {
             // No time passes between the two calls, so the show is cut short. Its Did pair is
             // posted before the hide's Will pair, which keeps each Will matched by its Did, and
             // only the hide's Did pair is left for the end of the slide.
             s.field->becomeFirstResponder();
             s.field->resignFirstResponder();
         },
         {"WillChangeFrame", "WillShow", "DidChangeFrame", "DidShow", "WillChangeFrame", "WillHide"},
         hidden},
    };
    for (const Case& c : cases) {
        Screen s;
        c.before(s);
        // Long enough for a slide started by the preparation to finish. The names are then read
        // and thrown away, so the checks below see the action alone.
        s.driver.advance(1);
        s.said();
        c.action(s);
        EXPECT_EQ(s.said(), c.atOnce) << c.what;
        // Nine tenths of the slide must be silent and the last tenth brings the Did pair. Cases
        // that start no slide stay silent through both steps.
        s.driver.advance(Keyboard::kAnimationDuration * 0.9);
        EXPECT_EQ(s.said(), Names{}) << c.what << ": nothing before the slide ends";
        s.driver.advance(Keyboard::kAnimationDuration * 0.1);
        EXPECT_EQ(s.said(), c.afterTheSlide) << c.what;
    }
}

TEST(Keyboard, TextFieldsAndTextViewsBringItUp) {
    Screen s;
    auto field = std::make_shared<TextField>(Rect{0, 0, 200, 30});
    auto editor = std::make_shared<TextView>(Rect{0, 40, 200, 100});
    auto readOnly = std::make_shared<TextView>(Rect{0, 150, 200, 100});
    // A read-only TextView refuses the focus altogether, unlike the EditableView used as a button
    // above, which takes it without raising the keyboard.
    readOnly->setEditable(false);
    for (const auto& v : {std::static_pointer_cast<View>(field), std::static_pointer_cast<View>(editor),
                          std::static_pointer_cast<View>(readOnly)})
        s.window->addSubview(v);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(s.said(), (Names{"WillChangeFrame", "WillShow"}));
    // The time has not moved since the show began, so the focus changes in the middle of the
    // slide. The show carries on and ends with its single Did pair.
    ASSERT_TRUE(editor->becomeFirstResponder());
    s.driver.advance(1);
    EXPECT_EQ(s.said(), (Names{"DidChangeFrame", "DidShow"})) << "from field to text view: no hide";
    // The refusal must also leave the focus where it was: the editor can still resign next, and
    // that brings the hide.
    EXPECT_FALSE(readOnly->becomeFirstResponder());
    ASSERT_TRUE(editor->resignFirstResponder());
    s.driver.advance(1);
    EXPECT_EQ(s.said(), (Names{"WillChangeFrame", "WillHide", "DidChangeFrame", "DidHide"}));
}

TEST(Keyboard, FramesFollowIdiomAndOrientationInScreenCoordinates) {
    struct Case {
        UserInterfaceIdiom idiom;
        DeviceOrientation device;
        Rect shown;
        Rect offscreen;
    };
    // Screen coordinates stay those of the upright device. On the phone in portrait the keyboard
    // is 216 high, so it shows at 568 - 216 = 352 and waits below at 568. In landscape its height
    // of 162 runs along x: turned right it shows at 320 - 162 = 158 and waits at 320, turned left
    // it shows at 0 and waits at -162. The pad works alike, with 1024 - 264 = 760 and 768 - 352 =
    // 416.
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, DeviceOrientation::Portrait, {0, 352, 320, 216}, {0, 568, 320, 216}},
        {UserInterfaceIdiom::Phone,
         DeviceOrientation::PortraitUpsideDown,
         {0, 0, 320, 216},
         {0, -216, 320, 216}},
        // Device turned left: the interface's bottom is the screen's left.
        {UserInterfaceIdiom::Phone, DeviceOrientation::LandscapeLeft, {0, 0, 162, 568}, {-162, 0, 162, 568}},
        {UserInterfaceIdiom::Phone,
         DeviceOrientation::LandscapeRight,
         {158, 0, 162, 568},
         {320, 0, 162, 568}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::Portrait, {0, 760, 768, 264}, {0, 1024, 768, 264}},
        {UserInterfaceIdiom::Pad,
         DeviceOrientation::PortraitUpsideDown,
         {0, 0, 768, 264},
         {0, -264, 768, 264}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::LandscapeLeft, {0, 0, 352, 1024}, {-352, 0, 352, 1024}},
        {UserInterfaceIdiom::Pad,
         DeviceOrientation::LandscapeRight,
         {416, 0, 352, 1024},
         {768, 0, 352, 1024}},
    };
    for (const Case& c : cases) {
        DeviceSettings settings;
        settings.idiom = c.idiom;
        // Must come before the Screen, so that the driver and window are built under these
        // settings and destroyed before them. The window is created 320 by 568 for the pad too,
        // yet the expected pad frames are 768 wide, so they do not follow the size given to the
        // window.
        ScopedDeviceSettings device(settings);
        Screen s;
        s.driver.rotate(c.device);
        s.said();
        s.infos.clear();
        s.field->becomeFirstResponder();
        s.driver.advance(1);
        s.field->resignFirstResponder();
        s.driver.advance(1);
        const std::string what = std::string(c.idiom == UserInterfaceIdiom::Pad ? "pad" : "phone") +
                                 " device " + std::to_string(static_cast<int>(c.device));
        // Asserted, not just expected, because the loops below index eight payloads and would run
        // past the end if notices were lacking.
        ASSERT_EQ(s.said(), (Names{"WillChangeFrame", "WillShow", "DidChangeFrame", "DidShow",
                                   "WillChangeFrame", "WillHide", "DidChangeFrame", "DidHide"}))
            << what;
        // Payloads 0 to 3 belong to the show and 4 to 7 to the hide. The Did notices carry the
        // same begin and end frames as the Will notices, not a frame already at rest.
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(what + " show notice " + std::to_string(i));
            test::expectRectNear(s.infos[i].frameBegin, c.offscreen);
            test::expectRectNear(s.infos[i].frameEnd, c.shown);
            EXPECT_EQ(s.infos[i].animationDuration, Keyboard::kAnimationDuration);
            EXPECT_EQ(s.infos[i].animationCurve, AnimationCurve::EaseInOut);
        }
        // The hide runs the same path backwards, from the shown frame to the one off screen.
        for (std::size_t i = 4; i < 8; ++i) {
            SCOPED_TRACE(what + " hide notice " + std::to_string(i));
            test::expectRectNear(s.infos[i].frameBegin, c.shown);
            test::expectRectNear(s.infos[i].frameEnd, c.offscreen);
        }
    }
}

// Turning the interface with the keyboard up takes it down from the old
// bottom edge and brings it up along the new one, with the turn; turning it
// with the keyboard down says nothing.
TEST(Keyboard, ATurnWhileItIsUpMovesItToTheNewBottomEdge) {
    for (const bool withController : {false, true}) {
        SCOPED_TRACE(withController ? "a window with a root controller" : "a bare window");
        Screen s;
        if (withController) {
            auto root = std::make_shared<ViewController>();
            s.window->setRootViewController(root);
            // Moves the field out of the window's own subviews into the controller's view. It does
            // not have the focus yet, so the move itself posts nothing.
            root->view()->addSubview(s.field);
        }
        s.driver.rotate(DeviceOrientation::LandscapeRight);
        s.driver.advance(1);
        EXPECT_EQ(s.said(), Names{}) << "the keyboard was down";
        // Back to portrait before the keyboard comes up, so that the old edge in the checks below
        // is the portrait one.
        s.driver.rotate(DeviceOrientation::Portrait);
        s.driver.advance(1);
        s.field->becomeFirstResponder();
        s.driver.advance(1);
        s.said();
        s.infos.clear();

        s.driver.rotate(DeviceOrientation::LandscapeLeft);
        // The hide is complete within the turn, Did pair included, before the show begins. Only
        // the show's Did pair is still to come.
        ASSERT_EQ(s.said(), (Names{"WillChangeFrame", "WillHide", "DidChangeFrame", "DidHide",
                                   "WillChangeFrame", "WillShow"}));
        // Payload 1 is WillHide, along the old edge from y 352 down to 568. Payload 5 is WillShow,
        // along the new edge, where the keyboard is 162 wide and slides in from x -162 to 0.
        test::expectRectNear(s.infos[1].frameBegin, {0, 352, 320, 216});
        test::expectRectNear(s.infos[1].frameEnd, {0, 568, 320, 216});
        test::expectRectNear(s.infos[5].frameBegin, {-162, 0, 162, 568});
        test::expectRectNear(s.infos[5].frameEnd, {0, 0, 162, 568});
        EXPECT_GT(s.infos[5].animationDuration, 0) << "the show moves with the turn";
        EXPECT_TRUE(Keyboard::sharedKeyboard().isVisible());
        // Uses the duration the notice itself gave, since the show goes with the turn and the test
        // does not require it to last the usual slide time.
        s.driver.advance(s.infos[5].animationDuration);
        EXPECT_EQ(s.said(), (Names{"DidChangeFrame", "DidShow"}));
        s.field->resignFirstResponder();
        s.driver.advance(1);
        ASSERT_EQ(s.said(), (Names{"WillChangeFrame", "WillHide", "DidChangeFrame", "DidHide"}));
        // The later hide has to start from the landscape frame, which shows that the keyboard kept
        // its new place after the turn.
        test::expectRectNear(s.infos.back().frameBegin, {0, 0, 162, 568});
    }
}

// Typing on a hardware keyboard, nothing comes up over the screen: the
// notices still say when editing starts and ends, but every frame in them
// is an empty strip along the interface's bottom edge, so screens that make
// room for the keyboard move nothing. A new driver starts without it.
TEST(Keyboard, AHardwareKeyboardTakesNoRoomOnTheScreen) {
    struct Case {
        UserInterfaceIdiom idiom;
        DeviceOrientation device;
        Rect frame;
    };
    // Each strip lies on the bottom edge with no thickness: y 568 and height 0 for the upright
    // phone, x 0 and width 0 when turned left, and x 768 and width 0 for the pad turned right.
    const Case cases[] = {
        {UserInterfaceIdiom::Phone, DeviceOrientation::Portrait, {0, 568, 320, 0}},
        {UserInterfaceIdiom::Phone, DeviceOrientation::LandscapeLeft, {0, 0, 0, 568}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::Portrait, {0, 1024, 768, 0}},
        {UserInterfaceIdiom::Pad, DeviceOrientation::LandscapeRight, {768, 0, 0, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.idiom == UserInterfaceIdiom::Pad ? "pad" : "phone") + " device " +
                     std::to_string(static_cast<int>(c.device)));
        DeviceSettings settings;
        settings.idiom = c.idiom;
        ScopedDeviceSettings device(settings);
        Screen s;
        // Set only after the Screen exists, because its new driver would undo an earlier setting.
        Keyboard::sharedKeyboard().setHardwareKeyboardAttached(true);
        s.driver.rotate(c.device);
        s.said();
        s.infos.clear();
        s.field->becomeFirstResponder();
        // Visible means here that the keyboard is up for editing, not that it covers anything: it
        // holds although the frame is empty.
        EXPECT_TRUE(Keyboard::sharedKeyboard().isVisible());
        test::expectRectNear(Keyboard::sharedKeyboard().frame(), c.frame);
        s.driver.advance(1);
        s.field->resignFirstResponder();
        s.driver.advance(1);
        ASSERT_EQ(s.said(), (Names{"WillChangeFrame", "WillShow", "DidChangeFrame", "DidShow",
                                   "WillChangeFrame", "WillHide", "DidChangeFrame", "DidHide"}));
        // Begin and end are the same strip in all eight notices, so code that moves its content by
        // the difference between them moves it by nothing.
        for (const KeyboardInfo& info : s.infos) {
            test::expectRectNear(info.frameBegin, c.frame);
            test::expectRectNear(info.frameEnd, c.frame);
        }
    }
    // The keyboard is one shared object and the loop left it with the hardware keyboard attached.
    // A fresh Screen must find that gone and show the usual 216 high frame again.
    Screen s;
    EXPECT_FALSE(Keyboard::sharedKeyboard().isHardwareKeyboardAttached());
    s.field->becomeFirstResponder();
    ASSERT_FALSE(s.infos.empty());
    test::expectRectNear(s.infos.back().frameEnd, {0, 352, 320, 216});
}

TEST(Keyboard, InjectedFrameIsWhereItShowsAndTheDriverTakesItBack) {
    const Rect injected{0, 300, 320, 268};
    {
        Screen s;
        Keyboard::sharedKeyboard().setInjectedFrame(injected);
        s.field->becomeFirstResponder();
        ASSERT_EQ(s.said(), (Names{"WillChangeFrame", "WillShow"}));
        test::expectRectNear(s.infos.back().frameEnd, injected);
        // The starting frame takes the injected size, not the usual one: 268 high, pushed down
        // until its top is at the screen's bottom, 568.
        test::expectRectNear(s.infos.back().frameBegin, {0, 568, 320, 268});
    }
    // A later test starts with the table's frame and the keyboard down.
    Screen s;
    // The first Screen was destroyed with its field still holding the focus and the frame still
    // injected. Nothing in the test lowered the keyboard or cleared the frame, so both must have
    // been undone as that Screen went or this one was built.
    EXPECT_FALSE(Keyboard::sharedKeyboard().isVisible());
    s.field->becomeFirstResponder();
    ASSERT_FALSE(s.infos.empty());
    test::expectRectNear(s.infos.back().frameEnd, {0, 352, 320, 216});
}

}  // namespace
