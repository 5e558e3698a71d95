// The screens reach no network: a screen that taps a row reports an event
// to the vendor's host, and screens log usage events. A screen's
// application home gets a services.json that names every outside host as
// one on this machine where nothing listens, so each such request fails at
// once and none leaves the machine.
#pragma once

#include <filesystem>

namespace pellam::screens {

// Writes the home's services.json; the hosts are read from it once the home
// is the application's.
void keepServiceHostsOnLoopback(const std::filesystem::path& home);

}  // namespace pellam::screens
