// The shared device identifier: which identifier the slots give, what is
// written where, opt-out, the cache, two first calls at once, and the slot
// files.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "mobile_instrumentation/PoolUDID.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempHome.h"

namespace pellam::instrumentation {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMe = "com.pellam.Pellam";
constexpr const char* kOther = "com.pellam.Other";
// Both identifiers have the shape of a real one, forty lowercase hex digits, so a test for a new
// identifier must also rule these two out.
const std::string kA(40, 'a');
const std::string kB(40, 'b');
const Date kOptOutDate = Date(std::chrono::seconds(1500000000));

// The defaults let the tables name only what matters: {kA} is a slot holding kA, owned by the
// other app and not opted out.
struct Slot {
    Slot(std::optional<std::string> id, std::string bundle = kOther, bool optedOut = false,
         std::optional<std::string> foreignKey = std::nullopt)
        : id(std::move(id)),
          bundle(std::move(bundle)),
          optedOut(optedOut),
          foreignKey(std::move(foreignKey)) {}
    std::optional<std::string> id;
    std::string bundle;
    bool optedOut;
    std::optional<std::string> foreignKey;  // a key this app does not own
};

KeyedArchive record(const Slot& slot) {
    KeyedArchive r;
    // A missing identifier leaves the key out altogether, which is how the tests describe a slot
    // that has an owner but is free to take.
    if (slot.id) r.set(kPoolUDIDKey, *slot.id);
    r.set(kPoolUDIDBundleIdKey, slot.bundle);
    // The date is fixed, so two records built from the same slot compare equal. The checks for
    // untouched slots rely on that.
    if (slot.optedOut) r.set(kPoolUDIDOptOutKey, kOptOutDate);
    if (slot.foreignKey) r.set("Other_key", *slot.foreignKey);
    return r;
}

bool isFortyHex(const std::string& text) {
    return std::regex_match(text, std::regex("[0-9a-f]{40}"));
}

class PoolUDIDTest : public ::testing::Test {
  protected:
    // Must stay ahead of the defaults, whose file path is taken from it during construction.
    test::TempHome home_;
    UserDefaults defaults_{home_.path() / "defaults.json"};
    PoolUDIDMemorySlotStore slots_;
};

// Each row gets its own home, defaults and slots, so no identifier carries over from one row to
// the next. A row gives the state before a first call, then the expected identifier, error code,
// slots written, and whether the local record changes.
TEST_F(PoolUDIDTest, TheSlotsDecideTheIdentifierAndWhatIsWritten) {
    enum Expect { kNew, kIdA, kIdB, kZeros };
    struct Case {
        const char* what;
        std::map<int, Slot> slots;
        std::optional<Slot> stored;  // the local record in the defaults, with "PoolUDID_slot" when `id`
        std::optional<int> storedSlot;
        Expect expect;
        long code;
        std::vector<int> writes;
        bool defaultsWritten;
    };
    // In the majority row kA stands in slots 3 and 7 against kB in 5, so kA wins two to one and is
    // also written to slot 0, the first free one. In the kept-id row the local kB outlasts two
    // slots of kA; the code is then 2, and kB goes to slot 2 because 0 and 1 are taken. An opt-out
    // counts only in a record bearing this app's bundle: the other app's in slot 0 neither
    // silences this app nor gets overwritten, so slot 1 is used.
    const Case cases[] = {
        {"an empty device makes a new id in slot 0", {}, {}, {}, kNew, 0, {0}, true},
        {"the majority is adopted", {{3, {kA}}, {5, {kB}}, {7, {kA}}}, {}, {}, kIdA, 0, {0}, true},
        {"a kept id stays against the majority",
         {{0, {kA}}, {1, {kA}}},
         Slot{kB, kMe},
         {},
         kIdB,
         2,
         {2},
         true},
        {"an opted-out app reports zeros and writes nothing",
         {{1, {std::nullopt, kMe, true}}, {4, {kA}}},
         {},
         {},
         kZeros,
         1,
         {},
         false},
        {"an opted-out app with a kept id writes nothing either",
         {{1, {kA, kMe, true}}},
         Slot{kA, kMe},
         1,
         kZeros,
         1,
         {},
         false},
        {"an app keeps its own slot while an earlier one is free",
         {{4, {kA, kMe}}},
         Slot{kA, kMe},
         4,
         kIdA,
         0,
         {},
         false},
        {"another app's opt-out record is not taken over",
         {{0, {std::nullopt, kOther, true}}, {2, {kA}}},
         {},
         {},
         kIdA,
         0,
         {1},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempHome home;
        UserDefaults defaults(home.path() / "defaults.json");
        PoolUDIDMemorySlotStore slots;
        for (const auto& [n, slot] : c.slots) slots.put(n, record(slot));
        if (c.stored) {
            KeyedArchive local = record(*c.stored);
            // Tells the app which slot it wrote earlier. With slot 4 on record and still holding
            // its identifier, it has no need to claim the free slot 0.
            if (c.storedSlot) local.set(kPoolUDIDSlotKey, PoolUDID::slotName(*c.storedSlot));
            defaults.setDictionary(local.toJson(), kPoolUDIDKey);
        }
        // Taken before the call so that rows expecting no local write can compare against it; with
        // no stored record, both sides are empty.
        const auto before = defaults.dictionaryForKey(kPoolUDIDKey);

        PoolUDID pool(slots, defaults, kMe);
        Error error;
        const std::string id = pool.valueWithError(&error);

        switch (c.expect) {
            case kNew:
                EXPECT_TRUE(isFortyHex(id)) << id;
                EXPECT_NE(id, kA);
                EXPECT_NE(id, kB);
                break;
            case kIdA:
                EXPECT_EQ(id, kA);
                break;
            case kIdB:
                EXPECT_EQ(id, kB);
                break;
            case kZeros:
                EXPECT_EQ(id, kPoolUDIDOptedOutValue);
                break;
        }
        // The error is filled in on success too: the domain is set and the code is 0.
        EXPECT_EQ(error.domain, kPoolUDIDScheme);
        EXPECT_EQ(error.code, c.code) << error.description;
        EXPECT_EQ(slots.writes(), c.writes);
        for (int n : c.writes) {
            const KeyedArchive written = slots.slots().at(n);
            EXPECT_EQ(written.get<std::string>(kPoolUDIDKey), id);
            EXPECT_EQ(written.get<std::string>(kPoolUDIDBundleIdKey), kMe);
            EXPECT_EQ(written.get<std::string>(kPoolUDIDSlotKey), PoolUDID::slotName(n));
        }
        // Every slot not written is as it was.
        for (const auto& [n, slot] : c.slots) {
            if (std::find(c.writes.begin(), c.writes.end(), n) == c.writes.end()) {
                EXPECT_EQ(slots.slots().at(n), record(slot)) << "slot " << n;
            }
        }
        const auto after = defaults.dictionaryForKey(kPoolUDIDKey);
        if (c.defaultsWritten) {
            ASSERT_TRUE(after);
            auto local = KeyedArchive::fromJson(*after);
            ASSERT_TRUE(local);
            EXPECT_EQ(local->get<std::string>(kPoolUDIDKey), id);
            if (!c.writes.empty()) {
                // The local record must name the slot just written, since the next start looks for
                // its own slot there.
                EXPECT_EQ(local->get<std::string>(kPoolUDIDSlotKey), PoolUDID::slotName(c.writes.front()));
            }
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(PoolUDIDTest, RewritingAFreeSlotKeepsTheKeysOfOthers) {
    // Slot 0 has an owner but no identifier and no opt-out, so it counts as free and is taken
    // over. The foreign key must survive, which means the write adds to the existing record
    // instead of replacing it.
    slots_.put(0, record({std::nullopt, kOther, false, "theirs"}));
    PoolUDID pool(slots_, defaults_, kMe);
    const std::string id = pool.value();
    const KeyedArchive written = slots_.slots().at(0);
    EXPECT_EQ(written.get<std::string>("Other_key"), "theirs");
    EXPECT_EQ(written.get<std::string>(kPoolUDIDKey), id);
    EXPECT_EQ(written.get<std::string>(kPoolUDIDBundleIdKey), kMe);
}

TEST_F(PoolUDIDTest, AnOptedOutAppStaysOptedOutAtTheNextStart) {
    // Slot 0 is this app's, and free of an identifier: the one slot a start
    // would write to.
    slots_.put(0, record({std::nullopt, kMe, true}));
    // A new object at each pass has no cached answer, so the second pass has to find the opt-out
    // in the slot again.
    for (int start = 0; start < 2; ++start) {
        PoolUDID pool(slots_, defaults_, kMe);
        Error error;
        EXPECT_EQ(pool.valueWithError(&error), kPoolUDIDOptedOutValue) << "start " << start;
        EXPECT_EQ(error.code, kPoolUDIDOptedOut);
        EXPECT_NE(error.description.find(kMe), std::string::npos) << error.description;
    }
    // Writing an identifier here could have wiped out the opt-out record, and the app would be
    // opted in at its next start.
    EXPECT_TRUE(slots_.writes().empty());
    EXPECT_TRUE(slots_.slots().at(0).contains(kPoolUDIDOptOutKey));
    EXPECT_FALSE(defaults_.dictionaryForKey(kPoolUDIDKey));
}

// Slots that remember whether anything read them.
class CountingSlots : public PoolUDIDMemorySlotStore {
  public:
    std::optional<KeyedArchive> read(int slot) override {
        ++reads;
        return PoolUDIDMemorySlotStore::read(slot);
    }
    std::atomic<int> reads{0};
};

TEST_F(PoolUDIDTest, LaterCallsAnswerFromTheCacheWithoutTouchingTheSlots) {
    CountingSlots slots;
    PoolUDID pool(slots, defaults_, kMe);
    Error first;
    const std::string id = pool.valueWithError(&first);
    EXPECT_EQ(first.description, "PoolUDID succesfully retrieved");
    // From here both sources disagree with the cached answer: slot 0 holds kA and the local record
    // is gone. A call that looked at the slots would raise the count, and one that saved again
    // would bring the local record back.
    slots.reads = 0;
    slots.put(0, record({kA}));
    defaults_.removeObjectForKey(kPoolUDIDKey);

    Error later;
    EXPECT_EQ(pool.valueWithError(&later), id);
    EXPECT_EQ(later.code, 0);
    EXPECT_EQ(later.description, "PoolUDID in cache from first call");
    EXPECT_EQ(slots.reads.load(), 0);
    EXPECT_FALSE(defaults_.dictionaryForKey(kPoolUDIDKey));
}

// Slots whose first read waits for a second reader (or a time limit), so
// that two unguarded first calls would surely scan side by side.
class RendezvousSlots : public PoolUDIDMemorySlotStore {
  public:
    // If first calls are serialized, the second reader can't arrive while the first is scanning,
    // so the wait runs out after two seconds and the scan goes on. Without that guard both threads
    // meet here, both find the slots empty, and each makes its own identifier. Waiting releases
    // the mutex, which lets the second reader in to raise the count.
    std::optional<KeyedArchive> read(int slot) override {
        if (slot == 0) {
            std::unique_lock lock(mutex_);
            ++readersAtSlotZero_;
            changed_.notify_all();
            changed_.wait_for(lock, 2s, [&] { return readersAtSlotZero_ >= 2; });
        }
        return PoolUDIDMemorySlotStore::read(slot);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int readersAtSlotZero_ = 0;
};

TEST_F(PoolUDIDTest, TwoFirstCallsAtOnceMakeOneIdentifier) {
    RendezvousSlots slots;
    PoolUDID pool(slots, defaults_, kMe);
    std::string first, second;
    std::thread a([&] { first = pool.value(); });
    std::thread b([&] { second = pool.value(); });
    a.join();
    b.join();
    EXPECT_TRUE(isFortyHex(first));
    EXPECT_EQ(first, second);
    // A single write shows that the second call took the first one's result instead of storing the
    // same or another identifier again.
    EXPECT_EQ(slots.writes(), std::vector<int>{0});
    EXPECT_EQ(slots.slots().at(0).get<std::string>(kPoolUDIDKey), first);
}

TEST_F(PoolUDIDTest, FileSlotsKeepRecordsWithTheirTypes) {
    const auto folder = home_.path() / "slots";
    PoolUDIDFileSlotStore store(folder);
    // A slot without a file gives no record at all, unlike a damaged file, which gives an empty
    // one.
    EXPECT_FALSE(store.read(3));
    // Holds both strings and a date, so the comparison after reading fails if the date comes back
    // as plain text or a number.
    KeyedArchive r = record({kA, kMe, true});
    ASSERT_TRUE(store.write(3, r));
    EXPECT_TRUE(std::filesystem::exists(folder / "slot.3"));
    EXPECT_EQ(store.read(3), r);
    // Only the slot files are left behind, no temporary ones.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"slot.3"}));
}

// A slot file that holds no record, whatever wrote it, is a slot with
// nothing in it: read without failing, at every start.
TEST_F(PoolUDIDTest, ADamagedSlotFileIsAnEmptySlot) {
    const auto folder = home_.path() / "slots";
    PoolUDIDFileSlotStore store(folder);
    ASSERT_TRUE(store.write(0, record({kA, kMe, true})));
    // Code that recurses once per bracket could exhaust the stack at this depth.
    const std::string deep(200000, '[');
    std::string large = "{\"k\":\"";
    // 1048576 characters plus 8 of JSON around them: well-formed, but just over a mebibyte.
    large += std::string(1 << 20, 'x') + "\"}";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "not a record"},
        {"cut short", "{\"k\": {\"t\": \"s"},
        {"not an object", "[1, 2, 3]"},
        // A kept JSON value is copied as it is read: level by level.
        {"a value nested past any record",
         "{\"k\":{\"type\":\"json\",\"value\":" + deep + std::string(200000, ']') + "}}"},
        {"only opening brackets", "{\"k\":" + deep},
        {"a megabyte", large},
        {"not UTF-8", "{\"k\": \"\xff\xfe\"}"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case replaces the previous content of slot 4. Binary mode keeps the bytes exact,
        // and the unnamed stream is closed before the read below.
        std::ofstream(folder / "slot.4", std::ios::binary | std::ios::trunc) << c.text;
        const auto read = store.read(4);
        // The record must be present yet hold no values, so callers can treat the slot as free.
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->values().empty());
    }
    // Slot 0 was written before the damage to its neighbour and must still read back whole.
    EXPECT_EQ(store.read(0), record({kA, kMe, true}));
}

}  // namespace
}  // namespace pellam::instrumentation
