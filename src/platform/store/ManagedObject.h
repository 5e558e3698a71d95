// A record as one context sees it. Attributes are read and written by name as
// tri-state values (no value, NO and 0 stay different) or through the typed
// helpers the record classes build on; relationships keep their inverse in
// step: a to-many is the set of objects whose to-one points back, so moving
// an object to another owner takes it out of the old owner's collection, and
// clearing the to-one detaches it without deleting the record.
//
// An object belongs to one context and is used only inside it; its
// identifier may be read on any thread. Once its context is reset, or the
// record is deleted, the object answers no value and refuses changes instead
// of failing hard.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/Types.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"
#include "platform/store/Value.h"

namespace pellam::store {

class Context;
class ManagedObject;
struct EntityLayout;
struct FaultBatch;
using ObjectPtr = std::shared_ptr<ManagedObject>;

class ManagedObject : public PredicateSubject, public std::enable_shared_from_this<ManagedObject> {
  public:
    ManagedObject();
    ~ManagedObject() override;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    // Readable from any thread.
    const ObjectID& objectID() const { return id_; }
    std::shared_ptr<Context> managedObjectContext() const;

    const EntityDesc& entity() const;
    bool isInserted() const { return inserted_; }
    bool isUpdated() const;
    bool isDeleted() const { return deleted_; }
    bool isFault() const;
    bool hasChanges() const { return inserted_ || deleted_ || isUpdated(); }
    // Belongs to a context and its record exists (or waits to be inserted).
    bool isValid() const;
    // Attribute and to-one names changed since the last save.
    std::vector<std::string> changedKeys() const;

    // ---- attributes ----------------------------------------------------
    // No value for an unknown key (logged).
    Value value(const std::string& key) const;
    // A value of another type is converted where the meaning is plain (a
    // number into a boolean is "non-zero", an integral number into a
    // double); a text into a number, a negative number into an unsigned one
    // and the like are refused.
    Result<void> setValue(const std::string& key, Value v);

    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int64_t> integerValue(const std::string& key) const;
    std::optional<std::uint64_t> uint64Value(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<Bytes> dataValue(const std::string& key) const;
    Result<void> setString(const std::string& key, std::optional<std::string> v);
    Result<void> setBool(const std::string& key, std::optional<bool> v);
    Result<void> setInteger(const std::string& key, std::optional<std::int64_t> v);
    Result<void> setUInt64(const std::string& key, std::optional<std::uint64_t> v);
    Result<void> setDouble(const std::string& key, std::optional<double> v);
    Result<void> setData(const std::string& key, std::optional<Bytes> v);

    // ---- relationships -------------------------------------------------
    ObjectPtr toOne(const std::string& key) const;
    // Null detaches (the record stays).
    Result<void> setToOne(const std::string& key, const ObjectPtr& target);
    // An ordered to-many in its order; an unordered one in no particular order.
    std::vector<ObjectPtr> toMany(const std::string& key) const;
    Result<void> addToMany(const std::string& key, const ObjectPtr& object);
    Result<void> removeFromMany(const std::string& key, const ObjectPtr& object);
    // Replaces the members; members left out are detached, not deleted.
    Result<void> setToMany(const std::string& key, const std::vector<ObjectPtr>& objects);
    // Ordered to-many only; an index past the end appends.
    Result<void> insertIntoOrdered(const std::string& key, const ObjectPtr& object, std::size_t index);

    // Called once right after insertion, inside the context.
    virtual void awakeFromInsert() {}

    // ---- how predicates see the object ---------------------------------
    const EntityDesc& entityDesc() const override { return entity(); }
    Value attributeValue(const std::string& name) const override { return value(name); }
    const PredicateSubject* toOneTarget(const std::string& name) const override;
    std::vector<const PredicateSubject*> toManyTargets(const std::string& name) const override;
    // Reserved at insertion, so an unsaved object compares by key as the
    // store compares its row ("folder = %@", "SELF IN %@").
    std::optional<std::int64_t> primaryKey() const override { return id_.primaryKey(); }

  private:
    friend class Context;
    enum class State : std::uint8_t { Fault, Loaded, Gone };

    Context* context() const { return ctx_.load(std::memory_order_acquire); }
    bool slotDirty(std::size_t slot) const { return inserted_ || (!dirty_.empty() && dirty_[slot]); }
    void ensureLoaded() const;
    // The context's confinement check, naming this object and the key used.
    // Inline and empty under NDEBUG, so that a release build pays nothing.
    void checkInside([[maybe_unused]] const char* operation,
                     [[maybe_unused]] const std::string* key = nullptr) const {
#ifndef NDEBUG
        checkInsideContext(operation, key);
#endif
    }
    void checkInsideContext(const char* operation, const std::string* key) const;
    Result<std::size_t> attributeSlot(const std::string& key) const;

    std::atomic<Context*> ctx_{nullptr};
    std::weak_ptr<Context> weakCtx_;
    ObjectID id_;
    const EntityLayout* layout_ = nullptr;

    // Below: touched only inside the owning context.
    State state_ = State::Fault;
    bool inserted_ = false;
    bool deleted_ = false;
    std::vector<Value> values_;     // one per slot of the layout
    std::vector<Value> originals_;  // stored values, kept once a slot changes
    std::vector<bool> dirty_;       // empty while nothing changed
    std::size_t dirtyCount_ = 0;
    std::shared_ptr<FaultBatch> batch_;
    // Per stored to-one: the owner under which the context indexes this
    // object as a pending member (0: none).
    std::vector<std::int64_t> indexedOwner_;
    struct CachedMembers {
        std::uint64_t generation = 0;
        std::vector<ObjectID> ids;
    };
    mutable std::vector<std::pair<const RelationshipDesc*, CachedMembers>> memberCache_;
};

// The class a context makes for an entity's objects (ManagedObject unless a
// record class registered itself).
using ObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;
void registerObjectClass(const EntityDesc& entity, ObjectFactory factory);
template <typename T>
void registerObjectClass(const EntityDesc& entity) {
    registerObjectClass(entity, [] { return std::make_shared<T>(); });
}

}  // namespace pellam::store
