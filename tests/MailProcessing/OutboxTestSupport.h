// The engine against the loopback service with a store of its own: the
// service-call fixture plus a store stack in the test's home that the engine
// and the callback creator use, an account record with its system folders,
// the session's cookies in the cookie jar (downloads go through it), and the
// service hosts with the resolve entries that thumbnail links need.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "DataModel/ContextAccess.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "platform/foundation/AppHome.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/ServiceHosts.h"
#include "support/NeritTestSupport.h"

namespace pellam::test {

class OutboxServiceTest : public NeritServiceTest {
  protected:
    void SetUp() override {
        NeritServiceTest::SetUp();
        std::ofstream(AppHome::root() / net::kServiceHostsFileName)
            << service_->clientConfiguration().servicesJson().dump();
        net::ServiceHosts::reload();

        stack_ = std::make_shared<ZPStoreStack>(home_->path() / kStoreFileName, monitor_);
        ZPStoreStack::installSharedStack(stack_);

        auto cookies = sessionCookies();
        for (const char* name : {"Q", "T"}) {
            net::Cookie cookie;
            cookie.name = name;
            cookie.value = std::string(name) == "Q" ? cookies->q : cookies->t;
            cookie.domain = service_->clientConfiguration().cookieDomain;
            net::CookieStorage::sharedStorage().setCookie(cookie);
            jarCookies_.push_back(cookie);
        }

        context_ = backgroundContext();
        context_->performAndWait([&] {
            account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(context_);
            account_->setEmail(kEmail);
            ASSERT_TRUE(account_->zp_insertKnownSystemFolders());
        });
        accountID_ = account_->objectID();
    }

    void TearDown() override {
        for (const auto& cookie : jarCookies_) net::CookieStorage::sharedStorage().deleteCookie(cookie);
        // Let queued engine work finish before its store goes.
        dispatch::PlainLoop::drain();
        ZPStoreStack::resetSharedStack();
        NeritServiceTest::TearDown();
    }

    // A private context of the test's own, never the engine's.
    ContextPtr backgroundContext() {
        return stack_->zorvel_createManagedObjectContextWithConcurrencyType(
            store::ConcurrencyType::PrivateQueue);
    }

    // Runs `f` inside a fresh context (so it sees what the store holds now).
    template <typename F>
    auto inFreshContext(F&& f) {
        auto context = backgroundContext();
        using R = decltype(f(context));
        if constexpr (std::is_void_v<R>) {
            context->performAndWait([&] { f(context); });
        } else {
            R result{};
            context->performAndWait([&] { result = f(context); });
            return result;
        }
    }

    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
    ContextPtr context_;
    std::shared_ptr<ZPAccount> account_;
    store::ObjectID accountID_;
    std::vector<net::Cookie> jarCookies_;
};

}  // namespace pellam::test
