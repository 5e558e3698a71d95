// A scratch pad of objects over the store. A main-queue context belongs to
// the main thread; a private-queue context is used only inside `perform` and
// `performAndWait`. `performAndWait` runs the block on the caller's thread
// once it holds the context (after the blocks queued before it), is
// re-entrant, and needs no worker thread, so a bounded pool cannot deadlock
// on it.
//
// Each record has at most one object per context. Changes stay in the
// context until `save` writes them all in one transaction; then a did-save
// notification (kContextDidSaveNotification, object: the context, userInfo:
// ContextDidSaveInfo) is posted on the saving thread, which other contexts
// merge with `mergeChangesFromContextDidSave`. Observers of a context hear
// kContextObjectsDidChangeNotification (userInfo: ObjectsDidChangeInfo)
// after `processPendingChanges`, a save, a merge, a rollback or a reset.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/dispatch/Mutex.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Types.h"
#include "platform/store/Coordinator.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

namespace pellam::store {

inline constexpr const char* kContextDidSaveNotification = "PellamContextDidSaveNotification";
inline constexpr const char* kContextObjectsDidChangeNotification =
    "PellamContextObjectsDidChangeNotification";

// The keys (attributes, and to-ones by their names) each updated object
// changed, where known; an updated object without an entry may have changed
// any of them.
using ChangedKeys = std::unordered_map<ObjectID, std::vector<std::string>>;

struct ContextDidSaveInfo {
    const Coordinator* store = nullptr;  // merges apply only to contexts of the same store
    std::vector<ObjectID> inserted, updated, deleted;
    ChangedKeys updatedKeys;
};

struct ObjectsDidChangeInfo {
    std::vector<ObjectID> inserted, updated, deleted;
    bool invalidatedAll = false;  // the context was reset
    ChangedKeys updatedKeys;
};

enum class ConcurrencyType { MainQueue, PrivateQueue };

struct StoredToOne;
struct RelationshipAccess;
struct EntityLayout;
struct FetchPlan;
struct FetchCandidate;
struct SaveSet;

class Context : public std::enable_shared_from_this<Context> {
  public:
    static std::shared_ptr<Context> create(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator,
                                           std::string name = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    const std::shared_ptr<Coordinator>& coordinator() const { return coordinator_; }
    const std::string& name() const { return name_; }

    // Queues the block; it runs after the blocks queued before it.
    void perform(std::function<void()> block);
    void performAndWait(const std::function<void()>& block);
    // Whether the calling code runs inside this context now: in one of its
    // perform blocks, or, for a main-queue context, on the main thread.
    bool isInside() const;
    // Stops the process, naming the context, the operation and the calling
    // thread, when the calling code is not inside this context: a graph used
    // from two threads at once corrupts itself silently, so a debug build
    // makes the first such use fail at once. A release build (NDEBUG)
    // compiles the check to nothing.
    void checkInside(const char* operation) const;

    // ---- objects -------------------------------------------------------
    Result<ObjectPtr> insert(const std::string& entityName);
    // Applies the delete rules at once: a cascade deletes the related
    // objects, a nullify detaches them.
    void deleteObject(const ObjectPtr& object);
    // The object for the identifier, loaded on first use; null for a null
    // identifier or one of another store.
    ObjectPtr objectWithID(const ObjectID& id);
    // Null when the record does not exist (any more), or is deleted here.
    ObjectPtr existingObjectWithID(const ObjectID& id);

    Result<FetchResult> execute(const FetchRequest& request);
    Result<std::vector<ObjectPtr>> fetch(FetchRequest request);
    Result<std::vector<ObjectID>> fetchObjectIDs(FetchRequest request);
    Result<std::size_t> count(FetchRequest request);
    // The identifiers in the request's order, with each one's values of the
    // sort descriptors in `values`: what a live list keeps of the rows it
    // has not shown yet.
    Result<FetchResult> fetchObjectIDsWithSortValues(FetchRequest request);
    // The objects for the identifiers; those not loaded yet load together,
    // in one read, the first time any of them is touched.
    std::vector<ObjectPtr> objectsInOneBatch(const std::vector<ObjectID>& ids);

    bool hasChanges() const { return !changed_.empty(); }
    std::vector<ObjectPtr> insertedObjects() const;
    std::vector<ObjectPtr> updatedObjects() const;
    std::vector<ObjectPtr> deletedObjects() const;
    std::vector<ObjectPtr> registeredObjects();

    Result<void> save();
    // Forgets every unsaved change.
    void rollback();
    // mergeChanges: reload from the store and keep this context's changes;
    // otherwise drop the changes and reload on the next access.
    void refreshObject(const ObjectPtr& object, bool mergeChanges);
    // Forgets every object; the objects handed out become invalid.
    void reset();
    void processPendingChanges();
    // Processes the pending changes of every main-queue context alive, as
    // the main loop does at the end of each turn; on the main thread.
    static void processPendingChangesOfMainQueueContexts();
    void mergeChangesFromContextDidSave(const Notification& didSave);

  private:
    friend class ManagedObject;
    struct Row {
        std::int64_t pk;
        std::vector<Value> values;
    };
    struct MemberKey {
        const StoredToOne* rel;
        std::int64_t owner;
        bool operator==(const MemberKey& o) const { return rel == o.rel && owner == o.owner; }
    };
    struct MemberKeyHash {
        std::size_t operator()(const MemberKey& k) const {
            return std::hash<const void*>()(k.rel) ^ std::hash<std::int64_t>()(k.owner) * 31;
        }
    };
    struct Waiter;
    struct Item {
        std::function<void()> block;
        Waiter* waiter = nullptr;
    };

    Context(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator, std::string name);

    // Logs what was used where, then aborts. `object`: the object used, if any.
    [[noreturn]] void confinementViolated(const char* operation, const ObjectID* object) const;

    // running blocks
    void scheduleDrainLocked() REQUIRES(execMutex_);
    void drain();
    void releaseLocked() REQUIRES(execMutex_);
    bool helpsWithQueuedBlocks() const;

    // the object graph
    ObjectPtr registered(const ObjectID& id) const;
    ObjectPtr makeObject(const EntityLayout& layout, const ObjectID& id);
    ObjectPtr objectFor(const EntityLayout& layout, std::int64_t pk);  // registered or a new fault
    void fireFault(ManagedObject& object);
    Result<std::vector<Row>> loadRows(const EntityLayout& layout, const std::vector<std::int64_t>& pks);
    void applyRow(ManagedObject& object, std::vector<Value> values, bool keepChanges);
    void invalidate(ManagedObject& object);
    void markChanged(ManagedObject& object);
    void setSlot(ManagedObject& object, std::size_t slot, Value v);
    void reindexMember(ManagedObject& object, std::size_t storedIndex);
    void clearChangeState(ManagedObject& object);
    void pin(const ObjectPtr& object);

    std::vector<ObjectID> memberIDs(const ManagedObject& owner, const RelationshipAccess& access);
    std::vector<ObjectPtr> members(const ManagedObject& owner, const RelationshipAccess& access);
    Result<void> setStoredToOne(ManagedObject& child, std::size_t storedIndex, const ManagedObject* target);
    Result<void> checkTarget(const ManagedObject& target, const EntityLayout* expected) const;
    void noteOwnerChanged(const StoredToOne& rel, const Value& owner);
    void deleteWithRules(ManagedObject& object);

    // saving, step by step
    SaveSet collectSaveSet() const;
    Result<void> writeSaveSet(const SaveSet& set);
    Result<void> writeRows(Connection& writer, const SaveSet& set);
    static Result<void> writeInserts(Connection& writer, const std::vector<ObjectPtr>& inserted);
    static Result<void> writeUpdates(Connection& writer, const std::vector<ObjectPtr>& updated);
    static Result<void> writeDeletes(Connection& writer, const std::vector<ObjectPtr>& deleted);
    Result<void> writeKeyMaxima(Connection& writer, const std::vector<ObjectPtr>& inserted);
    void settleSaved(const SaveSet& set);

    // fetching, step by step
    Result<FetchResult> executeLocked(const FetchRequest& request, bool withSortValues = false);
    Result<void> planFetch(FetchPlan& plan) const;
    void collectPending(FetchPlan& plan) const;
    Result<FetchResult> countStored(const FetchPlan& plan) const;
    Result<std::vector<FetchCandidate>> readStoredRows(const FetchPlan& plan) const;
    Result<void> addPendingCandidates(const FetchPlan& plan, std::vector<FetchCandidate>& candidates) const;
    FetchResult makeFetchResult(const FetchPlan& plan, std::vector<FetchCandidate> candidates);
    std::vector<ObjectPtr> objectsFor(const FetchPlan& plan, std::vector<FetchCandidate> candidates);

    const ConcurrencyType type_;
    const std::shared_ptr<Coordinator> coordinator_;
    const std::string name_;
    NotificationCenter& center_;

    // perform / performAndWait
    mutable Mutex execMutex_;
    std::condition_variable execCv_;
    std::deque<Item> queue_ GUARDED_BY(execMutex_);
    bool busy_ GUARDED_BY(execMutex_) = false;
    bool drainScheduled_ GUARDED_BY(execMutex_) = false;
    std::atomic<std::thread::id> insideThread_{};

    // The graph: touched only by whoever holds the context.
    std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>> registry_;
    std::size_t sweepAt_ = 1024;
    std::unordered_map<ObjectID, ObjectPtr> changed_;  // inserted, updated or deleted
    std::unordered_map<MemberKey, std::unordered_set<ManagedObject*>, MemberKeyHash> pendingMembers_;
    std::uint64_t generation_ = 1;  // moves whenever any relationship may have changed
    std::unordered_set<ObjectID> unprocessedInserted_, unprocessedUpdated_, unprocessedDeleted_;
    std::vector<ObjectPtr> pins_;  // keeps objects alive while a predicate walks through them
};

inline void Context::checkInside([[maybe_unused]] const char* operation) const {
#ifndef NDEBUG
    if (!isInside()) confinementViolated(operation, nullptr);
#endif
}

}  // namespace pellam::store
