// Paging of the message list as the user scrolls: which last visible rows
// ask for a page, what the page request says, and that one page at a time is
// out and the list hears of its end on the main thread whatever the reply.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MailProcessing/TriageTestSupport.h"
#include "MessageList/ZPMessageListInfiniteScrollHandler.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"

namespace pellam {
namespace {

using testservice::Fault;

// A plain table of `rows` 44-point rows.
struct Rows : ui::TableViewDataSource {
    int rows = 0;
    int numberOfRowsInSection(ui::TableView&, int) override { return rows; }
    ui::TableViewCellPtr cellForRowAtIndexPath(ui::TableView& table, ui::IndexPath) override {
        if (auto cell = table.dequeueReusableCellWithIdentifier("row")) return cell;
        return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "row");
    }
};

// What the list's blocks were told by one scroll event.
struct Fetch {
    std::optional<bool> lastRow;  // set when the will-begin block ran
    int didFetch = 0;
    bool didFetchOnMain = false;
};

// Records the success flags its page requests report.
class RecordingHandler : public ZPMessageListInfiniteScrollHandler {
  public:
    using ZPMessageListInfiniteScrollHandler::ZPMessageListInfiniteScrollHandler;
    Callback mailProcessingCallback() const override {
        return [flags = flags_](bool success) { flags->push_back(success); };
    }
    std::vector<bool> flags() const { return *flags_; }

  private:
    std::shared_ptr<std::vector<bool>> flags_ = std::make_shared<std::vector<bool>>();
};

class ZPMessageListInfiniteScrollHandlerTest : public test::TriageServiceTest {
  protected:
    void SetUp() override {
        TriageServiceTest::SetUp();
        folder("Inbox")->setTotal(1000);
        ASSERT_TRUE(mainContext()->save().ok());
        makeTable(300, 440);  // ten rows on screen
    }
    void TearDown() override {
        fetches_.clear();
        table_.reset();
        root_.reset();
        TriageServiceTest::TearDown();
    }

    void makeTable(int rows, double height) {
        source_.rows = rows;
        root_ = std::make_shared<ui::View>(ui::Rect{0, 0, 320, height});
        table_ = std::make_shared<ui::TableView>(ui::Rect{0, 0, 320, height});
        table_->setDataSource(&source_);
        root_->addSubview(table_);
        table_->layoutIfNeeded();
    }

    // Scrolls the table so that `row` is its last visible row and tells the
    // handler, as the list does on every scroll; the searching list counts
    // in the search folder.
    Fetch& scrollTo(ZPMessageListInfiniteScrollHandler& handler, int row, bool search = false) {
        table_->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Bottom, false);
        table_->layoutIfNeeded();
        const auto visible = table_->indexPathsForVisibleRows();
        EXPECT_FALSE(visible.empty());
        if (!visible.empty()) {
            EXPECT_EQ(visible.back(), (ui::IndexPath{0, row}));
        }
        auto fetch = std::make_shared<Fetch>();
        fetches_.push_back(fetch);
        handler.fetchDataIfNeededForTableView(
            *table_, account_, folder(search ? "%40S%40Search" : "Inbox"), folder("Inbox"),
            [fetch](bool lastRow) { fetch->lastRow = lastRow; },
            [fetch] {
                ++fetch->didFetch;
                fetch->didFetchOnMain = dispatch::isMainThread();
            });
        return *fetch;
    }
    // Waits for the page a scroll asked for to come back.
    bool waitForFetch(const Fetch& fetch) {
        return waitFor([&] { return fetch.didFetch > 0; });
    }

    struct Step {
        int row;
        bool fetches;
        bool lastRow = false;
    };
    // Scrolls through the rows and checks which scrolls sent a page request
    // (of `action`) and what it asked for.
    void scrollThrough(ZPMessageListInfiniteScrollHandler& handler, const std::vector<Step>& steps,
                       const std::string& action, std::size_t numInfo, bool search = false) {
        for (const auto& step : steps) {
            SCOPED_TRACE("last visible row " + std::to_string(step.row));
            const auto before = service_->requestCount(action);
            Fetch& fetch = scrollTo(handler, step.row, search);
            if (!step.fetches) {
                EXPECT_FALSE(fetch.lastRow.has_value());
                EXPECT_FALSE(handler.requestInProgress());
                settleEngine();
                EXPECT_EQ(service_->requestCount(action), before);
                continue;
            }
            ASSERT_TRUE(fetch.lastRow.has_value());
            EXPECT_EQ(*fetch.lastRow, step.lastRow) << "the footer shows only for the table's last row";
            ASSERT_TRUE(waitForFetch(fetch));
            EXPECT_TRUE(fetch.didFetchOnMain);
            EXPECT_FALSE(handler.requestInProgress());
            const auto sent = service_->requests(action);
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().params["startInfo"], source_.rows) << "the page after the rows shown";
            EXPECT_EQ(sent.back().params["numInfo"], numInfo);
            EXPECT_EQ(sent.back().params["fid"], "Inbox");
        }
    }

    Rows source_;
    std::shared_ptr<ui::View> root_;
    std::shared_ptr<ui::TableView> table_;
    std::vector<std::shared_ptr<Fetch>> fetches_;
};

TEST_F(ZPMessageListInfiniteScrollHandlerTest,
       AFolderAsksForAPageEvery75RowsAndAtTheLastRowButNeverScrollingUp) {
    ZPMessageListInfiniteScrollHandler handler(false);
    scrollThrough(handler,
                  {{9, false},
                   {74, false},
                   {75, true},
                   {76, false},
                   {150, true},
                   {149, false},
                   {151, false},
                   {225, true},
                   {299, true, true},
                   {225, false},
                   {150, false}},
                  "ListMessages", 100);
    EXPECT_EQ(handler.previousLastVisibleRow(), 150u);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, RowZeroAsTheLastVisibleRowAsksForAPage) {
    makeTable(300, 44);
    ZPMessageListInfiniteScrollHandler handler(false);
    scrollThrough(handler, {{0, true}}, "ListMessages", 100);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, SlowDevicesAskForSmallPagesOnlyAtTheLastRow) {
    ZPMessageListInfiniteScrollHandler handler(true);
    scrollThrough(handler, {{30, false}, {75, false}, {150, false}, {299, true, true}}, "ListMessages", 30);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, NoPageIsAskedForOnceTheFolderIsWhollyLoaded) {
    folder("Inbox")->setTotal(300);
    ASSERT_TRUE(mainContext()->save().ok());
    ZPMessageListInfiniteScrollHandler handler(false);
    // The table's last row, which asks for a page while the service holds more.
    scrollThrough(handler, {{299, false}}, "ListMessages", 100);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, SearchResultsAskForTheNextHitsEvery25RowsWithTheQuery) {
    // The search folder's count says nothing of the hits still on the service.
    folder("%40S%40Search")->setTotal(300);
    ASSERT_TRUE(mainContext()->save().ok());
    ZPMessageListSearchResultsInfiniteScrollHandler handler(false);
    handler.setQuery("invoice");
    EXPECT_EQ(handler.numberOfMessagesInFolder(folder("%40S%40Search")),
              std::numeric_limits<std::size_t>::max());
    scrollThrough(handler, {{24, false}, {25, true}, {50, true}, {60, false}, {299, true, true}},
                  "SearchMessages", 100, true);
    for (const auto& request : service_->requests("SearchMessages"))
        EXPECT_EQ(request.params["query"], "invoice");
    EXPECT_EQ(service_->requestCount("ListMessages"), 0u);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, OnePageAtATimeAndAFailedOneFreesTheHandlerAsWell) {
    RecordingHandler handler(false);
    service_->injectFault("ListMessages", Fault::held());
    Fetch& held = scrollTo(handler, 75);
    ASSERT_TRUE(service_->waitForRequests("ListMessages", 1, std::chrono::seconds(30)));
    EXPECT_TRUE(handler.requestInProgress());

    // Further scrolling that would ask for a page waits for the one out.
    const auto previous = handler.previousLastVisibleRow();
    Fetch& meanwhile = scrollTo(handler, 150);
    EXPECT_FALSE(meanwhile.lastRow.has_value());
    EXPECT_EQ(handler.previousLastVisibleRow(), previous);
    scrollTo(handler, 299);
    EXPECT_EQ(service_->requestCount("ListMessages"), 1u);

    service_->releaseHeld();
    ASSERT_TRUE(waitForFetch(held));
    EXPECT_EQ(held.didFetch, 1);
    EXPECT_FALSE(handler.requestInProgress());

    service_->injectFault("ListMessages", Fault::errorCode(2));
    Fetch& failed = scrollTo(handler, 225);
    ASSERT_TRUE(waitForFetch(failed));
    EXPECT_TRUE(failed.didFetchOnMain);
    EXPECT_FALSE(handler.requestInProgress()) << "a failed page leaves the handler free";
    EXPECT_EQ(handler.flags(), (std::vector<bool>{true, false}));

    Fetch& after = scrollTo(handler, 299);
    ASSERT_TRUE(waitForFetch(after));
    EXPECT_EQ(service_->requestCount("ListMessages"), 3u);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, APageRefusedAtOnceStillEndsOnTheMainThread) {
    // Without a query the engine refuses the search before sending it.
    ZPMessageListSearchResultsInfiniteScrollHandler handler(false);
    Fetch& fetch = scrollTo(handler, 25, true);
    ASSERT_TRUE(waitForFetch(fetch));
    EXPECT_TRUE(fetch.didFetchOnMain);
    EXPECT_FALSE(handler.requestInProgress());
    EXPECT_EQ(service_->requestCount("SearchMessages"), 0u);
}

TEST_F(ZPMessageListInfiniteScrollHandlerTest, APageThatComesBackAfterItsHandlerWentStillEndsTheListsFetch) {
    // The list drops its search handler when a new search starts, possibly
    // while a page of the old one is on its way.
    service_->injectFault("SearchMessages", Fault::held());
    auto handler = std::make_unique<ZPMessageListSearchResultsInfiniteScrollHandler>(false);
    handler->setQuery("invoice");
    Fetch& fetch = scrollTo(*handler, 25, true);
    ASSERT_TRUE(service_->waitForRequests("SearchMessages", 1, std::chrono::seconds(30)));
    handler.reset();
    service_->releaseHeld();
    ASSERT_TRUE(waitForFetch(fetch));
    EXPECT_EQ(fetch.didFetch, 1);
}

}  // namespace
}  // namespace pellam
