// The loopback double of the maker's query service, which takes the usage
// instrumentation's uploads: POST /v1/public/zql with the form field "q"
// holding "INSERT INTO data.track2 (trackdata) VALUES ('<Base64>')", the
// Base64 of a gzip stream of {"bp": batch parameters, "r": events}.
//
// It also answers the drawer's content queries: GET /v1/public/zql with
// q=<the apps or sites query>&format=json&callback=, with the Services list
// of the market the query names (from fixtures/kvb-services.json or set by
// the test), and serves the icons those lists point at under /icons/.
//
// It listens over plain HTTP and over HTTPS (the client picks the scheme
// by its "usehttps" setting) on ephemeral loopback ports, records every
// request (method, path, query, headers, body) and decodes the body back
// into its events, so tests assert on events rather than on bytes.
//
//   pellam::testservice::QueryService zql;
//   zql.start();
//   write zql.servicesJson() as the application home's services.json
//   zql.injectFault(QueryFault::status(503));   // the next upload is refused
//   zql.waitForRequests(2, 10s);
//   zql.deliveredEvents();                       // the "r" rows of the uploads answered 200
//   zql.setContentAnswer(ContentKind::Apps, "US", json::array({...}));
//   zql.injectFault(QueryFault::httpStatus(500).onContent(ContentKind::Sites));
//   zql.contentRequests(ContentKind::Apps);
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Certificates.h"

namespace httplib {
class Server;
class SSLServer;
}  // namespace httplib

namespace pellam::testservice {

// The two content queries the drawer asks; None for uploads, icons and
// queries of neither form.
enum class ContentKind { None, Apps, Sites };

struct QueryFault {
    enum class Kind {
        Status,    // that HTTP status with a short text body
        NonJson,   // 200 with an HTML page
        Hang,      // no answer until releaseHung() or stop()
        Body,      // 200 with `body` as the whole JSON reply, whatever it holds
        Trickle,   // 200 with a body of blanks, one each `every`, without end
        Redirect,  // 302 to the address asked for; with `every`, its short body comes one byte each `every`
    };
    // Which requests the fault waits for: the uploads (POSTs, as ever), or
    // the content queries (GETs of the endpoint), all or those of one kind.
    enum class Target { Uploads, Content };
    Kind kind = Kind::Status;
    int status = 503;
    int count = 1;
    Target target = Target::Uploads;
    ContentKind contentKind = ContentKind::None;  // with Target::Content: None takes any GET
    std::string body;                             // Body
    std::chrono::milliseconds every{0};           // Trickle, Redirect

    static QueryFault httpStatus(int status, int count = 1) { return make(Kind::Status, status, count); }
    static QueryFault nonJson(int count = 1) { return make(Kind::NonJson, 200, count); }
    static QueryFault hang(int count = 1) { return make(Kind::Hang, 0, count); }
    // Text no JSON value could be written as (nested deeper than a writer
    // would go, say) with the service's own JSON type.
    static QueryFault reply(std::string text, int count = 1) {
        QueryFault f = make(Kind::Body, 200, count);
        f.body = std::move(text);
        return f;
    }
    // A reply that comes a byte at a time, each well within any idle
    // time-out, and never ends (until the client hangs up or stop()).
    static QueryFault trickle(std::chrono::milliseconds every, int count = 1) {
        QueryFault f = make(Kind::Trickle, 200, count);
        f.every = every;
        return f;
    }
    // Each of the next `count` requests is sent to ask again (a chain of
    // `count` redirects when they are followed); each hop takes about
    // 8 * `every` when `every` is set.
    static QueryFault redirect(int count, std::chrono::milliseconds every = {}) {
        QueryFault f = make(Kind::Redirect, 302, count);
        f.every = every;
        return f;
    }
    QueryFault onContent(ContentKind only = ContentKind::None) const {
        QueryFault f = *this;
        f.target = Target::Content;
        f.contentKind = only;
        return f;
    }

  private:
    static QueryFault make(Kind kind, int status, int count) {
        QueryFault f;
        f.kind = kind;
        f.status = status;
        f.count = count;
        return f;
    }
};

struct QueryRequest {
    std::string scheme;  // "http" or "https"
    std::string method;
    std::string path;
    std::string target;  // path and query as sent
    // The query's keys in the order sent, and the decoded values by key.
    std::vector<std::string> queryKeys;
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    // The body decoded step by step; `decodeError` names the first step
    // that failed (empty when all went through).
    std::string statement;   // the form-decoded "q"
    std::string table;       // the INSERT's table
    nlohmann::json payload;  // {"bp", "r"}
    std::string decodeError;

    // A content query (GET) parsed: its kind and the values put into the
    // query text. For a GET of neither form `decodeError` says what failed.
    ContentKind kind = ContentKind::None;
    std::string storeKey, env, market;

    int answeredStatus = 0;  // 0 while unanswered or when the client gave up
};

struct QueryServiceOptions {
    // Host names the client may be pointed at: the production, staging and
    // nightly hosts of the service hosts' settings, and one for "custom".
    std::string host = "zql.pellam.test";
    std::string stagingHost = "zql-staging.pellam.test";
    std::string nightlyHost = "zql-nightly.pellam.test";
    std::string customHost = "zql-custom.pellam.test";
    std::filesystem::path certificateFolder;  // empty: a temporary folder removed at destruction
    // The content queries' answers per market: {"apps": {market: Services},
    // "sites": {market: Services}}; empty: none until set.
    std::filesystem::path contentFixture = PELLAM_TEST_SERVICE_FIXTURES "/kvb-services.json";
};

// The icons served over both schemes on every host, for "LogoURL" values.
inline constexpr const char* kIconPath = "/icons/app.png";       // a small valid PNG
inline constexpr const char* kHugeIconPath = "/icons/huge.png";  // a valid PNG over kHugeIconMinBytes
inline constexpr const char* kNotAnImagePath = "/icons/not-an-image.png";  // text, typed image/png
inline constexpr std::size_t kHugeIconMinBytes = 3 * 1024 * 1024;          // beyond a 2 MiB cap

class QueryService {
  public:
    explicit QueryService(QueryServiceOptions options = {});
    ~QueryService();
    QueryService(const QueryService&) = delete;
    QueryService& operator=(const QueryService&) = delete;

    // Binds 127.0.0.1 twice and serves; throws std::runtime_error on failure.
    void start();
    void stop();

    const QueryServiceOptions& options() const { return options_; }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    const std::filesystem::path& caFile() const { return certificates_.caPath; }
    // The client's service-host overrides: the three query hosts, the CA
    // file and connect-to entries taking every host's port 80 and 443 to
    // the double's two ports.
    nlohmann::json servicesJson() const;

    void injectFault(QueryFault fault);
    void releaseHung();

    // What the content query of `kind` for `market` answers from now on:
    // `services` as the value at query.results.json.Services (any JSON, so
    // null or an object too). setContentReply puts `reply` as the whole
    // body instead; clearContentAnswer leaves the market without rows
    // ("results": null). Both kinds start from the content fixture.
    void setContentAnswer(ContentKind kind, const std::string& market, nlohmann::json services);
    void setContentReply(ContentKind kind, const std::string& market, nlohmann::json reply);
    void clearContentAnswer(ContentKind kind, const std::string& market);
    // The body the content query of `kind` for `market` gets when no fault applies.
    nlohmann::json contentReply(ContentKind kind, const std::string& market) const;

    // Every request, uploads, content queries and icons, in arrival order.
    std::vector<QueryRequest> requests() const;
    // The GETs of the endpoint (of one kind, or all, 400s included).
    std::size_t contentRequests(ContentKind kind = ContentKind::None) const;
    // The GETs of one icon path.
    std::size_t iconRequests(const std::string& path) const;
    // The events of every upload answered 200, in the order they came.
    std::vector<nlohmann::json> deliveredEvents() const;
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until no request is being served any more.
    bool waitUntilServed(std::chrono::milliseconds timeout) const;
    void clearRecords();

  private:
    // What one request is answered with.
    struct Answer {
        int status = 200;
        std::string reply;
        std::string type;
        std::string location;                // a redirect's
        std::chrono::milliseconds every{0};  // the body one byte at a time
        bool endless = false;                // ... and never ending
    };
    Answer serve(const std::string& scheme, const std::string& method, const std::string& path,
                 const std::string& target, const std::map<std::string, std::string>& headers,
                 const std::string& body);
    void serveIcon(const std::string& scheme, const std::string& path, const std::string& target,
                   const std::map<std::string, std::string>& headers, int& status, std::string& reply,
                   std::string& type);
    nlohmann::json replyFor(ContentKind kind, const std::string& market) const;  // under the lock

    QueryServiceOptions options_;
    std::filesystem::path ownFolder_;
    CertificateFiles certificates_;
    std::unique_ptr<httplib::Server> http_;
    std::unique_ptr<httplib::SSLServer> https_;
    std::thread httpThread_, httpsThread_;
    int httpPort_ = 0, httpsPort_ = 0;
    std::string smallIcon_, hugeIcon_;  // made by start(), only read after

    mutable std::mutex mutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::vector<QueryRequest> records_;
    std::vector<QueryFault> faults_;
    // Per kind and market: {"services": value} or {"reply": whole body}.
    std::map<std::pair<ContentKind, std::string>, nlohmann::json> content_;
    int inFlight_ = 0;
    bool stopping_ = false;
    std::uint64_t releases_ = 0;
};

// The body of one upload decoded: fills `statement`, `table`, `payload` or
// `decodeError` of `request` from its body.
void decodeQueryUpload(QueryRequest& request);

// A GET's query parsed: splits on "&" only (the query text holds "=", ";"
// and quotes), percent-decodes each value and matches "q" against the apps
// and sites query forms. Fills `kind`, `storeKey`, `env` and `market`, or
// `decodeError`, of `request` from its `query` and `queryKeys`.
void parseContentQuery(QueryRequest& request);

}  // namespace pellam::testservice
