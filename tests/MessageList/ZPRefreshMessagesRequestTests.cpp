// The window of rows sent again to the service: which waiting windows count
// as the same, and that a window with nothing to send sends nothing.
#include <gtest/gtest.h>

#include <atomic>

#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MessageList/ZPRefreshMessagesRequest.h"
#include "support/EngineStore.h"

namespace pellam {
namespace {

// Holds one account with the folders Inbox and Trash and the messages m1, m2 and m3, saved before
// a test starts. All three messages lie in Inbox. The vectors keep the order of insertion, so
// tests pick messages and folders by index.
class ZPRefreshMessagesRequestTest : public test::EngineStoreTest {
  protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        auto context = mainContext();
        account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(context);
        account_->setEmail(std::string(kEmail));
        for (const char* fid : {"Inbox", "Trash"}) {
            auto folder = ZPFolder::zp_insertNewFolderInManagedObjectContext(context);
            folder->setFid(std::string(fid));
            account_->addFoldersObject(folder);
            folders_.push_back(folder);
        }
        for (const char* mid : {"m1", "m2", "m3"}) {
            auto message = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
            message->setMid(std::string(mid));
            message->setFid(std::string("Inbox"));
            message->setFolder(folders_[0]);
            messages_.push_back(message);
        }
        ASSERT_TRUE(context->save().ok());
    }
    void TearDown() override {
        // Work still under way settles while the records and the store exist; the records are let
        // go next, before the base class tears down.
        settleEngine();
        messages_.clear();
        folders_.clear();
        account_.reset();
        EngineStoreTest::TearDown();
    }

    // Turns row numbers into messages: request({0, 2}, 10) is a window of m1 and m3 from start 10
    // in Inbox. Rows must be 0 to 2 and folder 0 (Inbox) or 1 (Trash), as neither is range
    // checked. The completion does nothing, which suits windows that are compared but not
    // executed.
    ZPRefreshMessagesRequest request(std::vector<int> rows, std::size_t start, int folder = 0) {
        std::vector<std::shared_ptr<ZPMessage>> messages;
        for (int row : rows) messages.push_back(messages_[static_cast<std::size_t>(row)]);
        return ZPRefreshMessagesRequest(messages, account_, folders_[static_cast<std::size_t>(folder)], start,
                                        [](bool) {});
    }

    std::shared_ptr<ZPAccount> account_;
    std::vector<std::shared_ptr<ZPFolder>> folders_;
    std::vector<std::shared_ptr<ZPMessage>> messages_;
};

TEST_F(ZPRefreshMessagesRequestTest, WindowsAreTheSameByStartAccountFolderAndMessageIds) {
    const auto base = request({0, 1}, 10);
    struct Case {
        const char* what;
        ZPRefreshMessagesRequest other;
        bool same;
    };
    const Case cases[] = {
        {"the same messages in another order", request({1, 0}, 10), true},
        {"another start", request({0, 1}, 11), false},
        {"another folder", request({0, 1}, 10, 1), false},
        {"one message more", request({0, 1, 2}, 10), false},
        {"other messages", request({0, 2}, 10), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared from both sides: a comparison that merely looked for the left window's ids in
        // the right one would take {m1, m2} and {m1, m2, m3} for the same in one direction.
        EXPECT_EQ(base == c.other, c.same);
        EXPECT_EQ(c.other == base, c.same);
    }
    EXPECT_EQ(base.mids(), (std::set<std::string>{"m1", "m2"}));
}

TEST_F(ZPRefreshMessagesRequestTest, AWindowWithNothingToSendSendsNothingAndSaysSo) {
    std::atomic<int> calls = 0;
    const auto count = [&](bool) { ++calls; };
    // Each window lacks one thing: messages, account or folder, in that order.
    const ZPRefreshMessagesRequest cases[] = {
        {{}, account_, folders_[0], 0, count},
        {{messages_[0]}, nullptr, folders_[0], 0, count},
        {{messages_[0]}, account_, nullptr, 0, count},
    };
    for (const auto& r : cases) EXPECT_FALSE(r.execute());
    // A late completion or request gets its chance to arrive here, before the two counts are
    // checked against zero.
    settleEngine();
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(service_->requestCount("ListMessages"), 0u);

    std::atomic<bool> answered = false, succeeded = false;
    const ZPRefreshMessagesRequest window({messages_[0], messages_[1]}, account_, folders_[0], 4,
                                          [&](bool ok) {
                                              // The result is stored before the flag the test
                                              // waits on, so a wait that sees answered as true
                                              // also finds succeeded written.
                                              succeeded = ok;
                                              answered = true;
                                          });
    EXPECT_TRUE(window.execute());
    ASSERT_TRUE(runMainUntil([&] { return answered.load(); }));
    EXPECT_TRUE(succeeded.load());
    const auto sent = service_->requests("ListMessages");
    // One request in total also means that the three windows above added none. The size is
    // asserted because sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params["startInfo"], 4);
    EXPECT_EQ(sent[0].params["numInfo"], 2);
}

}  // namespace
}  // namespace pellam
