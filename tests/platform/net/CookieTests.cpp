#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "NetTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CookieStorage.h"

namespace pellam::net {
namespace {

Cookie make(std::string name, std::string value, std::string domain, std::string path = "/",
            std::optional<std::chrono::system_clock::time_point> expires = std::nullopt, bool secure = false,
            bool httpOnly = false) {
    Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.expires = expires;
    c.secure = secure;
    c.httpOnly = httpOnly;
    return c;
}

using Clock = std::chrono::system_clock;
using std::chrono::seconds;

Clock::time_point at(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return Clock::from_time_t(timegm(&tm));
}

TEST(CookieDate, TheFormatsServersSendAreRead) {
    const auto expected = at(1994, 11, 6, 8, 49, 37);
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
          "Sun, 06-Nov-1994 08:49:37 GMT", "6 nov 1994 8:49:37"})
        EXPECT_EQ(parseCookieDate(text), expected) << text;
    EXPECT_EQ(parseCookieDate("Thu, 01 Jan 2037 00:00:00 GMT"), at(2037, 1, 1, 0, 0, 0));
    EXPECT_EQ(parseCookieDate("Wed, 29 Feb 2012 23:59:59 GMT"), at(2012, 2, 29, 23, 59, 59));
    for (const char* junk : {"", "tomorrow", "Sun, 31 Feb 2010 00:00:00 GMT", "Sun, 06 Nov 1994 25:00:00 GMT",
                             "Sun, 06 Nov 1500 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT", "06 Nov 1994"})
        EXPECT_EQ(parseCookieDate(junk), std::nullopt) << junk;
}

// A server may send any year up to 9999; the clock ends in 2262 and starts in
// 1678, so such dates must not overflow it but keep their meaning.
TEST(CookieDate, DatesBeyondTheClockArePinnedToItsEnds) {
    const auto far = parseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT");
    ASSERT_TRUE(far);
    EXPECT_GT(*far, at(2262, 1, 1, 0, 0, 0));
    const auto early = parseCookieDate("Mon, 01 Jan 1601 00:00:00 GMT");
    ASSERT_TRUE(early);
    EXPECT_LT(*early, at(1700, 1, 1, 0, 0, 0));

    const auto now = Clock::now();
    const auto kept = parseSetCookie("a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "pellam.test", "/", now);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isExpiredAt(now));
    const auto gone = parseSetCookie("a=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT", "pellam.test", "/", now);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isExpiredAt(now));
}

TEST(SetCookieParsing, AttributesAreRead) {
    const auto now = at(2026, 1, 1, 0, 0, 0);
    struct Case {
        const char* header;
        const char* host;
        const char* requestPath;
        Cookie expected;
    };
    const Case cases[] = {
        {"Q=abc", "login.zorvel.test", "/config/pwtoken_login",
         make("Q", "abc", "login.zorvel.test", "/config")},
        {" T = v=with=equals ; Path=/ ; Domain=.Zorvel.Test", "login.zorvel.test", "/",
         make("T", "v=with=equals", ".zorvel.test", "/")},
        {"B=1; domain=zorvel.test; secure; HttpOnly", "zorvel.test", "/a/b",
         make("B", "1", ".zorvel.test", "/a", std::nullopt, true, true)},
        {"E=; Path=relative", "mail.zorvel.test", "/x/y/z", make("E", "", "mail.zorvel.test", "/x/y")},
        {"X=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT", "h.test", "/",
         make("X", "1", "h.test", "/", at(2037, 1, 1, 0, 0, 0))},
        {"X=1; Max-Age=60; Expires=Thu, 01 Jan 2037 00:00:00 GMT", "h.test", "/",
         make("X", "1", "h.test", "/", now + seconds(60))},
        {"X=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=60", "h.test", "/",
         make("X", "1", "h.test", "/", now + seconds(60))},
        {"X=1; Max-Age=0", "h.test", "/", Cookie{"X", "1", "h.test", "/", Clock::time_point{}}},
        {"X=1; Max-Age=-5", "h.test", "/", Cookie{"X", "1", "h.test", "/", Clock::time_point{}}},
        {"X=1; Max-Age=soon; Expires=never; Unknown=attr", "h.test", "/", make("X", "1", "h.test", "/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto cookie = parseSetCookie(c.header, c.host, c.requestPath, now);
        ASSERT_TRUE(cookie);
        EXPECT_EQ(cookie->name, c.expected.name);
        EXPECT_EQ(cookie->value, c.expected.value);
        EXPECT_EQ(cookie->domain, c.expected.domain);
        EXPECT_EQ(cookie->path, c.expected.path);
        EXPECT_EQ(cookie->expires, c.expected.expires);
        EXPECT_EQ(cookie->secure, c.expected.secure);
        EXPECT_EQ(cookie->httpOnly, c.expected.httpOnly);
    }
}

TEST(SetCookieParsing, JunkAndForeignDomainsAreRefused) {
    const auto now = Clock::now();
    const char* cases[] = {
        "",
        "no equals sign",
        "=value-without-name",
        "  ; Path=/",
        "Q=a\001b",
        "Q=line\nbreak",
        "Q=1; Domain=other.test",       // not a domain of the replying host
        "Q=1; Domain=test",             // a bare top-level name
        "Q=1; Domain=ail.zorvel.test",  // a suffix, but not at a dot
        "Q=1; Domain=deeper.mail.zorvel.test",
    };
    for (const char* header : cases)
        EXPECT_EQ(parseSetCookie(header, "mail.zorvel.test", "/", now), std::nullopt) << header;
    EXPECT_EQ(parseSetCookie("Q=" + std::string(5000, 'x'), "mail.zorvel.test", "/", now), std::nullopt);
}

class CookieStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        token_ = NotificationCenter::defaultCenter().addObserver(
            kCookiesChangedNotification, &storage_, [this](const Notification&) { ++notifications_; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token_);
        dispatch::Clock::useReal();
    }

    static std::vector<std::string> names(const std::vector<Cookie>& cookies) {
        std::vector<std::string> out;
        for (const auto& c : cookies) out.push_back(c.name + "=" + c.value);
        return out;
    }

    CookieStorage storage_;
    NotificationCenter::Token token_ = 0;
    std::atomic<int> notifications_{0};
};

TEST_F(CookieStorageTest, SetReplacesTheSameNameDomainAndPath) {
    storage_.setCookie(make("Q", "1", ".zorvel.test", "/"));
    storage_.setCookie(make("Q", "2", ".zorvel.test", "/"));
    storage_.setCookie(make("Q", "3", ".zorvel.test", "/mail"));
    storage_.setCookie(make("Q", "4", "mail.zorvel.test", "/"));
    storage_.setCookie(make("T", "5", ".zorvel.test", "/"));
    EXPECT_EQ(names(storage_.cookies()), (std::vector<std::string>{"Q=2", "Q=3", "Q=4", "T=5"}));
    EXPECT_EQ(notifications_, 5);

    storage_.deleteCookie(make("Q", "ignored", ".zorvel.test", "/mail"));
    EXPECT_EQ(names(storage_.cookies()), (std::vector<std::string>{"Q=2", "Q=4", "T=5"}));
    EXPECT_EQ(notifications_, 6);
}

TEST_F(CookieStorageTest, OnlyRealChangesAreAnnounced) {
    const Cookie q = make("Q", "1", ".zorvel.test", "/");
    storage_.setCookie(q);
    storage_.setCookie(q);                                           // same again
    storage_.deleteCookie(make("absent", "", ".zorvel.test", "/"));  // nothing to delete
    EXPECT_EQ(notifications_, 1);
}

TEST_F(CookieStorageTest, CookiesForURLMatchDomainPathSchemeAndExpiry) {
    dispatch::Clock::useVirtual();
    const auto now = dispatch::Clock::wallNow();
    storage_.setCookie(make("parent", "1", ".zorvel.test", "/"));
    storage_.setCookie(make("hostOnly", "2", "mail.zorvel.test", "/"));
    storage_.setCookie(make("deepPath", "3", ".zorvel.test", "/hg/controller"));
    storage_.setCookie(make("secure", "4", ".zorvel.test", "/", std::nullopt, true));
    storage_.setCookie(make("shortLived", "5", ".zorvel.test", "/", now + seconds(60)));
    storage_.setCookie(make("foreign", "6", ".other.test", "/"));

    struct Case {
        const char* url;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"https://mail.zorvel.test/hg/controller/controller.php?x=1",
         {"deepPath=3", "parent=1", "hostOnly=2", "secure=4", "shortLived=5"}},
        {"https://MAIL.Zorvel.test/", {"parent=1", "hostOnly=2", "secure=4", "shortLived=5"}},
        {"http://mail.zorvel.test/", {"parent=1", "hostOnly=2", "shortLived=5"}},
        {"https://login.zorvel.test/hg/controllerX", {"parent=1", "secure=4", "shortLived=5"}},
        {"https://zorvel.test/", {"parent=1", "secure=4", "shortLived=5"}},
        {"https://evilzorvel.test/", {}},
        {"https://zorvel.test.evil.test/", {}},
        {"not a url", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(storage_.cookiesForURL(c.url)), c.expected) << c.url;
    EXPECT_EQ(storage_.cookieHeaderForURL("http://mail.zorvel.test/"), "parent=1; hostOnly=2; shortLived=5");

    dispatch::Clock::advance(seconds(61));
    EXPECT_EQ(names(storage_.cookiesForURL("http://mail.zorvel.test/")),
              (std::vector<std::string>{"parent=1", "hostOnly=2"}));
    EXPECT_EQ(storage_.cookies().size(), 5u);
}

TEST_F(CookieStorageTest, AnExpiredSetCookieDeletesTheStoredOne) {
    storage_.setCookiesFromHeaders({"Q=1; Path=/"}, "https://mail.zorvel.test/");
    ASSERT_EQ(storage_.cookies().size(), 1u);
    storage_.setCookiesFromHeaders({"Q=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT"},
                                   "https://mail.zorvel.test/");
    EXPECT_TRUE(storage_.cookies().empty());
    EXPECT_EQ(notifications_, 2);
}

TEST_F(CookieStorageTest, JunkSetCookieLinesAreSkippedWithALogLineThatHoldsNoCookie) {
    test::LogCapture log;
    storage_.setCookiesFromHeaders(
        {"no-equals-secretvalue1", "Q=secretvalue2; Domain=other.test", "T=kept; Path=/"},
        "https://mail.zorvel.test/");
    EXPECT_EQ(names(storage_.cookies()), std::vector<std::string>{"T=kept"});
    EXPECT_EQ(notifications_, 1);
    const auto text = log.text();
    EXPECT_NE(text.find("mail.zorvel.test"), std::string::npos) << text;
    EXPECT_EQ(text.find("secretvalue"), std::string::npos) << text;
}

TEST_F(CookieStorageTest, AnObserverMaySetACookieBack) {
    // The session puts its cookies back when something removes them; the
    // store must take that from inside its own notification.
    const Cookie q = make("Q", "session", ".zorvel.test", "/");
    storage_.setCookie(q);
    int upkeep = 0;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kCookiesChangedNotification, &storage_, [&](const Notification&) {
            ++upkeep;
            if (storage_.cookiesForURL("https://mail.zorvel.test/").empty()) storage_.setCookie(q);
        });
    storage_.deleteCookie(q);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(names(storage_.cookies()), std::vector<std::string>{"Q=session"});
    EXPECT_EQ(upkeep, 2);  // the deletion, then the setting back, which finds the cookie in place
}

TEST_F(CookieStorageTest, ConcurrentChangesAndReadsKeepTheStoreWhole) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kRounds; ++i) {
                const Cookie c = make("c" + std::to_string(t), std::to_string(i), ".zorvel.test", "/");
                storage_.setCookie(c);
                (void)storage_.cookiesForURL("https://mail.zorvel.test/");
                if (i % 3 == 0) storage_.deleteCookie(c);
            }
            storage_.setCookie(make("c" + std::to_string(t), "last", ".zorvel.test", "/"));
        });
    }
    for (auto& t : threads) t.join();
    const auto all = storage_.cookies();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads));
    for (const auto& c : all) EXPECT_EQ(c.value, "last");
}

TEST(CookieStorage, TheSharedStorageIsOne) {
    EXPECT_EQ(&CookieStorage::sharedStorage(), &CookieStorage::sharedStorage());
}

}  // namespace
}  // namespace pellam::net
