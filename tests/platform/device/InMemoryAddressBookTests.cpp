// The in-memory address book the contacts tests stand on: people in the
// order an address book gives them, linked cards, authorisation, writes and
// the change notice on the main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/device/InMemoryAddressBook.h"
#include "platform/dispatch/Dispatch.h"

namespace pellam::device::test {
namespace {

// Builds a card without a record id, which addCard hands out. The composite name is worked out
// here, given name first, since names() and the order tests read it; an empty email means no
// address at all.
AddressBookPerson person(const std::string& given, const std::string& family, const std::string& email = "") {
    AddressBookPerson p;
    p.givenName = given;
    p.familyName = family;
    p.compositeName = compositeNameOf(given, family, false);
    if (!email.empty()) p.emailAddresses.push_back({std::string("home"), email});
    return p;
}

std::vector<std::string> names(const std::vector<AddressBookPerson>& people) {
    std::vector<std::string> out;
    for (const auto& p : people) out.push_back(p.compositeName);
    return out;
}

// Gives up after 500 rounds of 2 ms, about a second. The condition is looked at once more at the
// end, so a notice from the last round still counts.
bool drainMainUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
        dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

TEST(InMemoryAddressBookTest, PeopleComeByGivenNameThenFamilyName) {
    InMemoryAddressBook book;
    // The cards go in out of order, so a book that kept the order of adding would put bea Zeller
    // first.
    book.addCard(person("bea", "Zeller"));
    book.addCard(person("Al", "Young"));
    book.addCard(person("Bea", "Adams"));
    EXPECT_EQ(names(book.allPeople()), (std::vector<std::string>{"Al Young", "Bea Adams", "bea Zeller"}));
}

// The set answer matters only while the status is NotDetermined. Denied and Restricted stay as
// they are even with a yes, and Authorized stays granted even with a no.
TEST(InMemoryAddressBookTest, NothingIsReadWithoutAccessAndTheRequestDecides) {
    const struct {
        AddressBookAuthorizationStatus status;
        bool answer;
        bool granted;
        AddressBookAuthorizationStatus after;
    } cases[] = {
        {AddressBookAuthorizationStatus::NotDetermined, true, true,
         AddressBookAuthorizationStatus::Authorized},
        {AddressBookAuthorizationStatus::NotDetermined, false, false, AddressBookAuthorizationStatus::Denied},
        {AddressBookAuthorizationStatus::Denied, true, false, AddressBookAuthorizationStatus::Denied},
        {AddressBookAuthorizationStatus::Restricted, true, false, AddressBookAuthorizationStatus::Restricted},
        {AddressBookAuthorizationStatus::Authorized, false, true, AddressBookAuthorizationStatus::Authorized},
    };
    for (const auto& c : cases) {
        InMemoryAddressBook book;
        // Added before the status is set, so there is a card to hide: an empty list below then
        // comes from the missing access.
        const auto id = book.addCard(person("Ann", "Lee", "ann@example.com"));
        book.setAuthorizationStatus(c.status);
        book.setAccessRequestAnswer(c.answer);
        EXPECT_EQ(book.allPeople().empty(), c.status != AddressBookAuthorizationStatus::Authorized);
        // -1 stands for no answer yet. It is atomic because the answer may come from another
        // thread: the loop below only sleeps and does not run the main queue.
        std::atomic<int> answered{-1};
        book.requestAccess([&](bool granted) { answered = granted ? 1 : 0; });
        for (int i = 0; i < 500 && answered < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(answered.load(), c.granted ? 1 : 0);
        EXPECT_EQ(book.authorizationStatus(), c.after);
        // The card was there all along, so the same id finds it as soon as access is granted.
        // Adding a person follows the same status.
        EXPECT_EQ(book.personWithRecordID(id).has_value(), c.granted);
        EXPECT_EQ(book.addPerson({"Bo", "", {}, {}}).ok(), c.granted);
    }
}

TEST(InMemoryAddressBookTest, LinkedCardsAreOnePersonsAndAGoneCardLeavesTheLink) {
    InMemoryAddressBook book;
    const auto a = book.addCard(person("Ann", "Lee"));
    const auto b = book.addCard(person("Ann", "Lee (work)"));
    const auto c = book.addCard(person("Cy", "Ode"));
    EXPECT_EQ(book.linkedRecordIDs(a), std::vector<std::int32_t>{a});
    book.linkCards({a, b});
    // Links join up: a with b and then b with c make one person of three cards, so asking for a
    // also gives c.
    book.linkCards({b, c});
    EXPECT_EQ(book.linkedRecordIDs(a), (std::vector<std::int32_t>{a, b, c}));
    // b was the card that joined the other two, yet a and c stay linked without it. The removed id
    // itself gives an empty list, not itself.
    book.removeCard(b);
    EXPECT_EQ(book.linkedRecordIDs(a), (std::vector<std::int32_t>{a, c}));
    EXPECT_TRUE(book.linkedRecordIDs(b).empty());
}

TEST(InMemoryAddressBookTest, WritesTellTheObserversOnTheMainQueueAndARemovedOneHearsNothing) {
    InMemoryAddressBook book;
    int heard = 0, removedHeard = 0;
    book.addChangeObserver([&] { ++heard; });
    const auto removed = book.addChangeObserver([&] { ++removedHeard; });
    const auto id =
        book.addPerson({"Dee", "Fox", {}, {{std::string(kAddressBookOtherLabel), "dee@example.com"}}});
    ASSERT_TRUE(id.ok());
    book.removeChangeObserver(removed);
    EXPECT_EQ(heard, 0) << "told before the main queue ran";
    // The count is exact here: a second notice for the one write would carry it past 1 and the
    // wait would fail.
    ASSERT_TRUE(drainMainUntil([&] { return heard == 1; }));
    EXPECT_EQ(removedHeard, 0);
    const auto stored = book.personWithRecordID(id.value());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->compositeName, "Dee Fox");
    ASSERT_TRUE(book.updatePerson(id.value(), {"Dee", "Fox-Lane", {}, {}}).ok());
    book.fireChange();
    // One from the add, one from the update and one from fireChange make three, so notices are not
    // merged even when two wait in the queue together.
    ASSERT_TRUE(drainMainUntil([&] { return heard == 3; }));
    // Only the two name parts were written; the book worked out the composite name again from
    // them.
    EXPECT_EQ(book.personWithRecordID(id.value())->compositeName, "Dee Fox-Lane");
    EXPECT_FALSE(book.updatePerson(9999, {}).ok());
}

}  // namespace
}  // namespace pellam::device::test
