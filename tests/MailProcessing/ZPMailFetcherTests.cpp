/*
 * Runs the mail fetcher against a test service and checks both ends of each call: the parameters
 * the service received and the records the main context shows afterwards. A test usually arranges
 * the service's mailbox or the local store, passes one operation to run, which waits for its
 * callback, and then reads the last request. Stored rows are awaited with runMainUntil before they
 * are compared, because the callback alone is not taken as proof that the main context shows them.
 * The later tests cover calls that must fail: missing arguments, service errors, replies nested
 * too deeply and a store that cannot be read.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DataModel/ZPAttachment.h"
#include "DataModel/ZPRecipient.h"
#include "FetcherTestSupport.h"
#include "MailProcessing/ZPMailFetcher.h"
#include "support/DeepJSON.h"

namespace pellam::mailprocessing {
namespace {

using nlohmann::json;
using testservice::Fault;

// Fixture shared by the tests below: run drives an operation to its callback, held and heldMids
// read the client's side, and lastParams reads what reached the service.
class ZPMailFetcherTest : public test::EngineServiceTest {
  protected:
    using Op = std::function<void(ZPMailFetcher::Callback)>;

    // Runs one fetcher operation and waits for its callback.
    Outcome run(const Op& op) {
        // The box is shared because the callback may fill it after op has returned, while this
        // method waits on it.
        auto box = std::make_shared<std::optional<Outcome>>();
        op(recorder(box));
        auto outcome = waitForCallback(box);
        // If the wait ends without an outcome, a default Outcome is returned, so callers can read
        // its members without testing for an empty result.
        return outcome.value_or(Outcome{});
    }

    // Gives the parameters of the latest request with this action, or a null JSON value if none
    // was made.
    json lastParams(const std::string& action) {
        auto records = service_->requests(action);
        return records.empty() ? json() : records.back().params;
    }

    // The folder's messages as the main context sees them, by id; a second
    // record with one id fails the test.
    std::map<std::string, std::shared_ptr<ZPMessage>> held(const std::string& fid) {
        std::map<std::string, std::shared_ptr<ZPMessage>> byID;
        auto f = folder(fid);
        // A folder the client does not have yet reads as an empty one, so a test can poll with
        // this while folders are still arriving.
        if (!f) return byID;
        for (const auto& m : f->messages()) {
            const std::string mid = m->mid().value_or("");
            // The expectation does not stop the loop: a duplicate is reported, and the later
            // record then takes the place of the earlier one in the map. Messages without an id
            // share the empty key, so two of those are reported as well.
            EXPECT_FALSE(byID.count(mid)) << "two records hold " << mid;
            byID[mid] = m;
        }
        return byID;
    }
    // The map iterates in key order, so the ids come out sorted. The service's lists run newest
    // first and must go through sorted before they are compared with this result.
    std::vector<std::string> heldMids(const std::string& fid) {
        std::vector<std::string> mids;
        for (const auto& [mid, m] : held(fid)) mids.push_back(mid);
        return mids;
    }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // Generates n messages in the service's mailbox, the latest at the time given by newest. The
    // client learns of them only through a later check or listing.
    void addServiceMessages(std::size_t n, double newest = 1.7e9) {
        service_->withMailbox([&](testservice::Mailbox& mailbox) {
            testservice::GeneratorOptions options;
            options.messages = n;
            options.newest = newest;
            testservice::generateMessages(mailbox, *mailbox.account(kEmail), options);
            return 0;
        });
    }

    Outcome checkInbox(std::size_t n = 100) {
        return run([&](auto cb) { ZPMailFetcher::checkMailForAccount(account_, folder("Inbox"), n, cb); });
    }
};

TEST_F(ZPMailFetcherTest, CheckMailAppliesTheFolderListAndTheInboxRows) {
    const Outcome outcome = checkInbox();
    EXPECT_TRUE(outcome.success);
    EXPECT_TRUE(outcome.onMain);

    // What was sent: the request for the 100 newest, with what the client holds.
    const json params = lastParams("CheckMail");
    EXPECT_EQ(params["fid"], "Inbox");
    // One id more than the rows asked for: 100 + 1 = 101.
    EXPECT_EQ(params["numMid"], 101);
    EXPECT_EQ(params["numInfo"], 100);
    EXPECT_EQ(params["startMid"], 0);
    EXPECT_EQ(params["startInfo"], 0);
    EXPECT_EQ(params["fetchAllSnippets"], 1);
    // Nothing from the Inbox is held before the first check, so the state names no messages, yet
    // it already names the folders the client knows.
    EXPECT_EQ(params["state"]["mids"], json::object());
    EXPECT_EQ(sorted(params["state"]["fids"].get<std::vector<std::string>>()),
              sorted({"Inbox", "Draft", "Sent", "%40B%40Bulk", "Trash"}))
        << "local folders are never named to the service";

    // The main context sees the service's folders and the Inbox rows, in full.
    ASSERT_TRUE(runMainUntil([&] { return heldMids("Inbox").size() == 3; }));
    // These two folders were not among the ids sent in the state, so they can only have come from
    // the reply.
    EXPECT_TRUE(folder("Receipts"));
    EXPECT_TRUE(folder("Travel%202027"));
    EXPECT_EQ(heldMids("Inbox"), sorted(serviceMids("Inbox")));
    for (const auto& [mid, m] : held("Inbox")) {
        EXPECT_EQ(m->retrieved(), true) << mid;
        EXPECT_TRUE(m->subject()) << mid;
        EXPECT_TRUE(m->body()) << mid;
    }

    // The next check tells the service what is held now.
    ASSERT_TRUE(checkInbox().success);
    // The state is built from what the client holds: it was empty for the first check and must now
    // name the three rows which that check stored.
    const json mids = lastParams("CheckMail")["state"]["mids"];
    EXPECT_EQ(mids.size(), 3u);
    for (const auto& mid : serviceMids("Inbox")) EXPECT_TRUE(mids.contains(mid)) << mid;
}

TEST_F(ZPMailFetcherTest, ASecondCheckAppliesNewModifiedAndDeletedRows) {
    ASSERT_TRUE(checkInbox().success);
    // Taken before the mailbox changes, because the delivery below shifts the positions: the
    // message at index 0 here is at index 1 afterwards.
    const auto before = serviceMids("Inbox");  // newest first: welcome (unread), pictures, invoice
    service_->withMailbox([&](testservice::Mailbox& mailbox) {
        auto* inbox = mailbox.account(kEmail)->folder("Inbox");
        inbox->find(before[0])->read = true;
        inbox->find(before[1])->flagged = false;
        inbox->remove(before[2]);
        testservice::Message fresh;
        fresh.subject = "Just arrived";
        fresh.body = "New.";
        // Later than the other rows, so the new message is the one at serviceMids("Inbox")[0] when
        // its subject is checked.
        fresh.received = 1.8e9;
        mailbox.deliver(*inbox, fresh);
        return 0;
    });
    // Fetched before the second check, since held can no longer find the record once it has left
    // the folder. The pointer keeps it readable for the last expectation.
    const auto gone = held("Inbox").at(before[2]);

    ASSERT_TRUE(checkInbox().success);
    ASSERT_TRUE(runMainUntil([&] { return heldMids("Inbox") == sorted(serviceMids("Inbox")); }));
    auto now = held("Inbox");
    EXPECT_EQ(now.at(before[0])->isRead(), true);
    EXPECT_EQ(now.at(before[1])->flagged().value_or(false), false);
    EXPECT_EQ(now.at(serviceMids("Inbox")[0])->subject(), "Just arrived");
    EXPECT_FALSE(gone->folder()) << "a deleted row leaves the folder";
}

TEST_F(ZPMailFetcherTest, PlaceholdersLeaveBeforeACheckWhileLocalDraftsStay) {
    auto drafts = folder("Draft");
    addMessage(drafts, {"listed-but-never-fetched", 10, false});
    // Both messages are added with the same closing false. The draft mark and message type set
    // next are what keep this one in the folder.
    auto local = addMessage(drafts, {"0123456789abcdef0123456789abcdef", 20, false});
    local->setDraft(true);
    local->setMsgType(1 | 256);
    local->setSubject(std::string("Written on the device"));
    save();
    // Kept by pointer so that the wait below can watch this record lose its folder, instead of
    // only missing its id from the list.
    const auto placeholder = held("Draft").at("listed-but-never-fetched");

    ASSERT_TRUE(run([&](auto cb) { ZPMailFetcher::checkMailForAccount(account_, drafts, 30, cb); }).success);
    ASSERT_TRUE(runMainUntil([&] { return !placeholder->folder(); }));
    auto now = held("Draft");
    EXPECT_TRUE(now.count("0123456789abcdef0123456789abcdef")) << "local work stays";
    // The folder now holds the local draft besides the service's own, so each id is looked up
    // instead of comparing whole lists.
    for (const auto& mid : serviceMids("Draft")) EXPECT_TRUE(now.count(mid)) << mid;
}

TEST_F(ZPMailFetcherTest, ListingPagesThroughTheFolder) {
    // Enough messages that two pages of 50 do not reach the end of the folder, so the size of 100
    // further down comes from the paging and not from running out of mail.
    addServiceMessages(120);
    auto inbox = folder("Inbox");
    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, inbox, 0, 50, cb); }).success);
    json params = lastParams("ListMessages");
    // The first page asks for two ids beyond its rows: 0 + 50 + 2 = 52. The later page below asks
    // for one beyond its end: 50 + 50 + 1 = 101.
    EXPECT_EQ(params["numMid"], 52);
    EXPECT_EQ(params["startInfo"], 0);
    EXPECT_EQ(params["numInfo"], 50);

    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, inbox, 50, 50, cb); }).success);
    params = lastParams("ListMessages");
    EXPECT_EQ(params["numMid"], 101);
    EXPECT_EQ(params["startInfo"], 50);
    EXPECT_EQ(params["numInfo"], 50);
    EXPECT_EQ(params["state"], json::object()) << "nothing held yet past the first page";

    const auto all = serviceMids("Inbox");
    ASSERT_TRUE(runMainUntil([&] { return heldMids("Inbox").size() == 100; }));
    // The two pages must join without a gap or an overlap: together they are exactly the 100
    // newest ids.
    EXPECT_EQ(heldMids("Inbox"), sorted({all.begin(), all.begin() + 100}));

    // Listing the first page again sends its state and changes nothing.
    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, inbox, 0, 50, cb); }).success);
    // The client holds 100 rows by now, but the state covers only the 50 that belong to the
    // requested page.
    EXPECT_EQ(lastParams("ListMessages")["state"].size(), 50u);
    EXPECT_EQ(heldMids("Inbox").size(), 100u);
}

TEST_F(ZPMailFetcherTest, RefreshSendsBodylessRowsBackInFull) {
    addServiceMessages(70);
    auto inbox = folder("Inbox");
    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, inbox, 0, 60, cb); }).success);
    const auto all = serviceMids("Inbox");
    ASSERT_TRUE(runMainUntil([&] { return heldMids("Inbox").size() == 60; }));

    // The rows on screen: the 41st to the 60th newest; three lost their body.
    auto byID = held("Inbox");
    std::vector<std::shared_ptr<ZPMessage>> onScreen;
    // Index 40 is the 41st newest, so the 20 rows match the start of 40 that is passed to
    // refreshMessages.
    for (std::size_t i = 40; i < 60; ++i) onScreen.push_back(byID.at(all[i]));
    const std::set<std::string> bodyless = {all[41], all[45], all[59]};
    for (const auto& mid : bodyless) byID.at(mid)->setBody(std::nullopt);
    save();
    // This row keeps its body, so the request names it in the state and the service has to report
    // it as changed. The new mark is returned for the comparison at the end.
    const bool flagged = service_->withMailbox([&](testservice::Mailbox& mailbox) {
        auto* m = mailbox.account(kEmail)->folder("Inbox")->find(all[50]);
        m->flagged = !m->flagged;
        return m->flagged;
    });

    ASSERT_TRUE(
        run([&](auto cb) { ZPMailFetcher::refreshMessages(onScreen, account_, inbox, 40, cb); }).success);
    const json params = lastParams("ListMessages");
    // 40 rows before the screen + 20 on it + 1 = 61.
    EXPECT_EQ(params["numMid"], 61);
    EXPECT_EQ(params["startInfo"], 40);
    EXPECT_EQ(params["numInfo"], 20);
    // Of the 20 rows on screen, the 3 without a body are left out of the state: 20 - 3 = 17. A row
    // the service believes is held would not be sent again in full, so naming them would leave
    // them without a body.
    EXPECT_EQ(params["state"].size(), 17u);
    for (const auto& mid : bodyless) EXPECT_FALSE(params["state"].contains(mid)) << mid;

    ASSERT_TRUE(runMainUntil([&] {
        auto now = held("Inbox");
        return now.at(all[41])->body() && now.at(all[45])->body() && now.at(all[59])->body();
    }));
    auto now = held("Inbox");
    // The three rows came back under ids already held. Storing them as new records would raise the
    // count above 60 or make held report a duplicate.
    EXPECT_EQ(now.size(), 60u) << "a row sent again updates the held record";
    EXPECT_EQ(now.at(all[50])->flagged().value_or(false), flagged)
        << "a row on screen changed on the service";
}

TEST_F(ZPMailFetcherTest, GetMessageFillsBodyRecipientsAndAttachments) {
    const auto mids = serviceMids("Inbox");  // welcome (with a Cc), pictures (two attachments), invoice
    auto inbox = folder("Inbox");
    // The two messages are put into the client's Inbox first, so that the fetches have records to
    // fill.
    for (std::size_t i = 0; i < 2; ++i) addMessage(inbox, {mids[i], 100.0 - static_cast<double>(i)});
    save();

    for (std::size_t i = 0; i < 2; ++i)
        ASSERT_TRUE(run([&](auto cb) {
                        ZPMailFetcher::fetchMessageForAccount(account_, inbox, mids[i], cb);
                    }).success);
    // The loop ended with mids[1], so that is the last request. Comparing the whole object also
    // shows that nothing besides the folder and message ids is sent.
    EXPECT_EQ(lastParams("GetMessage"), (json{{"fid", "Inbox"}, {"mid", mids[1]}}));

    // Waiting for the second body is enough: run returned from the first fetch before the second
    // was started.
    ASSERT_TRUE(runMainUntil([&] { return held("Inbox").at(mids[1])->body().has_value(); }));
    auto welcome = held("Inbox").at(mids[0]);
    auto pictures = held("Inbox").at(mids[1]);
    EXPECT_EQ(pictures->body(),
              "A picture of the lake (lake.png), my notes (notes.txt), the minutes of the meeting "
              "(minutes.pdf) and the route (route.zip).");
    EXPECT_EQ(pictures->bodyContentType(), "text/plain");
    std::vector<std::string> names;
    for (const auto& a : pictures->attachments()) {
        names.push_back(a->name().value_or(""));
        EXPECT_TRUE(a->downloadUri()) << a->name().value_or("");
    }
    // The vectors are compared element by element, so the attachments must also keep this order.
    EXPECT_EQ(names, (std::vector<std::string>{"lake.png", "notes.txt", "minutes.pdf", "route.zip"}));
    ASSERT_EQ(pictures->to().size(), 1u);
    EXPECT_EQ(pictures->to()[0]->email(), "alex@pellam.test");
    ASSERT_EQ(welcome->cc().size(), 1u);
    EXPECT_EQ(welcome->cc()[0]->email(), "jo.park@example.test");
    EXPECT_EQ(welcome->cc()[0]->name(), "Jo Park");

    // A message the service does not know is an error, and nothing changes.
    EXPECT_FALSE(run([&](auto cb) {
                     // Only the callback's result is checked here: an id the service does not know
                     // must come back as a failure.
                     ZPMailFetcher::fetchMessageForAccount(account_, inbox, "no-such-mid", cb);
                 }).success);
}

TEST_F(ZPMailFetcherTest, SearchFillsTheHiddenSearchFolder) {
    const auto invoice = serviceMids("Inbox")[2];
    ASSERT_TRUE(run([&](auto cb) {
                    ZPMailFetcher::searchMessagesWithQuery("invoice", account_, folder("Inbox"), cb);
                }).success);
    // The whole object is compared, so an extra or missing member fails too. The id count follows
    // the rows: 0 + 100 + 1 = 101.
    EXPECT_EQ(lastParams("SearchMessages"), (json{{"query", "invoice"},
                                                  {"type", "messages"},
                                                  {"filter", "all"},
                                                  {"fetchMsgBody", true},
                                                  {"startMid", 0},
                                                  {"numMid", 101},
                                                  {"startInfo", 0},
                                                  {"numInfo", 100},
                                                  {"fid", "Inbox"}}));
    ASSERT_TRUE(runMainUntil([&] { return held(kSearchFolderID).count(invoice) == 1; }));
    // No check or listing has run in this test, so any row found in the Inbox would have been put
    // there by the search.
    EXPECT_EQ(held("Inbox").size(), 0u) << "results stay out of the folder searched from";

    ASSERT_TRUE(run([&](auto cb) {
                    ZPMailFetcher::searchMessagesWithQuery("invoice", account_, folder("Inbox"), 100, cb);
                }).success);
    const json params = lastParams("SearchMessages");
    // The second page starts at row 100 and asks for ids up to its end: 100 + 100 + 1 = 201.
    EXPECT_EQ(params["numMid"], 201);
    EXPECT_EQ(params["startInfo"], 100) << "a later page asks for its own rows";
    EXPECT_EQ(params["numInfo"], 100);
}

// The hits of a search, whatever folder the reply names, land in the search
// folder (each naming where it lives), and the folder searched keeps its own
// rows and counts.
TEST_F(ZPMailFetcherTest, SearchHitsLandInTheSearchFolderWhicheverFolderTheReplyNames) {
    using Named = testservice::ProtocolRules::SearchReplyFolder;
    using Paths = testservice::ProtocolRules::ReplyPaths;
    struct Case {
        Named named;
        Paths paths;
    };
    // The four pairs of reply folder and reply layout, since each choice could send the hits or
    // the counts to the wrong place.
    const Case cases[] = {{Named::SearchFolder, Paths::MsgList},
                          {Named::Searched, Paths::MsgList},
                          {Named::SearchFolder, Paths::Data},
                          {Named::Searched, Paths::Data}};
    const auto invoice = serviceMids("Inbox")[2];
    auto inbox = folder("Inbox");
    auto search = folder(kSearchFolderID);
    ASSERT_TRUE(search);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.named == Named::Searched ? "searched" : "search folder") +
                     (c.paths == Paths::Data ? ", data paths" : ", msgList paths"));
        // Built afresh in each round, so that no setting carries over from the round before.
        testservice::ProtocolRules rules;
        rules.searchScope = testservice::ProtocolRules::SearchScope::Folder;
        rules.searchReplyFolder = c.named;
        rules.replyPaths = c.paths;
        service_->setRules(rules);
        // Without this, the hit stored in the previous round would satisfy the wait below before
        // the new reply had been applied.
        search->removeMessages(search->messages());
        search->setTotal(std::nullopt);
        // The values 7 and 5 are markers: they differ from the search's single hit, so counts
        // copied from the reply would show.
        inbox->setTotal(7);
        inbox->setUnread(5);
        save();

        ASSERT_TRUE(run([&](auto cb) {
                        ZPMailFetcher::searchMessagesWithQuery("invoice", account_, inbox, cb);
                    }).success);
        ASSERT_TRUE(runMainUntil([&] { return held(kSearchFolderID).count(invoice) == 1; }));
        // The record's own folder id is the search folder's, while srcFid keeps the folder the
        // message lives in. A later fetch of the hit depends on that second id.
        EXPECT_EQ(held(kSearchFolderID).at(invoice)->srcFid(), "Inbox");
        EXPECT_EQ(held(kSearchFolderID).at(invoice)->fid(), kSearchFolderID);
        EXPECT_TRUE(held("Inbox").empty()) << "hits were written into the folder searched";
        EXPECT_EQ(inbox->total(), 7) << "the search's counts were taken for the folder's";
        EXPECT_EQ(inbox->unread(), 5) << "the search's counts were taken for the folder's";
        // The search folder takes the counts of a row that is its own.
        if (c.named == Named::SearchFolder) {
            // Checked only when the reply names the search folder: the total was cleared above, so
            // the 1 must be the count of this search's hits.
            EXPECT_EQ(search->total(), 1);
        }
    }
}

// A service that pages hits by startInfo hands the hits past the first
// hundred to the page that asks for them.
TEST_F(ZPMailFetcherTest, ALaterSearchPageStoresTheHitsPastTheFirstHundred) {
    testservice::ProtocolRules rules;
    rules.searchScope = testservice::ProtocolRules::SearchScope::Folder;
    rules.searchReplyFolder = testservice::ProtocolRules::SearchReplyFolder::SearchFolder;
    service_->setRules(rules);
    const auto hits = service_->withMailbox([&](testservice::Mailbox& mailbox) {
        std::vector<std::string> mids;
        auto& inbox = *mailbox.account(kEmail)->folder("Inbox");
        // With 150 hits and pages of 100, the first page takes 100 and the second the remaining
        // 50. A fetcher that dropped rows past the first hundred would stop at 100.
        for (int i = 0; i < 150; ++i) {
            testservice::Message m;
            m.subject = "Harvest report " + std::to_string(i);
            // Each message is one second newer than the one before, which gives the hits a
            // definite order for paging.
            m.received = 1.6e9 + i;
            mids.push_back(mailbox.deliver(inbox, std::move(m)).mid);
        }
        return mids;  // oldest first
    });
    auto firstPage = [&] { return held(kSearchFolderID).size() == 100; };
    ASSERT_TRUE(run([&](auto cb) {
                    ZPMailFetcher::searchMessagesWithQuery("harvest", account_, folder("Inbox"), 0, cb);
                }).success);
    // The first page must be in place before the second is requested, so the growth from 100 to
    // 150 can only come from the second reply.
    ASSERT_TRUE(runMainUntil(firstPage));
    ASSERT_TRUE(run([&](auto cb) {
                    ZPMailFetcher::searchMessagesWithQuery("harvest", account_, folder("Inbox"), 100, cb);
                }).success);
    ASSERT_TRUE(runMainUntil([&] { return held(kSearchFolderID).size() == 150; }))
        << "the second page stored " << held(kSearchFolderID).size() - 100 << " new hits";
    // Comparing the ids as well as the count shows that the second page brought the remaining hits
    // and no unrelated mail.
    EXPECT_EQ(heldMids(kSearchFolderID), sorted(hits));
}

// A hit is fetched in full from the folder it lives in; the service need not
// know the search folder. The body fills the hit's own record.
TEST_F(ZPMailFetcherTest, AHitIsFetchedFromTheFolderItLivesIn) {
    const auto pictures = serviceMids("Inbox")[1];
    // The request must be the same in both rounds: even a service that accepts the search folder
    // as a source is asked for the message in its own folder.
    for (const bool asSource : {false, true}) {
        SCOPED_TRACE(asSource ? "search folder taken as source" : "search folder refused");
        testservice::ProtocolRules rules;
        rules.searchFolderAsSource = asSource;
        service_->setRules(rules);
        auto search = folder(kSearchFolderID);
        // Removes the last round's hit, which already has its body, so that only one record with
        // this id is in the folder.
        search->removeMessages(search->messages());
        auto hit = addMessage(search, {pictures, 100.0});
        // This is where the fetch gets the folder for its request; the folder passed to the call
        // below is the search folder.
        hit->setSrcFid(std::string("Inbox"));
        save();

        ASSERT_TRUE(run([&](auto cb) {
                        ZPMailFetcher::fetchMessageForAccount(account_, search, pictures, cb);
                    }).success);
        EXPECT_EQ(lastParams("GetMessage"), (json{{"fid", "Inbox"}, {"mid", pictures}}));
        // The wait is on the pointer made above and not on a fresh lookup, so a body stored in
        // some other record would not satisfy it.
        ASSERT_TRUE(runMainUntil([&] { return hit->body().has_value(); }));
        EXPECT_EQ(hit->body(),
                  "A picture of the lake (lake.png), my notes (notes.txt), the minutes of the meeting "
                  "(minutes.pdf) and the route (route.zip).");
        EXPECT_EQ(hit->attachments().size(), 4u);
        // The request named the Inbox, yet the reply must not create a record there.
        EXPECT_TRUE(held("Inbox").empty());
    }
}

TEST_F(ZPMailFetcherTest, RequestWindowsFollowTheirArguments) {
    struct Case {
        const char* what;
        const char* action;
        Op op;
        json expected;  // members of the params
    };
    // A lambda, so that the folder is looked up when a case runs and not while the table is built.
    auto inbox = [this] { return folder("Inbox"); };
    // Each case lists only the members it is about. For the snippets the limit lies between 100
    // rows, which give 1 in the first test, and 101 rows, which give 0 here.
    const Case cases[] = {
        {"check of 101: snippets only when asked for fewer than 101 rows",
         "CheckMail",
         [&](auto cb) { ZPMailFetcher::checkMailForAccount(account_, inbox(), 101, cb); },
         {{"numMid", 102}, {"numInfo", 101}, {"fetchAllSnippets", 0}}},
        {"check without a folder checks the Inbox",
         "CheckMail",
         [&](auto cb) { ZPMailFetcher::checkMailForAccount(account_, nullptr, 30, cb); },
         {{"fid", "Inbox"}, {"numMid", 31}, {"fetchAllSnippets", 1}}},
        {"a later page asks for all ids up to its end",
         "ListMessages",
         [&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, folder("Sent"), 50, 50, cb); },
         {{"fid", "Sent"}, {"numMid", 101}, {"startMid", 0}, {"startInfo", 50}, {"numInfo", 50}}},
        {"more ids than the page reaches",
         "ListMessages",
         [&](auto cb) {
             // Rows 10 to 14 end at 15, but the caller asks for ids up to 40, so the request
             // carries 40 + 1 = 41 and not 16.
             ZPMailFetcher::listMessagesForAccount(account_, inbox(), 10, 5, 40, json::object(), 0, cb);
         },
         {{"numMid", 41}, {"startInfo", 10}, {"numInfo", 5}, {"state", json::object()}}},
        {"a null state goes out empty",
         "ListMessages",
         [&](auto cb) { ZPMailFetcher::listMessagesForAccount(account_, inbox(), 0, 5, 6, nullptr, 2, cb); },
         {{"state", json::object()}, {"flagBits", ZPEmailRetriever::flagBits()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = run(c.op);
        EXPECT_TRUE(outcome.success);
        const json params = lastParams(c.action);
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(params[key], value) << key;
        // Checks and listings both send exactly ten members, so one added or lost shows here even
        // if no case names it.
        EXPECT_EQ(params.size(), 10u) << params;
    }
}

TEST_F(ZPMailFetcherTest, MissingArgumentsFailAtOnceWithoutARequest) {
    auto inbox = folder("Inbox");
    const std::vector<std::shared_ptr<ZPMessage>> none;
    struct Case {
        const char* what;
        Op op;
    };
    const Case cases[] = {
        {"check without account and folder",
         [&](auto cb) { ZPMailFetcher::checkMailForAccount(nullptr, nullptr, 100, cb); }},
        {"list without account and folder",
         [&](auto cb) { ZPMailFetcher::listMessagesForAccount(nullptr, nullptr, 0, 50, cb); }},
        {"list with a state, without account and folder",
         [&](auto cb) {
             ZPMailFetcher::listMessagesForAccount(nullptr, nullptr, 0, 5, 6, json::object(), 0, cb);
         }},
        {"refresh of no rows",
         [&](auto cb) { ZPMailFetcher::refreshMessages(none, account_, inbox, 0, cb); }},
        {"fetch without account and folder",
         [&](auto cb) { ZPMailFetcher::fetchMessageForAccount(nullptr, nullptr, "m", cb); }},
        {"search without a query",
         [&](auto cb) { ZPMailFetcher::searchMessagesWithQuery("", account_, inbox, cb); }},
        {"search without account and folder",
         [&](auto cb) { ZPMailFetcher::searchMessagesWithQuery("x", nullptr, nullptr, cb); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The optional tells a callback that never came from one that reported failure.
        std::optional<bool> result;
        bool onCallersThread = false;
        const auto caller = std::this_thread::get_id();
        // The operation is called directly and not through run, because run would wait and so hide
        // whether the callback came before the call returned.
        c.op([&](bool success) {
            result = success;
            onCallersThread = std::this_thread::get_id() == caller;
        });
        ASSERT_TRUE(result.has_value()) << "called back before returning";
        EXPECT_FALSE(*result);
        EXPECT_TRUE(onCallersThread);
    }
    // The barrier lets work already placed on the state manager's queue finish first, so a request
    // prepared there would not be missed by the counts below.
    mailprocessing::ZPClientStateManager::queue()->barrierSync([] {});
    for (const char* action : {"CheckMail", "ListMessages", "GetMessage", "SearchMessages"})
        EXPECT_EQ(service_->requestCount(action), 0u) << action;
}

TEST_F(ZPMailFetcherTest, AServiceErrorFailsOnTheMainQueueAndAppliesNothing) {
    // Unlike a missing argument, this failure is known only after the service has answered, so the
    // callback arrives on the main queue and not within the call.
    service_->injectFault("CheckMail", Fault::errorCode(2));
    const Outcome outcome = checkInbox();
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.onMain);
    EXPECT_TRUE(heldMids("Inbox").empty());
    // The first test gets this folder from the same kind of reply, so its absence shows that the
    // folder list was not applied either.
    EXPECT_FALSE(folder("Receipts"));
}

// A reply nested deeper than any the service sends, to a check or a fetch,
// fails that call (whatever its error code says) and applies nothing; the
// next check goes on as ever.
TEST_F(ZPMailFetcherTest, AReplyNestedTooDeeplyFailsACheckOrAFetchAndTheNextCheckApplies) {
    const auto mids = serviceMids("Inbox");
    auto inbox = folder("Inbox");
    // One held message serves both cases: it is the record the fetch would fill, and the check
    // must leave it as the only row in the Inbox.
    addMessage(inbox, {mids[0], 100.0});
    save();
    struct Case {
        const char* action;
        std::function<Outcome()> call;
    };
    const Case cases[] = {
        {"CheckMail", [&] { return checkInbox(); }},
        {"GetMessage",
         [&] {
             return run(
                 [&](auto cb) { ZPMailFetcher::fetchMessageForAccount(account_, inbox, mids[0], cb); });
         }},
    };
    for (const Case& c : cases) {
        // Both codes must end the same way: a code of 0 must not turn a reply that cannot be read
        // into a success.
        for (const int code : {0, 2}) {
            SCOPED_TRACE(std::string(c.action) + ", error code " + std::to_string(code));
            // Set again for every call, since each fault answers one request. The check after the
            // loops therefore gets an ordinary reply.
            service_->injectFault(c.action, Fault::reply(test::nestedEnvelope(code)));
            const Outcome outcome = c.call();
            EXPECT_FALSE(outcome.success);
            EXPECT_TRUE(outcome.onMain);
            EXPECT_EQ(heldMids("Inbox"), std::vector<std::string>{mids[0]});
            EXPECT_FALSE(held("Inbox").at(mids[0])->body());
        }
    }
    // The same client goes on after four refused replies, which shows that they left nothing
    // behind to block a later check.
    EXPECT_TRUE(checkInbox().success);
    EXPECT_TRUE(runMainUntil([&] { return heldMids("Inbox") == sorted(mids); }));
}

// A reply the store cannot take in (here: the folder's messages cannot be
// read) is not reported as applied, and none of it is saved.
TEST_F(ZPMailFetcherTest, ACheckTheStoreCannotTakeInFailsAndSavesNothing) {
    // Writes the starting state to the file, so that the folder count taken next has it to compare
    // against.
    save();
    // Counts the folders through a new context, so the number reflects what was saved and not what
    // the main context merely has in memory.
    auto storedFolders = [&] {
        return inFreshContext([](const ContextPtr& c) {
            auto n = c->count(store::FetchRequest(datamodel::kEntityFolder));
            return n.ok() ? *n : std::size_t{0};
        });
    };
    const std::size_t foldersBefore = storedFolders();
    {
        // A second connection to the same file removes the message table while the engine is
        // running, so the check fails when it reaches the store and not at the service.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home_->path() / kStoreFileName).c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, "DROP TABLE \"Message\"", nullptr, nullptr, &error), SQLITE_OK) << error;
        // SQLite allocates the error text, so it has to be released with sqlite3_free, which
        // accepts null when there was no error.
        sqlite3_free(error);
        // Closed before the check, so that this connection cannot hold a lock and be the cause of
        // the failure.
        sqlite3_close(db);
    }
    const Outcome outcome = checkInbox();
    EXPECT_FALSE(outcome.success) << "a reply that was not applied was reported as applied";
    EXPECT_TRUE(outcome.onMain);
    // The reply brings folders the client does not have yet, so saving even just the folder list
    // would raise this count.
    EXPECT_EQ(storedFolders(), foldersBefore) << "part of the reply was saved";
}

}  // namespace
}  // namespace pellam::mailprocessing
