/*
 * Checks how a simulated device's settings decide the screen's size and scale, the status bar's
 * strip and the notifications posted when something changes. The device, the screen, the
 * application and the notification center are reached as shared objects, so the fixture puts
 * default settings in force for its tests and resets the application after each. A test changes a
 * setting, reads the outcome through those objects and compares what its observers kept. Settings
 * also arrive as text, from the environment and a debug hook, where an unusable value must change
 * nothing. The last test turns the device through a TestDriver, whose end undoes the turn.
 */
#include <gtest/gtest.h>

#include <any>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/TestDriver.h"
#include "support/ScopedEnv.h"

using namespace pellam;
using namespace pellam::ui;
using namespace pellam::ui::test;

namespace {

// Every notification of the given names, in order, with the notification
// itself kept for its object and user info.
class Recorder {
  public:
    // The callbacks capture `this`, so the recorder has to stay where it was built: a copy or a
    // move would leave them writing into the first object, and both would remove the same tokens.
    // The null object leaves the sender open, which lets one recorder hear the device and the
    // application alike.
    explicit Recorder(std::vector<std::string> names) {
        for (auto& name : names) {
            tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const Notification& n) { seen.push_back(n); }));
        }
    }
    // The body of a destructor runs before the members go, so no callback can be left that pushes
    // into a dead `seen`.
    ~Recorder() {
        for (auto t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : seen) out.push_back(n.name);
        return out;
    }
    // Holds copies, in the order posted across all the names, so a test can read them after the
    // post is over.
    std::vector<Notification> seen;

  private:
    std::vector<NotificationCenter::Token> tokens_;
};

// TearDown runs before the members are destroyed, so the application is reset while the default
// settings still hold, and only then does `device` end. Changing that order would reset the
// application under whatever settings come back.
class DeviceTest : public ::testing::Test {
  protected:
    void TearDown() override { Application::sharedApplication().reset(); }
    ScopedDeviceSettings device{DeviceSettings{}};
};

// The setting and the idiom are two readings: with no answer userInterfaceIdiom() stays empty
// while idiom() gives Phone, and the screen takes the phone's 320x568.
TEST_F(DeviceTest, TheIdiomChoosesTheScreenAndNoAnswerCountsAsAPhone) {
    struct Case {
        const char* name;
        std::optional<UserInterfaceIdiom> setting;
        UserInterfaceIdiom idiom;
        Size screen;
    } cases[] = {
        {"phone", UserInterfaceIdiom::Phone, UserInterfaceIdiom::Phone, {320, 568}},
        {"pad", UserInterfaceIdiom::Pad, UserInterfaceIdiom::Pad, {768, 1024}},
        {"no answer", std::nullopt, UserInterfaceIdiom::Phone, {320, 568}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device::currentDevice().setUserInterfaceIdiom(c.setting);
        EXPECT_EQ(Device::currentDevice().userInterfaceIdiom(), c.setting);
        EXPECT_EQ(Device::currentDevice().idiom(), c.idiom);
        EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{{0, 0}, c.screen}));
    }
    // The last case left the idiom unset, which alone would give 320x568, so a height of 480 can
    // only come from the size set here.
    Screen::mainScreen().setSize(Size{320, 480});
    EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{0, 0, 320, 480})) << "a set size wins over the idiom's";
}

TEST_F(DeviceTest, ScaleIsTwoUnlessSetAndNeverZeroOrLess) {
    EXPECT_EQ(Screen::mainScreen().scale(), 2);
    Screen::mainScreen().setScale(1);
    EXPECT_EQ(Screen::mainScreen().scale(), 1);
    // The scale is 1 at this point, not the default 2, so the check below tells a refused call
    // from one that falls back to the default.
    Screen::mainScreen().setScale(0);
    Screen::mainScreen().setScale(-2);
    EXPECT_EQ(Screen::mainScreen().scale(), 1) << "a scale that would divide by zero or flip is refused";
}

// The frames are in the screen's portrait coordinates, which do not turn with the interface. In
// landscape the strip is therefore 20 wide and as tall as the screen: at x 0 for LandscapeLeft and
// at 320 - 20 = 300 for LandscapeRight. The application frame is what the strip leaves, 300x568 on
// the phone, and on the pad 768 - 20 = 748 wide.
TEST_F(DeviceTest, TheStatusBarStripLiesAlongTheTopOfTheInterface) {
    auto& app = Application::sharedApplication();
    struct Case {
        InterfaceOrientation orientation;
        UserInterfaceIdiom idiom;
        Rect bar;
        Rect applicationFrame;
    } cases[] = {
        {InterfaceOrientation::Portrait, UserInterfaceIdiom::Phone, {0, 0, 320, 20}, {0, 20, 320, 548}},
        {InterfaceOrientation::PortraitUpsideDown,
         UserInterfaceIdiom::Phone,
         {0, 548, 320, 20},
         {0, 0, 320, 548}},
        {InterfaceOrientation::LandscapeLeft, UserInterfaceIdiom::Phone, {0, 0, 20, 568}, {20, 0, 300, 568}},
        {InterfaceOrientation::LandscapeRight,
         UserInterfaceIdiom::Phone,
         {300, 0, 20, 568},
         {0, 0, 300, 568}},
        {InterfaceOrientation::Portrait, UserInterfaceIdiom::Pad, {0, 0, 768, 20}, {0, 20, 768, 1004}},
        {InterfaceOrientation::LandscapeRight,
         UserInterfaceIdiom::Pad,
         {748, 0, 20, 1024},
         {0, 0, 748, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        Device::currentDevice().setUserInterfaceIdiom(c.idiom);
        app.setStatusBarOrientation(c.orientation);
        EXPECT_EQ(app.statusBarFrame(), c.bar);
        EXPECT_EQ(Screen::mainScreen().applicationFrame(), c.applicationFrame);
        EXPECT_EQ(Screen::mainScreen().bounds().origin, (Point{0, 0})) << "screen bounds stay portrait";

        // A hidden bar has an empty frame and takes nothing from the application frame. It is
        // shown again below because the state carries over into the next case.
        app.setStatusBarHidden(true);
        EXPECT_EQ(app.statusBarFrame(), Rect{});
        EXPECT_EQ(Screen::mainScreen().applicationFrame(), Screen::mainScreen().bounds());
        app.setStatusBarHidden(false);
    }
}

// Six steps with LandscapeLeft given twice in a row must make five posts. FaceUp, FaceDown and
// Unknown count as changes like the others.
TEST_F(DeviceTest, DeviceOrientationChangesAreAnnouncedOncePerChange) {
    Recorder rec({kDeviceOrientationDidChangeNotification});
    auto& device = Device::currentDevice();
    const DeviceOrientation steps[] = {
        DeviceOrientation::LandscapeLeft, DeviceOrientation::LandscapeLeft, DeviceOrientation::FaceUp,
        DeviceOrientation::FaceDown,      DeviceOrientation::Unknown,       DeviceOrientation::Portrait,
    };
    std::vector<DeviceOrientation> seen;
    // This observer reads the orientation inside the callback, which shows that the new value is
    // stored before the post. It also names the device as the object, where the recorder leaves it
    // open.
    auto token = NotificationCenter::defaultCenter().addObserver(
        kDeviceOrientationDidChangeNotification, &device,
        [&](const Notification&) { seen.push_back(device.orientation()); });
    for (auto o : steps) device.setOrientation(o);
    // The lambda refers to locals of this test, so the observer has to be removed before they go
    // out of scope.
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<DeviceOrientation>{DeviceOrientation::LandscapeLeft,
                                                    DeviceOrientation::FaceUp, DeviceOrientation::FaceDown,
                                                    DeviceOrientation::Unknown, DeviceOrientation::Portrait}))
        << "observers read the new value; setting the same value again says nothing";
    for (const auto& n : rec.seen) EXPECT_EQ(n.object, &device);
}

TEST_F(DeviceTest, InterfaceOrientationChangesAnnounceTheStatusBarsFrames) {
    auto& app = Application::sharedApplication();
    Recorder rec({kApplicationWillChangeStatusBarFrameNotification,
                  kApplicationDidChangeStatusBarFrameNotification,
                  kApplicationDidChangeStatusBarOrientationNotification});
    // The fixture starts each test in portrait, so this sets the value already in place.
    app.setStatusBarOrientation(InterfaceOrientation::Portrait);
    EXPECT_TRUE(rec.seen.empty()) << "no change, no notification";

    // One turn makes three posts in a fixed order. The first carries the new frame, the strip at
    // the left edge, so observers can prepare; the other two carry the old frame and the old
    // orientation, since the new ones can be read from the application by then.
    app.setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
    ASSERT_EQ(rec.names(), (std::vector<std::string>{kApplicationWillChangeStatusBarFrameNotification,
                                                     kApplicationDidChangeStatusBarFrameNotification,
                                                     kApplicationDidChangeStatusBarOrientationNotification}));
    // any_cast throws when the type held is another, so these lines fix the type of each payload
    // as well as its value. The ASSERT above guards the three indexes.
    EXPECT_EQ(std::any_cast<Rect>(rec.seen[0].userInfo), (Rect{0, 0, 20, 568})) << "will: the frame to come";
    EXPECT_EQ(std::any_cast<Rect>(rec.seen[1].userInfo), (Rect{0, 0, 320, 20})) << "did: the frame that was";
    EXPECT_EQ(std::any_cast<InterfaceOrientation>(rec.seen[2].userInfo), InterfaceOrientation::Portrait);
    EXPECT_TRUE(isLandscape(app.statusBarOrientation()));
}

// Each orientation has a bit of its own: 30 is 2 + 4 + 8 + 16, and 26 is 30 without the 4 of
// upside down. The loop relies on the four orientations having the values 1 to 4.
TEST(InterfaceOrientationMask, HasThePlatformsValues) {
    EXPECT_EQ(maskForInterfaceOrientation(InterfaceOrientation::Portrait), 2u);
    EXPECT_EQ(unsigned{InterfaceOrientationMaskAll}, 30u);
    EXPECT_EQ(unsigned{InterfaceOrientationMaskAllButUpsideDown}, 26u);
    unsigned all = 0;
    for (int o = 1; o <= 4; ++o) all |= maskForInterfaceOrientation(static_cast<InterfaceOrientation>(o));
    EXPECT_EQ(all, unsigned{InterfaceOrientationMaskAll});
}

using pellam::test::ScopedEnv;

// An idiom that is not recognised gives Phone, as an unset one does, while "none" is a real value
// that gives no idiom. Case matters, so "PAD" is not the pad. A size needs both numbers and
// nothing after them: "320x", "x480" and "320x480junk" all leave it unset.
TEST_F(DeviceTest, TheProcessEnvironmentChoosesTheDeviceAndBadValuesAreIgnored) {
    struct Case {
        const char* idiom;
        const char* scale;
        const char* size;
        std::optional<UserInterfaceIdiom> expectIdiom;
        double expectScale;
        std::optional<Size> expectSize;
    } cases[] = {
        {nullptr, nullptr, nullptr, UserInterfaceIdiom::Phone, 2, std::nullopt},
        {"pad", "1", "1024x768", UserInterfaceIdiom::Pad, 1, Size{1024, 768}},
        {"none", "3", nullptr, std::nullopt, 3, std::nullopt},
        {"tablet", "0", "320x", UserInterfaceIdiom::Phone, 2, std::nullopt},
        {"PAD", "-1", "x480", UserInterfaceIdiom::Phone, 2, std::nullopt},
        {"", "2x", "320x480junk", UserInterfaceIdiom::Phone, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        // A null pointer cannot be made into a std::string, so an unset value is traced as "-",
        // which also tells it from an empty one.
        SCOPED_TRACE(std::string(c.idiom ? c.idiom : "-") + " " + (c.scale ? c.scale : "-") + " " +
                     (c.size ? c.size : "-"));
        // These need names: a temporary would end with its own statement, before fromEnvironment()
        // reads the variables.
        ScopedEnv idiom("PELLAM_IDIOM", c.idiom);
        ScopedEnv scale("PELLAM_SCALE", c.scale);
        ScopedEnv size("PELLAM_SCREEN_SIZE", c.size);
        const auto s = DeviceSettings::fromEnvironment();
        EXPECT_EQ(s.idiom, c.expectIdiom);
        EXPECT_EQ(s.scale, c.expectScale);
        EXPECT_EQ(s.screenSize, c.expectSize);
    }
}

TEST_F(DeviceTest, AScopedDeviceIsUndoneAtItsEnd) {
    // Sets the state to return to by hand, so the checks after the block do not hang on the
    // defaults.
    Device::currentDevice().setUserInterfaceIdiom(UserInterfaceIdiom::Phone);
    Screen::mainScreen().setScale(2);
    {
        DeviceSettings pad;
        pad.idiom = UserInterfaceIdiom::Pad;
        pad.scale = 1;
        ScopedDeviceSettings scoped(pad);
        // The orientation is turned after the scoped object is made and is no part of the settings
        // given to it, yet it must be back in portrait once the block ends.
        Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::LandscapeLeft);
        EXPECT_EQ(Device::currentDevice().idiom(), UserInterfaceIdiom::Pad);
        EXPECT_EQ(Screen::mainScreen().scale(), 1);
    }
    EXPECT_EQ(Device::currentDevice().idiom(), UserInterfaceIdiom::Phone);
    EXPECT_EQ(Screen::mainScreen().scale(), 2);
    EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), InterfaceOrientation::Portrait);
}

// The rows run on one device with no reset between them, so the order counts. A refused value
// follows an accepted one for the same key, and the snapshot then shows that "tablet" leaves the
// pad and "0" leaves the scale of 3. "nan" needs a refusal of its own, because NaN compares false
// with everything and would pass a plain test for zero or less.
TEST_F(DeviceTest, TheDebugHookSetsKnownKeysAndRefusesTheRest) {
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
    } cases[] = {
        {"idiom", "pad", true},       {"idiom", "tablet", false},   {"scale", "3", true},
        {"scale", "0", false},        {"scale", "nan", false},      {"screenSize", "320x480", true},
        {"screenSize", "320", false}, {"orientation", "5", true},   {"orientation", "0", true},
        {"orientation", "7", false},  {"orientation", "-1", false}, {"colour", "red", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const auto before = DeviceSettings::current();
        // The orientation is read from the device itself and compared apart from the three
        // settings.
        const auto orientationBefore = Device::currentDevice().orientation();
        EXPECT_EQ(applyDebugDeviceSetting(c.key, c.value), c.accepted);
        if (!c.accepted) {
            const auto after = DeviceSettings::current();
            EXPECT_EQ(after.idiom, before.idiom);
            EXPECT_EQ(after.scale, before.scale);
            EXPECT_EQ(after.screenSize, before.screenSize);
            EXPECT_EQ(Device::currentDevice().orientation(), orientationBefore);
        }
    }
    // What remains is the last accepted value for each key. For the orientation that is "0", which
    // came after "5" and reads as Unknown.
    EXPECT_EQ(Device::currentDevice().idiom(), UserInterfaceIdiom::Pad);
    EXPECT_EQ(Screen::mainScreen().scale(), 3);
    EXPECT_EQ(Screen::mainScreen().bounds(), (Rect{0, 0, 320, 480}));
    EXPECT_EQ(Device::currentDevice().orientation(), DeviceOrientation::Unknown);
}

}  // namespace

namespace {

// The interface turns against the device: with the device LandscapeLeft the interface is
// LandscapeRight, so that it stays upright for the user. FaceUp and Unknown name no way up, so the
// interface keeps what the row before gave it, and rows cannot be reordered freely.
TEST_F(DeviceTest, TheDriverTurnsTheDeviceAndTheInterfaceFollowsWhereItCan) {
    using D = DeviceOrientation;
    using I = InterfaceOrientation;
    struct Case {
        D device;
        I interface;
        std::vector<std::string> notices;
    };
    const std::string turned = kDeviceOrientationDidChangeNotification;
    const std::string barTurned = kApplicationDidChangeStatusBarOrientationNotification;
    const Case cases[] = {
        {D::LandscapeLeft, I::LandscapeRight, {turned, barTurned}},
        {D::FaceUp, I::LandscapeRight, {turned}},
        {D::PortraitUpsideDown, I::PortraitUpsideDown, {turned, barTurned}},
        {D::LandscapeRight, I::LandscapeLeft, {turned, barTurned}},
        {D::Unknown, I::LandscapeLeft, {turned}},
        {D::Portrait, I::Portrait, {turned, barTurned}},
    };
    {
        TestDriver driver;
        for (const Case& c : cases) {
            // A recorder for each row holds that turn's posts alone. The comparison also fixes
            // their order, the device's before the status bar's.
            Recorder rec({turned, barTurned});
            driver.rotate(c.device);
            EXPECT_EQ(Device::currentDevice().orientation(), c.device);
            EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), c.interface);
            EXPECT_EQ(rec.names(), c.notices) << static_cast<int>(c.device);
        }
        // The last row ended in portrait, so without this turn the checks after the block would
        // pass even if the driver put nothing back.
        driver.rotate(D::LandscapeLeft);
    }
    EXPECT_EQ(Device::currentDevice().orientation(), D::Portrait) << "the driver puts the device back";
    EXPECT_EQ(Application::sharedApplication().statusBarOrientation(), I::Portrait);
}

}  // namespace
