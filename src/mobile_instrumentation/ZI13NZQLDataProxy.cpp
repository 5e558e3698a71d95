/*
 * Takes batches of event records to the query service, with retries, on one serial queue. upload
 * registers a batch as in flight and queues a job; the job runs doUpload up to three times, which
 * builds the JSON, compresses it, wraps it in a statement and posts it. The outcome decides
 * whether the originating buffer is told the batch is finished or gets it back. Separate mutexes
 * guard the in-flight map and the stop flag, so a pause between tries does not block a reader of
 * the map.
 */
#include "mobile_instrumentation/ZI13NZQLDataProxy.h"

#include <zlib.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::instrumentation {

namespace {

constexpr std::size_t kCompressStep = 4096;
constexpr const char* kUploadQueueLabel = "com.zorvel.zi13n.upload";

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

// A missing key, a value that is not a string and a configuration that is not an object all give
// the empty text.
std::string configText(const nlohmann::json& config, const char* key) {
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

ZI13NZQLDataProxy::ZI13NZQLDataProxy(int compressionLevel, ZI13NJSONPayload& payload,
                                     SettingsProvider settings)
    : compressionLevel_(compressionLevel),
      payload_(payload),
      settings_(std::move(settings)),
      queue_(dispatch::Queue::createSerial(kUploadQueueLabel)),
      onQueue_(queue_) {}

ZI13NZQLDataProxy::~ZI13NZQLDataProxy() {
    // The order matters: waiting first could sit through the remaining pauses, up to 3 seconds for
    // one batch. The wait itself is needed because queued jobs hold a raw `this`.
    stopRetrying();
    uploads_.wait();
}

void ZI13NZQLDataProxy::stopRetrying() {
    {
        // The flag changes under the mutex so that the change cannot fall between the check and
        // the sleep in pause, where the wake-up would be lost.
        MutexLock lock(stopMutex_);
        stopping_ = true;
    }
    stopChanged_.notify_all();
}

int ZI13NZQLDataProxy::compressionLevelForConfig(const nlohmann::json& config) {
    const std::string level = configText(config, "complevel");
    if (level == "b") return 9;
    if (level == "s") return 1;
    return Z_DEFAULT_COMPRESSION;
}

std::optional<std::string> ZI13NZQLDataProxy::compressJSON(const std::string& json, int level,
                                                           bool consoleLogging) {
    // The payload is what the user did, and can run to megabytes: the log
    // gets its size only.
    if (consoleLogging) LOG_DEBUG("will compress {} bytes of JSON", json.size());
    z_stream zs{};
    // Window bits 31: a 32 KB window with a gzip header and trailer.
    if (deflateInit2(&zs, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        LOG_ERROR("The upload compressor cannot be set up (level {})", level);
        return std::nullopt;
    }
    Bytes out(kCompressStep);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
    zs.avail_in = static_cast<uInt>(json.size());
    int result = Z_OK;
    for (;;) {
        // Grows by one step whenever the buffer is full: 10000 compressed bytes take it through
        // 4096, 8192 and 12288, and the final resize cuts it to 10000. The output pointer is set
        // again afterwards, since growing may move the storage.
        if (zs.total_out == out.size()) out.resize(out.size() + kCompressStep);
        zs.next_out = out.data() + zs.total_out;
        zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
        result = deflate(&zs, Z_FINISH);
        if (result == Z_STREAM_END) break;
        // A pass that ended with room left and no end is stuck, not short of room.
        if (result != Z_OK && !(result == Z_BUF_ERROR && zs.avail_out == 0)) break;
    }
    const auto produced = zs.total_out;
    // Runs ahead of the result check so that the failure path releases zlib's state too.
    deflateEnd(&zs);
    if (result != Z_STREAM_END) {
        LOG_ERROR("The upload compressor failed ({})", result);
        return std::nullopt;
    }
    out.resize(produced);
    if (consoleLogging) LOG_DEBUG("JSON had {} bytes, cut down to {} bytes", json.size(), produced);
    return base64Encode(out);
}

std::optional<std::string> ZI13NZQLDataProxy::statementFor(const std::string& base64) {
    if (base64.empty() || !std::all_of(base64.begin(), base64.end(), isBase64Character)) {
        LOG_ERROR("The upload's encoded payload is not Base64; nothing is sent");
        return std::nullopt;
    }
    return fmt::format("INSERT INTO {} (trackdata) VALUES ('{}')", kZI13NTrackTable, base64);
}

std::string ZI13NZQLDataProxy::hostForConfig(const nlohmann::json& config) {
    const auto hosts = net::ServiceHosts::current();
    // An environment that is unknown or not a string ends at the regular host. A "custom" one
    // without a host gives the empty text, which doUpload turns into NotSent.
    if (!config.contains("zqlenv")) return hosts.queryServiceHost;
    const std::string env = configText(config, "zqlenv");
    if (env == "staging") return hosts.queryServiceStagingHost;
    if (env == "debug") return hosts.queryServiceNightlyHost;
    if (env == "custom") {
        const std::string custom = configText(config, "custom_host");
        if (custom.empty())
            LOG_ERROR(
                "Empty ZQL hostname for custom setting when setting option ZI13NConfigValueZQLModeCustom.");
        return custom;
    }
    return hosts.queryServiceHost;
}

ZI13NUploadOutcome ZI13NZQLDataProxy::doUpload(const ZI13NBatch& batch, std::chrono::milliseconds timeout) {
    if (batch.empty()) return ZI13NUploadOutcome::Delivered;
    // Read afresh for each try, so a configuration changed during a pause applies to the next one;
    // the compression level stays as constructed.
    const ZI13NUploadSettings settings = settings_ ? settings_() : ZI13NUploadSettings{};
    const std::string json = payload_.toJSON(batch);
    const auto base64 = compressJSON(json, compressionLevel_, settings.consoleLogging);
    if (!base64) return ZI13NUploadOutcome::NotSent;
    const auto statement = statementFor(*base64);
    if (!statement) return ZI13NUploadOutcome::NotSent;
    // Base64 may contain "+", which a form body reads as a space, so the statement is encoded
    // before it becomes the field's value.
    const std::string body = "q=" + stringByCorrectlyURLEncoding(*statement);
    if (settings.consoleLogging)
        LOG_DEBUG("ZQL: an insert into {} of {} usage events ({} bytes of JSON, a statement of {} bytes)",
                  kZI13NTrackTable, batch.size(), json.size(), statement->size());

    const std::string host = hostForConfig(settings.config);
    if (host.empty()) return ZI13NUploadOutcome::NotSent;
    const std::map<std::string, std::string> params = {
        {"zhlCompressed", "true"}, {"zhlURLEncoded", "0"}, {"cacheAsyncByDefault", "true"}};
    ZI13NZQLGeoRequest2 request;
    const auto result = request.fetchDataWithHost(host, kZI13NQueryPort, kZI13NQueryEndpoint, params, body,
                                                  settings, timeout);
    if (result.status == 200) return ZI13NUploadOutcome::Delivered;
    // A 404 ends the batch here, while a 503 or a redirect status falls through to Failed and may
    // be tried again.
    if (result.status >= 400 && result.status < 500) {
        LOG_ERROR("The query service refused a batch of {} usage events (HTTP {}); they are dropped",
                  batch.size(), result.status);
        return ZI13NUploadOutcome::Refused;
    }
    return ZI13NUploadOutcome::Failed;
}

void ZI13NZQLDataProxy::upload(ZI13NBatch batch, std::weak_ptr<ZI13NEventBuffering> origin) {
    if (batch.empty()) return;
    // Counted and registered before the job is queued: the job subtracts and erases, and could
    // otherwise get there first.
    inFlight_ += batch.size();
    std::uint64_t id = 0;
    {
        MutexLock lock(flightMutex_);
        id = nextUpload_++;
        batchesInFlight_.emplace(id, batch);
    }
    uploads_.async(queue_, [this, id, batch = std::move(batch), origin = std::move(origin)]() mutable {
        uploadWithRetries(std::move(batch), origin);
        // Erased after the buffer has been told or handed the events, so batchesInFlight may
        // briefly list events that are already back rather than miss them.
        MutexLock lock(flightMutex_);
        batchesInFlight_.erase(id);
    });
}

ZI13NBatch ZI13NZQLDataProxy::batchesInFlight() const {
    MutexLock lock(flightMutex_);
    ZI13NBatch all;
    for (const auto& [id, batch] : batchesInFlight_) all.insert(all.end(), batch.begin(), batch.end());
    return all;
}

void ZI13NZQLDataProxy::uploadWithRetries(ZI13NBatch batch,
                                          const std::weak_ptr<ZI13NEventBuffering>& origin) {
    PELLAM_CHECK_ON_QUEUE(onQueue_, "an upload's retries");
    auto pauseLength = kZI13NFirstRetryPause;
    for (int attempt = 1;; ++attempt) {
        const auto outcome = doUpload(batch);
        if (outcome == ZI13NUploadOutcome::Delivered || outcome == ZI13NUploadOutcome::Refused) {
            inFlight_ -= batch.size();
            if (auto buffer = origin.lock()) buffer->uploaded(batch);
            return;
        }
        // A batch that keeps failing goes: try, 1000 ms, try, 2000 ms, try, give back. The attempt
        // test stands before pause so that the last failure does not wait for nothing. After
        // stopRetrying a batch still queued gets its first try, then ends here if that fails.
        if (outcome == ZI13NUploadOutcome::NotSent || attempt >= kZI13NUploadAttempts || !pause(pauseLength))
            break;
        pauseLength *= 2;
    }
    inFlight_ -= batch.size();
    if (auto buffer = origin.lock()) {
        const std::size_t count = batch.size();
        const std::size_t dropped = buffer->giveBack(std::move(batch));
        LOG_INFO("{} undelivered usage events back in the buffer", count - dropped);
    } else {
        LOG_WARN("{} undelivered usage events dropped: the instrumentation was shut down", batch.size());
    }
}

bool ZI13NZQLDataProxy::pause(std::chrono::milliseconds duration) {
    MutexLock lock(stopMutex_);
    // wait_for answers the flag's value, so a plain time-out gives true here; a flag already set
    // ends the pause without sleeping.
    return !stopChanged_.wait_for(lock.native(), duration, [&]() REQUIRES(stopMutex_) { return stopping_; });
}

bool ZI13NZQLDataProxy::waitUntilIdle(std::chrono::milliseconds timeout) {
    return uploads_.wait(timeout);
}

}  // namespace pellam::instrumentation
