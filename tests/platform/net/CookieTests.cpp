/*
 * Checks cookie handling from the text of a Set-Cookie header to the Cookie header sent back. The
 * parser tests feed in a date, or a header with its host, path, scheme and time, and compare the
 * cookie or the reason for refusing it. The store tests add cookies directly, from headers or as a
 * page's, then read them back by URL, which also counts as using them, so the order of calls
 * matters wherever a cap is tested. Their fixture counts change notifications and puts the real
 * clock back after each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/CookieStorage.h"
#include "support/CookieTestSupport.h"
#include "support/LogCapture.h"

namespace pellam::net {
namespace {

using test::makeCookie;

// "prefix" followed by n. Built by appending: g++ 12 takes "text" + std::string
// in an optimised build for an overlapping copy and warns.
std::string numbered(std::string prefix, std::size_t n) {
    // The prefix is taken by value, so appending changes only this copy: numbered("f", 7) gives
    // "f7".
    prefix += std::to_string(n);
    return prefix;
}

using Clock = std::chrono::system_clock;
using std::chrono::seconds;

// tm counts years from 1900 and months from 0, so at(1994, 11, 6, ...) stores 94 and 10. timegm
// reads the fields as UTC, which keeps the result the same in whatever time zone the tests run.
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
    // Five spellings of one instant. The two-digit 94 means 1994, and the last one has no weekday
    // or zone, a lower-case month and single digits.
    for (const char* text :
         {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
          "Sun, 06-Nov-1994 08:49:37 GMT", "6 nov 1994 8:49:37"})
        EXPECT_EQ(parseCookieDate(text), expected) << text;
    EXPECT_EQ(parseCookieDate("Thu, 01 Jan 2037 00:00:00 GMT"), at(2037, 1, 1, 0, 0, 0));
    // A leap day that exists, against the 31 February below that does not.
    EXPECT_EQ(parseCookieDate("Wed, 29 Feb 2012 23:59:59 GMT"), at(2012, 2, 29, 23, 59, 59));
    // Each must give nothing instead of a nearby date: 31 Feb 2010 may not roll over to 3 March,
    // and a date without a time is not taken as midnight.
    for (const char* junk : {"", "tomorrow", "Sun, 31 Feb 2010 00:00:00 GMT", "Sun, 06 Nov 1994 25:00:00 GMT",
                             "Sun, 06 Nov 1500 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT", "06 Nov 1994"})
        EXPECT_EQ(parseCookieDate(junk), std::nullopt) << junk;
}

// A server may send any year up to 9999; the clock ends in 2262 and starts in
// 1678, so such dates must not overflow it but keep their meaning.
TEST(CookieDate, DatesBeyondTheClockArePinnedToItsEnds) {
    const auto far = parseCookieDate("Fri, 31 Dec 9999 23:59:59 GMT");
    ASSERT_TRUE(far);
    // Only a bound is checked, not the exact end of the clock: any time after the start of 2262
    // will do.
    EXPECT_GT(*far, at(2262, 1, 1, 0, 0, 0));
    const auto early = parseCookieDate("Mon, 01 Jan 1601 00:00:00 GMT");
    ASSERT_TRUE(early);
    EXPECT_LT(*early, at(1700, 1, 1, 0, 0, 0));

    // What matters to callers is which side of now the pinned time falls on. An overflow could
    // wrap year 9999 into the past and drop a cookie meant to be kept.
    const auto now = Clock::now();
    const auto kept =
        parseSetCookie("a=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", "pellam.test", "/", true, now);
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isExpiredAt(now));
    const auto gone =
        parseSetCookie("a=1; Expires=Mon, 01 Jan 1601 00:00:00 GMT", "pellam.test", "/", true, now);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->isExpiredAt(now));
}

TEST(SetCookieParsing, AttributesAreRead) {
    const auto now = at(2026, 1, 1, 0, 0, 0);
    // "S=" and this value make 4052 bytes, and the 86 bytes of attributes in its case take the
    // line to 4138, past 4096, though name and value stay within the limit.
    const std::string longValue(4050, 'v');
    struct Case {
        std::string header;
        const char* host;
        const char* requestPath;
        bool https;
        Cookie expected;
    };
    // Without a Domain the cookie keeps the bare host; with one it gets a leading dot. Without a
    // usable Path it takes the directory of the request, so /x/y/z gives /x/y. Max-Age beats
    // Expires in either order, zero or less gives the epoch, and unreadable values count as
    // absent. The "N" case sits right on the size limit: 1 + 4095 = 4096.
    const Case cases[] = {
        {"Q=abc", "login.zorvel.test", "/config/pwtoken_login", true,
         makeCookie("Q", "abc", "login.zorvel.test", "/config")},
        {" T = v=with=equals ; Path=/ ; Domain=.Zorvel.Test", "login.zorvel.test", "/", true,
         makeCookie("T", "v=with=equals", ".zorvel.test", "/")},
        {"B=1; domain=zorvel.test; secure; HttpOnly", "zorvel.test", "/a/b", true,
         makeCookie("B", "1", ".zorvel.test", "/a", std::nullopt, true, true)},
        {"E=; Path=relative", "mail.zorvel.test", "/x/y/z", false,
         makeCookie("E", "", "mail.zorvel.test", "/x/y")},
        {"X=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT", "h.test", "/", false,
         makeCookie("X", "1", "h.test", "/", at(2037, 1, 1, 0, 0, 0))},
        {"X=1; Max-Age=60; Expires=Thu, 01 Jan 2037 00:00:00 GMT", "h.test", "/", false,
         makeCookie("X", "1", "h.test", "/", now + seconds(60))},
        {"X=1; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Max-Age=60", "h.test", "/", false,
         makeCookie("X", "1", "h.test", "/", now + seconds(60))},
        {"X=1; Max-Age=0", "h.test", "/", false, Cookie{"X", "1", "h.test", "/", Clock::time_point{}}},
        {"X=1; Max-Age=-5", "h.test", "/", false, Cookie{"X", "1", "h.test", "/", Clock::time_point{}}},
        {"X=1; Max-Age=soon; Expires=never; Unknown=attr", "h.test", "/", false,
         makeCookie("X", "1", "h.test", "/")},
        // The size limit is on name and value; attributes may take the line
        // past it, as long session cookies with their attributes do.
        {"S=" + longValue +
             "; Domain=.zorvel.test; Path=/; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Secure; HttpOnly",
         "mail.zorvel.test", "/", true,
         makeCookie("S", longValue, ".zorvel.test", "/", at(2037, 1, 1, 0, 0, 0), true, true)},
        {"N=" + std::string(4095, 'n'), "h.test", "/", false,
         makeCookie("N", std::string(4095, 'n'), "h.test")},
        // An attribute value over 1024 bytes is ignored, not stored.
        {"P=1; Path=/" + std::string(1100, 'p'), "h.test", "/dir/page", false,
         makeCookie("P", "1", "h.test", "/dir")},
        // An address may name itself; the cookie stays with that address.
        {"I=1; Domain=192.168.0.1", "192.168.0.1", "/", false, makeCookie("I", "1", "192.168.0.1")},
        {"I=1; Domain=::1", "::1", "/", false, makeCookie("I", "1", "::1")},
        // A public suffix that is the host itself gives a cookie of that host only.
        {"H=1; Domain=co.uk", "co.uk", "/", false, makeCookie("H", "1", "co.uk")},
        {"H=1; Domain=example.co.uk", "mail.example.co.uk", "/", false,
         makeCookie("H", "1", ".example.co.uk")},
        {"__Secure-s=1; Secure; Domain=zorvel.test", "mail.zorvel.test", "/x/y", true,
         makeCookie("__Secure-s", "1", ".zorvel.test", "/x", std::nullopt, true)},
        {"__Host-h=1; Secure; Path=/", "mail.zorvel.test", "/x/y", true,
         makeCookie("__Host-h", "1", "mail.zorvel.test", "/", std::nullopt, true)},
    };
    for (const auto& c : cases) {
        // Some headers run to thousands of bytes, so only the start goes into the trace.
        SCOPED_TRACE(c.header.substr(0, 80));
        const auto cookie = parseSetCookie(c.header, c.host, c.requestPath, c.https, now);
        // A refused cookie has no value to read. Recording the failure and moving on lets the
        // remaining cases still run.
        if (!cookie) {
            ADD_FAILURE() << "refused: " << cookie.error().reason;
            continue;
        }
        // Compared field by field, so a failure shows which attribute is wrong.
        EXPECT_EQ(cookie->name, c.expected.name);
        EXPECT_EQ(cookie->value, c.expected.value);
        EXPECT_EQ(cookie->domain, c.expected.domain);
        EXPECT_EQ(cookie->path, c.expected.path);
        EXPECT_EQ(cookie->expires, c.expected.expires);
        EXPECT_EQ(cookie->secure, c.expected.secure);
        EXPECT_EQ(cookie->httpOnly, c.expected.httpOnly);
    }
}

TEST(SetCookieParsing, RefusalsSayWhatAndWhy) {
    const auto now = Clock::now();
    struct Case {
        std::string header;
        const char* host;
        bool https;
        const char* name;  // the refusal names the cookie when it has one
        const char* why;   // part of the reason
    };
    // "ail.zorvel.test" ends the host's text but does not start at a dot, so it does not cover it;
    // the tail of an address is refused likewise. A "__Host-" name needs Secure, Path=/ and no
    // Domain, and both prefixes are recognised in any letter case. A line refused for its
    // name=value part reports an empty name, even where a "Q" could be seen. The "x" case is one
    // byte over: 1 + 4096.
    const Case cases[] = {
        {"", "mail.zorvel.test", true, "", "no name=value pair"},
        {"no equals sign", "mail.zorvel.test", true, "", "no name=value pair"},
        {"  ; Path=/", "mail.zorvel.test", true, "", "no name=value pair"},
        {"=value-without-name", "mail.zorvel.test", true, "", "no name"},
        {"Q=a\001b", "mail.zorvel.test", true, "", "control characters"},
        {"Q=line\nbreak", "mail.zorvel.test", true, "", "control characters"},
        {"Q=" + std::string(4096, 'x'), "mail.zorvel.test", true, "", "longer than 4096"},
        {"Q=1; Domain=other.test", "mail.zorvel.test", true, "Q", "does not cover"},
        {"Q=1; Domain=ail.zorvel.test", "mail.zorvel.test", true, "Q", "does not cover"},
        {"Q=1; Domain=deeper.mail.zorvel.test", "mail.zorvel.test", true, "Q", "does not cover"},
        {"Q=1; Domain=test", "mail.zorvel.test", true, "Q", "public suffix"},
        {"Q=1; Domain=co.uk", "mail.example.co.uk", true, "Q", "public suffix"},
        {"Q=1; Domain=.com", "www.example.com", true, "Q", "public suffix"},
        {"Q=1; Domain=0.1", "192.168.0.1", false, "Q", "not the address"},
        {"Q=1; Domain=168.0.1", "192.168.0.1", false, "Q", "not the address"},
        {"Q=1; Domain=1", "::1", false, "Q", "not the address"},
        {"Q=1; Secure", "mail.zorvel.test", false, "Q", "Secure but came over plain http"},
        {"__Secure-q=1", "mail.zorvel.test", true, "__Secure-q", "__Secure-"},
        {"__SECURE-q=1", "mail.zorvel.test", true, "__SECURE-q", "__Secure-"},
        {"__Host-q=1; Path=/", "mail.zorvel.test", true, "__Host-q", "__Host-"},
        {"__Host-q=1; Secure", "mail.zorvel.test", true, "__Host-q", "__Host-"},
        {"__Host-q=1; Secure; Path=/x", "mail.zorvel.test", true, "__Host-q", "__Host-"},
        {"__Host-q=1; Secure; Path=/; Domain=mail.zorvel.test", "mail.zorvel.test", true, "__Host-q",
         "__Host-"},
        {"__host-q=1; Secure; Path=/; Domain=zorvel.test", "mail.zorvel.test", true, "__host-q", "__Host-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.substr(0, 80) + " from " + c.host);
        const auto cookie = parseSetCookie(c.header, c.host, "/", c.https, now);
        // Here a parsed cookie is the failure, and it has no error to read, so the case ends.
        if (cookie) {
            ADD_FAILURE() << "accepted";
            continue;
        }
        EXPECT_EQ(cookie.error().name, c.name);
        // Only a fragment is looked for, so the wording around it may change without breaking the
        // test.
        EXPECT_NE(cookie.error().reason.find(c.why), std::string::npos) << cookie.error().reason;
    }
}

// Gives each test an empty store of its own and counts that store's notifications.
class CookieStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Passing &storage_ as the sender limits the count to this store, so changes to others
        // such as the shared one are left out. The callback holds this, so it has to be removed
        // before the fixture goes away.
        token_ = NotificationCenter::defaultCenter().addObserver(
            kCookiesChangedNotification, &storage_, [this](const Notification&) { ++notifications_; });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token_);
        // The virtual clock would otherwise stay on for the tests that follow in the same process.
        dispatch::Clock::useReal();
    }

    // Turns cookies into "name=value" strings in the order given, so comparing the lists checks
    // the order as well.
    static std::vector<std::string> names(const std::vector<Cookie>& cookies) {
        std::vector<std::string> out;
        for (const auto& c : cookies) out.push_back(c.name + "=" + c.value);
        return out;
    }

    CookieStorage storage_;
    NotificationCenter::Token token_ = 0;
    // Atomic because the concurrency test changes the store from several threads.
    std::atomic<int> notifications_{0};
};

TEST_F(CookieStorageTest, SetReplacesTheSameNameDomainAndPath) {
    // Name, domain and path together are the key. Only the second call repeats a key, so five
    // calls leave four cookies, and ".zorvel.test" and "mail.zorvel.test" stay apart.
    storage_.setCookie(makeCookie("Q", "1", ".zorvel.test", "/"));
    storage_.setCookie(makeCookie("Q", "2", ".zorvel.test", "/"));
    storage_.setCookie(makeCookie("Q", "3", ".zorvel.test", "/mail"));
    storage_.setCookie(makeCookie("Q", "4", "mail.zorvel.test", "/"));
    storage_.setCookie(makeCookie("T", "5", ".zorvel.test", "/"));
    EXPECT_EQ(names(storage_.cookies()), (std::vector<std::string>{"Q=2", "Q=3", "Q=4", "T=5"}));
    // Replacing a cookie with another value is a change too, so all five calls are announced.
    EXPECT_EQ(notifications_, 5);

    // Deleting goes by the key alone; the different value does not matter.
    storage_.deleteCookie(makeCookie("Q", "ignored", ".zorvel.test", "/mail"));
    EXPECT_EQ(names(storage_.cookies()), (std::vector<std::string>{"Q=2", "Q=4", "T=5"}));
    EXPECT_EQ(notifications_, 6);
}

TEST_F(CookieStorageTest, OnlyRealChangesAreAnnounced) {
    // The silence on an unchanged set also matters to observers that put cookies back: setting
    // what is already there does not call them again.
    const Cookie q = makeCookie("Q", "1", ".zorvel.test", "/");
    storage_.setCookie(q);
    storage_.setCookie(q);                                                 // same again
    storage_.deleteCookie(makeCookie("absent", "", ".zorvel.test", "/"));  // nothing to delete
    EXPECT_EQ(notifications_, 1);
}

TEST_F(CookieStorageTest, CookiesForURLMatchDomainPathSchemeAndExpiry) {
    // Virtual time lets the 60-second cookie expire without waiting. The switch comes before now
    // is read, so that the expiry and the store use the same clock.
    dispatch::Clock::useVirtual();
    const auto now = dispatch::Clock::wallNow();
    storage_.setCookie(makeCookie("parent", "1", ".zorvel.test", "/"));
    storage_.setCookie(makeCookie("hostOnly", "2", "mail.zorvel.test", "/"));
    storage_.setCookie(makeCookie("deepPath", "3", ".zorvel.test", "/hg/controller"));
    storage_.setCookie(makeCookie("secure", "4", ".zorvel.test", "/", std::nullopt, true));
    storage_.setCookie(makeCookie("shortLived", "5", ".zorvel.test", "/", now + seconds(60)));
    storage_.setCookie(makeCookie("foreign", "6", ".other.test", "/"));
    // An address is no domain: a cookie "for" 0.1 reaches no address at all.
    storage_.setCookie(makeCookie("addressSuffix", "7", ".0.1", "/"));
    storage_.setCookie(makeCookie("address", "8", "192.168.0.1", "/"));

    struct Case {
        const char* url;
        std::vector<std::string> expected;
    };
    // Longer paths come first, then the order of setting, which is why deepPath leads though it
    // was set third. Paths and domains match only at a boundary: /hg/controllerX is not under
    // /hg/controller, and evilzorvel.test is not under zorvel.test. The host is compared without
    // regard to case, and a string that is no URL gets no cookies.
    const Case cases[] = {
        {"https://mail.zorvel.test/hg/controller/controller.php?x=1",
         {"deepPath=3", "parent=1", "hostOnly=2", "secure=4", "shortLived=5"}},
        {"https://MAIL.Zorvel.test/", {"parent=1", "hostOnly=2", "secure=4", "shortLived=5"}},
        {"http://mail.zorvel.test/", {"parent=1", "hostOnly=2", "shortLived=5"}},
        {"https://login.zorvel.test/hg/controllerX", {"parent=1", "secure=4", "shortLived=5"}},
        {"https://zorvel.test/", {"parent=1", "secure=4", "shortLived=5"}},
        {"https://evilzorvel.test/", {}},
        {"https://zorvel.test.evil.test/", {}},
        {"http://10.0.0.1/", {}},
        {"http://192.168.0.1/", {"address=8"}},
        {"not a url", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(storage_.cookiesForURL(c.url)), c.expected) << c.url;
    EXPECT_EQ(storage_.cookieHeaderForURL("http://mail.zorvel.test/"), "parent=1; hostOnly=2; shortLived=5");

    // One second past the expiry of shortLived.
    dispatch::Clock::advance(seconds(61));
    EXPECT_EQ(names(storage_.cookiesForURL("http://mail.zorvel.test/")),
              (std::vector<std::string>{"parent=1", "hostOnly=2"}));
    // Eight were set, and the expired one is gone from the full list too, not just from the URL's.
    EXPECT_EQ(storage_.cookies().size(), 7u);
}

TEST_F(CookieStorageTest, AnAddressSetsCookiesForItselfOnly) {
    // "wide" is refused because 0.1 is only the tail of the address. The other two are kept for
    // exactly this host.
    storage_.setCookiesFromHeaders({"wide=1; Domain=0.1", "own=2; Domain=192.168.0.1", "plain=3"},
                                   "http://192.168.0.1/");
    EXPECT_EQ(names(storage_.cookiesForURL("http://192.168.0.1/")),
              (std::vector<std::string>{"own=2", "plain=3"}));
    EXPECT_TRUE(storage_.cookiesForURL("http://10.0.0.1/").empty());
    // This host ends in the address after a dot, which would match if an address were treated as a
    // domain.
    EXPECT_TRUE(storage_.cookiesForURL("http://1.192.168.0.1/").empty());
}

TEST_F(CookieStorageTest, AnExpiredSetCookieDeletesTheStoredOne) {
    storage_.setCookiesFromHeaders({"Q=1; Path=/"}, "https://mail.zorvel.test/");
    ASSERT_EQ(storage_.cookies().size(), 1u);
    // Same name, host and path as the stored cookie, so the past expiry hits that one. Its new
    // value is not kept.
    storage_.setCookiesFromHeaders({"Q=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT"},
                                   "https://mail.zorvel.test/");
    EXPECT_TRUE(storage_.cookies().empty());
    // One for the setting and one for the deletion.
    EXPECT_EQ(notifications_, 2);
}

TEST_F(CookieStorageTest, RefusedSetCookieLinesAreLoggedWithWhatAndWhyButNoValue) {
    // Has to exist before the headers are handled, or their log lines would be missed.
    test::LogCapture log;
    storage_.setCookiesFromHeaders({"no-equals-secretvalue1", "Q=secretvalue2; Domain=other.test",
                                    "S=secretvalue3; Secure", "T=kept; Path=/"},
                                   "http://mail.zorvel.test/");
    EXPECT_EQ(names(storage_.cookies()), std::vector<std::string>{"T=kept"});
    // Only "T" gets in; the three refused lines change nothing and are not announced.
    EXPECT_EQ(notifications_, 1);
    const auto text = log.text();
    for (const char* line : {
             "Refused a Set-Cookie header from mail.zorvel.test: it has no name=value pair",
             "Refused the cookie \"Q\" from mail.zorvel.test: its Domain does not cover the host that sent "
             "it",
             "Refused the cookie \"S\" from mail.zorvel.test: it is Secure but came over plain http",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The three refused values share this stem, so one search covers them all, including the line
    // without an equals sign, whose whole text could be a secret.
    EXPECT_EQ(text.find("secretvalue"), std::string::npos) << text;
}

// A site here is a registrable domain: the cookies of a.example.co.uk and
// b.example.co.uk count together, those of other.co.uk apart.
TEST_F(CookieStorageTest, EachSiteKeepsItsMostRecentlyUsedCookiesUpToTheCap) {
    // "used" has the path /used, so the request for / just below sends only "early" and leaves
    // "used" as the least recently used.
    storage_.setCookiesFromHeaders(
        {"early=1; Domain=example.co.uk", "used=2; Domain=example.co.uk; Path=/used"},
        "https://a.example.co.uk/");
    storage_.setCookiesFromHeaders({"neighbour=1"}, "https://other.co.uk/");
    // Sending "early" makes it more recently used than "used", set after it.
    ASSERT_EQ(names(storage_.cookiesForURL("https://b.example.co.uk/")), std::vector<std::string>{"early=1"});

    // One reply sets far more than the cap, as a hostile or broken server can.
    std::vector<std::string> flood;
    // All passed in one call, so the cap has to hold within a single batch as well as between
    // calls.
    for (std::size_t i = 0; i < 20'000; ++i) flood.push_back(numbered("f", i) + "=x");
    storage_.setCookiesFromHeaders(flood, "https://b.example.co.uk/");

    const auto all = storage_.cookies();
    // The flooded site is at its cap, and the extra one is the neighbour's.
    EXPECT_EQ(all.size(), kMaxCookiesPerSite + 1);
    std::set<std::string> kept;
    for (const auto& c : all) kept.insert(c.name);
    EXPECT_TRUE(kept.count("neighbour")) << "another site's cookies are not touched";
    EXPECT_FALSE(kept.count("early")) << "used before the flood, so older than every flooded cookie";
    EXPECT_FALSE(kept.count("used"));
    EXPECT_TRUE(kept.count("f19999"));
    EXPECT_FALSE(kept.count("f0"));
    // Later lines of one reply count as more recent, so the survivors are the last
    // kMaxCookiesPerSite of the 20,000. This is the first of them, and the one before it is the
    // last to go.
    EXPECT_TRUE(kept.count(numbered("f", 20'000 - kMaxCookiesPerSite)));
    EXPECT_FALSE(kept.count(numbered("f", 20'000 - kMaxCookiesPerSite - 1)));

    // Below the cap, the least recently used goes before the oldest set.
    storage_.setCookie(makeCookie("lateA", "1", "solo.test"));
    storage_.setCookie(makeCookie("lateB", "1", "solo.test"));
    ASSERT_FALSE(storage_.cookiesForURL("https://solo.test/").empty());  // uses both
    storage_.setCookie(makeCookie("lateA", "1", "solo.test"));           // setting again counts as use
    // Adds one less than the cap. With lateA and lateB that makes one too many, so exactly one
    // cookie must go.
    for (std::size_t i = 0; i + 1 < kMaxCookiesPerSite; ++i)
        storage_.setCookie(makeCookie(numbered("s", i), "1", "solo.test", "/s"));
    // The set is reused, so the names from the flood have to go first.
    kept.clear();
    for (const auto& c : storage_.cookies()) kept.insert(c.name);
    EXPECT_TRUE(kept.count("lateA"));
    EXPECT_FALSE(kept.count("lateB"));
}

// Cookies a page set (the web views' cookies of the maker's domain) make
// room before the client's own, however old those are: a page that sets
// the cap's worth never pushes the session's out. A cookie the client sets
// again is the client's; a page's cookie is the page's until then.
TEST_F(CookieStorageTest, APagesCookiesNeverPushTheClientsOwnOut) {
    // Seven cookies of the client's own, all older than any page cookie that follows.
    const std::vector<std::string> session{"Q", "T", "B", "F", "PH", "AO", "SSL"};
    for (const auto& name : session) storage_.setCookie(makeCookie(name, "s", ".pellam.test"));
    storage_.setCookieFromPage(makeCookie("pageOld", "1", ".pellam.test"));
    storage_.setCookieFromPage(makeCookie("claimed", "1", ".pellam.test"));
    // Setting it again through setCookie moves it from the page to the client, which protects it
    // from the flood.
    storage_.setCookie(makeCookie("claimed", "2", ".pellam.test"));
    for (std::size_t i = 0; i < kMaxCookiesPerSite; ++i)
        storage_.setCookieFromPage(makeCookie(numbered("p", i), "x", "www.pellam.test"));

    std::set<std::string> kept;
    for (const auto& c : storage_.cookies()) kept.insert(c.name);
    EXPECT_EQ(kept.size(), kMaxCookiesPerSite);
    for (const auto& name : session) EXPECT_TRUE(kept.count(name)) << name << " pushed out";
    EXPECT_TRUE(kept.count("claimed")) << "set again by the client, the client's";
    EXPECT_FALSE(kept.count("pageOld"));
    EXPECT_TRUE(kept.count(numbered("p", kMaxCookiesPerSite - 1)));
    // Nine pushed out: the old page's, then the first eight of the flood.
    EXPECT_FALSE(kept.count(numbered("p", 7))) << "the pages' least recently used go first";
    EXPECT_TRUE(kept.count(numbered("p", 8)));
    // With none of the pages' left, the client's own go by use as before.
    for (std::size_t i = 0; i < kMaxCookiesPerSite; ++i)
        storage_.setCookie(makeCookie(numbered("c", i), "x", "www.pellam.test"));
    // Eight client cookies were left beside the pages'. A full cap of new ones pushes out all the
    // pages' cookies first, then those eight older ones, Q among them.
    kept.clear();
    for (const auto& c : storage_.cookies()) kept.insert(c.name);
    EXPECT_FALSE(kept.count("Q"));
    EXPECT_EQ(kept.size(), kMaxCookiesPerSite);
}

TEST_F(CookieStorageTest, TheWholeStoreKeepsItsMostRecentlyUsedCookiesUpToTheCap) {
    // Sites of 100 cookies each, every one below its own cap.
    const std::size_t perSite = 100;
    // Goes through the headers of a host like site3.test, so each number is a site of its own.
    auto fill = [&](std::size_t site) {
        std::vector<std::string> values;
        for (std::size_t i = 0; i < perSite; ++i) values.push_back(numbered("c", i) + "=x");
        storage_.setCookiesFromHeaders(values, numbered("https://site", site) + ".test/");
    };
    // Counting is not neutral: asking for a URL's cookies marks them as used and so changes what
    // goes next.
    auto countAt = [&](std::size_t site) {
        return storage_.cookiesForURL(numbered("https://site", site) + ".test/").size();
    };
    // How many such sites fill the store. The division must come out even, or the size check after
    // the loop fails.
    const std::size_t full = kMaxCookies / perSite;
    for (std::size_t site = 0; site < full; ++site) fill(site);
    ASSERT_EQ(storage_.cookies().size(), kMaxCookies);
    ASSERT_EQ(countAt(0), perSite);  // site 0, the first set, is now the most recently used

    // Two more sites bring 200 cookies too many. Site 0 was just used by the count above, so the
    // least recently used are now sites 1 and 2, and they go whole.
    fill(full);
    fill(full + 1);
    EXPECT_EQ(storage_.cookies().size(), kMaxCookies);
    EXPECT_EQ(countAt(1), 0u);
    EXPECT_EQ(countAt(2), 0u);
    EXPECT_EQ(countAt(3), perSite);
    EXPECT_EQ(countAt(0), perSite);
    EXPECT_EQ(countAt(full + 1), perSite);
}

TEST_F(CookieStorageTest, AnObserverMaySetACookieBack) {
    // The session puts its cookies back when something removes them; the
    // store must take that from inside its own notification.
    const Cookie q = makeCookie("Q", "session", ".zorvel.test", "/");
    // Set before the second observer is added, so this change is not in upkeep.
    storage_.setCookie(q);
    int upkeep = 0;
    // The callback refers to the local upkeep and q, so it must be removed before the test
    // returns.
    const auto token = NotificationCenter::defaultCenter().addObserver(
        kCookiesChangedNotification, &storage_, [&](const Notification&) {
            ++upkeep;
            // The check ends the recursion: the setting back posts again, and that second call
            // finds the cookie there and does nothing.
            if (storage_.cookiesForURL("https://mail.zorvel.test/").empty()) storage_.setCookie(q);
        });
    // The callback enters the store again from within this call. A store that held a plain mutex
    // while posting would lock itself up here.
    storage_.deleteCookie(q);
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(names(storage_.cookies()), std::vector<std::string>{"Q=session"});
    EXPECT_EQ(upkeep, 2);  // the deletion, then the setting back, which finds the cookie in place
}

TEST_F(CookieStorageTest, ConcurrentChangesAndReadsKeepTheStoreWhole) {
    constexpr std::size_t kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Each thread has a cookie name of its own, so the threads compete for the store
                // but not for one cookie, and the final contents can be predicted.
                const Cookie c = makeCookie(numbered("c", t), std::to_string(i), ".zorvel.test", "/");
                storage_.setCookie(c);
                (void)storage_.cookiesForURL("https://mail.zorvel.test/");
                // Deletes in rounds 0, 3, 6 and so on, 100 of the 300, so the store keeps growing
                // and shrinking while others read it.
                if (i % 3 == 0) storage_.deleteCookie(c);
            }
            // Whatever the rounds left behind, each thread ends with its cookie present and set to
            // "last".
            storage_.setCookie(makeCookie(numbered("c", t), "last", ".zorvel.test", "/"));
        });
    }
    for (auto& t : threads) t.join();
    const auto all = storage_.cookies();
    // One cookie per thread; a lost or doubled entry would change the count.
    ASSERT_EQ(all.size(), kThreads);
    for (const auto& c : all) EXPECT_EQ(c.value, "last");
}

TEST(CookieStorage, TheSharedStorageIsOne) {
    // Compares addresses, so two equal but separate stores would fail.
    EXPECT_EQ(&CookieStorage::sharedStorage(), &CookieStorage::sharedStorage());
}

}  // namespace
}  // namespace pellam::net
