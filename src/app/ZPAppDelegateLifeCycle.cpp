// The application delegate after launch: the life cycle, push, the network
// check and the network's return, the profile picture and orientation.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Common/TextUtilities.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "MailProcessing/ZPBackgroundTask.h"
#include "MailProcessing/ZPFolderProcessor.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "NERIT/ZPNeritApiCall.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "ZorvelSidebar/ZorvelSidebarNavigationController.h"
#include "app/Push/ZPPushRegistrar.h"
#include "app/RootViewController/ZPMainUICoordinator.h"
#include "app/Tracking/ZPTracker.h"
#include "app/ZPAppDelegate.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/MainThread.h"
#include "platform/uigfx/SafeImage.h"
#include "session/ZSMSessionManager.h"

namespace pellam::app {

using nlohmann::json;

// ---- the life cycle -------------------------------------------------------------------------

void ZPAppDelegate::applicationDidBecomeActive(ui::Application&) {
    // Monitoring runs only while the application is active: this start is paired with the stop in
    // applicationWillResignActive, so a change to one needs the matching change to the other.
    ZPManagedObjectContextMonitor::sharedInstance().startMonitoring();
}

void ZPAppDelegate::applicationWillResignActive(ui::Application&) {
    ZPManagedObjectContextMonitor::sharedInstance().stopMonitoring();
}

// Saves and stops nothing itself. Whatever has to happen on the way to the background hangs on
// observers of the notification posted here.
void ZPAppDelegate::applicationDidEnterBackground(ui::Application&) {
    LOG_INFO("applicationDidEnterBackground:");
    NotificationCenter::defaultCenter().post(kApplicationDidEnterBackgroundNotificationName);
}

// The network check and the session restore start independently, and neither waits for the other.
// The restore's callback runs the end-of-life check whether or not a session exists, but refreshes
// the picture and shows local messages only with one. It holds the delegate weakly, so a late
// restore does nothing once the delegate is gone.
void ZPAppDelegate::applicationWillEnterForeground(ui::Application&) {
    LOG_INFO("applicationWillEnterForeground:");
    env_.sendDeviceEvent("open");
    checkForNetworkConnectionInBackgroundQueue();
    // The end-of-life check queues its work after the session restore's.
    restoreUserSession([weak = weak_from_this()](bool sessionExists) {
        auto self = weak.lock();
        if (!self) return;
        self->env_.checkForEOL();
        if (!sessionExists) return;
        self->updateUserImage();
        dispatch::Queue::main()->async([weak] {
            if (auto again = weak.lock()) again->mainUICoordinator_->displayLocalMessages();
        });
    });
}

namespace {

// Turns the main queue until nothing runs on the global queues, for at most
// `limit`; whether nothing does.
bool settleGlobalQueues(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!dispatch::poolIsIdle() && std::chrono::steady_clock::now() < until) {
        // The clock is read again after the loop's own test, so what is left may already be zero
        // or less; the clamp turns that into 1 ms. The upper bound makes long waits go in slices:
        // with 120 ms left the loop turns for at most 50 ms, then looks at the pool and the clock
        // again.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        dispatch::PlainLoop::runUntil(
            [] { return dispatch::poolIsIdle(); },
            std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50)));
    }
    return dispatch::poolIsIdle();
}

}  // namespace

// Returns whether the global queues went idle. If the work ends by itself before the cut, the
// result is true and cancelAll is never reached; with letWorkEnd false the requests are cancelled
// straight away. Both waits turn the main queue, so blocks queued there can run during this call.
bool endRequestsInFlight(const dispatch::Deadline& deadline, bool letWorkEnd) {
    // What is under way (the start's requests just let go) gets its chance
    // to end until the cut, when asked; then whatever still waits on the
    // network is cut short, and the work around it winds down in what is
    // left of the deadline.
    if (letWorkEnd && settleGlobalQueues(deadline.leftBeforeCut())) return true;
    net::HttpClient::cancelAll();
    return settleGlobalQueues(deadline.left());
}

bool endRequestsInFlight(std::chrono::milliseconds budget) {
    return endRequestsInFlight(dispatch::Deadline(budget, ui::kQuitCutShare));
}

// std::_Exit runs no static destructors and no atexit handlers, so threads still at work don't see
// globals destroyed under them. It need not write out buffered output either, which is why the
// logger and then all C streams are flushed first.
void exitLeavingWorkRunning(int status) {
    log::logger().flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

void ZPAppDelegate::applicationWillTerminate(ui::Application& application) {
    // Every wait of the quit takes what is left of the one deadline the
    // application started, so together they end within it.
    auto deadline = application.quitDeadline();
    // An application that started no deadline gets a fresh one here, with the usual quit budget
    // and cut share, so the wait below is bounded either way.
    if (!deadline) deadline = std::make_shared<const dispatch::Deadline>(ui::kQuitBudget, ui::kQuitCutShare);
    // Logged before the flush so that this last event is among those flushed.
    env_.logEvent("applicationStateForcedKilled", "", kZPSpaceIDApplication);
    env_.flushTracking();
    // A send or a draft save under way gets its chance to end; the main
    // queue keeps turning meanwhile, since that is where such work reports.
    if (!mailprocessing::ZPBackgroundTasks::shared().waitForOpenTasks(deadline->leftBeforeCut()))
        LOG_WARN("Quitting with work still under way; it is done again at the next start");
}

// ---- the network ----------------------------------------------------------------------------

void ZPAppDelegate::checkForNetworkConnectionInBackgroundQueue() {
    ZPReachabilityManager* manager = &reachability();
    dispatch::Queue::global()->async([manager, weak = weak_from_this()] {
        manager->checkReachability([weak](bool reachable) {
            if (reachable) return;
            dispatch::Queue::main()->async([weak] {
                auto self = weak.lock();
                if (!self) return;
                auto& defaults = UserDefaults::standard();
                const std::string flag = self->networkAlertFlagKey();
                // The alert is shown once per flag key: the first unreachable check finds no
                // value, shows it and stores true, and the next one stops here. Testing and
                // setting the flag both happen on the main queue, so two checks that finish
                // together can't both show it.
                if (defaults.boolForKey(flag).value_or(false)) return;
                auto& bundle = Bundle::main();
                // Kept in a member so the alert lives on after this block returns. The empty weak
                // pointer means no delegate hears about its dismissal.
                self->networkAlert_ = std::make_shared<ui::AlertView>(
                    bundle.localizedString("kNetworkNotReachableTitle"),
                    bundle.localizedString(kNetworkNotReachableMessageKey),
                    std::weak_ptr<ui::AlertViewDelegate>(), bundle.localizedString("kOK"));
                self->networkAlert_->show();
                defaults.setBool(true, flag);
            });
        });
    });
}

// Status 0 is ignored; any other value queues networkDidReturn on the main queue, which that
// method requires. Several changes in a row queue several runs.
void ZPAppDelegate::updateNetworkStatus(int networkStatus) {
    if (networkStatus == 0) return;
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->networkDidReturn();
    });
}

void ZPAppDelegate::networkDidReturn() {
    PELLAM_UI_CHECK_MAIN("the network's return");
    // The change can arrive just after a sign-out: there is then nothing of
    // anyone's to send.
    if (!currentAccount_) {
        LOG_INFO("The network is back, but no one is signed in: nothing to send");
        return;
    }
    auto& processor = mailprocessing::ZPFolderProcessor::sharedInstance();
    const auto account = currentAccount_->objectID();
    processor.processMessagesInOutboxForAccountObjectID(account);
    processor.processMessagesInDraftFolderForAccountWithObjectID(account);
    mailprocessing::ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccount(currentAccount_,
                                                                                            nullptr);
}

// ---- push -----------------------------------------------------------------------------------

std::string ZPAppDelegate::deviceTokenText(const Bytes& token) {
    // Two uppercase hex digits per byte, with leading zeros kept: the bytes 0x0A 0xFF give "0AFF".
    // The buffer's third character is for the terminator snprintf writes.
    std::string text;
    text.reserve(token.size() * 2);
    char digits[3];
    for (const auto byte : token) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

// An empty object means there is nothing to send, and callers must test for it before making a
// call. That is the result without an account, a device token or a non-empty email; only the
// missing account is logged as an error. Subscribing and unsubscribing both build their parameters
// here, so they name the same device and user.
json ZPAppDelegate::paramsForSubscribePushNotification() const {
    if (!currentAccount_) {
        LOG_ERROR("Current account is nil");
        return json::object();
    }
    const auto email = currentAccount_->email();
    if (!currentDeviceToken_ || !email || email->empty()) return json::object();
    return json{{"deviceId", *currentDeviceToken_ + kZPPushDeviceIdSuffix},
                {"userEmail", *email},
                {"deviceType", kZPPushDeviceType}};
}

void ZPAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(ui::Application&, const Bytes& token) {
    // Stored before the parameters are built, since they read it, and kept even when no one is
    // signed in, so that a later call can use it.
    currentDeviceToken_ = deviceTokenText(token);
    const json params = paramsForSubscribePushNotification();
    // Without an account the service would get a subscription for nobody.
    if (params.empty()) return;
    nerit::ZPNeritApiCall::createApiCall()->invokeAction("SubscribePushNotification", params,
                                                         [](const json&) {});
}

void ZPAppDelegate::didFailToRegisterForRemoteNotificationsWithError(ui::Application&, const Error& error) {
    // A device that simply can't have push is an expected case and is logged as information; other
    // failures are logged as errors.
    if (isPushUnavailableError(error)) {
        LOG_INFO("No device token: {}", error.description);
        return;
    }
    LOG_ERROR("Error when getting device token: {}", error.description);
}

// The payload is not read. In the active state local messages appear over the current screen; in
// any other state the application goes to the inbox. Without a session nothing happens.
void ZPAppDelegate::didReceiveRemoteNotification(ui::Application& application, const json&) {
    if (!userSessionExists()) return;
    if (application.applicationState() == ui::ApplicationState::Active) {
        mainUICoordinator_->displayLocalMessages();
    } else {
        gotoInbox();
    }
}

// Sent while the session still holds its cookies; the call keeps a copy of
// them, so the request carries them even once the session has ended.
void ZPAppDelegate::unsubscribePushForSignOut() {
    if (!currentDeviceToken_) return;
    const json params = paramsForSubscribePushNotification();
    if (params.empty()) return;
    auto call = nerit::ZPNeritApiCall::createApiCall();
    if (const auto session = sessionManager().currentAccount()) {
        call->setPreloadedQCookie(session->qCookie());
        call->setPreloadedTCookie(session->tCookie());
    }
    call->invokeAction("UnsubscribePushNotification", params, [](const json&) {});
}

// ---- the profile picture ----------------------------------------------------------------------

void ZPAppDelegate::updateUserImage() {
    const auto session = sessionManager().currentAccount();
    if (!session || session->userID().empty()) return;
    const std::string userID = session->userID();
    dispatch::Queue::global()->async([weak = weak_from_this(), userID] {
        const std::filesystem::path caches = AppHome::caches();
        std::error_code made;
        // create_directories returns true only when it made something, so an existing directory
        // has to be recognised first.
        if (caches.empty() ||
            (!std::filesystem::is_directory(caches) && !std::filesystem::create_directories(caches, made))) {
            LOG_ERROR("Unable to find caches directory.");
            return;
        }
        // The name comes from the user ID, so each account reads and replaces its own file.
        const std::filesystem::path path = caches / md5(userID);
        if (auto self = weak.lock()) self->updateUserImageFromCache(path);
        dispatch::Queue::global()->async([weak, path] {
            net::HttpRequest request;
            request.url = net::ServiceHosts::current().mailWebBaseURL() + kZPProfileImagePath;
            request.pace = net::HttpPace::transfer;
            request.maxResponseBytes = kZPProfileImageMaxBytes;
            const auto response = net::HttpClient::shared().send(request);
            // An empty body counts as a failure even with status 200, and is then logged as "HTTP
            // 200"; this keeps it from replacing a good cached picture.
            if (!response || response->status != 200 || response->body.empty()) {
                LOG_ERROR(
                    "Unable to get user image from the server: {}",
                    !response ? response.error().description : "HTTP " + std::to_string(response->status));
                return;
            }
            // Written beside and renamed over, so a reader never sees half a picture.
            const std::filesystem::path partial = path.string() + ".partial";
            {
                std::ofstream out(partial, std::ios::binary | std::ios::trunc);
                out.write(reinterpret_cast<const char*>(response->body.data()),
                          static_cast<std::streamsize>(response->body.size()));
                // Closed before the stream is tested, because buffered bytes may fail to reach the
                // disk only at this point. The rename runs only if all was written, and a failure
                // of either removes the partial file.
                out.close();
                std::error_code renamed;
                if (out) std::filesystem::rename(partial, path, renamed);
                if (!out || renamed) {
                    std::filesystem::remove(partial, renamed);
                    LOG_ERROR("Unable to cache user image: {}", path.string());
                    return;
                }
            }
            if (auto self = weak.lock()) self->updateUserImageFromCache(path);
        });
    });
}

// Can be called from any thread: reading the file and touching the sidebar happen in a block on
// the main queue. If there is no file yet, data stays empty and the image is made from zero bytes.
void ZPAppDelegate::updateUserImageFromCache(const std::filesystem::path& path) {
    dispatch::Queue::main()->async([weak = weak_from_this(), path] {
        auto self = weak.lock();
        if (!self) return;
        std::ifstream in(path, std::ios::binary);
        Bytes data;
        if (in) data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A picture that arrives after the sign-out belongs to nobody on
        // screen any more.
        if (!self->currentAccount_) return;
        self->userImage_ = ui::zp_safeImageWithData(data);
        sidebar::ZorvelSidebar::sharedManager().sidebarNavigationController().setUserImage(self->userImage_);
    });
}

// ---- orientation ------------------------------------------------------------------------------

void ZPAppDelegate::orientationChanged() {
    const auto orientation = ui::Device::currentDevice().orientation();
    const bool landscape = orientation == ui::DeviceOrientation::LandscapeLeft ||
                           orientation == ui::DeviceOrientation::LandscapeRight;
    env_.logEvent(landscape ? "orientation_Landscape" : "orientation_Portrait", "orient",
                  kZPSpaceIDApplication);
}

}  // namespace pellam::app
