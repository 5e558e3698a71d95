// A server search in the list with the real engine against the loopback
// service: a hit read and starred while the search shows goes back to the
// folder it came from when the user types again or leaves the search, once,
// with its marks, and the service holds the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/PellamModel.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailSyncer.h"
#include "MessageList/MessageListTestSupport.h"
#include "Toolbars/ZPToolbarActions.h"
#include "app/Common/ZPGraphicManip.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/SearchDisplayController.h"

namespace pellam {
namespace {

class MessageListSearchTest : public test::MessageListTest {
  protected:
    void SetUp() override {
        MessageListTest::SetUp();
        // The search folder is the client's own, as the account's system
        // folders make it: no check of the folder list asks the service
        // about it (which knows no such folder, and would have it deleted).
        folder("%40S%40Search")->setIsLocalFolder(true);
        ASSERT_TRUE(mainContext()->save().ok());
        ZPToolbarActions::setShell(
            {.makeComposeScreen = {},
             .present = [](ui::ViewControllerPtr, std::function<void()>) {},
             .checkReachability = [this](std::function<void(bool)> answer) { answer(reachable_.load()); },
             .logEvent = {},
             .logMessageListPageView = {}});
    }
    void TearDown() override {
        while (ui::AlertView::visibleAlert())
            ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0, false);
        ZPToolbarActions::setShell({});
        MessageListTest::TearDown();
    }

    ui::SearchDisplayController& searchDisplay() { return *list_->searchDisplayController(); }

    // Types the text over the active search's and sends it, as the user
    // does; waits for the hits.
    std::vector<std::shared_ptr<ZPMessage>> search(const std::string& text) {
        const auto before = service_->requestCount("SearchMessages");
        driver_->key(ui::KeyPress::Key::SelectAll);
        EXPECT_TRUE(driver_->paste(text));
        EXPECT_EQ(list_->searchBar()->text(), text);
        EXPECT_TRUE(driver_->key(ui::KeyPress::Key::Return));
        EXPECT_TRUE(until([&] {
            return service_->requestCount("SearchMessages") > before &&
                   !list_->shouldShowEmptySearchResultBody();
        }));
        settleUi();
        std::vector<std::shared_ptr<ZPMessage>> hits;
        if (auto* rows = list_->searchResultsFetchedResultsController())
            for (const auto& object : rows->fetchedObjects())
                hits.push_back(std::dynamic_pointer_cast<ZPMessage>(object));
        return hits;
    }

    // Checks the hit's row in the results table, then marks it read and
    // stars it from the toolbar, and waits until the service has both.
    void readAndStarFirstHit(const std::string& mid) {
        auto* cell = dynamic_cast<ZPMessageListCell*>(
            searchDisplay().searchResultsTableView().cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        cell->selectForEdit();
        driver_->drain();
        list_->markMessageUnread();  // the toggle reads an unread message
        list_->starMessage();
        ASSERT_TRUE(waitFor([&] {
            mailprocessing::ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccount(account_,
                                                                                                    [] {});
            const auto state = onService(mid);
            return state && state->read && state->flagged;
        })) << "the service never got the marks";
    }

    // Every record of the message the store holds, in a folder or not.
    std::vector<std::shared_ptr<ZPMessage>> recordsOf(const std::string& mid) {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
        auto found = mainContext()->fetch(request);
        EXPECT_TRUE(found.ok());
        return found ? recordsCast<ZPMessage>(*found) : std::vector<std::shared_ptr<ZPMessage>>{};
    }

    // Everything the search and its end started has settled, in the store,
    // on the list and at the service.
    void settleAll() {
        ASSERT_TRUE(until([&] { return !list_->checkMailInProgress(); }));
        ASSERT_TRUE(waitForNoPending());
        settleUi();
    }

    void expectBackInTheInboxOnceWithItsMarks(const std::string& mid) {
        std::vector<std::shared_ptr<ZPMessage>> records;
        std::string where;
        for (const auto& r : recordsOf(mid)) {
            where += " " + (r->folder() ? r->folder()->fid().value_or("?") : "none");
            if (r->folder()) records.push_back(r);
        }
        ASSERT_EQ(records.size(), 1u) << "the message's records are in:" << where;
        const auto& message = records[0];
        EXPECT_EQ(message->fid(), "Inbox");
        EXPECT_EQ(message->folder(), folder("Inbox"));
        EXPECT_FALSE(message->locallyDeleted().has_value());
        EXPECT_TRUE(message->isRead().value_or(false)) << "the read mark was lost";
        EXPECT_TRUE(message->flagged().value_or(false)) << "the star was lost";

        std::vector<std::string> shown = subjects();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), "Message 1"), 1) << "the Inbox's rows";
        EXPECT_EQ(shown.size(), 3u);
        EXPECT_EQ(folder("Inbox")->unread().value_or(-1), 2) << "the Inbox's unread count";

        const auto state = onService(mid);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->fid, "Inbox");
        EXPECT_TRUE(state->read);
        EXPECT_TRUE(state->flagged);
    }

    // Three Inbox messages, a search that finds one of them, the hit read
    // and starred from the toolbar.
    void searchAndMarkTheHit(std::string& mid) {
        seed("Inbox", 3, {});
        show("Inbox");
        searchDisplay().setActive(true, false);
        driver_->drain();
        const auto hits = search("Message 1");
        ASSERT_EQ(hits.size(), 1u);
        mid = hits[0]->mid().value_or("");
        EXPECT_EQ(hits[0]->srcFid(), "Inbox");
        readAndStarFirstHit(mid);
    }
};

// The search bar's Cancel is in the app's colour, as the bars' own buttons.
TEST_F(MessageListSearchTest, TheSearchBarsCancelIsInTheAppsColour) {
    seed("Inbox", 1, {});
    show("Inbox");
    searchDisplay().setActive(true, false);
    driver_->drain();
    ui::Button* cancel = nullptr;
    for (const auto& sub : list_->searchBar()->subviews())
        if (auto* button = dynamic_cast<ui::Button*>(sub.get()); button && button->currentTitle() == "Cancel")
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->titleColorForState(ui::ControlStateNormal), app::ZPGraphicManip::titleColor());
}

TEST_F(MessageListSearchTest, AHitReadAndStarredGoesBackOnceWithItsMarksWhenTheSearchEnds) {
    std::string mid;
    ASSERT_NO_FATAL_FAILURE(searchAndMarkTheHit(mid));
    searchDisplay().setActive(false, false);
    settleAll();
    EXPECT_FALSE(list_->isInSearchTable());
    expectBackInTheInboxOnceWithItsMarks(mid);
}

TEST_F(MessageListSearchTest, AHitReadAndStarredGoesBackOnceWithItsMarksWhenTheUserTypesAgain) {
    std::string mid;
    ASSERT_NO_FATAL_FAILURE(searchAndMarkTheHit(mid));

    // Typing clears the hits at once; the next search finds nothing.
    EXPECT_TRUE(search("no such words").empty());
    settleAll();
    EXPECT_EQ(list_->searchResultsFetchedResultsController()->fetchedObjects().size(), 0u);
    searchDisplay().setActive(false, false);
    settleAll();
    expectBackInTheInboxOnceWithItsMarks(mid);
}

}  // namespace
}  // namespace pellam
