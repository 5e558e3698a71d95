#include "app/Common/ZPApplicationBadge.h"

#include <any>
#include <mutex>

#include "app/services/ZPBadgeNumberUpdater.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace pellam::app {

namespace {

void setOnApplication(long number) {
    ui::Application::sharedApplication().setApplicationIconBadgeNumber(static_cast<int>(number));
}

}  // namespace

void ZPApplicationBadge::showBadgeNumbersOnApplication() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The updater may set the number on any thread; the application
        // belongs to the main one. Queued even from the main thread, so the
        // numbers arrive in the order they were set.
        NotificationCenter::defaultCenter().addObserver(
            kZPApplicationBadgeNumberDidChangeNotification, nullptr, [](const Notification& n) {
                const auto* number = std::any_cast<long>(&n.userInfo);
                if (!number) return;
                dispatch::Queue::main()->async([value = *number] { setOnApplication(value); });
            });
        dispatch::Queue::main()->async(
            [] { setOnApplication(ZPBadgeNumberUpdater::applicationIconBadgeNumber()); });
    });
}

}  // namespace pellam::app
