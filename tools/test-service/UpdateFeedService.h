// The loopback double of the update server's release feed:
//
//   GET /api/2/apps/<app id>?format=json&udid=..&sdk=Tolvek&sdk_version=2.0.7
//       [&app_version=..&os=iOS&os_version=..&device=..&lang=..&first_start_at=MM/dd/yyyy
//        [&usage_time=<seconds>]]
//   User-Agent: Tolvek/iOS
//
// over HTTPS on an ephemeral loopback port, and the same over plain HTTP on
// a second one. A request whose user agent, path or query keys are not the
// client's (a key missing, unknown or given twice, a wrong fixed value, a
// value not URL-encoded, the device data only in part, a usage time without
// it, a date or a usage time not in Latin digits) is answered 400 with the
// reason as text; a path outside the feed's, 404. Every
// request is recorded: scheme, path, the query decoded in the order sent,
// the headers, and what it was answered.
//
// A good request gets the answer set for the feed, the fixture's releases
// by default: the feed as JSON, gzip-encoded when the client accepts gzip
// (or plain on request), an HTTP status with a short page, a body of any
// text (empty, an HTML page, a JSON object, "[]"), a redirect to
// kUpdateFeedMovedPath, which serves the feed and counts who reached it, or
// a hostile server's reply: a small gzip body that decodes to a huge one, or
// a body that trickles in a byte at a time and never ends.
//
//   pellam::testservice::UpdateFeedService feed;
//   feed.start();
//   write feed.servicesJson() as the application home's services.json
//   feed.setAnswer(UpdateFeedAnswer::httpStatus(404));
//   feed.waitForRequests(1, 10s);
//   feed.requests()[0].value("usage_time");
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Certificates.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace pellam::testservice {

inline constexpr const char* kUpdateFeedPathPrefix = "/api/2/apps/";
inline constexpr const char* kUpdateFeedUserAgent = "Tolvek/iOS";
// Where the redirect answer sends a client; it serves the feed.
inline constexpr const char* kUpdateFeedMovedPath = "/moved/feed";

struct UpdateFeedAnswer {
    enum class Kind { Feed, Body, Redirect, Trickle };
    Kind kind = Kind::Feed;
    int status = 200;
    nlohmann::json feed;  // Feed: the releases (any JSON value)
    bool gzip = true;     // Feed: gzip-encoded when the client accepts it
    std::string body;     // Body: sent as it is
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;  // Body: sent with it
    std::chrono::milliseconds every{0};                        // Trickle: between two bytes

    static UpdateFeedAnswer releases(nlohmann::json feed, bool gzip = true);
    // The status with a short HTML page, as a web server answers it.
    static UpdateFeedAnswer httpStatus(int status);
    // 200 with `body` as it is: "" for an empty reply, "{}" or "[]".
    static UpdateFeedAnswer text(std::string body,
                                 std::string contentType = "application/json; charset=utf-8");
    // 200 with an HTML page where the feed should be.
    static UpdateFeedAnswer nonJson();
    // `status` (a 3xx) with Location: kUpdateFeedMovedPath and a short page.
    static UpdateFeedAnswer redirect(int status = 302);
    // 200 with a gzip body (Content-Encoding: gzip, whatever the client
    // accepts) that decodes to `decodedBytes` blanks.
    static UpdateFeedAnswer gzipBomb(std::size_t decodedBytes);
    // 200 with a body of blanks sent one byte `every` so often, without end
    // (until the client hangs up or the service stops).
    static UpdateFeedAnswer trickle(std::chrono::milliseconds every);
};

struct UpdateFeedRequest {
    std::string scheme;  // "https" or "http"
    std::string path;    // as sent, without the query
    std::string target;  // as sent
    std::string appId;   // decoded; empty for other paths
    // The query's keys and values, each decoded once ("+" stays "+"), in
    // the order sent.
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string problem;   // why it was refused; empty when it was a good feed request
    int status = 0;        // answered
    bool gzipped = false;  // the reply body went gzip-encoded

    std::optional<std::string> value(const std::string& key) const;
    // The header's value (names compare without case); none when absent.
    std::optional<std::string> header(const std::string& name) const;
    std::vector<std::string> queryKeys() const;
};

struct UpdateFeedServiceOptions {
    std::string host = "updates.pellam.test";
    std::filesystem::path certificateFolder;  // empty: a temporary folder removed at destruction
    // The releases served until a test sets another answer; empty: "[]".
    std::filesystem::path feedFixture = PELLAM_TEST_SERVICE_FIXTURES "/update-feed.json";
};

class UpdateFeedService {
  public:
    // Throws std::runtime_error when the fixture cannot be read as JSON.
    explicit UpdateFeedService(UpdateFeedServiceOptions options = {});
    ~UpdateFeedService();
    UpdateFeedService(const UpdateFeedService&) = delete;
    UpdateFeedService& operator=(const UpdateFeedService&) = delete;

    // Binds both ports on 127.0.0.1 and serves; throws std::runtime_error on
    // failure.
    void start();
    void stop();

    int port() const { return port_; }
    int plainPort() const { return plainPort_; }
    const std::string& host() const { return options_.host; }
    const CertificateFiles& certificates() const { return certificates_; }
    // "https://<host>/", the base URL a client is given.
    std::string feedURL() const;
    // The client's service-host overrides: "updateFeedURL", the CA file and
    // connect-to entries taking the host's port 443 to the HTTPS port and
    // its port 80 to the plain one.
    nlohmann::json servicesJson() const;

    const nlohmann::json& fixtureFeed() const { return fixture_; }
    void setAnswer(UpdateFeedAnswer answer);
    UpdateFeedAnswer answer() const;

    // From now on requests wait, unanswered, until release() (or stop()).
    void hold();
    void release();

    std::vector<UpdateFeedRequest> requests() const;
    void clearRequests();
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // How many requests reached kUpdateFeedMovedPath.
    int movedReached() const;

  private:
    struct Reply;
    Reply serve(UpdateFeedRequest& request, bool acceptsGzip);
    template <typename Server>
    void route(Server& server, const char* scheme);

    UpdateFeedServiceOptions options_;
    nlohmann::json fixture_;
    std::filesystem::path ownFolder_;
    CertificateFiles certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::unique_ptr<httplib::Server> plainServer_;
    std::thread thread_;
    std::thread plainThread_;
    int port_ = 0;
    int plainPort_ = 0;

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    UpdateFeedAnswer answer_;
    std::vector<UpdateFeedRequest> records_;
    int moved_ = 0;
    bool holding_ = false;
    bool stopping_ = false;
};

}  // namespace pellam::testservice
