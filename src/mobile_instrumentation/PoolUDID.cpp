#include "mobile_instrumentation/PoolUDID.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <random>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/JSONReader.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"

namespace pellam::instrumentation {

namespace {

constexpr const char* kCachedDescription = "PoolUDID in cache from first call";
constexpr const char* kRetrievedDescription = "PoolUDID succesfully retrieved";
constexpr const char* kDiscrepancyDescription =
    "Found a discrepancy between stored PoolUDID (reliable) and redundant copies; one of the apps on the "
    "device is most likely corrupting the PoolUDID protocol";

// The keys this app writes; any other key of a slot record belongs to
// whoever put it there.
constexpr const char* kOwnKeys[] = {kPoolUDIDKey, kPoolUDIDBundleIdKey, kPoolUDIDCreatedKey,
                                    kPoolUDIDSlotKey};

Error poolError(long code, std::string description) {
    return {kPoolUDIDScheme, code, std::move(description)};
}

std::string dateText(Date date) {
    return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000", fmt::gmtime(std::chrono::system_clock::to_time_t(date)));
}

}  // namespace

// ---- slot stores --------------------------------------------------------------

PoolUDIDFileSlotStore::PoolUDIDFileSlotStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path PoolUDIDFileSlotStore::defaultFolder() {
    return AppHome::folder("PoolUDID");
}

std::filesystem::path PoolUDIDFileSlotStore::pathFor(int slot) const {
    return folder_ / ("slot." + std::to_string(slot));
}

// A slot holds one record of a few keys; a file far larger holds none.
constexpr std::size_t kMaxPoolUDIDSlotBytes = 64 * 1024;

// Another program, a damaged disk or an older build may have written the
// slot: what is not a record within the reader's limits (a value nested
// deeper than can be walked, a file of megabytes) is an empty slot, never a
// reason to fail at every start.
std::optional<KeyedArchive> PoolUDIDFileSlotStore::read(int slot) {
    const auto path = pathFor(slot);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPoolUDIDSlotBytes) return KeyedArchive{};
    auto bytes = readFile(path);
    if (!bytes) return KeyedArchive{};
    auto json =
        readJSON({reinterpret_cast<const char*>(bytes->data()), bytes->size()}, kMaxPoolUDIDSlotBytes);
    if (!json) return KeyedArchive{};
    auto record = KeyedArchive::fromJson(*json);
    return record ? *record : KeyedArchive{};
}

Result<void> PoolUDIDFileSlotStore::write(int slot, const KeyedArchive& record) {
    if (!ensureOwnerOnlyFolder(folder_)) return Error{kPoolUDIDScheme, 0, "The slot folder cannot be made"};
    return writeFileAtomically(pathFor(slot), record.toJson().dump());
}

std::optional<KeyedArchive> PoolUDIDMemorySlotStore::read(int slot) {
    MutexLock lock(mutex_);
    auto it = slots_.find(slot);
    if (it == slots_.end()) return std::nullopt;
    return it->second;
}

Result<void> PoolUDIDMemorySlotStore::write(int slot, const KeyedArchive& record) {
    MutexLock lock(mutex_);
    slots_[slot] = record;
    writes_.push_back(slot);
    return {};
}

void PoolUDIDMemorySlotStore::put(int slot, KeyedArchive record) {
    MutexLock lock(mutex_);
    slots_[slot] = std::move(record);
}

std::map<int, KeyedArchive> PoolUDIDMemorySlotStore::slots() const {
    MutexLock lock(mutex_);
    return slots_;
}

std::vector<int> PoolUDIDMemorySlotStore::writes() const {
    MutexLock lock(mutex_);
    return writes_;
}

// ---- the identifier -------------------------------------------------------------

PoolUDID::PoolUDID(PoolUDIDSlotStore& slots, UserDefaults& defaults, std::string bundleIdentifier)
    : slots_(slots), defaults_(defaults), bundleIdentifier_(std::move(bundleIdentifier)) {}

PoolUDID& PoolUDID::shared() {
    // Never destroyed: the vendor reports may ask while the process exits.
    static auto* store = new PoolUDIDFileSlotStore(PoolUDIDFileSlotStore::defaultFolder());
    static auto* instance = new PoolUDID(*store, UserDefaults::standard(), Bundle::identifier());
    return *instance;
}

std::string PoolUDID::slotName(int slot) {
    return fmt::format("{}.slot.{}", kPoolUDIDScheme, slot);
}

std::string PoolUDID::_getPoolUDID() {
    static thread_local std::mt19937 random{std::random_device{}()};
    const auto number = std::uniform_int_distribution<std::uint32_t>{}(random) % 4294967295u;
    return md5Hex(makeUUID()) + fmt::format("{:08x}", number);
}

std::string PoolUDID::value() {
    return valueWithError(nullptr);
}

std::string PoolUDID::valueWithError(Error* error) {
    // Each vendor send asks from a queue of its own: two first calls at once
    // would both scan and could make and store two different identifiers.
    bool first = false;
    std::call_once(first_, [&] {
        firstCall();
        first = true;
    });
    if (error) *error = first ? firstError_ : poolError(kPoolUDIDSuccess, kCachedDescription);
    return cached_;
}

void PoolUDID::firstCall() {
    std::optional<KeyedArchive> local;
    if (auto stored = defaults_.dictionaryForKey(kPoolUDIDKey)) {
        if (auto record = KeyedArchive::fromJson(*stored))
            local = std::move(*record);
        else
            LOG_WARN("The stored device identifier record is unreadable and is made anew");
    }
    std::optional<std::string> identifier = local ? local->get<std::string>(kPoolUDIDKey) : std::nullopt;
    std::optional<std::string> ownSlot = local ? local->get<std::string>(kPoolUDIDSlotKey) : std::nullopt;

    // The scan: how many slots hold each identifier (and where each was
    // first seen, which settles ties), the first slot free to take, and
    // this app's slot and opt-out mark.
    std::map<std::string, std::pair<int, int>> tally;  // identifier → (count, first slot)
    std::optional<int> available;
    std::optional<KeyedArchive> availableRecord;
    std::optional<Date> optOut;
    for (int slot = 0; slot < kPoolUDIDSlotCount; ++slot) {
        auto record = slots_.read(slot);
        if (!record) {
            if (!available) available = slot;
            continue;
        }
        if (auto id = record->get<std::string>(kPoolUDIDKey)) {
            auto [entry, inserted] = tally.try_emplace(*id, 0, slot);
            ++entry->second.first;
        } else if (!available && !record->contains(kPoolUDIDOptOutKey)) {
            // A record with an opt-out mark is never taken over: whoever
            // reads it next must still find the mark.
            available = slot;
            availableRecord = *record;
        }
        if (record->get<std::string>(kPoolUDIDBundleIdKey) == bundleIdentifier_) {
            ownSlot = slotName(slot);
            optOut = record->get<Date>(kPoolUDIDOptOutKey);
        }
    }

    if (optOut) {
        // Opted out: no identifier is made and nothing is written, so the
        // slot keeps its mark and the next start is opted out as well.
        cached_ = kPoolUDIDOptedOutValue;
        firstError_ =
            poolError(kPoolUDIDOptedOut, fmt::format("Application {} is opted-out from PoolUDID as of {}",
                                                     bundleIdentifier_, dateText(*optOut)));
        return;
    }

    std::optional<std::string> reliable;
    int best = 0, bestSlot = kPoolUDIDSlotCount;
    for (const auto& [id, seen] : tally) {
        if (seen.first > best || (seen.first == best && seen.second < bestSlot)) {
            reliable = id;
            best = seen.first;
            bestSlot = seen.second;
        }
    }

    bool save = false, discrepancy = false;
    if (!identifier) {
        identifier = reliable ? *reliable : _getPoolUDID();
        if (!local) {
            local.emplace();
            local->set(kPoolUDIDBundleIdKey, bundleIdentifier_);
            local->set(kPoolUDIDCreatedKey, std::chrono::system_clock::now());
        }
        // A kept record that lacks the identifier gets it too; saved without
        // it, every start would adopt one anew.
        local->set(kPoolUDIDKey, *identifier);
        save = true;
    } else if (reliable && *reliable != *identifier) {
        discrepancy = true;
    }

    if (available && (!ownSlot || *ownSlot == slotName(*available))) {
        local->set(kPoolUDIDSlotKey, slotName(*available));
        save = true;
        KeyedArchive written = availableRecord.value_or(KeyedArchive{});
        for (const char* key : kOwnKeys)
            if (const ArchiveValue* value = local->find(key)) written.set(key, *value);
        if (auto wrote = slots_.write(*available, written); !wrote)
            LOG_WARN("The device identifier's slot {} is not written: {}", *available,
                     wrote.error().description);
    }
    if (save) defaults_.setDictionary(local->toJson(), kPoolUDIDKey);

    cached_ = *identifier;
    firstError_ = discrepancy ? poolError(kPoolUDIDDiscrepancy, kDiscrepancyDescription)
                              : poolError(kPoolUDIDSuccess, kRetrievedDescription);
}

}  // namespace pellam::instrumentation
