// The device identifier shared by the apps that follow one scheme: 40
// lower-case hexadecimal digits kept in the app's own defaults and, as a
// redundant copy, in one of 100 slots every taking-part app reads. An app
// without a copy of its own adopts the identifier most slots hold, and
// makes a new one only when no slot holds any. An app whose slot record
// carries an opt-out time stamp reports forty zeros.
//
// The slot records and their keys are an interface shared with other apps,
// byte for byte: a record is rewritten only where it holds no identifier,
// never where it carries an opt-out mark, and keys this app does not own
// stay in it.
//
// The first call in the process scans the slots once; every later call,
// from any thread, reads what that call found.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/Types.h"

namespace pellam {
class UserDefaults;
}

namespace pellam::instrumentation {

// The scheme identifier: the slots' name prefix and the errors' domain.
inline constexpr const char* kPoolUDIDScheme = "com.pellam.pooludid";
inline constexpr const char* kPoolUDIDKey = "PoolUDID";
inline constexpr const char* kPoolUDIDBundleIdKey = "PoolUDID_bundleid";
inline constexpr const char* kPoolUDIDCreatedKey = "PoolUDID_createdTS";
inline constexpr const char* kPoolUDIDSlotKey = "PoolUDID_slot";
inline constexpr const char* kPoolUDIDOptOutKey = "PoolUDID_optOutTS";
inline constexpr int kPoolUDIDSlotCount = 100;
inline constexpr const char* kPoolUDIDOptedOutValue = "0000000000000000000000000000000000000000";

enum PoolUDIDErrorCode : long {
    kPoolUDIDSuccess = 0,
    kPoolUDIDOptedOut = 1,
    kPoolUDIDDiscrepancy = 2,
};

// Where the slot records live. A slot that does not exist reads as none; one
// that exists but holds no readable record reads as an empty record.
class PoolUDIDSlotStore {
  public:
    virtual ~PoolUDIDSlotStore() = default;
    virtual std::optional<KeyedArchive> read(int slot) = 0;
    virtual Result<void> write(int slot, const KeyedArchive& record) = 0;
};

// One file per slot, "slot.N" in `folder`, holding the record's keyed
// archive JSON; each write replaces the file atomically, so a reader never
// sees half a record.
class PoolUDIDFileSlotStore : public PoolUDIDSlotStore {
  public:
    explicit PoolUDIDFileSlotStore(std::filesystem::path folder);
    // "PoolUDID" under the application home.
    static std::filesystem::path defaultFolder();

    std::optional<KeyedArchive> read(int slot) override;
    Result<void> write(int slot, const KeyedArchive& record) override;

  private:
    std::filesystem::path pathFor(int slot) const;
    const std::filesystem::path folder_;
};

// Slots in memory, for tests of the rules above them.
class PoolUDIDMemorySlotStore : public PoolUDIDSlotStore {
  public:
    std::optional<KeyedArchive> read(int slot) override EXCLUDES(mutex_);
    Result<void> write(int slot, const KeyedArchive& record) override EXCLUDES(mutex_);
    // Sets a slot without counting it as a write.
    void put(int slot, KeyedArchive record) EXCLUDES(mutex_);
    std::map<int, KeyedArchive> slots() const EXCLUDES(mutex_);
    // The slots written through write(), in order.
    std::vector<int> writes() const EXCLUDES(mutex_);

  private:
    mutable Mutex mutex_;
    std::map<int, KeyedArchive> slots_ GUARDED_BY(mutex_);
    std::vector<int> writes_ GUARDED_BY(mutex_);
};

class PoolUDID {
  public:
    // `slots` and `defaults` outlive the object.
    PoolUDID(PoolUDIDSlotStore& slots, UserDefaults& defaults, std::string bundleIdentifier);
    PoolUDID(const PoolUDID&) = delete;
    PoolUDID& operator=(const PoolUDID&) = delete;

    // The application's: its slot files, its standard defaults and bundle id.
    static PoolUDID& shared();

    std::string value();
    // `error`, when given, always receives the outcome, code 0 included.
    std::string valueWithError(Error* error);

    // A new identifier: the MD5 of a fresh unique text and 8 hexadecimal
    // digits of a random 32-bit number.
    static std::string _getPoolUDID();
    // "<scheme>.slot.<n>".
    static std::string slotName(int slot);

  private:
    void firstCall();

    PoolUDIDSlotStore& slots_;
    UserDefaults& defaults_;
    const std::string bundleIdentifier_;
    // Written once by firstCall under `first_`, read-only after.
    std::once_flag first_;
    std::string cached_;
    Error firstError_;
};

}  // namespace pellam::instrumentation
