/*
 * Holds the two process-wide bar style records and picks the bar metrics from the device idiom and
 * the interface orientation.
 */
#include "platform/ui/BarAppearance.h"

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace pellam::ui {

NavigationBarAppearance& navigationBarAppearance() {
    static NavigationBarAppearance record;
    return record;
}

ToolbarAppearance& toolbarAppearance() {
    static ToolbarAppearance record;
    return record;
}

// Assigns through the references, so any reference a bar already holds stays valid and sees the
// cleared record.
void resetBarAppearance() {
    navigationBarAppearance() = {};
    toolbarAppearance() = {};
}

BarMetrics currentBarMetrics() {
    const bool phone = Device::currentDevice().idiom() == UserInterfaceIdiom::Phone;
    return phone && isLandscape(Application::sharedApplication().statusBarOrientation())
               ? BarMetrics::LandscapePhone
               : BarMetrics::Default;
}

}  // namespace pellam::ui
