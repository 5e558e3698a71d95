/*
 * Checks how the service hosts are put together from built-in defaults and an optional JSON file
 * in the application's home. Some tests hand JSON straight to withOverrides, which gives either a
 * complete new set or an error. The others write the file and read it back through load and
 * current, where an unusable file must lead to the defaults and not to a failure. These tests need
 * a TempHome in place before they write, since the file goes wherever AppHome::root points at that
 * moment.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/AppHome.h"
#include "platform/net/ServiceHosts.h"
#include "support/TempHome.h"

namespace pellam::net {
namespace {

using nlohmann::json;

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before a test reads it. Opening it truncates, so a second call replaces the first text.
void writeOverride(const std::string& text) {
    std::ofstream(AppHome::root() / kServiceHostsFileName) << text;
}

TEST(ServiceHosts, TheBuiltInFileNamesEveryHost) {
    // The loop below takes pointers to the members of this object, so it must be a named local
    // that outlives them.
    const auto d = ServiceHosts::defaults();
    for (const auto* host :
         {&d.mailWebHost, &d.signInHost, &d.reportHost, &d.queryServiceHost, &d.queryServiceStagingHost,
          &d.queryServiceNightlyHost, &d.vendorEventHost, &d.storageServiceHost, &d.updateFeedURL})
        EXPECT_FALSE(host->empty());
    // The session's cookies must reach both the sign-in and the mail web host.
    ASSERT_TRUE(d.cookieDomain.starts_with("."));
    // The domain begins with a dot, so a match at the end falls on a label boundary: with
    // ".example.test", "mail.example.test" fits and "badexample.test" does not.
    EXPECT_TRUE(d.mailWebHost.ends_with(d.cookieDomain));
    EXPECT_TRUE(d.signInHost.ends_with(d.cookieDomain));
    EXPECT_TRUE(d.extraCAFile.empty());
    EXPECT_TRUE(d.resolve.empty());
    EXPECT_TRUE(d.connectTo.empty());
}

TEST(ServiceHosts, OverridesReplaceOnlyWhatTheyName) {
    const auto base = ServiceHosts::defaults();
    auto result = ServiceHosts::withOverrides(
        base,
        json{{"mailWebHost", "mail.local.test"}, {"connectTo", {"mail.local.test:443:127.0.0.1:4443"}}});
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result->mailWebHost, "mail.local.test");
    EXPECT_EQ(result->mailWebBaseURL(), "https://mail.local.test");
    EXPECT_EQ(result->connectTo, std::vector<std::string>{"mail.local.test:443:127.0.0.1:4443"});
    EXPECT_EQ(result->signInHost, base.signInHost);
    EXPECT_EQ(result->reportHost, base.reportHost);
    // An override without requestTimeoutMs leaves the cap unset, which is different from a cap of
    // zero; zero is refused in the next test.
    EXPECT_FALSE(result->requestTimeoutCap);

    // The sidebar's content host ships empty (its own configuration names
    // it); an override points it elsewhere.
    EXPECT_TRUE(base.contentQueryHost.empty());
    auto content = ServiceHosts::withOverrides(base, json{{"contentQueryHost", "zql.local.test"}});
    ASSERT_TRUE(content) << content.error().description;
    EXPECT_EQ(content->contentQueryHost, "zql.local.test");

    auto capped = ServiceHosts::withOverrides(base, json{{"requestTimeoutMs", 1500}});
    ASSERT_TRUE(capped) << capped.error().description;
    EXPECT_EQ(capped->requestTimeoutCap, std::chrono::milliseconds(1500));
}

TEST(ServiceHosts, BadOverridesAreRefusedWhole) {
    // Besides wrong types, the list has hosts that would change the URL built around them through
    // a path, a query or an "@". The last case pairs a valid host with a misspelled key: the good
    // half must not be applied alone.
    const json cases[] = {
        json::array(),
        json{{"mailWebHost", 5}},
        json{{"mailWebHost", "evil.test/path?x="}},
        json{{"requestTimeoutMs", 0}},
        json{{"requestTimeoutMs", -5}},
        json{{"requestTimeoutMs", 1.5}},
        json{{"requestTimeoutMs", "1000"}},
        json{{"signInHost", "a.test@b.test"}},
        json{{"contentQueryHost", "zql.test/v1?q="}},
        json{{"signInHost", ""}},
        json{{"resolve", "not-a-list"}},
        json{{"resolve", {1}}},
        json{{"extraCAFile", "a\nb"}},
        json{{"mailWebHost", "mail.local.test"}, {"mailWebHots", "typo.test"}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ServiceHosts::withOverrides(ServiceHosts::defaults(), c)) << c.dump();
}

TEST(ServiceHosts, TheHomesFileOverridesAndBrokenFilesFallBack) {
    struct Case {
        const char* what;
        // nullopt writes no file at all, which is a different case from a file with unusable text.
        std::optional<std::string> file;
        std::string expectedMailHost;
    };
    const auto builtIn = ServiceHosts::defaults().mailWebHost;
    const Case cases[] = {
        {"no file", std::nullopt, builtIn},
        {"valid file", R"({"mailWebHost": "mail.local.test"})", "mail.local.test"},
        {"not JSON", "{ mailWebHost: ", builtIn},
        {"refused value", R"({"mailWebHost": "a b"})", builtIn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh home for each case keeps the file of one from answering for the next.
        test::TempHome home;
        if (c.file) writeOverride(*c.file);
        EXPECT_EQ(ServiceHosts::load().mailWebHost, c.expectedMailHost);
        EXPECT_EQ(ServiceHosts::current().mailWebHost, c.expectedMailHost);
    }
}

TEST(ServiceHosts, CurrentFollowsTheHomeAndReloads) {
    test::TempHome home;
    writeOverride(R"({"mailWebHost": "one.local.test"})");
    EXPECT_EQ(ServiceHosts::current().mailWebHost, "one.local.test");
    writeOverride(R"({"mailWebHost": "two.local.test"})");
    // The file was already read through current, so its new text is asked for explicitly before
    // the second check.
    ServiceHosts::reload();
    EXPECT_EQ(ServiceHosts::current().mailWebHost, "two.local.test");
    {
        // The inner home has no file. Without a call to reload, current must notice that the home
        // has changed and give the defaults instead of the outer home's "two.local.test".
        test::TempHome other;
        EXPECT_EQ(ServiceHosts::current().mailWebHost, ServiceHosts::defaults().mailWebHost);
    }
}

}  // namespace
}  // namespace pellam::net
