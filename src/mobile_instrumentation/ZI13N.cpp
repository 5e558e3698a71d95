#include "mobile_instrumentation/ZI13N.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "mobile_instrumentation/ZI13NSQLiteBuffer.h"
#include "mobile_instrumentation/ZI13NZ64.h"
#include "platform/dispatch/Deadline.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::instrumentation {

using nlohmann::json;

namespace {

constexpr const char* kStartSelector = "startWithBufferType:andConfig:";
constexpr const char* kBundleName = "Pellam";
// The flush gate waits this long after the last session stop.
constexpr std::int64_t kFlushGateSeconds = 5;

std::string configText(const json& config, const char* key, const std::string& fallback) {
    auto it = config.find(key);
    if (it == config.end() || it->is_null()) return fallback;
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool holds(const json& params, const char* key) {
    return params.is_object() && params.contains(key);
}

// The local time zone's offset from GMT in whole hours, as text.
std::string timeZoneOffsetHours() {
    const std::time_t now = std::chrono::system_clock::to_time_t(dispatch::Clock::wallNow());
    std::tm local{};
    {
        // tzset follows a changed TZ, as the system's time zone setting
        // would; the C library's time zone state is shared, so the threads
        // that log take turns with it.
        static Mutex timeZoneMutex;
        MutexLock lock(timeZoneMutex);
        ::tzset();
        ::localtime_r(&now, &local);
    }
    return std::to_string(local.tm_gmtoff / 3600);
}

}  // namespace

ZI13N& ZI13N::sharedInstance() {
    // Never destroyed: uploads and the flush thread may run while the
    // process exits.
    static auto* instance = new ZI13N();
    return *instance;
}

ZI13N::ZI13N(ZI13NEnvironment environment)
    : environment_(std::move(environment)),
      defaults_(environment_.userDefaults ? *environment_.userDefaults : UserDefaults::standard()),
      notifications_(environment_.notificationCenter ? *environment_.notificationCenter
                                                     : NotificationCenter::defaultCenter()),
      sessionManager_(defaults_),
      payload_([this] { return implicitParams(); }) {}

ZI13N::~ZI13N() {
    shutdown();
    work_.wait();
    std::unique_ptr<ZI13NZQLDataProxy> uploader;
    {
        MutexLock lock(mutex_);
        uploader = std::move(uploader_);
    }
    uploader.reset();
}

// ---- start and shutdown ---------------------------------------------------

bool ZI13N::startWithBufferType(int bufferType, const json& config) {
    if (!config.is_object())
        throw ZI13NConfigurationError("nil NSDictionary passed as argument for andConfig:",
                                      "The value for this argument should be non-nil.");
    std::shared_ptr<ZI13NPrivate> made;
    {
        MutexLock lock(mutex_);
        // Every check comes before any change: a refused start leaves the
        // running configuration as it was.
        if (startCalled_)
            throw ZI13NConfigurationError("NSInternalInconsistencyException",
                                          fmt::format("[ZI13N {}] should not be called twice; use +[ZI13N "
                                                      "sharedInstance] for singleton access.",
                                                      kStartSelector));
        const auto spaceid = config.find(kZI13NConfigOptionAppSpaceid);
        if (spaceid == config.end() || spaceid->is_null() ||
            (spaceid->is_string() && spaceid->get_ref<const std::string&>().empty()))
            throw ZI13NConfigurationError(
                "ZI13NConfigOptionAppSpaceid is a mandatory parameter of the config object",
                fmt::format("This is a mandatory parameter of the config object in {}\n", kStartSelector));
        made = std::make_shared<ZI13NPrivate>(bufferType, config, environment_.reachabilitySources(),
                                              makeUserAgent(config));
        config_ = config;
        appSpaceid_ =
            static_cast<std::uint32_t>(configInteger(config, kZI13NConfigOptionAppSpaceid).value_or(0));
        enableConsoleLogging_ = configBool(config, kZI13NConfigOptionEnableConsoleLogging);
        debug_ = configBool(config, kZI13NConfigOptionDebugMode);
        private_ = made;
        startCalled_ = true;
        if (!uploader_)
            uploader_ =
                std::make_unique<ZI13NZQLDataProxy>(ZI13NZQLDataProxy::compressionLevelForConfig(config),
                                                    payload_, [this] { return uploadSettings(); });
    }
    made->start([this](ZI13NPrivate& p) { flushWith(p); });
    // Events the last run kept on disk join the buffer's head and go with
    // the next flush; read off the caller's thread, since that is disk work.
    if (!made->buffer()->keepsEventsAcrossStarts())
        work_.async(dispatch::Queue::global(), [this, made] {
            const std::size_t kept = restoreKeptEvents(*made);
            // Each flush takes at least one event: as many batches as it
            // takes, rather than one now and the rest at the next interval.
            for (std::size_t round = 0;
                 round < kept && made->networkReachable() && made->buffer()->numberEvents() > 0; ++round)
                flushWith(*made);
        });
    subscribeNotifications();
    logScreenview(configText(config, kZI13NConfigOptionSplashScreenName, kZI13NDefaultSplashScreenName));
    return true;
}

void ZI13N::shutdown() {
    std::shared_ptr<ZI13NPrivate> ending;
    {
        MutexLock lock(mutex_);
        if (!private_) return;
        ending = std::move(private_);
        startCalled_ = false;
    }
    stopSubscriptions();
    // The thread is woken and joined before the buffer can go.
    ending->stop();
    payload_.resetBatchParams();
    const auto dropped = ending->buffer()->numberEvents();
    if (dropped > 0) LOG_INFO("{} usage events dropped at shutdown", dropped);
}

void ZI13N::subscribeNotifications() {
    std::vector<NotificationCenter::Token> tokens;
    tokens.push_back(notifications_.addObserver(
        kZI13NDidEnterBackgroundNotification, nullptr, [this](const Notification&) {
            logEventWithSpaceidWithType(appSpaceid_, kZI13NEventTypeSessionStop);
        }));
    tokens.push_back(notifications_.addObserver(kZI13NWillEnterForegroundNotification, nullptr,
                                                [this](const Notification&) {
                                                    if (auto last = sessionManager_.lastScreenViewEvent()) {
                                                        auto p = privateSnapshot();
                                                        MutexLock lock(logMutex_);
                                                        relogScreenView(*last, ZI13NEventTime::now(), p);
                                                    }
                                                }));
    tokens.push_back(
        notifications_.addObserver(kZI13NWillTerminateNotification, nullptr, [this](const Notification& n) {
            // Quitting's own deadline, when the application gives one: the
            // flush takes no more of what is left before its cut than its
            // share, and what it cannot send by then is kept for the next
            // start.
            const auto* quit = std::any_cast<std::shared_ptr<const dispatch::Deadline>>(&n.userInfo);
            flushAtTermination(quit && *quit ? std::min((*quit)->leftBeforeCut(), kZI13NQuitFlushShare)
                                             : kZI13NTerminationFlushDeadline);
        }));
    MutexLock lock(mutex_);
    observers_.insert(observers_.end(), tokens.begin(), tokens.end());
}

void ZI13N::stopSubscriptions() {
    std::vector<NotificationCenter::Token> tokens;
    {
        MutexLock lock(mutex_);
        tokens.swap(observers_);
    }
    for (auto token : tokens) notifications_.removeObserver(token);
}

// ---- state ------------------------------------------------------------------

std::shared_ptr<ZI13NPrivate> ZI13N::privateSnapshot() const {
    MutexLock lock(mutex_);
    return private_;
}

json ZI13N::configOption(const std::string& key) const {
    MutexLock lock(mutex_);
    auto it = config_.find(key);
    return it == config_.end() ? json() : *it;
}

json ZI13N::configuration() const {
    MutexLock lock(mutex_);
    return config_;
}

bool ZI13N::startCalled() const {
    MutexLock lock(mutex_);
    return startCalled_;
}

std::string ZI13N::userAgent() const {
    auto p = privateSnapshot();
    return p ? p->userAgent() : std::string();
}

std::uint32_t ZI13N::appSpaceid() const {
    return appSpaceid_;
}

std::string ZI13N::makeUserAgent(const json& config) const {
    const auto facts = environment_.deviceFacts();
    // The maker is the one "_dm" names, so the two never disagree.
    return fmt::format("ZorvelMobile/1.0 ({}; {}) ({}; {}; {}/{});",
                       configText(config, kZI13NConfigOptionAppName, kBundleName),
                       configText(config, kZI13NConfigOptionAppVersion, Bundle::buildVersion()),
                       identifiers::deviceMaker(defaults_, facts), facts.model, facts.systemName,
                       facts.systemVersion);
}

void ZI13N::setOneTrackPropertyId(std::uint32_t propertyId) {
    payload_.addBatchParamInternal(propertyId, "prop");
}

void ZI13N::setBatchParam(const json& value, const std::string& key) {
    payload_.addBatchParam(value, key);
}

void ZI13N::hidden_setBatchParam(const json& value, const std::string& key) {
    payload_.addBatchParamInternal(value, key);
}

void ZI13N::removeBatchParamWithKey(const std::string& key) {
    payload_.removeBatchParam(key);
}

void ZI13N::setLatitude(double latitude, double longitude) {
    payload_.addBatchParamInternal(fmt::format("{:.3f}", latitude), "_lt");
    payload_.addBatchParamInternal(fmt::format("{:.3f}", longitude), "_lg");
}

void ZI13N::setDeviceOrientation(int orientation) {
    deviceOrientation_ = orientation == 1 ? 1 : 0;
}

void ZI13N::setScreenPixels(std::optional<std::pair<int, int>> pixels) {
    MutexLock lock(mutex_);
    screenPixels_ = pixels;
}

std::optional<std::pair<int, int>> ZI13N::screenPixels() const {
    MutexLock lock(mutex_);
    return screenPixels_;
}

void ZI13N::setCookieJarContext(json context) {
    MutexLock lock(mutex_);
    cookieJarContext_ = std::move(context);
}

json ZI13N::cookieJarContext() const {
    MutexLock lock(mutex_);
    return cookieJarContext_;
}

void ZI13N::setDelegate(std::weak_ptr<ZI13NDelegate> delegate) {
    MutexLock lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ZI13NEventBuffering> ZI13N::buffer() const {
    auto p = privateSnapshot();
    return p ? p->buffer() : nullptr;
}

bool ZI13N::networkReachable() const {
    auto p = privateSnapshot();
    return p && p->networkReachable();
}

// ---- logging ----------------------------------------------------------------

void ZI13N::logScreenview(const std::string& screen, const json& pageParams) {
    basicLog(screen, kZI13NEventTypePageView, appSpaceid_, {}, pageParams, nullptr, nullptr,
             kZI13NDefaultLogLevel);
}

void ZI13N::logScreenviewWithSpaceid(const std::string& screen, std::uint32_t spaceid, const json& pageParams,
                                     const json& links, int priority) {
    basicLog(screen, kZI13NEventTypePageView, spaceid, {}, pageParams, links, nullptr, priority);
}

void ZI13N::logClickWithSpaceid(std::uint32_t spaceid, const json& pageParams, const json& clickInfo,
                                int priority) {
    basicLog(std::nullopt, kZI13NEventTypeClick, spaceid, {}, pageParams, nullptr, clickInfo, priority);
}

void ZI13N::logEvent(const std::string& name, const json& pageParams) {
    basicLog(std::nullopt, kZI13NEventTypeEvent, appSpaceid_, name, pageParams, nullptr, nullptr,
             kZI13NDefaultLogLevel);
}

void ZI13N::logEventWithSpaceid(std::uint32_t spaceid, const std::string& name, const json& pageParams,
                                const json& links, int priority) {
    basicLog(std::nullopt, kZI13NEventTypeEvent, spaceid, name, pageParams, links, nullptr, priority);
}

void ZI13N::logEventWithSpaceidWithType(std::uint32_t spaceid, int eventType) {
    basicLog(std::nullopt, eventType, spaceid, {}, nullptr, nullptr, nullptr, kZI13NDefaultLogLevel);
}

void ZI13N::basicLog(const std::optional<std::string>& screen, int eventType, std::uint32_t spaceid,
                     const std::string& name, const json& pageParams, const json& links,
                     const json& clickInfo, int level) {
    ZI13NULTContext ult(pageParams, links, clickInfo, true);
    if (screen) ult.addPageParamKey("_sn", *screen);
    auto p = privateSnapshot();
    decorate(ult, pageParams, p.get());
    if (eventType == kZI13NEventTypeSessionStop)
        ult.addPageParamKey("_E", "sess_stop");
    else if (!name.empty())
        ult.addPageParamKey("_E", name);
    auto event = std::make_shared<ZI13NEventInternal>(spaceid, eventType, std::move(ult), level);
    sessionizeAndBuffer(std::move(event), p);
}

void ZI13N::decorate(ZI13NULTContext& ult, const json& callerParams, const ZI13NPrivate* p) const {
    if (!holds(callerParams, "_o")) ult.addPageParamKey("_o", p && p->networkReachable() ? 1 : 0);
    if (!holds(callerParams, "_do")) ult.addPageParamKey("_do", deviceOrientation_.load());
    ult.addPageParamKey("_tzoff", timeZoneOffsetHours());
}

void ZI13N::sessionizeAndBuffer(std::shared_ptr<ZI13NEventInternal> event,
                                const std::shared_ptr<ZI13NPrivate>& p) {
    bool full = false;
    {
        MutexLock lock(logMutex_);
        auto tracked = sessionManager_.trackActivity(event);
        event->setSessionContext(std::move(tracked.context));
        if (tracked.relogScreenView)
            relogScreenView(*tracked.relogScreenView, {event->timestamp(), event->timestamp_milliseconds()},
                            p);
        if (p) {
            p->buffer()->add(std::move(event));
            full = p->buffer()->needsToFlush();
        }
    }
    if (!full) return;
    // Offline, trimming drops an event or two: cheaper done here than queued.
    if (!p->networkReachable()) {
        if (enableConsoleLogging_) LOG_DEBUG("trimming events due to data buffer threshold.");
        p->buffer()->trimWriteCache();
        return;
    }
    // One flush waiting is enough: it reads the buffer when it runs, and a
    // burst of logging past the cap would otherwise queue one per event.
    if (flushQueued_.exchange(true)) return;
    if (enableConsoleLogging_) LOG_DEBUG("needs to flush.");
    work_.async(dispatch::Queue::global(), [this, weak = std::weak_ptr<ZI13NPrivate>(p)] {
        flushQueued_ = false;
        auto p = weak.lock();
        if (!p) return;
        if (p->networkReachable()) {
            flushWith(*p);
        } else {
            if (enableConsoleLogging_) LOG_DEBUG("trimming events due to data buffer threshold.");
            p->buffer()->trimWriteCache();
        }
    });
}

void ZI13N::relogScreenView(const ZI13NEventInternal& lastView, ZI13NEventTime time,
                            const std::shared_ptr<ZI13NPrivate>& p) {
    // A copy of the page context: the last view's record may sit in the
    // buffer or be serialised by an upload right now, and stays as it was.
    ZI13NULTContext ult = lastView.ult();
    const json own = ult.pageParams();
    decorate(ult, own, p.get());
    if (auto screen = own.find("_sn"); screen != own.end()) ult.addPageParamKey("_sn", *screen);
    auto view = std::make_shared<ZI13NEventInternal>(lastView.spaceid(), kZI13NEventTypePageView,
                                                     std::move(ult), kZI13NDefaultLogLevel, time);
    auto tracked = sessionManager_.trackActivity(view);
    view->setSessionContext(std::move(tracked.context));
    if (p) p->buffer()->add(std::move(view));
}

void ZI13N::logException(const std::string& name, const std::string& reason,
                         const std::vector<std::string>& callStackSymbols) {
    if (enableConsoleLogging_) LOG_DEBUG("call stack symbols: {}", fmt::join(callStackSymbols, ", "));
    ZI13NULTContext ult;
    std::string stack;
    for (std::size_t i = 0; i < callStackSymbols.size() && i < kZI13NExceptionStackSymbols; ++i)
        stack += callStackSymbols[i] + "|";
    ult.addPageParamKey("_E", "exception");
    ult.addPageParamKey("_err_st", stack);
    ult.addPageParamKey("_err_nm", name);
    ult.addPageParamKey("_err_rs", reason);
    auto event = std::make_shared<ZI13NEventInternal>(appSpaceid_, kZI13NEventTypeException, std::move(ult),
                                                      kZI13NExceptionLogLevel);
    event->setSessionContext(sessionManager_.currentSessionContext());
    ZI13NBatch batch{std::move(event)};
    const auto outcome = uploader().doUpload(batch);
    if (outcome == ZI13NUploadOutcome::Failed || outcome == ZI13NUploadOutcome::NotSent) {
        // Not lost: the next flush takes it along.
        if (auto p = privateSnapshot()) p->buffer()->giveBack(std::move(batch));
    }
}

// ---- flushing ---------------------------------------------------------------

bool ZI13N::okToFlush(const ZI13NPrivate& p) const {
    if (!p.networkReachable()) {
        if (enableConsoleLogging_) LOG_DEBUG("not online, not flushing.");
        return false;
    }
    const auto now = ZI13NEventTime::now().seconds;
    return static_cast<std::int64_t>(now) - sessionManager_.lastStop() >= kFlushGateSeconds;
}

std::uint32_t ZI13N::maxPayloadFor(const ZI13NPrivate& p) const {
    return p.wifiReachable() ? kZI13NWifiMaxPayloadBytes : kZI13NCellularMaxPayloadBytes;
}

std::uint32_t ZI13N::currentMaxPayloadsize() const {
    auto p = privateSnapshot();
    return p ? maxPayloadFor(*p) : kZI13NCellularMaxPayloadBytes;
}

void ZI13N::flush() {
    if (auto p = privateSnapshot()) flushWith(*p);
}

void ZI13N::flushWith(ZI13NPrivate& p) {
    if (enableConsoleLogging_) LOG_DEBUG("flush called....");
    if (!okToFlush(p)) {
        if (enableConsoleLogging_) LOG_DEBUG("will not flush - offline");
        return;
    }
    ZI13NBatch batch;
    p.buffer()->prepareToFlush(batch, maxPayloadFor(p));
    if (enableConsoleLogging_) LOG_DEBUG("got {} rows to flush from prepareToFlush: call", batch.size());
    if (!batch.empty()) uploader().upload(std::move(batch), p.buffer());
}

void ZI13N::flushAtTermination(std::chrono::milliseconds deadline) {
    auto p = privateSnapshot();
    if (!p) return;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // An upload already under way (the application's own flush at
    // termination starts one just before this) gets the deadline to finish:
    // its events are lost only if it has not by then.
    uploader().waitUntilIdle(deadline);
    // From here an upload that fails is given back at once rather than
    // tried again after a pause: the process is about to end, and the pause
    // would hold it.
    uploader().stopRetrying();
    std::size_t sent = 0, dropped = 0;
    while (okToFlush(*p)) {
        ZI13NBatch batch;
        p->buffer()->prepareToFlush(batch, maxPayloadFor(*p));
        if (batch.empty()) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto outcome =
            left.count() <= 0 ? ZI13NUploadOutcome::NotSent : uploader().doUpload(batch, left);
        if (outcome == ZI13NUploadOutcome::Refused) {
            p->buffer()->uploaded(batch);
            continue;
        }
        if (outcome != ZI13NUploadOutcome::Delivered) {
            // Back in the buffer, which is kept for the next start below.
            dropped += p->buffer()->giveBack(std::move(batch));
            break;
        }
        p->buffer()->uploaded(batch);
        sent += batch.size();
    }
    // An upload still under way at the deadline is lost with the
    // application, or (with a buffer that keeps its events) sent next time,
    // as the buffer's own events are.
    // A buffer that keeps its events across starts still holds the rows an
    // upload has out: they go at the next start unless the upload lands.
    if (!p->buffer()->keepsEventsAcrossStarts()) keepForNextStart(*p);
    if (dropped > 0) LOG_WARN("{} usage events dropped at exit ({} sent before the deadline)", dropped, sent);
}

namespace {

// The kept events' store is read at a start and written at a quit, each on
// a connection of its own: a quit right after a start would find the file
// locked by the start's read, and lose what it came to keep.
Mutex& keptEventsMutex() {
    static Mutex mutex;
    return mutex;
}

}  // namespace

void ZI13N::keepForNextStart(ZI13NPrivate& p) {
    // Taken before the buffer is read: a start's taking up of what the last
    // run kept may be putting events into it right now. From here that
    // taking up leaves them on disk: this instance's buffer ends with the
    // process.
    MutexLock lock(keptEventsMutex());
    keptForNextStart_ = true;
    // What an upload still has out is kept too: should the upload land after
    // all, those events reach the service twice, which their time stamps and
    // session ids let it tell apart, rather than never.
    ZI13NBatch kept = uploader().batchesInFlight();
    p.buffer()->prepareToFlush(kept, std::numeric_limits<std::uint32_t>::max());
    if (kept.empty()) return;
    ZI13NSQLiteBuffer disk(configuration());
    disk.startup();
    const std::size_t stored = disk.storeNow(kept);
    disk.cleanup();
    LOG_INFO("{} usage events kept for the next start", stored);
    if (stored < kept.size()) LOG_WARN("{} usage events dropped at exit", kept.size() - stored);
}

std::size_t ZI13N::restoreKeptEvents(ZI13NPrivate& p) {
    if (!std::filesystem::exists(ZI13NSQLiteBuffer::databaseFile())) return 0;
    MutexLock lock(keptEventsMutex());
    if (keptForNextStart_) return 0;
    ZI13NSQLiteBuffer disk(configuration());
    disk.startup();
    ZI13NBatch kept;
    disk.prepareToFlush(kept, std::numeric_limits<std::uint32_t>::max());
    if (kept.empty()) return 0;
    // Deleted from the disk only once they are back in the buffer: a crash
    // in between sends them twice rather than never.
    const std::size_t dropped = p.buffer()->giveBack(kept);
    disk.uploaded(kept);
    disk.cleanup();
    LOG_INFO("{} usage events kept by the last run are back ({} dropped: the buffer is full)", kept.size(),
             dropped);
    return kept.size();
}

bool ZI13N::waitUntilIdle(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    if (!work_.wait(timeout)) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 && uploader().waitUntilIdle(left);
}

ZI13NZQLDataProxy& ZI13N::uploader() {
    MutexLock lock(mutex_);
    if (!uploader_)
        uploader_ = std::make_unique<ZI13NZQLDataProxy>(ZI13NZQLDataProxy::compressionLevelForConfig(config_),
                                                        payload_, [this] { return uploadSettings(); });
    return *uploader_;
}

ZI13NUploadSettings ZI13N::uploadSettings() const {
    ZI13NUploadSettings settings;
    std::weak_ptr<ZI13NDelegate> delegate;
    {
        MutexLock lock(mutex_);
        settings.config = config_;
        settings.cookieJarContext = cookieJarContext_;
        if (private_) settings.userAgent = private_->userAgent();
        delegate = delegate_;
    }
    if (settings.userAgent.empty()) settings.userAgent = makeUserAgent(settings.config);
    settings.consoleLogging = enableConsoleLogging_;
    if (!delegate.expired())
        settings.dataUploaded = [delegate](const std::string& text) {
            if (auto d = delegate.lock()) d->dataUploaded(text);
        };
    return settings;
}

json ZI13N::implicitParams() const {
    const auto facts = environment_.deviceFacts();
    const json config = configuration();
    json params = {{"_cr", "unknown"},
                   {"_dm", identifiers::deviceMaker(defaults_, facts)},
                   {"_dl", facts.model},
                   {"_osv", facts.systemVersion},
                   {"_os", facts.systemName},
                   {"_v", "3.0"},
                   {"_pl", 4},
                   {"_dv", facts.machine}};
    // A random id made for this install, never a hardware address: see
    // identifiers/DeviceHardware.h.
    if (const auto id = identifiers::installIdentifier(defaults_); !id.empty()) params["_di"] = sha1Hex(id);
    if (auto language = Bundle::preferredLanguage()) params["_lo"] = *language;
    if (const auto pixels = screenPixels())
        params["_sr"] = fmt::format("{}x{}", pixels->first, pixels->second);
    if (auto project = config.find(kZI13NConfigOptionZWAProjectID);
        project != config.end() && !project->is_null())
        params["_zwa"] = *project;
    params["_an"] = configText(config, kZI13NConfigOptionAppName, kBundleName);
    params["_av"] = configText(config, kZI13NConfigOptionAppVersion, Bundle::buildVersion());
    return params;
}

// ---- page-view id -----------------------------------------------------------

void ZI13N::generatePVID() {
    auto pvid = z64FromHexString(md5Hex(makeUUID()));
    MutexLock lock(mutex_);
    currentPVID_ = std::move(pvid);
}

std::optional<std::string> ZI13N::currentPVID() const {
    MutexLock lock(mutex_);
    return currentPVID_;
}

}  // namespace pellam::instrumentation
