// The device the screens are laid out for: its idiom, its main screen (size
// in points and scale) and how it is held. A desktop has none of this, so it
// is a model that the process's settings, a test fixture or a debug menu
// choose, and that rotation and orientation tests drive.
//
// The values live on the main thread (checked), except the idiom, which
// start-up code reads from any thread and which stays fixed once screens
// exist.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "platform/ui/Geometry.h"

namespace pellam::ui {

// The platform's values.
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,  // home button on the right
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

// The orientation of the interface (and of the status bar). Its landscape
// values are the device's swapped: turning the device left turns the
// interface right.
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

enum InterfaceOrientationMask : unsigned {
    InterfaceOrientationMaskPortrait = 1u << 1,
    InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    InterfaceOrientationMaskLandscapeRight = 1u << 3,
    InterfaceOrientationMaskLandscapeLeft = 1u << 4,
    InterfaceOrientationMaskLandscape = (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAll = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),
    InterfaceOrientationMaskAllButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),
};

inline unsigned maskForInterfaceOrientation(InterfaceOrientation o) {
    return 1u << static_cast<unsigned>(o);
}
inline bool isLandscape(InterfaceOrientation o) {
    return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

inline constexpr const char* kDeviceOrientationDidChangeNotification =
    "UIDeviceOrientationDidChangeNotification";

// Screen sizes in points, portrait.
inline constexpr Size kPhoneScreenSize{320, 568};
inline constexpr Size kPadScreenSize{768, 1024};

class Device {
  public:
    static Device& currentDevice();

    // What the device says; none when the platform gives no answer.
    std::optional<UserInterfaceIdiom> userInterfaceIdiom() const;
    // The idiom the screens go by: a platform with no answer counts as a
    // phone.
    UserInterfaceIdiom idiom() const { return userInterfaceIdiom().value_or(UserInterfaceIdiom::Phone); }
    void setUserInterfaceIdiom(std::optional<UserInterfaceIdiom> idiom);

    // How the device is held. Changing it posts
    // kDeviceOrientationDidChangeNotification (object: this device) on the
    // default centre.
    DeviceOrientation orientation() const;
    void setOrientation(DeviceOrientation orientation);

    // Back to what the process's environment chose (see DeviceSettings).
    void reset();

  private:
    friend struct DeviceSettings;
    Device();
    static constexpr int kNoAnswer = -1;
    std::atomic<int> idiom_{kNoAnswer};
    DeviceOrientation orientation_ = DeviceOrientation::Portrait;
};

class Screen {
  public:
    static Screen& mainScreen();

    // Portrait, whatever the interface orientation: {0, 0, width, height}.
    // The size follows the idiom unless one was set.
    Rect bounds() const;
    void setSize(std::optional<Size> size);
    // Device pixels per point.
    double scale() const;
    void setScale(double scale);
    // The bounds less the status bar's strip, where the status bar is
    // shown (in screen coordinates).
    Rect applicationFrame() const;

    void reset();

  private:
    friend struct DeviceSettings;
    Screen();
    std::optional<Size> size_;
    double scale_ = 2;
};

// The device a process starts with: PELLAM_IDIOM (phone, pad or none),
// PELLAM_SCALE and PELLAM_SCREEN_SIZE ("320x480") in the environment; a
// malformed value is logged and ignored.
struct DeviceSettings {
    std::optional<UserInterfaceIdiom> idiom = UserInterfaceIdiom::Phone;
    double scale = 2;
    std::optional<Size> screenSize;

    static DeviceSettings fromEnvironment();
    // What the device and the main screen are set to now.
    static DeviceSettings current();
    // Applies every value to the device and the main screen, and resets
    // orientation and status bar to portrait, shown, default style.
    void apply() const;
};

// Sets a device for the length of a scope (a test fixture, say) and puts
// the previous one back at its end.
class ScopedDeviceSettings {
  public:
    explicit ScopedDeviceSettings(const DeviceSettings& settings);
    ~ScopedDeviceSettings();
    ScopedDeviceSettings(const ScopedDeviceSettings&) = delete;
    ScopedDeviceSettings& operator=(const ScopedDeviceSettings&) = delete;

  private:
    DeviceSettings previous_;
};

// The debug menu's hook: "idiom" (phone, pad, none), "scale" (a number),
// "screenSize" ("WxH"), "orientation" (1 to 6). Returns false, changing
// nothing, for an unknown key or a malformed value.
bool applyDebugDeviceSetting(const std::string& key, const std::string& value);

// Whether the screens are laid out for a tablet.
inline bool isPad() {
    return Device::currentDevice().idiom() == UserInterfaceIdiom::Pad;
}

}  // namespace pellam::ui
