// Reading the device's address book into device contacts: linked cards
// folded into one contact, the no-name text, cards without a way to reach
// the person left out, and nothing without access.
#include <gtest/gtest.h>

#include "Contacts/ContactTestSupport.h"
#include "Contacts/ZPAddressBookLoader.h"
#include "platform/foundation/Bundle.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using device::AddressBookAuthorizationStatus;
using device::AddressBookLabeledValue;
using device::AddressBookPerson;
using device::InMemoryAddressBook;

// Fills an in-memory address book with hand-made cards, runs ZPAddressBookLoader over it and
// compares the contacts that come back with expected values. cardWith turns lists of Entry into a
// card, and entries flattens a loaded contact back into label and text pairs, so that a whole fold
// is checked in one comparison. Every book is built inside the test or loop round that uses it, so
// no cards carry over from one case to the next.
struct Entry {
    std::optional<std::string> label;
    std::string value;
};

// Starts from a card with no family name and no addresses, then pushes the entries itself so that
// each keeps its own label, or none.
AddressBookPerson cardWith(const std::string& given, const std::vector<Entry>& mails,
                           const std::vector<Entry>& phones = {}) {
    auto person = card(given, "", {});
    for (const auto& e : mails) person.emailAddresses.push_back({e.label, e.value});
    for (const auto& e : phones) person.phoneNumbers.push_back({e.label, e.value});
    return person;
}

// Phone numbers go in ahead of e-mail addresses and nothing marks which is which, so expected
// lists must be written in that order too.
std::vector<std::pair<std::optional<std::string>, std::string>> entries(const ZPContact& contact) {
    std::vector<std::pair<std::optional<std::string>, std::string>> out;
    for (const auto& a : contact.phoneNumberAddresses()) out.emplace_back(a.label(), a.displayPhoneNumber());
    for (const auto& a : contact.emailAddresses()) out.emplace_back(a.label(), a.displayEmailAddress());
    return out;
}

TEST(ZPAddressBookLoaderTest, LinkedCardsFoldIntoTheFirstCardsContact) {
    using Entries = std::vector<std::pair<std::optional<std::string>, std::string>>;
    const std::string home = "home", work = "work";
    // An entry counts as a repeat only when both label and text match. In the phone case the two
    // cards hold five entries, and the second home "555" is dropped, which leaves four.
    const struct {
        const char* what;
        AddressBookPerson first, second;
        Entries folded;
    } cases[] = {
        {"the same address under the same label: one",
         cardWith("Ann", {{home, "ann@x.test"}}),
         cardWith("Bea", {{home, "ann@x.test"}}),
         {{home, "ann@x.test"}}},
        {"the same address under other labels: two",
         cardWith("Ann", {{home, "ann@x.test"}}),
         cardWith("Bea", {{work, "ann@x.test"}}),
         {{home, "ann@x.test"}, {work, "ann@x.test"}}},
        {"an unlabelled address is the same as no other",
         cardWith("Ann", {{std::nullopt, "ann@x.test"}}),
         cardWith("Bea", {{std::nullopt, "ann@x.test"}}),
         {{std::nullopt, "ann@x.test"}, {std::nullopt, "ann@x.test"}}},
        {"phone numbers fold the same way, before the addresses",
         cardWith("Ann", {{home, "ann@x.test"}}, {{home, "555"}}),
         cardWith("Bea", {{home, "bea@x.test"}}, {{home, "555"}, {work, "556"}}),
         {{home, "555"}, {work, "556"}, {home, "ann@x.test"}, {home, "bea@x.test"}}},
        {"a first card with nothing to reach takes the linked card's entries",
         cardWith("Ann", {}),
         cardWith("Bea", {{home, "bea@x.test"}}),
         {{home, "bea@x.test"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = std::make_shared<InMemoryAddressBook>();
        // The linked card comes second in the book's order whatever its id.
        const auto second = book->addCard(c.second);
        const auto first = book->addCard(c.first);
        // A card outside the link: three cards must give two contacts, which shows that folding
        // stops at the linked ones.
        const auto alone = book->addCard(cardWith("Cy", {{home, "cy@x.test"}}));
        book->linkCards({first, second});

        const auto contacts = ZPAddressBookLoader(book).contactsFromAddressBook();
        // An assertion that ends the test, because contacts[0] and contacts[1] are read below.
        ASSERT_EQ(contacts.size(), 2u);
        // The fold keeps the first card's id and name; "Bea" appears nowhere in the result.
        EXPECT_EQ(contacts[0]->recordID()->recordID(), first);
        EXPECT_EQ(contacts[0]->givenName(), "Ann");
        EXPECT_EQ(contacts[0]->compositeName(), "Ann");
        EXPECT_EQ(entries(*contacts[0]), c.folded);
        EXPECT_EQ(contacts[1]->recordID()->recordID(), alone);
    }
}

TEST(ZPAddressBookLoaderTest, NamesNoNameAndCardsWithoutPhoneOrAddress) {
    TempHome home;
    auto book = std::make_shared<InMemoryAddressBook>();
    book->addCard(card("", "", {"nobody@x.test"}));
    book->addCard(card("Ann", "Lee", {}));             // neither: left out
    book->addCard(card("Bob", "", {}, {"555 0101"}));  // a phone only: kept
    book->addCard(card("", "Young", {"y@x.test"}));

    LogCapture log;
    const auto contacts = ZPAddressBookLoader(book).contactsFromAddressBook();
    std::vector<std::tuple<std::string, std::string, std::string>> names;
    for (const auto& c : contacts) names.emplace_back(c->givenName(), c->familyName(), c->compositeName());
    // If the lookup handed back the key itself, the names check below would still pass with the
    // raw key as a name, so the two must differ.
    const auto noName = Bundle::main().localizedString(kContactNoNameSubstitute);
    EXPECT_NE(noName, kContactNoNameSubstitute);
    // "Young" was added after "Bob" but is expected before it: the result does not follow
    // insertion order.
    EXPECT_EQ(names, (std::vector<std::tuple<std::string, std::string, std::string>>{
                         {"", "", noName}, {"", "Young", "Young"}, {"Bob", "", "Bob"}}));
    // The "filtered" figure counts the contacts that were kept, not those dropped: four cards less
    // Ann Lee gives 3.
    EXPECT_EQ(
        log.countContaining("Total number of NAB contact cards: 4. Total number of filtered contacts: 3."),
        1u);
    // The log may carry counts but no personal data, neither addresses nor names.
    EXPECT_EQ(log.countContaining("@x.test"), 0u);
    EXPECT_EQ(log.countContaining("Bob"), 0u);
}

TEST(ZPAddressBookLoaderTest, NothingWithoutAccessOrAnAddressBook) {
    for (const auto status :
         {AddressBookAuthorizationStatus::NotDetermined, AddressBookAuthorizationStatus::Denied,
          AddressBookAuthorizationStatus::Restricted}) {
        auto book = std::make_shared<InMemoryAddressBook>();
        // The card has an address and a real id, so an empty result below can only come from the
        // access status.
        const auto id = book->addCard(card("Ann", "", {"ann@x.test"}));
        book->setAuthorizationStatus(status);
        const ZPAddressBookLoader loader(book);
        EXPECT_TRUE(loader.contactsFromAddressBook().empty());
        EXPECT_FALSE(loader.contactForRecordId(id).has_value());
    }
    // A null book is accepted and gives an empty list.
    EXPECT_TRUE(ZPAddressBookLoader(nullptr).contactsFromAddressBook().empty());
}

}  // namespace
}  // namespace pellam::test
