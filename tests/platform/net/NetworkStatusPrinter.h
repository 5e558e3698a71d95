// Readable reachability statuses in failure messages.
#pragma once

#include <ostream>

#include "platform/net/Reachability.h"

namespace pellam::net {

inline void PrintTo(NetworkStatus status, std::ostream* os) {
    *os << "status " << static_cast<int>(status);
}

}  // namespace pellam::net
