// Placeholders the service listed leave the folder before a check; local
// mail not yet confirmed by the service stays.
#include "MailProcessing/ZPMailDeleter.h"
#include "MailUpdaterTestSupport.h"

namespace pellam::test {
namespace {

using mailprocessing::ZPMailDeleter;

class MailDeleter : public MailUpdaterTest {};

TEST_F(MailDeleter, RemovesPlaceholdersOnlyAndKeepsLocalWork) {
    auto draftFolder = makeFolder(account, "Draft");
    // Each message starts with retrieved set to false. mark then changes it, and stays says
    // whether it should still be in the folder after the call.
    struct Case {
        const char* mid;
        std::function<void(ZPMessage&)> mark;
        bool stays;
    };
    // Only an explicit false counts: the row whose retrieved is unset stays, as does the one set
    // to true. The two sent rows differ only in retrieved, so that value alone decides between
    // leaving and staying.
    const Case cases[] = {
        {"placeholder", [](ZPMessage&) {}, false},
        {"retrieved", [](ZPMessage& m) { m.setRetrieved(true); }, true},
        {"unset retrieved", [](ZPMessage& m) { m.setRetrieved(std::nullopt); }, true},
        {"draft waiting for its save",
         [](ZPMessage& m) {
             m.setDraft(true);
             m.setMsgType(1u | 8u);
         },
         true},
        {"draft being saved",
         [](ZPMessage& m) {
             m.setDraft(true);
             m.setMsgType(2u);
         },
         true},
        {"typed local message", [](ZPMessage& m) { m.setMsgType(4u); }, true},
        {"outgoing", [](ZPMessage& m) { m.setSent(false); }, true},
        {"sent, its service id unknown",
         [](ZPMessage& m) {
             m.setSent(true);
             m.setMsgType(1u);
         },
         false},
        {"sent under the service's id",
         [](ZPMessage& m) {
             m.setSent(true);
             m.setMsgType(1u);
             m.setRetrieved(true);
         },
         true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        auto m = makeMessage(draftFolder, c.mid, /*retrieved=*/false);
        c.mark(*m);
        if (c.stays) expected.push_back(c.mid);
    }
    // This message has no mark either and would leave draftFolder, so its staying in the Inbox
    // shows that the call keeps to the folder it is given.
    auto elsewhere = makeMessage(inbox, "other folder placeholder", false);
    save();
    // expected was filled in table order, and comparing vectors is sensitive to order.
    std::sort(expected.begin(), expected.end());

    EXPECT_TRUE(ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(draftFolder).ok());
    EXPECT_EQ(midsIn(draftFolder), expected);
    EXPECT_EQ(elsewhere->folder(), inbox);
    // A null folder counts as nothing to do and reports success.
    EXPECT_TRUE(ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(nullptr).ok());
}

TEST_F(MailDeleter, PlaceholdersLeaveTheFolderWithoutBeingDestroyed) {
    makeMessage(inbox, "kept");
    auto p1 = makeMessage(inbox, "p1", false);
    auto p2 = makeMessage(inbox, "p2", false);
    save();
    EXPECT_TRUE(ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(inbox).ok());
    EXPECT_EQ(midsIn(inbox), std::vector<std::string>{"kept"});
    // Leaving means that the link to the folder is cleared; the record itself is not marked
    // deleted.
    EXPECT_EQ(p1->folder(), nullptr);
    EXPECT_FALSE(p2->isDeleted());
}

TEST_F(MailDeleter, OutboxMessagesStayWhateverTheirMarks) {
    auto outbox = makeFolder(account, "zp__Outbox");
    // The same bare message would leave an ordinary folder, as p1 and p2 do above.
    outbox->setIsLocalFolder(true);
    makeMessage(outbox, "bare", false);
    save();
    EXPECT_TRUE(ZPMailDeleter::deleteNonRetrievedMessagesFromFolder(outbox).ok());
    EXPECT_EQ(midsIn(outbox), std::vector<std::string>{"bare"});
}

}  // namespace
}  // namespace pellam::test
