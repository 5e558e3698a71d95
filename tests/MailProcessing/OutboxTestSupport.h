// The engine against the loopback service, in the engine store fixture: an
// account record with its system folders (made in a private context of the
// test's own), the session's cookies in the cookie jar (downloads go through
// it), and the service hosts with the resolve entries that thumbnail links
// need.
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
#include "support/EngineStore.h"

namespace pellam::test {

class OutboxServiceTest : public EngineStoreTest {
  protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        std::ofstream(AppHome::root() / net::kServiceHostsFileName)
            << service_->clientConfiguration().servicesJson().dump();
        net::ServiceHosts::reload();
        stack_ = store().stack();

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
        stack_.reset();
        EngineStoreTest::TearDown();
        // The jar outlives the test: its cookies go once nothing can send them.
        for (const auto& cookie : jarCookies_) net::CookieStorage::sharedStorage().deleteCookie(cookie);
    }

    // A private context of the test's own, never the engine's.
    ContextPtr backgroundContext() { return freshContext(); }

    // Where the service serves an attachment it holds.
    struct ServiceAttachment {
        std::string downloadUri;   // the path the record keeps
        std::string thumbnailUrl;  // the link the service hands out (pictures only)
    };
    // A message from Sam to the user with one attachment, delivered to the
    // service's Inbox.
    ServiceAttachment deliverServiceAttachment(const std::string& name, const std::string& type,
                                               const std::string& subtype, std::string data) {
        return service_->withService([&](testservice::MailService& s) {
            testservice::Message m;
            m.from = {"sam@pellam.test", "Sam"};
            m.to = {{kEmail, "Alex"}};
            m.subject = "Attached";
            m.attachments.push_back({"", "", name, type, subtype, std::move(data)});
            auto& folder = *s.mailbox().account(kEmail)->folder("Inbox");
            const auto& delivered = s.mailbox().deliver(folder, std::move(m)).attachments[0];
            return ServiceAttachment{s.downloadUri(delivered),
                                     type == "image" ? s.thumbnailUrl(delivered) : std::string()};
        });
    }

    std::shared_ptr<ZPStoreStack> stack_;
    ContextPtr context_;
    std::shared_ptr<ZPAccount> account_;
    store::ObjectID accountID_;
    std::vector<net::Cookie> jarCookies_;
};

}  // namespace pellam::test
