// Every path of the session writes log lines; none of them may carry the
// password, the token, a cookie or the crumb. The log files are read back
// after sign-ins that succeed and fail, refreshes, a restore, the cookie
// upkeep and a sign-out, with every level written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "Common/ZPLoggingManager.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Log.h"
#include "platform/net/CookieStorage.h"
#include "session/SignInServiceFixture.h"

namespace pellam::session::test {
namespace {

using testservice::Fault;

// The test drives one account through the session's successes and failures while collecting every
// secret that comes up, then searches the log files for each. Secrets come from three places: the
// passwords typed, the accounts the manager held, and the sessions the service recorded. The
// search comes last, after both managers are gone and the logger is flushed, so late lines are
// covered too.
class NoSecretInLogs : public SignInServiceFixture {};

TEST_F(NoSecretInLogs, NoLogFileHoldsAPasswordTokenCookieOrCrumb) {
    const auto logFolder = AppHome::logs();
    ZPLoggingManager logging(logFolder);
    logging.setup();
    // Trace is the lowest level, so lines an ordinary run would leave out are searched as well.
    log::logger().set_level(spdlog::level::trace);

    std::set<std::string> secrets = {kPassword, "wrong-Pa55word"};
    auto remember = [&](const std::optional<ZSMAccountInfo>& account) {
        if (!account) return;
        // Empty values are left out, because an empty string is found in any text and would fail
        // the search.
        for (const auto& v : {account->qCookie(), account->tCookie(), account->crumb(), account->token()})
            if (!v.empty()) secrets.insert(v);
        for (const auto& [name, value] : account->exemptionCookies()) secrets.insert(value);
    };
    {
        auto manager = makeManager();
        EXPECT_FALSE(signIn(*manager, kUser, "wrong-Pa55word")->succeeded());
        service_->injectFault("pwtoken_get", Fault::dropConnection(2));
        EXPECT_FALSE(signIn(*manager, kUser, kPassword)->succeeded());
        service_->clearFaults();
        service_->injectFault("pwtoken_login", Fault::errorCode(0));
        EXPECT_FALSE(signIn(*manager, kUser, kPassword)->succeeded());

        ASSERT_TRUE(signIn(*manager, kUser, kPassword)->succeeded());
        remember(manager->currentAccount());
        auto& store = net::CookieStorage::sharedStorage();
        // Deleting the Q cookie makes the session put it back, which the wait below sees. That
        // produces the "Setting Q Cookie back" line looked for at the end.
        for (const auto& cookie : store.cookies())
            if (cookie.name == "Q") store.deleteCookie(cookie);
        ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return storedCookie("Q").has_value(); }, kWait));

        auto refreshed = manager->refreshWithError();
        ASSERT_TRUE(refreshed.ok());
        // Remembered again, since a refresh can bring new values; the earlier ones stay in the
        // set.
        remember(*refreshed);
        service_->injectFault("pwtoken_login", Fault::dropConnection(2));
        EXPECT_FALSE(manager->refreshWithError().ok());
        service_->clearFaults();
        service_->revokeTokens();
        EXPECT_FALSE(manager->refreshWithError().ok());
        LOG_INFO("Account: {}", manager->currentAccount()->description());
    }
    {
        // No sign-in happens here, so the session this manager reports was restored from what the
        // first one stored.
        auto relaunched = makeManager();
        ASSERT_TRUE(relaunched->hasSession());
        EXPECT_TRUE(relaunched->logout().ok());
        EXPECT_FALSE(relaunched->hasSession());
        dispatch::PlainLoop::drain();
    }
    // The service's own record adds values that may never have reached a current account.
    for (const auto& s : service_->withService([](testservice::MailService& m) { return m.sessions(); })) {
        for (const auto& v : {s.token, s.q, s.t, s.crumb}) secrets.insert(v);
    }
    // Lines still in a buffer would be missing from the files read next.
    log::logger().flush();

    std::string logged;
    for (const auto& file : logging.sortedLogFilePaths()) {
        std::ifstream in(file, std::ios::binary);
        logged.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Without this check and the next, empty log files would pass the search.
    ASSERT_NE(logged.find("Sign-in succeeded"), std::string::npos) << "the session's lines reached the files";
    ASSERT_NE(logged.find("Setting Q Cookie back"), std::string::npos);
    for (const auto& secret : secrets) {
        // A very short value could turn up in the log by chance, so the search means something
        // only for longer ones.
        ASSERT_GE(secret.size(), 8u);
        EXPECT_EQ(logged.find(secret), std::string::npos) << "a log file holds a secret";
    }
    spdlog::drop_all();
}

}  // namespace
}  // namespace pellam::session::test
