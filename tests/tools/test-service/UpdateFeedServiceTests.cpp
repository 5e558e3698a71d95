// The update-feed double as the update checker meets it: the feed request
// checked key by key, the answers a test sets (gzip-encoded or plain feed,
// a status, odd bodies, a redirect whose target counts its visitors), the
// records, and held replies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>
#include <string>
#include <vector>

#include <httplib.h>

#include "UpdateFeedService.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ServiceHosts.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The last path segment is what the double reports as appId. Tests append a query to it, or a
// further segment to make a path the double answers with 404.
constexpr const char* kApp = "/api/2/apps/com.pellam.Pellam";
// These four keys alone already make a request the double accepts. The leading "?" means this part
// has to follow the path directly.
constexpr const char* kBaseQuery = "?format=json&udid=device-1&sdk=Tolvek&sdk_version=2.0.7";
// Device data goes as a whole group after the base query: a request with app_version and os but no
// os_version is refused. The slashes of the date are written %2F because the double also refuses a
// raw date.
constexpr const char* kUserData =
    "&app_version=1.0&os=iOS&os_version=12.4&device=x86_64&lang=en&first_start_at=11%2F02%2F2026";

// Inflates a whole gzip body in one call. The output buffer is sized in advance and does not grow:
// 20 times the input plus 1024 bytes, so 100 bytes of input get 3024. A body that compresses
// better than that would end without Z_STREAM_END and fail the expectation below.
std::string gunzip(const std::string& bytes) {
    z_stream zs{};
    // 15 is zlib's largest window, and adding 16 makes it expect a gzip header and trailer. A bare
    // zlib stream would be an error here.
    EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
    std::string out(bytes.size() * 20 + 1024, '\0');
    // zlib's input pointer is not const by default, but inflate only reads through it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // Z_STREAM_END comes only after the trailer's checksum has matched, so this also catches a
    // body that was cut short or altered.
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    // The buffer was filled with zeros to its full size. Without this cut they would stay at the
    // end and no comparison with the expected body could succeed.
    out.resize(zs.total_out);
    inflateEnd(&zs);
    return out;
}

// GoogleTest builds a new fixture for each test, so each one has a double of its own, with no
// records, answer or visitor count left over from another test.
class UpdateFeedServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { feed_.start(); }

    // A plain-HTTP GET of the double, the reply as it came (not decoded).
    httplib::Result get(const std::string& target, const char* userAgent = kUpdateFeedUserAgent,
                        const char* acceptEncoding = "gzip") {
        httplib::Client client("127.0.0.1", feed_.plainPort());
        // Left on, httplib would decode a gzip body by itself, and gunzip() would then be handed
        // text that is already plain.
        client.set_decompress(false);
        httplib::Headers headers;
        // A null pointer means that the header is not added here, which is how a case asks for a
        // request without it.
        if (userAgent) headers.emplace("User-Agent", userAgent);
        if (acceptEncoding) headers.emplace("Accept-Encoding", acceptEncoding);
        return client.Get(target, headers);
    }

    UpdateFeedService feed_;
};

// The project's own client, set up from the double's servicesJson, reaches
// it over HTTPS under the feed's host name and gets the fixture decoded.
TEST_F(UpdateFeedServiceTest, TheClientGetsTheFixtureFeedOverHttps) {
    const auto hosts = net::ServiceHosts::withOverrides(net::ServiceHosts{}, feed_.servicesJson());
    ASSERT_TRUE(hosts) << hosts.error().description;
    EXPECT_EQ(hosts->updateFeedURL, "https://updates.pellam.test/");
    net::HttpClientOptions options;
    // The client needs both settings from the overrides. The .test domain is reserved and has no
    // public address, so connectTo has to lead the name to the double, and the extra CA file lets
    // the client accept the certificate shown for that name.
    options.extraCAFile = hosts->extraCAFile;
    options.connectTo = hosts->connectTo;

    for (const char* scheme : {"https", "http"}) {
        SCOPED_TRACE(scheme);
        // Starting each round without records makes the size check below mean one request per
        // scheme, not one in total.
        feed_.clearRequests();
        net::HttpRequest request;
        request.url = std::string(scheme) + "://updates.pellam.test" + kApp + kBaseQuery + kUserData +
                      "&usage_time=120";
        request.setHeader("User-Agent", kUpdateFeedUserAgent);
        request.useCookieStore = false;
        const auto reply = net::HttpClient(options).send(request);
        ASSERT_TRUE(reply) << reply.error().description;
        EXPECT_EQ(reply->status, 200);
        // Parsed values are compared, so spacing and key order in the body do not matter. Together
        // with the gzipped flag below, this shows that the client decoded the reply itself.
        EXPECT_EQ(json::parse(reply->bodyText()), feed_.fixtureFeed());

        const auto records = feed_.requests();
        ASSERT_EQ(records.size(), 1u);
        const auto& r = records[0];
        EXPECT_EQ(r.scheme, scheme);
        EXPECT_EQ(r.path, kApp);
        EXPECT_EQ(r.appId, "com.pellam.Pellam");
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.gzipped) << "the client accepts gzip";
        EXPECT_EQ(r.header("user-agent"), kUpdateFeedUserAgent);
        // value() gives the decoded text: 11%2F02%2F2026 went out and 11/02/2026 is recorded.
        EXPECT_EQ(r.value("first_start_at"), "11/02/2026");
        EXPECT_EQ(r.value("usage_time"), "120");
        // The keys are listed in the order in which the request carries them: base query, device
        // data, usage time. The vectors compare element by element, so a changed order fails as
        // much as a missing key.
        const std::vector<std::string> keys = {
            "format",     "udid",   "sdk",  "sdk_version",    "app_version", "os",
            "os_version", "device", "lang", "first_start_at", "usage_time"};
        EXPECT_EQ(r.queryKeys(), keys);
    }
    const auto fixture = feed_.fixtureFeed();
    ASSERT_TRUE(fixture.is_array());
    // The update manager's tests count on three releases in this feed, 1.2, 1.1 and 1.0, so a
    // shorter fixture would break them too.
    EXPECT_GE(fixture.size(), 3u);
}

// A wrong path gets 404, while a right path with a wrong header or query gets 400 and a reason.
// The checks after each request follow that split: the reason is looked up only for 400.
TEST_F(UpdateFeedServiceTest, RequestsThatAreNotTheClientsAreRefused) {
    const std::string good = std::string(kApp) + kBaseQuery;
    const std::string full = good + kUserData;
    struct Case {
        const char* what;
        std::string target;
        // Null sends the request through get() without a user agent from the test.
        const char* userAgent;
        int status;
        std::string problem;  // a part of it; "" for a good request
    };
    // The row with a raw "&" shows why encoding matters: "udid=a&b&sdk=Tolvek" splits into udid
    // "a" and a new key "b", so the double complains about "b" and not about udid. Usage time has
    // to be whole: 0 passes and 61.5 does not.
    const Case cases[] = {
        {"without device data", good, kUpdateFeedUserAgent, 200, ""},
        {"with device data", full, kUpdateFeedUserAgent, 200, ""},
        {"with usage time", full + "&usage_time=0", kUpdateFeedUserAgent, 200, ""},
        {"keys in another order", std::string(kApp) + "?sdk=Tolvek&udid=d&sdk_version=2.0.7&format=json",
         kUpdateFeedUserAgent, 200, ""},
        {"an encoded app id", "/api/2/apps/a%2Fb%26c" + std::string(kBaseQuery), kUpdateFeedUserAgent, 200,
         ""},
        {"another user agent", good, "Mozilla/5.0", 400, "user agent"},
        {"no user agent", good, nullptr, 400, "user agent"},
        {"no format", std::string(kApp) + "?udid=d&sdk=Tolvek&sdk_version=2.0.7", kUpdateFeedUserAgent, 400,
         "\"format\" is missing"},
        {"the manifest's format", std::string(kApp) + "?format=plist&udid=d&sdk=Tolvek&sdk_version=2.0.7",
         kUpdateFeedUserAgent, 400, "\"format\" is not \"json\""},
        {"another sdk version", std::string(kApp) + "?format=json&udid=d&sdk=Tolvek&sdk_version=2.0",
         kUpdateFeedUserAgent, 400, "sdk_version"},
        {"an empty udid", std::string(kApp) + "?format=json&udid=&sdk=Tolvek&sdk_version=2.0.7",
         kUpdateFeedUserAgent, 400, "\"udid\" is empty"},
        {"an unknown key", good + "&beta=1", kUpdateFeedUserAgent, 400, "unknown key \"beta\""},
        {"a key twice", good + "&udid=other", kUpdateFeedUserAgent, 400, "\"udid\" given twice"},
        {"a udid with a raw &", std::string(kApp) + "?format=json&udid=a&b&sdk=Tolvek&sdk_version=2.0.7",
         kUpdateFeedUserAgent, 400, "unknown key \"b\""},
        {"a date not encoded",
         good + "&app_version=1&os=iOS&os_version=1&device=d&lang=en&first_start_at=11/02/2026",
         kUpdateFeedUserAgent, 400, "\"first_start_at\" is not URL-encoded"},
        {"device data in part", good + "&app_version=1.0&os=iOS", kUpdateFeedUserAgent, 400,
         "\"os_version\" is missing"},
        {"another os",
         good + "&app_version=1&os=Linux&os_version=1&device=d&lang=en&first_start_at=11%2F02%2F2026",
         kUpdateFeedUserAgent, 400, "\"os\" is not \"iOS\""},
        // "١١/٠٢/٢٠٢٦", a date in the digits of an Arabic locale.
        {"a date in other digits",
         good + "&app_version=1&os=iOS&os_version=1&device=d&lang=ar&first_start_at="
                "%D9%A1%D9%A1%2F%D9%A0%D9%A2%2F%D9%A2%D9%A0%D9%A2%D9%A6",
         kUpdateFeedUserAgent, 400, "Latin digits"},
        {"a date the other way round",
         good + "&app_version=1&os=iOS&os_version=1&device=d&lang=en&first_start_at=2026-11-02",
         kUpdateFeedUserAgent, 400, "first_start_at"},
        {"usage without device data", good + "&usage_time=120", kUpdateFeedUserAgent, 400,
         "without the device data"},
        {"usage in fractions", full + "&usage_time=61.5", kUpdateFeedUserAgent, 400, "usage_time"},
        {"no app id", "/api/2/apps/" + std::string(kBaseQuery), kUpdateFeedUserAgent, 404, ""},
        {"a deeper path", std::string(kApp) + "/x" + kBaseQuery, kUpdateFeedUserAgent, 404, ""},
        {"another path", "/api/1/apps/x" + std::string(kBaseQuery), kUpdateFeedUserAgent, 404, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record read below as records[0] must be the one of this case.
        feed_.clearRequests();
        const auto reply = get(c.target, c.userAgent);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status) << reply->body;
        const auto records = feed_.requests();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status, c.status);
        // The target is recorded as sent, with its query and its percent signs, unlike appId and
        // value(), which are decoded.
        EXPECT_EQ(records[0].target, c.target);
        if (c.status == 400) {
            EXPECT_NE(records[0].problem.find(c.problem), std::string::npos) << records[0].problem;
            // The refused client is told the same reason that the record keeps, so a failing
            // checker test can be understood from either side.
            EXPECT_NE(reply->body.find(records[0].problem), std::string::npos) << reply->body;
        } else if (c.status == 200) {
            EXPECT_EQ(records[0].problem, "");
        }
    }
    feed_.clearRequests();
    ASSERT_TRUE(get("/api/2/apps/a%2Fb%26c" + std::string(kBaseQuery)));
    // The path has to be split before it is decoded. Decoded first, a%2Fb%26c would become two
    // segments and be answered with 404 like the deeper path above.
    EXPECT_EQ(feed_.requests().at(0).appId, "a/b&c");
}

TEST_F(UpdateFeedServiceTest, EachAnswerGoesOutAsSet) {
    // The inner list holds pairs that each begin with a string, so nlohmann reads it as an object.
    // json::array then makes a feed with that one release.
    const json releases = json::array({{{"title", "Other"}, {"version", "7"}, {"timestamp", 1}}});
    struct Case {
        const char* what;
        UpdateFeedAnswer answer;
        // Null leaves Accept-Encoding out, for the client that says nothing about encodings.
        const char* acceptEncoding;
        int status;
        std::string contentEncoding;
        std::string body;  // as decoded
    };
    // "gzip;q=0" names gzip only to rule it out, so a double that merely searched for the word
    // would send the wrong body. The "plain feed" row is the reverse: gzip is accepted, yet the
    // answer's own flag keeps it plain.
    const Case cases[] = {
        {"feed, gzip accepted", UpdateFeedAnswer::releases(releases), "gzip, deflate", 200, "gzip",
         releases.dump()},
        {"feed, gzip refused", UpdateFeedAnswer::releases(releases), "gzip;q=0, identity", 200, "",
         releases.dump()},
        {"feed, nothing accepted", UpdateFeedAnswer::releases(releases), nullptr, 200, "", releases.dump()},
        {"plain feed", UpdateFeedAnswer::releases(releases, false), "gzip", 200, "", releases.dump()},
        {"404", UpdateFeedAnswer::httpStatus(404), "gzip", 404, "",
         "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\n"},
        {"empty body", UpdateFeedAnswer::text(""), "gzip", 200, "", ""},
        {"an object", UpdateFeedAnswer::text(R"({"apps":[]})"), "gzip", 200, "", R"({"apps":[]})"},
        {"an empty list", UpdateFeedAnswer::text("[]"), "gzip", 200, "", "[]"},
        {"non-JSON", UpdateFeedAnswer::nonJson(), "gzip", 200, "", UpdateFeedAnswer::nonJson().body},
    };
    const std::string target = std::string(kApp) + kBaseQuery;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        feed_.setAnswer(c.answer);
        const auto reply = get(target, kUpdateFeedUserAgent, c.acceptEncoding);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->get_header_value("Content-Encoding"), c.contentEncoding);
        // Whether to decode follows from what the case expects and not from the reply's header, so
        // a body in the wrong encoding shows up as a difference.
        EXPECT_EQ(c.contentEncoding == "gzip" ? gunzip(reply->body) : reply->body, c.body);
        // Records are not cleared in this loop, so the last one belongs to the current case.
        EXPECT_EQ(feed_.requests().back().gzipped, c.contentEncoding == "gzip");
    }
    // If this body did parse, the "non-JSON" answer would no longer test what a checker does with
    // broken data.
    EXPECT_FALSE(json::accept(UpdateFeedAnswer::nonJson().body));
}

// A client that follows the redirect is seen at its target, which serves
// the feed; one that does not leaves it unvisited.
TEST_F(UpdateFeedServiceTest, TheRedirectsTargetCountsItsVisitors) {
    feed_.setAnswer(UpdateFeedAnswer::redirect());
    // httplib does not follow redirects unless told to, so the 302 itself comes back and its
    // target is still unvisited.
    const auto moved = get(std::string(kApp) + kBaseQuery);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(moved->get_header_value("Location"), kUpdateFeedMovedPath);
    EXPECT_EQ(feed_.movedReached(), 0);

    // The target does not hold its visitor to the feed request's rules: no user agent and no query
    // are given. It serves the feed although the answer set is still the redirect. Without gzip
    // accepted, the body can be parsed as it is.
    const auto landed = get(kUpdateFeedMovedPath, nullptr, nullptr);
    ASSERT_TRUE(landed);
    EXPECT_EQ(landed->status, 200);
    EXPECT_EQ(json::parse(landed->body), feed_.fixtureFeed());
    EXPECT_EQ(feed_.movedReached(), 1);
    EXPECT_EQ(feed_.requests().back().path, kUpdateFeedMovedPath);
}

TEST_F(UpdateFeedServiceTest, HeldRequestsWaitForRelease) {
    // The hold has to be in place before the request leaves, or the reply could be out before the
    // test looks.
    feed_.hold();
    auto reply =
        std::async(std::launch::async, [this] { return get(std::string(kApp) + kBaseQuery)->status; });
    // The record exists once the request has arrived. Reading requests()[0] before that could
    // reach into an empty list.
    ASSERT_TRUE(feed_.waitForRequests(1, 10s));
    // Status 0 marks a record that has no answer yet; the real status is filled in when the reply
    // goes out.
    EXPECT_EQ(feed_.requests()[0].status, 0) << "answered while held";
    feed_.release();
    EXPECT_EQ(reply.get(), 200);
    EXPECT_EQ(feed_.requests()[0].status, 200);
}

TEST(UpdateFeedServiceFixture, ABrokenFixtureIsRefusedAtOnce) {
    UpdateFeedServiceOptions options;
    options.feedFixture = PELLAM_TEST_SERVICE_FIXTURES "/README.md";
    // The braces matter: with parentheses, this statement would declare a variable named options
    // instead of constructing a service from it.
    EXPECT_THROW(UpdateFeedService{options}, std::runtime_error);
    options.feedFixture = "";
    EXPECT_EQ(UpdateFeedService(options).fixtureFeed(), json::array());
}

}  // namespace
}  // namespace pellam::testservice
