// The double's maker pages over HTTP, and the lock they lift: a locked
// account's right password gets the lock's status until its unlock page is
// solved; the recovery page sends its mail for accounts of the double; the
// browsing page names the cookies it got.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <optional>
#include <string>

#include "TestService.h"

namespace pellam::testservice {
namespace {

using nlohmann::json;

// The text between `before` and the next `after` in `page`.
std::string between(const std::string& page, const std::string& before, const std::string& after) {
    // Without `before` the answer is empty, which the callers compare like any other text. Without
    // `after` the search gives npos, and substr cuts that oversized count down to the rest of the
    // page.
    const auto start = page.find(before);
    if (start == std::string::npos) return {};
    const auto from = start + before.size();
    return page.substr(from, page.find(after, from) - from);
}

// Runs a fresh double for each test and talks to it on two ways: sign-ins go through the service
// object, the maker pages through `pages` over HTTP.
class MakerPagesTest : public ::testing::Test {
  protected:
    // Two accounts cover both ways to be locked: alex starts open, has an alias and is locked by
    // the tests, while kim is locked with 1213 from the start. The two URLs are the redirect
    // targets the tests look for in Location.
    static Options options() {
        Options o;
        o.fixtureJson = json::parse(R"({"accounts": [
            {"email": "alex@pellam.test", "password": "secret", "aliases": ["alex.doe@pellam.test"]},
            {"email": "kim@pellam.test", "password": "pw", "locked": 1213}]})");
        o.mobilePortalUrl = "https://m.maker.test/";
        o.homePageUrl = "https://www.maker.test/";
        return o;
    }
    // The order matters: the client is built from the base URL that the service reports after its
    // start.
    MakerPagesTest() : service(options()) {
        service.start();
        pages = std::make_unique<httplib::Client>(service.clientConfiguration().makerPagesBaseUrl);
    }

    // The sign-in status the token request answers.
    std::string signInStatus(const std::string& login, const std::string& password) {
        // A refusal arrives as an exception whose text holds the status after "sign-in refused: ".
        // The added "\r" gives `between` an end to find even when the status is the last thing in
        // the text, so "sign-in refused: 1213" yields "1213". An exception without that phrase
        // yields an empty string, which equals no status expected here.
        try {
            service.signIn(login, password);
            return "0";
        } catch (const std::runtime_error& e) {
            return between(std::string(e.what()) + "\r", "sign-in refused: ", "\r");
        }
    }
    struct Challenge {
        std::string id, word;
    };
    // Reads the id from the form's hidden field and the word from the bold text of the same page,
    // so the two belong together. The checks are EXPECT, since ASSERT needs a function returning
    // void; a request that fails gives an empty Challenge.
    Challenge fetchChallenge() {
        auto res = pages->Get("/unlock?intl=us&iosapp=1");
        EXPECT_TRUE(res && res->status == 200);
        if (!res) return {};
        return {between(res->body, "name=\"challenge\" value=\"", "\""),
                between(res->body, "<b id=\"challenge\">", "</b>")};
    }
    // The client does not follow redirects by default, so the tests see the 302 and its Location
    // themselves.
    httplib::Result post(const std::string& path, const httplib::Params& form) {
        return pages->Post(path, form);
    }

    // Declared before the client, so it is built first and outlives it.
    TestService service;
    std::unique_ptr<httplib::Client> pages;
};

TEST_F(MakerPagesTest, ALockedAccountSignsInOnlyOnceItsUnlockPageIsSolved) {
    struct Case {
        const char* what;
        std::string email, login, password;
        int lock;  // 0: locked by the fixture
    };
    // The first two cases share one account. That works because each case ends with the account
    // unlocked again, and the next one sets its own lock.
    const Case cases[] = {
        {"1213, by alias", "alex@pellam.test", "alex.doe@pellam.test", "secret", 1213},
        {"1214", "alex@pellam.test", "alex@pellam.test", "secret", 1214},
        {"locked by the fixture", "kim@pellam.test", "kim@pellam.test", "pw", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A zero skips the call and leaves the fixture's lock in place, so the status expected
        // below falls back to kim's 1213.
        if (c.lock) service.lockAccount(c.email, c.lock);
        const std::string status = std::to_string(c.lock ? c.lock : 1213);
        // The lock is set by the main address but met by the login, so the first case shows that
        // an alias runs into the same lock.
        EXPECT_EQ(signInStatus(c.login, c.password), status);
        // A wrong password learns nothing of the lock.
        EXPECT_EQ(signInStatus(c.login, "wrong"), "1212");
        EXPECT_TRUE(service.isLocked(c.email));

        const Challenge challenge = fetchChallenge();
        ASSERT_FALSE(challenge.word.empty());
        auto res =
            post("/unlock", {{"login", c.login}, {"answer", challenge.word}, {"challenge", challenge.id}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 302);
        EXPECT_EQ(res->get_header_value("Location"), "https://m.maker.test/");
        EXPECT_FALSE(service.isLocked(c.email));
        EXPECT_EQ(signInStatus(c.login, c.password), "0");
    }
}

// Only the right word for a challenge the double issued, used once, and an
// account of the double unlock; anything else shows the form again.
TEST_F(MakerPagesTest, AWrongOrReusedAnswerLeavesTheAccountLocked) {
    service.lockAccount("alex@pellam.test", 1213);
    // This challenge is spent with its right word but an unknown login. The form comes back with
    // 200, and the challenge is used up all the same, which the "reused challenge" case below
    // builds on.
    const Challenge used = fetchChallenge();
    ASSERT_EQ(
        post("/unlock", {{"login", "nobody@pellam.test"}, {"answer", used.word}, {"challenge", used.id}})
            ->status,
        200);
    // Fetched after the first was spent and not answered before the loop, so in the "wrong word"
    // case the word is the one thing at fault.
    const Challenge fresh = fetchChallenge();
    struct Case {
        const char* what;
        httplib::Params form;
    };
    const Case cases[] = {
        {"wrong word",
         {{"login", "alex@pellam.test"}, {"answer", fresh.word + "x"}, {"challenge", fresh.id}}},
        {"reused challenge", {{"login", "alex@pellam.test"}, {"answer", used.word}, {"challenge", used.id}}},
        {"unknown challenge", {{"login", "alex@pellam.test"}, {"answer", "abc"}, {"challenge", "feedbeef"}}},
        {"no fields", {}},
    };
    for (const Case& c : cases) {
        auto res = post("/unlock", c.form);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 200) << c.what;
        // Notice and challenge together show that the form came back with a message, not merely
        // some page with status 200.
        EXPECT_NE(res->body.find("id=\"notice\""), std::string::npos) << c.what;
        EXPECT_NE(res->body.find("id=\"challenge\""), std::string::npos) << c.what;
        EXPECT_TRUE(service.isLocked("alex@pellam.test")) << c.what;
    }
}

TEST_F(MakerPagesTest, TheRecoveryPageSendsItsMailForAccountsOfTheDoubleOnly) {
    auto page = pages->Get("/forgot?intl=us");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("href=\"/help\""), std::string::npos);

    // An unknown login gets the page again with 200 and leaves the list of mails empty.
    auto unknown = post("/forgot", {{"login", "nobody@pellam.test"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 200);
    EXPECT_TRUE(service.recoveryMails().empty());

    auto sent = post("/forgot", {{"login", "alex.doe@pellam.test"}});
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 302);
    EXPECT_EQ(sent->get_header_value("Location"), "https://www.maker.test/");
    // The mail is listed under the account's main address although the form named the alias.
    EXPECT_EQ(service.recoveryMails(), std::vector<std::string>{"alex@pellam.test"});
    // Both posts count, including the one that sent no mail.
    EXPECT_EQ(service.requestCount("forgot-send"), 2U);
}

// The browsing page names the cookies it got, sorted, and shows nothing of
// a name that is not a token.
TEST_F(MakerPagesTest, TheBrowsingPageNamesTheCookiesItGot) {
    // A name ends at the first "=", so "Y=v=1&n=2" is the cookie Y however its value goes on. The
    // third case has no blank after the semicolon, and the fourth drops the bad name but keeps the
    // good one after it.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Y=v=1&n=2; T=z", "T Y"},
        {"b=1;a=2", "a b"},
        {"<script>=1; ok=2", "ok"},
    };
    for (const auto& [sent, named] : cases) {
        SCOPED_TRACE(sent);
        httplib::Headers headers;
        // For the empty case no Cookie header is sent at all, rather than an empty one.
        if (*sent) headers.emplace("Cookie", sent);
        auto page = pages->Get("/browse", headers);
        ASSERT_TRUE(page);
        EXPECT_EQ(between(page->body, "<p id=\"cookies\">", "</p>"), named);
        EXPECT_NE(page->body.find("href=\"/help\""), std::string::npos);
        EXPECT_NE(page->body.find("href=\"file:"), std::string::npos);
        EXPECT_NE(page->body.find("href=\"zvmail:"), std::string::npos);
    }
    EXPECT_EQ(service.requestCount("browse"), 4U);
}

}  // namespace
}  // namespace pellam::testservice
