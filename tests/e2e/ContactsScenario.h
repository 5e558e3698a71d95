// The e2e contacts tests' common ground: the account's service contacts
// (Uma Single with one address, Tess Triple with three), the compose screen
// shown, and the address pickers as the user answers them (a popover of
// addresses on a tablet, a sheet on a phone).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Contacts/ZPContactEndpointPickerPopover.h"
#include "Contacts/ZPContactRepository.h"
#include "Mailbox.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "e2e/AppScenario.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableViewCell.h"

namespace pellam::test {

// A service contact as the service spells it.
inline nlohmann::json serviceContact(int id, const std::string& name,
                                     const std::vector<std::string>& addresses) {
    nlohmann::json fields = nlohmann::json::array();
    for (const auto& address : addresses) fields.push_back({{"type", "email"}, {"value", address}});
    return {{"displayname", name}, {"id", id}, {"fields", fields}};
}

class AppContactsScenarioTest : public AppScenarioTest,
                                public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    void SetUp() override {
        AppScenarioTest::SetUp();
        // As in a new process.
        ZPContactRepository::sharedInstance().clear();
        service_->withMailbox([](testservice::Mailbox& mailbox) {
            mailbox.account(kEmail)->contacts = nlohmann::json::array(
                {serviceContact(1, "Uma Single", {"uma@pellam.test"}),
                 serviceContact(2, "Tess Triple",
                                {"tess@pellam.test", "tess.work@example.test", "t@example.test"})});
            return 0;
        });
    }

    bool pad() const { return GetParam() == ui::UserInterfaceIdiom::Pad; }

    // The sign-in's sync has handed the account's contacts over. They are
    // asked for beside the Inbox's first check, and share the network and
    // the processors with it: on a machine running many windows at once
    // that can take longer than the usual 30 s.
    ::testing::AssertionResult waitForServiceContacts() {
        if (waitUntil(
                [] {
                    return ZPContactRepository::sharedInstance()
                        .existingContactNameWithEmailID("tess@pellam.test")
                        .has_value();
                },
                std::chrono::seconds(60)))
            return ::testing::AssertionSuccess();
        // Which side stopped: the request, or the hand-over to the repository.
        return ::testing::AssertionFailure()
               << "the service's contacts never came (" << service_->requestCount("SyncContacts")
               << " contact syncs asked for; the repository is "
               << (ZPContactRepository::sharedInstance().isStale() ? "stale" : "fresh") << ")";
    }

    // Picks `address` in the picker that asks: the popover given on a
    // tablet, the sheet on a phone.
    void pickAddress(const std::shared_ptr<ZPContactEndpointPickerPopover>& popover,
                     const std::string& address) {
        if (pad()) {
            ASSERT_TRUE(popover && popover->isPopoverVisible()) << "no popover of addresses";
            ui::TableViewCell* choice = nullptr;
            for (int i = 0; i < popover->tableview().numberOfRowsInSection(0); ++i)
                if (auto* shown = popover->tableview().cellForRowAtIndexPath({0, i});
                    shown && shown->textLabel().text() == address)
                    choice = shown;
            ASSERT_TRUE(choice) << "the popover does not offer " << address;
            driver_->tap(*choice);
        } else {
            ASSERT_TRUE(waitUntil([] { return !ui::ActionSheet::visibleActionSheets().empty(); }))
                << "no sheet of addresses";
            driver_->advance(1);
            ASSERT_TRUE(tapText(address)) << "the sheet does not offer " << address;
        }
    }
};

}  // namespace pellam::test
