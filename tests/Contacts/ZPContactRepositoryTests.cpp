// The repository over an in-memory address book: snapshots rebuilt once per
// change, the lozenges' look-ups, the hand-over and the device change
// reaching the refresh delegate on the main queue, clear, and all of it from
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Contacts/ContactTestSupport.h"
#include "platform/dispatch/Dispatch.h"
#include "support/TempHome.h"

namespace pellam::test {
namespace {

using device::InMemoryAddressBook;
using namespace std::chrono_literals;

// Counts the loads of every person, so a test sees how often the repository
// read the device's cards.
class CountingAddressBook : public InMemoryAddressBook {
  public:
    std::vector<device::AddressBookPerson> allPeople() const override {
        ++loads;
        return InMemoryAddressBook::allPeople();
    }
    mutable std::atomic<int> loads{0};
};

class RecordingDelegate : public ContactRepositoryDelegate {
  public:
    void refreshContactsForZorvelAddressBookChange() override {
        EXPECT_TRUE(dispatch::isMainThread());
        ++told;
    }
    std::atomic<int> told{0};
};

// The repository only passes an account on; a distinct pointer stands for one.
ZPContactRepository::AccountPtr someAccount() {
    const auto holder = std::make_shared<char>();
    return ZPContactRepository::AccountPtr(holder, reinterpret_cast<ZPAccount*>(holder.get()));
}

void setService(ZPContactRepository& repository, std::vector<ZPContactPtr> contacts) {
    auto list = serviceList(std::move(contacts));
    repository.setZorvelContacts(std::move(list.contacts), std::move(list.byEmailAddress));
}

// Runs the main queue until nothing is left to do there or on the pool.
void settleRepository() {
    dispatch::PlainLoop::runUntil([] { return dispatch::poolIsIdle() && dispatch::drainMainQueue() == 0; },
                                  5s);
}

class ZPContactRepositoryTest : public ::testing::Test {
  protected:
    ZPContactRepositoryTest() { repository.setAddressBook(book); }
    ~ZPContactRepositoryTest() override { settleRepository(); }

    TempHome home;
    std::shared_ptr<CountingAddressBook> book = std::make_shared<CountingAddressBook>();
    ZPContactRepository repository;
};

TEST_F(ZPContactRepositoryTest, ChangesOnlyMarkStaleAndTheNextReadRebuildsOnce) {
    book->addCard(card("Ann", "", {"ann@x.test"}));
    setService(repository, {serviceContact("Zed", {"zed@x.test"})});
    setService(repository, {serviceContact("Zed", {"zed@x.test"}), serviceContact("Yan", {"yan@x.test"})});
    EXPECT_EQ(book->loads, 0);
    EXPECT_TRUE(repository.isStale());

    const auto first = repository.snapshot();
    EXPECT_EQ(first->contacts.size(), 3u);
    EXPECT_EQ(repository.snapshot(), first);
    EXPECT_FALSE(repository.isStale());

    // A hand-over merges again with the device list already read.
    setService(repository, {});
    EXPECT_TRUE(repository.isStale());
    EXPECT_EQ(rowsOf(repository.snapshot()->contacts),
              (std::vector<ContactRow>{{"Ann", {"ann@x.test"}, true}}));
    EXPECT_EQ(book->loads, 1);
    // The snapshot taken before is whole and unchanged.
    EXPECT_EQ(first->contacts.size(), 3u);

    // A device change reads the cards again.
    book->addCard(card("Bob", "", {"bob@x.test"}));
    book->fireChange();
    settleRepository();
    EXPECT_TRUE(repository.isNABStale());
    EXPECT_EQ(repository.snapshot()->contacts.size(), 2u);
    EXPECT_EQ(book->loads, 2);
}

TEST_F(ZPContactRepositoryTest, ASyncThatDropsAnAddressLeavesItNowhere) {
    book->addCard(card("Ann", "Lee", {"ann@x.test"}));
    setService(repository, {serviceContact("Ann Lee", {"ann@x.test", "old@x.test"})});
    EXPECT_EQ(rowsOf(repository.snapshot()->contacts),
              (std::vector<ContactRow>{{"Ann Lee", {"ann@x.test", "old@x.test"}, true, true, true}}));

    setService(repository, {serviceContact("Ann Lee", {"ann@x.test"})});
    EXPECT_EQ(rowsOf(repository.snapshot()->contacts),
              (std::vector<ContactRow>{{"Ann Lee", {"ann@x.test"}, true, true, false}}));
    EXPECT_EQ(rowsOf(*repository.nabContacts()),
              (std::vector<ContactRow>{{"Ann Lee", {"ann@x.test"}, true, false, false}}));
    EXPECT_FALSE(repository.existingContactNameWithEmailID("old@x.test"));
    EXPECT_EQ(book->loads, 1);
}

TEST_F(ZPContactRepositoryTest, LookupsNameTheOneHolderOfAnAddress) {
    book->addCard(card("Ann", "Lee", {"ann@x.test"}));
    book->addCard(card("Cy", "", {"shared@x.test"}));
    book->addCard(card("Dee", "", {"shared@x.test"}));
    const auto gone = book->addCard(card("Eve", "Moss", {"eve@x.test"}));
    setService(repository, {serviceContact("Zed Service", {"zed@x.test"})});
    repository.snapshot();
    // The card goes after the merged list was built; no change is told yet.
    book->removeCard(gone);

    const struct {
        const char* address;
        std::optional<std::string> name;
        std::optional<std::string> person;
    } cases[] = {
        {"ANN@x.test", "Ann Lee", "Ann Lee"},           // one holder, in other capitals
        {"shared@x.test", std::nullopt, std::nullopt},  // two holders
        {"nobody@x.test", std::nullopt, std::nullopt},  // none
        {"zed@x.test", "Zed Service", std::nullopt},    // a contact without a card
        {"eve@x.test", "Eve Moss", std::nullopt},       // a record id gone from the book
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(repository.existingContactNameWithEmailID(c.address), c.name);
        const auto person = repository.existingContactWithEmailID(c.address);
        EXPECT_EQ(person ? std::optional(person->compositeName) : std::nullopt, c.person);
    }
}

TEST_F(ZPContactRepositoryTest, TheNameIsTheCardsAsTheBookHoldsItNow) {
    const auto id = book->addCard(card("Ann", "Lee", {"ann@x.test"}));
    repository.snapshot();
    ASSERT_TRUE(book->updatePerson(id, {"Anna", "Lee", {}, {{std::string("home"), "ann@x.test"}}}).ok());
    EXPECT_EQ(repository.existingContactNameWithEmailID("ann@x.test"), "Anna Lee");
}

TEST_F(ZPContactRepositoryTest, TheRefreshDelegateHearsOnTheMainQueueWhileItHoldsTheSlot) {
    auto first = std::make_shared<RecordingDelegate>();
    auto second = std::make_shared<RecordingDelegate>();
    repository.setRefreshDelegate(first);
    setService(repository, {});
    settleRepository();
    EXPECT_EQ(first->told, 1);

    // The last to load takes the slot; the one before cannot clear it.
    repository.setRefreshDelegate(second);
    repository.clearRefreshDelegate(first.get());
    setService(repository, {});
    settleRepository();
    EXPECT_EQ(first->told, 1);
    EXPECT_EQ(second->told, 1);

    // A delegate gone before the main queue gets to the notice hears nothing.
    setService(repository, {});
    std::weak_ptr<RecordingDelegate> weak = second;
    second.reset();
    settleRepository();
    EXPECT_TRUE(weak.expired());

    repository.setRefreshDelegate(first);
    repository.clearRefreshDelegate(first.get());
    setService(repository, {});
    settleRepository();
    EXPECT_EQ(first->told, 1);
}

TEST_F(ZPContactRepositoryTest, ADeviceChangeFetchesForTheAccountAndThenTellsTheDelegate) {
    auto delegate = std::make_shared<RecordingDelegate>();
    repository.setRefreshDelegate(delegate);
    book->addCard(card("Ann", "", {"ann@x.test"}));
    repository.snapshot();

    // No fetcher yet: nothing is fetched, the change is still told.
    book->fireChange();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->told == 1; }, 5s));
    EXPECT_TRUE(repository.isStale());
    repository.snapshot();

    std::vector<ZPContactRepository::AccountPtr> fetchedFor;
    std::function<void(bool)> pending;
    repository.setZorvelContactFetcher([&](const ZPContactRepository::AccountPtr& account, auto done) {
        fetchedFor.push_back(account);
        pending = std::move(done);
    });
    // Without an account there is nothing to fetch for.
    book->fireChange();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->told == 2; }, 5s));
    EXPECT_TRUE(fetchedFor.empty());
    repository.snapshot();

    const auto account = someAccount();
    repository.setAccount(account);
    book->addCard(card("Bo", "", {"bo@x.test"}));
    book->fireChange();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return bool(pending); }, 5s));
    EXPECT_EQ(fetchedFor, std::vector<ZPContactRepository::AccountPtr>{account});
    // A read while the sync is still out already sees the changed cards, once
    // the rebuild it started is done.
    EXPECT_TRUE(dispatch::PlainLoop::runUntil(
        [&] {
            return repository.existingContactNameWithEmailID("bo@x.test") == std::optional<std::string>("Bo");
        },
        5s));
    settleRepository();
    EXPECT_EQ(delegate->told, 2);  // not before the fetch answers
    std::thread([done = std::exchange(pending, nullptr)] { done(false); }).join();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return delegate->told == 3; }, 5s));
    EXPECT_TRUE(repository.isNABStale());
}

TEST_F(ZPContactRepositoryTest, ClearForgetsTheLastUsersContactsAndAccount) {
    book->addCard(card("Ann", "", {"ann@x.test"}));
    repository.setAccount(someAccount());
    setService(repository, {serviceContact("Zed", {"zed@x.test"})});
    ASSERT_EQ(repository.snapshot()->contacts.size(), 2u);

    repository.clear();
    EXPECT_TRUE(repository.isStale());
    EXPECT_TRUE(repository.isNABStale());
    EXPECT_FALSE(repository.account());
    EXPECT_TRUE(repository.zorvelContacts()->contacts.empty());
    EXPECT_EQ(rowsOf(repository.snapshot()->contacts),
              (std::vector<ContactRow>{{"Ann", {"ann@x.test"}, true}}));
    EXPECT_FALSE(repository.existingContactNameWithEmailID("zed@x.test"));
}

TEST_F(ZPContactRepositoryTest, WithoutAnAddressBookOnlyTheServiceContacts) {
    ZPContactRepository bare;
    setService(bare, {serviceContact("Zed", {"zed@x.test"})});
    EXPECT_EQ(rowsOf(bare.snapshot()->contacts),
              (std::vector<ContactRow>{{"Zed", {"zed@x.test"}, false, true, true}}));
}

// An address book whose reading of every card waits at a gate, as a large
// one keeps a rebuild busy.
class GatedAddressBook : public InMemoryAddressBook {
  public:
    std::vector<device::AddressBookPerson> allPeople() const override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        if (closed_ && !opened_.wait_for(lock, 10s, [&] { return !closed_; })) timedOut_ = true;
        lock.unlock();
        return InMemoryAddressBook::allPeople();
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        entered_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    bool entered() const {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    bool timedOut() const {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable opened_;
    bool closed_ = false;
    mutable bool entered_ = false;
    mutable bool timedOut_ = false;
};

// The lozenges' look-ups run on the main thread: while a rebuild reads the
// cards they answer from the contacts as last built, and the observers hear
// on the main queue once the new ones are there.
TEST(ZPContactRepositoryMainThreadTest, LookUpsNeverWaitForARebuildAndObserversHearWhenItIsDone) {
    TempHome home;
    auto book = std::make_shared<GatedAddressBook>();
    ZPContactRepository repository;
    repository.setAddressBook(book);
    book->addCard(card("Ann", "", {"ann@x.test"}));
    EXPECT_FALSE(repository.existingContactNameWithEmailID("ann@x.test")) << "nothing built yet";
    int heard = 0;
    const auto token = repository.addSnapshotObserver([&] {
        EXPECT_TRUE(dispatch::isMainThread());
        ++heard;
    });
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return heard >= 1; }, 5s)) << "the first read's rebuild";
    EXPECT_EQ(repository.existingContactNameWithEmailID("ann@x.test"), std::optional<std::string>("Ann"));

    // A change while someone shows contacts rebuilds at once, and the
    // rebuild is held at the cards.
    book->close();
    book->addCard(card("Bo", "", {"bo@x.test"}));
    book->fireChange();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return book->entered(); }, 5s));
    const int before = heard;
    EXPECT_EQ(repository.existingContactNameWithEmailID("ann@x.test"), std::optional<std::string>("Ann"));
    EXPECT_FALSE(repository.existingContactNameWithEmailID("bo@x.test"));
    EXPECT_FALSE(repository.existingContactWithEmailID("bo@x.test"));
    EXPECT_FALSE(book->timedOut()) << "a look-up waited for the rebuild";
    book->open();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return heard > before; }, 5s));
    EXPECT_EQ(repository.existingContactNameWithEmailID("bo@x.test"), std::optional<std::string>("Bo"));

    // Without observers a change only marks the contacts stale (once the
    // rebuilds asked for above are over).
    repository.removeSnapshotObserver(token);
    settleRepository();
    const int loads = heard;
    book->fireChange();
    settleRepository();
    EXPECT_TRUE(repository.isStale());
    EXPECT_EQ(heard, loads);
}

// A sign-out while the contacts are being built: what was built from the
// last user's contacts is never shown, not even to a look-up that takes the
// contacts as last built.
TEST(ZPContactRepositoryMainThreadTest, ABuildOverTakenByASignOutIsNeverShown) {
    TempHome home;
    auto book = std::make_shared<GatedAddressBook>();
    ZPContactRepository repository;
    repository.setAddressBook(book);
    book->addCard(card("Ann", "", {"ann@x.test"}));
    setService(repository, {serviceContact("Zed Last", {"zed@x.test"})});
    int heard = 0;
    const auto token = repository.addSnapshotObserver([&] { ++heard; });
    book->close();
    EXPECT_FALSE(repository.existingContactNameWithEmailID("zed@x.test"));
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return book->entered(); }, 5s));
    repository.clear();
    book->open();
    ASSERT_TRUE(dispatch::PlainLoop::runUntil([&] { return heard >= 1; }, 5s));
    EXPECT_FALSE(repository.existingContactNameWithEmailID("zed@x.test")) << "the signed-out user's contact";
    EXPECT_EQ(repository.existingContactNameWithEmailID("ann@x.test"), std::optional<std::string>("Ann"));
    repository.removeSnapshotObserver(token);
    settleRepository();
}

// Readers on several threads take snapshots and look addresses up while
// hand-overs, device changes and clears go on: each snapshot is whole, and
// ThreadSanitizer sees every access.
TEST_F(ZPContactRepositoryTest, LoadsHandOversLookupsAndRebuildsAtOnce) {
    for (int i = 0; i < 20; ++i) book->addCard(card("Card" + std::to_string(i), "", {"shared@x.test"}));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            while (!stop) {
                const auto snapshot = repository.snapshot();
                for (const auto& contact : snapshot->contactsWithEmailAddresses)
                    for (const auto& address : contact->emailAddresses()) {
                        const auto& holders =
                            snapshot->contactsByEmailAddress.at(zp_lowercase(address.displayEmailAddress()));
                        ASSERT_NE(std::find(holders.begin(), holders.end(), contact), holders.end());
                    }
                for (const auto& contact : snapshot->contacts) uniqueEmailAddresses(*contact, "s");
                repository.existingContactNameWithEmailID("s0@x.test");
                repository.existingContactWithEmailID("shared@x.test");
                ++reads;
            }
        });
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int round = 0; !stop; ++round) {
                std::vector<ZPContactPtr> service;
                for (int k = 0; k < 10; ++k)
                    service.push_back(
                        serviceContact("Card" + std::to_string(k),
                                       {"s" + std::to_string(k + w) + "@x.test", "shared@x.test"}));
                setService(repository, std::move(service));
                if (round % 7 == 0) repository.clear();
            }
        });
    // The device changes on the main thread, as the book tells it, each
    // change read by a few rebuilds.
    for (int change = 0; change < 30; ++change) {
        book->addCard(card("New" + std::to_string(change), "", {"n@x.test"}));
        book->fireChange();
        const int before = reads;
        dispatch::PlainLoop::runUntil([&] { return reads > before + 2; }, 5s);
    }
    stop = true;
    for (auto& t : threads) t.join();
    settleRepository();
    EXPECT_FALSE(repository.snapshot()->contacts.empty());
}

}  // namespace
}  // namespace pellam::test
