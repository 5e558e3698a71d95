// What every keychain must do, run against the in-memory keychain and, under
// scripts/with-test-services, the real Secret Service. Running both through
// one contract keeps the in-memory double honest for the layers that use it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"

namespace pellam::keychain {
namespace {

// Copies byte for byte through iterators, so a NUL inside the string is kept.
Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Only the exact value "1" counts. An unset or empty variable, or a word such as "true", leaves
// the real service's tests skipped.
bool underTestServices() {
    const char* v = std::getenv("PELLAM_TEST_SERVICES");
    return v && std::string(v) == "1";
}

// One keychain to run the contract against. It carries a factory instead of an instance, so each
// test builds its own keychain, and only after SetUp has decided not to skip.
struct Backend {
    std::string name;
    std::function<std::unique_ptr<Keychain>()> make;
    bool needsSecretService;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const Backend& backend, std::ostream* os) {
    *os << backend.name;
}

class KeychainContract : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        // Skipping returns from SetUp before keychain_ is made, and TearDown still runs, which is
        // why it checks for null.
        if (GetParam().needsSecretService && !underTestServices()) {
            GTEST_SKIP() << "the Secret Service tests run under scripts/with-test-services";
        }
        keychain_ = GetParam().make();
        if (GetParam().needsSecretService) {
            // Looks for an item nobody stored. "Not found" is a good answer here because it proves
            // the service replied; any other error is fatal and keeps the test body from running.
            auto probe = keychain_->copyMatching(Query{service("probe"), std::nullopt, std::nullopt});
            ASSERT_TRUE(probe.ok() || probe.error().code == kErrorItemNotFound)
                << "the throw-away Secret Service is not reachable: " << probe.error().description;
        }
    }

    void TearDown() override {
        // Tests run in parallel against one keyring: leave nothing behind.
        if (!keychain_) return;
        // A query by service alone covers all accounts under that name. The result is dropped
        // because many recorded names have no item left, or never had one.
        for (const auto& s : services_) (void)keychain_->deleteItems(Query{s, std::nullopt, std::nullopt});
    }

    // Names unique to this process and test, so parallel tests never meet.
    std::string service(const std::string& name) {
        // For a parameterised test the name includes the backend, so service("a") gives something
        // like "pellam-test-4242-QueriesThatMissFindNothing/InMemory-a". Asking twice within a
        // test gives the same string, and each name is recorded for TearDown.
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string s = "pellam-test-" + std::to_string(::getpid()) + "-" + info->name() + "-" + name;
        services_.insert(s);
        return s;
    }
    Bytes generic(const std::string& name) { return bytesOf(service(name) + ".account"); }

    // Service and generic both come from name, so two items built from the same name share both. A
    // test that must reach one of them by generic has to give it another generic first.
    Item item(const std::string& name, const std::string& account, const std::string& data) {
        return Item{service(name),        account,       "Item label", "Item description",
                    "Your comment here.", generic(name), bytesOf(data)};
    }

    static Query byIdentity(const Item& i) { return Query{i.service, i.account, std::nullopt}; }
    // Still finds the item after its account has changed, which byIdentity with the old item
    // cannot.
    static Query byGeneric(const Item& i) { return Query{std::nullopt, std::nullopt, i.generic}; }

    std::unique_ptr<Keychain> keychain_;
    std::set<std::string> services_;
};

TEST_P(KeychainContract, AddedItemIsFoundWithEveryAttributeByIdentityOrByGeneric) {
    Item added = item("a", "Account", "{\n  \"userID\" : \"someone\"\n}");
    ASSERT_TRUE(keychain_->add(added).ok());
    // The last query gives the service alone. The whole Item is compared, so an attribute lost or
    // altered on the way fails the test.
    for (const Query& query : {byIdentity(added), byGeneric(added), Query{added.service, {}, {}}}) {
        auto found = keychain_->copyMatching(query);
        ASSERT_TRUE(found.ok()) << found.error().description;
        EXPECT_EQ(*found, added);
    }
}

TEST_P(KeychainContract, QueriesThatMissFindNothing) {
    Item added = item("a", "Account", "secret");
    ASSERT_TRUE(keychain_->add(added).ok());
    // The first three rows each get one attribute wrong. The last has the right identity but a
    // wrong generic, so a backend that stopped at service and account would wrongly find the item.
    const Query misses[] = {
        {added.service, std::string("Other account"), std::nullopt},
        {service("other"), added.account, std::nullopt},
        {std::nullopt, std::nullopt, generic("other")},
        {added.service, added.account, generic("other")},  // every given attribute must match
    };
    for (const auto& query : misses) {
        auto found = keychain_->copyMatching(query);
        ASSERT_FALSE(found.ok());
        EXPECT_EQ(found.error().code, kErrorItemNotFound);
        EXPECT_EQ(found.error().domain, kErrorDomain);
    }
}

TEST_P(KeychainContract, SecondAddWithTheSameServiceAndAccountIsADuplicateAndChangesNothing) {
    Item first = item("a", "Account", "first");
    ASSERT_TRUE(keychain_->add(first).ok());
    // Keeps service, account and generic and changes only data and label, which must not be enough
    // to make it a new item.
    Item second = first;
    second.data = bytesOf("second");
    second.label = "another label";
    auto result = keychain_->add(second);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, kErrorDuplicateItem);
    EXPECT_EQ(keychain_->copyMatching(byIdentity(first))->data, first.data);

    // Another account of the same service is another item.
    Item other = first;
    other.account = "Other";
    // The copy still carries the first item's generic; without a new one the query below would
    // match both items.
    other.generic = generic("b");
    ASSERT_TRUE(keychain_->add(other).ok());
    EXPECT_EQ(keychain_->copyMatching(byGeneric(other))->account, "Other");
}

TEST_P(KeychainContract, UpdateChangesOnlyWhatItGives) {
    Item added = item("a", "Account", "old data");
    ASSERT_TRUE(keychain_->add(added).ok());
    Changes changes;
    changes.data = bytesOf("new data");
    changes.comment = "changed";
    ASSERT_TRUE(keychain_->update(byGeneric(added), changes).ok());
    // Starting from the added item makes the comparison cover the fields the update left unset as
    // well.
    Item expected = added;
    expected.data = bytesOf("new data");
    expected.comment = "changed";
    EXPECT_EQ(*keychain_->copyMatching(byGeneric(added)), expected);
}

TEST_P(KeychainContract, ClearingToEmptyDataAndEmptyAccountKeepsTheItemFindable) {
    // What signing out does to the one session item.
    Item added = item("a", "Account", "{\"token\":\"t\"}");
    ASSERT_TRUE(keychain_->add(added).ok());
    Changes clear;
    // An empty value is still a value: it tells update to empty the field, where an unset optional
    // leaves it alone.
    clear.data = Bytes{};
    clear.account = "";
    ASSERT_TRUE(keychain_->update(byGeneric(added), clear).ok());
    auto found = keychain_->copyMatching(byGeneric(added));
    ASSERT_TRUE(found.ok()) << found.error().description;
    EXPECT_TRUE(found->data.empty());
    EXPECT_EQ(found->account, "");
    // The old account no longer matches. The next query passes an empty string, not nullopt, so it
    // asks for the emptied account itself.
    EXPECT_EQ(keychain_->copyMatching(byIdentity(added)).error().code, kErrorItemNotFound);
    EXPECT_TRUE(keychain_->copyMatching(Query{added.service, std::string(), std::nullopt}).ok());
}

TEST_P(KeychainContract, UpdateOntoAnotherItemsIdentityIsADuplicateAndChangesNothing) {
    Item one = item("a", "one", "1");
    Item two = item("a", "two", "2");
    // Both items share the service "a". Separate generics let each be updated and read on its own.
    two.generic = generic("b");
    ASSERT_TRUE(keychain_->add(one).ok());
    ASSERT_TRUE(keychain_->add(two).ok());
    Changes changes;
    changes.account = "two";
    // Sent along with the clashing account so that a half-applied update would show up in the
    // comparison with the old item.
    changes.data = bytesOf("changed");
    auto result = keychain_->update(byGeneric(one), changes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, kErrorDuplicateItem);
    EXPECT_EQ(*keychain_->copyMatching(byGeneric(one)), one);
    EXPECT_EQ(*keychain_->copyMatching(byGeneric(two)), two);

    // Two matched items cannot both take one identity either.
    Changes both;
    both.account = "same";
    // The service query matches both items, and moving both to "same" would leave two with one
    // identity. The update must be refused before either is changed.
    auto collapse = keychain_->update(Query{one.service, std::nullopt, std::nullopt}, both);
    ASSERT_FALSE(collapse.ok());
    EXPECT_EQ(collapse.error().code, kErrorDuplicateItem);
    EXPECT_EQ(*keychain_->copyMatching(byGeneric(one)), one);
}

TEST_P(KeychainContract, DeleteRemovesEveryMatchAndMissingItemsAreNotFound) {
    Item one = item("a", "one", "1");
    Item two = item("a", "two", "2");
    ASSERT_TRUE(keychain_->add(one).ok());
    ASSERT_TRUE(keychain_->add(two).ok());
    ASSERT_TRUE(keychain_->deleteItems(Query{one.service, std::nullopt, std::nullopt}).ok());
    EXPECT_EQ(keychain_->copyMatching(byIdentity(one)).error().code, kErrorItemNotFound);
    EXPECT_EQ(keychain_->copyMatching(byIdentity(two)).error().code, kErrorItemNotFound);

    Changes changes;
    changes.data = bytesOf("x");
    // Changing or deleting nothing is reported as an error, not passed off as success.
    EXPECT_EQ(keychain_->update(byIdentity(one), changes).error().code, kErrorItemNotFound);
    EXPECT_EQ(keychain_->deleteItems(byIdentity(one)).error().code, kErrorItemNotFound);
}

TEST_P(KeychainContract, DataAndNamesSurviveExactly) {
    // All 256 byte values, zero included, catch a backend that treats data as text or stops at a
    // NUL.
    Bytes everyByte;
    for (int i = 0; i < 256; ++i) everyByte.push_back(static_cast<std::uint8_t>(i));
    Bytes large(512 * 1024);
    // A cheap varied pattern: multiply, shift, keep the low byte. It starts 0, 221, 187, so
    // misplaced blocks are likely to show.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    struct Case {
        std::string account;
        Bytes data;
    };
    const Case cases[] = {
        {"binary", everyByte},
        {"nul-first", Bytes{0, 0, 'a', 0}},
        {"empty", Bytes{}},
        {"large", large},
        {"Zoë 名前 🙂 \"quoted\" \\ back", bytesOf("ünïcödé data ✓")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        // The counter gives each case its own service and generic, so the five items live side by
        // side.
        Item added = item("case" + std::to_string(n++), c.account, "");
        added.data = c.data;
        added.label = "Label of " + c.account;
        ASSERT_TRUE(keychain_->add(added).ok());
        auto found = keychain_->copyMatching(byIdentity(added));
        ASSERT_TRUE(found.ok()) << found.error().description;
        EXPECT_EQ(*found, added);

        Changes changes;
        changes.data = c.data;
        // Reversing changes the content but not the length: {0, 0, 'a', 0} becomes {0, 'a', 0, 0},
        // now with two NULs at the end. The update goes by identity and the check by generic.
        std::reverse(changes.data->begin(), changes.data->end());
        ASSERT_TRUE(keychain_->update(byIdentity(added), changes).ok());
        EXPECT_EQ(keychain_->copyMatching(byGeneric(added))->data, *changes.data);
    }
}

TEST_P(KeychainContract, ConcurrentAddsOfOneItemLetExactlyOneThrough) {
    // The session can save from the main thread and a refresh worker at once.
    Item added = item("a", "Account", "data");
    std::atomic<int> succeeded{0}, duplicates{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        // i is captured by value because the loop goes on changing it. The references stay valid
        // because all threads are joined before the test returns.
        threads.emplace_back([&, i] {
            Item mine = added;
            mine.data = bytesOf("data " + std::to_string(i));
            auto result = keychain_->add(mine);
            if (result.ok()) ++succeeded;
            if (!result.ok() && result.error().code == kErrorDuplicateItem) ++duplicates;
        });
    }
    for (auto& t : threads) t.join();
    // One success and five duplicates account for all six threads; a thread that failed with
    // another error would leave the sum short.
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(duplicates, 5);
    EXPECT_TRUE(keychain_->copyMatching(byIdentity(added)).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Backends, KeychainContract,
    ::testing::Values(Backend{"InMemory", [] { return std::make_unique<InMemoryKeychain>(); }, false},
                      Backend{"SecretService", [] { return std::make_unique<SecretServiceKeychain>(); },
                              true}),
    [](const ::testing::TestParamInfo<Backend>& info) { return info.param.name; });

}  // namespace
}  // namespace pellam::keychain
