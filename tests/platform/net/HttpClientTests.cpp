// The HTTP client against a real HTTPS server on loopback, reached under
// real-looking host names through the client's connect-to configuration.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Multipart.h"
#include "platform/net/ServiceHosts.h"
#include "support/CookieTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"
#include "support/TestHttpsServer.h"

namespace pellam::net {
namespace {

using test::makeCookie;

using nlohmann::json;
using test::TestHttpsServer;

constexpr const char* kMailHost = "mail.pellam.test";
constexpr const char* kLoginHost = "login.pellam.test";
constexpr const char* kUncertifiedHost =
    "other.pellam.test";  // maps to the server, absent from its certificate

std::string gzip(const std::string& text) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(text.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

json echo(const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [k, v] : req.headers) headers[k] = v;
    return {{"method", req.method},
            {"path", req.path},
            {"body", req.body},
            {"headers", headers},
            {"host", req.get_header_value("Host")}};
}

class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& s = server_.server();
        const auto reply = [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(echo(req).dump(), "application/json");
        };
        s.Get("/echo", reply);
        s.Post("/echo", reply);
        s.Put("/echo", reply);
        s.Delete("/echo", reply);
        s.Patch("/echo", reply);
        s.Get("/set-cookies", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "Q=q-value; Domain=.pellam.test; Path=/");
            res.set_header("Set-Cookie", "T=t-value; Domain=.pellam.test; Path=/");
            res.set_content("ok", "text/plain");
        });
        s.Get(R"(/redirect/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int left = std::stoi(req.matches[1]);
            res.set_redirect(left <= 1 ? "/echo" : "/redirect/" + std::to_string(left - 1), 302);
        });
        s.Post(R"(/redirect-post/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("/echo", std::stoi(req.matches[1]));
        });
        s.Get("/login-then-redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "S=from-redirect; Path=/");
            res.set_redirect("/echo", 302);
        });
        // A redirect that brings a body and a cookie of its own, to a page
        // that counts whoever reaches it.
        s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/landing?from=moved");
            res.set_header("Set-Cookie", "M=from-moved; Path=/");
            res.set_content("moved to /landing", "text/plain");
        });
        s.Get("/landing", [this](const httplib::Request& req, httplib::Response& res) {
            ++landings_;
            res.set_content(echo(req).dump(), "application/json");
        });
        s.Get("/to-other-host", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(std::string("https://") + kLoginHost + "/echo", 302);
        });
        s.Get(R"(/to-port/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(
                std::string("https://") + kMailHost + ":" + std::string(req.matches[1]) + "/echo", 302);
        });
        // Out of TLS, to the same host or another one, where the plain
        // listener takes it.
        const auto toPlain = [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect("http://" + std::string(req.matches[1]) + "/echo", 302);
        };
        s.Get(R"(/to-plain/([a-z.]+))", toPlain);
        s.Post(R"(/to-plain/([a-z.]+))", toPlain);
        s.Get("/gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip(std::string(5000, 'z') + "end"), "application/octet-stream");
        });
        s.Get("/mime", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("x", req.get_header_value("X-Reply-Type").c_str());
        });
        s.Get("/big-headers", [](const httplib::Request&, httplib::Response& res) {
            for (int i = 0; i < 100; ++i)
                res.set_header("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
            res.set_content("x", "text/plain");
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204) res.set_content("status body", "text/plain");
        });
        // A redirect whose short body comes a byte each 200 ms (a hop of
        // about a second, well within any idle time-out), `n` times before
        // the echo.
        s.Get(R"(/slow-redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++slowHops_;
            const int left = std::stoi(req.matches[1]);
            if (left == 0) {
                res.set_content(echo(req).dump(), "application/json");
                return;
            }
            res.status = 302;
            res.set_header("Location", "/slow-redirect/" + std::to_string(left - 1));
            res.set_chunked_content_provider(
                "text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
                    std::unique_lock lock(hangMutex_);
                    if (hangCv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return released_; }))
                        return false;
                    if (offset == 5) {
                        sink.done();
                        return true;
                    }
                    return sink.write("m", 1);
                });
        });
        s.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            ++hangs_;
            std::unique_lock lock(hangMutex_);
            hangCv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        // Replies of a given size: with a Content-Length, chunked, and
        // either of them stalling after what they sent until the test ends.
        s.Get(R"(/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "application/octet-stream");
        });
        s.Get(R"(/(chunked|chunked-then-stall)/(\d+))", [this](const httplib::Request& req,
                                                               httplib::Response& res) {
            const bool stall = req.matches[1] == "chunked-then-stall";
            const std::size_t size = std::stoul(req.matches[2]);
            res.set_chunked_content_provider(
                "application/octet-stream", [this, stall, size](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < size) {
                        const std::string chunk(std::min<std::size_t>(1000, size - offset), 'c');
                        return sink.write(chunk.data(), chunk.size());
                    }
                    if (stall) return waitForRelease();
                    sink.done();
                    return true;
                });
        });
        s.Get(R"(/length-then-stall/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++stalls_;
            res.set_content_provider(
                std::stoul(req.matches[1]), "application/octet-stream",
                [this](std::size_t, std::size_t, httplib::DataSink&) { return waitForRelease(); });
        });
        // `n` bytes every `ms` milliseconds, `total` bytes in all (0: until
        // the test ends): a server that keeps a connection alive without
        // ever finishing, or a slow but steady one.
        s.Get(R"(/drip/(\d+)/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::size_t n = std::stoul(req.matches[1]);
            const auto every = std::chrono::milliseconds(std::stoul(req.matches[2]));
            const std::size_t total = std::stoul(req.matches[3]);
            res.set_chunked_content_provider(
                "application/octet-stream",
                [this, n, every, total](std::size_t offset, httplib::DataSink& sink) {
                    if (total != 0 && offset >= total) {
                        sink.done();
                        return true;
                    }
                    std::unique_lock lock(hangMutex_);
                    if (hangCv_.wait_for(lock, every, [this] { return released_; })) return false;
                    lock.unlock();
                    const std::string chunk(total == 0 ? n : std::min(n, total - offset), 'd');
                    return sink.write(chunk.data(), chunk.size());
                });
        });
        // Random bytes grow under gzip: on the wire more than the caller gets.
        s.Get(R"(/gzip-random/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            std::string text(std::stoul(req.matches[1]), '\0');
            std::uint32_t x = 2463534242u;
            for (auto& c : text) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gzip(text), "application/octet-stream");
        });
        s.Post("/multipart", [](const httplib::Request& req, httplib::Response& res) {
            json parts = json::array();
            for (const auto& [name, file] : req.files)
                parts.push_back({{"name", file.name},
                                 {"filename", file.filename},
                                 {"contentType", file.content_type},
                                 {"content", file.content}});
            res.set_content(parts.dump(), "application/json");
        });
        server_.start();
    }

    void TearDown() override {
        {
            std::lock_guard lock(hangMutex_);
            released_ = true;
        }
        hangCv_.notify_all();
        server_.stop();
    }

    HttpClientOptions options(bool trustServer = true) {
        HttpClientOptions o;
        if (trustServer) o.extraCAFile = server_.certificates().caPath.string();
        const auto port = std::to_string(server_.port());
        for (const char* host : {kMailHost, kLoginHost, kUncertifiedHost})
            o.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + port);
        o.cookieStorage = &cookies_;
        return o;
    }

    static std::string url(const std::string& path, const char* host = kMailHost) {
        return std::string("https://") + host + path;
    }

    static HttpRequest request(std::string method, const std::string& path, std::string body = {}) {
        HttpRequest r;
        r.method = std::move(method);
        r.url = url(path);
        r.body.assign(body.begin(), body.end());
        r.timeout = std::chrono::seconds(20);
        return r;
    }

    static json bodyJSON(const HttpResponse& r) { return json::parse(r.bodyText()); }

    // Holds a handler until the test ends; false then drops its connection.
    bool waitForRelease() {
        std::unique_lock lock(hangMutex_);
        hangCv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        return false;
    }

    TestHttpsServer server_{std::vector<std::string>{kMailHost, kLoginHost}};
    CookieStorage cookies_;
    std::mutex hangMutex_;
    std::condition_variable hangCv_;
    bool released_ = false;  // guarded by hangMutex_
    std::atomic<int> landings_{0};
    std::atomic<int> slowHops_{0};
    std::atomic<int> hangs_{0};
    std::atomic<int> stalls_{0};
};

TEST_F(HttpClientTest, MethodsAndBodiesReachTheServer) {
    struct Case {
        const char* method;
        std::string body;
    };
    const Case cases[] = {
        {"GET", ""},    {"POST", "appid=app&ac=CheckMail&params=%7B%7D"},
        {"POST", ""},   {"PUT", std::string("bin\0ary", 7)},
        {"DELETE", ""}, {"PATCH", "{\"a\":1}"},
    };
    HttpClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        auto result = client.send(request(c.method, "/echo", c.body));
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->status, 200);
        const auto seen = bodyJSON(*result);
        EXPECT_EQ(seen["method"], c.method);
        EXPECT_EQ(seen["body"], c.body);
        EXPECT_EQ(seen["host"], kMailHost);
    }
}

TEST_F(HttpClientTest, HeadGetsHeadersWithoutBody) {
    auto result = HttpClient(options()).send(request("HEAD", "/echo"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 200);
    EXPECT_TRUE(result->body.empty());
    EXPECT_EQ(result->mimeType, "application/json");
}

TEST_F(HttpClientTest, PostBodiesAreFormsUnlessTheCallerSaysOtherwise) {
    HttpClient client(options());
    auto plain = client.send(request("POST", "/echo", "a=b"));
    ASSERT_TRUE(plain) << plain.error().description;
    EXPECT_EQ(bodyJSON(*plain)["headers"]["Content-Type"], "application/x-www-form-urlencoded");

    auto typed = request("POST", "/echo", "{}");
    typed.setHeader("Content-Type", "application/json");
    auto withType = client.send(typed);
    ASSERT_TRUE(withType) << withType.error().description;
    EXPECT_EQ(bodyJSON(*withType)["headers"]["Content-Type"], "application/json");
}

TEST_F(HttpClientTest, StatusesAndMimeTypesAreReported) {
    HttpClient client(options());
    for (int status : {200, 204, 401, 404, 500, 503}) {
        auto result = client.send(request("GET", "/status/" + std::to_string(status)));
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(result->bodyText(), status == 204 ? "" : "status body");
    }
    const std::pair<const char*, std::optional<std::string>> types[] = {
        {"text/HTML; charset=UTF-8", "text/html"},
        {"image/jpeg", "image/jpeg"},
        {" application/json ; q=1", "application/json"},
    };
    for (const auto& [type, mime] : types) {
        auto r = request("GET", "/mime");
        r.setHeader("X-Reply-Type", type);
        auto result = client.send(r);
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->mimeType, mime) << type;
    }
}

TEST_F(HttpClientTest, GzipRepliesAreDecoded) {
    auto result = HttpClient(options()).send(request("GET", "/gzip"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->header("Content-Encoding"), "gzip");
    EXPECT_EQ(result->bodyText(), std::string(5000, 'z') + "end");
}

TEST_F(HttpClientTest, RedirectsAreFollowedTheWayBrowsersDo) {
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        const char* finalMethod;
        std::string finalBody;
    };
    const Case cases[] = {
        {"a chain of three", "GET", "/redirect/3", "GET", ""},
        {"303 after POST", "POST", "/redirect-post/303", "GET", ""},
        {"302 after POST", "POST", "/redirect-post/302", "GET", ""},
        {"307 keeps POST", "POST", "/redirect-post/307", "POST", "payload"},
        {"308 keeps POST", "POST", "/redirect-post/308", "POST", "payload"},
    };
    HttpClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result =
            client.send(request(c.method, c.path, std::string(c.method) == "POST" ? "payload" : ""));
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->url, url("/echo"));
        const auto seen = bodyJSON(*result);
        EXPECT_EQ(seen["method"], c.finalMethod);
        EXPECT_EQ(seen["body"], c.finalBody);
    }
}

TEST_F(HttpClientTest, EndlessRedirectsEndInAnError) {
    auto result = HttpClient(options()).send(request("GET", "/redirect/40"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, kHttpErrorDomain);
    EXPECT_NE(result.error().description.find(kMailHost), std::string::npos) << result.error().description;
}

// A caller that wants the 3xx itself gets it whole, and the page it names
// is never asked for, however many redirects the client would follow.
TEST_F(HttpClientTest, RedirectsLeftUnfollowedComeBackAsTheyAre) {
    struct Case {
        const char* what;
        bool follow;
        int maxRedirects;
        long status;  // 0: a too-many-redirects error
    };
    const Case cases[] = {
        {"unfollowed", false, 16, 302},
        {"unfollowed, no redirects allowed", false, 0, 302},
        {"followed", true, 16, 200},
        {"followed, no redirects allowed", true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CookieStorage cookies;
        landings_ = 0;
        auto o = options();
        o.cookieStorage = &cookies;
        o.maxRedirects = c.maxRedirects;
        auto r = request("GET", "/moved");
        r.followRedirects = c.follow;
        auto result = HttpClient(o).send(r);
        if (c.status == 0) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().code, CURLE_TOO_MANY_REDIRECTS);
            continue;
        }
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(landings_, c.follow ? 1 : 0);
        // The redirect's cookie is kept either way.
        EXPECT_EQ(cookies.cookieHeaderForURL(url("/")), "M=from-moved");
        if (c.follow) {
            EXPECT_EQ(result->url, url("/landing?from=moved"));
            continue;
        }
        EXPECT_EQ(result->url, url("/moved"));
        EXPECT_EQ(result->header("Location"), "/landing?from=moved");
        EXPECT_EQ(result->bodyText(), "moved to /landing");
        EXPECT_EQ(result->mimeType, "text/plain");
    }
}

std::string describe(const std::vector<HttpHop>& hops) {
    std::string out;
    for (const auto& h : hops)
        out += h.url + " " + std::to_string(h.redirectStatus) + (h.followed ? "" : " unfollowed") + "\n";
    return out;
}

// The hop callback hears of every request sent for the caller, in order,
// on the calling thread of a synchronous send.
TEST_F(HttpClientTest, TheHopCallbackIsToldOfEachHop) {
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        bool follow;
        std::vector<HttpHop> hops;
    };
    const Case cases[] = {
        {"no redirect", "GET", "/echo", true, {{url("/echo"), 0, true}}},
        {"a chain of three",
         "GET",
         "/redirect/3",
         true,
         {{url("/redirect/3"), 0, true},
          {url("/redirect/2"), 302, true},
          {url("/redirect/1"), 302, true},
          {url("/echo"), 302, true}}},
        {"307 after POST",
         "POST",
         "/redirect-post/307",
         true,
         {{url("/redirect-post/307"), 0, true}, {url("/echo"), 307, true}}},
        {"to another host",
         "GET",
         "/to-other-host",
         true,
         {{url("/to-other-host"), 0, true}, {url("/echo", kLoginHost), 302, true}}},
        {"unfollowed",
         "GET",
         "/moved",
         false,
         {{url("/moved"), 0, true}, {url("/landing?from=moved"), 302, false}}},
        {"unfollowed, no redirect", "GET", "/echo", false, {{url("/echo"), 0, true}}},
    };
    HttpClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HttpHop> hops;
        bool onCallingThread = true;
        const auto caller = std::this_thread::get_id();
        auto r = request(c.method, c.path, std::string(c.method) == "POST" ? "payload" : "");
        r.followRedirects = c.follow;
        r.onHop = [&](const HttpHop& hop) {
            onCallingThread = onCallingThread && std::this_thread::get_id() == caller;
            hops.push_back(hop);
        };
        auto result = client.send(r);
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(describe(hops), describe(c.hops));
        EXPECT_TRUE(onCallingThread);
    }
}

TEST_F(HttpClientTest, AsyncHopsArriveOnTheGivenQueueAheadOfTheResult) {
    HttpClient client(options());
    auto serial = dispatch::Queue::createSerial("org.pellam.tests.http-hops");
    for (const auto& queue : {serial, dispatch::Queue::main()}) {
        for (bool follow : {true, false}) {
            SCOPED_TRACE(queue->label() + (follow ? " followed" : " unfollowed"));
            // Touched only on `queue`; the loop reads them once `done` is set.
            std::vector<HttpHop> hops;
            std::size_t hopsBeforeResult = 0;
            bool onQueue = true;
            long status = 0;
            std::atomic<bool> done{false};
            auto r = request("GET", follow ? "/redirect/2" : "/moved");
            r.followRedirects = follow;
            r.onHop = [&](const HttpHop& hop) {
                onQueue = onQueue && queue->isCurrent();
                hops.push_back(hop);
            };
            client.sendAsync(r, queue, [&](Result<HttpResponse> result) {
                onQueue = onQueue && queue->isCurrent();
                hopsBeforeResult = hops.size();
                status = result ? result->status : -1;
                done = true;
            });
            ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
            EXPECT_TRUE(onQueue);
            const std::vector<HttpHop> expected =
                follow ? std::vector<HttpHop>{{url("/redirect/2"), 0, true},
                                              {url("/redirect/1"), 302, true},
                                              {url("/echo"), 302, true}}
                       : std::vector<HttpHop>{{url("/moved"), 0, true},
                                              {url("/landing?from=moved"), 302, false}};
            EXPECT_EQ(describe(hops), describe(expected));
            EXPECT_EQ(hopsBeforeResult, expected.size());
            EXPECT_EQ(status, follow ? 200 : 302);
        }
    }
}

TEST_F(HttpClientTest, CookiesSetOnARedirectGoWithTheNextHop) {
    auto result = HttpClient(options()).send(request("GET", "/login-then-redirect"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(bodyJSON(*result)["headers"]["Cookie"], "S=from-redirect");
}

// The caller's Cookie and Authorization headers (the mail call's Q and T)
// are meant for the origin it named. A redirect to another host, or to
// another port of the same host (another service there), must neither
// carry them there nor leave that origin without the store's own cookies.
TEST_F(HttpClientTest, ACallersCredentialsSpeakForItsFirstOriginOnly) {
    cookies_.setCookie(makeCookie("B", "exemption", ".pellam.test"));
    cookies_.setCookie(makeCookie("L", "login-only", kLoginHost));
    const struct {
        const char* name;
        const char* path;
        const char* callerCookie;  // null: none
        const char* finalHost;
        const char* seen;  // the Cookie header the last hop carried
        bool keepsAuthorization;
    } cases[] = {
        {"same host", "/redirect/2", "Q=secret-q;T=secret-t", kMailHost, "Q=secret-q;T=secret-t", true},
        {"same host, its port written out", "/to-port/443", "Q=secret-q;T=secret-t", kMailHost,
         "Q=secret-q;T=secret-t", true},
        {"same host, another port", "/to-port/8443", "Q=secret-q;T=secret-t", kMailHost, "B=exemption",
         false},
        {"another host", "/to-other-host", "Q=secret-q;T=secret-t", kLoginHost, "B=exemption; L=login-only",
         false},
        {"another host, no caller header", "/to-other-host", nullptr, kLoginHost, "B=exemption; L=login-only",
         false},
    };
    auto o = options();
    // The other port of the mail host is the same test server.
    o.connectTo.push_back(std::string(kMailHost) + ":8443:127.0.0.1:" + std::to_string(server_.port()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request("GET", c.path);
        if (c.callerCookie) r.setHeader("Cookie", c.callerCookie);
        r.setHeader("Authorization", "Bearer secret-token");
        auto result = HttpClient(o).send(r);
        ASSERT_TRUE(result) << result.error().description;
        const auto seen = bodyJSON(*result);
        const std::string host = seen["host"];
        EXPECT_EQ(host.substr(0, host.find(':')), c.finalHost);
        ASSERT_TRUE(seen["headers"].contains("Cookie")) << seen.dump();
        EXPECT_EQ(seen["headers"]["Cookie"], c.seen);
        EXPECT_EQ(seen["headers"].contains("Authorization"), c.keepsAuthorization) << seen.dump();
    }
}

// A plain-HTTP listener on loopback, where a redirect lands once it leaves
// TLS; it records every request that reaches it.
class PlainListener {
  public:
    PlainListener() {
        server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            seen_.push_back(echo(req));
            res.set_content(seen_.back().dump(), "application/json");
        });
        // One request a connection, as the services serve them, so that
        // stopping waits for no idle connection.
        server_.set_keep_alive_max_count(1);
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen on loopback");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PlainListener() {
        server_.stop();
        thread_.join();
    }
    // Port 80 of each host reaches the listener.
    std::vector<std::string> connectTo(std::initializer_list<const char*> hosts) const {
        std::vector<std::string> entries;
        for (const char* host : hosts)
            entries.push_back(std::string(host) + ":80:127.0.0.1:" + std::to_string(port_));
        return entries;
    }
    std::vector<json> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<json> seen_;  // guarded by mutex_
};

// The mail call's Q and T travel in the caller's Cookie header, and the
// store may hold cookies meant for TLS only: a redirect out of TLS, on the
// same host or to another, must put none of them on the wire in the clear.
TEST_F(HttpClientTest, RedirectsOutOfTlsFailUnlessAllowedAndThenCarryNoSecrets) {
    PlainListener plain;
    cookies_.setCookie(makeCookie("S", "secure-only", ".pellam.test", "/", std::nullopt, /*secure=*/true));
    cookies_.setCookie(makeCookie("B", "exemption", ".pellam.test"));
    auto o = options();
    for (auto& entry : plain.connectTo({kMailHost, kLoginHost})) o.connectTo.push_back(std::move(entry));
    const struct {
        const char* name;
        const char* host;  // where the redirect goes
        bool allowed;
    } cases[] = {
        {"same host, refused", kMailHost, false},
        {"another host, refused", kLoginHost, false},
        {"same host, allowed", kMailHost, true},
        {"another host, allowed", kLoginHost, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = plain.seen().size();
        auto r = request("GET", std::string("/to-plain/") + c.host);
        r.setHeader("Cookie", "Q=secret-q;T=secret-t");
        r.setHeader("Authorization", "Bearer secret-token");
        r.allowInsecureRedirects = c.allowed;
        auto result = HttpClient(o).send(r);
        if (!c.allowed) {
            EXPECT_EQ(plain.seen().size(), before) << "the plain hop was made";
            EXPECT_FALSE(result) << "the redirect was followed";
            if (result) continue;
            EXPECT_EQ(result.error().domain, kHttpErrorDomain);
            EXPECT_EQ(result.error().code, kHttpErrorInsecureRedirect);
            EXPECT_NE(result.error().description.find(kMailHost), std::string::npos)
                << result.error().description;
            continue;
        }
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(result->url, std::string("http://") + c.host + "/echo");
        const auto seen = plain.seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back()["host"], c.host);
        EXPECT_FALSE(seen.back()["headers"].contains("Authorization")) << seen.back().dump();
        EXPECT_EQ(seen.back()["headers"].value("Cookie", ""), "B=exemption") << seen.back().dump();
    }
}

// What the mail, sign-in, instrumentation and report calls get: they make
// their requests through the shared client with the defaults.
TEST_F(HttpClientTest, AServiceCallRedirectedOutOfTlsFails) {
    PlainListener plain;
    test::TempHome home;
    json connectTo = plain.connectTo({kMailHost});
    connectTo.push_back(std::string(kMailHost) + ":443:127.0.0.1:" + std::to_string(server_.port()));
    const json settings{
        {"mailWebHost", kMailHost},
        {"extraCAFile", server_.certificates().caPath.string()},
        {"connectTo", connectTo},
    };
    std::ofstream(AppHome::root() / kServiceHostsFileName) << settings.dump();
    HttpRequest r;
    r.method = "POST";
    r.url = ServiceHosts::current().mailWebBaseURL() + "/to-plain/" + kMailHost;
    r.setHeader("Cookie", "Q=secret-q;T=secret-t");
    r.setHeader("Content-Type", "application/x-www-form-urlencoded");
    const std::string form = "appid=app&ac=CheckMail";
    r.body.assign(form.begin(), form.end());
    auto result = HttpClient::shared().send(r);
    ASSERT_FALSE(result) << result->bodyText();
    EXPECT_EQ(result.error().code, kHttpErrorInsecureRedirect);
    EXPECT_TRUE(plain.seen().empty());
}

TEST_F(HttpClientTest, SetCookieRepliesAreStoredAndSentBack) {
    HttpClient client(options());
    auto set = client.send(request("GET", "/set-cookies"));
    ASSERT_TRUE(set) << set.error().description;
    ASSERT_EQ(cookies_.cookies().size(), 2u);

    // The cookie domain covers both hosts.
    for (const char* host : {kMailHost, kLoginHost}) {
        auto r = request("GET", "/echo");
        r.url = url("/echo", host);
        auto result = client.send(r);
        ASSERT_TRUE(result) << result.error().description;
        EXPECT_EQ(bodyJSON(*result)["headers"]["Cookie"], "Q=q-value; T=t-value") << host;
    }
}

TEST_F(HttpClientTest, CookieHandlingOffNeitherStoresNorSends) {
    HttpClient client(options());
    auto off = request("GET", "/set-cookies");
    off.useCookieStore = false;
    ASSERT_TRUE(client.send(off));
    EXPECT_TRUE(cookies_.cookies().empty());

    cookies_.setCookie(makeCookie("Q", "stored", ".pellam.test", "/"));
    auto echoOff = request("GET", "/echo");
    echoOff.useCookieStore = false;
    auto result = client.send(echoOff);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_FALSE(bodyJSON(*result)["headers"].contains("Cookie"));
}

TEST_F(HttpClientTest, ACallersCookieHeaderIsSentAsItIs) {
    cookies_.setCookie(makeCookie("B", "exemption", ".pellam.test", "/"));
    auto r = request("GET", "/echo");
    r.setHeader("Cookie", "Q=q;T=t");
    auto result = HttpClient(options()).send(r);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(bodyJSON(*result)["headers"]["Cookie"], "Q=q;T=t");
}

TEST_F(HttpClientTest, SeveralSetCookieHeadersAreKeptAndReadFolded) {
    auto result = HttpClient(options()).send(request("GET", "/set-cookies"));
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->headerValues("set-cookie"),
              (std::vector<std::string>{"Q=q-value; Domain=.pellam.test; Path=/",
                                        "T=t-value; Domain=.pellam.test; Path=/"}));
    EXPECT_EQ(result->header("Set-Cookie"),
              "Q=q-value; Domain=.pellam.test; Path=/, T=t-value; Domain=.pellam.test; Path=/");
    EXPECT_EQ(result->header("X-Absent"), std::nullopt);
}

TEST_F(HttpClientTest, TlsFailuresAreRejected) {
    struct Case {
        const char* what;
        bool trustServer;
        const char* host;
    };
    const Case cases[] = {
        {"certificate from an unknown authority", false, kMailHost},
        {"certificate for another host name", true, kUncertifiedHost},
    };
    // A trusted exchange first: connections and certificate stores kept for
    // reuse must not carry that trust over to other settings or hosts.
    ASSERT_TRUE(HttpClient(options(true)).send(request("GET", "/echo")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request("GET", "/echo");
        r.url = url("/echo", c.host);
        auto result = HttpClient(options(c.trustServer)).send(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, kHttpErrorDomain);
        EXPECT_GT(result.error().code, 0);
        EXPECT_NE(result.error().description.find("secure connection to " + std::string(c.host)),
                  std::string::npos)
            << result.error().description;
    }
}

TEST_F(HttpClientTest, AnUnreadableExtraCaFileFailsTheConnection) {
    auto o = options();
    o.extraCAFile = "/nonexistent/ca.pem";
    auto result = HttpClient(o).send(request("GET", "/echo"));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description.find("secure connection"), std::string::npos)
        << result.error().description;
}

TEST_F(HttpClientTest, TheSharedClientFollowsTheHomesServiceSettings) {
    // How tests and the local run point the real client at a loopback service.
    test::TempHome home;
    const json settings{
        {"mailWebHost", kMailHost},
        {"extraCAFile", server_.certificates().caPath.string()},
        {"connectTo", {std::string(kMailHost) + ":443:127.0.0.1:" + std::to_string(server_.port())}},
    };
    std::ofstream(AppHome::root() / kServiceHostsFileName) << settings.dump();
    HttpRequest r;
    r.url = ServiceHosts::current().mailWebBaseURL() + "/echo";
    r.useCookieStore = false;
    auto result = HttpClient::shared().send(r);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(bodyJSON(*result)["host"], kMailHost);
}

TEST_F(HttpClientTest, TheResolveListAlsoReachesTheServer) {
    HttpClientOptions o;
    o.extraCAFile = server_.certificates().caPath.string();
    const auto port = std::to_string(server_.port());
    o.resolve.push_back(std::string(kMailHost) + ":" + port + ":127.0.0.1");
    o.cookieStorage = &cookies_;
    auto r = request("GET", "/echo");
    r.url = std::string("https://") + kMailHost + ":" + port + "/echo";
    auto result = HttpClient(o).send(r);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->status, 200);
}

// Accepts TCP connections into its backlog and never answers, not even the
// TLS handshake.
class SilentListener {
  public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(addr.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(HttpClientTest, TimeoutsHoldWhenTheServerNeverAnswers) {
    SilentListener silent;
    struct Case {
        const char* what;
        std::string host;
    };
    auto o = options();
    o.connectTo.push_back("silent.pellam.test:443:127.0.0.1:" + std::to_string(silent.port()));
    const Case cases[] = {
        {"request accepted, reply never sent", kMailHost},
        {"connection accepted, handshake never answered", "silent.pellam.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request("GET", "/hang");
        r.url = "https://" + c.host + "/hang?login=user&passwd=hunter2secret";
        r.timeout = std::chrono::milliseconds(1000);
        auto result = HttpClient(o).send(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 28 /* CURLE_OPERATION_TIMEDOUT */) << result.error().description;
        EXPECT_NE(result.error().description.find("timed out"), std::string::npos)
            << result.error().description;
        EXPECT_EQ(result.error().description.find("hunter2secret"), std::string::npos)
            << result.error().description;
    }
}

TEST_F(HttpClientTest, TheTimeoutCapShortensARequestsOwnTimeout) {
    // With a request timeout of an hour, only the cap ends this wait before
    // the test's own time runs out.
    SilentListener silent;
    auto o = options();
    o.connectTo.push_back("silent.pellam.test:443:127.0.0.1:" + std::to_string(silent.port()));
    o.timeoutCap = std::chrono::milliseconds(1000);
    for (const std::string& host : {std::string(kMailHost), std::string("silent.pellam.test")}) {
        SCOPED_TRACE(host);
        auto r = request("GET", "/hang");
        r.url = "https://" + host + "/hang";
        r.timeout = std::chrono::hours(1);
        auto result = HttpClient(o).send(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 28 /* CURLE_OPERATION_TIMEDOUT */) << result.error().description;
    }
}

// The cap is one deadline for the whole request: hops each answered in
// about a second, well within it, do not get it afresh one after another.
TEST_F(HttpClientTest, TheTimeoutCapBoundsTheWholeRequestRedirectsIncluded) {
    auto o = options();
    o.timeoutCap = std::chrono::milliseconds(2500);
    auto result = HttpClient(o).send(request("GET", "/slow-redirect/6"));
    ASSERT_FALSE(result) << "seven hops of a second each went through";
    EXPECT_EQ(result.error().code, 28 /* CURLE_OPERATION_TIMEDOUT */) << result.error().description;
    EXPECT_LE(slowHops_.load(), 3);

    // Within the deadline the same chain goes through.
    slowHops_ = 0;
    o.timeoutCap = std::chrono::seconds(30);
    auto through = HttpClient(o).send(request("GET", "/slow-redirect/2"));
    ASSERT_TRUE(through) << through.error().description;
    EXPECT_EQ(bodyJSON(*through)["path"], "/slow-redirect/0");
}

// Without any cap from the settings, a call still ends by its deadline
// however the server keeps it alive, and a file's transfer by its minimum
// rate; a transfer that keeps moving may take longer than a call.
TEST_F(HttpClientTest, EveryRequestEndsWithinTheClientsOwnLimits) {
    struct Case {
        const char* what;
        const char* path;
        HttpPace pace;
        bool completes;
    };
    const Case cases[] = {
        {"a call sent 2 bytes a second", "/drip/2/1000/0", HttpPace::call, false},
        {"a call sent a byte each 100 ms, never ending", "/drip/1/100/0", HttpPace::call, false},
        {"a download sent 2 bytes a second", "/drip/2/1000/0", HttpPace::transfer, false},
        {"a download sent 400 bytes each 100 ms, never ending", "/drip/400/100/0", HttpPace::transfer, false},
        {"a download of 120 KB at 40 KB a second", "/drip/4000/100/120000", HttpPace::transfer, true},
        {"a short call", "/drip/10/100/30", HttpPace::call, true},
    };
    auto o = options();
    ASSERT_FALSE(o.timeoutCap);
    o.limits.callDeadline = std::chrono::milliseconds(1500);
    o.limits.transferRateWindow = std::chrono::seconds(2);
    o.limits.minTransferBytesPerSecond = 8 * 1024;
    o.limits.transferBaseDeadline = std::chrono::seconds(4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request("GET", c.path);
        r.pace = c.pace;
        r.timeout = std::chrono::seconds(20);
        if (c.pace == HttpPace::transfer) r.maxResponseBytes = 200'000;
        auto result = HttpClient(o).send(r);
        if (c.completes) {
            ASSERT_TRUE(result) << result.error().description;
            EXPECT_EQ(result->status, 200);
            continue;
        }
        ASSERT_FALSE(result) << "a reply of " << result->body.size() << " bytes came back";
        EXPECT_EQ(result.error().code, 28 /* CURLE_OPERATION_TIMEDOUT */) << result.error().description;
        EXPECT_NE(result.error().description.find("timed out"), std::string::npos)
            << result.error().description;
    }
}

TEST(HttpRequestLimitsTest, ATransfersDeadlineGrowsWithItsSizeAndACallsDoesNot) {
    const HttpRequestLimits limits;
    ASSERT_LE(limits.callDeadline, std::chrono::minutes(1));
    ASSERT_GE(limits.minTransferBytesPerSecond, 1024);
    ASSERT_LE(limits.transferRateWindow, std::chrono::seconds(30));
    struct Case {
        const char* what;
        HttpPace pace;
        std::size_t body;
        std::optional<std::size_t> cap;
        std::size_t countedBytes;
    };
    const Case cases[] = {
        {"a call with a large cap", HttpPace::call, 0, 64u << 20, 0},
        {"a download of at most 1 MiB", HttpPace::transfer, 0, 1u << 20, 1u << 20},
        {"a download that names no cap", HttpPace::transfer, 0, std::nullopt, limits.uncappedTransferBytes},
        {"an upload of 10 MiB", HttpPace::transfer, 10u << 20, std::nullopt, 10u << 20},
        {"an upload of 10 MiB with a small reply", HttpPace::transfer, 10u << 20, 4096, (10u << 20) + 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r;
        r.pace = c.pace;
        r.body.resize(c.body);
        r.maxResponseBytes = c.cap;
        const auto deadline = limits.deadlineFor(r);
        if (c.pace == HttpPace::call) {
            EXPECT_EQ(deadline, limits.callDeadline);
            continue;
        }
        const auto atMinimumRate = std::chrono::milliseconds(
            c.countedBytes * 1000 / static_cast<std::size_t>(limits.minTransferBytesPerSecond));
        EXPECT_GE(deadline, limits.transferBaseDeadline + atMinimumRate - std::chrono::milliseconds(1));
        EXPECT_LE(deadline, limits.transferBaseDeadline + atMinimumRate + std::chrono::milliseconds(1));
    }
}

// Cancelling ends every request under way at once, however long its own
// time, and fails every later one before it is sent, until requests are
// allowed again.
TEST_F(HttpClientTest, CancellingEndsTheRequestsUnderWayAndRefusesLaterOnes) {
    struct Allow {
        ~Allow() { HttpClient::allowRequests(); }
    } allow;
    std::vector<std::thread> senders;
    std::vector<std::optional<Error>> errors(2);
    for (std::size_t i = 0; i < errors.size(); ++i) {
        senders.emplace_back([this, i, &errors] {
            auto r = request("GET", i == 0 ? "/hang" : "/length-then-stall/100");
            r.timeout = std::chrono::hours(1);
            auto result = HttpClient(options()).send(r);
            if (!result) errors[i] = result.error();
        });
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((hangs_ == 0 || stalls_ == 0) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(hangs_.load(), 1);
    EXPECT_EQ(stalls_.load(), 1);
    HttpClient::cancelAll();
    for (auto& sender : senders) sender.join();
    for (const auto& error : errors) {
        ASSERT_TRUE(error) << "a request under way went on";
        EXPECT_EQ(error->code, kHttpErrorCancelled) << error->description;
    }

    auto later = HttpClient(options()).send(request("GET", "/landing"));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().code, kHttpErrorCancelled);
    EXPECT_EQ(landings_.load(), 0) << "a request went out after the cancellation";

    HttpClient::allowRequests();
    EXPECT_TRUE(HttpClient(options()).send(request("GET", "/landing")));
    EXPECT_EQ(landings_.load(), 1);
}

TEST_F(HttpClientTest, ErrorsAndLogLinesNeverCarryTheQuery) {
    const std::string secretQuery = "?src=app&login=someone&passwd=Pa55-secret-word&.rand=1700000000";
    struct Case {
        const char* what;
        std::string url;
        bool trustServer;
    };
    const Case cases[] = {
        {"TLS failure", url("/echo", kMailHost) + secretQuery, false},
        {"wrong host name", url("/echo", kUncertifiedHost) + secretQuery, true},
        {"connection refused", "https://127.0.0.1:1/config/pwtoken_get" + secretQuery, true},
        {"unknown host", "https://no-such-host.invalid/config/pwtoken_get" + secretQuery, true},
        {"successful request", url("/echo", kMailHost) + secretQuery, true},
        {"password in the URL", "https://someone:Pa55-secret-word@127.0.0.1:1/config" + secretQuery, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        HttpRequest r;
        r.url = c.url;
        r.timeout = std::chrono::seconds(10);
        auto result = HttpClient(options(c.trustServer)).send(r);
        if (!result) {
            const auto& text = result.error().description;
            EXPECT_EQ(text.find("Pa55-secret-word"), std::string::npos) << text;
            EXPECT_EQ(text.find("passwd"), std::string::npos) << text;
        }
        const auto logged = log.text();
        EXPECT_FALSE(logged.empty());
        EXPECT_EQ(logged.find("Pa55-secret-word"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("passwd"), std::string::npos) << logged;
    }
}

TEST_F(HttpClientTest, MalformedRequestsAreRefusedBeforeSending) {
    struct Case {
        const char* what;
        std::string method;
        std::string url;
        HttpHeaders headers;
        long code;
    };
    const Case cases[] = {
        {"empty URL", "GET", "", {}, kHttpErrorMalformedURL},
        {"no scheme", "GET", "mail.pellam.test/echo", {}, kHttpErrorMalformedURL},
        {"not HTTP", "GET", "ftp://mail.pellam.test/echo", {}, kHttpErrorMalformedURL},
        {"local file", "GET", "file:///etc/passwd", {}, kHttpErrorMalformedURL},
        {"no host", "GET", "https://:443/echo", {}, kHttpErrorMalformedURL},
        {"scheme only", "GET", "https://", {}, kHttpErrorMalformedURL},
        {"blank inside", "GET", "https://mail.pellam.test/a b", {}, kHttpErrorMalformedURL},
        {"line break inside",
         "GET",
         "https://mail.pellam.test/a\r\nX-Injected: 1",
         {},
         kHttpErrorMalformedURL},
        {"bad port", "GET", "https://mail.pellam.test:99999/echo", {}, kHttpErrorMalformedURL},
        {"method with blank", "GE T", url("/echo"), {}, kHttpErrorInvalidRequest},
        {"empty method", "", url("/echo"), {}, kHttpErrorInvalidRequest},
        {"header value with CRLF",
         "GET",
         url("/echo"),
         {{"X-A", "1\r\nX-Injected: 1"}},
         kHttpErrorInvalidRequest},
        {"header name with colon", "GET", url("/echo"), {{"X:A", "1"}}, kHttpErrorInvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequest r;
        r.method = c.method;
        r.url = c.url;
        r.headers = c.headers;
        auto result = HttpClient(options()).send(r);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().domain, kHttpErrorDomain);
        EXPECT_EQ(result.error().code, c.code) << result.error().description;
    }
}

TEST_F(HttpClientTest, OversizedReplyHeadersGiveAnError) {
    auto result = HttpClient(options()).send(request("GET", "/big-headers"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, kHttpErrorHeadersTooLarge);
    EXPECT_NE(result.error().description.find(kMailHost), std::string::npos);
}

// The replies that stall never end on their own: a client that waited for
// the whole body would run into the request's timeout instead.
TEST_F(HttpClientTest, ReplyBodiesAboveTheCapFailAsSoonAsTheyAreKnownToBe) {
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::optional<std::size_t> cap;
        std::optional<std::size_t> bodySize;  // none: the reply is too large
    };
    const Case cases[] = {
        {"no cap, with a length", "GET", "/bytes/300000", std::nullopt, 300000},
        {"no cap, chunked", "GET", "/chunked/300000", std::nullopt, 300000},
        {"under the cap, with a length", "GET", "/bytes/4999", 5000, 4999},
        {"under the cap, chunked", "GET", "/chunked/4999", 5000, 4999},
        {"at the cap, with a length", "GET", "/bytes/5000", 5000, 5000},
        {"at the cap, chunked", "GET", "/chunked/5000", 5000, 5000},
        {"an empty body at a cap of zero", "GET", "/bytes/0", 0, 0},
        {"one byte over, with a length", "GET", "/bytes/5001", 5000, std::nullopt},
        {"one byte over, chunked", "GET", "/chunked/5001", 5000, std::nullopt},
        {"a length above the cap, nothing sent yet", "GET", "/length-then-stall/100000", 5000, std::nullopt},
        {"chunks past the cap, the rest never sent", "GET", "/chunked-then-stall/6000", 5000, std::nullopt},
        {"decoded bytes count, not the gzip on the wire", "GET", "/gzip", 5002, std::nullopt},
        {"decoded at the cap", "GET", "/gzip", 5003, 5003},
        {"larger on the wire than decoded, at the cap", "GET", "/gzip-random/4000", 4000, 4000},
        {"HEAD states a length it does not send", "HEAD", "/bytes/100000", 10, 0},
    };
    HttpClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = request(c.method, c.path);
        r.timeout = std::chrono::seconds(10);
        r.maxResponseBytes = c.cap;
        auto result = client.send(r);
        if (c.bodySize) {
            ASSERT_TRUE(result) << result.error().description;
            EXPECT_EQ(result->status, 200);
            EXPECT_EQ(result->body.size(), *c.bodySize);
        } else {
            ASSERT_FALSE(result) << result->body.size();
            EXPECT_EQ(result.error().code, kHttpErrorResponseTooLarge) << result.error().description;
            EXPECT_EQ(result.error().domain, kHttpErrorDomain);
            EXPECT_NE(result.error().description.find(kMailHost), std::string::npos);
        }
    }
}

// With an hour to wait for the rest of a stalled reply, only the cap can
// end these requests while the test waits for them.
TEST_F(HttpClientTest, AsyncRepliesAboveTheCapFailWithoutWaitingForTheRest) {
    struct Case {
        const char* path;
        std::optional<long> code;  // none: the reply arrives whole
    };
    const Case cases[] = {{"/length-then-stall/100000", kHttpErrorResponseTooLarge},
                          {"/chunked-then-stall/6000", kHttpErrorResponseTooLarge},
                          {"/bytes/5000", std::nullopt}};
    auto queue = dispatch::Queue::createSerial("org.pellam.tests.http-capped");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct Outcome {
            std::atomic<bool> done{false};
            std::optional<long> code;
        };
        // Shared with the completion, which outlives a failed wait.
        auto outcome = std::make_shared<Outcome>();
        auto r = request("GET", c.path);
        r.timeout = std::chrono::hours(1);
        r.maxResponseBytes = 5000;
        HttpClient(options()).sendAsync(r, queue, [outcome](Result<HttpResponse> result) {
            if (!result) outcome->code = result.error().code;
            outcome->done = true;
        });
        ASSERT_TRUE(
            dispatch::PlainLoop::runUntil([&] { return outcome->done.load(); }, std::chrono::seconds(20)));
        EXPECT_EQ(outcome->code, c.code);
    }
}

TEST_F(HttpClientTest, MultipartFileNamesCannotBreakThePartHeader) {
    struct Case {
        const char* what;
        std::string fileName;
        std::string seenFileName;
    };
    const Case cases[] = {
        {"plain", "photo.JPG", "photo.JPG"},
        {"quote", "a\"b.txt", "a%22b.txt"},
        {"line breaks", "a\r\nb\nc\r.txt", "a%0D%0Ab%0Ac%0D.txt"},
        {"header injection", "x.txt\"\r\nContent-Type: text/html\r\n\r\n<script>",
         "x.txt%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<script>"},
        {"second part", "x\"; name=\"other", "x%22; name=%22other"},
        {"non-ASCII", "Zeugnis \xc3\xa4\xc3\xb6.pdf", "Zeugnis \xc3\xa4\xc3\xb6.pdf"},
        {"empty", "", ""},
    };
    HttpClient client(options());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string data = "line one\r\n--not-the-boundary\r\nline three";
        const auto body = makeMultipartBody(
            {MultipartPart{"file", c.fileName, "image/jpeg", Bytes(data.begin(), data.end())}});
        auto r = request("POST", "/multipart");
        r.setHeader("Content-Type", body.contentType);
        r.body = body.bytes;
        auto result = client.send(r);
        ASSERT_TRUE(result) << result.error().description;
        const auto parts = bodyJSON(*result);
        ASSERT_EQ(parts.size(), 1u) << parts.dump();
        EXPECT_EQ(parts[0]["name"], "file");
        EXPECT_EQ(parts[0]["filename"], c.seenFileName);
        EXPECT_EQ(parts[0]["contentType"], "image/jpeg");
        EXPECT_EQ(parts[0]["content"], data);
    }
}

TEST_F(HttpClientTest, AsyncResultsArriveOnTheGivenQueue) {
    HttpClient client(options());
    auto serial = dispatch::Queue::createSerial("org.pellam.tests.http-callbacks");
    for (const auto& queue : {serial, dispatch::Queue::main()}) {
        SCOPED_TRACE(queue->label());
        std::atomic<bool> done{false};
        std::atomic<bool> onQueue{false};
        long status = 0;
        client.sendAsync(request("GET", "/echo"), queue, [&](Result<HttpResponse> result) {
            onQueue = queue->isCurrent();
            status = result ? result->status : -1;
            done = true;
        });
        ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
        EXPECT_TRUE(onQueue);
        EXPECT_EQ(status, 200);
    }
}

TEST_F(HttpClientTest, AsyncFailuresArriveOnTheGivenQueueToo) {
    auto queue = dispatch::Queue::createSerial("org.pellam.tests.http-failures");
    std::atomic<bool> done{false};
    std::atomic<bool> onQueue{false};
    long code = 0;
    HttpRequest r;
    r.url = "not a url";
    HttpClient(options()).sendAsync(r, queue, [&](Result<HttpResponse> result) {
        onQueue = queue->isCurrent();
        code = result ? 0 : result.error().code;
        done = true;
    });
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(code, kHttpErrorMalformedURL);
}

}  // namespace
}  // namespace pellam::net
