// The message list on a window with the real engine against the loopback
// service: a signed-in records environment, a list that counts the cells it
// is asked for, and the steps the list's tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordsEnvironment.h"
#include "MailProcessing/TriageTestSupport.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"

namespace pellam::test {

class SignedIn : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    bool pad = false;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
    bool isPadIdiom() override { return pad; }
};

// Counts the cells the table asks for, to tell a change of one row from a
// reload of them all.
class CountingList : public ZPMessageListViewController {
  public:
    int cellsAsked = 0;
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath path) override {
        ++cellsAsked;
        return ZPMessageListViewController::cellForRowAtIndexPath(table, path);
    }
};

class MessageListTest : public TriageServiceTest {
  protected:
    void SetUp() override {
        TriageServiceTest::SetUp();
        environment_ = std::make_shared<SignedIn>();
        environment_->account = account_;
        setRecordsEnvironment(environment_);
        driver_ = std::make_unique<ui::TestDriver>();
        driver_->setFinishesAnimationsAtOnce(true);
        list_ = std::make_shared<CountingList>();
        list_->setAutoFetchMessagesBehindTheScenes(false);
        list_->setShell(
            {.reloadSidebar = [this] { ++sidebarReloads_; },
             .openDraftInCompose = {},
             .checkReachability = [this](std::function<void(bool)> answer) { answer(reachable_.load()); }});
        window_ = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
        window_->setRootViewController(std::make_shared<ui::NavigationController>(list_));
        window_->makeKeyAndVisible();
        driver_->drain();
    }

    void TearDown() override {
        settleUi();
        window_.reset();
        list_.reset();
        ui::Application::sharedApplication().reset();
        driver_.reset();
        setRecordsEnvironment(nullptr);
        TriageServiceTest::TearDown();
    }

    // Runs the main queue, the engine and the ui until `done` holds.
    bool until(const std::function<bool()>& done) {
        return runMainUntil(
            [&] {
                driver_->drain();
                return done();
            },
            std::chrono::seconds(60));
    }
    void settleUi() {
        settleEngine();
        driver_->drain();
    }

    // Shows the folder and waits for the check mail it starts.
    void show(const std::string& fid) {
        const auto before = service_->requestCount("CheckMail");
        list_->setCurrentFolder(folder(fid));
        ASSERT_TRUE(until(
            [&] { return service_->requestCount("CheckMail") > before && !list_->checkMailInProgress(); }));
        settleUi();
    }

    ui::TableView& table() { return list_->tableView(); }
    int rows() { return table().numberOfSections() ? table().numberOfRowsInSection(0) : 0; }
    std::vector<std::string> subjects() {
        std::vector<std::string> out;
        auto* rows = list_->fetchedResultsController();
        if (!rows) return out;
        for (const auto& object : rows->fetchedObjects())
            out.push_back(object->stringValue("subject").value_or("?"));
        return out;
    }
    ZPMessageListCell* cellAt(int row) {
        return dynamic_cast<ZPMessageListCell*>(table().cellForRowAtIndexPath({0, row}));
    }

    // A message only on the service, newer than everything seeded.
    std::string deliverOnService(const std::string& fid, const std::string& subject, double received) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            testservice::Message m;
            m.subject = subject;
            m.received = received;
            return mailbox.deliver(*mailbox.account(kEmail)->folder(fid), std::move(m)).mid;
        });
    }

    // A pull past the strip's threshold, released.
    void pull() {
        ui::TableView& t = table();
        driver_->pan(t, {160, 100}, {160, 400}, 0.4);
        driver_->drain();
    }

    std::shared_ptr<SignedIn> environment_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<CountingList> list_;
    std::shared_ptr<ui::Window> window_;
    int sidebarReloads_ = 0;
};

}  // namespace pellam::test
