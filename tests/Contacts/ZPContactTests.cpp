// A contact's unique addresses, what a type-ahead query matches and narrows
// them to, and when two card entries count as the same.
#include <gtest/gtest.h>

#include "Contacts/ContactTestSupport.h"

namespace pellam::test {
namespace {

// Checks the rules a contact applies to its own addresses, on contacts built by hand with no
// repository or queue. Addresses are reduced to unique ones and narrowed by a filter, and a
// type-ahead hit carries the filter its query called for. Card entries are compared by a stricter
// rule of their own. Lists are compared as plain texts in order, which leaves labels out, so a
// label that matters is checked by itself.
std::vector<std::string> texts(const std::vector<ZPContactEmailAddress>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses) out.push_back(a.displayEmailAddress());
    return out;
}

TEST(ZPContactTest, UniqueAddressesKeepTheFirstOfEachLowerCaseTextAndFollowTheFilter) {
    ZPContact contact = ZPContact::nabContactWithRecordID(
        ZPContactRecordID(1), "Ann", "Lee", "Ann Lee", {},
        {ZPContactEmailAddress("Ann@X.test", "work"), ZPContactEmailAddress("ann@x.test", "home"),
         ZPContactEmailAddress("lee@y.test", "home"), ZPContactEmailAddress("ANN@z.test")});
    // The filter is held against the beginning of each address whatever its capitals: "ann" keeps
    // two addresses, "ann@x" only one.
    const struct {
        const char* filter;
        std::vector<std::string> unique;
    } cases[] = {
        {"", {"Ann@X.test", "lee@y.test", "ANN@z.test"}},
        {"ann", {"Ann@X.test", "ANN@z.test"}},
        {"ann@x", {"Ann@X.test"}},
        {"lee", {"lee@y.test"}},
        {"bob", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(texts(uniqueEmailAddresses(contact, c.filter)), c.unique);
    }
    // The kept address is the first one, label and all.
    EXPECT_EQ(uniqueEmailAddresses(contact).front().label(), std::optional<std::string>("work"));
}

TEST(ZPContactTest, TypeAheadMatchesANameWithAllAddressesElseOnlyTheMatchingAddresses) {
    // The third address repeats the first in capitals, so even a match on the name offers two
    // addresses, not three.
    const auto contact = std::make_shared<const ZPContact>(ZPContact::nabContactWithRecordID(
        ZPContactRecordID(1), "Ann", "Lee", "Ann Lee", {},
        {ZPContactEmailAddress("work@x.test", "work"), ZPContactEmailAddress("al@y.test", "home"),
         ZPContactEmailAddress("WORK@X.test", "other")}));
    const struct {
        const char* query;
        bool matches;
        std::vector<std::string> offered;
    } cases[] = {
        {"ann", true, {"work@x.test", "al@y.test"}},      // composite and given name
        {"lee", true, {"work@x.test", "al@y.test"}},      // family name
        {"lee ann", true, {"work@x.test", "al@y.test"}},  // family, then given
        {"ann lee", true, {"work@x.test", "al@y.test"}},
        {"wor", true, {"work@x.test"}},  // an address only: only those addresses
        {"al@", true, {"al@y.test"}},
        {"zed", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto hit = typeAheadMatch(contact, c.query);
        // Stops here when hit and expectation differ, so the offered texts are compared only for
        // queries that should match.
        ASSERT_EQ(hit.has_value(), c.matches);
        if (hit) {
            EXPECT_EQ(texts(hit->uniqueEmailAddresses()), c.offered);
        }
    }
    // One contact in two searches at once: each hit keeps its own filter.
    const auto byName = typeAheadMatch(contact, "ann");
    // Both hits share one contact. A filter kept in the contact itself would let this search
    // narrow the earlier hit from two addresses to one.
    const auto byAddress = typeAheadMatch(contact, "al@");
    EXPECT_EQ(texts(byName->uniqueEmailAddresses()).size(), 2u);
    EXPECT_EQ(texts(byAddress->uniqueEmailAddresses()).size(), 1u);
}

TEST(ZPContactTest, CardEntriesAreTheSameOnlyWithTheSameLabelAndText) {
    // Capitals count here, unlike in the unique list, and an entry without a label equals nothing,
    // not even another one with the same text and no label.
    const struct {
        ZPContactEmailAddress a, b;
        bool same;
    } cases[] = {
        {ZPContactEmailAddress("a@x.test", "home"), ZPContactEmailAddress("a@x.test", "home"), true},
        {ZPContactEmailAddress("a@x.test", "home"), ZPContactEmailAddress("a@x.test", "work"), false},
        {ZPContactEmailAddress("a@x.test", "home"), ZPContactEmailAddress("A@x.test", "home"), false},
        {ZPContactEmailAddress("a@x.test"), ZPContactEmailAddress("a@x.test"), false},
        {ZPContactEmailAddress("a@x.test", "home"), ZPContactEmailAddress("a@x.test"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a.isSameEntry(c.b), c.same)
            << c.a.displayEmailAddress() << " " << c.b.displayEmailAddress();
        // The answer must not depend on which entry is asked.
        EXPECT_EQ(c.b.isSameEntry(c.a), c.same);
    }
    // Phone entries follow the same rule: equal label and number match, two without labels do not.
    EXPECT_TRUE(ZPContactPhoneNumberAddress("555", "mobile")
                    .isSameEntry(ZPContactPhoneNumberAddress("555", "mobile")));
    EXPECT_FALSE(ZPContactPhoneNumberAddress("555").isSameEntry(ZPContactPhoneNumberAddress("555")));
}

}  // namespace
}  // namespace pellam::test
