// The merge of the device's contacts with the service's: who takes in whom,
// what is kept and in which order, and the address index built from it.
#include <gtest/gtest.h>

#include "Contacts/ContactTestSupport.h"

namespace pellam::test {
namespace {

// Runs ZPContactRepository::merge on small hand-made lists of device and service contacts and
// compares the result, as rows, with what is expected. The table test walks through the matching
// rules and checks that the with-address list and the address index agree with the merged list.
// The later tests look at the untouched input, at index lookups in small and large books, and at a
// snapshot used after its source lists are gone.
struct MergeCase {
    const char* what;
    std::vector<ZPContactPtr> nab;
    std::vector<ZPContactPtr> service;
    // Rows in merged order, so a right contact in the wrong place fails as well. The first flag is
    // true where the row holds a device card, the second where it holds a service contact.
    std::vector<ContactRow> merged;
};

TEST(ZPContactMergeTest, TakesInServiceContactsByAddressAndKeepsTheRest) {
    const MergeCase cases[] = {
        {"same name, one shared address, the service holds a second",
         {nabContact(1, "Ann Lee", {"ann@x.test"})},
         {serviceContact("Ann Lee", {"ann@x.test", "ann@work.test"})},
         {{"Ann Lee", {"ann@x.test", "ann@work.test"}, true, true, true}}},
        {"the shared address in other capitals, other names: the capitalised text is appended",
         {nabContact(1, "Ann Lee", {"ann@x.test"})},
         {serviceContact("Zed", {"ANN@X.TEST"})},
         {{"Ann Lee", {"ann@x.test", "ANN@X.TEST"}, true, true, true}}},
        {"a service contact sorting first is replaced where it landed, displacing nobody",
         {nabContact(1, "Bob", {"bob@x.test"}), nabContact(2, "Cy", {"cy@x.test"})},
         {serviceContact("Al", {"bob@x.test", "al@x.test"}), serviceContact("Ca", {"ca@x.test"})},
         {{"Bob", {"bob@x.test", "al@x.test"}, true, true, true},
          {"Ca", {"ca@x.test"}, false, true, true},
          {"Cy", {"cy@x.test"}, true, false, false}}},
        {"taken in before the walk reaches it, in the tail after the last card",
         {nabContact(1, "Ann", {"zed@x.test"})},
         {serviceContact("Zed", {"zed@x.test", "zed@work.test"})},
         {{"Ann", {"zed@x.test", "zed@work.test"}, true, true, true}}},
        {"equal names without a shared address: both stay, the card first",
         {nabContact(1, "Ann Lee", {"ann@x.test"})},
         {serviceContact("Ann Lee", {"lee@y.test"})},
         {{"Ann Lee", {"ann@x.test"}, true, false, false}, {"Ann Lee", {"lee@y.test"}, false, true, true}}},
        {"equal names in other letter case compare equal",
         {nabContact(1, "ann lee", {"ann@x.test"}), nabContact(2, "Bo", {"bo@x.test"})},
         {serviceContact("Ann Lee", {"lee@y.test"})},
         {{"ann lee", {"ann@x.test"}, true, false, false},
          {"Ann Lee", {"lee@y.test"}, false, true, true},
          {"Bo", {"bo@x.test"}, true, false, false}}},
        {"the card of that name takes in another service contact: the namesake still stays",
         {nabContact(1, "Ann Lee", {"ann@x.test"})},
         {serviceContact("Ann Lee", {"lee@y.test"}), serviceContact("Zed", {"ann@x.test"})},
         {{"Ann Lee", {"ann@x.test"}, true, true, false}, {"Ann Lee", {"lee@y.test"}, false, true, true}}},
        {"two cards of the service contact's name: the second takes it in, it is not listed again",
         {nabContact(1, "Ann Lee", {"a@x.test"}), nabContact(2, "Ann Lee", {"b@x.test"})},
         {serviceContact("Ann Lee", {"b@x.test", "c@x.test"})},
         {{"Ann Lee", {"a@x.test"}, true, false, false},
          {"Ann Lee", {"b@x.test", "c@x.test"}, true, true, true}}},
        {"device contacts only",
         {nabContact(1, "Ann", {"ann@x.test"}), nabContact(2, "Bob", {})},
         {},
         {{"Ann", {"ann@x.test"}, true, false, false}, {"Bob", {}, true, false, false}}},
        {"service contacts only",
         {},
         {serviceContact("Zed", {"zed@x.test"}), serviceContact("Al", {"al@x.test"})},
         {{"Zed", {"zed@x.test"}, false, true, true}, {"Al", {"al@x.test"}, false, true, true}}},
        {"both empty", {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto merged = ZPContactRepository::merge(c.nab, serviceList(c.service));
        EXPECT_EQ(rowsOf(merged.contacts), c.merged);

        // The index and the with-address list follow the merged list.
        std::vector<ContactRow> withAddresses;
        // The expected list is derived from the expected rows by dropping those without addresses,
        // such as "Bob" in the device-only case, and keeps their order.
        for (const auto& row : c.merged)
            if (!row.addresses.empty()) withAddresses.push_back(row);
        EXPECT_EQ(rowsOf(merged.contactsWithEmailAddresses), withAddresses);
        for (const auto& contact : merged.contacts)
            for (const auto& address : contact->emailAddresses()) {
                // The index is keyed by lower-case text, so the address has to be lowered before
                // the lookup.
                const auto& holders =
                    merged.contactsByEmailAddress.at(zp_lowercase(address.displayEmailAddress()));
                EXPECT_EQ(std::count(holders.begin(), holders.end(), contact), 1)
                    << address.displayEmailAddress();
            }
    }
}

TEST(ZPContactMergeTest, TheDeviceContactsAreLeftAsTheyCame) {
    const std::vector<ZPContactPtr> nab{nabContact(1, "Ann Lee", {"ann@x.test"})};
    const auto before = rowsOf(nab);
    ZPContactRepository::merge(nab, serviceList({serviceContact("Ann Lee", {"ann@x.test", "old@x.test"})}));
    EXPECT_EQ(rowsOf(nab), before);
}

TEST(ZPContactMergeTest, TheIndexHoldsEveryHolderOfAnAddressOnceUnderItsLowerCase) {
    // Ann holds two spellings of one address, yet she is expected once under the key, followed by
    // Bob as in the merged order.
    const auto merged = ZPContactRepository::merge(
        {nabContact(1, "Ann", {"Shared@X.test", "shared@x.test"}), nabContact(2, "Bob", {"shared@x.test"})},
        {});
    ASSERT_EQ(merged.contactsByEmailAddress.count("shared@x.test"), 1u);
    EXPECT_EQ(rowsOf(merged.contactsByEmailAddress.at("shared@x.test")),
              (std::vector<ContactRow>{{"Ann", {"Shared@X.test", "shared@x.test"}, true, false, false},
                                       {"Bob", {"shared@x.test"}, true, false, false}}));
    // Lookups do not lower the key themselves; a caller passing capitals finds nothing.
    EXPECT_EQ(merged.contactsByEmailAddress.count("Shared@X.test"), 0u);
}

// A large address book's index is kept in several maps: every address is
// still found, with every holder in merged order.
TEST(ZPContactMergeTest, ALargeIndexFindsEveryHolderOfEveryAddress) {
    // Contact i sits at nab[i], which the checks below rely on to work out the expected holders
    // from the number alone.
    std::vector<ZPContactPtr> nab;
    for (int i = 0; i < 6000; ++i) {
        const auto n = std::to_string(i);
        // An address of its own (every fifth in capitals), and one shared by
        // three people in a row.
        nab.push_back(
            nabContact(i + 1, "P" + n,
                       {(i % 5 ? "p" : "P") + n + "@x.test", "team" + std::to_string(i / 3) + "@x.test"}));
    }
    const auto merged = ZPContactRepository::merge(nab, {});
    for (int i = 0; i < 6000; ++i) {
        const auto n = std::to_string(i);
        // find gives a pointer that tests false when the address is absent, so it is asserted
        // before being dereferenced.
        const auto* own = merged.contactsByEmailAddress.find("p" + n + "@x.test");
        ASSERT_TRUE(own) << n;
        EXPECT_EQ(*own, std::vector<ZPContactPtr>{nab[i]});
        const auto* team = merged.contactsByEmailAddress.find("team" + std::to_string(i / 3) + "@x.test");
        ASSERT_TRUE(team) << n;
        // Integer division rounds down to the start of the group of three: for i = 4, 4 / 3 * 3 is
        // 3, so the holders are contacts 3, 4 and 5.
        const std::size_t first = i / 3 * 3;
        EXPECT_EQ(*team, (std::vector<ZPContactPtr>{nab[first], nab[first + 1], nab[first + 2]}));
    }
    EXPECT_EQ(merged.contactsByEmailAddress.count("P0@x.test"), 0u);
    // 6000 people in threes make teams 0 to 1999, so team2000 is the first number that must not be
    // found.
    EXPECT_EQ(merged.contactsByEmailAddress.count("team2000@x.test"), 0u);
}

// Addresses beyond ASCII, in capitals or not, are found under their lower
// case, in a snapshot that outlives the lists it was merged from.
TEST(ZPContactMergeTest, AddressesBeyondAsciiAreFoundUnderTheirLowerCase) {
    std::shared_ptr<const ZPContactSnapshot> snapshot;
    {
        // Lower-casing has to work on whole UTF-8 characters: here it turns the bytes C3 85 into
        // C3 A5. A hex escape in a literal runs on through any hex digits after it, so a letter
        // from a to f must not directly follow one.
        auto nab = std::vector<ZPContactPtr>{nabContact(1, "\xC3\x85sa", {"\xC3\x85sa@x.test"}),
                                             nabContact(2, "\xC3\x96rjan", {"\xC3\xB6rjan@x.test"})};
        auto service = serviceList({serviceContact("Zo\xC3\xAB", {"ZO\xC3\x8B@x.test"})});
        // Both lists end with this block, so the lookups below hold only if the snapshot keeps its
        // own contacts and keys alive.
        snapshot = std::make_shared<const ZPContactSnapshot>(ZPContactRepository::merge(nab, service));
    }
    for (const auto& [address, name] :
         {std::pair{"\xC3\xA5sa@x.test", "\xC3\x85sa"}, std::pair{"\xC3\xB6rjan@x.test", "\xC3\x96rjan"},
          std::pair{"zo\xC3\xAB@x.test", "Zo\xC3\xAB"}}) {
        SCOPED_TRACE(address);
        ASSERT_EQ(snapshot->contactsByEmailAddress.count(address), 1u);
        const auto& holders = snapshot->contactsByEmailAddress.at(std::string(address));
        ASSERT_EQ(holders.size(), 1u);
        // Only the key is lowered; the contact's name keeps its capital.
        EXPECT_EQ(holders.front()->compositeName(), name);
    }
    EXPECT_EQ(snapshot->contactsByEmailAddress.count("\xC3\x85sa@x.test"), 0u);
}

}  // namespace
}  // namespace pellam::test
