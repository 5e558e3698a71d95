// The drawer's content client against the loopback query double: when it
// asks the service and when the cache answers, what it caches under which
// market, the en-US fallback of the sites list, failures that keep the
// cache, the market texts a locale can give, and the mail session's cookies
// staying with the mail service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "QueryService.h"
#include "ZorvelSidebar/ZSMobileKVBClient.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "platform/ui/Locale.h"
#include "support/TempHome.h"

namespace pellam::sidebar {
namespace {

using nlohmann::json;
using testservice::ContentKind;

constexpr double kCacheTime = 86400;  // the shipped KVB-Config's

// The client with its clock, and its requests' deadline, in the test's hands.
class ClockedClient : public ZSMobileKVBClient {
  public:
    double clock = 800'000'000;
    std::optional<std::chrono::milliseconds> deadline;

  protected:
    double now() const override { return clock; }
    std::shared_ptr<ZorvelSidebarConnectionAPI> connectionAPI() override {
        auto connection = ZSMobileKVBClient::connectionAPI();
        if (deadline) connection->setDeadline(*deadline);
        return connection;
    }
};

json apps(const std::string& name) {
    return json::array({{{"ProductName", name}, {"ProductProtocol", "zorvelapp://"}}});
}

// A reply whose Services value is an array nested `depth` deep: a few
// hundred kilobytes, well under the reply's cap.
std::string nestedReply(std::size_t depth) {
    return R"({"query":{"results":{"json":{"Services":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}}}}";
}

class KVBClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = std::make_unique<test::TempHome>();
        zql_.start();
        json hosts = zql_.servicesJson();
        hosts["contentQueryHost"] = zql_.options().host;
        hosts["requestTimeoutMs"] = 15000;
        std::ofstream(AppHome::root() / net::kServiceHostsFileName) << hosts.dump();
        net::ServiceHosts::reload();
        ui::Locale::setCurrent(ui::LocaleInfo{"en", "US"});
        ZorvelSidebar::sharedManager().setLanguageKey(std::nullopt);
        client_ = std::make_shared<ClockedClient>();
    }
    void TearDown() override {
        client_.reset();
        // Answers still on their way go nowhere.
        zql_.waitUntilServed(std::chrono::seconds(10));
        dispatch::drainMainQueue();
        zql_.stop();
        ui::Locale::setCurrent(std::nullopt);
        ZorvelSidebar::sharedManager().setLanguageKey(std::nullopt);
        net::ServiceHosts::reload();
    }

    bool waitFor(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            dispatch::drainMainQueue();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Lets every request that went out be answered, and its answer land.
    void settle() {
        ASSERT_TRUE(waitFor([] { return ZorvelSidebarConnectionAPI::connectionsInFlight() == 0; }))
            << "a request was never answered";
        dispatch::drainMainQueue();
    }

    // Each completion's Services value, in order.
    std::vector<json> fetchApps() {
        auto heard = std::make_shared<std::vector<json>>();
        client_->fetchAppsPortfolioDataCompletion(
            [heard](const json& services) { heard->push_back(services); });
        settle();
        return *heard;
    }
    std::vector<json> fetchSites() {
        auto heard = std::make_shared<std::vector<json>>();
        client_->fetchSitesPortfolioDataCompletion(
            [heard](const json& services) { heard->push_back(services); });
        settle();
        return *heard;
    }
    UserDefaults& defaults() { return UserDefaults::standard(); }

    std::unique_ptr<test::TempHome> home_;
    testservice::QueryService zql_;
    std::shared_ptr<ClockedClient> client_;
};

// The apps list: asked on a first run and whenever the country changed or
// the cached answer grew older than the cache time, else answered at once
// from the cache, and kept under the country it was asked for.
TEST_F(KVBClientTest, AppsAreAskedForOnlyWhenTheCountryChangedOrTheCacheIsOld) {
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    zql_.setContentAnswer(ContentKind::Apps, "DE", apps("Notizen"));

    // First run: one request, one completion (the cache read finds nothing).
    EXPECT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
    EXPECT_EQ(zql_.contentRequests(ContentKind::Apps), 1u);
    EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastAppsCountryKey), "US");
    EXPECT_EQ(defaults().doubleForKey(ZSMobileKVBClient::kLastAppsUpdateTimeKey), client_->clock);
    ASSERT_TRUE(client_->fetchCachedApps());

    struct Step {
        const char* what;
        double age;
        const char* country;
        std::size_t requests;  // new requests
        std::vector<json> heard;
    };
    const Step steps[] = {
        {"fresh", 10, "US", 0, {apps("Notes")}},
        {"exactly the cache time old", kCacheTime, "US", 0, {apps("Notes")}},
        // The cached list at once, then the fresh one.
        {"older", kCacheTime + 1, "US", 1, {apps("Notes"), apps("Notes")}},
        // The clock was set back, or the defaults came from elsewhere: such
        // a cache would otherwise stay fresh for ever.
        {"last updated a day ahead of the clock", -86400, "US", 1, {apps("Notes"), apps("Notes")}},
        // The old country's cache goes before the request.
        {"another country", 10, "DE", 1, {apps("Notizen")}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const double last = defaults().doubleForKey(ZSMobileKVBClient::kLastAppsUpdateTimeKey).value_or(0);
        client_->clock = last + s.age;
        ui::Locale::setCurrent(ui::LocaleInfo{"en", s.country});
        const auto before = zql_.contentRequests(ContentKind::Apps);
        auto heard = std::make_shared<std::vector<json>>();
        client_->fetchAppsPortfolioDataCompletion(
            [heard](const json& services) { heard->push_back(services); });
        if (s.requests == 0) {
            EXPECT_EQ(heard->size(), 1u) << "the cache did not answer at once";
        }
        settle();
        EXPECT_EQ(zql_.contentRequests(ContentKind::Apps) - before, s.requests);
        EXPECT_EQ(*heard, s.heard);
        EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastAppsCountryKey), s.country);
    }
    const auto last = zql_.requests().back();
    EXPECT_EQ(last.method, "GET");
    EXPECT_EQ(last.scheme, "https");
}

// The sites list is asked by language and country: the facade's language
// when it has one. A market without an answer is asked again as en-US, and
// that answer is kept under the market asked for.
TEST_F(KVBClientTest, SitesFallBackToEnUSAndAreKeptUnderTheMarketAskedFor) {
    const json english = json::array({{{"ProductName", "Weather"}}});
    const json austrian = json::array({{{"ProductName", "Wetter"}}});
    zql_.setContentAnswer(ContentKind::Sites, "en-US", english);
    zql_.setContentAnswer(ContentKind::Sites, "de-AT", austrian);
    zql_.setContentAnswer(ContentKind::Sites, "fr-FR", json::object());

    ui::Locale::setCurrent(ui::LocaleInfo{"fr", "FR"});
    ZorvelSidebar::sharedManager().setLanguageKey(std::string("fr"));
    EXPECT_EQ(fetchSites(), std::vector<json>{english});
    EXPECT_EQ(zql_.contentRequests(ContentKind::Sites), 2u) << "fr-FR, then en-US";
    EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastSitesLocaleKey), "fr-FR");
    ASSERT_TRUE(client_->fetchCachedSites());

    ZorvelSidebar::sharedManager().setLanguageKey(std::string("de"));
    ui::Locale::setCurrent(ui::LocaleInfo{"en", "AT"});
    EXPECT_EQ(fetchSites(), std::vector<json>{austrian});
    EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastSitesLocaleKey), "de-AT");

    // A last update ahead of the clock is no fresh cache.
    defaults().setDouble(client_->clock + 86400, ZSMobileKVBClient::kLastSitesUpdateTimeKey);
    const auto beforeAhead = zql_.contentRequests(ContentKind::Sites);
    EXPECT_EQ(fetchSites(), (std::vector<json>{austrian, austrian}));
    EXPECT_EQ(zql_.contentRequests(ContentKind::Sites) - beforeAhead, 1u);

    // en-US itself without an answer: the completion hears nothing better.
    zql_.setContentAnswer(ContentKind::Sites, "en-US", json::object());
    ZorvelSidebar::sharedManager().setLanguageKey(std::string("en"));
    ui::Locale::setCurrent(ui::LocaleInfo{"en", "US"});
    const auto before = zql_.contentRequests(ContentKind::Sites);
    const auto heard = fetchSites();
    EXPECT_EQ(zql_.contentRequests(ContentKind::Sites) - before, 1u);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard.front().is_array());
}

// A failed, unreadable or oversized answer leaves the cache and the stored
// market as they were; an answer holding null is cached and read back.
TEST_F(KVBClientTest, BadAnswersKeepTheCacheAndANullIsKept) {
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    ASSERT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
    const auto cached = client_->fetchCachedApps();
    ASSERT_TRUE(cached);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        // After the cached list: an unreadable answer is passed on as none;
        // a failed request is not passed on.
        std::vector<json> heard;
    };
    const Case cases[] = {
        {"a refusal",
         [&] { zql_.injectFault(testservice::QueryFault::httpStatus(500).onContent(ContentKind::Apps)); },
         {apps("Notes")}},
        {"no JSON",
         [&] { zql_.injectFault(testservice::QueryFault::nonJson().onContent(ContentKind::Apps)); },
         {apps("Notes"), nullptr}},
        {"too large",
         [&] {
             zql_.setContentAnswer(ContentKind::Apps, "US",
                                   json::array({{{"ProductName", std::string(2 * 1024 * 1024, 'x')}}}));
         },
         {apps("Notes")}},
        // Copied or written out, it would take the stack with it.
        {"nested 100,000 deep",
         [&] { zql_.injectFault(testservice::QueryFault::reply(nestedReply(100'000)).onContent()); },
         {apps("Notes"), nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        client_->clock += kCacheTime + 1;
        const auto before = zql_.contentRequests(ContentKind::Apps);
        const auto heard = fetchApps();
        EXPECT_EQ(zql_.contentRequests(ContentKind::Apps) - before, 1u);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(client_->fetchCachedApps(), cached);
        EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastAppsCountryKey), "US");
    }

    const json withNull = json::array({{{"ProductName", "Notes"}, {"LogoURL", nullptr}}});
    zql_.setContentAnswer(ContentKind::Apps, "US", withNull);
    client_->clock += kCacheTime + 1;
    fetchApps();
    ASSERT_TRUE(client_->fetchCachedApps());
    EXPECT_EQ(client_->fetchCachedApps()->at(json::json_pointer("/query/results/json/Services")), withNull);
}

// A server that trickles, or sends the request round and round, holds the
// list no longer than the request's deadline, redirects included: a reply a
// byte at a time for ever, hops each answered slowly but each well within
// the deadline, and more redirects than a moved service needs each end the
// request (the cached list stays and is all the completion hears); the next
// fetch reads the list.
TEST_F(KVBClientTest, ATrickleOrARoundOfRedirectsEndsWithinTheDeadline) {
    using namespace std::chrono_literals;
    using testservice::QueryFault;
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    ASSERT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
    const auto cached = client_->fetchCachedApps();
    ASSERT_TRUE(cached);
    // What a request that got through would bring.
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Mail"));
    client_->deadline = 3s;

    struct Case {
        const char* what;
        QueryFault fault;
        std::size_t mostRequests;
    };
    const Case cases[] = {
        {"a reply a byte at a time for ever", QueryFault::trickle(100ms), 1},
        // About 1.6 s a hop: the third does not end within 3 s of the first.
        {"three slow hops", QueryFault::redirect(3, 200ms), 3},
        {"six redirects", QueryFault::redirect(6), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zql_.injectFault(c.fault.onContent(ContentKind::Apps));
        client_->clock += kCacheTime + 1;
        const auto before = zql_.contentRequests(ContentKind::Apps);
        EXPECT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
        EXPECT_LE(zql_.contentRequests(ContentKind::Apps) - before, c.mostRequests);
        EXPECT_EQ(client_->fetchCachedApps(), cached);
    }

    client_->clock += kCacheTime + 1;
    EXPECT_EQ(fetchApps(), (std::vector<json>{apps("Notes"), apps("Mail")}));
}

// However fresh its time, a cache file that cannot be read (gone, broken,
// without a list, nested too deeply to copy) counts as none: the list is
// asked for again, and the fresh answer is all the completion hears.
TEST_F(KVBClientTest, ACacheThatCannotBeReadIsAskedForAgain) {
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    ASSERT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
    const std::filesystem::path cache = client_->appsCachePath();
    ASSERT_TRUE(std::filesystem::exists(cache));

    struct Case {
        const char* what;
        std::optional<std::string> contents;  // none: the file is gone
    };
    const Case cases[] = {
        {"missing", std::nullopt},
        {"not JSON", std::string("{\"query\": {\"results\"")},
        {"without a list", std::string(R"({"query": {"results": null}})")},
        {"nested 100,000 deep", nestedReply(100'000)},
    };
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes 2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.contents) {
            std::ofstream(cache, std::ios::trunc) << *c.contents;
        } else {
            std::filesystem::remove(cache);
        }
        client_->clock += 10;
        const auto before = zql_.contentRequests(ContentKind::Apps);
        EXPECT_EQ(fetchApps(), std::vector<json>{apps("Notes 2")});
        EXPECT_EQ(zql_.contentRequests(ContentKind::Apps) - before, 1u);
        // Written anew: the next fetch is the cache's again.
        client_->clock += 10;
        EXPECT_EQ(fetchApps(), std::vector<json>{apps("Notes 2")});
        EXPECT_EQ(zql_.contentRequests(ContentKind::Apps) - before, 1u);
    }

    // The sites list the same.
    zql_.setContentAnswer(ContentKind::Sites, "en-US", apps("Weather"));
    ASSERT_EQ(fetchSites(), std::vector<json>{apps("Weather")});
    std::ofstream(client_->sitesCachePath(), std::ios::trunc) << nestedReply(100'000);
    client_->clock += 10;
    const auto before = zql_.contentRequests(ContentKind::Sites);
    EXPECT_EQ(fetchSites(), std::vector<json>{apps("Weather")});
    EXPECT_EQ(zql_.contentRequests(ContentKind::Sites) - before, 1u);
}

// A language may carry a region of its own ("de_DE" as a locale variable
// gives it): the sites market is its language with the device's country,
// never a region twice (refused, and replaced by en-US).
TEST_F(KVBClientTest, ALanguageWithARegionOfItsOwnTakesTheDevicesCountry) {
    struct Case {
        const char* language;
        const char* country;
        const char* market;
    };
    const Case cases[] = {
        {"de", "AT", "de-AT"},        {"de_DE", "DE", "de-DE"}, {"de-DE", "AT", "de-AT"},
        {"en_GB", "", "en-GB"},       {"fr", "", "fr"},         {"zh-Hant", "TW", "zh-TW"},
        {"pt_BR.UTF-8", "", "en-US"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZSMobileKVBClient::sitesMarket(ZSMobileKVBClient::sitesMarketOf(c.language, c.country)),
                  c.market)
            << c.language << " " << c.country;

    const json austrian = json::array({{{"ProductName", "Wetter"}}});
    zql_.setContentAnswer(ContentKind::Sites, "de-AT", austrian);
    ZorvelSidebar::sharedManager().setLanguageKey(std::string("de_AT"));
    ui::Locale::setCurrent(ui::LocaleInfo{"de", "AT"});
    EXPECT_EQ(fetchSites(), std::vector<json>{austrian});
    EXPECT_EQ(zql_.contentRequests(ContentKind::Sites), 1u) << "no fallback to en-US";
    EXPECT_EQ(zql_.requests().back().market, "de-AT");
    EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastSitesLocaleKey), "de-AT");
}

// Market texts come from the locale; one that could change the query falls
// back to the plain US ones, and the query still asks for a market.
TEST_F(KVBClientTest, AHostileLocaleFallsBackToUS) {
    struct Case {
        std::string country;
        std::string apps;
    };
    const Case cases[] = {{"AT", "AT"}, {"usa", "usa"}, {"U\"S", "US"},
                          {"", "US"},   {"A T", "US"},  {"ABCD", "US"}};
    for (const Case& c : cases) EXPECT_EQ(ZSMobileKVBClient::appsMarket(c.country), c.apps) << c.country;
    EXPECT_EQ(ZSMobileKVBClient::sitesMarket("de-AT"), "de-AT");
    EXPECT_EQ(ZSMobileKVBClient::sitesMarket("zh-Hant"), "zh-Hant");
    EXPECT_EQ(ZSMobileKVBClient::sitesMarket("fr\"; drop"), "en-US");
    EXPECT_EQ(ZSMobileKVBClient::sitesMarket("-US"), "en-US");

    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    ui::Locale::setCurrent(ui::LocaleInfo{"en", "U\" and 1=1 --"});
    EXPECT_EQ(fetchApps(), std::vector<json>{apps("Notes")});
    EXPECT_EQ(defaults().stringForKey(ZSMobileKVBClient::kLastAppsCountryKey), "US");
}

// The mail session's cookies stay with the mail service.
TEST_F(KVBClientTest, TheMailSessionsCookiesNeverReachTheContentService) {
    net::Cookie cookie;
    cookie.name = "Y";
    cookie.value = "mail-session";
    cookie.domain = "." + zql_.options().host;
    cookie.path = "/";
    net::CookieStorage::sharedStorage().setCookie(cookie);
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    fetchApps();
    ASSERT_GE(zql_.contentRequests(ContentKind::Apps), 1u);
    for (const auto& request : zql_.requests()) {
        const auto found = request.headers.find("cookie");
        EXPECT_TRUE(found == request.headers.end() || found->second.find("mail-session") == std::string::npos)
            << found->second;
    }
    net::CookieStorage::sharedStorage().deleteCookie(cookie);
}

// An answer for a client that has gone reaches nobody.
TEST_F(KVBClientTest, AnAnswerAfterTheClientWentDoesNothing) {
    zql_.setContentAnswer(ContentKind::Apps, "US", apps("Notes"));
    auto heard = std::make_shared<int>(0);
    client_->fetchAppsPortfolioDataCompletion([heard](const json&) { ++*heard; });
    client_.reset();
    settle();
    EXPECT_EQ(*heard, 0);
    EXPECT_FALSE(defaults().stringForKey(ZSMobileKVBClient::kLastAppsCountryKey));
}

}  // namespace
}  // namespace pellam::sidebar
