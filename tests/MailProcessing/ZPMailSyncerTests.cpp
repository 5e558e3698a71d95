#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailProcessing/ZPMailSyncer.h"
#include "TriageTestSupport.h"

namespace pellam::mailprocessing {
namespace {

using test::Pending;
using testservice::Fault;

class ZPMailSyncerTest : public test::TriageServiceTest {
  protected:
    ZPMailSyncer& syncer() { return ZPMailSyncer::sharedInstance(); }
    // Runs what is queued on the syncer so far.
    void drainSyncer() {
        syncer().queue()->sync([] {});
    }

    // Every pending record in the file, whether an account still holds it or not.
    std::size_t recordsInFile() {
        return inFreshContext([](const ContextPtr& c) {
            return c->count(store::FetchRequest(datamodel::kEntityLocallyModifiedMessage)).value();
        });
    }

    // The account's pending records, counted in the file.
    std::size_t pendingCount() {
        return inFreshContext([](const ContextPtr& c) {
            store::FetchRequest request(datamodel::kEntityLocallyModifiedMessage);
            request.predicate =
                store::Predicate::parse("account.email = %@", {store::Value(std::string(kEmail))}).value();
            return c->count(std::move(request)).value();
        });
    }

    std::vector<std::string> seedMids(const std::string& fid, std::size_t n, SeedOptions options = {}) {
        std::vector<std::string> mids;
        for (const auto& m : seed(fid, n, options)) mids.push_back(*m->mid());
        return mids;
    }
};

TEST_F(ZPMailSyncerTest, RecordingReusesTheRecordOfAMessageAndKeepsItsTimeToLive) {
    syncer().markMessagesAsRead({"m1"}, account_, "Inbox", true);
    drainSyncer();
    auto first = pendingFor("m1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fid, "Inbox");
    EXPECT_TRUE(first->readModified);
    EXPECT_TRUE(first->isRead);
    EXPECT_EQ(first->ttl, 3);

    syncer().markMessagesAsRead({"m1"}, account_, "Inbox", false);
    syncer().markMessagesAsFlagged({"m1"}, account_, "Inbox", true);
    // Invalid ids and empty lists record nothing.
    syncer().markMessagesAsDeleted({"invalid"}, account_, "Inbox");
    syncer().markMessagesAsDeleted({}, account_, "Inbox");
    drainSyncer();
    auto all = pending();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_FALSE(all[0].isRead);
    EXPECT_TRUE(all[0].readModified);
    EXPECT_TRUE(all[0].flagModified);
    EXPECT_TRUE(all[0].flagged);
    EXPECT_EQ(all[0].ttl, 3);
}

TEST_F(ZPMailSyncerTest, AMoveFollowedByMoreMovesKeepsItsFirstSource) {
    syncer().markMessagesAsMoved({"m1", "m2"}, account_, "Receipts", "Inbox");
    drainSyncer();
    syncer().markMessagesAsMoved({"m1"}, account_, "Trash", "Receipts");  // A -> B -> C
    syncer().markMessagesAsMoved({"m2"}, account_, "Inbox", "Receipts");  // A -> B -> A
    drainSyncer();
    auto m1 = pendingFor("m1");
    auto m2 = pendingFor("m2");
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1->fid, "Trash");
    EXPECT_EQ(m1->srcFid, "Inbox");
    EXPECT_EQ(m2->fid, "Inbox");
    EXPECT_EQ(m2->srcFid, "Inbox");
    EXPECT_EQ(pending().size(), 2u);
}

TEST_F(ZPMailSyncerTest, AMessageMovedBackWhereItCameFromSendsNothing) {
    const auto mids = seedMids("Inbox", 1);
    syncer().markMessagesAsMoved(mids, account_, "Inbox", "Inbox");
    syncer().syncLocallyMovedMessagesForAccount(account_, folder("Inbox"));
    ASSERT_TRUE(waitForNoPending());
    settleEngine();
    EXPECT_EQ(service_->requestCount("MoveMessage"), 0u);
}

TEST_F(ZPMailSyncerTest, TimeToLiveFallsOnEachFailureAndTheFourthDropsTheRecord) {
    const auto mids = seedMids("Inbox", 1);
    syncer().markMessagesAsFlagged(mids, account_, "Inbox", true);
    const std::int64_t expectedTtl[] = {2, 1, 0, -1};  // -1: the record is gone
    const Fault faults[] = {Fault::errorCode(2), Fault::httpStatus(503), Fault::dropConnection(),
                            Fault::errorCode(2)};
    for (int failure = 0; failure < 4; ++failure) {
        SCOPED_TRACE(failure + 1);
        service_->injectFault("FlagMessage", faults[failure]);
        syncer().syncLocallyFlagModifiedMessagesForAccount(account_, folder("Inbox"));
        ASSERT_TRUE(service_->waitForRequests("FlagMessage", failure + 1, std::chrono::seconds(20)));
        ASSERT_TRUE(waitFor([&] {
            auto p = pendingFor(mids[0]);
            return (p ? p->ttl : -1) == expectedTtl[failure];
        }));
    }
    EXPECT_FALSE(onService(mids[0])->flagged);
    EXPECT_EQ(recordsInFile(), 0u) << "the dropped record stayed in the file";
}

// However a change is settled, its record leaves the file with it: accepted
// by the service, or dropped by a move reply that has no new id for it.
TEST_F(ZPMailSyncerTest, AThousandSettledChangesLeaveTheRecordCountWhereItWas) {
    const auto before = recordsInFile();
    const auto mids = seedMids("Inbox", 1000);
    auto quarter = [&](int i) {
        return std::vector<std::string>(mids.begin() + 250 * i, mids.begin() + 250 * (i + 1));
    };
    syncer().markMessagesAsRead(quarter(0), account_, "Inbox", true);
    syncer().markMessagesAsFlagged(quarter(1), account_, "Inbox", true);
    auto moved = quarter(2);
    moved.push_back("not-on-the-service");
    syncer().markMessagesAsMoved(moved, account_, "Receipts", "Inbox");
    syncer().markMessagesAsDeleted(quarter(3), account_, "Inbox");
    drainSyncer();
    ASSERT_EQ(recordsInFile(), before + 1001);
    syncer().syncAllLocallyModifiedMessagesForAccount(account_, nullptr);
    ASSERT_TRUE(waitForNoPending());
    settleEngine();
    EXPECT_EQ(serviceMids("Receipts").size(), 250u);
    EXPECT_EQ(recordsInFile(), before);
}

TEST_F(ZPMailSyncerTest, AFailedPushFreesTheKeysOfEveryMessageEvenWithoutARecord) {
    syncer().markMessagesAsRead({"gone", "kept"}, account_, "Inbox", true);
    drainSyncer();
    auto& s = syncer();
    std::size_t firstTake = 0;
    s.queue()->sync([&] {
        auto records = s.locallyModifiedMessagesWithMids({"gone", "kept"}, "Inbox", kEmail);
        std::vector<ZPLocallyModifiedMessagePtr> list;
        for (auto& [mid, r] : *records) list.push_back(r);
        ASSERT_FALSE(list.empty());
        // The records are read inside their context, as the syncer reads them.
        list.front()->managedObjectContext()->performAndWait([&] {
            firstTake = s.getUnprocessedMessages(list, kZPMessageStateReadModified).size();
            // A second take while they are in flight keeps nothing.
            EXPECT_TRUE(s.getUnprocessedMessages(list, kZPMessageStateReadModified).empty());
        });
    });
    ASSERT_EQ(firstTake, 2u);
    // The record of "gone" disappears while its push is out (an accepted delete does that).
    s.queue()->sync([&] {
        auto records = s.locallyModifiedMessagesWithMids({"gone"}, "Inbox", kEmail);
        auto context = (*records)["gone"]->managedObjectContext();
        context->performAndWait([&] {
            auto account = (*records)["gone"]->account();
            account->removeLocallyModifiedMessagesObject((*records)["gone"]);
            ASSERT_TRUE(context->save().ok());
        });
    });
    nerit::ZPMailProcessingCallback failed;
    s.queue()->sync([&] {
        auto context =
            (*s.locallyModifiedMessagesWithMids({"kept"}, "Inbox", kEmail))["kept"]->managedObjectContext();
        // The account record is read inside its context.
        context->performAndWait([&] {
            auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, context);
            failed = s.createMailProcessingCallbackForErrorHandling({"gone", "kept"}, "Inbox", account,
                                                                    kZPMessageStateReadModified);
        });
    });
    failed(false);  // on the main queue, as the callback creator reports it
    ASSERT_TRUE(waitFor([&] { return pendingFor("kept") && pendingFor("kept")->ttl == 2; }));

    // Both keys are out of the in-flight set: a new change of "gone" can go.
    syncer().markMessagesAsRead({"gone"}, account_, "Inbox", false);
    drainSyncer();
    s.queue()->sync([&] {
        auto records = s.locallyModifiedMessagesWithMids({"gone", "kept"}, "Inbox", kEmail);
        std::vector<ZPLocallyModifiedMessagePtr> list;
        for (auto& [mid, r] : *records) list.push_back(r);
        ASSERT_FALSE(list.empty());
        list.front()->managedObjectContext()->performAndWait(
            [&] { EXPECT_EQ(s.getUnprocessedMessages(list, kZPMessageStateReadModified).size(), 2u); });
    });
}

// A deletion the service answers for without deleting the message (it holds
// no such message there, for instance because a reply lost on the way had
// deleted it already) is not settled; it must not stay in flight for the
// rest of the process either, or it would never go again before a restart.
TEST_F(ZPMailSyncerTest, ADeletionTheReplyLeavesOutSpendsATryAndGoesAgain) {
    const auto mids = seedMids("Inbox", 1);
    syncer().markMessagesAsDeleted({mids[0], "absent"}, account_, "Inbox");
    syncer().syncLocallyDeletedMessagesForAccount(account_, folder("Inbox"));
    const auto ttlOfAbsent = [&] {
        auto p = pendingFor("absent");
        return p ? p->ttl : -1;  // -1: the record is gone
    };
    ASSERT_TRUE(waitFor([&] { return !pendingFor(mids[0]) && ttlOfAbsent() == 2; }));
    EXPECT_FALSE(onService(mids[0]));
    for (const std::int64_t ttl : {1, 0, -1}) {
        SCOPED_TRACE(ttl);
        syncer().syncLocallyDeletedMessagesForAccount(account_, folder("Inbox"));
        ASSERT_TRUE(waitFor([&] { return ttlOfAbsent() == ttl; }));
    }
    const auto sent = service_->requests("DeleteMessage");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().params["mid"], nlohmann::json({"absent"}));
}

TEST_F(ZPMailSyncerTest, AMoveTheReplyDoesNotNameBackSpendsATryAndGoesAgain) {
    const auto mids = seedMids("Inbox", 2);
    syncer().markMessagesAsMoved(mids, account_, "Receipts", "Inbox");
    // A reply that names back only the first of the two ids sent.
    const nlohmann::json shortReply = {{"errorCode", 0},
                                       {"data", {{"mid", {mids[0]}}, {"newMid", {"moved-0"}}}}};
    service_->injectFault("MoveMessage", Fault::reply(shortReply.dump()));
    syncer().syncLocallyMovedMessagesForAccount(account_, folder("Receipts"));
    ASSERT_TRUE(waitFor([&] {
        auto left = pendingFor(mids[1]);
        return !pendingFor(mids[0]) && !pendingFor("moved-0") && left && left->ttl == 2;
    }));
    syncer().syncLocallyMovedMessagesForAccount(account_, folder("Receipts"));
    ASSERT_TRUE(waitForNoPending());
    settleEngine();
    const auto sent = service_->requests("MoveMessage");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].params["mid"], nlohmann::json({mids[1]}));
    EXPECT_EQ(serviceMids("Receipts").size(), 1u);
}

TEST_F(ZPMailSyncerTest, TriggeringTwiceWhileRepliesAreDueSendsEachChangeOnce) {
    const auto mids = seedMids("Inbox", 3);
    syncer().markMessagesAsRead(mids, account_, "Inbox", true);
    syncer().markMessagesAsDeleted({mids[2]}, account_, "Inbox");
    service_->injectFault("FlagMessage", Fault::held());
    service_->injectFault("DeleteMessage", Fault::held());
    syncer().syncAllLocallyModifiedMessagesForAccount(account_, folder("Inbox"), nullptr);
    ASSERT_TRUE(service_->waitForRequests("FlagMessage", 1, std::chrono::seconds(20)));
    ASSERT_TRUE(service_->waitForRequests("DeleteMessage", 1, std::chrono::seconds(20)));
    std::atomic<bool> called = false;
    std::string calledOn;
    syncer().syncAllLocallyModifiedMessagesForAccount(account_, [&] {
        calledOn = dispatch::Queue::current()->label();
        called = true;
    });
    ASSERT_TRUE(waitFor([&] { return called.load(); }));
    EXPECT_EQ(calledOn, syncer().queue()->label());
    service_->releaseHeld();
    ASSERT_TRUE(waitForNoPending());
    settleEngine();

    // A message pending deletion and a read change goes only as a deletion.
    const auto flags = service_->requests("FlagMessage");
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].params["mid"], nlohmann::json({mids[0], mids[1]}));
    EXPECT_EQ(flags[0].params["flag"], "read");
    ASSERT_EQ(service_->requestCount("DeleteMessage"), 1u);
    EXPECT_TRUE(onService(mids[0])->read);
    EXPECT_FALSE(onService(mids[2]));
}

// A check for mail started from this callback must be served after the
// service took the pushed changes, or its reply would undo them on the device.
TEST_F(ZPMailSyncerTest, TheCallbackAfterRepliesWaitsForEveryAnswerOrFailure) {
    const auto mids = seedMids("Inbox", 2);
    syncer().markMessagesAsRead({mids[0]}, account_, "Inbox", true);
    syncer().markMessagesAsDeleted({mids[1]}, account_, "Inbox");
    service_->injectFault("FlagMessage", Fault::held());
    std::atomic<bool> called = false;
    std::atomic<bool> readWhenCalled = false;
    syncer().syncAllLocallyModifiedMessagesForAccountThenAfterReplies(account_, folder("Inbox"), [&] {
        readWhenCalled = onService(mids[0])->read;
        called = true;
    });
    ASSERT_TRUE(service_->waitForRequests("FlagMessage", 1, std::chrono::seconds(20)));
    // The deletion is answered and handled; the held read change is not.
    ASSERT_TRUE(waitFor([&] { return !onService(mids[1]) && !pendingFor(mids[1]); }));
    syncer().queue()->sync([] {});
    EXPECT_FALSE(called.load()) << "called before the held reply";
    service_->releaseHeld();
    ASSERT_TRUE(waitFor([&] { return called.load(); }));
    EXPECT_TRUE(readWhenCalled.load());

    // A request that fails counts as answered: the change stays to push later.
    syncer().markMessagesAsRead({mids[0]}, account_, "Inbox", false);
    service_->injectFault("FlagMessage", Fault::dropConnection());
    called = false;
    syncer().syncAllLocallyModifiedMessagesForAccountThenAfterReplies(account_, folder("Inbox"),
                                                                      [&] { called = true; });
    ASSERT_TRUE(waitFor([&] { return called.load(); }));
    EXPECT_TRUE(pendingFor(mids[0]));
}

TEST_F(ZPMailSyncerTest, LargeSetsGoOutInSlicesOfTenThousand) {
    std::vector<std::string> mids;
    for (int i = 0; i < 20001; ++i) mids.push_back("bulk-" + std::to_string(i));
    syncer().markMessagesAsRead(mids, account_, "Inbox", true);
    syncer().syncLocallyReadModifiedMessagesForAccount(account_, folder("Inbox"));
    // Generous: 20,001 changes under the sanitizers on a busy machine. Their
    // settling, once the replies are in, takes as long again as the sending,
    // and is waited for as long; counted, not read record by record at every
    // look, so the waiting does not take the processor from the work.
    const auto limit = std::chrono::seconds(600);
    ASSERT_TRUE(service_->waitForRequests("FlagMessage", 3, limit));
    ASSERT_TRUE(runMainUntil([&] { return pendingCount() == 0; }, limit));
    settleEngine();
    std::vector<std::size_t> sizes;
    for (const auto& r : service_->requests("FlagMessage")) sizes.push_back(r.params["mid"].size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 10000, 10000}));
}

}  // namespace
}  // namespace pellam::mailprocessing
