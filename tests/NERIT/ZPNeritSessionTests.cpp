// The call with the real session manager behind it: cookies from the signed-in
// account, a refresh through the sign-in service, the sign-out when that fails.
#include <gtest/gtest.h>

#include <vector>

#include "NERIT/ZPNeritApiCall.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "session/ZSMAccountInfoRepositoryWithKeychain.h"
#include "session/ZSMSessionManager.h"
#include "support/NeritTestSupport.h"

namespace pellam::nerit {
namespace {

class SignInDelegate : public session::SessionManagerLoginDelegate {
  public:
    void loginDidBegin() override {}
    void loginDidSucceed() override { succeeded = true; }
    void loginDidFailWithError(const session::SessionError&) override { failed = true; }
    bool succeeded = false;
    bool failed = false;
};

class ZPNeritSessionTest : public test::NeritServiceTest {
  protected:
    void SetUp() override {
        NeritServiceTest::SetUp();
        manager_ = session::ZSMSessionManager::createWithAccountInfoRepository(
            std::make_shared<session::ZSMAccountInfoRepositoryWithKeychain>(
                std::make_shared<keychain::InMemoryKeychain>(),
                session::ZSMAccountInfoRepositoryWithKeychain::defaultItemIdentifier()));
        auto delegate = std::make_shared<SignInDelegate>();
        manager_->loginWithDelegate(delegate, kEmail, kPassword);
        ASSERT_TRUE(runMainUntil([&] { return delegate->succeeded || delegate->failed; }));
        ASSERT_TRUE(delegate->succeeded);
        ZPNeritEnvironment::install(ZPNeritEnvironment::forSessionManager(*manager_));
    }
    void TearDown() override {
        ZPNeritEnvironment::reset();
        NeritServiceTest::TearDown();
        manager_.reset();
    }

    std::unique_ptr<session::ZSMSessionManager> manager_;
};

TEST_F(ZPNeritSessionTest, RejectedCookiesAreRefreshedThroughTheSignInServiceUnseen) {
    const auto before = manager_->currentAccount();
    service_->expireCookies(kEmail);
    const auto delivery = invoke("GetUserInfo");
    EXPECT_EQ(delivery.reply["errorCode"], 0) << delivery.reply.dump();
    const auto after = manager_->currentAccount();
    ASSERT_TRUE(after);
    EXPECT_NE(after->qCookie(), before->qCookie());
    const auto requests = service_->requests("GetUserInfo");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.at("cookie"), "Q=" + after->qCookie() + ";T=" + after->tCookie());
}

// A service that retires the earlier cookies at every refresh: calls whose
// cookies were rejected at once share one refresh, so none is resent with a
// pair a later refresh retired, and the user stays signed in.
TEST_F(ZPNeritSessionTest, ManyCallsRejectedAtOnceShareOneRefreshWhenRefreshesRetireCookies) {
    constexpr int kCalls = 20;
    service_->setRules(testservice::ProtocolRules::parse("retire-cookies=yes"));
    const auto cookieRequests = service_->requestCount("pwtoken_login");
    // All of them go out with the expired pair before the first reply.
    service_->injectFault("CheckMail", testservice::Fault::held(kCalls));
    service_->expireCookies(kEmail);

    std::vector<std::shared_ptr<test::DeliveryBox>> boxes;
    for (int i = 0; i < kCalls; ++i) {
        boxes.push_back(test::DeliveryBox::make());
        ZPNeritApiCall::createApiCall()->invokeAction("CheckMail", {{"fid", "Inbox"}},
                                                      boxes.back()->callback());
    }
    ASSERT_TRUE(service_->waitForRequests("CheckMail", kCalls, std::chrono::seconds(20)));
    service_->releaseHeld();

    for (auto& box : boxes) {
        const auto delivery = box->wait();
        ASSERT_TRUE(delivery);
        EXPECT_EQ(delivery->reply["errorCode"], 0) << delivery->reply.dump();
    }
    // Any sign-out would have been asked for on the main queue by now.
    dispatch::drainMainQueue();
    const auto account = manager_->currentAccount();
    ASSERT_TRUE(account) << "signed out while the service was well";
    const auto session =
        service_->withService([](testservice::MailService& s) { return s.sessions().back(); });
    EXPECT_EQ(account->qCookie(), session.q);
    // The first rejection refreshes; the others wait for it or find newer
    // cookies in place.
    EXPECT_EQ(service_->requestCount("pwtoken_login"), cookieRequests + 1);
    const auto resent = service_->requests("CheckMail");
    for (std::size_t i = kCalls; i < resent.size(); ++i)
        EXPECT_EQ(resent[i].headers.at("cookie"), "Q=" + session.q + ";T=" + session.t);
    EXPECT_EQ(resent.size(), 2u * kCalls);
}

TEST_F(ZPNeritSessionTest, FailedRefreshEndsTheSessionAndLaterCallsHaveNoCookies) {
    service_->expireCookies(kEmail);
    service_->revokeTokens(kEmail);
    auto box = test::DeliveryBox::make();
    std::weak_ptr<ZPNeritApiCall> pending;
    {
        auto call = ZPNeritApiCall::createApiCall();
        pending = call;
        call->invokeAction("GetUserInfo", nullptr, box->callback());
    }
    ASSERT_TRUE(runMainUntil([&] { return !manager_->currentAccount() && pending.expired(); }));
    EXPECT_EQ(box->count(), 0);
    EXPECT_EQ(invoke("GetUserInfo").reply["errorString"], kZPNeritMissingCookiesError);
}

}  // namespace
}  // namespace pellam::nerit
