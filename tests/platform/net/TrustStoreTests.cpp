// The authorities TLS peers are checked against are read once per process
// and shared, not read again for every connection, and an authority a
// configuration adds later is still trusted.
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dispatch/Dispatch.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HttpClient.h"
#include "support/TestHttpsServer.h"

namespace pellam::net {
namespace {

using test::TestHttpsServer;

constexpr const char* kTrustedMailHost = "mail.pellam.test";

// Counts how often a file is opened, by anyone, from now on. The closes are
// watched too: the kernel folds an event into an unread one just like it,
// and a close between two opens keeps them apart.
class OpenCounter {
  public:
    explicit OpenCounter(const std::filesystem::path& file) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0)
            throw std::runtime_error("cannot watch " + file.string());
    }
    ~OpenCounter() { ::close(fd_); }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    int opens() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

  private:
    int fd_ = -1;
    int opens_ = 0;
};

// Bytes this process has read through system calls so far: sockets and the
// files other processes may open at the same time too, but only ours.
std::uintmax_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uintmax_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    throw std::runtime_error("no read count in /proc/self/io");
}

// The bundle of system authorities libcurl names; 0 when there is none.
std::uintmax_t systemBundleSize() {
    std::string path;
    if (CURL* c = curl_easy_init()) {
        char* value = nullptr;
        if (curl_easy_getinfo(c, CURLINFO_CAINFO, &value) == CURLE_OK && value != nullptr) path = value;
        curl_easy_cleanup(c);
    }
    std::error_code ec;
    const auto size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// A server with an authority of its own that takes one request per
// connection, as the services do, so every request makes a new TLS
// connection.
class Server {
  public:
    Server() {
        server_.server().set_keep_alive_max_count(1);
        server_.server().Get("/echo", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        server_.start();
    }
    const std::filesystem::path& caPath() const { return server_.certificates().caPath; }

    HttpClientOptions options(const std::filesystem::path& caFile) {
        HttpClientOptions o;
        o.extraCAFile = caFile.string();
        o.connectTo.push_back(std::string(kTrustedMailHost) +
                              ":443:127.0.0.1:" + std::to_string(server_.port()));
        o.cookieStorage = &cookies_;
        return o;
    }

  private:
    TestHttpsServer server_{std::vector<std::string>{kTrustedMailHost}};
    CookieStorage cookies_;
};

HttpRequest echoRequest() {
    HttpRequest r;
    r.url = std::string("https://") + kTrustedMailHost + "/echo";
    r.timeout = std::chrono::seconds(20);
    r.useCookieStore = false;
    return r;
}

TEST(TrustStoreTest, FiftyConnectionsReadTheAuthoritiesOnce) {
    constexpr int kRequests = 50;
    const auto bundleSize = systemBundleSize();
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "at once" : "one after another");
        Server server;  // a fresh authority, which no request has read yet
        const HttpClient client(server.options(server.caPath()));
        OpenCounter caOpens(server.caPath());
        const auto readBefore = bytesReadByProcess();
        std::atomic<int> succeeded{0};
        if (atOnce) {
            std::atomic<int> done{0};
            auto queue = dispatch::Queue::createSerial("org.pellam.tests.trust-store");
            for (int i = 0; i < kRequests; ++i)
                client.sendAsync(echoRequest(), queue, [&](Result<HttpResponse> result) {
                    if (result && result->status == 200) ++succeeded;
                    ++done;
                });
            ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return done.load() == kRequests; },
                                                      std::chrono::seconds(60)));
        } else {
            for (int i = 0; i < kRequests; ++i) {
                auto result = client.send(echoRequest());
                ASSERT_TRUE(result) << result.error().description;
                if (result->status == 200) ++succeeded;
            }
        }
        EXPECT_EQ(succeeded.load(), kRequests);
        EXPECT_LE(caOpens.opens(), 1);
        // Read for every connection, the system's bundle alone would come to
        // fifty times its size.
        if (bundleSize > 0) {
            EXPECT_LT(bytesReadByProcess() - readBefore, 5 * bundleSize);
        }
    }
}

// Trust follows the configuration's CA file as it is now: an authority
// configured after the first requests is taken, also where it replaced the
// file an earlier store was made from.
TEST(TrustStoreTest, AnAuthorityConfiguredLaterIsTrusted) {
    test::TemporaryFolder folder;
    const auto settingsCA = folder.path() / "extra-ca.pem";
    // Written beside and renamed over, as settings files are.
    const auto install = [&](const std::filesystem::path& from) {
        const auto partial = folder.path() / "extra-ca.pem.partial";
        std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(partial, settingsCA);
    };
    const struct {
        const char* name;
        bool sameFile;  // the later authority replaces the first one's file
    } cases[] = {{"another CA file", false}, {"the same file replaced", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Server first;
        install(first.caPath());
        ASSERT_TRUE(HttpClient(first.options(settingsCA)).send(echoRequest()));

        Server later;  // its authority did not exist at the first request
        if (c.sameFile) install(later.caPath());
        const auto laterCA = c.sameFile ? settingsCA : later.caPath();
        auto trusted = HttpClient(later.options(laterCA)).send(echoRequest());
        EXPECT_TRUE(trusted) << trusted.error().description;
    }
}

}  // namespace
}  // namespace pellam::net
