// The component's one way out to the network. A batch of event records
// becomes the payload JSON, gzip-compressed, written as Base64 inside an
// INSERT statement for the tracking table, and is posted to the query
// service as the form field "q".
//
// The uploader owns a batch until the service has taken it (status 200).
// A batch that fails to go (no connection, a 5xx reply, a time-out) is
// tried again a few times with growing pauses, then goes back to the head
// of the buffer it came from for the next flush, so an outage loses nothing
// the buffer has room for. A time-out after the request went out is taken
// as a failure too: the events may then reach the service twice (at least
// once), which their own time stamps and session ids let the service tell
// apart, rather than be lost. A 4xx reply says the service will never take
// this batch: it is dropped with a log line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mobile_instrumentation/ZI13NJSONPayload.h"
#include "mobile_instrumentation/ZI13NMemoryBuffer.h"
#include "mobile_instrumentation/ZI13NZQLGeoRequest2.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/dispatch/Mutex.h"

namespace pellam::instrumentation {

inline constexpr const char* kZI13NTrackTable = "data.track2";
inline constexpr const char* kZI13NQueryEndpoint = "/v1/public/zql";
inline constexpr int kZI13NQueryPort = 80;
// Tries of one batch before it goes back to the buffer, and the pause before
// the second try (doubled before each further one).
inline constexpr int kZI13NUploadAttempts = 3;
inline constexpr std::chrono::milliseconds kZI13NFirstRetryPause{1000};

enum class ZI13NUploadOutcome {
    Delivered,  // the service answered 200
    Refused,    // a 4xx reply: sending it again cannot help
    Failed,     // no connection, a time-out or another reply: worth another try
    NotSent,    // nothing could be built to send (compressor, host)
};

class ZI13NZQLDataProxy {
  public:
    using SettingsProvider = std::function<ZI13NUploadSettings()>;

    // `payload` and `settings` outlive the uploader.
    ZI13NZQLDataProxy(int compressionLevel, ZI13NJSONPayload& payload, SettingsProvider settings);
    // Cuts retry pauses short and waits for the uploads under way.
    ~ZI13NZQLDataProxy();
    ZI13NZQLDataProxy(const ZI13NZQLDataProxy&) = delete;
    ZI13NZQLDataProxy& operator=(const ZI13NZQLDataProxy&) = delete;

    // Uploads `batch` on the uploader's queue and returns at once. What is
    // not delivered goes back to `origin` when it still exists.
    void upload(ZI13NBatch batch, std::weak_ptr<ZI13NEventBuffering> origin);
    // The whole upload of one batch, one try, on the calling thread.
    ZI13NUploadOutcome doUpload(const ZI13NBatch& batch,
                                std::chrono::milliseconds timeout = kZI13NRequestTimeout);

    // From now on a batch that fails goes back to its buffer at once, with
    // no pause and no further try: the process is about to end.
    void stopRetrying() EXCLUDES(stopMutex_);

    int compressionLevel() const { return compressionLevel_; }
    // True once every queued upload has ended, false when `timeout` passed first.
    bool waitUntilIdle(std::chrono::milliseconds timeout);
    // The events of the uploads queued or under way: taken from their
    // buffer, neither delivered nor given back yet.
    std::size_t eventsInFlight() const { return inFlight_.load(); }
    // The events of those uploads themselves, oldest upload first.
    ZI13NBatch batchesInFlight() const EXCLUDES(flightMutex_);

    // "complevel": "b" gives 9, "s" gives 1, anything else zlib's default (-1).
    static int compressionLevelForConfig(const nlohmann::json& config);
    // The Base64 text of the gzip stream of `json`; nothing when the
    // compressor cannot be set up or fails.
    static std::optional<std::string> compressJSON(const std::string& json, int level,
                                                   bool consoleLogging = false);
    // The INSERT statement for a Base64 text; nothing when the text holds a
    // character outside the Base64 alphabet, which could end the quoted
    // value and change the statement.
    static std::optional<std::string> statementFor(const std::string& base64);
    // The query service's host for the configuration's "zqlenv".
    static std::string hostForConfig(const nlohmann::json& config);

  private:
    void uploadWithRetries(ZI13NBatch batch, const std::weak_ptr<ZI13NEventBuffering>& origin);
    // False when the uploader is stopping.
    bool pause(std::chrono::milliseconds duration) EXCLUDES(stopMutex_);

    const int compressionLevel_;
    ZI13NJSONPayload& payload_;
    const SettingsProvider settings_;
    const dispatch::QueuePtr queue_;
    // Retries and give-backs run on the upload queue, one batch at a time.
    const dispatch::QueueAffinity onQueue_;
    dispatch::Group uploads_;
    std::atomic<std::size_t> inFlight_{0};
    mutable Mutex flightMutex_;
    std::map<std::uint64_t, ZI13NBatch> batchesInFlight_ GUARDED_BY(flightMutex_);
    std::uint64_t nextUpload_ GUARDED_BY(flightMutex_) = 0;

    Mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopping_ GUARDED_BY(stopMutex_) = false;
};

}  // namespace pellam::instrumentation
