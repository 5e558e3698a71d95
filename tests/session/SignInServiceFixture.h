// A session fixture with the loopback sign-in service started and the client
// pointed at it. The account's password has a blank, a colon and a non-ASCII
// letter, so that every request shows its form encoding.
#pragma once

#include <memory>
#include <string>

#include "TestService.h"
#include "session/SessionTestSupport.h"

namespace pellam::session::test {

inline const std::string kUser = "alex@pellam.test";
inline const std::string kPassword = "Pw-7f3e b:c/\xc3\xbc!";

class SignInServiceFixture : public SessionFixture {
  protected:
    void SetUp() override {
        SessionFixture::SetUp();
        if (IsSkipped()) return;
        testservice::Options options;
        options.fixtureJson = nlohmann::json{{"accounts", {{{"email", kUser}, {"password", kPassword}}}}};
        service_ = std::make_unique<testservice::TestService>(options);
        service_->start();
        pointClientAt(service_->clientConfiguration().servicesJson());
    }
    void TearDown() override {
        if (service_) service_->stop();
        SessionFixture::TearDown();
    }

    // The service's newest session: the values the client was given.
    testservice::Session lastSession() {
        return service_->withService([](testservice::MailService& s) { return s.sessions().back(); });
    }
    std::size_t sessionCount() {
        return service_->withService([](testservice::MailService& s) { return s.sessions().size(); });
    }

    std::unique_ptr<testservice::TestService> service_;
};

}  // namespace pellam::session::test
