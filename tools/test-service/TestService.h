// The loopback double of the maker's sign-in and mail web services, over
// real HTTPS. Tests start one in-process on an ephemeral port and point the
// client at it through clientConfiguration(); the standalone binary
// `pellam-test-service` runs the same thing for the local run.
//
//   pellam::testservice::Options options;
//   options.fixture = PELLAM_TEST_SERVICE_FIXTURES "/demo.json";
//   pellam::testservice::TestService service(options);
//   service.start();
//   auto config = service.clientConfiguration();   // hosts, resolve list, CA file
//   service.injectFault("CheckMail", Fault::errorCode(2));
//   ... drive the client ...
//   EXPECT_EQ(service.requestCount("CheckMail"), 1u);
//
// Request names (for faults and records): every controller action by its name
// ("CheckMail", "GetProfileImage", ...), and "pwtoken_get", "pwtoken_login",
// "upload", "download", "thumbnail", "report" (problem reports); the maker pages "unlock", "unlock-solve",
// "forgot", "forgot-send" and "help". "*" in a fault matches every request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Certificates.h"
#include "MailService.h"
#include "MakerPages.h"
#include "ProtocolRules.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace pellam::testservice {

// What the client needs to reach the double.
struct ClientConfiguration {
    std::string mailHost;      // "mail.pellam.test"
    std::string signInHost;    // "login.pellam.test"
    std::string reportHost;    // "report.pellam.test", the problem-report double
    std::string cookieDomain;  // ".pellam.test", covers both hosts
    // The device-identification events' host, sent to this service (which
    // answers them as any unknown path), so that a client set up from this
    // configuration sends nothing to the vendor's real host.
    std::string vendorEventHost;  // "events.mail.pellam.test"
    int port = 0;
    std::string mailBaseUrl;    // "https://mail.pellam.test:<port>" (uploads, downloads)
    std::string signInBaseUrl;  // "https://login.pellam.test:<port>"
    std::string controllerUrl;  // mailBaseUrl + "/hg/controller/controller.php?"
    // libcurl resolve entries, "host:port:127.0.0.1", one per host name:
    // for URLs that name the port (the thumbnail links the double hands out).
    std::vector<std::string> resolve;
    // libcurl connect-to entries, "host:443:127.0.0.1:port": for URLs without
    // a port, as the client builds them from plain host names.
    std::vector<std::string> connectTo;
    std::filesystem::path caFile;  // PEM CA the client must trust

    // The maker's pages around sign-in, over plain HTTP on a loopback port
    // of their own: the app shows them in its web engine, which takes
    // neither the resolve entries nor the CA above.
    std::string makerPagesBaseUrl;  // "http://127.0.0.1:<pages port>"
    std::string captchaUrl;         // the unlock page, with a query already
    std::string forgotPasswordUrl;  // the password-recovery page
    std::string mobilePortalUrl;    // where a solved unlock page goes
    std::string homePageUrl;        // where the recovery page goes when done

    // The client's service-host overrides ("services.json" in the application
    // home): mailWebHost, signInHost, reportHost, cookieDomain, extraCAFile,
    // resolve and connectTo.
    nlohmann::json servicesJson() const;
};

// One fault, applied to the next `count` requests of a name.
struct Fault {
    enum class Kind {
        ErrorCode,       // 200 with {"errorCode": code, "errorString": text}; sign-in: status line `code`
        HttpStatus,      // that HTTP status, with a short text body
        NonJson,         // 200 with an HTML page
        TruncatedBody,   // the real reply announced in full, cut off half-way, connection closed
        Delay,           // waits `delay`, then answers normally
        DropConnection,  // closes the connection without any reply
        Hold,            // waits until releaseHeld() (or the service stops), then answers normally
        Reply,           // 200 with `text` as the whole JSON body, without acting on the request
        Trickle,  // the real reply, `code` bytes a second, then blanks without end (until the service stops)
        Padded,   // the real reply with `code` more bytes after it, its length announced
    };
    Kind kind = Kind::ErrorCode;
    int code = 0;
    std::string text;
    std::chrono::milliseconds delay{0};
    int count = 1;

    static Fault errorCode(int code, std::string text = "Injected error", int count = 1) {
        return {Kind::ErrorCode, code, std::move(text), {}, count};
    }
    static Fault httpStatus(int status, int count = 1) { return {Kind::HttpStatus, status, {}, {}, count}; }
    static Fault nonJson(int count = 1) { return {Kind::NonJson, 0, {}, {}, count}; }
    static Fault truncatedBody(int count = 1) { return {Kind::TruncatedBody, 0, {}, {}, count}; }
    static Fault delayed(std::chrono::milliseconds d, int count = 1) {
        return {Kind::Delay, 0, {}, d, count};
    }
    static Fault dropConnection(int count = 1) { return {Kind::DropConnection, 0, {}, {}, count}; }
    static Fault held(int count = 1) { return {Kind::Hold, 0, {}, {}, count}; }
    static Fault reply(std::string json, int count = 1) {
        return {Kind::Reply, 0, std::move(json), {}, count};
    }
    // A server that keeps the connection alive without ever finishing.
    static Fault trickle(int bytesPerSecond, int count = 1) {
        return {Kind::Trickle, bytesPerSecond, {}, {}, count};
    }
    // A file bigger than the message said it was.
    static Fault padded(int extraBytes, int count = 1) { return {Kind::Padded, extraBytes, {}, {}, count}; }
};

// What the double received, for tests to assert on.
struct RecordedRequest {
    std::string name;                         // action or endpoint name
    std::string method;                       // "GET", "POST"
    std::string target;                       // path and query as sent
    std::string body;                         // raw body
    std::map<std::string, std::string> form;  // decoded form fields (POST body, or the query of a GET)
    nlohmann::json params;                    // the decoded "params" JSON (null when absent or not JSON)
    std::vector<std::pair<std::string, std::string>> cookies;
    std::map<std::string, std::string> headers;  // lower-case names; a repeated header keeps the last value
    std::string account;                         // the signed-in account the cookies named; empty when none
};

struct Options {
    std::filesystem::path fixture;  // JSON fixture; empty: one account, alex@pellam.test / "password"
    std::optional<nlohmann::json> fixtureJson;  // takes precedence over `fixture`
    int port = 0;                               // 0: ephemeral
    std::string mailHost = "mail.pellam.test";
    std::string signInHost = "login.pellam.test";
    // The problem-report double: POST /upload on this host, recorded as
    // "report" with the multipart body's fields (and files) in `form`.
    std::string reportHost = "report.pellam.test";
    std::string cookieDomain = ".pellam.test";
    // Further hosts of the maker that a client sends to this server (the
    // local run sends it every outside host no other double answers): the
    // certificate names them too, so their requests are answered by path,
    // as the mail host's are, rather than refused in the handshake.
    std::vector<std::string> otherHosts;
    std::filesystem::path certificateFolder;  // empty: a temporary folder removed at destruction
    int threads = 64;                         // concurrent requests served
    ProtocolRules rules;                      // how the open questions of the protocol are settled
    // Where the solved maker pages send the browser (the app's addresses).
    std::string mobilePortalUrl = "https://m.zorvel.com/";
    std::string homePageUrl = "https://www.zorvel.com/";
};

class TestService {
  public:
    explicit TestService(Options options = {});
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // Makes the certificates, binds 127.0.0.1 and serves; returns once
    // connections are accepted. Throws std::runtime_error on failure.
    void start();
    void stop();
    // The network gone and back as the client meets it: while refusing, the
    // port is closed, so every connection is refused at once (requests
    // being served finish); accepting again listens on the same port, with
    // the mailbox and the sessions as they were.
    void refuseConnections();
    void acceptConnections();
    int port() const { return port_; }
    const ClientConfiguration& clientConfiguration() const { return config_; }

    // The mailbox and sessions, under the service's lock.
    template <typename F>
    auto withService(F&& f) {
        std::lock_guard lock(stateMutex_);
        return f(service_);
    }
    template <typename F>
    auto withMailbox(F&& f) {
        std::lock_guard lock(stateMutex_);
        return f(service_.mailbox());
    }

    // Signs in as the client does (token, then cookies) without HTTP;
    // gives the Q and T values. Throws when the credentials are refused.
    std::pair<std::string, std::string> signIn(const std::string& login, const std::string& password);

    void injectFault(const std::string& name, Fault fault);
    void clearFaults();
    // Lets every request of a held() fault injected before this call go on,
    // whether it is waiting already or comes later.
    void releaseHeld();
    void expireCookies(const std::string& email = {});
    // Settles the protocol's open questions anew from now on.
    void setRules(const ProtocolRules& rules);
    ProtocolRules rules() const;
    void revokeTokens(const std::string& email = {});
    // Makes the account answer a sign-in with its right password with
    // `status` (1213 or 1214) until its unlock page is solved; 0 unlocks it.
    void lockAccount(const std::string& email, int status);
    bool isLocked(const std::string& email);
    // The accounts the recovery page sent a mail to, in order.
    std::vector<std::string> recoveryMails();

    std::vector<RecordedRequest> requests(const std::string& name = {}) const;
    std::size_t requestCount(const std::string& name) const;
    // The most requests of a name that were being served at the same time.
    int maxConcurrency(const std::string& name) const;
    void clearRecords();
    // Waits until `n` requests of a name have been received (true) or the
    // timeout passes (false).
    bool waitForRequests(const std::string& name, std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until no request of a name is being served any more (true), for
    // instance one held by a delay that its client gave up on, or the
    // timeout passes (false).
    bool waitUntilServed(const std::string& name, std::chrono::milliseconds timeout) const;

  private:
    struct ActiveFault {
        std::string name;
        Fault fault;
    };
    struct Counters {
        std::size_t total = 0;
        int inFlight = 0;
        int maxInFlight = 0;
    };

    void installRoutes();
    // The pending fault for a request of `name`, counted as used.
    bool takeFault(const std::string& name, Fault& fault);
    void beginRequest(RecordedRequest record);
    void endRequest(const std::string& name);
    bool sleepUnlessStopping(std::chrono::milliseconds d);
    // Waits for a releaseHeld() after the hold was injected (its code keeps
    // the release count of that moment); false when the service stops first.
    bool waitForReleaseUnlessStopping(std::uint64_t heldAt);
    nlohmann::json control(const nlohmann::json& command);

    Options options_;
    ClientConfiguration config_;
    std::filesystem::path ownFolder_;  // removed at destruction when we made it
    CertificateFiles certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> pagesServer_;
    std::thread pagesThread_;

    mutable std::mutex stateMutex_;  // guards service_
    MailService service_;
    MakerPages pages_;  // guarded by stateMutex_

    mutable std::mutex recordMutex_;  // guards faults_, records_, counters_
    mutable std::condition_variable recordChanged_;
    std::vector<ActiveFault> faults_;
    std::vector<RecordedRequest> records_;
    std::map<std::string, Counters> counters_;

    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    bool stopping_ = false;
    std::uint64_t releases_ = 0;  // guarded by stopMutex_
};

}  // namespace pellam::testservice
