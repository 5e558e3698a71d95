// The message screen as a person reads mail, on a phone (a screen pushed per
// message) and on a tablet (one shared screen in the detail pane): a tap on
// a row opens the message with its header, its people and its body; the
// body comes from the service when the store lacks it; paging, triage from
// the toolbar, the star and the details switch behave and survive what the
// store, the service and a restart do to them. No web engine runs: the
// recording engine keeps what the body view was asked to show, and the test
// plays the page's side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Contacts/ZPContactRepository.h"
#include "DataModel/PellamModel.h"
#include "DataModel/RecordAccessors.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPMailSaver.h"
#include "MessageCompose/ZPMessageComposeViewController.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageView/ZPMessageDetailViewController.h"
#include "MessageView/ZPMessageWebView.h"
#include "Toolbars/ZPFolderListViewController.h"
#include "app/RootViewController/ZPIPadEmptyListViewController.h"
#include "app/RootViewController/ZPMainUICoordinatorPad.h"
#include "e2e/AppScenario.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RecordingWebEngine.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SearchDisplayController.h"
#include "support/DiskFaults.h"

namespace pellam::test {
namespace {

using messageview::ZPMessageDetailViewController;
using namespace std::chrono_literals;

class AppMessageScreenTest : public AppScenarioTest,
                             public ::testing::WithParamInterface<ui::UserInterfaceIdiom> {
  protected:
    void SetUp() override {
        // Before the store opens, so that a test can fill the disk under it.
        DiskFaults::install();
        AppScenarioTest::SetUp();
    }

    bool pad() const { return GetParam() == ui::UserInterfaceIdiom::Pad; }

    // Signed in on the test's idiom, the body views recording.
    void start() {
        useRecordingWebEngine();
        ASSERT_NO_FATAL_FAILURE(startAndSignIn(GetParam()));
    }

    // A message made on the service, newer than what the folder holds.
    std::string deliver(testservice::Message m, const std::string& fid = kInboxFolderID) {
        return deliverOnService(fid, {std::move(m)}).front();
    }
    std::string deliver(const std::string& subject, const std::string& body, bool flagged = false) {
        testservice::Message m;
        m.subject = subject;
        m.body = body;
        m.flagged = flagged;
        return deliver(std::move(m));
    }

    ZPMessageDetailViewController& screen() {
        auto* shown = messageScreen();
        if (!shown) throw std::logic_error("no message screen shows");
        return *shown;
    }
    std::string shownMid() {
        auto* shown = messageScreen();
        return shown && shown->message() ? shown->message()->mid().value_or("?") : "";
    }
    bool pageShows(const std::string& text) { return shownPage().find(text) != std::string::npos; }
    bool toolbarShows() {
        auto* shown = messageScreen();
        auto* navigation = shown ? shown->navigationController() : nullptr;
        return navigation && !navigation->isToolbarHidden();
    }
    // The list's rows in its order, as the store holds them (the checkpoints
    // hold the cells to the same): a phone's list is out of sight under the
    // message screen.
    std::vector<Row> listRows() { return storeRows(list().currentFolderID()); }
    int rowOf(const std::string& mid) {
        const auto rows = listRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].mid == mid) return static_cast<int>(i);
        return -1;
    }
    bool listShows(const std::string& mid) { return rowOf(mid) >= 0; }

    // The lozenges of the recipients block: tag and address, in order.
    std::vector<std::pair<int, std::string>> lozenges() {
        std::vector<std::pair<int, std::string>> out;
        for (const auto& view : screen().recipientDetailsView().subviews())
            if (auto* lozenge = dynamic_cast<ZPMessageComposeLozengeView*>(view.get()))
                out.emplace_back(lozenge->tag(), lozenge->email());
        return out;
    }

    std::string imageOf(const ui::Button& button) {
        const auto image = button.backgroundImageForState(ui::ControlStateNormal);
        return image ? image->name : "";
    }

    // Pages with a phone's bar buttons; a tablet's pane shows no bar, and its
    // screen is asked as the full-screen reader's paging asks it.
    void pageNext() {
        if (pad()) {
            screen().moveToNextMessage();
        } else {
            driver_->tap(screen().nextButton());
        }
        driver_->drain();
    }
    void pagePrevious() {
        if (pad()) {
            screen().moveToPrevMessage();
        } else {
            driver_->tap(screen().previousButton());
        }
        driver_->drain();
    }

    // Where the store holds the message of that subject: a move's push gives
    // the message a new id.
    std::string storedFidBySubject(const std::string& subject) {
        return inFreshContext([&](const ContextPtr& context) {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("subject = %@", {store::Value(subject)}).value();
            auto fetched = context->fetch(request);
            if (!fetched || fetched->size() != 1)
                return std::string("(") + std::to_string(fetched ? fetched->size() : 0) + " records)";
            return recordCast<ZPMessage>(fetched->front())->fid().value_or("");
        });
    }
    std::string subjectOf(const std::string& mid) {
        for (const auto& row : listRows())
            if (row.mid == mid) return row.subject;
        return "";
    }

    // What a fresh look at the store finds of the message; nothing when it
    // holds none.
    template <typename F>
    auto fromStore(const std::string& mid, F read) {
        return inFreshContext([&](const ContextPtr& context) {
            store::FetchRequest request(datamodel::kEntityMessage);
            request.predicate = store::Predicate::parse("mid = %@", {store::Value(mid)}).value();
            auto fetched = context->fetch(request);
            using Value = decltype(read(std::declval<ZPMessage&>()));
            if (!fetched || fetched->empty()) return Value{};
            return read(*recordCast<ZPMessage>(fetched->front()));
        });
    }
    std::optional<bool> storedRead(const std::string& mid) {
        return fromStore(mid, [](ZPMessage& m) { return std::optional<bool>(m.isRead().value_or(false)); });
    }
    std::optional<std::string> storedBody(const std::string& mid) {
        return fromStore(mid, [](ZPMessage& m) { return m.body(); });
    }
    bool serviceRead(const std::string& mid) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            const auto* m = mailbox.account(kEmail)->folder(kInboxFolderID)->find(mid);
            return m && m->read;
        });
    }
    // The phone's back button, tapped: the list shows again.
    ::testing::AssertionResult backToTheList() {
        const auto& back = screen().navigationItem().leftBarButtonItem();
        if (!back || !back->customView()) return ::testing::AssertionFailure() << "no back button";
        driver_->tap(*back->customView());
        driver_->drain();
        if (!waitUntil(
                [&] { return coordinator().topNavigationController()->topViewController() == &list(); }))
            return ::testing::AssertionFailure() << "the back button left the message screen on top";
        driver_->drain();
        return ::testing::AssertionSuccess();
    }

    static bool detailsStored() {
        return UserDefaults::standard()
            .boolForKey(messageview::kUserDefaultsMessageViewShowDetailsKey)
            .value_or(false);
    }
};

// ---- opening a message ---------------------------------------------------------------

TEST_P(AppMessageScreenTest, AnUnreadMessageOpensWithItsHeaderPeopleAndBodyAndIsReadOnTheService) {
    testservice::Message m;
    m.subject = "Plans for Friday";
    m.body = "Dinner at eight.\nBring the map.";
    m.from = {"sam@pellam.test", "Sam Reed"};
    m.to = {{kEmail, "Alex Doe"}, {"kim@example.test", "Kim Lee"}};
    m.cc = {{"jo.park@example.test", "Jo Park"}};
    m.bcc = {{"hidden@example.test", "Hidden"}};
    const std::string mid = deliver(m);
    ASSERT_NO_FATAL_FAILURE(start());
    const int row = rowOf(mid);
    ASSERT_EQ(row, 0) << "the new message is not the list's first row";
    // (A tablet's pane has opened it already.)
    if (!pad()) {
        EXPECT_EQ(storedRead(mid), std::optional<bool>(false));
    }

    ASSERT_TRUE(openRow(row));
    auto& shown = screen();
    EXPECT_EQ(shown.messageHeader().subjectLabel().text(), "Plans for Friday");
    double received = 0;
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        received = mailbox.account(kEmail)->folder(kInboxFolderID)->find(mid)->received;
        return 0;
    });
    EXPECT_EQ(shown.messageHeader().timeStampLabel().text(),
              DateFormatter::withStyles(DateStyle::Medium, DateStyle::Medium)
                  .format(Date{} + std::chrono::seconds(static_cast<long long>(received))));
    EXPECT_EQ(shown.title(), "1 of " + std::to_string(list().fetchedObjectsCount()));
    // The sender, each To and each Cc; never the blind copy.
    EXPECT_EQ(
        lozenges(),
        (std::vector<std::pair<int, std::string>>{
            {11, "sam@pellam.test"}, {12, kEmail}, {12, "kim@example.test"}, {13, "jo.park@example.test"}}));

    // The body goes to the engine as the page to show; the reply toolbar
    // comes with it.
    ASSERT_TRUE(waitUntil([&] { return pageShows("Dinner at eight."); })) << shownPage();
    EXPECT_TRUE(pageShows("Bring the map."));
    EXPECT_FALSE(pageShows("hidden@example.test"));
    finishBodyLoad();
    EXPECT_TRUE(toolbarShows()) << "no reply toolbar once the body is in";
    EXPECT_EQ(shown.messageViewToolbarUtility().replyAllFlag(), true) << "Kim and Jo are there to reply to";
    checkpoint("an unread message opened");

    // Read here and on the service; the header's button says so.
    ASSERT_TRUE(waitUntil([&] { return storedRead(mid) == std::optional<bool>(true); }));
    ASSERT_TRUE(allPushed());
    EXPECT_TRUE(serviceRead(mid)) << "the service does not hold it read";
    EXPECT_EQ(imageOf(shown.messageHeader().unreadButton()), "messageview-icn-read");
}

// ---- a body the store lacks ---------------------------------------------------------------

TEST_P(AppMessageScreenTest, ABodyNotYetStoredShowsTheDownloadingLineThenTheFetchedBody) {
    const std::string mid = deliver("Fetched later", "The rest of the story.");
    // On top of it: a tablet's pane opens the first row by itself.
    deliver("On top", "Already here.");
    ASSERT_NO_FATAL_FAILURE(start());
    forgetStoredBody(mid);
    service_->injectFault("GetMessage", testservice::Fault::held());

    ASSERT_TRUE(openRow(rowOf(mid)));
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("GetMessage") == 1; }))
        << "the screen did not ask the service for the body";
    EXPECT_TRUE(pageShows(localized("kDownloadingRestMessage"))) << shownPage();
    EXPECT_TRUE(pageShows("rgb(132,140,145)")) << "the downloading line is not grey: " << shownPage();
    EXPECT_FALSE(screen().bodyLoaded());
    if (!pad()) {
        // (A tablet's pane keeps the bar the message before it had.)
        EXPECT_FALSE(toolbarShows()) << "a reply toolbar before the body came";
    }
    checkpoint("the body on its way");

    service_->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return pageShows("The rest of the story."); }))
        << "the fetched body never showed: " << shownPage();
    finishBodyLoad();
    EXPECT_TRUE(screen().bodyLoaded());
    EXPECT_TRUE(toolbarShows());
    EXPECT_EQ(storedBody(mid), std::optional<std::string>("The rest of the story."));
    EXPECT_EQ(service_->requestCount("GetMessage"), 1u);
    checkpoint("the fetched body");
}

// A late answer for a message the screen has left must not take the place
// of the one it shows now.
TEST_P(AppMessageScreenTest, ALateBodyOfTheMessageLeftDoesNotReplaceTheNextOnesBody) {
    const std::string older = deliver("Second letter", "Second body, stored.");
    const std::string newer = deliver("First letter", "First body, fetched late.");
    deliver("On top", "Already here.");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(rowOf(newer) + 1, rowOf(older));
    forgetStoredBody(newer);
    service_->injectFault("GetMessage", testservice::Fault::held());

    ASSERT_TRUE(openRow(rowOf(newer)));
    ASSERT_TRUE(waitUntil([&] { return service_->requestCount("GetMessage") == 1; }));
    EXPECT_TRUE(pageShows(localized("kDownloadingRestMessage")));
    if (pad()) {
        ASSERT_TRUE(openRow(rowOf(older)));
    } else {
        pageNext();
        ASSERT_TRUE(waitUntil([&] { return shownMid() == older; }));
    }
    ASSERT_TRUE(waitUntil([&] { return pageShows("Second body, stored."); })) << shownPage();
    finishBodyLoad();
    const std::size_t loads = bodyEngine().loads.size();

    // The first letter's body arrives now, stored for later, not shown.
    service_->releaseHeld();
    ASSERT_TRUE(service_->waitUntilServed("GetMessage", 30s));
    ASSERT_TRUE(waitUntil([&] { return storedBody(newer).has_value(); }));
    driver_->advance(1);
    waitUntil([] { return false; }, 500ms);
    EXPECT_EQ(shownMid(), older);
    EXPECT_EQ(bodyEngine().loads.size(), loads) << "the body view loaded another page: " << shownPage();
    EXPECT_TRUE(pageShows("Second body, stored.")) << shownPage();
    EXPECT_TRUE(toolbarShows());
    checkpoint("the second letter after the first one's late body");
}

// ---- paging -----------------------------------------------------------------------------------

TEST_P(AppMessageScreenTest, NextAndPreviousPageToBothEndsWhereTheirButtonsTurnOff) {
    deliver("Newest", "Newest body.");
    ASSERT_NO_FATAL_FAILURE(start());
    std::vector<std::string> mids;
    for (const auto& row : listRows()) mids.push_back(row.mid);
    const std::size_t count = list().fetchedObjectsCount();
    ASSERT_EQ(mids.size(), count) << "every row should be on screen";
    ASSERT_GE(count, 3u);

    ASSERT_TRUE(openRow(0));
    EXPECT_FALSE(screen().previousButton().isEnabled()) << "previous is on at the first message";
    EXPECT_TRUE(screen().nextButton().isEnabled());
    if (!pad()) {
        // A button that is off takes no tap.
        pagePrevious();
        EXPECT_EQ(shownMid(), mids[0]);
        ASSERT_TRUE(messageScreen()) << "the screen went on a tap of a button that is off";
    }
    for (std::size_t i = 1; i < count; ++i) {
        SCOPED_TRACE("forward to row " + std::to_string(i));
        pageNext();
        ASSERT_TRUE(waitUntil([&] { return shownMid() == mids[i]; }));
        EXPECT_EQ(screen().title(), std::to_string(i + 1) + " of " + std::to_string(count));
        EXPECT_TRUE(screen().previousButton().isEnabled());
        EXPECT_EQ(screen().nextButton().isEnabled(), i + 1 < count);
        if (pad()) {
            EXPECT_EQ(list().selectedMessage(), screen().message()) << "the list's selection stayed behind";
        }
    }
    checkpoint("the last message");
    if (!pad()) {
        pageNext();
        EXPECT_EQ(shownMid(), mids[count - 1]);
        ASSERT_TRUE(messageScreen()) << "the screen went on a tap of a button that is off";
    }
    for (std::size_t i = count - 1; i-- > 0;) {
        SCOPED_TRACE("back to row " + std::to_string(i));
        pagePrevious();
        ASSERT_TRUE(waitUntil([&] { return shownMid() == mids[i]; }));
        EXPECT_EQ(screen().previousButton().isEnabled(), i > 0);
        EXPECT_TRUE(screen().nextButton().isEnabled());
    }
    checkpoint("back at the first message");
}

// ---- triage from the toolbar ------------------------------------------------------------------

TEST_P(AppMessageScreenTest, DeleteSpamAndMoveFromTheToolbarLoadTheNextMessage) {
    for (int i = 1; i <= 3; ++i) deliver("Triage " + std::to_string(i), "Body " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(0));
    struct Case {
        const char* name;
        ui::BarButtonItemPtr (*item)(ZPMessageDetailViewController&);
        std::string fid;
        bool picker;
    };
    const Case cases[] = {
        {"delete",
         [](ZPMessageDetailViewController& s) { return s.messageViewToolbarUtility().trashBarButtonItem(); },
         kTrashFolderID, false},
        {"spam",
         [](ZPMessageDetailViewController& s) { return s.messageViewToolbarUtility().spamBarButtonItem(); },
         kSpamFolderID, false},
        {"move",
         [](ZPMessageDetailViewController& s) {
             return s.messageViewToolbarUtility().moveToFolderBarButtonItem();
         },
         "Receipts", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string triaged = shownMid();
        const std::string subject = subjectOf(triaged);
        const int row = rowOf(triaged);
        ASSERT_GE(row, 0);
        const std::string next = listRows().at(static_cast<std::size_t>(row + 1)).mid;
        ASSERT_TRUE(waitUntil([&] { return toolbarShows(); })) << "no toolbar to triage from";
        tapBarItem(c.item(screen()));
        if (c.picker) {
            ASSERT_TRUE(waitUntil([&] { return showsText("Receipts"); })) << "no picker with Receipts";
            ASSERT_TRUE(tapText("Receipts"));
        }
        ASSERT_TRUE(waitUntil([&] { return shownMid() == next; }))
            << "the screen shows " << shownMid() << " where the next message " << next << " was due";
        ASSERT_TRUE(waitUntil([&] { return !listShows(triaged) && !presented(); }));
        EXPECT_EQ(storedFidBySubject(subject), c.fid);
        ASSERT_TRUE(waitUntil([&] { return pageShows("Body") || pageShows("body"); }));
        finishBodyLoad();
        checkpoint(std::string("after ") + c.name);
    }
    ASSERT_TRUE(allPushed());
    checkpoint("the triaged messages reached the service", Compare::ScreenStoreAndService);
}

TEST_P(AppMessageScreenTest, DeletingTheListsLastMessagePopsThePhoneScreenOrEmptiesTheTabletPane) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(showFolder("Receipts", "Receipts"));
    ASSERT_EQ(list().fetchedObjectsCount(), 1u);
    ASSERT_TRUE(openRow(0));
    ASSERT_TRUE(waitUntil([&] { return toolbarShows(); }));
    tapBarItem(screen().messageViewToolbarUtility().trashBarButtonItem());
    ASSERT_TRUE(waitUntil([&] { return list().fetchedObjectsCount() == 0; }));
    if (pad()) {
        auto& coordinatorPad = dynamic_cast<app::ZPMainUICoordinatorPad&>(coordinator());
        ASSERT_TRUE(waitUntil([&] {
            return std::dynamic_pointer_cast<app::ZPIPadEmptyListViewController>(
                       coordinatorPad.iPadRootViewController()->detailViewController()) != nullptr;
        })) << "the pane kept the message screen";
    } else {
        ASSERT_TRUE(waitUntil([&] {
            return coordinator().topNavigationController()->topViewController() == &list();
        })) << "the phone's message screen stayed";
    }
    EXPECT_EQ(messageScreen(), nullptr);
    checkpoint("the list emptied");
}

// A change the store refuses: the message stays on the screen and in the
// list, and the next try works.
TEST_P(AppMessageScreenTest, ATriageTheStoreRefusesLeavesTheMessageOnScreenAndInTheList) {
    deliver("Keep me", "Still here.");
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(0));
    const std::string kept = shownMid();
    const std::string subject = subjectOf(kept);
    ASSERT_TRUE(waitUntil([&] { return toolbarShows(); }));
    {
        DiskFaultScope full;
        DiskFaults::fillStore();
        tapBarItem(screen().messageViewToolbarUtility().trashBarButtonItem());
        ASSERT_TRUE(waitUntil([&] { return ui::AlertView::visibleAlert() != nullptr; }))
            << "the refused change was not told";
    }
    EXPECT_EQ(alertMessage(), localized("kTriageFailedMessage"));
    tapAlertButton(0);
    driver_->drain();
    EXPECT_EQ(shownMid(), kept) << "the screen left a message the store still holds";
    EXPECT_TRUE(listShows(kept)) << "the row went";
    EXPECT_EQ(storedFidBySubject(subject), kInboxFolderID);
    EXPECT_TRUE(toolbarShows());
    if (pad()) {
        EXPECT_EQ(list().selectedMessage(), screen().message());
    }
    checkpoint("the refused delete");

    // Again, with room on the disk: now it goes.
    const std::string next = listRows().at(static_cast<std::size_t>(rowOf(kept) + 1)).mid;
    tapBarItem(screen().messageViewToolbarUtility().trashBarButtonItem());
    ASSERT_TRUE(waitUntil([&] { return shownMid() == next && !listShows(kept); }));
    EXPECT_EQ(storedFidBySubject(subject), kTrashFolderID);
}

// Deleting from Trash asks first, and Return answers with Cancel, the button
// drawn as the default: the message stays, here and on the service. Only
// OK, tapped, deletes it for good.
TEST_P(AppMessageScreenTest, ReturnOnTheDeleteForeverQuestionKeepsTheMessage) {
    testservice::Message m;
    m.subject = "Old invoice";
    m.body = "Kept in the bin.";
    const std::string binned = deliver(std::move(m), kTrashFolderID);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(showFolder("Trash", kTrashFolderID));
    ASSERT_TRUE(openRow(rowOf(binned)));
    ASSERT_TRUE(waitUntil([&] { return toolbarShows(); }));
    tapBarItem(screen().messageViewToolbarUtility().trashBarButtonItem());
    ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; })) << "nothing asked";
    const auto question = ui::AlertView::visibleAlert();
    EXPECT_EQ(question->title(), localized("kPermananentDeleteOneMessageTitle"));
    EXPECT_EQ(question->defaultButtonIndex(), question->cancelButtonIndex());
    checkpoint("delete forever asked");

    pressReturn();
    ASSERT_TRUE(waitUntil([] { return !ui::AlertView::visibleAlert(); })) << "Return did not answer";
    settleEngine();
    driver_->drain();
    EXPECT_EQ(shownMid(), binned) << "the screen left the message";
    ASSERT_TRUE(storedMessage(binned)) << "Return deleted the message";
    EXPECT_EQ(storedMessage(binned)->fid, kTrashFolderID);
    EXPECT_EQ(serviceCount(kTrashFolderID, "Old invoice"), 1u);
    checkpoint("kept after Return", Compare::ScreenStoreAndService);

    tapBarItem(screen().messageViewToolbarUtility().trashBarButtonItem());
    ASSERT_TRUE(waitUntil([] { return ui::AlertView::visibleAlert() != nullptr; }));
    tapAlertButton(1);
    ASSERT_TRUE(waitUntil([&] { return !listShows(binned); })) << "OK did not delete";
    ASSERT_TRUE(allPushed());
    EXPECT_EQ(serviceCount(kTrashFolderID, "Old invoice"), 0u);
}

// ---- the star ------------------------------------------------------------------------------------

TEST_P(AppMessageScreenTest, UnstarringMovesOnInStarredOnATabletAndElsewhereOnlyRedrawsTheStar) {
    deliver("Starred older", "Older starred body.", true);
    const std::string newer = deliver("Starred newer", "Newer starred body.", true);
    ASSERT_NO_FATAL_FAILURE(start());

    // In the Inbox the unstarred message stays, its star redrawn.
    ASSERT_TRUE(openRow(rowOf(newer)));
    EXPECT_EQ(imageOf(screen().messageHeader().starButton()), "messageview-icn-unstar");
    driver_->tap(screen().messageHeader().starButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return storedMessage(newer) && !storedMessage(newer)->flagged; }));
    // The store is written before the screen hears of it: wait for the redraw.
    EXPECT_TRUE(
        waitUntil([&] { return imageOf(screen().messageHeader().starButton()) == "messageview-icn-star"; }));
    EXPECT_EQ(shownMid(), newer);
    EXPECT_TRUE(listShows(newer));
    checkpoint("unstarred in the Inbox");
    // Starred again for the Starred folder.
    driver_->tap(screen().messageHeader().starButton());
    ASSERT_TRUE(waitUntil([&] { return storedMessage(newer) && storedMessage(newer)->flagged; }));
    EXPECT_TRUE(waitUntil(
        [&] { return imageOf(screen().messageHeader().starButton()) == "messageview-icn-unstar"; }));

    if (!pad()) {
        ASSERT_TRUE(backToTheList());
    }
    ASSERT_TRUE(openDrawer());
    ASSERT_TRUE(tapDrawerFolder(localized("kStarredFolderTitle")));
    ASSERT_TRUE(waitUntil([&] { return list().currentFolderID() == kStarredFolderID; }));
    ASSERT_TRUE(waitForList());
    const auto starred = listRows();
    ASSERT_GE(starred.size(), 2u);
    ASSERT_TRUE(openRow(0));
    const std::string unstarred = shownMid();
    const std::string next = starred.at(1).mid;
    driver_->tap(screen().messageHeader().starButton());
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return storedMessage(unstarred) && !storedMessage(unstarred)->flagged; }));
    ASSERT_TRUE(waitUntil([&] { return !listShows(unstarred); })) << "the unstarred row stayed in Starred";
    if (pad()) {
        // Through the tablet's triage hand-over: the row left, the next shows.
        ASSERT_TRUE(waitUntil([&] { return shownMid() == next; }))
            << "the pane stayed on the unstarred message";
    } else {
        // A phone's star button marks the message itself, without the
        // triage hand-over: the screen stays and redraws its star.
        EXPECT_TRUE(waitUntil(
            [&] { return imageOf(screen().messageHeader().starButton()) == "messageview-icn-star"; }));
        EXPECT_EQ(shownMid(), unstarred);
    }
    checkpoint("unstarred in Starred");
    ASSERT_TRUE(allPushed());
}

// ---- the details switch ---------------------------------------------------------------------

TEST_P(AppMessageScreenTest, TheDetailsSettingHoldsFromMessageToMessageAndAcrossARestart) {
    for (const char* subject : {"With company 1", "With company 2", "With company 3"}) {
        testservice::Message m;
        m.subject = subject;
        m.body = std::string("Body of ") + subject;
        m.to = {{kEmail, "Alex Doe"}, {"kim@example.test", "Kim Lee"}};
        m.cc = {{"jo.park@example.test", "Jo Park"}};
        deliver(std::move(m));
    }
    ASSERT_NO_FATAL_FAILURE(start());
    const auto detailsShown = [&] {
        auto& s = screen();
        return s.participantLabel().isHidden() && s.showDetailsButton().isHidden() &&
               !s.recipientDetailsView().isHidden() && s.hideDetailsButton() &&
               !s.hideDetailsButton()->isHidden();
    };
    const auto detailsHidden = [&] {
        auto& s = screen();
        return !s.participantLabel().isHidden() && !s.showDetailsButton().isHidden() &&
               s.recipientDetailsView().isHidden() &&
               (!s.hideDetailsButton() || s.hideDetailsButton()->isHidden());
    };
    const auto onDisk = [] {
        return UserDefaults(UserDefaults::standard().file())
            .boolForKey(messageview::kUserDefaultsMessageViewShowDetailsKey);
    };

    // Hidden until asked: the people as one line of text.
    ASSERT_TRUE(openRow(1));
    EXPECT_TRUE(detailsHidden());
    EXPECT_FALSE(screen().participantLabel().text().empty());
    EXPECT_FALSE(viewShowing("Kim Lee")) << "a lozenge shows with the details hidden";
    ASSERT_TRUE(tapText(localized("kShowDetailsButtonTitle")));
    EXPECT_TRUE(detailsShown());
    EXPECT_TRUE(detailsStored());
    EXPECT_EQ(onDisk(), std::optional<bool>(true));
    EXPECT_TRUE(viewShowing("Kim Lee")) << "no lozenge to tap with the details shown";
    checkpoint("details shown");

    // The next message keeps them.
    const std::string next = listRows().at(2).mid;
    if (pad()) {
        ASSERT_TRUE(openRow(2));
    } else {
        pageNext();
    }
    ASSERT_TRUE(waitUntil([&] { return shownMid() == next; }));
    EXPECT_TRUE(detailsShown()) << "the next message lost the details";

    // So does the next start of the application.
    ASSERT_NO_FATAL_FAILURE(restart());
    ASSERT_TRUE(openRow(1));
    EXPECT_TRUE(detailsShown()) << "the details were not shown after a restart";
    checkpoint("details shown after a restart");

    // Hidden again, for this message, the next and the file.
    ASSERT_TRUE(screen().hideDetailsButton());
    driver_->tap(*screen().hideDetailsButton());
    driver_->drain();
    EXPECT_TRUE(detailsHidden());
    EXPECT_FALSE(detailsStored());
    EXPECT_EQ(onDisk(), std::optional<bool>(false));
    if (pad()) {
        ASSERT_TRUE(openRow(2));
    } else {
        pageNext();
    }
    ASSERT_TRUE(waitUntil([&] { return shownMid() == listRows().at(2).mid; }));
    EXPECT_TRUE(detailsHidden());
    checkpoint("details hidden again");
}

// A lozenge tapped opens the person screen of its address (pushed on a
// phone, in a popover on a tablet); saved as a new card it becomes the
// known person and the lozenge a known contact's; the address tapped there
// opens compose to it, and a tablet's popover closes.
TEST_P(AppMessageScreenTest, ALozengeOpensItsPersonScreenAndTheAddressTappedThereComposesToIt) {
    testservice::Message m;
    m.subject = "Met at the fair";
    m.body = "Hello again.";
    m.to = {{kEmail, "Alex Doe"}, {"kim@example.test", "Kim Lee"}};
    const std::string mid = deliver(m);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(rowOf(mid)));
    // Each tap comes once its text shows (tapText waits for it): on the
    // threaded loop a popover or the details can come a frame later.
    ASSERT_TRUE(tapText(localized("kShowDetailsButtonTitle")));
    auto& shown = screen();
    ASSERT_TRUE(tapText("Kim Lee"));
    if (!pad()) {
        auto* top = shown.navigationController()->topViewController();
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->className(), "ZPUnknownPersonViewController");
    }
    ASSERT_TRUE(waitUntil([&] { return viewShowing(localized("kPersonCreateNewContact")) != nullptr; }))
        << "no unknown-person screen shows";
    checkpoint("person screen");

    // Saved as a new card: the known person takes the unknown one's place
    // (a tablet's popover closes) and the lozenge turns into a known contact.
    ASSERT_TRUE(tapText(localized("kPersonCreateNewContact")));
    const auto kimKnown = [&] {
        for (const auto& view : shown.recipientDetailsView().subviews())
            if (auto* lozenge = dynamic_cast<ZPMessageComposeLozengeView*>(view.get()))
                if (lozenge->email() == "kim@example.test")
                    return lozenge->accessoryView() && lozenge->accessoryView()->image() &&
                           lozenge->accessoryView()->image()->name == kLozengeArrowImageName;
        return false;
    };
    ASSERT_TRUE(waitUntil(kimKnown)) << "the lozenge still stands for an unknown address";
    EXPECT_EQ(ZPContactRepository::sharedInstance().existingContactNameWithEmailID("kim@example.test"),
              std::optional<std::string>("Kim Lee"));
    EXPECT_TRUE(waitUntil([&] { return viewShowing(localized("kPersonCreateNewContact")) == nullptr; }));
    if (pad()) {
        // Opened again, it is the known person's.
        ASSERT_TRUE(tapText("Kim Lee"));
    } else {
        const auto& stack = shown.navigationController()->viewControllers();
        ASSERT_GE(stack.size(), 2u);
        EXPECT_EQ(stack[stack.size() - 2].get(), &shown) << "the message screen stays below";
        EXPECT_EQ(stack.back()->className(), "ZPPersonViewController");
    }
    checkpoint("known person");

    ASSERT_TRUE(tapText("kim@example.test")) << ::testing::PrintToString(textsOnScreen());
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> compose;
    ASSERT_TRUE(waitUntil([&] {
        auto* shown = dynamic_cast<ui::NavigationController*>(presented());
        auto* top = shown ? shown->topViewController() : nullptr;
        compose = top ? std::dynamic_pointer_cast<messagecompose::ZPMessageComposeViewController>(
                            top->shared_from_this())
                      : nullptr;
        return compose != nullptr;
    })) << "no compose screen";
    const auto to = compose->toTokenView().tokens();
    ASSERT_TRUE(to);
    ASSERT_EQ(to->size(), 1u);
    EXPECT_EQ(to->front().email, "kim@example.test");
    if (pad()) {
        EXPECT_TRUE(waitUntil([&] { return viewShowing(localized("kPersonInfoTitle")) == nullptr; }))
            << "the popover stayed";
    }
    checkpoint("compose to the address");
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppMessageScreenTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Pad ? std::string("Tablet")
                                                                              : std::string("Phone");
                         });

}  // namespace
}  // namespace pellam::test

namespace pellam::test {
namespace {

// Drafts found by search, on both idioms: a phone's list opens the hit in
// compose itself, a tablet's pane shows it with its continue-writing area.
class AppDraftFromSearchTest : public AppMessageScreenTest {
  protected:
    void continueTheDraftFoundBySearchAndSaveIt();
    // The store's drafts of the letter, as the Drafts list shows them.
    std::vector<std::string> draftsHere() {
        std::vector<std::string> mids;
        for (const auto& row : storeRows(kDraftFolderID))
            if (row.subject == "Halfway letter") mids.push_back(row.mid);
        return mids;
    }
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> presentedCompose() {
        auto* shown = dynamic_cast<ui::NavigationController*>(presented());
        auto* top = shown ? shown->topViewController() : nullptr;
        return top ? std::dynamic_pointer_cast<messagecompose::ZPMessageComposeViewController>(
                         top->shared_from_this())
                   : nullptr;
    }
    std::shared_ptr<messagecompose::ZPMessageComposeViewController> compose_;
};

class AppMessageScreenTabletTest : public AppMessageScreenTest {
  protected:
    std::string paneName() {
        const auto& pane = dynamic_cast<app::ZPMainUICoordinatorPad&>(coordinator())
                               .iPadRootViewController()
                               ->detailViewController();
        return pane ? pane->className() : "nothing";
    }
};

// A draft found by search is the search folder's copy of the Draft
// folder's record: going on with it writes on that record, so its save
// leaves one draft, here and on the service.
void AppDraftFromSearchTest::continueTheDraftFoundBySearchAndSaveIt() {
    testservice::Message d;
    d.from = {kEmail, "Alex Doe"};
    d.to = {{"sam@pellam.test", "Sam Reed"}};
    d.subject = "Halfway letter";
    d.body = "Dear Sam,";
    d.read = true;
    const std::string mid = deliver(std::move(d), kDraftFolderID);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(showFolder(localized("kDraftsSideBarTitle"), kDraftFolderID));
    ASSERT_TRUE(storedMessage(mid));

    auto& search = *list().searchDisplayController();
    search.setActive(true, false);
    driver_->drain();
    const std::size_t searches = service_->requestCount("SearchMessages");
    driver_->key(ui::KeyPress::Key::SelectAll);
    ASSERT_TRUE(driver_->paste("Halfway"));
    ASSERT_TRUE(driver_->key(ui::KeyPress::Key::Return));
    ZPMessageListCell* hit = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        if (service_->requestCount("SearchMessages") <= searches) return false;
        hit = dynamic_cast<ZPMessageListCell*>(search.searchResultsTableView().cellForRowAtIndexPath({0, 0}));
        return hit && hit->message() && hit->message()->mid() == mid;
    })) << "the search did not find the draft";
    const auto copy = hit->message();
    // The keyboard put away, as the user does to read the hits: the pane is
    // no longer dimmed for the search.
    list().searchBar()->resignFirstResponder();
    driver_->drain();
    ASSERT_EQ(copy->folder()->fid(), kSearchFolderID) << "the hit is not the search folder's copy";
    driver_->tap(*hit);
    driver_->drain();
    auto& compose = compose_;
    if (pad()) {
        ASSERT_TRUE(waitUntil([&] { return messageScreen() && screen().message() == copy; }))
            << "the hit did not open in the pane";
        ASSERT_TRUE(waitUntil([&] { return pageShows("Dear Sam,"); })) << shownPage();
        finishBodyLoad();
        ASSERT_FALSE(screen().continueWritingView().isHidden()) << "no continue-writing area for the draft";
        EXPECT_EQ(screen().continueWritingLabel().text(), localized("kContinueWritingText"));
        driver_->tap(screen().continueWritingView());
        driver_->drain();
    }
    ASSERT_TRUE(waitUntil([&] { return (compose = presentedCompose()) != nullptr; }))
        << "no compose screen for the draft; presented: "
        << (presented() ? presented()->className() : std::string("nothing"));
    ASSERT_TRUE(compose->currentMessage());
    EXPECT_EQ(compose->currentMessage()->mid(), mid);
    EXPECT_EQ(compose->currentMessage()->folder()->fid(), kDraftFolderID)
        << "compose got the search folder's copy, whose save makes a second draft";
    ASSERT_TRUE(waitUntil([&] { return compose->isViewLoaded() && compose->view()->window(); }));
    EXPECT_EQ(compose->bodyFieldView().bodyText(), "Dear Sam,");

    // The user writes on and keeps the draft: the record it was given,
    // rewritten.
    compose->bodyFieldView().becomeFirstResponder();
    driver_->drain();
    auto& text = compose->bodyFieldView().bodyTextView();
    text.setSelectedRange({text.text().size(), 0});
    ASSERT_TRUE(driver_->type(" see you soon."));
    driver_->drain();
    compose->cancel();
    driver_->drain();
    ASSERT_TRUE(compose->draftActionSheet()) << "no sheet for a changed draft";
    compose->clickedButtonAtIndex(*compose->draftActionSheet(), 1);
    const auto screenGone = [&] { return !presentedCompose(); };
    ASSERT_TRUE(waitUntil(screenGone)) << "the screen stayed after the draft was kept";

    const auto draftsOnService = [&] {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            std::vector<std::string> bodies;
            mailbox.account(kEmail)->folder(kDraftFolderID)->forEach([&](const testservice::Message& m) {
                if (m.subject == "Halfway letter") bodies.push_back(m.body);
            });
            return bodies;
        });
    };
    ASSERT_TRUE(waitUntil([&] {
        const auto bodies = draftsOnService();
        return std::find(bodies.begin(), bodies.end(), "Dear Sam, see you soon.") != bodies.end();
    })) << "the saved draft never reached the service";
    EXPECT_EQ(draftsOnService(), std::vector<std::string>{"Dear Sam, see you soon."});
    EXPECT_EQ(draftsHere().size(), 1u) << "the store's Draft folder holds the letter more than once";
}

TEST_P(AppDraftFromSearchTest, ContinuingADraftFoundBySearchWritesOnTheDraftFoldersRecord) {
    ASSERT_NO_FATAL_FAILURE(continueTheDraftFoundBySearchAndSaveIt());
    // The search ends (its hits go back where they came from) and the
    // Drafts are looked at again: still the one draft, the saved one.
    list().searchDisplayController()->setActive(false, false);
    ASSERT_TRUE(waitForList());
    ASSERT_TRUE(pullToRefresh());
    checkpoint("the draft saved once", Compare::ScreenStoreAndService);
    EXPECT_EQ(draftsHere().size(), 1u) << "the Drafts list shows the letter more than once";
}

// Without a network to look at the Drafts again, what the end of the search
// puts back is all the list has.
TEST_P(AppDraftFromSearchTest, ASearchEndedOfflineAfterTheDraftsSaveLeavesOneDraft) {
    ASSERT_NO_FATAL_FAILURE(continueTheDraftFoundBySearchAndSaveIt());
    network_->setStatus(net::NetworkStatus::NotReachable);
    list().searchDisplayController()->setActive(false, false);
    driver_->drain();
    ASSERT_TRUE(waitUntil([&] { return storeRows(kSearchFolderID).empty(); })) << "the hits stayed";
    settleEngine();
    driver_->drain();
    checkpoint("the search ended offline");
    EXPECT_EQ(draftsHere().size(), 1u) << "the search's copy came back into Drafts beside the saved draft";
}

// The shared screen appears each time the pane comes back to it; the
// store's saves still reach it once each.
TEST_P(AppMessageScreenTabletTest, AfterTwentyAppearancesOneStoreSaveUpdatesTheTitleOnce) {
    for (int i = 1; i <= 3; ++i) deliver("Shown " + std::to_string(i), "Body " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(openRow(0));
    auto* shared = messageScreen();
    // An empty folder's empty state takes the pane; back in the Inbox the
    // pane shows its first message on the shared screen again.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        ASSERT_TRUE(showFolder("Travel 2027", "Travel%202027"));
        ASSERT_TRUE(waitUntil([&] {
            return messageScreen() == nullptr &&
                   shared->appearState() == ui::ViewController::AppearState::Disappeared;
        })) << "the empty state did not take the pane: "
            << paneName();
        ASSERT_TRUE(showFolder("Inbox", kInboxFolderID));
        ASSERT_TRUE(waitUntil([&] {
            return messageScreen() == shared &&
                   shared->appearState() == ui::ViewController::AppearState::Appeared;
        })) << "the message did not come back to the pane: "
            << paneName();
    }
    checkpoint("the message after twenty appearances");

    // Quiet first: nothing else saves while the save is counted.
    ASSERT_TRUE(allPushed());
    settleEngine();
    int before = shared->titleUpdatesAfterSaves();
    for (int quiet = 0; quiet < 10; ++quiet) {
        waitUntil([] { return false; }, 200ms);
        if (shared->titleUpdatesAfterSaves() != before) {
            before = shared->titleUpdatesAfterSaves();
            quiet = 0;
        }
    }
    const std::string touched = listRows().at(2).mid;
    inFreshContext([&](const ContextPtr& context) {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = store::Predicate::parse("mid = %@", {store::Value(touched)}).value();
        auto fetched = context->fetch(request);
        ASSERT_TRUE(fetched && !fetched->empty());
        recordCast<ZPMessage>(fetched->front())->setSnippet(std::string("Touched once"));
        ASSERT_TRUE(context->save());
    });
    ASSERT_TRUE(waitUntil([&] { return shared->titleUpdatesAfterSaves() > before; }))
        << "the save never reached the screen";
    waitUntil([] { return false; }, 1s);
    EXPECT_EQ(shared->titleUpdatesAfterSaves(), before + 1) << "one save updated the title more than once";
    EXPECT_EQ(shared->title(), "1 of " + std::to_string(list().fetchedObjectsCount()));
}

INSTANTIATE_TEST_SUITE_P(Idioms, AppDraftFromSearchTest,
                         ::testing::Values(ui::UserInterfaceIdiom::Phone, ui::UserInterfaceIdiom::Pad),
                         [](const auto& info) {
                             return info.param == ui::UserInterfaceIdiom::Pad ? std::string("Tablet")
                                                                              : std::string("Phone");
                         });
INSTANTIATE_TEST_SUITE_P(Tablet, AppMessageScreenTabletTest, ::testing::Values(ui::UserInterfaceIdiom::Pad),
                         [](const auto&) { return std::string("Tablet"); });

}  // namespace
}  // namespace pellam::test
