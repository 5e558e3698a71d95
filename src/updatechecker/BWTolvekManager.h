// The update manager: decides when to ask the update server for the releases
// of this application, asks it, keeps the answer (in memory and in the user
// defaults), tells the user of a newer build by an alert and leads them to
// it, and counts how long the running build has been used and since when.
//
// The host starts it by setting appIdentifier or updateURL on the shared
// instance. Everything here belongs to the main thread (checked); replies
// arrive on the main queue.
//
// Over-the-air installation does not exist on this platform: the install
// URL is still built as the server expects it and handed to the URL opener,
// which refuses it, and wherever the user chose to install, the release page
// opens in the browser instead.
#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Types.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Reachability.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/KeyValueObserving.h"
#include "updatechecker/BWApp.h"

// A store build (one installed through the platform's store) never sends
// user data and never checks by itself. Set by the build
// (-DPELLAM_STORE_BUILD=ON).
#ifndef PELLAM_STORE_BUILD
#define PELLAM_STORE_BUILD 0
#endif

namespace pellam::updatechecker {

class BWTolvekViewController;
class BWTolvekManager;

// ---- names that stored files and the server rely on --------------------------

// User defaults.
inline constexpr const char* kTolvekAutoUpdateSettingKey = "TolvekAutoUpdateSetting";
inline constexpr const char* kDateOfLastTolvekCheckKey = "DateOfLastTolvekCheck";
inline constexpr const char* kTolvekAllowUserSettingKey = "TolvekAllowUserSetting";
inline constexpr const char* kTolvekAllowUsageSettingKey = "TolvekAllowUsageSetting";
inline constexpr const char* kArrayOfLastTolvekCheckKey = "ArrayOfLastTolvekCheck";
inline constexpr const char* kUsageTimeForVersionStringKey = "kUsageTimeForVersionString";
inline constexpr const char* kDateOfVersionInstallationKey = "DateOfVersionInstallation";
inline constexpr const char* kUsageTimeOfCurrentVersionKey = "UsageTimeOfCurrentVersion";

// What starts a check when the network comes back (posted here from the
// network's reachability; the manager observes it).
inline constexpr const char* kNetworkDidBecomeReachableNotification = "NetworkDidBecomeReachable";

inline constexpr const char* kTolvekErrorDomain = "TolvekErrorDomain";
// The domain of a reply that is not JSON (codes: the JSON reader's for one
// that is not JSON, is too large or holds too many values to read,
// kTolvekJSONNestedTooDeeply for one nested too deeply to take apart).
inline constexpr const char* kTolvekJSONErrorDomain = "TolvekJSONErrorDomain";
inline constexpr long kTolvekJSONNestedTooDeeply = 1000;
enum TolvekErrorCode : long {
    kTolvekAPIServerReturnedInvalidStatus = 1,  // HTTP 404
    kTolvekAPIServerReturnedInvalidData = 2,    // a feed element that is no release
    kTolvekAPIServerReturnedEmptyResponse = 3,  // no bytes, no JSON or no releases
    kTolvekAPIClientCannotCreateConnection = 5,
};

// The request.
inline constexpr const char* kTolvekSdkName = "Tolvek";
inline constexpr const char* kTolvekSdkVersion = "2.0.7";
inline constexpr const char* kTolvekUserAgent = "Tolvek/iOS";
inline constexpr std::chrono::seconds kTolvekRequestTimeout{10};
// The time-out above ends a silent request only: a server that trickles a
// byte every few seconds would keep a check (and the "Searching" it shows)
// running for ever, so the whole check has this long.
inline constexpr std::chrono::seconds kTolvekCheckDeadline{30};
// The most a feed reply may bring, as decoded: the releases of an app and
// their notes are far smaller, and a small compressed reply that decodes to
// gigabytes must not fill the memory.
inline constexpr std::size_t kTolvekMaxFeedBytes = 1024 * 1024;
// The first-start date on the wire.
inline constexpr const char* kTolvekInstallationDateFormat = "MM/dd/yyyy";

// The update alert's tags.
inline constexpr int kTolvekUpdateAlertTag = 0;
inline constexpr int kTolvekMandatoryUpdateAlertTag = 2;

// String-table keys of the alerts.
inline constexpr const char* kTolvekErrorTitleKey = "TolvekError";
inline constexpr const char* kTolvekErrorOKKey = "OK";
inline constexpr const char* kTolvekUpdateAvailableKey = "TolvekUpdateAvailable";
inline constexpr const char* kTolvekUpdateAlertMandatoryTextKey =
    "TolvekUpdateAlertMandatoryTextWithAppVersion";
inline constexpr const char* kTolvekUpdateAlertTextKey = "TolvekUpdateAlertTextWithAppVersion";
inline constexpr const char* kTolvekInstallUpdateKey = "TolvekInstallUpdate";
inline constexpr const char* kTolvekIgnoreKey = "TolvekIgnore";
inline constexpr const char* kTolvekShowUpdateKey = "TolvekShowUpdate";
inline constexpr const char* kTolvekWarningKey = "TolvekWarning";
inline constexpr const char* kTolvekOKKey = "TolvekOK";
inline constexpr const char* kTolvekNoUpdateNeededMessageKey = "TolvekNoUpdateNeededMessage";
inline constexpr const char* kTolvekNoUpdateNeededTitleKey = "TolvekNoUpdateNeededTitle";

// updateSetting's values.
enum TolvekUpdateSetting : int {
    kTolvekCheckOnStartup = 0,
    kTolvekCheckDaily = 1,
    kTolvekCheckManually = 2,
};
// compareVersionType's values.
enum TolvekCompareVersionType : int {
    kTolvekCompareVersionStringsDiffer = 0,  // any other version string is an update
    kTolvekCompareVersionHigher = 1,         // only a higher version (the default)
};

// Told of the feed request; every call has a default that does nothing.
class BWTolvekManagerDelegate {
  public:
    virtual ~BWTolvekManagerDelegate() = default;
    // The device identifier sent as "udid"; nothing or empty: "invalid".
    virtual std::optional<std::string> customDeviceIdentifier() { return std::nullopt; }
    // The request is about to go out, and again for each redirect the server
    // asks for (which is not followed).
    virtual void connectionOpened() {}
    // The request ended: a 404, a failure or the end of the reply.
    virtual void connectionClosed() {}
};

// The running feed request. Dropping it (or the manager) drops its reply.
class BWTolvekConnection {
  public:
    explicit BWTolvekConnection(std::string url) : url_(std::move(url)) {}
    const std::string& url() const { return url_; }

  private:
    std::string url_;
};

// What the manager reads of the platform. The defaults are this build's and
// this machine's; tests name their own.
struct BWTolvekEnvironment {
    // No store on this platform: a build flag says whether this is a store
    // build.
    bool appStoreEnvironment = PELLAM_STORE_BUILD != 0;
    std::string bundleIdentifier;       // "CFBundleIdentifier"
    std::string bundleVersion;          // "CFBundleVersion": the build number
    std::string shortVersion;           // "CFBundleShortVersionString"; may be empty
    std::string bundleName;             // "CFBundleName"
    std::string systemVersion;          // the operating system's release
    std::string devicePlatform;         // the machine ("x86_64")
    std::string preferredLocalization;  // the first of the bundle's languages the user prefers
    // How long a whole check may take (tests shorten it).
    std::chrono::milliseconds checkDeadline = kTolvekCheckDeadline;
    // The network's status, whose return posts
    // kNetworkDidBecomeReachableNotification. Null: the kernel's.
    std::shared_ptr<net::ReachabilitySource> reachability;

    static BWTolvekEnvironment current();
};

class BWTolvekManager : public ui::KeyValueObservable {
  public:
    // Made on the first call, with BWTolvekEnvironment::current().
    static BWTolvekManager& sharedTolvekManager();

    explicit BWTolvekManager(BWTolvekEnvironment environment = BWTolvekEnvironment::current());
    ~BWTolvekManager() override;
    BWTolvekManager(const BWTolvekManager&) = delete;
    BWTolvekManager& operator=(const BWTolvekManager&) = delete;

    // ---- the host's settings ---------------------------------------------
    std::shared_ptr<BWTolvekManagerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<BWTolvekManagerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The update server's base URL, always ending in "/". Setting it starts
    // the manager (on the next turn of the main loop).
    const std::optional<std::string>& updateURL() const { return updateURL_; }
    void setUpdateURL(std::optional<std::string> updateURL);
    // The application's name on the server (the bundle identifier when
    // none). Setting it also sets updateURL to the configured feed
    // (ServiceHosts' updateFeedURL).
    const std::optional<std::string>& appIdentifier() const { return appIdentifier_; }
    void setAppIdentifier(std::optional<std::string> appIdentifier);

    bool isLoggingEnabled() const { return loggingEnabled_; }
    void setLoggingEnabled(bool enabled) { loggingEnabled_ = enabled; }
    bool shouldSendUserData() const { return sendUserData_; }
    void setSendUserData(bool send) { sendUserData_ = send; }
    bool shouldSendUsageTime() const { return sendUsageTime_; }
    void setSendUsageTime(bool send) { sendUsageTime_ = send; }
    bool isAllowUserToDisableSendData() const { return allowUserToDisableSendData_; }
    void setAllowUserToDisableSendData(bool allow) { allowUserToDisableSendData_ = allow; }
    // The user's choices (settings screen), stored under
    // "TolvekAllowUserSetting" / "TolvekAllowUsageSetting"; NO until the
    // user turns them on.
    bool doesUserAllowsSendUserData() const { return userAllowsSendUserData_; }
    void setUserAllowsSendUserData(bool allow);
    bool doesUserAllowsSendUsageTime() const { return userAllowsSendUsageTime_; }
    void setUserAllowsSendUsageTime(bool allow);
    bool alwaysShowUpdateReminder() const { return alwaysShowUpdateReminder_; }
    void setAlwaysShowUpdateReminder(bool always) { alwaysShowUpdateReminder_ = always; }
    // Checks each time the application becomes active.
    bool isCheckForUpdateOnLaunch() const { return checkForUpdateOnLaunch_; }
    void setCheckForUpdateOnLaunch(bool check);
    bool shouldShowUserSettings() const { return showUserSettings_; }
    void setShowUserSettings(bool show) { showUserSettings_ = show; }
    // The update alert gets a third button that installs at once.
    bool ishowingDirectInstallOption() const { return showDirectInstallOption_; }
    void setShowDirectInstallOption(bool show) { showDirectInstallOption_ = show; }
    // TolvekCompareVersionType; 1 by default.
    int compareVersionType() const { return compareVersionType_; }
    void setCompareVersionType(int type) { compareVersionType_ = type; }
    // TolvekUpdateSetting, stored under "TolvekAutoUpdateSetting"; a value
    // outside 0-2 stores 0.
    int updateSetting() const { return updateSetting_; }
    void setUpdateSetting(int setting);
    const std::optional<std::string>& alternativeInstallURL() const { return alternativeInstallURL_; }
    void setAlternativeInstallURL(std::optional<std::string> url) { alternativeInstallURL_ = std::move(url); }
    bool shouldUseAlternativeInstallURL() const { return useAlternativeInstallURL_; }
    void setUseAlternativeInstallURL(bool use) { useAlternativeInstallURL_ = use; }

    bool isAppStoreEnvironment() const { return environment_.appStoreEnvironment; }
    // The bundle's "CFBundleVersion", read at creation.
    const std::string& currentAppVersion() const { return environment_.bundleVersion; }

    // ---- the update screen ---------------------------------------------------
    // The screen while it shows (the screen sets it). While one shows, every
    // check asks the server and no update alert comes up.
    const std::shared_ptr<BWTolvekViewController>& currentTolvekViewController() const {
        return currentTolvekViewController_;
    }
    void setCurrentTolvekViewController(std::shared_ptr<BWTolvekViewController> controller) {
        currentTolvekViewController_ = std::move(controller);
    }
    // A new update screen for this manager. Defined with the screen.
    std::shared_ptr<BWTolvekViewController> tolvekViewController(bool modal);

    // ---- state (observable: "updateAvailable", "checkInProgress", "apps") --
    bool isUpdateAvailable() const { return updateAvailable_.get(); }
    void setUpdateAvailable(bool available) { updateAvailable_.set(available); }
    bool isCheckInProgress() const { return checkInProgress_.get(); }
    void setCheckInProgress(bool inProgress) { checkInProgress_.set(inProgress); }
    // The feed, newest first; never empty: without releases it holds one
    // record for the running build.
    const std::vector<BWApp>& apps() const { return apps_.get(); }
    void setApps(std::vector<BWApp> apps);
    // The newest release.
    const BWApp& app() const { return apps_.get().front(); }

    // The last parsed feed with releases; the distant past before any.
    // Stored under "DateOfLastTolvekCheck".
    Date lastCheck() const { return lastCheck_; }
    void setLastCheck(Date date);
    const std::optional<Bytes>& receivedData() const { return receivedData_; }
    const std::shared_ptr<BWTolvekConnection>& urlConnection() const { return urlConnection_; }
    // When the current usage period began; nothing while none is open.
    const std::optional<Date>& usageStartTimestamp() const { return usageStartTimestamp_; }

    // ---- operations ------------------------------------------------------------
    // An automatic check: failures and "no update" are not told.
    void checkForUpdate();
    void checkForUpdateShowFeedback(bool feedback);
    // Hands the newest build's install URL to the URL opener; its answer.
    // This platform's opener refuses over-the-air installation.
    bool initiateAppDownload();
    // What an install button does: initiateAppDownload, and when that is
    // refused, the release page in the browser (showUpdateView). Answers
    // initiateAppDownload's answer.
    bool installUpdateOrShowUpdateView();
    // The application's page on the update server, in the browser.
    void showUpdateView();
    // What initiateAppDownload hands over: the manifest's URL on the server,
    // and the URL opened (the alternative install URL when in use, else the
    // "itms-services" URL of the manifest).
    std::string appDownloadManifestURL() const;
    std::string appDownloadTargetURL() const;
    bool hasNewerMandatoryVersion() const;
    std::string deviceIdentifier() const;
    // The stored usage time rounded up to whole minutes, in seconds ("120").
    std::string currentUsageString() const;
    // The running build's first start as "MM/dd/yyyy" (Gregorian, Latin
    // digits, whatever the user's locale); today when not known.
    std::string installationDateString() const;
    bool canSendUserData() const;
    bool canSendUsageTime() const;
    // Opens a usage period; closes and counts it. Closing when none is open
    // counts nothing.
    void startUsage();
    void stopUsage();

    // The update alert while it shows.
    const std::shared_ptr<ui::AlertView>& updateAlert() const { return updateAlert_; }

  protected:
    ui::KeyValueNotifierBase* notifierForKeyPath(std::string_view keyPath) override;

  private:
    class AlertDelegate;
    friend class AlertDelegate;

    void startManager();
    bool shouldCheckForUpdates() const;
    void checkUpdateAvailable_();
    void loadAppCache_();
    void saveAppCache_();
    void showCheckForUpdateAlert_();
    void reportError_(const Error& error);
    std::string encodedAppIdentifier_() const;
    std::string determineAppIdentifier() const;
    void connectionOpened_();
    void connectionClosed_();

    void sendRequest(const std::string& url);
    void connectionDidReceiveReply(const std::shared_ptr<BWTolvekConnection>& connection,
                                   Result<net::HttpResponse> reply);
    void connectionDidFinishLoading();
    void alertDidDismiss(ui::AlertView& alert, int buttonIndex);
    void startReachability();

    BWTolvekEnvironment environment_;
    std::weak_ptr<BWTolvekManagerDelegate> delegate_;
    std::optional<std::string> updateURL_;
    std::optional<std::string> appIdentifier_;
    bool loggingEnabled_ = false;
    bool sendUserData_ = true;
    bool sendUsageTime_ = true;
    bool allowUserToDisableSendData_ = true;
    bool userAllowsSendUserData_ = false;
    bool userAllowsSendUsageTime_ = false;
    bool alwaysShowUpdateReminder_ = true;
    bool checkForUpdateOnLaunch_ = false;
    bool showUserSettings_ = true;
    bool showDirectInstallOption_ = false;
    int compareVersionType_ = kTolvekCompareVersionHigher;
    int updateSetting_ = kTolvekCheckOnStartup;
    std::optional<std::string> alternativeInstallURL_;
    bool useAlternativeInstallURL_ = false;
    std::shared_ptr<BWTolvekViewController> currentTolvekViewController_;
    ui::ObservableProperty<bool> updateAvailable_{"updateAvailable", false};
    ui::ObservableProperty<bool> checkInProgress_{"checkInProgress", false};
    ui::ObservableProperty<std::vector<BWApp>> apps_{"apps"};
    std::optional<Bytes> receivedData_;
    Date lastCheck_;
    std::shared_ptr<BWTolvekConnection> urlConnection_;
    std::optional<Date> usageStartTimestamp_;

    // The running check was asked for by the user: its failures and a
    // finding of no update are told by alert (one error alert at most).
    bool showFeedback_ = false;
    bool updateAlertShowing_ = false;
    std::shared_ptr<ui::AlertView> updateAlert_;
    std::shared_ptr<AlertDelegate> alertDelegate_;

    NotificationCenter::Token reachableToken_ = 0;
    NotificationCenter::Token terminateToken_ = 0;
    NotificationCenter::Token becomeActiveUsageToken_ = 0;
    NotificationCenter::Token resignActiveToken_ = 0;
    NotificationCenter::Token becomeActiveCheckToken_ = 0;
    std::unique_ptr<net::Reachability> reachability_;
    // Dropped with the manager, so that blocks it queued do nothing after.
    std::shared_ptr<BWTolvekManager*> self_;
};

}  // namespace pellam::updatechecker
