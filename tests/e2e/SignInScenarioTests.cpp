// Signing in as the application does: the session manager over HTTPS to the
// loopback sign-in service, the account kept in the keychain, the cookies in
// the jar, and the account record made with its system folders.
#include <gtest/gtest.h>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "e2e/EngineHarness.h"
#include "platform/net/CookieStorage.h"

namespace pellam::e2e {
namespace {

class SignInScenario : public EngineHarness {
  protected:
    std::optional<std::string> jarCookie(const std::string& name) {
        for (const auto& c : net::CookieStorage::sharedStorage().cookies())
            if (c.name == name) return c.value;
        return std::nullopt;
    }
};

TEST_F(SignInScenario, SignInKeepsTheSessionAndMakesTheAccountWithItsFolders) {
    EXPECT_FALSE(signIn(kUser, "not the password"));
    EXPECT_FALSE(sessionManager().currentAccount());
    EXPECT_FALSE(account()) << "a refused sign-in made an account record";

    ASSERT_TRUE(signIn());
    const auto session =
        service_->withService([](testservice::MailService& s) { return s.sessions().back(); });
    const auto current = sessionManager().currentAccount();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->qCookie(), session.q);
    EXPECT_EQ(jarCookie("Q"), session.q);
    EXPECT_EQ(jarCookie("T"), session.t);
    EXPECT_EQ(keychain_->items().size(), 1u);

    auto record = account();
    ASSERT_TRUE(record);
    for (const char* fid : {"Inbox", "Draft", "Sent", "Trash", "%40B%40Bulk", "zp__Outbox"})
        EXPECT_TRUE(record->zp_folderWithID(fid)) << fid;

    // A second sign-in of the same user keeps the one account record.
    ASSERT_TRUE(signIn());
    auto accounts = mainContext()->count(store::FetchRequest("Account"));
    ASSERT_TRUE(accounts);
    EXPECT_EQ(accounts.value(), 1u);
}

}  // namespace
}  // namespace pellam::e2e
