// A card and its read and star tallies on real records: where messages go
// on a card, what names it, and how the tallies follow the messages' states
// as they are added, changed and taken away.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardSelectionsView/ZPCardSelectionItem.h"
#include "CardSelectionsView/ZPMessageGroupStates.h"
#include "DataModel/ContextAccess.h"
#include "DataModel/ZPManagedObjectContextMonitor.h"
#include "DataModel/ZPMessage.h"
#include "DataModel/ZPRecipient.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam {
namespace {

// Gives each test a store of its own in a temporary home; the records are inserted into its
// context without a save.
class CardRecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stack_ = std::make_shared<ZPStoreStack>(home_.path() / "Cards.sqlite", monitor_);
        context_ = stack_->zorvel_managedObjectContext();
    }

    // Inserts a new record on every call, so the same arguments twice make two messages. An empty
    // email stands for a sender without an address.
    std::shared_ptr<ZPMessage> message(const std::string& mid, const std::string& email, double received,
                                       bool read = false, bool starred = false,
                                       const std::string& name = "") {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(context_);
        m->setMid(mid);
        m->setReceived(received);
        m->setIsRead(read);
        m->setFlagged(starred);
        m->setSender(ZPRecipient::zp_createRecipientWithEmail(email, name, context_));
        return m;
    }

    // A message without a mid shows as an empty string.
    static std::vector<std::string> mids(const ZPCardSelectionItem& card) {
        std::vector<std::string> out;
        for (const auto& m : card.messages()) out.push_back(m->mid().value_or(""));
        return out;
    }

    // Members are destroyed in reverse order, so the context and the stack are let go before the
    // monitor the stack was given and the folder its file lies in.
    test::TempHome home_;
    ZPManagedObjectContextMonitor monitor_;
    std::shared_ptr<ZPStoreStack> stack_;
    ContextPtr context_;
};

TEST_F(CardRecordsTest, MessagesGoNewestFirstOnceEachWithEqualTimesBothKept) {
    ZPCardSelectionItem card("kim@example.test");
    const auto a = message("a", "kim@example.test", 100);
    const auto b = message("b", "kim@example.test", 300);
    const auto c = message("c", "kim@example.test", 200);
    const auto d = message("d", "kim@example.test", 200);
    const auto e = message("e", "kim@example.test", 50);
    // Bound out of time order, with b and a bound again: seven calls leave five messages. Of c and
    // d, both at 200, d is bound later and stands ahead.
    for (const auto& m : {a, b, c, d, e, b, a}) card.bindWithMessage(m);
    EXPECT_EQ(mids(card), (std::vector<std::string>{"b", "d", "c", "a", "e"}));
    EXPECT_EQ(card.count(), 5u);
    EXPECT_EQ(card.firstMessage(), b);
    EXPECT_EQ(card.lastMessage(), e);

    card.removeMessage(c);
    // A second removal changes nothing, nor does removing a message the card never held, though
    // its address is the same.
    card.removeMessage(c);
    card.removeMessage(message("x", "kim@example.test", 10));
    EXPECT_EQ(mids(card), (std::vector<std::string>{"b", "d", "a", "e"}));
    for (const auto& m : {a, b, d, e}) card.removeMessage(m);
    // An emptied card answers null at both ends.
    EXPECT_EQ(card.count(), 0u);
    EXPECT_EQ(card.firstMessage(), nullptr);
    EXPECT_EQ(card.lastMessage(), nullptr);
}

TEST_F(CardRecordsTest, TheFirstMessageNamesTheCardAndAnAddresslessSenderGetsACardOfItsOwn) {
    struct Case {
        const char* what;
        std::string email, name, expectedName;
    };
    const Case cases[] = {
        {"a name", "kim@example.test", "Kim Lee", "Kim Lee"},
        {"no name", "kim@example.test", "", "kim@example.test"},
        {"the address as its name", "kim@example.test", "kim@example.test", "kim@example.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = message("m", c.email, 1, false, false, c.name);
        // The key is taken from the message before the card exists; where there is an address,
        // that is the key.
        ZPCardSelectionItem card(ZPCardSelectionItem::cardKeyForMessage(*m));
        card.bindWithMessage(m);
        // Newer than the first message, yet the name stays: naming goes by the order of binding,
        // not by time.
        card.bindWithMessage(message("later", c.email, 2, false, false, "Someone Else"));
        EXPECT_EQ(card.name(), c.expectedName);
        EXPECT_EQ(card.email(), c.email);
        EXPECT_EQ(card.key(), c.email);
    }
    // Were the empty address the key, both messages would fall into one card.
    const auto first = message("1", "", 1);
    const auto second = message("2", "", 2);
    const std::string firstKey = ZPCardSelectionItem::cardKeyForMessage(*first);
    EXPECT_FALSE(firstKey.empty());
    EXPECT_NE(firstKey, ZPCardSelectionItem::cardKeyForMessage(*second));
}

// Each step acts on the group and then reads both tallies.
TEST_F(CardRecordsTest, GroupTalliesFollowTheMembersByTheStateTheyWereCountedWith) {
    test::LogCapture log;
    ZPMessageGroupStates states;
    // This one counts in both tallies and the read, starred one in neither. The stranger would
    // count in both, so counting it by mistake would show.
    const auto unread = message("u", "kim@example.test", 1, false, false);
    const auto read = message("r", "kim@example.test", 2, true, true);
    const auto stranger = message("s", "kim@example.test", 3, false, false);
    struct Step {
        const char* what;
        std::function<void()> act;
        int unreadCount, unstarredCount;
    };
    // All steps act on one group, so each expected pair builds on the steps before it and their
    // order matters.
    const Step steps[] = {
        {"added", [&] { states.addMessage(*unread); }, 1, 1},
        {"added twice", [&] { states.addMessage(*unread); }, 1, 1},
        {"a read starred one", [&] { states.addMessage(*read); }, 1, 1},
        {"marked read",
         [&] {
             // The state changes first and the update then recounts: unread falls from 1 to 0,
             // unstarred stays at 1.
             unread->setIsRead(true);
             states.updateMessage(*unread);
         },
         0, 1},
        {"and unread again",
         [&] {
             unread->setIsRead(false);
             states.updateMessage(*unread);
         },
         1, 1},
        {"never added", [&] { states.updateMessage(*stranger), states.removeMessage(*stranger); }, 1, 1},
        // Marked read and starred in the save that also took it away: it
        // leaves with the state it was counted with.
        {"changed and removed unseen",
         [&] {
             // No update comes between. Removal by the present state would subtract nothing and
             // leave 1 and 1; the state it was counted with takes one from each.
             unread->setIsRead(true);
             unread->setFlagged(true);
             states.removeMessage(*unread);
         },
         0, 0},
        // The service gave the message a new id after a move: still a member.
        {"a member whose mid changed",
         [&] {
             // Membership does not hang on the mid: losing the star afterwards still raises
             // unstarred from 0 to 1.
             read->setMid(std::string("r-moved"));
             read->setFlagged(false);
             states.updateMessage(*read);
         },
         0, 1},
        {"and removed", [&] { states.removeMessage(*read); }, 0, 0},
        {"removed again", [&] { states.removeMessage(*read); }, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(states.unreadCount(), step.unreadCount);
        EXPECT_EQ(states.unstarredCount(), step.unstarredCount);
        // One unread or unstarred member is enough for the offer to mark; at zero it is withdrawn.
        EXPECT_EQ(states.shouldMarkAsRead(), step.unreadCount > 0);
        EXPECT_EQ(states.shouldMarkAsStar(), step.unstarredCount > 0);
    }
    // Read after the last step, so it covers them all, the repeated add and removals included.
    EXPECT_EQ(log.text().find("Incorrect unread/unstarred count"), std::string::npos) << log.text();

    // Brings the tallies from 0 to 1 each, so that the reset has something to clear.
    states.addMessage(*stranger);
    states.reset();
    EXPECT_FALSE(states.shouldMarkAsRead());
    EXPECT_FALSE(states.shouldMarkAsStar());
    EXPECT_FALSE(states.contains(*stranger));
}

}  // namespace
}  // namespace pellam
