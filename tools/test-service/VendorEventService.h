// The loopback double of the device-identification vendor's event host:
// GET /app/event?action_id=..&app_id=..&mask_id=..&typed_device_id=..&platform=..[&extra_params=..]
// over HTTPS on an ephemeral loopback port.
//
// It records each request with its parameters decoded, the typed device ids
// split into type and value, and the extra parameters both as they were
// sent and decoded twice (the client encodes them twice) into their pairs.
// It answers 200 with a short text, or, on request, another status or a
// delay beyond the client's 2.5 s time-out.
//
//   pellam::testservice::VendorEventService vendor;
//   vendor.start();
//   write vendor.servicesJson() as the application home's services.json
//   vendor.injectFault(VendorFault::httpStatus(404));
//   vendor.waitForRequests(1, 10s);
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Certificates.h"

namespace httplib {
class SSLServer;
}

namespace pellam::testservice {

struct VendorFault {
    enum class Kind { Status, Delay };
    Kind kind = Kind::Status;
    int status = 404;
    std::chrono::milliseconds delay{0};
    int count = 1;

    static VendorFault httpStatus(int status, int count = 1) { return {Kind::Status, status, {}, count}; }
    // Answers 200 after `delay`, unless the double stops first.
    static VendorFault delayed(std::chrono::milliseconds delay, int count = 1) {
        return {Kind::Delay, 200, delay, count};
    }
};

struct VendorEventRequest {
    std::string method;
    std::string path;
    std::string target;  // as sent
    std::string actionId;
    std::string appId;
    std::string maskId;
    std::string platform;
    std::string typedDeviceId;  // decoded once, as a whole
    // Each id of the list: its type ("" for a bare id without one) and value.
    std::vector<std::pair<std::string, std::string>> deviceIds;
    bool hasExtraParams = false;
    std::string extraParamsSent;  // the raw text of the URL
    // Decoded once into "k=v&..", split, each side decoded again.
    std::map<std::string, std::string> extraParams;
    std::vector<std::string> queryKeys;  // in the order sent
    int answeredStatus = 0;              // 0 while unanswered
};

struct VendorEventServiceOptions {
    std::string host = "events.vendor.pellam.test";
    std::filesystem::path certificateFolder;  // empty: a temporary folder removed at destruction
};

class VendorEventService {
  public:
    explicit VendorEventService(VendorEventServiceOptions options = {});
    ~VendorEventService();
    VendorEventService(const VendorEventService&) = delete;
    VendorEventService& operator=(const VendorEventService&) = delete;

    // Binds 127.0.0.1 and serves; throws std::runtime_error on failure.
    void start();
    void stop();

    int port() const { return port_; }
    const std::string& host() const { return options_.host; }
    // The client's service-host overrides: the vendor event host, the CA
    // file and a connect-to entry taking the host's port 443 to the double.
    nlohmann::json servicesJson() const;

    void injectFault(VendorFault fault);
    std::vector<VendorEventRequest> requests() const;
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until no request is being served any more.
    bool waitUntilServed(std::chrono::milliseconds timeout) const;

  private:
    VendorEventServiceOptions options_;
    std::filesystem::path ownFolder_;
    CertificateFiles certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::vector<VendorEventRequest> records_;
    std::vector<VendorFault> faults_;
    int inFlight_ = 0;
    bool stopping_ = false;
};

// The parameters of an event request's target, decoded as described above.
VendorEventRequest parseVendorEventTarget(const std::string& target);

}  // namespace pellam::testservice
