/*
 * Runs triage calls on stored messages and follows their changes through three places: the objects
 * of the main context, the syncer's pending records, and the requests and mailbox of a test
 * service. A triage call changes the store on the triager's queue and reports there, after which
 * the syncer pushes the recorded change and drops the record once the reply settles it. Emptying a
 * folder and deleting from the outbox end without a record instead. The main context takes changes
 * in later than the callback, so local results are polled. Where the state between request and
 * reply matters, a fault is injected before the triage call, because the push starts by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MailProcessing/ZPMailTriager.h"
#include "TriageTestSupport.h"
#include "app/services/ZPBadgeNumberUpdater.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/Context.h"

namespace pellam::mailprocessing {
namespace {

using nlohmann::json;
using testservice::Fault;

class ZPMailTriagerTest : public test::TriageServiceTest {
  protected:
    // Copies the ids out, so they still name the old messages after a move reply has given the
    // objects new ones. A message without an id yields "" and keeps its place, so positions match
    // the message list.
    static std::vector<std::string> midsOf(const ZPMessageList& messages) {
        std::vector<std::string> mids;
        for (const auto& m : messages) mids.push_back(m->mid().value_or(""));
        return mids;
    }
    std::string triagerLabel() { return ZPMailTriager::queue()->label(); }
    // An unset counter reads as -1, so it cannot pass for a real 0 in the checks below.
    std::int64_t unreadIn(const std::string& fid) { return folder(fid)->unread().value_or(-1); }
    std::int64_t totalIn(const std::string& fid) { return folder(fid)->total().value_or(-1); }

    // The network back: every pending change of the account pushed, and
    // the replies settled.
    void pushEverythingOnceTheNetworkIsBack() {
        // The network has to be back before the push is triggered: while it is down, a push fails
        // on the client and costs each record one of its tries.
        reachable_ = true;
        // Atomic because the syncer runs this callback on its own queue while the main thread
        // polls the flag.
        std::atomic<bool> handedOver = false;
        ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccount(account_,
                                                                                [&] { handedOver = true; });
        // The callback only says that the pushes were started, not that they were answered, so the
        // pending records are waited for separately. A failed ASSERT here leaves only this helper;
        // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop their test as well.
        ASSERT_TRUE(waitFor([&] { return handedOver.load(); }));
        ASSERT_TRUE(waitForNoPending());
        settleEngine();
    }

    // Every folder empty on both sides, counters at 0, for the next case.
    void emptyEverywhere() {
        service_->withMailbox([&](testservice::Mailbox& m) {
            for (auto& f : m.account(kEmail)->folders) f->clear();
            return 0;
        });
        // The counters are stored fields beside the messages, so both are reset. The cases compare
        // them with exact numbers such as 0 or 2, and a remainder from one case would spoil the
        // next.
        for (const auto& fid : kFolders) {
            auto f = folder(fid);
            f->removeMessages(f->messages());
            f->setTotal(0);
            f->setUnread(0);
        }
        ASSERT_TRUE(mainContext()->save().ok());
    }
};

// Each row is one operation on two messages. The loop holds the row's request at the service,
// checks the local result and the pending records meanwhile, then releases the reply and checks
// the request and the service's copy.
TEST_F(ZPMailTriagerTest, EachOperationChangesTheStoreAtOnceRecordsTheChangeAndPushesIt) {
    struct Case {
        const char* name;
        const char* fid;
        SeedOptions seeded;
        std::function<void(const ZPMessageList&, ZPTriageCallback)> triage;
        const char* action;
        std::function<json(const std::vector<std::string>&)> params;
        // What the main context shows once the triage is applied.
        std::function<bool(const ZPMessageList&)> local;
        // The kind the pending record holds while the push is out.
        std::function<bool(const test::Pending&)> recorded;
        // The service's copy of one message afterwards (none: gone from there).
        std::function<bool(const std::optional<ServiceState>&)> remote;
        // A move: where the service holds the messages now, under new ids.
        const char* movedTo = nullptr;
    };
    // A read or star change of the Inbox: its request names the mark.
    auto marked = [](const char* flag) {
        // The inner lambda copies the pointer and not the text, which works because the rows pass
        // string literals.
        return [flag](const std::vector<std::string>& mids) {
            return json{{"fid", "Inbox"}, {"mid", mids}, {"flag", flag}};
        };
    };
    // A move out of the Inbox: the messages and counters follow at once, the
    // service holds them under new ids in `fid`, none under the old ones.
    auto moveCase = [this](const char* name,
                           std::function<void(const ZPMessageList&, ZPTriageCallback)> triage,
                           const char* fid) {
        // Rows are filled by position, so the order here must follow the fields of Case. Only
        // moves give the last value; in the other rows movedTo stays null and the check for new
        // ids is skipped.
        return Case{name,
                    "Inbox",
                    {},
                    std::move(triage),
                    "MoveMessage",
                    [fid](auto& mids) {
                        return json{{"fid", "Inbox"}, {"newFid", fid}, {"mid", mids}};
                    },
                    [this, fid](auto& ms) {
                        // The folder relationship and the message's own fid are separate values,
                        // and a move has to change both.
                        for (const auto& m : ms)
                            if (!m->folder() || m->folder()->fid() != fid || m->fid() != fid) return false;
                        // Two unread messages leave the Inbox, so its counters go from 2 to 0
                        // while those of the target go from 0 to 2.
                        return totalIn(fid) == 2 && totalIn("Inbox") == 0 && unreadIn("Inbox") == 0 &&
                               unreadIn(fid) == 2;
                    },
                    [](auto& p) { return p.moved && p.srcFid == "Inbox"; },
                    [](auto& s) { return !s; },
                    fid};
    };
    // changeMessagesFlagState takes no target value: "star" and "unstar" make the same call and
    // differ only in the seeded messages, unflagged ones being starred and flagged ones unstarred.
    // Trash and spam likewise take no folder, so their rows state where the messages must land.
    const Case cases[] = {
        {"read",
         "Inbox",
         {},
         [](auto& ms, auto cb) { ZPMailTriager::markMessages(ms, true, cb); },
         "FlagMessage",
         marked("read"),
         [&](auto& ms) {
             return ms[0]->isRead() == true && ms[1]->isRead() == true && unreadIn("Inbox") == 0;
         },
         [](auto& p) { return p.readModified && p.isRead; },
         [](auto& s) { return s && s->read; }},
        {"unread",
         "Inbox",
         {.read = true},
         [](auto& ms, auto cb) { ZPMailTriager::markMessages(ms, false, cb); },
         "FlagMessage",
         marked("unread"),
         [&](auto& ms) { return ms[0]->isRead() == false && unreadIn("Inbox") == 2; },
         [](auto& p) { return p.readModified && !p.isRead; },
         [](auto& s) { return s && !s->read; }},
        {"star",
         "Inbox",
         {},
         [](auto& ms, auto cb) { ZPMailTriager::changeMessagesFlagState(ms, cb); },
         "FlagMessage",
         marked("flagged"),
         [](auto& ms) { return ms[0]->flagged() == true && ms[1]->flagged() == true; },
         [](auto& p) { return p.flagModified && p.flagged; },
         [](auto& s) { return s && s->flagged; }},
        {"unstar",
         "Inbox",
         {.flagged = true},
         [](auto& ms, auto cb) { ZPMailTriager::changeMessagesFlagState(ms, cb); },
         "FlagMessage",
         marked("unflagged"),
         [](auto& ms) { return ms[0]->flagged() == false && ms[1]->flagged() == false; },
         [](auto& p) { return p.flagModified && !p.flagged; },
         [](auto& s) { return s && !s->flagged; }},
        moveCase(
            "move", [](auto& ms, auto cb) { ZPMailTriager::moveMessages(ms, "Receipts", cb); }, "Receipts"),
        moveCase(
            "trash", [](auto& ms, auto cb) { ZPMailTriager::trashMessages(ms, cb); }, "Trash"),
        moveCase(
            "spam", [](auto& ms, auto cb) { ZPMailTriager::spamMessages(ms, cb); }, "%40B%40Bulk"),
        {"delete for good",
         "Trash",
         {},
         [](auto& ms, auto cb) { ZPMailTriager::permanentlyDeleteMessages(ms, cb); },
         "DeleteMessage",
         [](auto& mids) {
             return json{{"fid", "Trash"}, {"mid", mids}};
         },
         [&](auto& ms) {
             // The messages are only marked as deleted while the request is out, yet the folder's
             // counters already drop from 2 to 0.
             return ms[0]->locallyDeleted() == true && ms[1]->locallyDeleted() == true &&
                    totalIn("Trash") == 0 && unreadIn("Trash") == 0;
         },
         [](auto& p) { return p.locallyDeleted; },
         [](auto& s) { return !s; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the requests of earlier rows, as the counts below are exact.
        service_->clearRecords();
        const auto messages = seed(c.fid, 2, c.seeded);
        // Taken before the triage, since the request must carry the old ids and a move reply
        // replaces them.
        const auto mids = midsOf(messages);
        service_->injectFault(c.action, Fault::held());
        Callback done;
        c.triage(messages, done.make());
        ASSERT_TRUE(waitForCallback(done));
        EXPECT_TRUE(done.success);
        // The callback arrives on the triager's queue, not on main, so callers that touch
        // main-thread state have to switch themselves.
        EXPECT_EQ(done.queueLabel, triagerLabel());
        EXPECT_TRUE(waitFor([&] { return c.local(messages); }));

        // Recorded as pending while the request is out, then settled.
        ASSERT_TRUE(service_->waitForRequests(c.action, 1, std::chrono::seconds(20)));
        // Read while the reply is still held, because a settled change takes its record with it.
        auto recorded = pending();
        ASSERT_EQ(recorded.size(), 2u);
        for (const auto& p : recorded) {
            EXPECT_TRUE(c.recorded(p)) << p.mid;
            // A new record starts with 3, and a request that is merely waiting for its answer has
            // not spent a try.
            EXPECT_EQ(p.ttl, 3);
        }
        service_->releaseHeld();
        ASSERT_TRUE(waitForNoPending());
        settleEngine();
        auto sent = service_->requests(c.action);
        // Both messages travel in one request. The comparison below covers the whole parameter
        // object, so an extra key or another order of the ids fails too.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].params, c.params(mids));
        for (const auto& mid : mids) EXPECT_TRUE(c.remote(onService(mid))) << mid;
        if (c.movedTo) {
            auto there = serviceMids(c.movedTo);
            EXPECT_EQ(there.size(), 2u);
            // The store took the ids the move reply gave.
            EXPECT_TRUE(waitFor([&] {
                for (const auto& m : messages)
                    if (std::find(there.begin(), there.end(), m->mid().value_or("")) == there.end())
                        return false;
                return true;
            }));
        }
        emptyEverywhere();
    }
}

TEST_F(ZPMailTriagerTest, MoveRepliesGiveTheMessagesTheirNewIds) {
    const auto messages = seed("Inbox", 3, {});
    const auto oldMids = midsOf(messages);
    // The service no longer holds the last one where the client thinks it is.
    service_->withMailbox([&](testservice::Mailbox& m) {
        return m.account(kEmail)->folder("Inbox")->remove(oldMids[2]).has_value();
    });
    Callback done;
    ZPMailTriager::moveMessages(messages, "Receipts", done.make());
    ASSERT_TRUE(waitForCallback(done));
    ASSERT_TRUE(waitForNoPending());
    const auto onServiceNow = serviceMids("Receipts");
    ASSERT_EQ(onServiceNow.size(), 2u);
    // The records can be gone before the main context shows the new ids, hence a wait of its own.
    ASSERT_TRUE(
        waitFor([&] { return messages[0]->mid() != oldMids[0] && messages[1]->mid() != oldMids[1]; }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_NE(std::find(onServiceNow.begin(), onServiceNow.end(), *messages[i]->mid()),
                  onServiceNow.end());
        // Once the move is settled the message no longer names a source folder, and a later move
        // starts from where it is now.
        EXPECT_FALSE(messages[i]->srcFid().has_value());
        EXPECT_EQ(messages[i]->moved(), false);
    }
    // "invalid" for the one the service did not have: its change is dropped, the message left as it is.
    EXPECT_EQ(messages[2]->mid(), oldMids[2]);
    EXPECT_EQ(messages[2]->fid(), "Receipts");
    // A single request shows that the dropped change was not tried again.
    EXPECT_EQ(service_->requestCount("MoveMessage"), 1u);
}

// A star still on its way when its message moves: the star's reply names
// the old place and settles nothing, the move's reply gives the message its
// new id, and the star goes again under that id without waiting for the new
// folder's next push.
TEST_F(ZPMailTriagerTest, AStarStillOnItsWayWhenItsMessageMovesGoesAgainUnderTheNewId) {
    const auto messages = seed("Inbox", 1, {});
    const auto oldMid = *messages[0]->mid();
    // The fault applies to one request only: the first star is held, and the repeated one is
    // answered normally.
    service_->injectFault("FlagMessage", Fault::held());
    Callback starred, moved;
    ZPMailTriager::changeMessagesFlagState(messages, starred.make());
    ASSERT_TRUE(waitForCallback(starred));
    // The star has to be at the service before the move is made. Otherwise the move could be
    // recorded first and the star would simply wait for it, which is the path
    // MarksMadeBeforeAMoveWaitForItAndGoUnderTheNewId covers.
    ASSERT_TRUE(service_->waitForRequests("FlagMessage", 1, std::chrono::seconds(20)));
    ZPMailTriager::moveMessages(messages, "Receipts", moved.make());
    ASSERT_TRUE(waitForCallback(moved));
    // The id changes while the star's reply is still held, so the move does not wait for the star.
    ASSERT_TRUE(waitFor([&] { return messages[0]->mid() != oldMid; })) << "the move was not answered";
    service_->releaseHeld();
    ASSERT_TRUE(waitForNoPending());
    settleEngine();
    const auto inReceipts = serviceMids("Receipts");
    ASSERT_EQ(inReceipts.size(), 1u);
    EXPECT_TRUE(onService(inReceipts[0])->flagged);
    const auto flags = service_->requests("FlagMessage");
    // The first request is the held one under the old id; the second is the repeat, which must
    // name the new folder and the new id.
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[1].params["fid"], "Receipts");
    EXPECT_EQ(flags[1].params["mid"], json({inReceipts[0]}));
}

TEST_F(ZPMailTriagerTest, MovingSearchResultsSendsOneMovePerSourceFolder) {
    auto inbox = seed("Inbox", 1, {});
    auto sent = seed("Sent", 2, {.read = true});
    // The same messages as search results: in the search folder, naming where they are.
    auto context = mainContext();
    auto search = folder("%40S%40Search");
    ZPMessageList results;
    for (const auto& [list, fid] : {std::pair{inbox, "Inbox"}, std::pair{sent, "Sent"}})
        for (const auto& m : list) {
            // A search hit keeps its home folder in srcFid, while folder and fid point to the
            // search folder. The requests must take their source from srcFid.
            m->setSrcFid(std::string(fid));
            search->addMessagesObject(m);
            m->setFid(std::string("%40S%40Search"));
            results.push_back(m);
        }
    ASSERT_TRUE(context->save().ok());
    Callback done;
    ZPMailTriager::trashMessages(results, done.make());
    ASSERT_TRUE(waitForCallback(done));
    ASSERT_TRUE(waitForNoPending());
    settleEngine();
    std::map<std::string, std::size_t> bySource;
    for (const auto& r : service_->requests("MoveMessage")) {
        EXPECT_EQ(r.params["newFid"], "Trash");
        // Assigned rather than added up: if the two Sent messages went in two requests, 1 would
        // remain here instead of 2 and the comparison would fail.
        bySource[r.params["fid"].get<std::string>()] = r.params["mid"].size();
    }
    EXPECT_EQ(bySource, (std::map<std::string, std::size_t>{{"Inbox", 1}, {"Sent", 2}}));
    EXPECT_EQ(serviceMids("Trash").size(), 3u);
}

// Read, star and delete of search hits are pushed in the folders the hits
// live in, one request per folder, so they reach a service that knows no
// search folder as well as one that takes it for the message's own.
TEST_F(ZPMailTriagerTest, ReadStarAndDeleteOfSearchHitsReachTheService) {
    struct Case {
        const char* name;
        std::function<void(const ZPMessageList&, ZPTriageCallback)> triage;
        const char* action;
        const char* flag;  // FlagMessage's mark; none for a delete
        // The service's copy of a hit afterwards (none: gone).
        std::function<bool(const std::optional<ServiceState>&)> remote;
        // The hits and the search folder in the store afterwards.
        std::function<bool(const ZPMessageList&)> local;
    };
    // The hits are listed Inbox first, so index 0 is the Inbox message and 1 and 2 are the Sent
    // ones. The star row looks at 0 and 2, one from each home folder.
    const Case cases[] = {
        {"read", [](auto& ms, auto cb) { ZPMailTriager::markMessages(ms, true, cb); }, "FlagMessage", "read",
         [](auto& s) { return s && s->read; },
         [&](auto& ms) {
             // The hits are unread in the search folder's counts no more.
             return ms[0]->isRead() == true && unreadIn("%40S%40Search") == 0;
         }},
        {"star", [](auto& ms, auto cb) { ZPMailTriager::changeMessagesFlagState(ms, cb); }, "FlagMessage",
         "flagged", [](auto& s) { return s && s->flagged; },
         [](auto& ms) { return ms[0]->flagged() == true && ms[2]->flagged() == true; }},
        {"delete for good", [](auto& ms, auto cb) { ZPMailTriager::permanentlyDeleteMessages(ms, cb); },
         "DeleteMessage", nullptr, [](auto& s) { return !s; },
         [&](auto& ms) { return ms[1]->locallyDeleted() == true && totalIn("%40S%40Search") == 0; }},
    };
    for (const bool asSource : {false, true}) {
        testservice::ProtocolRules rules;
        // The expectations are the same under both rules. When the service accepts the search
        // folder as a source, a request naming it could still change the mailbox, and only the
        // count per source folder below would reveal it.
        rules.searchFolderAsSource = asSource;
        service_->setRules(rules);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asSource ? ", search folder taken as source" : ""));
            service_->clearRecords();
            // Hits of one Inbox and two Sent messages: in the search folder, naming where they live.
            auto inbox = seed("Inbox", 1, {});
            auto sent = seed("Sent", 2, {});
            auto search = folder("%40S%40Search");
            ZPMessageList hits;
            for (const auto& [list, fid] : {std::pair{inbox, "Inbox"}, std::pair{sent, "Sent"}})
                for (const auto& m : list) {
                    m->setSrcFid(std::string(fid));
                    search->addMessagesObject(m);
                    m->setFid(std::string("%40S%40Search"));
                    hits.push_back(m);
                }
            // Starts at 3 so that the fall to 0, of unread in the read row and of total in the
            // delete row, shows that the triage keeps the search folder's counters too.
            search->setTotal(3);
            search->setUnread(3);
            ASSERT_TRUE(mainContext()->save().ok());

            Callback done;
            c.triage(hits, done.make());
            ASSERT_TRUE(waitForCallback(done));
            EXPECT_TRUE(done.success);
            EXPECT_TRUE(waitFor([&] { return c.local(hits); }));
            ASSERT_TRUE(waitForNoPending()) << "a hit's change never reached the service";
            settleEngine();

            std::map<std::string, std::size_t> bySource;
            for (const auto& r : service_->requests(c.action)) {
                // The delete row has no mark, and its null pointer must not reach the comparison.
                if (c.flag) {
                    EXPECT_EQ(r.params["flag"], c.flag);
                }
                // Adds up the ids sent for each home folder: 1 for the Inbox and 2 for Sent, with
                // none under the search folder.
                bySource[r.params["fid"].get<std::string>()] += r.params["mid"].size();
            }
            EXPECT_EQ(bySource, (std::map<std::string, std::size_t>{{"Inbox", 1}, {"Sent", 2}}));
            for (const auto& hit : hits) EXPECT_TRUE(c.remote(onService(*hit->mid()))) << *hit->mid();
            emptyEverywhere();
        }
    }
}

TEST_F(ZPMailTriagerTest, ANewerReadOrStarChangeMadeWhileTheOlderIsOutStillReachesTheService) {
    struct Case {
        const char* name;
        SeedOptions seeded;
        std::function<void(const ZPMessageList&, bool, ZPTriageCallback)> triage;  // bool: first or second
        const char* first;
        const char* second;
        std::function<bool(const ServiceState&)> finalState;
    };
    // The read row passes its target through the bool. The star row ignores it, since the call
    // goes by the message's present state: the first call stars the message and the second unstars
    // it.
    const Case cases[] = {
        {"read then unread",
         {},
         [](auto& ms, bool on, auto cb) { ZPMailTriager::markMessages(ms, on, cb); },
         "read",
         "unread",
         [](auto& s) { return !s.read; }},
        {"star then unstar",
         {},
         [](auto& ms, bool, auto cb) { ZPMailTriager::changeMessagesFlagState(ms, cb); },
         "flagged",
         "unflagged",
         [](auto& s) { return !s.flagged; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_->clearRecords();
        const auto messages = seed("Inbox", 1, c.seeded);
        const auto mid = *messages[0]->mid();
        service_->injectFault("FlagMessage", Fault::held());
        Callback first, second;
        c.triage(messages, true, first.make());
        ASSERT_TRUE(waitForCallback(first));
        // The older change must be out before the newer one is made. A message has one record that
        // later changes reuse, so an unsent change would just be overwritten and a single request
        // would go.
        ASSERT_TRUE(service_->waitForRequests("FlagMessage", 1, std::chrono::seconds(20)));
        c.triage(messages, false, second.make());
        ASSERT_TRUE(waitForCallback(second));
        // The newer change is recorded (and its push found the message in flight).
        ZPMailSyncer::sharedInstance().queue()->sync([] {});
        service_->releaseHeld();
        // Nothing in the test triggers this second push. The reply to the first request must leave
        // the newer change pending and send it, though that reply reports success for the same
        // message.
        ASSERT_TRUE(service_->waitForRequests("FlagMessage", 2, std::chrono::seconds(20)));
        ASSERT_TRUE(waitForNoPending());
        settleEngine();
        const auto sent = service_->requests("FlagMessage");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].params["flag"], c.first);
        EXPECT_EQ(sent[1].params["flag"], c.second);
        EXPECT_EQ(sent[1].params["mid"], json({mid}));
        EXPECT_TRUE(c.finalState(*onService(mid)));
    }
}

TEST_F(ZPMailTriagerTest, OfflineTriageIsKeptAcrossARestartAndPushedWhenTheNetworkReturns) {
    const auto messages = seed("Inbox", 4, {});
    const auto mids = midsOf(messages);
    // Set before the first triage call, so that no push can slip through to the service.
    reachable_ = false;
    Callback read, star, move, remove;
    ZPMailTriager::markMessage(messages[0], true, read.make());
    ZPMailTriager::changeMessagesFlagState({messages[1]}, star.make());
    ZPMailTriager::moveMessage(messages[2], "Receipts", move.make());
    ZPMailTriager::permanentlyDeleteMessage(messages[3], remove.make());
    for (auto* cb : {&read, &star, &move, &remove}) {
        ASSERT_TRUE(waitForCallback(*cb));
        EXPECT_TRUE(cb->success);
    }
    // Each push failed on the client ("Network is down") and cost one try.
    ASSERT_TRUE(waitFor([&] {
        auto all = pending();
        return all.size() == 4 && std::all_of(all.begin(), all.end(), [](auto& p) { return p.ttl == 2; });
    }));
    // The pushes failed before leaving the client, so the service has seen none of them, although
    // each record went from 3 tries to 2.
    EXPECT_EQ(service_->requestCount("FlagMessage") + service_->requestCount("MoveMessage") +
                  service_->requestCount("DeleteMessage"),
              0u);

    // From here on the test goes by the copied ids and fetches the folder anew instead of using
    // the message objects of the store it closed.
    reopenStore();
    EXPECT_EQ(pending().size(), 4u);
    ASSERT_NO_FATAL_FAILURE(pushEverythingOnceTheNetworkIsBack());
    EXPECT_TRUE(onService(mids[0])->read);
    EXPECT_TRUE(onService(mids[1])->flagged);
    EXPECT_FALSE(onService(mids[2]));  // moved: it has a new id in Receipts
    EXPECT_EQ(serviceMids("Receipts").size(), 1u);
    EXPECT_FALSE(onService(mids[3]));
    // Read and star are different marks, and a request carries only one, so the two messages need
    // two requests.
    EXPECT_EQ(service_->requestCount("FlagMessage"), 2u);
    EXPECT_EQ(service_->requestCount("MoveMessage"), 1u);
    EXPECT_EQ(service_->requestCount("DeleteMessage"), 1u);
    auto receipts = folder("Receipts")->messages();
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_TRUE(waitFor([&] { return receipts[0]->mid() == serviceMids("Receipts")[0]; }));
}

// Read and starred, then moved, all before a push could go: the service
// holds the message in its old folder until the move is answered, so the
// marks wait for the move and go under the id it gives (sent at once under
// the old id and the new folder, the service found nothing to mark, said so
// with success, and the marks were lost).
TEST_F(ZPMailTriagerTest, MarksMadeBeforeAMoveWaitForItAndGoUnderTheNewId) {
    const auto messages = seed("Inbox", 1, {});
    const auto oldMid = *messages[0]->mid();
    // With the network down, all three changes are recorded before any can reach the service. In
    // the star test further up, the mark is already out when the move is made.
    reachable_ = false;
    Callback read, star, move;
    ZPMailTriager::markMessage(messages[0], true, read.make());
    ZPMailTriager::changeMessagesFlagState(messages, star.make());
    ZPMailTriager::moveMessage(messages[0], "Receipts", move.make());
    for (auto* cb : {&read, &star, &move}) ASSERT_TRUE(waitForCallback(*cb));
    ASSERT_NO_FATAL_FAILURE(pushEverythingOnceTheNetworkIsBack());
    const auto inReceipts = serviceMids("Receipts");
    ASSERT_EQ(inReceipts.size(), 1u);
    const auto state = onService(inReceipts[0]);
    EXPECT_TRUE(state->read);
    EXPECT_TRUE(state->flagged);
    // The state above shows that the marks arrived; this loop shows that none was also sent under
    // the old id, where the service would have answered with success and changed nothing.
    for (const auto& flag : service_->requests("FlagMessage"))
        EXPECT_EQ(flag.params["mid"], json({inReceipts[0]})) << "a mark went under the old id " << oldMid;
}

// Unlike the other operations, emptying reports only after the service has answered or the request
// has failed, and it does so on main. A failure is undone in the store and not kept for a later
// push.
TEST_F(ZPMailTriagerTest, EmptyingAFolderHidesAtOnceAndRestoresWhenTheServiceFails) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool reachable;
        bool success;
    };
    const Case cases[] = {
        {"emptied", std::nullopt, true, true},
        {"service refuses", Fault::errorCode(2), true, false},
        {"offline", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_->clearRecords();
        const auto messages = seed("Inbox", 3, {});
        // No folder has -1 unread messages, so the badge check at the end passes only if the badge
        // was really written again: 0 after success, 3 after a restore.
        app::ZPBadgeNumberUpdater::setApplicationIconBadgeNumber(-1);
        // A held request lets the test look before the reply; a refused one
        // is not held, as a fault applies to one request.
        const bool held = c.reachable && !c.fault;
        // At most one of the two faults is set, as held requires that the row has none.
        if (c.fault) service_->injectFault("EmptyFolder", *c.fault);
        if (held) service_->injectFault("EmptyFolder", Fault::held());
        reachable_ = c.reachable;
        Callback done;
        ZPMailTriager::emptyFolder(folder("Inbox"), done.make());
        if (held) {
            ASSERT_TRUE(service_->waitForRequests("EmptyFolder", 1, std::chrono::seconds(20)));
            // Before the reply: hidden, counters at 0.
            EXPECT_TRUE(waitFor([&] {
                return std::all_of(messages.begin(), messages.end(),
                                   [](auto& m) { return m->locallyDeleted() == true; }) &&
                       totalIn("Inbox") == 0 && unreadIn("Inbox") == 0;
            }));
            service_->releaseHeld();
        }
        ASSERT_TRUE(waitForCallback(done));
        EXPECT_TRUE(done.onMain);
        EXPECT_EQ(done.success.load(), c.success);
        if (c.success) {
            EXPECT_TRUE(waitFor([&] {
                // After success the messages lose their folder altogether; before the reply they
                // were only marked as deleted.
                return std::all_of(messages.begin(), messages.end(), [](auto& m) { return !m->folder(); });
            }));
            EXPECT_TRUE(serviceMids("Inbox").empty());
            EXPECT_EQ(totalIn("Inbox"), 0);
        } else {
            // Back in the list: no value, not NO, and the counters as they were.
            EXPECT_TRUE(waitFor([&] {
                return std::all_of(messages.begin(), messages.end(),
                                   [](auto& m) { return !m->locallyDeleted().has_value() && m->folder(); }) &&
                       totalIn("Inbox") == 3 && unreadIn("Inbox") == 3;
            }));
            EXPECT_EQ(serviceMids("Inbox").size(), 3u);
        }
        EXPECT_TRUE(waitFor(
            [&] { return app::ZPBadgeNumberUpdater::applicationIconBadgeNumber() == unreadIn("Inbox"); }));
        // Holds for the failed rows as well: the folder was restored, so a record left behind
        // would delete messages the user sees again.
        EXPECT_TRUE(pending().empty());
        emptyEverywhere();
    }
}

// A folder without an id cannot be emptied on the service, and no reply
// would ever bring back what the local part hid: nothing is hidden, and the
// caller hears NO.
TEST_F(ZPMailTriagerTest, EmptyingAFolderWithoutAnIdFailsAndHidesNothing) {
    auto context = mainContext();
    auto nameless = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
    nameless->setFid(std::string());
    // Set to 1 so that the check at the end can tell an untouched counter from one reset to 0.
    nameless->setTotal(1);
    account_->addFoldersObject(nameless);
    auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    message->setMid(std::string("m1"));
    message->setRetrieved(true);
    nameless->addMessagesObject(message);
    ASSERT_TRUE(context->save().ok());

    Callback done;
    ZPMailTriager::emptyFolder(nameless, done.make());
    ASSERT_TRUE(waitForCallback(done)) << "the caller never heard of the refused request";
    EXPECT_FALSE(done.success);
    EXPECT_TRUE(done.onMain);
    // The checks below already hold before any work is done, so polling would prove nothing. The
    // engine has to come to rest first.
    settleEngine();
    EXPECT_FALSE(message->locallyDeleted().has_value());
    EXPECT_EQ(nameless->total(), 1);
    EXPECT_EQ(service_->requestCount("EmptyFolder"), 0u);
}

TEST_F(ZPMailTriagerTest, LargeSelectionsAreSavedInBatchesAndPushedOnce) {
    struct Case {
        std::size_t messages;
        int saves;  // saves of the triage job itself
    };
    // 250 messages are saved in one go, while 300 take 3 saves and 2000 take 16, so batching sets
    // in somewhere above 250 and no later than 300.
    const Case cases[] = {{250, 1}, {300, 3}, {2000, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messages);
        service_->clearRecords();
        const auto messages = seed("Inbox", c.messages, {});
        std::atomic<int> saves = 0;
        const auto label = triagerLabel();
        // The observer is told of saves by any context, including those of the main context and
        // the syncer. Comparing the label of the current queue leaves only the saves made on the
        // triager's queue.
        auto token = NotificationCenter::defaultCenter().addObserver(
            store::kContextDidSaveNotification, nullptr, [&](const Notification&) {
                auto* queue = dispatch::Queue::current();
                if (queue && queue->label() == label) ++saves;
            });
        Callback done;
        ZPMailTriager::markMessages(messages, true, done.make());
        ASSERT_TRUE(waitForCallback(done));
        // The callback comes after the job's last save, so the count is complete here. The
        // observer refers to locals of this loop pass and has to be gone before they are.
        NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_TRUE(done.success);
        EXPECT_EQ(saves.load(), c.saves);
        EXPECT_TRUE(waitFor([&] { return unreadIn("Inbox") == 0 && messages.back()->isRead() == true; }));
        ASSERT_TRUE(waitForNoPending());
        settleEngine();
        const auto sent = service_->requests("FlagMessage");
        // However many saves were needed, the push goes out once with the whole selection: 2000
        // messages mean 16 saves but one request.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].params["mid"].size(), c.messages);
        // The first and the last message stand for both ends of the selection, so a lost final
        // batch would show.
        EXPECT_TRUE(onService(*messages.front()->mid())->read);
        EXPECT_TRUE(onService(*messages.back()->mid())->read);
        emptyEverywhere();
    }
}

TEST_F(ZPMailTriagerTest, DeletingFromTheOutboxStaysOnTheDevice) {
    auto context = mainContext();
    auto outbox = folder("zp__Outbox");
    ZPMessageList unsent;
    for (int i = 0; i < 2; ++i) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        m->setMid("local-" + std::to_string(i));
        m->setFid(std::string("zp__Outbox"));
        outbox->addMessagesObject(m);
        unsent.push_back(m);
    }
    ASSERT_TRUE(context->save().ok());
    Callback done;
    ZPMailTriager::deleteOutboxMessages(unsent, done.make());
    ASSERT_TRUE(waitForCallback(done));
    EXPECT_TRUE(done.success);
    EXPECT_EQ(done.queueLabel, triagerLabel());
    EXPECT_TRUE(waitFor([&] { return outbox->messages().empty(); }));
    // Only after the engine has come to rest does the absence of records and requests mean
    // anything.
    settleEngine();
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(service_->requests("FlagMessage").empty() && service_->requests("DeleteMessage").empty() &&
                service_->requests("MoveMessage").empty());
}

TEST_F(ZPMailTriagerTest, TargetStatesFollowTheFirstUnreadAndUnstarredMessages) {
    auto context = mainContext();
    auto make = [&](bool read, bool flagged) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
        m->setIsRead(read);
        m->setFlagged(flagged);
        return m;
    };
    struct Case {
        const char* name;
        ZPMessageList messages;
        bool read, flagged;
    };
    // Each target is true as soon as one message lacks the mark. With one read and one unread
    // message, both starred, read becomes true and flagged false; an empty list or fully marked
    // messages give false for both.
    const Case cases[] = {
        {"empty", {}, false, false},
        {"all read and starred", {make(true, true), make(true, true)}, false, false},
        {"one unread", {make(true, true), make(false, true)}, true, false},
        {"one unstarred", {make(true, false), make(true, true)}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start as the opposite of what is expected, so a call that left them unwritten would
        // fail.
        bool read = !c.read, flagged = !c.flagged;
        ZPMailTriager::calculateMessagesTargetStates(c.messages, &read, &flagged);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(flagged, c.flagged);
        ZPMailTriager::calculateMessagesTargetStates(c.messages, nullptr, nullptr);  // writes nothing
    }
    // The messages were inserted only for this table and never saved; the rollback takes them out
    // of the main context again.
    context->rollback();
}

}  // namespace
}  // namespace pellam::mailprocessing
