// The device's model text and the tests that size work for slow devices.
// The slow models are named by their hardware-model prefixes; this machine's
// text is the DMI product name (or uname's machine), read once per process,
// so a desktop is never one of them. The prefix rules also take a given
// text, so they stay testable away from such a device.
#pragma once

#include <string>
#include <string_view>

namespace pellam::app {

class ZPDeviceInfo {
  public:
    // Read once per process; safe from any thread.
    static std::string deviceString();

    static bool isiPhone3GS() { return isiPhone3GS(deviceString()); }
    static bool isiPhone4() { return isiPhone4(deviceString()); }
    static bool isiPad2orMini() { return isiPad2orMini(deviceString()); }
    // Any of the three: the message list sizes its pages by it.
    static bool isLaggardDevice() { return isLaggardDevice(deviceString()); }

    static bool isiPhone3GS(std::string_view model);
    static bool isiPhone4(std::string_view model);
    static bool isiPad2orMini(std::string_view model);
    static bool isLaggardDevice(std::string_view model);
};

}  // namespace pellam::app
