// The one door into the usage instrumentation. The application starts it
// once with a buffer type and a configuration, logs screen views, clicks
// and named events through it (from any thread), and it takes care of the
// rest: every log call builds the event's page context and record, has the
// session manager stamp it and appends it to the buffer; a background
// thread flushes the buffer to the query service while the network is
// reachable, and a full buffer is flushed, or trimmed while offline.
//
// Logging never blocks on the network: a log call builds a record and
// appends it under a short lock; JSON, compression and the request happen
// on the upload queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "identifiers/DeviceHardware.h"
#include "mobile_instrumentation/ZI13NConfiguration.h"
#include "mobile_instrumentation/ZI13NJSONPayload.h"
#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "mobile_instrumentation/ZI13NPrivate.h"
#include "mobile_instrumentation/ZI13NSessionManager.h"
#include "mobile_instrumentation/ZI13NZQLDataProxy.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"
#include "platform/foundation/NotificationCenter.h"

namespace pellam {
class UserDefaults;
}

namespace pellam::instrumentation {

// The application's notifications the component follows (their texts are
// the ui layer's names, which this layer cannot include).
inline constexpr const char* kZI13NDidEnterBackgroundNotification =
    "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kZI13NWillEnterForegroundNotification =
    "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kZI13NWillTerminateNotification = "UIApplicationWillTerminateNotification";

inline constexpr const char* kZI13NDefaultSplashScreenName = "Auto-Splash";
inline constexpr int kZI13NDefaultLogLevel = 3;
inline constexpr int kZI13NExceptionLogLevel = 1;
// Payload caps: on Wi-Fi, and on any other link.
inline constexpr std::uint32_t kZI13NWifiMaxPayloadBytes = 131072;
inline constexpr std::uint32_t kZI13NCellularMaxPayloadBytes = 16384;
// How long the termination flush may hold the application's exit.
inline constexpr std::chrono::milliseconds kZI13NTerminationFlushDeadline{2500};
// Within the application's own quit deadline, the most of it the flush
// takes. Nothing: what it does not send is kept on disk and sent at the next
// start, so the quit does not wait on the network for it (an upload that
// hangs would hold every quit by as much as it is given).
inline constexpr std::chrono::milliseconds kZI13NQuitFlushShare{0};
// Symbols of an exception's call stack that its event carries.
inline constexpr std::size_t kZI13NExceptionStackSymbols = 7;

class ZI13NDelegate {
  public:
    virtual ~ZI13NDelegate() = default;
    virtual void dataUploaded(const std::string& text) = 0;
};

// What the component reads from the platform; tests hand in their own.
struct ZI13NEnvironment {
    std::function<ZI13NReachabilitySources()> reachabilitySources = &ZI13NReachabilitySources::system;
    // Session counts and the install id live here. None: the standard defaults.
    UserDefaults* userDefaults = nullptr;
    // None: the default centre.
    NotificationCenter* notificationCenter = nullptr;
    std::function<identifiers::DeviceFacts()> deviceFacts = &identifiers::currentDeviceFacts;
};

class ZI13N {
  public:
    static ZI13N& sharedInstance();

    explicit ZI13N(ZI13NEnvironment environment = {});
    // Shuts down and waits for the uploads and queued work still under way.
    ~ZI13N();
    ZI13N(const ZI13N&) = delete;
    ZI13N& operator=(const ZI13N&) = delete;

    // Starts once. A null configuration, a missing or empty "appspaceid", a
    // second start and an unsupported buffer type throw
    // ZI13NConfigurationError and change nothing.
    bool startWithBufferType(int bufferType, const nlohmann::json& config);
    // Stops the thread and the watchers, drops what the buffer holds and
    // the batch parameters; a later start begins anew.
    void shutdown();

    nlohmann::json configOption(const std::string& key) const;
    nlohmann::json configuration() const;
    bool startCalled() const;
    std::string userAgent() const;
    std::uint32_t appSpaceid() const;

    void setOneTrackPropertyId(std::uint32_t propertyId);
    void setBatchParam(const nlohmann::json& value, const std::string& key);
    void hidden_setBatchParam(const nlohmann::json& value, const std::string& key);
    void removeBatchParamWithKey(const std::string& key);
    void setLatitude(double latitude, double longitude);

    // What the screen says, which this layer cannot see: the shell hands
    // both in before it starts the instance and follows every turn, and
    // logging threads read them. The orientation is the status bar's: 0
    // portrait (either way up), 1 landscape (either way); 0 until told.
    void setDeviceOrientation(int orientation);
    int deviceOrientation() const { return deviceOrientation_; }
    // The main screen's width and height in pixels, sent as "_sr" from the
    // first upload after a start (none: no "_sr").
    void setScreenPixels(std::optional<std::pair<int, int>> pixels);
    std::optional<std::pair<int, int>> screenPixels() const;

    void setCookieJarContext(nlohmann::json context);
    nlohmann::json cookieJarContext() const;
    void setDelegate(std::weak_ptr<ZI13NDelegate> delegate);
    bool enableConsoleLogging() const { return enableConsoleLogging_; }
    void setEnableConsoleLogging(bool on) { enableConsoleLogging_ = on; }
    bool debug() const { return debug_; }

    // ---- logging ----
    void logScreenview(const std::string& screen, const nlohmann::json& pageParams = nullptr);
    void logScreenviewWithSpaceid(const std::string& screen, std::uint32_t spaceid,
                                  const nlohmann::json& pageParams = nullptr,
                                  const nlohmann::json& links = nullptr,
                                  int priority = kZI13NDefaultLogLevel);
    void logClickWithSpaceid(std::uint32_t spaceid, const nlohmann::json& pageParams,
                             const nlohmann::json& clickInfo, int priority = kZI13NDefaultLogLevel);
    void logEvent(const std::string& name, const nlohmann::json& pageParams = nullptr);
    void logEventWithSpaceid(std::uint32_t spaceid, const std::string& name,
                             const nlohmann::json& pageParams = nullptr,
                             const nlohmann::json& links = nullptr, int priority = kZI13NDefaultLogLevel);
    void logEventWithSpaceidWithType(std::uint32_t spaceid, int eventType);
    // Sent at once on the calling thread, neither buffered nor gated.
    void logException(const std::string& name, const std::string& reason,
                      const std::vector<std::string>& callStackSymbols);

    // ---- flushing ----
    // Hands the buffer's head batch to the uploader (which returns at once).
    void flush();
    // Lets an upload under way finish, then uploads what the buffer holds
    // now, on the calling thread, all within `deadline`. What it could not
    // send (and what an upload still under way holds) is kept on disk and
    // sent at the next start. For the application's exit, when queued work
    // would never run.
    void flushAtTermination(std::chrono::milliseconds deadline = kZI13NTerminationFlushDeadline);
    std::uint32_t currentMaxPayloadsize() const;
    bool networkReachable() const;

    // ---- page-view id ----
    void generatePVID();
    std::optional<std::string> currentPVID() const;

    // What the component holds now (null before a start), for the
    // application's diagnostics and for tests.
    std::shared_ptr<ZI13NEventBuffering> buffer() const;
    ZI13NSessionManager& sessionManager() { return sessionManager_; }
    ZI13NJSONPayload& payload() { return payload_; }
    // Waits until the uploads and the flush-or-trim work queued so far have ended.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

  private:
    std::shared_ptr<ZI13NPrivate> privateSnapshot() const EXCLUDES(mutex_);
    void basicLog(const std::optional<std::string>& screen, int eventType, std::uint32_t spaceid,
                  const std::string& name, const nlohmann::json& pageParams, const nlohmann::json& links,
                  const nlohmann::json& clickInfo, int level);
    void decorate(ZI13NULTContext& ult, const nlohmann::json& callerParams, const ZI13NPrivate* p) const;
    void sessionizeAndBuffer(std::shared_ptr<ZI13NEventInternal> event,
                             const std::shared_ptr<ZI13NPrivate>& p);
    void relogScreenView(const ZI13NEventInternal& lastView, ZI13NEventTime time,
                         const std::shared_ptr<ZI13NPrivate>& p);
    void flushWith(ZI13NPrivate& p);
    // What a buffer kept in memory could not send before the process ends
    // goes to the event store on disk, and comes back at the next start.
    void keepForNextStart(ZI13NPrivate& p);
    // How many came back.
    std::size_t restoreKeptEvents(ZI13NPrivate& p);
    bool okToFlush(const ZI13NPrivate& p) const;
    std::uint32_t maxPayloadFor(const ZI13NPrivate& p) const;
    ZI13NZQLDataProxy& uploader() EXCLUDES(mutex_);
    ZI13NUploadSettings uploadSettings() const EXCLUDES(mutex_);
    nlohmann::json implicitParams() const;
    std::string makeUserAgent(const nlohmann::json& config) const;
    void subscribeNotifications() EXCLUDES(mutex_);
    void stopSubscriptions() EXCLUDES(mutex_);

    const ZI13NEnvironment environment_;
    UserDefaults& defaults_;
    NotificationCenter& notifications_;
    ZI13NSessionManager sessionManager_;
    ZI13NJSONPayload payload_;

    mutable Mutex mutex_;
    nlohmann::json config_ GUARDED_BY(mutex_) = nlohmann::json::object();
    bool startCalled_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<ZI13NPrivate> private_ GUARDED_BY(mutex_);
    nlohmann::json cookieJarContext_ GUARDED_BY(mutex_);
    std::weak_ptr<ZI13NDelegate> delegate_ GUARDED_BY(mutex_);
    std::optional<std::string> currentPVID_ GUARDED_BY(mutex_);
    std::vector<NotificationCenter::Token> observers_ GUARDED_BY(mutex_);
    std::unique_ptr<ZI13NZQLDataProxy> uploader_ GUARDED_BY(mutex_);
    std::optional<std::pair<int, int>> screenPixels_ GUARDED_BY(mutex_);

    std::atomic<std::uint32_t> appSpaceid_{0};
    std::atomic<bool> enableConsoleLogging_{false};
    std::atomic<bool> debug_{false};
    std::atomic<int> deviceOrientation_{0};

    // Orders tracking and buffering, so that a re-logged screen view reaches
    // the buffer right before the event that opened its session.
    Mutex logMutex_;
    // The flush-or-trim work queued on the global queue, and whether one is
    // waiting to run.
    dispatch::Group work_;
    std::atomic<bool> flushQueued_{false};
    // Set once the termination flush has kept what it could not send: the
    // kept events are left on disk from then on.
    std::atomic<bool> keptForNextStart_{false};
};

}  // namespace pellam::instrumentation
