// What a user does in a day, against the loopback services: each scenario
// starts from a fresh application home, and after each step the local store
// is held up against the service's mailbox.
#include <gtest/gtest.h>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "e2e/EngineHarness.h"
#include "platform/net/CookieStorage.h"

namespace pellam::e2e {
namespace {

class Scenario : public EngineHarness {
  protected:
    std::optional<std::string> jarCookie(const std::string& name) {
        for (const auto& c : net::CookieStorage::sharedStorage().cookies())
            if (c.name == name) return c.value;
        return std::nullopt;
    }
    testservice::Session lastServiceSession() {
        return service_->withService([](testservice::MailService& s) { return s.sessions().back(); });
    }
};

TEST_F(Scenario, SignInKeepsTheSessionAndMakesTheAccountWithItsFolders) {
    EXPECT_FALSE(signIn(kUser, "not the password"));
    EXPECT_FALSE(sessionManager().currentAccount());
    EXPECT_FALSE(account()) << "a refused sign-in made an account record";

    ASSERT_TRUE(signIn());
    const auto session = lastServiceSession();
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
    EXPECT_EQ(mainContext()->count(store::FetchRequest("Account")).value_or(0), 1u);
}

}  // namespace
}  // namespace pellam::e2e
