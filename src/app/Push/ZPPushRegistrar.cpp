#include "app/Push/ZPPushRegistrar.h"

#include "platform/dispatch/Dispatch.h"
#include "platform/ui/Application.h"

namespace pellam::app {

void ZPUnavailablePushRegistrar::registerForRemoteNotificationTypes(ui::Application& application,
                                                                    unsigned types) {
    application.registerForRemoteNotificationTypes(types);
    // As the platform does, the answer comes later, never inside the call.
    dispatch::Queue::main()->async([&application] {
        application.deliverRemoteNotificationRegistrationError(
            Error{kZPPushErrorDomain, kZPPushUnavailableCode, kZPPushUnavailableDescription});
    });
}

}  // namespace pellam::app
