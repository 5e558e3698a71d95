// The engine on a disk that fails under it: triage, a check of mail, and the
// main context taking in the engine's saves. Whichever write fails, the store
// holds a change and its pending record together or neither, the caller hears
// of a failure, the service never gets a change the store did not keep, and
// a failed save is not carried into the store by a later one.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MailProcessing/ZPMailFetcher.h"
#include "MailProcessing/ZPMailTriager.h"
#include "TriageTestSupport.h"
#include "support/DiskFaults.h"

namespace pellam::mailprocessing {
namespace {

using test::DiskFaults;
using test::DiskFaultScope;

class EngineDiskFaultTest : public test::TriageServiceTest {
  public:
    using ServiceState = test::TriageServiceTest::ServiceState;

  protected:
    void SetUp() override {
        // Before the store opens, so its connections go through the shim.
        DiskFaults::install();
        TriageServiceTest::SetUp();
    }

    void TearDown() override {
        DiskFaults::clear();
        TriageServiceTest::TearDown();
    }

    // Until the engine has nothing left to do: what its queues hold has run,
    // every call it made has had its reply (a call counts from its network
    // check on), and what the replies queued has run in turn.
    void quiesce() {
        settleEngine();
        EXPECT_TRUE(runMainUntil([&] { return activityEnds_.load() == reachabilityChecks_.load(); },
                                 std::chrono::seconds(30)))
            << "a request never ended";
        settleEngine();
    }

    // Waits for a triage callback without running the main queue, so that
    // what the main context is sent stays queued meanwhile.
    static bool waitOffMain(Callback& callback) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!callback.called && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return callback.called;
    }

    // The message as the store file holds it, by its object id (a move gives
    // it a new mid).
    template <typename F>
    auto stored(const store::ObjectID& id, F&& read) {
        return inFreshContext([&](const ContextPtr& c) {
            auto m = recordCast<ZPMessage>(c->existingObjectWithID(id));
            EXPECT_TRUE(m) << "the message left the store";
            return m ? read(*m) : decltype(read(*m)){};
        });
    }

    // The mids of a folder as the store file holds it (retrieved, not hidden).
    std::vector<std::string> storedMids(const std::string& fid) {
        return inFreshContext([&](const ContextPtr& c) {
            std::vector<std::string> mids;
            auto account = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
            auto f = account ? account->zp_folderWithID(fid) : nullptr;
            if (f)
                for (const auto& m : f->messages())
                    if (m->retrieved().value_or(false) && !m->locallyDeleted().value_or(false))
                        mids.push_back(m->mid().value_or(""));
            std::sort(mids.begin(), mids.end());
            return mids;
        });
    }

    std::vector<std::string> sortedServiceMids(const std::string& fid) {
        auto mids = serviceMids(fid);
        std::sort(mids.begin(), mids.end());
        return mids;
    }
};

// ---- triage -----------------------------------------------------------------

struct TriageCase {
    const char* name;
    std::function<void(const ZPMessageList&, ZPTriageCallback)> triage;
    // Whether the store holds the change, the service holds it (for the
    // message's copy there, if any), and a pending record holds it.
    std::function<bool(const ZPMessage&)> inStore;
    std::function<bool(const std::optional<EngineDiskFaultTest::ServiceState>&)> onService;
    std::function<bool(const test::Pending&)> pending;
};

void PrintTo(const TriageCase& c, std::ostream* os) {
    *os << c.name;
}

const TriageCase kTriageCases[] = {
    {"read", [](const ZPMessageList& ms, ZPTriageCallback cb) { ZPMailTriager::markMessages(ms, true, cb); },
     [](const ZPMessage& m) { return m.isRead().value_or(false); },
     [](const auto& s) { return s && s->read; },
     [](const test::Pending& p) { return p.readModified && p.isRead; }},
    {"star",
     [](const ZPMessageList& ms, ZPTriageCallback cb) { ZPMailTriager::changeMessagesFlagState(ms, cb); },
     [](const ZPMessage& m) { return m.flagged().value_or(false); },
     [](const auto& s) { return s && s->flagged; },
     [](const test::Pending& p) { return p.flagModified && p.flagged; }},
    {"move",
     [](const ZPMessageList& ms, ZPTriageCallback cb) { ZPMailTriager::moveMessages(ms, "Trash", cb); },
     [](const ZPMessage& m) { return m.fid() == "Trash" && m.folder() && m.folder()->fid() == "Trash"; },
     [](const auto& s) { return s && s->fid == "Trash"; },
     [](const test::Pending& p) { return p.moved && p.fid == "Trash"; }},
    {"delete",
     [](const ZPMessageList& ms, ZPTriageCallback cb) { ZPMailTriager::permanentlyDeleteMessages(ms, cb); },
     [](const ZPMessage& m) { return m.locallyDeleted().value_or(false); }, [](const auto& s) { return !s; },
     [](const test::Pending& p) { return p.locallyDeleted; }},
};

class TriageOnAFailingDisk : public EngineDiskFaultTest, public ::testing::WithParamInterface<TriageCase> {
  protected:
    struct Seen {
        store::ObjectID id;    // the message
        std::string mid;       // its id in the store now
        bool told = false;     // what the callback said
        bool stored = false;   // the store holds the change
        bool pushed = false;   // the service holds it
        bool pending = false;  // a pending record holds it
    };

    // Triages one new message of the Inbox with `arm` armed, and reads what
    // the caller was told and what store, pending records and service hold
    // once the engine is done. `whileArmed` runs before the fault is cleared.
    Seen attempt(
        const std::function<void()>& arm, const std::function<void()>& whileArmed = [] {}) {
        const auto& c = GetParam();
        auto message = seed("Inbox", 1, {}).front();
        lastSeeded_ = message->objectID();
        DiskFaults::clear();
        Callback callback;
        {
            DiskFaultScope scope;
            arm();
            c.triage({message}, callback.make());
            EXPECT_TRUE(waitForCallback(callback)) << "no callback";
            quiesce();
            whileArmed();
        }
        return look(message->objectID(), callback.success);
    }

    Seen look(const store::ObjectID& id, bool told) {
        const auto& c = GetParam();
        Seen seen;
        seen.id = id;
        seen.told = told;
        seen.stored = stored(id, [&](const ZPMessage& m) { return c.inStore(m); });
        seen.mid = stored(id, [](const ZPMessage& m) { return m.mid().value_or(""); });
        seen.pushed = c.onService(onService(seen.mid));
        const auto record = pendingFor(seen.mid);
        seen.pending = record && c.pending(*record);
        return seen;
    }

    store::ObjectID lastSeeded_;

    // What must hold whichever write failed.
    void expectAgreement(const Seen& seen) {
        EXPECT_EQ(seen.told, seen.stored) << "the caller was told otherwise than the store holds";
        if (!seen.stored) {
            EXPECT_FALSE(seen.pending) << "a pending record for a change the store does not hold";
            EXPECT_FALSE(seen.pushed) << "the service got a change the store does not hold";
        } else {
            EXPECT_TRUE(seen.pushed || seen.pending) << "a stored change was neither pushed nor left pending";
        }
    }

    // Once the disk is back and pending changes are pushed, the service
    // holds what the store holds. (A push whose settling the disk refused
    // may leave its record in the file, to be pushed once more to no effect.)
    void expectSettledAfterPush(const Seen& before) {
        ZPMailSyncer::sharedInstance().syncAllLocallyModifiedMessagesForAccount(account_, nullptr);
        quiesce();
        Seen after = look(before.id, before.told);
        if (before.stored)
            waitFor([&] {
                after = look(before.id, before.told);
                return after.pushed;
            });
        EXPECT_EQ(after.stored, before.stored) << "the store changed after the attempt";
        EXPECT_EQ(after.pushed, after.stored) << "store and service differ once the change was pushed";
        if (!after.stored) {
            EXPECT_FALSE(after.pending) << "a pending record for a change the store does not hold";
        }
    }

    // Triages one new message on a sound disk and waits until its push has
    // been accepted; gives what the triage and its push wrote and synced.
    std::pair<int, int> probe() {
        Seen seen;
        int writes = 0, syncs = 0;
        attempt([] {},
                [&] {
                    waitFor([&] {
                        seen = look(seen.id.isNull() ? lastSeeded_ : seen.id, true);
                        return seen.pushed && !seen.pending;
                    });
                    quiesce();
                    writes = DiskFaults::storeCalls(DiskFaults::Op::Write);
                    syncs = DiskFaults::storeCalls(DiskFaults::Op::Sync);
                });
        EXPECT_TRUE(seen.stored && seen.pushed && !seen.pending)
            << "the triage does not work on a sound disk";
        return {writes, syncs};
    }
};

TEST_P(TriageOnAFailingDisk, TheStoreHoldsTheChangeWithItsPendingRecordOrNeither) {
    // How many writes and syncs one such triage makes, its push included, so
    // that each of them can be failed in turn.
    const auto [writes, syncs] = probe();
    ASSERT_GT(writes, 0);

    struct Case {
        std::string what;
        std::function<void()> arm;
    };
    std::vector<Case> cases = {{"a full disk", [] { DiskFaults::fillStore(); }}};
    for (int nth = 1; nth <= writes; ++nth)
        cases.push_back({"write " + std::to_string(nth) + " of " + std::to_string(writes),
                         [nth] { DiskFaults::failStore(DiskFaults::Op::Write, nth, SQLITE_FULL); }});
    for (int nth = 1; nth <= syncs; ++nth)
        cases.push_back({"sync " + std::to_string(nth) + " of " + std::to_string(syncs),
                         [nth] { DiskFaults::failStore(DiskFaults::Op::Sync, nth, SQLITE_IOERR_FSYNC); }});
    bool sawFailure = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = attempt(c.arm);
        sawFailure = sawFailure || !seen.told;
        expectAgreement(seen);
        expectSettledAfterPush(seen);
    }
    EXPECT_TRUE(sawFailure) << "no fault made the triage fail";
}

INSTANTIATE_TEST_SUITE_P(Engine, TriageOnAFailingDisk, ::testing::ValuesIn(kTriageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a check of mail ------------------------------------------------------------

TEST_F(EngineDiskFaultTest, ACheckWhoseSaveFailsLeavesTheStoreAsBeforeAndTheNextCheckAppliesIt) {
    seed("Inbox", 1, {});
    service_->withMailbox([](testservice::Mailbox& mailbox) {
        testservice::Message fresh;
        fresh.subject = "Fresh news";
        fresh.received = 1.8e9;
        mailbox.deliver(*mailbox.account(kEmail)->folder("Inbox"), std::move(fresh));
        return 0;
    });
    const auto before = storedMids("Inbox");
    ASSERT_EQ(before.size(), 1u);

    auto check = [&] {
        auto box = std::make_shared<std::optional<std::pair<bool, bool>>>();
        ZPMailFetcher::checkMailForAccount(account_, folder("Inbox"), 25, [box](bool success) {
            *box = std::make_pair(success, dispatch::isMainThread());
        });
        EXPECT_TRUE(waitFor([&] { return box->has_value(); })) << "no callback";
        return box->value_or(std::make_pair(true, false));
    };
    {
        DiskFaultScope scope;
        DiskFaults::fillStore();
        const auto [success, onMain] = check();
        EXPECT_FALSE(success) << "a check the disk refused was reported as done";
        EXPECT_TRUE(onMain);
        quiesce();
        EXPECT_EQ(storedMids("Inbox"), before);
    }
    EXPECT_EQ(folder("Inbox")->messages().size(), 1u) << "the main context shows what was not stored";

    // The disk is back: the next check applies it.
    EXPECT_TRUE(check().first);
    quiesce();
    EXPECT_EQ(storedMids("Inbox"), sortedServiceMids("Inbox"));
    EXPECT_TRUE(waitFor([&] { return folder("Inbox")->messages().size() == 2; }))
        << "the main context does not show the check";
}

// ---- the Outbox -------------------------------------------------------------------

// An unsent message whose removal the disk refused stays in the Outbox,
// where the folder processor still sends it: a later save of the engine's
// context must not take it out after the caller heard the delete failed.
TEST_F(EngineDiskFaultTest, AnOutboxDeleteTheDiskRefusedIsNotStoredByALaterSave) {
    auto context = mainContext();
    auto unsent = ZPMessage::zp_insertNewMessageInManagedObjectContext(context);
    unsent->setMid(std::string("local-1"));
    unsent->setFid(std::string("zp__Outbox"));
    folder("zp__Outbox")->addMessagesObject(unsent);
    ASSERT_TRUE(context->save().ok());
    auto other = seed("Inbox", 1, {}).front();

    Callback deleted;
    {
        DiskFaultScope scope;
        DiskFaults::fillStore();
        ZPMailTriager::deleteOutboxMessages({unsent}, deleted.make());
        ASSERT_TRUE(waitForCallback(deleted));
        EXPECT_FALSE(deleted.success);
    }
    Callback read;
    ZPMailTriager::markMessages({other}, true, read.make());
    ASSERT_TRUE(waitForCallback(read));
    EXPECT_TRUE(read.success);
    quiesce();
    EXPECT_EQ(stored(unsent->objectID(),
                     [](const ZPMessage& m) { return m.folder() ? m.folder()->fid().value_or("") : ""; }),
              "zp__Outbox")
        << "a later save took the message out of the Outbox";
}

// ---- the main context --------------------------------------------------------------

TEST_F(EngineDiskFaultTest, TheMainContextTakesInWhatWasStoredAndNothingElseWhileTheDiskFails) {
    auto messages = seed("Inbox", 2, {});
    auto stored0 = messages[0], starred = messages[1];

    // Stored by the engine while the disk works; the disk fills before the
    // main context has taken the save in.
    Callback read;
    ZPMailTriager::markMessages({stored0}, true, read.make());
    ASSERT_TRUE(waitOffMain(read));
    ASSERT_TRUE(read.success);
    DiskFaultScope scope;
    DiskFaults::fillStore();
    EXPECT_TRUE(runMainUntil([&] { return stored0->isRead() == true; }, std::chrono::seconds(20)))
        << "a stored change did not reach the main context while the disk fails";

    // A change the disk refused never reaches the main context, nor the store
    // by a later save.
    Callback star;
    ZPMailTriager::changeMessagesFlagState({starred}, star.make());
    ASSERT_TRUE(waitForCallback(star));
    EXPECT_FALSE(star.success);
    quiesce();
    EXPECT_NE(starred->flagged(), true) << "the main context shows a change the store refused";

    // The main context's own save fails and keeps its change; with the disk
    // back it goes through, without undoing what it took in.
    account_->setFirstName(std::string("Alex"));
    auto saved = mainContext()->save();
    EXPECT_FALSE(saved.ok()) << "a save the disk refused was reported as done";
    EXPECT_TRUE(mainContext()->hasChanges()) << "the failed save dropped the main context's change";
    DiskFaults::clear();
    ASSERT_TRUE(mainContext()->save().ok());
    Callback later;
    ZPMailTriager::markMessages({starred}, true, later.make());
    ASSERT_TRUE(waitForCallback(later));
    EXPECT_TRUE(later.success);
    quiesce();

    const auto stars =
        stored(starred->objectID(), [](const ZPMessage& m) { return m.flagged().value_or(false); });
    EXPECT_FALSE(stars) << "a later save stored the star the disk refused";
    EXPECT_TRUE(stored(stored0->objectID(), [](const ZPMessage& m) { return m.isRead().value_or(false); }))
        << "the main context's save undid the change it took in";
    EXPECT_EQ(inFreshContext([](const ContextPtr& c) {
                  auto a = ZPAccount::zp_fetchAccountWithEmailAddress(kEmail, c);
                  return a ? a->firstName().value_or("") : std::string();
              }),
              "Alex");
}

}  // namespace
}  // namespace pellam::mailprocessing
