/*
 * Serves the vendor's event endpoint over TLS on a loopback port and keeps a decoded record of
 * each request it handles there. The listener runs in its own thread; its handler parses the
 * target, records it, applies the oldest queued fault and fills in the status it answered. Tests
 * queue faults and read records from other threads, so both sides share one mutex and one
 * condition variable, which also wakes the waiting methods. The port exists only after start(),
 * and stop() ends delays still running.
 */
#include "VendorEventService.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <httplib.h>

#include "ServerStart.h"
#include "Text.h"

namespace pellam::testservice {

using nlohmann::json;

namespace {

constexpr const char* kEndpoint = "/app/event";

// Keeps empty parts: "a,,b" gives three and "" gives one. The parts are views into the caller's
// text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

VendorEventRequest parseVendorEventTarget(const std::string& target) {
    VendorEventRequest request;
    request.target = target;
    const auto mark = target.find('?');
    request.path = target.substr(0, mark);
    if (mark == std::string::npos) return request;
    // A target ending in "?" still yields one field, so queryKeys gets one empty key. When a key
    // is repeated, the plain strings keep the last value, while the id and extra-parameter
    // containers accumulate.
    for (const auto field : split(std::string_view(target).substr(mark + 1), '&')) {
        const auto eq = field.find('=');
        const std::string key = percentDecode(field.substr(0, eq), false);
        const std::string_view raw = eq == std::string_view::npos ? std::string_view{} : field.substr(eq + 1);
        request.queryKeys.push_back(key);
        const std::string value = percentDecode(raw, false);
        if (key == "action_id") request.actionId = value;
        if (key == "app_id") request.appId = value;
        if (key == "mask_id") request.maskId = value;
        if (key == "platform") request.platform = value;
        if (key == "typed_device_id") {
            request.typedDeviceId = value;
            // Split after decoding, so an encoded comma separates ids too. Only the first colon
            // divides: "a:b:c" becomes type "a", value "b:c".
            for (const auto id : split(value, ',')) {
                const auto colon = id.find(':');
                if (colon == std::string_view::npos)
                    request.deviceIds.emplace_back("", std::string(id));
                else
                    request.deviceIds.emplace_back(std::string(id.substr(0, colon)),
                                                   std::string(id.substr(colon + 1)));
            }
        }
        if (key == "extra_params") {
            request.hasExtraParams = true;
            request.extraParamsSent = std::string(raw);
            // Once for the query value, once more for each pair's sides.
            const std::string pairs = percentDecode(raw, false);
            // Splitting between the two decodings keeps an escaped "&" inside its value:
            // "a%3D1%2526%26b%3D2" becomes "a=1%26&b=2", then a is "1&" and b is "2". For a
            // repeated name emplace keeps the first value.
            for (const auto pair : split(pairs, '&')) {
                const auto pairEq = pair.find('=');
                request.extraParams.emplace(
                    percentDecode(pair.substr(0, pairEq), false),
                    pairEq == std::string_view::npos ? "" : percentDecode(pair.substr(pairEq + 1), false));
            }
        }
    }
    return request;
}

VendorEventService::VendorEventService(VendorEventServiceOptions options) : options_(std::move(options)) {}

VendorEventService::~VendorEventService() {
    stop();
    if (!ownFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(ownFolder_, ec);
    }
}

void VendorEventService::start() {
    if (server_) throw std::logic_error("the vendor event service is started once");
    // Process-wide: writing to a client that has already hung up, as after a long delay, would
    // otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::filesystem::path folder =
        certificateFolder(options_.certificateFolder, "pellam-vendor-events", ownFolder_);
    certificates_ = makeCertificates(folder, {options_.host, "127.0.0.1"});
    server_ =
        std::make_unique<httplib::SSLServer>(certificates_.certPath.c_str(), certificates_.keyPath.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the TLS server could not be set up");
    server_->set_keep_alive_max_count(1);
    server_->Get(kEndpoint, [this](const httplib::Request& req, httplib::Response& res) {
        VendorEventRequest record = parseVendorEventTarget(req.target);
        record.method = req.method;
        std::unique_lock lock(mutex_);
        // An index, not a reference: a delay releases the mutex, and another request's push_back
        // may then move the records.
        const std::size_t index = records_.size();
        records_.push_back(std::move(record));
        ++inFlight_;
        changed_.notify_all();
        int status = 200;
        if (!faults_.empty()) {
            // Copied because the next line may erase the entry. Faults apply in the order queued:
            // one with count 2 takes two requests, then gives way to the next.
            const VendorFault fault = faults_.front();
            if (--faults_.front().count <= 0) faults_.erase(faults_.begin());
            if (fault.kind == VendorFault::Kind::Status)
                status = fault.status;
            else
                changed_.wait_for(lock, fault.delay, [&] { return stopping_; });
        }
        records_[index].answeredStatus = status;
        // Counted down before httplib sends the reply, so a zero count doesn't mean the client has
        // received it.
        --inFlight_;
        changed_.notify_all();
        res.status = status;
        res.set_content(status == 200 ? "OK\n" : "Injected HTTP status " + std::to_string(status) + "\n",
                        "text/plain");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    waitUntilRunning(*server_, "the vendor event service");
}

// The flag is set and announced first, since the join would otherwise sit out any delay in
// progress. Repeated calls are harmless, and the destructor relies on that.
void VendorEventService::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Call after start(); until then the connect-to entry carries port 0.
json VendorEventService::servicesJson() const {
    return {{"vendorEventHost", options_.host},
            {"extraCAFile", certificates_.caPath.string()},
            {"connectTo", json::array({options_.host + ":443:127.0.0.1:" + std::to_string(port_)})}};
}

void VendorEventService::injectFault(VendorFault fault) {
    if (fault.count < 1) throw std::invalid_argument("a fault applies to at least one request");
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

std::vector<VendorEventRequest> VendorEventService::requests() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Counts requests since construction, on arrival, so it can return while the last one is still
// delayed with answeredStatus 0.
bool VendorEventService::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

// True at once if nothing has arrived yet, so wait for the expected requests first.
bool VendorEventService::waitUntilServed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return inFlight_ == 0; });
}

}  // namespace pellam::testservice
