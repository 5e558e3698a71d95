/*
 * Decides when an update check is due, asks the server for the feed, turns the reply into releases
 * and tells the user through alerts. Triggers such as a returning network, an activated
 * application or a new update URL lead to checkForUpdateShowFeedback, which builds the query for
 * sendRequest; the reply comes back on the main queue and ends in connectionDidFinishLoading. The
 * progress flag and urlConnection_ mark a running check, and a handled reply must clear both or
 * later checks are blocked. Settings, cached releases and usage time live in the user defaults.
 * Deferred work reaches the manager through weak copies of self_, which expire with it.
 */
#include "updatechecker/BWTolvekManager.h"

#include <sys/utsname.h>

#include <cmath>
#include <cstdio>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Application.h"
#include "platform/ui/MainThread.h"

// Diagnostic lines of the manager, written only while the host asks for them.
#define TOLVEK_LOG(format, ...) \
    if (loggingEnabled_) LOG_INFO("[TolvekLib] " format __VA_OPT__(, ) __VA_ARGS__)

namespace pellam::updatechecker {
namespace {

// What lastCheck holds before any check: far enough back for every rule.
constexpr Date kDistantPast{};
constexpr double kSecondsPerDay = 86400;
// Seconds from 1 January 1970 to the platform's reference date,
// 1 January 2001, which "DateOfVersionInstallation" counts from.
constexpr double kReferenceDateOffset = 978307200;

Date now() {
    return dispatch::Clock::wallNow();
}

double seconds(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateOfSeconds(double value) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(value)));
}

// The text with its first "%@" replaced by `argument`.
std::string formatText(std::string format, const std::string& argument) {
    // The inserted text is not searched again, so a "%@" inside an application name stays as it
    // is. A format without the mark comes back unchanged and the argument is dropped.
    if (const auto at = format.find("%@"); at != std::string::npos) format.replace(at, 2, argument);
    return format;
}

std::string L(const char* key) {
    return BWTolvekLocalize(key);
}

UserDefaults& defaults() {
    return UserDefaults::standard();
}

// A stored choice: the integer 0/1 we write, or a bool.
std::optional<bool> storedChoice(const char* key) {
    // The integer is tried first because the setters write one. With neither kind stored the
    // result is empty, and the caller picks the default.
    if (auto value = defaults().integerForKey(key)) return *value != 0;
    return defaults().boolForKey(key);
}

}  // namespace

// ---- the alert's answers ------------------------------------------------------

class BWTolvekManager::AlertDelegate : public ui::AlertViewDelegate {
  public:
    // Held by reference: the manager owns this object through alertDelegate_, so the delegate must
    // not be kept beyond the manager's life.
    explicit AlertDelegate(BWTolvekManager& manager) : manager_(manager) {}
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override {
        manager_.alertDidDismiss(alert, buttonIndex);
    }

  private:
    BWTolvekManager& manager_;
};

// ---- creation ------------------------------------------------------------------

BWTolvekEnvironment BWTolvekEnvironment::current() {
    BWTolvekEnvironment environment;
    environment.bundleIdentifier = Bundle::identifier();
    environment.bundleVersion = Bundle::buildVersion();
    environment.shortVersion = Bundle::shortVersion();
    environment.bundleName = Bundle::displayName();
    utsname name{};
    // When uname fails, both fields keep the values they were created with.
    if (uname(&name) == 0) {
        environment.systemVersion = name.release;
        environment.devicePlatform = name.machine;
    }
    // The application's texts are English only.
    environment.preferredLocalization = "en";
    return environment;
}

BWTolvekManager& BWTolvekManager::sharedTolvekManager() {
    // Created on first use; the constructor checks for the main thread, so the first call belongs
    // there.
    static BWTolvekManager manager;
    return manager;
}

// self_ wraps the plain pointer to this manager without owning it. Callbacks keep weak copies and
// lock them before use, so a callback that comes late finds nothing instead of a destroyed object.
BWTolvekManager::BWTolvekManager(BWTolvekEnvironment environment)
    : environment_(std::move(environment)),
      lastCheck_(kDistantPast),
      alertDelegate_(std::make_shared<AlertDelegate>(*this)),
      self_(std::make_shared<BWTolvekManager*>(this)) {
    PELLAM_UI_CHECK_MAIN("the update manager");
    // The list is filled before anything else, so that app() has the running build to give until a
    // cache or a feed replaces it.
    setApps({});

    setShowDirectInstallOption(false);
    setSendUserData(true);
    setSendUsageTime(true);
    setAllowUserToDisableSendData(true);
    setAlwaysShowUpdateReminder(true);
    // This setter also registers the observer that checks on activation, so assigning the field
    // alone would not do. It uses environment_ and self_, which are ready by now.
    setCheckForUpdateOnLaunch(true);
    setShowUserSettings(true);
    // Only a higher version is an update: any other one would offer (or, when
    // mandatory, force) an older build.
    setCompareVersionType(kTolvekCompareVersionHigher);

    // The setter also repairs a stored value outside the known range and writes the result back.
    setUpdateSetting(static_cast<int>(defaults().integerForKey(kTolvekAutoUpdateSettingKey).value_or(0)));
    // Assigned directly, not through setLastCheck, so that the distant past is not written to the
    // defaults as if a check had taken place.
    lastCheck_ = defaults().dateForKey(kDateOfLastTolvekCheckKey).value_or(kDistantPast);
    // Nothing about the user or their use goes out until they allow it.
    setUserAllowsSendUserData(storedChoice(kTolvekAllowUserSettingKey).value_or(false));
    setUserAllowsSendUsageTime(storedChoice(kTolvekAllowUsageSettingKey).value_or(false));

    if (!tolvekBundle()) LOG_WARN("WARNING: Tolvek.bundle is missing, make sure it is added!");

    // An app store build stops here: no cached feed, no usage count and no watch on the network.
    if (isAppStoreEnvironment()) return;
    // The cache comes before any request, so an update known from an earlier run is known again at
    // once.
    loadAppCache_();
    startUsage();
    auto& center = NotificationCenter::defaultCenter();
    std::weak_ptr<BWTolvekManager*> weak = self_;
    reachableToken_ =
        center.addObserver(kNetworkDidBecomeReachableNotification, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) (*self)->startManager();
        });
    terminateToken_ =
        center.addObserver(ui::kApplicationWillTerminateNotification, nullptr, [weak](const Notification&) {
            if (auto self = weak.lock()) (*self)->stopUsage();
        });
    // Started after the observer above is in place, so that a return of the network finds someone
    // listening.
    startReachability();
}

BWTolvekManager::~BWTolvekManager() {
    auto& center = NotificationCenter::defaultCenter();
    // Observers go first, so that no notification starts work on a manager being taken apart. A
    // token of 0 means that nothing was registered.
    for (auto token : {reachableToken_, terminateToken_, becomeActiveUsageToken_, resignActiveToken_,
                       becomeActiveCheckToken_}) {
        if (token != 0) center.removeObserver(token);
    }
    if (reachability_) reachability_->stop();
    delegate_.reset();
    urlConnection_.reset();
    // Now the weak copies expire: blocks still waiting on the main queue, and replies still on
    // their way, lock nothing and return.
    self_.reset();
}

void BWTolvekManager::startReachability() {
    // The environment can supply its own source of network changes; without one the system's
    // netlink source is used.
    auto source = environment_.reachability ? environment_.reachability
                                            : std::make_shared<net::NetlinkReachabilitySource>();
    reachability_ = std::make_unique<net::Reachability>(source, dispatch::Queue::main());
    // Only a return of the network counts, not every change of link.
    auto reachable =
        std::make_shared<bool>(reachability_->currentStatus() != net::NetworkStatus::NotReachable);
    // The callback and its remembered state share one flag, which starts from the present status:
    // a start with the network up is not taken for a return.
    auto started = reachability_->start([reachable](net::NetworkStatus status) {
        // The exchange stores the new state and yields the old. Off to on posts the notification;
        // a change from one working link to another is on to on and posts nothing.
        const bool was = std::exchange(*reachable, status != net::NetworkStatus::NotReachable);
        if (!was && *reachable)
            NotificationCenter::defaultCenter().post(kNetworkDidBecomeReachableNotification);
    });
    // A failure costs this one trigger; activation and a new update URL still lead to checks.
    if (!started)
        LOG_WARN("The update checker hears nothing of the network: {}", started.error().description);
}

ui::KeyValueNotifierBase* BWTolvekManager::notifierForKeyPath(std::string_view keyPath) {
    if (keyPath == updateAvailable_.keyPath()) return &updateAvailable_;
    if (keyPath == checkInProgress_.keyPath()) return &checkInProgress_;
    if (keyPath == apps_.keyPath()) return &apps_;
    // Key paths other than these three are left to the base class.
    return ui::KeyValueObservable::notifierForKeyPath(keyPath);
}

// ---- settings ------------------------------------------------------------------

void BWTolvekManager::setAppIdentifier(std::optional<std::string> appIdentifier) {
    appIdentifier_ = std::move(appIdentifier);
    // This replaces any update URL set before and schedules a check, so a custom URL has to be set
    // after the identifier.
    setUpdateURL(net::ServiceHosts::current().updateFeedURL);
}

void BWTolvekManager::setUpdateURL(std::optional<std::string> updateURL) {
    PELLAM_UI_CHECK_MAIN("the update manager");
    // Paths such as "api/2/apps/" are appended directly, so "host/feed" must become "host/feed/".
    // The test for an empty text comes first because back() needs a character.
    if (updateURL && (updateURL->empty() || updateURL->back() != '/')) *updateURL += "/";
    if (!isAppStoreEnvironment()) {
        auto& center = NotificationCenter::defaultCenter();
        // The usage observers follow the step from no URL to one and back. Replacing one URL by
        // another matches neither branch, so nothing is registered twice. The old value is needed
        // for this, hence the assignment further down.
        if (!updateURL_ && updateURL) {
            std::weak_ptr<BWTolvekManager*> weak = self_;
            becomeActiveUsageToken_ = center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr,
                                                         [weak](const Notification&) {
                                                             if (auto self = weak.lock())
                                                                 (*self)->startUsage();
                                                         });
            resignActiveToken_ = center.addObserver(ui::kApplicationWillResignActiveNotification, nullptr,
                                                    [weak](const Notification&) {
                                                        if (auto self = weak.lock()) (*self)->stopUsage();
                                                    });
        } else if (updateURL_ && !updateURL) {
            // Setting the token to 0 keeps the destructor from removing the same observer again.
            center.removeObserver(std::exchange(becomeActiveUsageToken_, 0));
            center.removeObserver(std::exchange(resignActiveToken_, 0));
        }
    }
    updateURL_ = std::move(updateURL);
    if (!isAppStoreEnvironment()) {
        std::weak_ptr<BWTolvekManager*> weak = self_;
        // Put off to a later turn of the main queue, so the caller can finish its other settings,
        // such as the delegate, before the check reads them. Without a URL, checkForUpdate returns
        // at once.
        dispatch::Queue::main()->async([weak] {
            if (auto self = weak.lock()) (*self)->startManager();
        });
    }
}

void BWTolvekManager::setCheckForUpdateOnLaunch(bool check) {
    // Without this, a second call with true would register another observer and lose the first
    // one's token.
    if (check == checkForUpdateOnLaunch_) return;
    checkForUpdateOnLaunch_ = check;
    // An app store build keeps the setting but registers nothing for it.
    if (isAppStoreEnvironment()) return;
    auto& center = NotificationCenter::defaultCenter();
    if (check) {
        std::weak_ptr<BWTolvekManager*> weak = self_;
        becomeActiveCheckToken_ = center.addObserver(ui::kApplicationDidBecomeActiveNotification, nullptr,
                                                     [weak](const Notification&) {
                                                         if (auto self = weak.lock())
                                                             (*self)->checkForUpdate();
                                                     });
    } else if (becomeActiveCheckToken_ != 0) {
        center.removeObserver(std::exchange(becomeActiveCheckToken_, 0));
    }
}

void BWTolvekManager::setUserAllowsSendUserData(bool allow) {
    userAllowsSendUserData_ = allow;
    // Stored as 0 or 1, the form storedChoice looks for first. The constructor passes through here
    // too, so a missing choice is written down as a refusal.
    defaults().setInteger(allow ? 1 : 0, kTolvekAllowUserSettingKey);
}

void BWTolvekManager::setUserAllowsSendUsageTime(bool allow) {
    userAllowsSendUsageTime_ = allow;
    defaults().setInteger(allow ? 1 : 0, kTolvekAllowUsageSettingKey);
}

void BWTolvekManager::setUpdateSetting(int setting) {
    // The range test relies on the startup setting being the lowest value and the manual one the
    // highest; a new setting has to fit between them.
    if (setting < kTolvekCheckOnStartup || setting > kTolvekCheckManually) setting = kTolvekCheckOnStartup;
    updateSetting_ = setting;
    defaults().setInteger(setting, kTolvekAutoUpdateSettingKey);
}

// Stored at once, so that the daily rule still holds after a restart.
void BWTolvekManager::setLastCheck(Date date) {
    lastCheck_ = date;
    defaults().setDate(date, kDateOfLastTolvekCheckKey);
}

void BWTolvekManager::setApps(std::vector<BWApp> apps) {
    if (apps.empty()) {
        // Without releases the feed shows the running build.
        BWApp running;
        // This record gets no date, so isValid is false for it: it serves for display and is not a
        // release from the feed.
        running.name = environment_.bundleName;
        running.version = environment_.bundleVersion;
        running.shortVersion = environment_.shortVersion;
        apps.push_back(std::move(running));
    }
    apps_.set(std::move(apps));
}

// ---- when to check ----------------------------------------------------------------

void BWTolvekManager::startManager() {
    // Without an alternative URL the option is switched off, or appDownloadTargetURL would give an
    // empty target.
    if (useAlternativeInstallURL_ && !alternativeInstallURL_) useAlternativeInstallURL_ = false;
    if (!shouldCheckForUpdates()) return;
    std::weak_ptr<BWTolvekManager*> weak = self_;
    dispatch::Queue::main()->async([weak] {
        if (auto self = weak.lock()) (*self)->checkForUpdate();
    });
}

bool BWTolvekManager::shouldCheckForUpdates() const {
    // The absolute value guards against a clock that was set back: a last check lying two days in
    // the future counts as two days old, so a daily check is due instead of waiting for the clock
    // to catch up. The distant past gives thousands of days.
    const double days = std::abs(std::chrono::duration<double>(now() - lastCheck_).count()) / kSecondsPerDay;
    // In an app store build the user's setting plays no part: a check needs the alternative
    // install URL and a week since the last one.
    if (isAppStoreEnvironment()) return useAlternativeInstallURL_ && days >= 7;
    switch (updateSetting_) {
        case kTolvekCheckOnStartup:
            return true;
        case kTolvekCheckDaily:
            return days >= 1;
        default:
            // With the manual setting no check is ever due by itself; checkForUpdateShowFeedback
            // then goes ahead only while an update view is present.
            return false;
    }
}

void BWTolvekManager::checkForUpdate() {
    PELLAM_UI_CHECK_MAIN("the update manager");
    if (!updateURL_) return;
    // A mandatory update already known from the cache or an earlier check is announced before the
    // server is asked, so it appears without a network too.
    if (!isAppStoreEnvironment() && isUpdateAvailable() && hasNewerMandatoryVersion()) {
        showCheckForUpdateAlert_();
    }
    // The request still follows, as the feed may hold a newer release by now.
    checkForUpdateShowFeedback(false);
}

// ---- the request --------------------------------------------------------------------

std::string BWTolvekManager::determineAppIdentifier() const {
    // An identifier set by the application wins over the bundle's own.
    return appIdentifier_ ? *appIdentifier_ : environment_.bundleIdentifier;
}

std::string BWTolvekManager::encodedAppIdentifier_() const {
    return bw_URLEncodedString(determineAppIdentifier());
}

std::string BWTolvekManager::deviceIdentifier() const {
    if (auto delegate = delegate_.lock()) {
        if (auto identifier = delegate->customDeviceIdentifier(); identifier && !identifier->empty()) {
            return *identifier;
        }
    }
    // A missing delegate, or one with no identifier or an empty one, gives this word, so the
    // query's "udid" value is not blank.
    return "invalid";
}

bool BWTolvekManager::canSendUserData() const {
    // When the user is offered no choice, the application's own setting decides alone. Otherwise
    // both must agree: with sendUserData_ true and the user's permission false, nothing is sent.
    return !isAppStoreEnvironment() && sendUserData_ &&
           (!allowUserToDisableSendData_ || userAllowsSendUserData_);
}

bool BWTolvekManager::canSendUsageTime() const {
    // The store environment is not tested here; the query asks this only after canSendUserData has
    // agreed, so usage time goes out only along with the user data.
    return sendUsageTime_ && (!allowUserToDisableSendData_ || userAllowsSendUsageTime_);
}

void BWTolvekManager::checkForUpdateShowFeedback(bool feedback) {
    PELLAM_UI_CHECK_MAIN("the update manager");
    if (isAppStoreEnvironment() && !useAlternativeInstallURL_) return;
    // This comes before the feedback flag is set, so asking during a silent check does not turn
    // that check into one that shows alerts.
    if (isCheckInProgress()) return;
    showFeedback_ = feedback;
    setCheckInProgress(true);
    // A check that is not due still runs while an update view is present. Otherwise the flag
    // raised above is lowered again, or the next check would find one in progress.
    if (!shouldCheckForUpdates() && !currentTolvekViewController_) {
        TOLVEK_LOG("update not needed right now");
        setCheckInProgress(false);
        return;
    }

    // This part goes out with every request. The identifiers are escaped, so an "&" in one of them
    // cannot start a parameter of its own.
    std::string query = "api/2/apps/" + encodedAppIdentifier_() +
                        "?format=json&udid=" + bw_URLEncodedString(deviceIdentifier()) +
                        "&sdk=" + kTolvekSdkName + "&sdk_version=" + kTolvekSdkVersion;
    // Without permission the query ends after the SDK version. Usage time sits inside this branch
    // and needs its own permission as well.
    if (canSendUserData()) {
        query += "&app_version=" + bw_URLEncodedString(environment_.bundleVersion) +
                 "&os=iOS&os_version=" + bw_URLEncodedString(environment_.systemVersion) +
                 "&device=" + bw_URLEncodedString(environment_.devicePlatform) +
                 "&lang=" + bw_URLEncodedString(environment_.preferredLocalization) +
                 "&first_start_at=" + bw_URLEncodedString(installationDateString());
        if (canSendUsageTime()) query += "&usage_time=" + bw_URLEncodedString(currentUsageString());
    }
    const std::string url = updateURL_.value_or("") + query;
    TOLVEK_LOG("sending api request to {}", url);
    sendRequest(url);
}

void BWTolvekManager::sendRequest(const std::string& url) {
    auto connection = std::make_shared<BWTolvekConnection>(url);
    // The connection object serves as the mark of this request: a later check stores another one,
    // and a reply to the earlier is then recognised as stale.
    urlConnection_ = connection;
    std::weak_ptr<BWTolvekConnection> weakConnection = connection;
    // Replies for a connection the manager dropped (cancelled, or the
    // manager gone) go nowhere.
    auto current = [weakConnection, weakSelf = std::weak_ptr<BWTolvekManager*>(self_)]() -> BWTolvekManager* {
        // Both are held weakly, so a waiting request keeps neither alive. The reply counts only
        // while the manager exists and still holds this very connection.
        auto self = weakSelf.lock();
        auto connection = weakConnection.lock();
        if (!self || !connection || (*self)->urlConnection_ != connection) return nullptr;
        return *self;
    };

    net::HttpRequest request;
    request.method = "GET";
    request.url = url;
    // Beside this timeout, the client options below cap the whole time of the request.
    request.timeout = kTolvekRequestTimeout;
    request.setHeader("User-Agent", kTolvekUserAgent);
    // The client asks for gzip (and decodes it) itself. The update server
    // gets none of the mail session's cookies, and no redirect is followed:
    // the check ends with the redirect's own reply.
    request.useCookieStore = false;
    request.followRedirects = false;
    request.onHop = [current](const net::HttpHop&) {
        if (auto* self = current()) self->connectionOpened_();
    };
    request.maxResponseBytes = kTolvekMaxFeedBytes;
    // The service hosts' trust settings, with the check's deadline as the
    // cap on the request's whole time (a tighter cap of theirs still holds).
    const net::ServiceHosts hosts = net::ServiceHosts::current();
    net::HttpClientOptions options;
    options.extraCAFile = hosts.extraCAFile;
    options.resolve = hosts.resolve;
    options.connectTo = hosts.connectTo;
    // The smaller limit wins: a host cap of 10 seconds against a deadline of 30 gives 10, a cap of
    // 60 gives 30. Without a host cap the deadline applies.
    options.timeoutCap = hosts.requestTimeoutCap && *hosts.requestTimeoutCap < environment_.checkDeadline
                             ? *hosts.requestTimeoutCap
                             : environment_.checkDeadline;
    net::HttpClient(options).sendAsync(
        std::move(request), dispatch::Queue::main(),
        [current,
         connection = std::weak_ptr<BWTolvekConnection>(connection)](Result<net::HttpResponse> reply) {
            // A stale reply stops here, before it can touch the progress flag or the data of a
            // newer check.
            auto* self = current();
            if (!self) return;
            self->connectionDidReceiveReply(connection.lock(), std::move(reply));
        });
}

void BWTolvekManager::connectionOpened_() {
    if (auto delegate = delegate_.lock()) delegate->connectionOpened();
}

void BWTolvekManager::connectionClosed_() {
    if (auto delegate = delegate_.lock()) delegate->connectionClosed();
}

void BWTolvekManager::connectionDidReceiveReply(const std::shared_ptr<BWTolvekConnection>& /*connection*/,
                                                Result<net::HttpResponse> reply) {
    if (!reply) {
        const Error& error = reply.error();
        // These two errors mean that the request never left. The delegate then hears no
        // connectionClosed, since there was no connection to close.
        const bool neverSent =
            error.domain == net::kHttpErrorDomain &&
            (error.code == net::kHttpErrorMalformedURL || error.code == net::kHttpErrorInvalidRequest);
        receivedData_.reset();
        urlConnection_.reset();
        // The state is cleared before the error is reported, so whatever the report sets off can
        // start a new check.
        setCheckInProgress(false);
        if (neverSent) {
            reportError_({kTolvekErrorDomain, kTolvekAPIClientCannotCreateConnection,
                          "Url Connection could not be created."});
            return;
        }
        connectionClosed_();
        reportError_(error);
        return;
    }
    // Only 404 is singled out. Other statuses go on to the body: a 500 with an HTML page ends as a
    // JSON error, a redirect without a body as an empty response.
    if (reply->status == 404) {
        connectionClosed_();
        // The failure path's clean-up too, so that later checks can run.
        receivedData_.reset();
        urlConnection_.reset();
        setCheckInProgress(false);
        char text[64];
        std::snprintf(text, sizeof text, "Tolvek API received HTTP Status Code %d", 404);
        reportError_({kTolvekErrorDomain, kTolvekAPIServerReturnedInvalidStatus, text});
        return;
    }
    receivedData_ = std::move(reply->body);
    connectionDidFinishLoading();
}

void BWTolvekManager::connectionDidFinishLoading() {
    connectionClosed_();
    // Lowered before the reply is read, so none of the returns below can leave the check marked as
    // running.
    setCheckInProgress(false);
    if (!receivedData_ || receivedData_->empty()) {
        receivedData_.reset();
        urlConnection_.reset();
        reportError_({kTolvekErrorDomain, kTolvekAPIServerReturnedEmptyResponse,
                      "Server returned an empty response."});
        return;
    }
    const std::string text(receivedData_->begin(), receivedData_->end());
    std::optional<nlohmann::json> feed;
    // The text is parsed under the same size limit that the request set for the body.
    if (auto read = readJSON(text, kTolvekMaxFeedBytes)) {
        TOLVEK_LOG("Received API response: {}", jsonSummary(*read, text.size()));
        // Moved only after the log line above has read the value.
        feed = std::move(*read);
    } else {
        TOLVEK_LOG("Received API response of {} bytes: {}", text.size(), read.error().description);
        // Too deep, it would recurse once per level when taken apart.
        const long code =
            read.error().code == kJSONReaderNestedTooDeeply ? kTolvekJSONNestedTooDeeply : read.error().code;
        // The method goes on after this: with no feed the list below is empty and a second error
        // is reported. Outside the app store the first report has cleared the feedback flag, so
        // the user sees one alert.
        reportError_({kTolvekJSONErrorDomain, code, read.error().description});
    }
    receivedData_.reset();
    urlConnection_.reset();

    // The feed's elements: the releases of a list; an object's keys stand
    // for its elements, and are no releases.
    std::vector<nlohmann::json> elements;
    if (feed && feed->is_array()) {
        elements.assign(feed->begin(), feed->end());
    } else if (feed && feed->is_object()) {
        // An object such as {"message": "x"} gives the text "message", which appFromDict turns
        // into an empty record: it is reported as invalid data, not as an empty response. A plain
        // number or null gives no element at all.
        for (const auto& item : feed->items()) elements.emplace_back(item.key());
    }
    if (elements.empty()) {
        reportError_(
            {kTolvekErrorDomain, kTolvekAPIServerReturnedEmptyResponse, "Server returned empty response."});
        return;
    }

    // Copied before the list is replaced; the comparison further down tells whether this feed
    // brought another version.
    const std::optional<std::string> previousVersion = app().version;
    std::vector<BWApp> releases;
    for (const auto& element : elements) {
        BWApp release = BWApp::appFromDict(element);
        // One bad element costs only itself: the valid ones around it are kept.
        if (release.isValid()) {
            releases.push_back(std::move(release));
        } else {
            reportError_({kTolvekErrorDomain, kTolvekAPIServerReturnedInvalidData,
                          "Invalid data received from server."});
        }
    }
    // Only a feed with releases counts as a check: a broken reply leaves the
    // next check due.
    if (!releases.empty()) setLastCheck(now());
    // An unchanged list is not set again. When no element was valid, the empty list makes setApps
    // fall back to the running build.
    if (releases != apps()) setApps(std::move(releases));
    saveAppCache_();
    // Must follow setApps, as it judges the version that app() gives now.
    checkUpdateAvailable_();

    const bool sameVersion = app().version == previousVersion;
    // An error reported above has already cleared the flag outside the app store, so "no update"
    // does not appear on top of an error alert.
    if (showFeedback_ && !isUpdateAvailable()) {
        const std::string shortPart =
            environment_.shortVersion.empty() ? "" : environment_.shortVersion + " ";
        // The short part brings its own blank: "1.2 " and "(34)" give "1.2 (34)", while without a
        // short version "34" stands alone.
        const std::string buildPart =
            shortPart.empty() ? currentAppVersion() : "(" + currentAppVersion() + ")";
        const std::string current =
            app().name.value_or("") + " " + L(kTolvekVersionKey) + " " + shortPart + buildPart;
        auto alert = std::make_shared<ui::AlertView>(L(kTolvekNoUpdateNeededTitleKey),
                                                     formatText(L(kTolvekNoUpdateNeededMessageKey), current),
                                                     std::weak_ptr<ui::AlertViewDelegate>(), L(kTolvekOKKey));
        alert->show();
    }
    if (isUpdateAvailable()) {
        // Silence needs all three: reminders switched off, the same version as before this reply,
        // and nothing mandatory. A mandatory release is announced again after each successful
        // check.
        const bool remindedAlready = !alwaysShowUpdateReminder_ && sameVersion && !hasNewerMandatoryVersion();
        if (!remindedAlready && !currentTolvekViewController_) showCheckForUpdateAlert_();
    }
    // Feedback belongs to one check; the next automatic one starts silent.
    showFeedback_ = false;
}

// ---- the feed ------------------------------------------------------------------------

void BWTolvekManager::checkUpdateAvailable_() {
    // A record without a version counts as the empty text, which ranks below any other and so is
    // never a higher version.
    const std::string newest = app().version.value_or("");
    if (compareVersionType_ == kTolvekCompareVersionHigher) {
        setUpdateAvailable(versionCompare(newest, currentAppVersion()) == std::strong_ordering::greater);
    } else {
        // In the other modes any difference counts, even a lower version.
        setUpdateAvailable(newest != currentAppVersion());
    }
}

bool BWTolvekManager::hasNewerMandatoryVersion() const {
    bool mandatory = false;
    // This relies on the feed listing the newest release first, as it stops at the first one that
    // is not newer. Running 34 with 36, 35 (mandatory) and 34 listed: 36 is passed, 35 sets the
    // flag, 34 ends the loop, and the result is true. The newest release need not be the mandatory
    // one.
    for (const BWApp& release : apps()) {
        const std::string version = release.version.value_or("");
        if (version == currentAppVersion() || versionCompare(version, currentAppVersion()) < 0) break;
        if (release.mandatory.value_or(false)) mandatory = true;
    }
    return mandatory;
}

void BWTolvekManager::loadAppCache_() {
    if (auto cached = defaults().arrayForKey(kArrayOfLastTolvekCheckKey); cached && cached->is_array()) {
        std::vector<BWApp> releases;
        bool readable = true;
        for (const auto& entry : *cached) {
            auto release = BWApp::initWithCoder(entry);
            if (!release) {
                // One unreadable entry rejects the whole cache: a list with gaps could hide a
                // mandatory release.
                readable = false;
                break;
            }
            releases.push_back(std::move(*release));
        }
        if (readable) {
            setApps(std::move(releases));
            // Worked out anew rather than cached, because the application may have been updated
            // since the list was saved.
            checkUpdateAvailable_();
            return;
        }
    }
    setApps({});
}

void BWTolvekManager::saveAppCache_() {
    nlohmann::json archive = nlohmann::json::array();
    // This saves what apps() holds, so after a feed without valid releases it is the running
    // build's record.
    for (const BWApp& release : apps()) archive.push_back(release.encodeWithCoder());
    defaults().setArray(std::move(archive), kArrayOfLastTolvekCheckKey);
}

// ---- alerts ---------------------------------------------------------------------------

void BWTolvekManager::reportError_(const Error& error) {
    TOLVEK_LOG("Error: {}", error.description);
    if (showFeedback_ && !isAppStoreEnvironment()) {
        auto alert =
            std::make_shared<ui::AlertView>(L(kTolvekErrorTitleKey), error.description,
                                            std::weak_ptr<ui::AlertViewDelegate>(), L(kTolvekErrorOKKey));
        alert->show();
        // Cleared so that several errors in one check, such as a row of invalid elements, show a
        // single alert. Without feedback they are only logged.
        showFeedback_ = false;
    }
}

void BWTolvekManager::showCheckForUpdateAlert_() {
    // Activation and a finished request can both lead here; one update alert at a time is enough.
    if (updateAlertShowing_) return;
    std::shared_ptr<ui::AlertView> alert;
    // The mandatory alert has a single button, the install one, in the place of the cancel button,
    // so the user has no way to decline. The tag tells alertDidDismiss which kind was answered.
    if (hasNewerMandatoryVersion()) {
        alert = std::make_shared<ui::AlertView>(
            L(kTolvekUpdateAvailableKey),
            formatText(L(kTolvekUpdateAlertMandatoryTextKey), app().nameAndVersionString()), alertDelegate_,
            L(kTolvekInstallUpdateKey));
        alert->setTag(kTolvekMandatoryUpdateAlertTag);
    } else {
        std::vector<std::string> others{L(kTolvekShowUpdateKey)};
        // The direct install button comes after the show button, and alertDidDismiss counts on
        // that order.
        if (showDirectInstallOption_ && !isAppStoreEnvironment())
            others.push_back(L(kTolvekInstallUpdateKey));
        alert = std::make_shared<ui::AlertView>(
            L(kTolvekUpdateAvailableKey),
            formatText(L(kTolvekUpdateAlertTextKey), app().nameAndVersionString()), alertDelegate_,
            L(kTolvekIgnoreKey), std::move(others));
        alert->setTag(kTolvekUpdateAlertTag);
    }
    updateAlert_ = alert;
    // Set before the alert is shown, so that a call arriving while it appears is already turned
    // away.
    updateAlertShowing_ = true;
    alert->show();
}

void BWTolvekManager::alertDidDismiss(ui::AlertView& alert, int buttonIndex) {
    if (updateAlert_.get() == &alert) updateAlert_.reset();
    if (alert.tag() == kTolvekMandatoryUpdateAlertTag) {
        // The button index does not matter for a mandatory alert. The flag stays up until the
        // install attempt returns, so no second alert can appear during it.
        installUpdateOrShowUpdateView();
        updateAlertShowing_ = false;
        return;
    }
    updateAlertShowing_ = false;
    const int firstOther = alert.firstOtherButtonIndex();
    // A negative index means that the alert has no further buttons. Cancel is the "ignore" answer
    // and needs no action.
    if (firstOther < 0 || buttonIndex == alert.cancelButtonIndex()) return;
    if (buttonIndex == firstOther) {
        showUpdateView();
    } else if (buttonIndex == firstOther + 1) {
        installUpdateOrShowUpdateView();
    }
}

// ---- installing -------------------------------------------------------------------------

std::string BWTolvekManager::appDownloadManifestURL() const {
    // The device identifier is a value like any other: encoded, so that an
    // identifier holding "&" or "#" cannot add parameters or cut the URL.
    const std::string extra = canSendUserData() ? "&udid=" + bw_URLEncodedString(deviceIdentifier()) : "";
    // The user's permission decides here too: without it the manifest is requested with no device
    // identifier.
    return updateURL_.value_or("") + "api/2/apps/" + encodedAppIdentifier_() + "?format=plist" + extra;
}

std::string BWTolvekManager::appDownloadTargetURL() const {
    if (useAlternativeInstallURL_) return alternativeInstallURL_.value_or("");
    // The whole manifest URL is the value of one parameter, so its own "?" and "&" must be
    // escaped. An identifier inside it is thus escaped twice: "a b" becomes "a%20b" and then
    // "a%2520b", and one decoding restores the manifest URL.
    return "itms-services://?action=download-manifest&url=" + bw_URLEncodedString(appDownloadManifestURL());
}

bool BWTolvekManager::initiateAppDownload() {
    PELLAM_UI_CHECK_MAIN("the update manager");
    // Without a known update nothing is opened, and the false result makes
    // installUpdateOrShowUpdateView turn to the release page.
    if (!isUpdateAvailable()) {
        TOLVEK_LOG("Warning: No update available. Aborting.");
        return false;
    }
    const std::string target = appDownloadTargetURL();
    TOLVEK_LOG("API Server Call: {}, calling iOS with {}", appDownloadManifestURL(), target);
    const bool opened = ui::Application::sharedApplication().openURL(target);
    TOLVEK_LOG("System returned: {}", opened ? 1 : 0);
    return opened;
}

bool BWTolvekManager::installUpdateOrShowUpdateView() {
    const bool started = initiateAppDownload();
    // Nothing here installs over the air: the release page is where the
    // user gets the build, so choosing to install never ends in nothing.
    if (!started) showUpdateView();
    return started;
}

void BWTolvekManager::showUpdateView() {
    PELLAM_UI_CHECK_MAIN("the update manager");
    if (isAppStoreEnvironment()) {
        LOG_WARN("This should not be called from an app store build. Exciting.");
        return;
    }
    ui::Application::sharedApplication().openURL(updateURL_.value_or("") + "apps/" +
                                                 determineAppIdentifier());
}

// ---- usage -------------------------------------------------------------------------------

void BWTolvekManager::startUsage() {
    const Date started = now();
    // A start without a stop in between moves the beginning forward, so the time before it is not
    // counted.
    usageStartTimestamp_ = started;
    auto& store = defaults();
    const auto countedVersion = store.stringForKey(kUsageTimeForVersionStringKey);
    // A build number other than the stored one means a new installation: its date is noted and the
    // count returns to 0. The same build keeps both across restarts.
    if (!countedVersion || *countedVersion != environment_.bundleVersion) {
        // Stored relative to 2001, so the offset is taken off here and added back in
        // installationDateString: 978307260 seconds since 1970 are stored as 60.
        store.setDouble(seconds(started) - kReferenceDateOffset, kDateOfVersionInstallationKey);
        store.setString(environment_.bundleVersion, kUsageTimeForVersionStringKey);
        store.setDouble(0, kUsageTimeOfCurrentVersionKey);
    }
}

void BWTolvekManager::stopUsage() {
    // Resigning and then terminating both end the period: it counts once.
    if (!usageStartTimestamp_) return;
    const double period = std::chrono::duration<double>(now() - *usageStartTimestamp_).count();
    usageStartTimestamp_.reset();
    auto& store = defaults();
    // The period is added to what earlier sessions of this build left in the defaults; a missing
    // value counts as 0.
    store.setDouble(store.doubleForKey(kUsageTimeOfCurrentVersionKey).value_or(0) + period,
                    kUsageTimeOfCurrentVersionKey);
}

std::string BWTolvekManager::currentUsageString() const {
    const double used = defaults().doubleForKey(kUsageTimeOfCurrentVersionKey).value_or(0);
    // Also catches NaN, which is not above zero.
    if (!(used > 0)) return "0";
    char text[64];
    // Rounded up to whole minutes but written in seconds: 61 gives 120, exactly 60 stays 60.
    std::snprintf(text, sizeof text, "%.0f", std::ceil(used / 60) * 60);
    return text;
}

std::string BWTolvekManager::installationDateString() const {
    const auto stored = defaults().doubleForKey(kDateOfVersionInstallationKey);
    // Without a stored date the present moment is sent, so the parameter always holds a date.
    const Date date = stored ? dateOfSeconds(*stored + kReferenceDateOffset) : now();
    // The server reads this date: the same calendar and digits for every
    // user, whatever their locale.
    return DateFormatter(kTolvekInstallationDateFormat, "en_US_POSIX").format(date);
}

}  // namespace pellam::updatechecker
