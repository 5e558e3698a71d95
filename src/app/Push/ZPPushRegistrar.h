// Where the device's push registration goes. The phone's push service hands
// out a device token that the mail service can reach; this platform has no
// such service, so the registrar the application runs with answers every
// registration with a failure, and the shell only logs it: no token is ever
// subscribed that the service could not deliver to. Tests put in a
// registrar of their own that answers with a token.
#pragma once

#include <memory>

#include "platform/foundation/Types.h"

namespace pellam::ui {
class Application;
}

namespace pellam::app {

class ZPPushRegistrar {
  public:
    virtual ~ZPPushRegistrar() = default;
    // Asks for a token for the notification types (badge 1, sound 2,
    // alert 4). The answer reaches the application's delegate through the
    // application (a token or an error), on the main queue, after this
    // returns.
    virtual void registerForRemoteNotificationTypes(ui::Application& application, unsigned types) = 0;
};

// The registrar of this platform: no push service, so every registration
// fails with "push not available on this platform".
class ZPUnavailablePushRegistrar : public ZPPushRegistrar {
  public:
    void registerForRemoteNotificationTypes(ui::Application& application, unsigned types) override;
};

inline constexpr const char* kZPPushErrorDomain = "pellam.push";
inline constexpr long kZPPushUnavailableCode = 3010;
inline constexpr const char* kZPPushUnavailableDescription = "push not available on this platform";

// Whether a registration failed only because this platform has no push
// service: expected on every start here, so not a fault worth an error.
inline bool isPushUnavailableError(const Error& error) {
    return error.domain == kZPPushErrorDomain && error.code == kZPPushUnavailableCode;
}

}  // namespace pellam::app
