// The engine against the loopback service, in the engine store fixture,
// with the signed-in account and its system folders in the main-queue
// context; helpers to seed records and to wait for callbacks that arrive off
// the main thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DataModel/ContextAccess.h"
#include "DataModel/PellamModel.h"
#include "DataModel/ZPAccount.h"
#include "DataModel/ZPFolder.h"
#include "DataModel/ZPMessage.h"
#include "MailProcessing/ZPClientStateManager.h"
#include "NERIT/ZPNeritEnvironment.h"
#include "platform/dispatch/Dispatch.h"
#include "support/EngineStore.h"

namespace pellam::test {

// One value handed over from any thread.
template <typename T>
class Handoff {
  public:
    // A second put replaces the value, but count_ still grows. Notifying under the lock means a
    // waiter cannot return, and perhaps destroy this object, before notify_all has finished.
    void put(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        ++count_;
        changed_.notify_all();
    }
    // The predicate is checked before sleeping, so a value put before the call returns at once.
    // The value is copied out and stays, so a later wait gives it again; a timeout without a value
    // gives nullopt.
    std::optional<T> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return value_.has_value(); });
        return value_;
    }
    // Shows a callback that fired more than once, which wait cannot: after put(1) and put(2), wait
    // gives 2 and count gives 2.
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> value_;
    int count_ = 0;
};

// A message record to seed; a flag left out stays unset.
struct MessageSeed {
    // Only the mid is required. An empty optional skips a flag on the way to a later one: {"m1",
    // 5, true, {}, true} leaves replied unset and sets flagged.
    MessageSeed(std::string mid, double received = 0, std::optional<bool> retrieved = true,
                std::optional<bool> replied = {}, std::optional<bool> flagged = {},
                std::optional<bool> isRead = {}, std::optional<bool> forwarded = {},
                std::optional<bool> attachment = {})
        : mid(std::move(mid)),
          received(received),
          retrieved(retrieved),
          replied(replied),
          flagged(flagged),
          isRead(isRead),
          forwarded(forwarded),
          attachment(attachment) {}
    std::string mid;
    double received;
    std::optional<bool> retrieved;
    std::optional<bool> replied, flagged, isRead, forwarded, attachment;
};

class EngineServiceTest : public EngineStoreTest {
  protected:
    void SetUp() override {
        EngineStoreTest::SetUp();
        main_ = mainContext();
        ASSERT_TRUE(main_);
        account_ = ZPAccount::zp_insertNewAccountInManagedObjectContext(main_);
        account_->setEmail(std::string(kEmail));
        ASSERT_TRUE(account_->zp_insertKnownSystemFolders().ok());
    }

    // The record goes before its context, and both before the base fixture is torn down, so
    // nothing here still holds on to them by then.
    void TearDown() override {
        account_.reset();
        main_.reset();
        EngineStoreTest::TearDown();
    }

    // A failed ASSERT leaves only this helper: the test is marked failed but carries on after the
    // call.
    void save() { ASSERT_TRUE(main_->save().ok()); }

    std::shared_ptr<ZPFolder> folder(const std::string& fid) { return account_->zp_folderWithID(fid); }

    // The fid doubles as the name. Without an owner the folder goes to account_; nothing is saved
    // here.
    std::shared_ptr<ZPFolder> addFolder(const std::string& fid, std::optional<bool> local,
                                        const std::shared_ptr<ZPAccount>& owner = nullptr) {
        auto f = ZPFolder::zp_insertNewFolderInManagedObjectContext(main_);
        f->setFid(fid);
        f->setName(fid);
        f->setIsLocalFolder(local);
        (owner ? owner : account_)->addFoldersObject(f);
        return f;
    }

    std::shared_ptr<ZPMessage> addMessage(const std::shared_ptr<ZPFolder>& f, const MessageSeed& seed) {
        auto m = ZPMessage::zp_insertNewMessageInManagedObjectContext(main_);
        m->setMid(seed.mid);
        // The folder is recorded twice, as the message's fid here and through addMessagesObject
        // below; both must name the same folder.
        m->setFid(f->fid());
        m->setReceived(seed.received);
        m->setRetrieved(seed.retrieved);
        m->setReplied(seed.replied);
        m->setFlagged(seed.flagged);
        m->setIsRead(seed.isRead);
        m->setForwarded(seed.forwarded);
        m->setAttachment(seed.attachment);
        f->addMessagesObject(m);
        return m;
    }

    // Waits for a processing callback on the main queue; fails the test
    // when none comes. Also says whether it ran on the main thread.
    struct Outcome {
        bool success = false;
        bool onMain = false;
    };
    // The box must be the one given to recorder. The failure added here does not end the test, so
    // the caller has to check for nullopt before reading the outcome.
    std::optional<Outcome> waitForCallback(const std::shared_ptr<std::optional<Outcome>>& box) {
        if (!runMainUntil([&] { return box->has_value(); })) {
            ADD_FAILURE() << "no processing callback";
            return std::nullopt;
        }
        return **box;
    }
    // The callback shares ownership of the box, so one that arrives after the wait has given up
    // still writes to live memory. A second call overwrites the first outcome.
    static std::function<void(bool)> recorder(const std::shared_ptr<std::optional<Outcome>>& box) {
        return [box](bool success) { *box = Outcome{success, dispatch::isMainThread()}; };
    }

    ContextPtr main_;
    std::shared_ptr<ZPAccount> account_;
};

}  // namespace pellam::test
