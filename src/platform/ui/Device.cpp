/*
 * Holds the settings of the device and its main screen, which start from environment variables and
 * can be changed while running. DeviceSettings carries them as one value: fromEnvironment() parses
 * it, current() reads it back from the two singletons, and apply() writes it to them and resets
 * the application's status bar. ScopedDeviceSettings builds on the last two to swap settings for a
 * while, and applyDebugDeviceSetting() changes a single one by name with the same parsers. Access
 * is checked to be on the main thread, except for reading the idiom.
 */
#include "platform/ui/Device.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

namespace pellam::ui {

namespace {

// False for a text that names no idiom; "none" is the platform that gives
// no answer.
bool parseIdiom(const std::string& text, std::optional<UserInterfaceIdiom>& idiom) {
    // "none" succeeds with an empty idiom, whereas an unknown text returns false and leaves the
    // caller's value as it was.
    if (text == "phone")
        idiom = UserInterfaceIdiom::Phone;
    else if (text == "pad")
        idiom = UserInterfaceIdiom::Pad;
    else if (text == "none")
        idiom.reset();
    else
        return false;
    return true;
}

// A positive, finite number and nothing after it.
std::optional<double> parsePositive(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "2x" fails the end test. Writing !(v >
    // 0) also turns away NaN, which fails every comparison, and the upper limit turns away
    // infinity.
    if (end != text.c_str() + text.size() || !(v > 0) || v > 1e6) return std::nullopt;
    return v;
}

// "WxH" in points.
std::optional<Size> parseSize(const std::string& text) {
    const auto x = text.find('x');
    // Split at the first x: "320x480" gives 320 and 480, while "320x" and "320x480x2" fail in the
    // second half.
    if (x == std::string::npos) return std::nullopt;
    const auto w = parsePositive(text.substr(0, x));
    const auto h = parsePositive(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return Size{*w, *h};
}

std::optional<DeviceOrientation> parseOrientation(const std::string& text) {
    // Exactly one digit from 0 to 6, so "7", "10" and "-1" are refused before the cast.
    if (text.size() != 1 || text[0] < '0' || text[0] > '6') return std::nullopt;
    return static_cast<DeviceOrientation>(text[0] - '0');
}

const char* environment(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to nothing counts as not set, and so brings no warning.
    return v && *v ? v : nullptr;
}

}  // namespace

// ---- the device ---------------------------------------------------------------

Device& Device::currentDevice() {
    // Created at the first call and never deleted, so it can still be used while other statics are
    // being destroyed at exit.
    static auto* device = new Device();
    return *device;
}

Device::Device() {
    // Takes its field from the settings and does not call apply(), which asks for currentDevice()
    // and would enter this same initialisation again.
    const auto settings = DeviceSettings::fromEnvironment();
    idiom_ = settings.idiom ? static_cast<int>(*settings.idiom) : kNoAnswer;
}

std::optional<UserInterfaceIdiom> Device::userInterfaceIdiom() const {
    // Loaded once, so the test and the conversion see the same value even if the main thread sets
    // another in between. kNoAnswer stands for the empty idiom.
    const int v = idiom_.load();
    if (v == kNoAnswer) return std::nullopt;
    return static_cast<UserInterfaceIdiom>(v);
}

void Device::setUserInterfaceIdiom(std::optional<UserInterfaceIdiom> idiom) {
    PELLAM_UI_CHECK_MAIN("the device");
    idiom_ = idiom ? static_cast<int>(*idiom) : kNoAnswer;
}

DeviceOrientation Device::orientation() const {
    PELLAM_UI_CHECK_MAIN("the device");
    return orientation_;
}

void Device::setOrientation(DeviceOrientation orientation) {
    PELLAM_UI_CHECK_MAIN("the device");
    if (orientation == orientation_) return;
    // Stored before the post, so an observer that asks for orientation() gets the new one. Setting
    // the same orientation again posts nothing.
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

void Device::reset() {
    // Reads the environment afresh and resets more than the device: the screen and the status bar
    // go back as well.
    DeviceSettings::fromEnvironment().apply();
}

// ---- the main screen ----------------------------------------------------------------

Screen& Screen::mainScreen() {
    static auto* screen = new Screen();
    return *screen;
}

Screen::Screen() {
    const auto settings = DeviceSettings::fromEnvironment();
    size_ = settings.screenSize;
    scale_ = settings.scale;
}

Rect Screen::bounds() const {
    PELLAM_UI_CHECK_MAIN("the main screen");
    // A size that was set wins. Without one the size follows the idiom at each call, so changing
    // the idiom changes the bounds too; anything but a pad gets the phone's size.
    if (size_) return {{0, 0}, *size_};
    const bool pad = Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
    return {{0, 0}, pad ? kPadScreenSize : kPhoneScreenSize};
}

void Screen::setSize(std::optional<Size> size) {
    PELLAM_UI_CHECK_MAIN("the main screen");
    size_ = size;
}

double Screen::scale() const {
    PELLAM_UI_CHECK_MAIN("the main screen");
    return scale_;
}

void Screen::setScale(double scale) {
    PELLAM_UI_CHECK_MAIN("the main screen");
    // Written this way round so that NaN is refused as well; the old scale then stays.
    if (!(scale > 0)) {
        LOG_WARN("screen scale {} refused: it must be above 0", scale);
        return;
    }
    scale_ = scale;
}

Rect Screen::applicationFrame() const {
    const Rect b = bounds();
    const Rect bar = Application::sharedApplication().statusBarFrame();
    // An empty bar takes no room, so the whole screen is left.
    if (bar.size.width <= 0 || bar.size.height <= 0) return b;
    switch (Application::sharedApplication().statusBarOrientation()) {
        case InterfaceOrientation::Portrait:
            // On a 320 by 480 screen with a bar 20 high this gives y 20 and height 460. Upside
            // down the height is the same but y is 0; in the landscape cases the bar's width comes
            // off the left or the right side.
            return {{0, bar.size.height}, {b.size.width, b.size.height - bar.size.height}};
        case InterfaceOrientation::PortraitUpsideDown:
            return {{0, 0}, {b.size.width, b.size.height - bar.size.height}};
        case InterfaceOrientation::LandscapeLeft:
            return {{bar.size.width, 0}, {b.size.width - bar.size.width, b.size.height}};
        case InterfaceOrientation::LandscapeRight:
            return {{0, 0}, {b.size.width - bar.size.width, b.size.height}};
    }
    return b;
}

void Screen::reset() {
    DeviceSettings::fromEnvironment().apply();
}

// ---- settings --------------------------------------------------------------------------

DeviceSettings DeviceSettings::fromEnvironment() {
    // Each variable is read on its own: one that cannot be parsed is logged and leaves the default
    // of its field, and the others still count.
    DeviceSettings s;
    if (const char* v = environment("PELLAM_IDIOM")) {
        if (!parseIdiom(v, s.idiom)) LOG_WARN("PELLAM_IDIOM={} ignored: phone, pad or none", v);
    }
    if (const char* v = environment("PELLAM_SCALE")) {
        if (const auto scale = parsePositive(v))
            s.scale = *scale;
        else
            LOG_WARN("PELLAM_SCALE={} ignored: a number above 0", v);
    }
    if (const char* v = environment("PELLAM_SCREEN_SIZE")) {
        if (const auto size = parseSize(v))
            s.screenSize = *size;
        else
            LOG_WARN("PELLAM_SCREEN_SIZE={} ignored: WIDTHxHEIGHT in points", v);
    }
    return s;
}

DeviceSettings DeviceSettings::current() {
    DeviceSettings s;
    s.idiom = Device::currentDevice().userInterfaceIdiom();
    s.scale = Screen::mainScreen().scale();
    // The stored size and not bounds(), so a screen that follows the idiom is saved as having no
    // size and still follows it once applied again.
    s.screenSize = Screen::mainScreen().size_;
    return s;
}

void DeviceSettings::apply() const {
    PELLAM_UI_CHECK_MAIN("the device");
    Device::currentDevice().setUserInterfaceIdiom(idiom);
    // Written to the field directly, so unlike setOrientation() this posts no notification.
    // Orientation and status bar are not part of the settings and go to fixed values at every
    // apply.
    Device::currentDevice().orientation_ = DeviceOrientation::Portrait;
    Screen::mainScreen().setScale(scale);
    Screen::mainScreen().setSize(screenSize);
    Application& app = Application::sharedApplication();
    app.statusBarOrientation_ = InterfaceOrientation::Portrait;
    app.statusBarHidden_ = false;
    app.statusBarStyle_ = StatusBarStyle::Default;
}

ScopedDeviceSettings::ScopedDeviceSettings(const DeviceSettings& settings)
    : previous_(DeviceSettings::current()) {
    // The previous settings were read in the initialiser above, before this overwrites them.
    settings.apply();
}

ScopedDeviceSettings::~ScopedDeviceSettings() {
    // Brings back idiom, scale and screen size; the orientation returns to portrait, whatever it
    // was before. Nested scopes must end in reverse order, or an older value is put back last.
    previous_.apply();
}

bool applyDebugDeviceSetting(const std::string& key, const std::string& value) {
    PELLAM_UI_CHECK_MAIN("the device");
    // For each key the value is parsed before anything is set, so false means that nothing
    // changed, be it an unknown key or a bad value.
    if (key == "idiom") {
        std::optional<UserInterfaceIdiom> idiom;
        if (!parseIdiom(value, idiom)) return false;
        Device::currentDevice().setUserInterfaceIdiom(idiom);
        return true;
    }
    if (key == "scale") {
        const auto scale = parsePositive(value);
        if (!scale) return false;
        Screen::mainScreen().setScale(*scale);
        return true;
    }
    if (key == "screenSize") {
        const auto size = parseSize(value);
        if (!size) return false;
        Screen::mainScreen().setSize(*size);
        return true;
    }
    if (key == "orientation") {
        const auto orientation = parseOrientation(value);
        if (!orientation) return false;
        // Goes through the setter, so observers are told of the turn, and the status bar's
        // orientation is not touched here.
        Device::currentDevice().setOrientation(*orientation);
        return true;
    }
    return false;
}

}  // namespace pellam::ui
