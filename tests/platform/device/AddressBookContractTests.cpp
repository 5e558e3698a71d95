// What every address book does alike, run against the in-memory one and
// the vCard folder: people in the address book's order, writes read back,
// no links where none were made, and the change notice on the main queue.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "platform/device/CardFileTestSupport.h"
#include "platform/device/InMemoryAddressBook.h"
#include "platform/device/VCardFolderAddressBook.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PersonNameOrder.h"
#include "support/TempHome.h"

namespace pellam::device::test {
namespace {

// A maker for the typed suite: it needs only a default constructor and a make() that returns a
// ready book.
struct InMemoryBook {
    std::unique_ptr<AddressBook> make() { return std::make_unique<InMemoryAddressBook>(); }
};

// The home is a member, so it is in place before make() asks for the default folder, and it lasts
// as long as the maker.
struct VCardFolderBook {
    pellam::test::TempHome home;
    std::unique_ptr<AddressBook> make() {
        std::filesystem::create_directories(VCardFolderAddressBook::defaultFolder());
        auto book = std::make_unique<VCardFolderAddressBook>();
        // Read once, as the contacts read it when the app starts: look-ups
        // by record id answer from what was read.
        book->allPeople();
        return book;
    }
};

template <typename Maker>
class AddressBookContractTest : public ::testing::Test {
  protected:
    // The name order is set before the book is made, because the folder maker already reads people
    // inside make(). False means given name first.
    void SetUp() override {
        PersonNameOrder::setOverride(false);
        book = maker.make();
    }
    // The book goes first and the queue is drained after it, so notices still waiting run here and
    // not in the next test. The override is shared by the whole process and has to be lifted
    // again.
    void TearDown() override {
        book.reset();
        dispatch::drainMainQueue();
        PersonNameOrder::setOverride(std::nullopt);
    }

    // Returns 0 after a failed write, which is recorded but does not stop the test.
    std::int32_t add(const AddressBookPersonFields& fields) {
        const auto id = book->addPerson(fields);
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : 0;
    }

    // Declared before the book so that it is destroyed after it: the folder must outlast the book
    // that reads it.
    Maker maker;
    std::unique_ptr<AddressBook> book;
};

using Books = ::testing::Types<InMemoryBook, VCardFolderBook>;
// Each TYPED_TEST below runs once per maker. The fixture is a dependent base there, which is why
// its members are reached through this->.
TYPED_TEST_SUITE(AddressBookContractTest, Books);

TYPED_TEST(AddressBookContractTest, PeopleComeByGivenNameThenFamilyNameWhateverTheCase) {
    const auto zeller = this->add({"bea", "Zeller", {}, {}});
    const auto young = this->add({"Al", "Young", {}, {}});
    const auto adams = this->add({"Bea", "Adams", {}, {}});
    // Same names: the older record first.
    const auto adams2 = this->add({"BEA", "adams", {}, {}});
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
    for (const auto& p : this->book->allPeople()) {
        ids.push_back(p.recordID);
        names.push_back(p.compositeName);
    }
    // "bea" and "Bea" count as the same given name, so the family name puts Adams before Zeller.
    // Bea Adams and BEA adams tie on both names, and the lower record id decides.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{young, adams, adams2, zeller}));
    EXPECT_EQ(names, (std::vector<std::string>{"Al Young", "Bea Adams", "BEA adams", "bea Zeller"}));
}

TYPED_TEST(AddressBookContractTest, AWrittenPersonReadsBackWithItsLabelsAndStandsAlone) {
    const AddressBookPersonFields fields{
        "Dee",
        "Fox",
        {{std::string("cell"), "+44 20 7946 0000"}, {std::nullopt, "555-0100"}},
        {{std::string(kAddressBookOtherLabel), "dee@example.com"}, {std::string("work"), "dee@fox.example"}}};
    const auto id = this->add(fields);
    const auto stored = this->book->personWithRecordID(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->recordID, id);
    EXPECT_EQ(stored->givenName, "Dee");
    EXPECT_EQ(stored->familyName, "Fox");
    EXPECT_EQ(stored->compositeName, "Dee Fox");
    EXPECT_EQ(stored->phoneNumbers, fields.phoneNumbers);
    EXPECT_EQ(stored->emailAddresses, fields.emailAddresses);
    // A card without links is linked to itself alone; the list is not empty.
    EXPECT_EQ(this->book->linkedRecordIDs(id), std::vector<std::int32_t>{id});

    // Without names the composite name stays empty; the e-mail address does not stand in for it.
    const auto other = this->add({"", "", {}, {{std::nullopt, "nobody@example.com"}}});
    EXPECT_NE(other, id);
    EXPECT_EQ(this->book->personWithRecordID(other)->compositeName, "");
    // The sum lies above both ids given out, so no card has it.
    EXPECT_FALSE(this->book->personWithRecordID(other + id + 100));
    EXPECT_TRUE(this->book->linkedRecordIDs(other + id + 100).empty());
}

TYPED_TEST(AddressBookContractTest, WritesTellTheObserversOnTheMainQueueAndARemovedOneHearsNothing) {
    int heard = 0, removedHeard = 0;
    this->book->addChangeObserver([&] { ++heard; });
    const auto removed = this->book->addChangeObserver([&] { ++removedHeard; });
    const auto id = this->add({"Dee", "Fox", {}, {{std::string(kAddressBookOtherLabel), "dee@example.com"}}});
    // Taken off after the write but before the queue runs, so the notice has to look at who is
    // still listening when it is delivered.
    this->book->removeChangeObserver(removed);
    EXPECT_EQ(heard, 0) << "told before the main queue ran";
    // At least one notice is asked for, not exactly one: the contract leaves the number per write
    // open.
    ASSERT_TRUE(drainUntil([&] { return heard >= 1; }));
    EXPECT_EQ(removedHeard, 0);

    const int before = heard;
    ASSERT_TRUE(this->book->updatePerson(id, {"Dee", "Fox-Lane", {}, {}}).ok());
    ASSERT_TRUE(drainUntil([&] { return heard > before; }));
    const auto stored = this->book->personWithRecordID(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->compositeName, "Dee Fox-Lane");
    // An update replaces the whole set of fields, so an empty list removes the stored address.
    EXPECT_TRUE(stored->emailAddresses.empty());
    EXPECT_FALSE(this->book->updatePerson(id + 1000, {}).ok());
}

}  // namespace
}  // namespace pellam::device::test
