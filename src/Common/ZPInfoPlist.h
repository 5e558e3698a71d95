// The build's identity as the start-up log, the problem report, the about
// screen and the usage tracker report it.
#pragma once

#include <string>

#include "platform/foundation/Bundle.h"

namespace pellam {

class ZPInfoPlist {
  public:
    static std::string bundleVersion() { return Bundle::buildVersion(); }
    static std::string bundleShortVersion() { return Bundle::shortVersion(); }
    static std::string gitCommitHash() { return Bundle::commitHash(); }
};

}  // namespace pellam
