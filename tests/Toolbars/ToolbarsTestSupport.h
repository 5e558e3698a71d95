// The triage buttons' world: the engine's store with an account like the
// service's (its system folders marked so, one folder of the user's), the
// signed-in account for the main queue, the ui model on the virtual clock,
// and a stand-in for the message list the toast and overlays belong to.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordsEnvironment.h"
#include "MailProcessing/TriageTestSupport.h"
#include "Toolbars/ZPTriageListScreen.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/DiskFaults.h"

namespace pellam::test {

class SignedInAccount : public RecordsEnvironment {
  public:
    std::shared_ptr<ZPAccount> account;
    std::shared_ptr<ZPAccount> currentAccount() override { return account; }
};

// The list screen's part in a triage: what it was asked, and a real
// navigation controller whose view takes the toast above its toolbar.
class FakeTriageListScreen : public ZPTriageListScreen {
  public:
    FakeTriageListScreen()
        : navigation_(std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>())),
          statusView_(std::make_shared<ui::View>(ui::Rect{0, 0, 320, 30})),
          statusLabel_(std::make_shared<ui::Label>(ui::Rect{0, 0, 320, 30})) {
        statusView_->addSubview(statusLabel_);
        statusView_->setAlpha(0);
    }

    void showFullScreenActivityIndicator() override { ++overlayShown; }
    void hideFullScreenActivityIndicator() override { ++overlayHidden; }
    void setTitleForNavigationBar() override { ++titleRefreshes; }
    const ui::ViewPtr& bottomStatusView() const override { return statusView_; }
    const std::shared_ptr<ui::Label>& bottomStatusLabel() const override { return statusLabel_; }
    ui::NavigationController* triageNavigationController() override { return navigation_.get(); }
    void restoreToolbar() override { ++toolbarRestores; }
    bool currentFolderIsStarredFolder() const override { return false; }
    bool hasMessagesToTriage() const override { return false; }
    void removeMessageIfPresentInTriageList(const std::shared_ptr<ZPMessage>&) override {}
    std::string currentFolderID() const override { return {}; }
    void addMessagesToSelectedListOfEditMessages(const std::vector<std::shared_ptr<ZPMessage>>&) override {}
    void removeMessagesFromSelectedListOfEditMessages(
        const std::vector<std::shared_ptr<ZPMessage>>&) override {}
    bool isMessageInSwipedState(const std::vector<std::shared_ptr<ZPMessage>>&) const override {
        return false;
    }
    void restoreFromSwipedStateAnimated(bool) override {}
    void setNavigationInteractionEnabled(bool) override {}
    void didDeSelectAllCellsForTriaging() override {}

    const std::shared_ptr<ui::NavigationController>& navigation() const { return navigation_; }
    // The toast is in the navigation controller's view, right above its toolbar.
    bool toastPlaced() const {
        const auto& subviews = navigation_->view()->subviews();
        for (std::size_t i = 0; i + 1 < subviews.size(); ++i)
            if (subviews[i].get() == &navigation_->toolbar()) return subviews[i + 1] == statusView_;
        return false;
    }

    int overlayShown = 0, overlayHidden = 0, titleRefreshes = 0, toolbarRestores = 0;

  private:
    std::shared_ptr<ui::NavigationController> navigation_;
    ui::ViewPtr statusView_;
    std::shared_ptr<ui::Label> statusLabel_;
};

class ToolbarsTest : public TriageServiceTest {
  protected:
    inline static const char* kUserFolderID = "Receipts";

    void SetUp() override {
        // Before the store opens, so a test can fill the disk under it.
        DiskFaults::install();
        TriageServiceTest::SetUp();
        for (const auto& fid : kFolders) folder(fid)->setSystem(fid != kUserFolderID);
        ASSERT_TRUE(mainContext()->save().ok());
        environment_ = std::make_shared<SignedInAccount>();
        environment_->account = account_;
        setRecordsEnvironment(environment_);
        driver_ = std::make_unique<ui::TestDriver>();
        list_ = std::make_shared<FakeTriageListScreen>();
        ZPTriageListScreen::setShared(list_);
        window_ = std::make_shared<ui::Window>(ui::Rect{0, 0, 320, 568});
        window_->setRootViewController(list_->navigation());
        window_->makeKeyAndVisible();
        driver_->drain();
    }

    void TearDown() override {
        DiskFaults::clear();
        settleUi();
        ZPTriageListScreen::setShared({});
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

    // Messages only in the store (the Outbox's, which the service never sees).
    ZPMessageList addLocal(const std::string& fid, int n) {
        ZPMessageList made;
        for (int i = 0; i < n; ++i) {
            auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
            m->setMid(fid + "-local-" + std::to_string(i));
            m->setFid(fid);
            m->setRetrieved(true);
            m->setSubject("Local " + std::to_string(i));
            folder(fid)->addMessagesObject(m);
            made.push_back(m);
        }
        EXPECT_TRUE(mainContext()->save().ok());
        return made;
    }

    // What the store file holds of a message: its folder ("" for none) and
    // its flags.
    struct Stored {
        std::string fid;
        bool deleted = false, read = false, flagged = false;
    };
    Stored stored(const std::shared_ptr<ZPMessage>& message) {
        const auto id = message->objectID();
        return inFreshContext([&](const ContextPtr& context) {
            Stored out;
            auto m = recordCast<ZPMessage>(context->existingObjectWithID(id));
            if (!m) return out;
            const auto f = m->folder();
            out.fid = f ? f->fid().value_or("") : "";
            out.deleted = m->locallyDeleted().value_or(false);
            out.read = m->isRead().value_or(false);
            out.flagged = m->flagged().value_or(false);
            return out;
        });
    }

    std::shared_ptr<SignedInAccount> environment_;
    std::unique_ptr<ui::TestDriver> driver_;
    std::shared_ptr<FakeTriageListScreen> list_;
    std::shared_ptr<ui::Window> window_;
};

}  // namespace pellam::test
