// The account's service contacts across users: what one user's sync brings
// must never reach the next user who signs in on the same device, not even
// a sync of the last user that answers after the sign-out.
#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactRepository.h"
#include "Mailbox.h"
#include "ZorvelSidebar/ZorvelSidebar.h"
#include "app/ZPAppDelegate.h"
#include "e2e/AppScenario.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;
using testservice::Fault;

constexpr const char* kNextEmail = "blake@pellam.test";
constexpr const char* kNextPassword = "blake-secret";

nlohmann::json oneContact(const std::string& name, const std::string& address) {
    return nlohmann::json::array(
        {{{"displayname", name}, {"id", 1}, {"fields", {{{"type", "email"}, {"value", address}}}}}});
}

class AppContactSyncTest : public AppScenarioTest {
  protected:
    void SetUp() override {
        AppScenarioTest::SetUp();
        // As in a new process.
        ZPContactRepository::sharedInstance().clear();
        service_->withMailbox([](testservice::Mailbox& mailbox) {
            mailbox.account(kEmail)->contacts = oneContact("Dana Lastuser", "dana@pellam.test");
            mailbox.addAccount(kNextEmail, kNextPassword).contacts =
                oneContact("Finn Nextuser", "finn@pellam.test");
            return 0;
        });
    }

    // The name a lozenge of the address gets once the contacts are built
    // from what the repository holds now.
    static std::optional<std::string> nameOf(const std::string& address) {
        auto& repository = ZPContactRepository::sharedInstance();
        repository.snapshot();
        return repository.existingContactNameWithEmailID(address);
    }
};

TEST_F(AppContactSyncTest, TheNextUserSeesNoneOfTheLastUsersContactsEvenFromALateSync) {
    ASSERT_NO_FATAL_FAILURE(startAndSignIn());
    ASSERT_TRUE(waitUntil([] { return nameOf("dana@pellam.test").has_value(); }))
        << "the user's service contacts never came";
    EXPECT_EQ(nameOf("dana@pellam.test"), std::optional<std::string>("Dana Lastuser"));

    // A sync of this user is under way when they sign out; it answers later.
    const auto syncs = service_->requestCount("SyncContacts");
    service_->injectFault("SyncContacts", Fault::held());
    ZPContactRepository::sharedInstance().addressBookObserverDidObserveChanges();
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("SyncContacts") > syncs; }));
    delegate_->zorvelSidebarLogoutTapped(sidebar::ZorvelSidebar::sharedManager());
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr && !delegate_->currentAccount(); }))
        << "no sign-in screen after the sign-out";
    EXPECT_FALSE(nameOf("dana@pellam.test")) << "the signed-out user's contact is still known";
    service_->releaseHeld();
    ASSERT_TRUE(service_->waitUntilServed("SyncContacts", 30s));
    settleEngine();
    driver_->drain();
    EXPECT_FALSE(nameOf("dana@pellam.test")) << "a late sync brought the signed-out user's contact back";

    // The next user signs in on the same device and gets their own.
    service_->clearFaults();
    ASSERT_TRUE(signIn(kNextEmail, kNextPassword));
    ASSERT_TRUE(waitUntil([&] { return delegate_->currentAccount() && !presented(); }))
        << "the next user's main screens did not come";
    ASSERT_TRUE(waitUntil([] { return nameOf("finn@pellam.test").has_value(); }))
        << "the next user's service contacts never came";
    settleEngine();
    EXPECT_FALSE(nameOf("dana@pellam.test")) << "the next user sees the last user's contact";
    const auto held = ZPContactRepository::sharedInstance().zorvelContacts();
    ASSERT_EQ(held->contacts.size(), 1u);
    EXPECT_EQ(held->contacts.front()->compositeName(), "Finn Nextuser");
}

}  // namespace
}  // namespace pellam::test
