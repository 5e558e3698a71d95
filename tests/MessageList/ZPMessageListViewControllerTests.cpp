// The message list with the real engine against the loopback service: which
// rows each folder lists and in which order, check mail on showing a folder
// and on a pull (the strip's date only after an update that worked), paging
// at the end of the rows, rows changed elsewhere redrawn one by one, server
// search and its failure, the empty view, and paging through the rows from
// a message screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "DataModel/RecordsEnvironment.h"
#include "MessageList/MessageListTestSupport.h"
#include "MessageList/ZPEmptyListView.h"
#include "MessageList/ZPMessageListCell.h"
#include "MessageList/ZPMessageListViewController.h"
#include "PullToRefresh/ZPPullToRefreshView.h"
#include "app/Common/ZPActivityIndicatorOverlay.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Window.h"
#include "support/LogCapture.h"

namespace pellam {
namespace {

using test::MessageListTest;
using test::SignedIn;

TEST_F(MessageListTest, EachFolderListsItsOwnRowsNewestFirstTiesBySubject) {
    // Offline, so that no check mail brings the rows in line with the
    // service's (empty) folders.
    reachable_ = false;
    auto context = mainContext();
    auto add = [&](const char* fid, const char* subject, double received, auto&& set) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        m->setMid(std::string(subject));
        m->setSubject(std::string(subject));
        m->setReceived(received);
        m->setFolder(folder(fid));
        set(*m);
    };
    auto retrieved = [](ZPMessage& m) { m.setRetrieved(true); };
    add("Inbox", "b-tie", 20, retrieved);
    add("Inbox", "a-tie", 20, retrieved);
    add("Inbox", "newest", 30, retrieved);
    add("Inbox", "not retrieved", 40, [](ZPMessage&) {});
    add("Inbox", "deleted here", 50, [](ZPMessage& m) {
        m.setRetrieved(true);
        m.setLocallyDeleted(true);
    });
    add("Inbox", "starred", 10, [](ZPMessage& m) {
        m.setRetrieved(true);
        m.setFlagged(true);
    });
    add("Trash", "starred in Trash", 60, [](ZPMessage& m) {
        m.setRetrieved(true);
        m.setFlagged(true);
    });
    add("Draft", "id only", 70, [](ZPMessage&) {});
    add("Draft", "id only, not retrieved", 71, [](ZPMessage& m) { m.setRetrieved(false); });
    add("Draft", "from the service", 4, retrieved);
    add("Draft", "a draft", 5, [](ZPMessage& m) { m.setDraft(true); });
    add("zp__Outbox", "queued", 3, [](ZPMessage&) {});
    add("%40S%40Search", "hit", 2, retrieved);
    add("%40S%40Search", "hit moved back", 1, [](ZPMessage& m) {
        m.setRetrieved(true);
        m.setMoved(true);
    });
    ASSERT_TRUE(context->save().ok());

    struct Case {
        const char* fid;
        std::vector<std::string> rows;
        double rowHeight;
    };
    const Case cases[] = {
        {"Inbox", {"newest", "a-tie", "b-tie", "starred"}, kZPMessageListRowHeight},
        {"zp__Starred", {"starred"}, kZPMessageListSearchRowHeight},
        {"Draft", {"a draft", "from the service"}, kZPMessageListRowHeight},
        {"zp__Outbox", {"queued"}, kZPMessageListRowHeight},
        {"%40S%40Search", {"hit"}, kZPMessageListRowHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fid);
        if (std::string(c.fid) == "zp__Starred") {
            auto starred = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            starred->setFid(std::string("zp__Starred"));
            starred->setIsLocalFolder(true);
            account_->addFoldersObject(starred);
            ASSERT_TRUE(context->save().ok());
        }
        list_->setCurrentFolder(folder(c.fid));
        settleUi();
        EXPECT_EQ(subjects(), c.rows);
        EXPECT_EQ(rows(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(table().rowHeight(), c.rowHeight);
    }
}

TEST_F(MessageListTest, ShowingAFolderChecksMailAndTheRowsAndTitleFollowTheService) {
    seed("Inbox", 3, {.read = true});
    deliverOnService("Inbox", "From the service", 1.9e9);
    show("Inbox");
    ASSERT_TRUE(until([&] { return rows() == 4; }));
    EXPECT_EQ(subjects().front(), "From the service");
    // The new message is unread: the title counts it.
    EXPECT_EQ(list_->title().value_or(""), "Inbox (1)");
    auto* cell = cellAt(0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->subject().text(), "From the service");
    EXPECT_GE(sidebarReloads_, 1) << "the drawer's counts follow a check mail";
    EXPECT_FALSE(list_->isActivityIndicatorShown());
}

TEST_F(MessageListTest, APullBringsNewMailAndTheStripKeepsTheDateOfTheLastUpdateThatWorked) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto* strip = list_->pullToRefreshView();
    ASSERT_TRUE(strip);

    // A failed check mail: the strip keeps its date and shows the error next.
    const Date old = Date{} + std::chrono::seconds(1000);
    strip->setLastUpdateDate(old);
    service_->injectFault("CheckMail", testservice::Fault::errorCode(2));
    const auto before = service_->requestCount("CheckMail");
    pull();
    ASSERT_TRUE(
        until([&] { return service_->requestCount("CheckMail") > before && !list_->checkMailInProgress(); }));
    ASSERT_TRUE(until([&] { return strip->state() == 3; }));
    EXPECT_EQ(strip->errorCode(), 1) << "the service was reachable: not the network error";
    EXPECT_EQ(*strip->lastUpdateDate(), old);
    EXPECT_EQ(table().contentInset().top, 0);

    // It works the next time, and a message just received shows at the top.
    deliverOnService("Inbox", "Just arrived", 1.95e9);
    pull();
    ASSERT_TRUE(until([&] { return rows() == 4 && strip->state() == 0; }));
    EXPECT_EQ(subjects().front(), "Just arrived");
    EXPECT_GT(*strip->lastUpdateDate(), old);

    // Without the network the pull sends nothing.
    reachable_ = false;
    const auto offline = service_->requestCount("CheckMail");
    pull();
    settleUi();
    EXPECT_EQ(service_->requestCount("CheckMail"), offline);
    EXPECT_EQ(strip->state(), 0);
}

// Between a failed check and the error look (which waits for a second look at
// the network) the rows still bounce back from the pull: a strip still
// loading would hold itself open as they move, and stay open.
TEST_F(MessageListTest, AFailedPullsStripClosesEvenIfTheRowsMoveBeforeTheErrorShows) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto* strip = list_->pullToRefreshView();
    ASSERT_TRUE(strip);
    int looks = 0;
    std::function<void(bool)> secondLook;
    list_->setShell({.reloadSidebar = {},
                     .openDraftInCompose = {},
                     .checkReachability = [&](std::function<void(bool)> answer) {
                         if (++looks == 1)
                             answer(true);
                         else
                             secondLook = std::move(answer);
                     }});
    service_->injectFault("CheckMail", testservice::Fault::errorCode(2));
    const auto before = service_->requestCount("CheckMail");
    pull();
    ASSERT_TRUE(
        until([&] { return service_->requestCount("CheckMail") > before && !list_->checkMailInProgress(); }));
    ASSERT_TRUE(until([&] { return static_cast<bool>(secondLook); }));
    table().setContentOffset({0, -30});
    driver_->drain();
    EXPECT_EQ(table().contentInset().top, 0) << "the strip held itself open after the failure";
    secondLook(true);
    ASSERT_TRUE(until([&] { return strip->state() == 3; }));
    EXPECT_EQ(table().contentInset().top, 0);
}

TEST_F(MessageListTest, CheckMailWithoutAnAccountStillAnswersOnTheMainQueue) {
    environment_->account.reset();
    std::atomic<int> answers = 0;
    std::atomic<bool> success = true;
    list_->checkMailWithNumberOfMessages(30, [&](bool ok) {
        EXPECT_TRUE(dispatch::isMainThread());
        success = ok;
        ++answers;
    });
    ASSERT_TRUE(until([&] { return answers.load() == 1; }));
    EXPECT_FALSE(success.load());
    EXPECT_EQ(service_->requestCount("CheckMail"), 0u);
}

TEST_F(MessageListTest, RowsChangedElsewhereAreRedrawnOneByOneAndGoneRowsLeave) {
    auto seeded = seed("Inbox", 4, {});
    show("Inbox");
    ASSERT_EQ(rows(), 4);
    // Another device read the second row and moved the third away; the
    // engine saves that in its own context, merged into the list's.
    const std::string readMid = *seeded[2]->mid(), movedMid = *seeded[1]->mid();
    list_->cellsAsked = 0;
    inFreshContext([&](const ContextPtr& context) {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate =
            *store::Predicate::parse("mid IN %@", {std::vector<store::Value>{readMid, movedMid}});
        auto found = context->fetch(std::move(request));
        ASSERT_TRUE(found.ok());
        for (const auto& object : *found) {
            auto m = std::dynamic_pointer_cast<ZPMessage>(object);
            if (m->mid() == readMid)
                m->setIsRead(true);
            else
                m->setLocallyDeleted(true);
        }
        ASSERT_TRUE(context->save().ok());
    });
    ASSERT_TRUE(until([&] { return rows() == 3; }));
    settleUi();
    EXPECT_LE(list_->cellsAsked, 2) << "only the changed row is drawn again, not all of them";
    for (int row = 0; row < rows(); ++row) {
        auto* cell = cellAt(row);
        ASSERT_TRUE(cell);
        const bool read = cell->message()->mid() == readMid;
        EXPECT_EQ(cell->sender().font().name == "HelveticaNeue-Bold", !read) << row;
    }
    std::vector<std::string> left;
    for (const auto& object : list_->fetchedResultsController()->fetchedObjects())
        left.push_back(object->stringValue("mid").value_or("?"));
    EXPECT_EQ(std::count(left.begin(), left.end(), movedMid), 0);
    EXPECT_EQ(left.size(), 3u);
}

// While a check mail is out, a change that leaves the rows short of the
// folder's messages has the list fetch its rows afresh, once the change's
// report is over.
TEST_F(MessageListTest, DuringACheckMailRowsShortOfTheFolderAreFetchedAfresh) {
    auto seeded = seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto* before = list_->fetchedResultsController();
    service_->injectFault("CheckMail", testservice::Fault::held());
    list_->checkMailWithNumberOfMessages(30, [](bool) {});
    ASSERT_TRUE(until([&] { return service_->requestCount("CheckMail") >= 2; }));
    ASSERT_TRUE(list_->checkMailInProgress());
    // A message the engine holds only the id of joins the folder (no row),
    // and another device marks a listed one unread (a change to report).
    const std::string readMid = *seeded[0]->mid();
    inFreshContext([&](const ContextPtr& context) {
        auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context);
        auto placeholder = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        placeholder->setMid(std::string("only an id"));
        placeholder->setFolder(account->zp_folderWithID("Inbox"));
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = *store::Predicate::parse("mid = %@", {store::Value(readMid)});
        auto found = context->fetch(std::move(request));
        ASSERT_TRUE(found.ok() && found->size() == 1);
        ASSERT_TRUE((*found)[0]->setBool("isRead", false).ok());
        ASSERT_TRUE(context->save().ok());
    });
    ASSERT_TRUE(until([&] { return list_->fetchedResultsController() != before; }));
    EXPECT_EQ(rows(), 3);
    service_->releaseHeld();
    ASSERT_TRUE(until([&] { return !list_->checkMailInProgress(); }));
}

TEST_F(MessageListTest, ScrollingToTheLastRowPagesInOlderMessages) {
    seed("Inbox", 30, {.read = true});
    // Older mail the device has not listed yet.
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        auto* inbox = mailbox.account(kEmail)->folder("Inbox");
        for (int i = 0; i < 40; ++i) {
            testservice::Message m;
            m.subject = "Older " + std::to_string(i);
            m.received = 1.0e9 + i;
            mailbox.deliver(*inbox, std::move(m));
        }
        return 0;
    });
    show("Inbox");
    ASSERT_EQ(rows(), 30);
    folder("Inbox")->setTotal(70);
    const auto lists = service_->requestCount("ListMessages");
    driver_->pan(table(), {160, 400}, {160, 100}, 0.3);
    table().scrollToRowAtIndexPath({0, 29}, ui::TableViewScrollPosition::Bottom, false);
    driver_->drain();
    ASSERT_TRUE(until([&] { return service_->requestCount("ListMessages") > lists; }));
    ASSERT_TRUE(until([&] { return rows() == 70; }));
    const auto all = subjects();
    EXPECT_EQ(
        std::count_if(all.begin(), all.end(), [](const std::string& s) { return s.starts_with("Older "); }),
        40);
    // The rows come with the merge of the page's save, the end of the
    // paging with its callback just after.
    EXPECT_TRUE(until([&] { return !table().tableFooterView(); }))
        << "the footer spinner goes when the page is in";
}

TEST_F(MessageListTest, WhenAFlingComesToRestTheRowsAroundTheVisibleOnesAreAskedAgain) {
    // All the folder holds is listed: no page is asked for, only windows.
    seed("Inbox", 25, {.read = true});
    show("Inbox");
    ASSERT_EQ(rows(), 25);
    const auto before = service_->requestCount("ListMessages");
    driver_->pan(table(), {160, 300}, {160, 200}, 0.1);
    // The deceleration runs out (a few seconds), then half a second of rest.
    driver_->advance(8.0);
    ASSERT_TRUE(until([&] { return service_->requestCount("ListMessages") > before; }));
    const auto sent = service_->requests("ListMessages").back();
    const auto visible = table().indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    // The window holds the rows on screen and reaches beyond them.
    const int start = sent.params["startInfo"], count = sent.params["numInfo"];
    EXPECT_LE(start, visible.front().row);
    EXPECT_GE(start + count - 1, visible.back().row);
    EXPECT_GT(count, static_cast<int>(visible.size()));

    // Resting again at once asks for nothing: those rows were just refreshed.
    settleUi();
    const auto after = service_->requestCount("ListMessages");
    driver_->pan(table(), {160, 300}, {160, 290}, 0.1);
    driver_->advance(8.0);
    settleUi();
    EXPECT_EQ(service_->requestCount("ListMessages"), after);
}

// The first row of an empty folder and the last one to leave come and go
// with the table's section, in one batch the table takes as it is.
TEST_F(MessageListTest, AnEmptyFolderShowsItsEmptyViewUntilARowArrives) {
    show("Trash");
    EXPECT_TRUE(list_->isEmptyListViewShown());
    test::LogCapture log;
    deliverOnService("Trash", "Thrown away", 1.9e9);
    const auto before = service_->requestCount("CheckMail");
    list_->checkMailWithNumberOfMessages(30, [](bool) {});
    ASSERT_TRUE(until([&] { return service_->requestCount("CheckMail") > before && rows() == 1; }));
    settleUi();
    EXPECT_FALSE(list_->isEmptyListViewShown());
    EXPECT_EQ(list_->tableView().numberOfSections(), 1);

    inFreshContext([&](const ContextPtr& context) {
        store::FetchRequest request(datamodel::kEntityMessage);
        request.predicate = *store::Predicate::parse("fid = %@", {store::Value(std::string("Trash"))});
        auto found = context->fetch(std::move(request));
        ASSERT_TRUE(found.ok());
        for (const auto& object : *found)
            std::dynamic_pointer_cast<ZPMessage>(object)->setLocallyDeleted(true);
        ASSERT_TRUE(context->save().ok());
    });
    ASSERT_TRUE(until([&] { return rows() == 0; }));
    settleUi();
    EXPECT_EQ(log.countContaining("refused"), 0u) << log.text();
}

// A folder shown while its check fails: the list cannot know what the folder
// holds, so it neither says the folder is empty nor that it was just updated;
// the next check that works says both.
TEST_F(MessageListTest, AFolderWhoseCheckFailsIsNeitherEmptyNorUpdated) {
    show("Inbox");
    auto* strip = list_->pullToRefreshView();
    ASSERT_TRUE(strip);
    const Date old = Date{} + std::chrono::seconds(1000);
    strip->setLastUpdateDate(old);
    deliverOnService("Receipts", "Your refund", 1.9e9);

    service_->injectFault("CheckMail", testservice::Fault::httpStatus(503));
    show("Receipts");
    EXPECT_FALSE(list_->isActivityIndicatorShown());
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(list_->isEmptyListViewShown()) << "the folder could not be read, not found empty";
    EXPECT_EQ(*strip->lastUpdateDate(), old) << "the strip says the folder was updated";

    show("Inbox");
    show("Receipts");
    EXPECT_EQ(rows(), 1);
    EXPECT_GT(*strip->lastUpdateDate(), old);
}

TEST_F(MessageListTest, AServerSearchShowsItsHitsAndAFailedOneSaysSo) {
    seed("Inbox", 3, {.read = true});
    show("Inbox");
    auto* search = list_->searchDisplayController();
    ASSERT_TRUE(search);
    search->setActive(true, false);
    driver_->drain();
    list_->searchBar()->setText("Message 1");
    list_->searchBarTextDidChange(*list_->searchBar(), "Message 1");
    EXPECT_TRUE(list_->shouldShowEmptySearchResultBody());
    list_->searchBarSearchButtonClicked(*list_->searchBar());
    ASSERT_TRUE(until([&] {
        return service_->requestCount("SearchMessages") == 1 && !list_->shouldShowEmptySearchResultBody();
    }));
    settleUi();
    auto* hits = list_->searchResultsFetchedResultsController();
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->fetchedObjects().size(), 1u);
    EXPECT_EQ(hits->fetchedObjects()[0]->stringValue("subject"), "Message 1");

    // Typing again hides the hits at once and puts them back where they came from.
    list_->searchBar()->setText("nothing");
    list_->searchBarTextDidChange(*list_->searchBar(), "nothing");
    settleUi();
    EXPECT_EQ(search->searchResultsTableView().numberOfRowsInSection(0), 1) << "the inert placeholder row";

    // A search the service fails is not an empty result.
    service_->injectFault("SearchMessages", testservice::Fault::errorCode(2));
    list_->searchBarSearchButtonClicked(*list_->searchBar());
    ASSERT_TRUE(until([&] {
        return service_->requestCount("SearchMessages") == 2 && !list_->shouldShowEmptySearchResultBody();
    }));
    settleUi();
    bool overlay = false;
    for (const auto& v : list_->view()->subviews())
        if (std::dynamic_pointer_cast<app::ZPActivityIndicatorOverlay>(v))
            overlay = overlay || v->alpha() > 0;
    EXPECT_TRUE(overlay) << "the failure is said over the list";

    search->setActive(false, false);
    settleUi();
    EXPECT_FALSE(list_->isInSearchTable());
}

// A pane that asks while the list is between folders (no rows made yet)
// hears no and raises no warning: that is a folder switch, not a fault.
TEST_F(MessageListTest, TheMessageScreensPageThroughTheRows) {
    seed("Inbox", 5, {.read = true});
    {
        test::LogCapture log;
        const auto anyMessage = ZPMessage::zp_insertNewMessageInManagedObjectContext(mainContext());
        EXPECT_FALSE(list_->isFirstMessage(anyMessage));
        EXPECT_FALSE(list_->isLastMessage(anyMessage));
        EXPECT_EQ(log.countContaining("warning"), 0U) << log.text();
    }
    show("Inbox");
    std::vector<std::shared_ptr<ZPMessage>> shown;
    for (const auto& object : list_->fetchedResultsController()->fetchedObjects())
        shown.push_back(std::dynamic_pointer_cast<ZPMessage>(object));
    ASSERT_EQ(shown.size(), 5u);
    auto row = [&](int r) { return shown[static_cast<std::size_t>(r)]; };
    auto mids = [](const std::optional<std::vector<std::shared_ptr<ZPMessage>>>& run) {
        std::vector<std::string> out;
        if (!run) return std::vector<std::string>{"nil"};
        for (const auto& m : *run) out.push_back(*m->mid());
        return out;
    };
    EXPECT_EQ(mids(list_->previousNMessagesFromMessage(row(2), 5)),
              (std::vector<std::string>{*row(0)->mid(), *row(1)->mid()}));
    EXPECT_EQ(mids(list_->nextNMessagesFromMessage(row(1), 2)),
              (std::vector<std::string>{*row(2)->mid(), *row(3)->mid()}));
    EXPECT_EQ(mids(list_->nextNMessagesFromMessage(row(4), 3)), std::vector<std::string>{"nil"});
    EXPECT_EQ(mids(list_->nextNMessagesFromMessage(row(1), 0)), std::vector<std::string>{"nil"});
    EXPECT_EQ(list_->nextMessageFromMessage(row(3)), row(4));
    EXPECT_EQ(list_->selectedMessage(), row(4)) << "the one-argument step selects";
    EXPECT_EQ(list_->previousMessageFromMessage(row(0), false), nullptr);
    EXPECT_TRUE(list_->isFirstMessage(row(0)));
    EXPECT_TRUE(list_->isLastMessage(row(4)));
    EXPECT_FALSE(list_->isLastMessage(row(3)));
    EXPECT_EQ(list_->totalNumberOfMessages(), 5u);
}

}  // namespace
}  // namespace pellam
