/*
 * Sorts a model text into slow-device groups by its prefix, using the text kept from the first
 * read when none is given.
 */
#include "app/Common/ZPDeviceInfo.h"

#include "identifiers/DeviceHardware.h"

namespace pellam::app {

std::string ZPDeviceInfo::deviceString() {
    // A function-local static: made once, and other threads wait for it.
    static const std::string model = identifiers::currentDeviceFacts().model;
    return model;
}

bool ZPDeviceInfo::isiPhone3GS(std::string_view model) {
    // The match is case-sensitive, and an empty text matches nothing.
    return model.starts_with("iPhone2");
}

bool ZPDeviceInfo::isiPhone4(std::string_view model) {
    return model.starts_with("iPhone3");
}

bool ZPDeviceInfo::isiPad2orMini(std::string_view model) {
    // "iPad2,1" and "iPad2,5" both match.
    return model.starts_with("iPad2");
}

bool ZPDeviceInfo::isLaggardDevice(std::string_view model) {
    return isiPhone3GS(model) || isiPhone4(model) || isiPad2orMini(model);
}

}  // namespace pellam::app
