/*
 * Checks the requests that flag, move and delete messages by running them against a test service
 * with a real mailbox. A test delivers messages, calls the triage object with their ids, waits for
 * the reply in a delivery box and then looks at the recorded request, the reply or the mailbox.
 * Calls with an empty id list or folder id are refused before anything is sent, and their callback
 * is not run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MailProcessing/ZPEmailTriage.h"
#include "platform/dispatch/Dispatch.h"
#include "support/NeritTestSupport.h"

namespace pellam::mailprocessing {
namespace {

using nlohmann::json;
using test::DeliveryBox;

class ZPEmailTriageTest : public test::NeritServiceTest {
  protected:
    void TearDown() override {
        // The fixture's activity observers point at this test: every request
        // must have reported its end on the main queue before it goes.
        runMainUntil([&] { return activityBegins_.load() == activityEnds_.load(); },
                     std::chrono::seconds(30));
        // Blocks left on the main loop run before the base class is torn down, while the fixture
        // is still whole.
        dispatch::PlainLoop::drain();
        NeritServiceTest::TearDown();
    }

    // Delivers n messages to the Inbox and returns their ids in delivery order. The service
    // assigns the ids, so they are taken from what deliver returns, and the mailbox is touched
    // only inside withMailbox.
    std::vector<std::string> inboxMids(std::size_t n) {
        return service_->withMailbox([&](testservice::Mailbox& mailbox) {
            auto* inbox = mailbox.account(kEmail)->folder("Inbox");
            std::vector<std::string> mids;
            for (std::size_t i = 0; i < n; ++i) {
                testservice::Message m;
                m.subject = "triage " + std::to_string(i);
                mids.push_back(mailbox.deliver(*inbox, std::move(m)).mid);
            }
            return mids;
        });
    }
};

TEST_F(ZPEmailTriageTest, SendsEachActionWithTheParametersTheServiceReads) {
    const auto mids = inboxMids(3);
    struct Case {
        const char* name;
        std::function<void(ZPEmailTriage&, nerit::ZPNeritApiCallback)> send;
        const char* action;
        json params;
    };
    // The cases share one mailbox and run in this order, which the counts at the end rely on:
    // mids[0] is moved to the spam folder, mids[1] is deleted, and mids[2] is left for EmptyFolder
    // to remove. The calls for a single message still send "mid" as an array with one entry.
    const Case cases[] = {
        {"mark starred",
         [&](auto& t, auto cb) { t.batchMarkMessagesWithMids(mids, "Inbox", ZPMessageMark::Flagged, cb); },
         "FlagMessage",
         {{"fid", "Inbox"}, {"mid", mids}, {"flag", "flagged"}}},
        {"mark unstarred",
         [&](auto& t, auto cb) { t.markMessageWithMid(mids[0], "Inbox", ZPMessageMark::Unflagged, cb); },
         "FlagMessage",
         {{"fid", "Inbox"}, {"mid", {mids[0]}}, {"flag", "unflagged"}}},
        {"mark read",
         [&](auto& t, auto cb) { t.markMessageWithMid(mids[1], "Inbox", ZPMessageMark::Read, cb); },
         "FlagMessage",
         {{"fid", "Inbox"}, {"mid", {mids[1]}}, {"flag", "read"}}},
        {"mark unread",
         [&](auto& t, auto cb) { t.markMessageWithMid(mids[1], "Inbox", ZPMessageMark::Unread, cb); },
         "FlagMessage",
         {{"fid", "Inbox"}, {"mid", {mids[1]}}, {"flag", "unread"}}},
        {"move one",
         [&](auto& t, auto cb) { t.moveMessageWithMid(mids[0], "Inbox", "%40B%40Bulk", cb); },
         "MoveMessage",
         {{"fid", "Inbox"}, {"newFid", "%40B%40Bulk"}, {"mid", {mids[0]}}}},
        {"delete one",
         [&](auto& t, auto cb) { t.permanentlyDeleteMessagesWithMids({mids[1]}, "Inbox", cb); },
         "DeleteMessage",
         {{"fid", "Inbox"}, {"mid", {mids[1]}}}},
        {"empty folder",
         [&](auto& t, auto cb) { t.permanentlyDeleteAllMessagesInFolder("Inbox", cb); },
         "EmptyFolder",
         {{"fid", "Inbox"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Four cases send FlagMessage, so earlier records have to go for the check that exactly
        // one request was sent.
        service_->clearRecords();
        ZPEmailTriage triage;
        auto box = DeliveryBox::make();
        c.send(triage, box->callback());
        auto delivery = box->wait();
        ASSERT_TRUE(delivery);
        // The default of -1 makes a reply without an errorCode fail instead of passing as 0.
        EXPECT_EQ(delivery->reply.value("errorCode", -1), 0) << delivery->reply.dump();
        auto sent = service_->requests(c.action);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].params, c.params);
        EXPECT_EQ(sent[0].method, "POST");
    }
    // The moved message has a new id in the spam folder, and the reply says which.
    const auto bulk = service_->withMailbox(
        [&](testservice::Mailbox& m) { return m.account(kEmail)->folder("%40B%40Bulk")->count(); });
    // Only mids[0] was moved, so the spam folder holds one message, and the Inbox is empty after
    // the delete and the EmptyFolder request.
    EXPECT_EQ(bulk, 1u);
    EXPECT_EQ(service_->withMailbox(
                  [&](testservice::Mailbox& m) { return m.account(kEmail)->folder("Inbox")->count(); }),
              0u);
}

TEST_F(ZPEmailTriageTest, MoveReplyNamesTheOldAndNewIdsInOrder) {
    const auto mids = inboxMids(2);
    auto box = DeliveryBox::make();
    // The triage object is a temporary that is gone after this statement, yet the reply still
    // arrives, so a caller need not keep it alive. The ids are sent in reverse of delivery, with
    // an unknown one between them, to show that the reply follows the request's order.
    ZPEmailTriage().batchMoveMessagesWithMids({mids[1], "not-there", mids[0]}, "Inbox", "Trash",
                                              box->callback());
    auto delivery = box->wait();
    ASSERT_TRUE(delivery);
    const auto& data = delivery->reply["data"];
    EXPECT_EQ(data["mid"], json({mids[1], "not-there", mids[0]}));
    // newMid matches mid position by position. The unknown id keeps its place as "invalid", so the
    // ids at 0 and 2 still belong to mids[1] and mids[0].
    ASSERT_EQ(data["newMid"].size(), 3u);
    EXPECT_EQ(data["newMid"][1], "invalid");
    const auto inTrash = service_->withMailbox([&](testservice::Mailbox& m) {
        auto* trash = m.account(kEmail)->folder("Trash");
        return trash->find(data["newMid"][0].get<std::string>()) &&
               trash->find(data["newMid"][2].get<std::string>());
    });
    EXPECT_TRUE(inTrash);
}

TEST_F(ZPEmailTriageTest, RefusesMissingArgumentsWithoutSendingOrCallingBack) {
    const auto mids = inboxMids(1);
    // One box serves all the refused calls, so a single count of 0 at the end covers every one of
    // them. Each call lacks one thing: the ids, the source folder or the target folder.
    auto refused = DeliveryBox::make();
    ZPEmailTriage triage;
    triage.batchMoveMessagesWithMids(mids, "Inbox", "", refused->callback());
    triage.batchMoveMessagesWithMids(mids, "", "Trash", refused->callback());
    triage.batchMoveMessagesWithMids({}, "Inbox", "Trash", refused->callback());
    triage.batchMarkMessagesWithMids(mids, "", ZPMessageMark::Read, refused->callback());
    triage.batchMarkMessagesWithMids({}, "Inbox", ZPMessageMark::Read, refused->callback());
    triage.permanentlyDeleteMessagesWithMids({}, "Inbox", refused->callback());
    triage.permanentlyDeleteMessagesWithMids(mids, "", refused->callback());
    triage.permanentlyDeleteAllMessagesInFolder("", refused->callback());

    // A request sent after them arrives alone: none of the refused went out.
    auto fence = DeliveryBox::make();
    triage.markMessageWithMid(mids[0], "Inbox", ZPMessageMark::Read, fence->callback());
    ASSERT_TRUE(fence->wait());
    // The one FlagMessage is the request sent last, so the two refused marks added none.
    EXPECT_EQ(service_->requestCount("FlagMessage"), 1u);
    EXPECT_EQ(service_->requestCount("MoveMessage"), 0u);
    EXPECT_EQ(service_->requestCount("DeleteMessage"), 0u);
    EXPECT_EQ(service_->requestCount("EmptyFolder"), 0u);
    EXPECT_EQ(refused->count(), 0);
}

}  // namespace
}  // namespace pellam::mailprocessing
