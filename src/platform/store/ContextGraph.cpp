// The object graph of a context: the registry of objects, inserts, faults
// and how they load, changes to values, relationships kept in step with their
// inverses, and deletes with their rules.
#include <algorithm>
#include <optional>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/ContextInternal.h"
#include "platform/store/Layout.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

namespace pellam::store {

namespace {

// The most placeholders one statement gets when rows are loaded by key.
constexpr std::size_t kKeysPerStatement = 500;

// Three keys give "?,?,?"; zero gives an empty string.
std::string placeholders(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
}

// The keys (and positions, for an ordered relationship) of the records whose
// stored to-one points at the owner; nothing when they cannot be read
// (logged).
std::optional<std::vector<std::pair<std::int64_t, Value>>> readStoredMembers(Coordinator& coordinator,
                                                                             const EntityLayout& holder,
                                                                             const StoredToOne& s,
                                                                             const ObjectID& owner,
                                                                             const std::string& relName) {
    // The position column is selected and sorted by only for an ordered relationship. Otherwise
    // each pair carries NoValue and the rows come in whatever order the store yields.
    const std::string sql = "SELECT " + quoteIdentifier(kPrimaryKeyColumn) +
                            (s.orderSlot ? ", " + quoteIdentifier(holder.slots[*s.orderSlot].column) : "") +
                            " FROM " + holder.table + " WHERE " +
                            quoteIdentifier(holder.slots[s.fkSlot].column) + " = ?" +
                            (s.orderSlot ? " ORDER BY " + quoteIdentifier(holder.slots[*s.orderSlot].column) +
                                               ", " + quoteIdentifier(kPrimaryKeyColumn)
                                         : "");
    auto reader = coordinator.reader();
    if (!reader) {
        LOG_ERROR("reading {}.{} failed: {}", owner.description(), relName, reader.error().description);
        return std::nullopt;
    }
    auto st = (*reader)->prepare(sql);
    if (!st) {
        LOG_ERROR("reading {}.{} failed: {}", owner.description(), relName, st.error().description);
        return std::nullopt;
    }
    st->bind(1, owner.primaryKey());
    std::vector<std::pair<std::int64_t, Value>> stored;
    for (;;) {
        auto more = st->step();
        if (!more || !*more) break;
        stored.emplace_back(st->columnInt(0),
                            s.orderSlot ? st->column(1, AttributeType::Integer) : Value(NoValue{}));
    }
    return stored;
}

}  // namespace

// ==== objects ===============================================================

ObjectPtr Context::registered(const ObjectID& id) const {
    // The registry holds weak pointers, so an entry whose object has died counts as absent and
    // gives null, just like a missing one.
    auto it = registry_.find(id);
    if (it == registry_.end()) return nullptr;
    return it->second.lock();
}

// Creates a fresh object and enters it in the registry, replacing what stood under that id.
// Callers first make sure that no live object has the id, as objectFor does, or two objects would
// stand for one row.
ObjectPtr Context::makeObject(const EntityLayout& layout, const ObjectID& id) {
    ObjectPtr o = makeRegisteredClass(*layout.desc);
    o->weakCtx_ = weak_from_this();
    o->ctx_.store(this, std::memory_order_release);
    o->id_ = id;
    o->layout_ = &layout;
    // One entry for each stored to-one; 0 means the object is not listed in pendingMembers_ for
    // it.
    o->indexedOwner_.assign(layout.storedToOnes.size(), 0);
    // Entries of dead objects are swept out only when the registry reaches a threshold, which is
    // then set to twice what survived but at least 1024. 3000 survivors put the next sweep at 6000
    // entries, 10 survivors at 1024, so the cost stays spread over many insertions.
    if (registry_.size() >= sweepAt_) {
        for (auto it = registry_.begin(); it != registry_.end();)
            it = it->second.expired() ? registry_.erase(it) : std::next(it);
        sweepAt_ = std::max<std::size_t>(1024, registry_.size() * 2);
    }
    registry_[id] = o;
    return o;
}

// Gives the one live object for a key, or a new one without reading the store. Whether the row
// exists shows only when the object is loaded.
ObjectPtr Context::objectFor(const EntityLayout& layout, std::int64_t pk) {
    ObjectID id(layout.desc, pk);
    if (auto o = registered(id)) return o;
    return makeObject(layout, id);
}

// Adds a strong reference, since the registry alone would let the object die. It lasts until pins_
// is cleared, which happens at the end of a fetch.
void Context::pin(const ObjectPtr& object) {
    pins_.push_back(object);
}

Result<ObjectPtr> Context::insert(const std::string& entityName) {
    checkInside("insert");
    const EntityLayout* layout = coordinator_->layout(entityName);
    if (!layout) {
        LOG_ERROR("insert of an unknown entity \"{}\"", entityName);
        return storeError(kErrorUnknownEntity, "no entity \"" + entityName + "\"");
    }
    // The key is reserved now, before anything is stored, so the object has its id from the start
    // and others can refer to it.
    ObjectPtr o = makeObject(*layout, coordinator_->reserveObjectID(*layout));
    o->state_ = ManagedObject::State::Loaded;
    o->inserted_ = true;
    o->values_.resize(layout->slots.size());
    for (std::size_t i = 0; i < layout->slots.size(); ++i)
        if (layout->slots[i].attribute) o->values_[i] = layout->slots[i].attribute->defaultValue;
    // changed_ holds a strong reference, so an unsaved insert survives even if the caller drops
    // the returned pointer.
    changed_[o->id_] = o;
    unprocessedInserted_.insert(o->id_);
    // Runs last, when the object has its defaults and is recorded as changed, so that it can set
    // values like any other code.
    o->awakeFromInsert();
    return o;
}

// Does not look in the store, so a non-null result does not prove that a row exists;
// existingObjectWithID loads the object to find out. Null comes back for a null id or an entity
// without a layout.
ObjectPtr Context::objectWithID(const ObjectID& id) {
    checkInside("objectWithID");
    if (id.isNull()) return nullptr;
    const EntityLayout* layout = coordinator_->layout(id.entity());
    if (!layout) return nullptr;
    return objectFor(*layout, id.primaryKey());
}

ObjectPtr Context::existingObjectWithID(const ObjectID& id) {
    checkInside("existingObjectWithID");
    ObjectPtr o = objectWithID(id);
    if (!o || o->deleted_) return nullptr;
    o->ensureLoaded();
    // Loading leaves the object Gone when its row is missing and a fault when reading failed, so
    // both give null here.
    return o->state_ == ManagedObject::State::Loaded ? o : nullptr;
}

// Reads the rows in groups of kKeysPerStatement: 1200 keys take three statements with 500, 500 and
// 200 placeholders. Rows come in no promised order and a key without a row is simply absent, so
// callers must match by pk.
Result<std::vector<Context::Row>> Context::loadRows(const EntityLayout& layout,
                                                    const std::vector<std::int64_t>& pks) {
    std::vector<Row> rows;
    auto reader = coordinator_->reader();
    if (!reader) return reader.error();
    for (std::size_t from = 0; from < pks.size(); from += kKeysPerStatement) {
        std::size_t n = std::min(kKeysPerStatement, pks.size() - from);
        std::string sql = "SELECT " + layout.selectList + " FROM " + layout.table + " t0 WHERE t0." +
                          quoteIdentifier(kPrimaryKeyColumn) +
                          (n == 1 ? " = ?" : " IN (" + placeholders(n) + ")");
        auto st = (*reader)->prepare(sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), pks[from + i]);
        for (;;) {
            auto more = st->step();
            if (!more) return more.error();
            if (!*more) break;
            Row r{st->columnInt(0), {}};
            r.values.reserve(layout.slots.size());
            for (std::size_t s = 0; s < layout.slots.size(); ++s)
                r.values.push_back(st->column(static_cast<int>(s + 1), layout.slots[s].type));
            rows.push_back(std::move(r));
        }
    }
    return rows;
}

// Loads the object together with the faults that share its batch. Batch mates that have died, were
// loaded meanwhile or belong to another context are left out. On return an object of the group is
// Loaded, Gone when its row is missing, or still a fault when the read failed.
void Context::fireFault(ManagedObject& object) {
    std::vector<ObjectPtr> group;
    if (object.batch_) {
        for (auto& w : object.batch_->objects)
            if (auto o = w.lock(); o && o->state_ == ManagedObject::State::Fault && o->context() == this)
                group.push_back(std::move(o));
        object.batch_.reset();
    }
    // Without a batch the object is loaded alone.
    if (group.empty()) group.push_back(object.shared_from_this());
    std::vector<std::int64_t> pks;
    for (auto& o : group) pks.push_back(o->id_.primaryKey());
    // The group is looked up with this one object's layout, so a batch has to hold objects of a
    // single entity.
    auto rows = loadRows(*object.layout_, pks);
    if (!rows) {
        LOG_ERROR("loading {} failed: {}", object.id_.description(), rows.error().description);
        return;  // stays a fault; a later access tries again
    }
    std::unordered_map<std::int64_t, Row*> byPk;
    // Points into rows, which must not grow or move while the map is in use.
    for (auto& r : *rows) byPk[r.pk] = &r;
    for (auto& o : group) {
        o->batch_.reset();
        auto it = byPk.find(o->id_.primaryKey());
        if (it == byPk.end()) {
            o->state_ = ManagedObject::State::Gone;
            LOG_DEBUG("{} no longer exists in the store", o->id_.description());
            continue;
        }
        applyRow(*o, std::move(it->second->values), true);
    }
}

// Puts a row from the store into an object. A fault or an object without changes takes the values
// whole; with keepChanges a changed object is merged slot by slot; without it the changes are
// thrown away first.
void Context::applyRow(ManagedObject& o, std::vector<Value> values, bool keepChanges) {
    // An inserted object has no stored row yet, so its values are the only ones there are.
    if (o.inserted_) return;
    bool wasFault = o.state_ != ManagedObject::State::Loaded;
    o.state_ = ManagedObject::State::Loaded;
    if (!keepChanges || o.dirtyCount_ == 0 || wasFault) {
        if (!wasFault && o.dirtyCount_ && !keepChanges) clearChangeState(o);
        o.values_ = std::move(values);
        return;
    }
    // In-memory changes win property by property; the stored values become
    // the new reference for what changed.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Example for a slot stored as 5 and changed to 7: if the row now says 7, the change has
        // become the stored value and the slot is clean again; if it says 6, the object keeps 7
        // and its original becomes 6.
        if (!o.dirty_[i]) {
            o.values_[i] = std::move(values[i]);
        } else if (o.values_[i] == values[i]) {
            o.dirty_[i] = false;
            --o.dirtyCount_;
            o.originals_[i] = NoValue{};
        } else {
            o.originals_[i] = std::move(values[i]);
        }
    }
    // Must run while dirty_ is still filled, since reindexMember asks whether the foreign key is
    // dirty. A key that just became clean takes the object out of pendingMembers_, because the
    // stored rows now account for it.
    for (std::size_t s = 0; s < o.layout_->storedToOnes.size(); ++s) reindexMember(o, s);
    if (o.dirtyCount_ == 0) {
        o.dirty_.clear();
        o.originals_.clear();
        // A deleted object stays in changed_ even with no dirty slot, as the delete itself is
        // still unsaved.
        if (!o.deleted_) changed_.erase(o.id_);
    }
}

// Forgets what changed but leaves values_ as they are. It also takes the object out of
// pendingMembers_, which holds raw pointers, so that the index does not point at an object that
// may soon be gone.
void Context::clearChangeState(ManagedObject& o) {
    o.dirty_.clear();
    o.originals_.clear();
    o.dirtyCount_ = 0;
    for (std::size_t s = 0; s < o.indexedOwner_.size(); ++s) {
        if (o.indexedOwner_[s]) {
            auto it = pendingMembers_.find(MemberKey{&o.layout_->storedToOnes[s], o.indexedOwner_[s]});
            if (it != pendingMembers_.end()) {
                it->second.erase(&o);
                if (it->second.empty()) pendingMembers_.erase(it);
            }
            o.indexedOwner_[s] = 0;
        }
    }
}

// Cuts the object off from the context for good. The caller must hold its own reference, since the
// one dropped from changed_ may be the last. The new generation makes cached member lists be
// rebuilt without it.
void Context::invalidate(ManagedObject& o) {
    clearChangeState(o);
    changed_.erase(o.id_);
    registry_.erase(o.id_);
    o.state_ = ManagedObject::State::Gone;
    o.values_.clear();
    o.batch_.reset();
    o.memberCache_.clear();
    o.ctx_.store(nullptr, std::memory_order_release);
    ++generation_;
}

void Context::markChanged(ManagedObject& o) {
    // The strong reference in changed_ keeps a changed object alive until it is no longer changed,
    // even when nobody else holds it.
    auto [it, added] = changed_.try_emplace(o.id_);
    if (added) it->second = o.shared_from_this();
    // An insert already reported and changed again before the save is an
    // update to those who heard of the insert.
    if (!o.deleted_ && !(o.inserted_ && unprocessedInserted_.count(o.id_))) unprocessedUpdated_.insert(o.id_);
}

// The path by which relationship changes and deletes write a value. The object must be loaded,
// because values_ is read by slot at once. The caller must also hold a reference, since the last
// step may drop the one in changed_ and then still uses the object. Setting an equal value does
// nothing.
void Context::setSlot(ManagedObject& o, std::size_t slot, Value v) {
    if (o.values_[slot] == v) return;
    const Slot& s = o.layout_->slots[slot];
    if (!o.inserted_) {
        // The change arrays are made on the first change, so an object that was only read does not
        // carry them. Inserted objects skip them, having no stored value to compare with.
        if (o.dirty_.empty()) {
            o.dirty_.assign(o.values_.size(), false);
            o.originals_.assign(o.values_.size(), NoValue{});
        }
        // Only the first change saves the original, so it stays the stored value however often the
        // slot is set. Stored 5, then 7, then 9 keeps 5 as the original and dirtyCount_ at 1;
        // going back to 5 brings the count to 0.
        if (!o.dirty_[slot]) {
            o.dirty_[slot] = true;
            ++o.dirtyCount_;
            o.originals_[slot] = std::move(o.values_[slot]);
            o.values_[slot] = std::move(v);
        } else {
            o.values_[slot] = std::move(v);
            if (o.values_[slot] == o.originals_[slot]) {
                // Back to the stored value: nothing to write for this slot.
                o.dirty_[slot] = false;
                --o.dirtyCount_;
                o.originals_[slot] = NoValue{};
            }
        }
    } else {
        o.values_[slot] = std::move(v);
    }
    if (s.kind != Slot::Kind::Attribute) {
        // A slot that is not a plain attribute can change who belongs to an owner or in what
        // order, so the cached member lists become stale.
        ++generation_;
        for (std::size_t i = 0; i < o.layout_->storedToOnes.size(); ++i)
            if (o.layout_->storedToOnes[i].fkSlot == slot) reindexMember(o, i);
    }
    if (o.inserted_ || o.deleted_ || o.dirtyCount_ > 0) {
        markChanged(o);
    } else {
        // No change is left to save, but those who heard of the earlier value must still hear that
        // it went back.
        changed_.erase(o.id_);
        unprocessedUpdated_.insert(o.id_);
    }
}

// Keeps pendingMembers_ in step with one foreign key: a live, loaded object with an unsaved key is
// listed under the owner it names, otherwise under none. Call it after the value, the dirty flag
// or deleted_ has changed. Moving from owner 3 to owner 8 erases it under 3 and inserts it under
// 8.
void Context::reindexMember(ManagedObject& o, std::size_t storedIndex) {
    const StoredToOne& s = o.layout_->storedToOnes[storedIndex];
    std::int64_t owner = 0;
    if (!o.deleted_ && o.slotDirty(s.fkSlot) && o.state_ == ManagedObject::State::Loaded)
        if (auto* pk = std::get_if<std::int64_t>(&o.values_[s.fkSlot])) owner = *pk;
    std::int64_t& current = o.indexedOwner_[storedIndex];
    if (current == owner) return;
    if (current) {
        auto it = pendingMembers_.find(MemberKey{&s, current});
        if (it != pendingMembers_.end()) {
            it->second.erase(&o);
            // Empty sets are removed so that the index does not grow with owners that no longer
            // have unsaved members.
            if (it->second.empty()) pendingMembers_.erase(it);
        }
    }
    if (owner) pendingMembers_[MemberKey{&s, owner}].insert(&o);
    current = owner;
}

// ==== relationships =========================================================

std::vector<ObjectID> Context::memberIDs(const ManagedObject& owner, const RelationshipAccess& access) {
    ManagedObject::CachedMembers* found = nullptr;
    for (auto& [rel, c] : owner.memberCache_)
        if (rel == access.rel) found = &c;
    if (!found) found = &owner.memberCache_.emplace_back(access.rel, ManagedObject::CachedMembers{}).second;
    auto& cache = *found;
    // A list is good as long as generation_ has not moved since it was built, so a change that
    // affects membership has to raise it.
    if (cache.generation == generation_) return cache.ids;
    const EntityLayout& holder = *access.holder;
    const StoredToOne& s = holder.storedToOnes[access.storedIndex];
    struct Member {
        ObjectID id;
        Value order;
    };
    std::vector<Member> out;
    // No stored row can point at an owner that was never saved, so only unsaved members count.
    if (!owner.inserted_) {
        auto stored = readStoredMembers(*coordinator_, holder, s, owner.id_, access.rel->name);
        // Returns before the cache is stamped, so the next call reads again instead of keeping an
        // empty list.
        if (!stored) return {};
        for (auto& [pk, order] : *stored) {
            ObjectID id(holder.desc, pk);
            if (auto o = registered(id)) {
                if (o->deleted_) continue;
                // A changed key is left out even if it still names this owner; the pending part
                // below adds it, and taking it here too would list it twice.
                if (o->state_ == ManagedObject::State::Loaded && o->slotDirty(s.fkSlot))
                    continue;  // counted below
                if (s.orderSlot && o->state_ == ManagedObject::State::Loaded && o->slotDirty(*s.orderSlot))
                    order = o->values_[*s.orderSlot];
            }
            out.push_back(Member{id, std::move(order)});
        }
    }
    auto it = pendingMembers_.find(MemberKey{&s, owner.id_.primaryKey()});
    if (it != pendingMembers_.end()) {
        std::vector<ManagedObject*> pending(it->second.begin(), it->second.end());
        // The pending members are kept by pointer, so they are put in key order to give the same
        // result on each run.
        std::sort(pending.begin(), pending.end(),
                  [](auto* a, auto* b) { return a->id_.primaryKey() < b->id_.primaryKey(); });
        for (ManagedObject* o : pending)
            if (!o->deleted_)
                out.push_back(Member{o->id_, s.orderSlot ? o->values_[*s.orderSlot] : Value(NoValue{})});
    }
    if (s.orderSlot)
        std::stable_sort(out.begin(), out.end(), [](const Member& a, const Member& b) {
            // Members without a position (written by hand) go last.
            bool an = !hasValue(a.order), bn = !hasValue(b.order);
            // Example: a has a position and b has none, so an is false and bn true, and a goes
            // first. Two members without a position compare as equal, and the stable sort keeps
            // the order they had.
            if (an != bn) return bn;
            return compareInStoreOrder(a.order, b.order) < 0;
        });
    cache.generation = generation_;
    cache.ids.clear();
    for (auto& m : out) cache.ids.push_back(m.id);
    return cache.ids;
}

// Gives the members as objects, in the order of memberIDs and without loading them. Faults that
// already wait in another batch stay there; the rest share a new one.
std::vector<ObjectPtr> Context::members(const ManagedObject& owner, const RelationshipAccess& access) {
    std::vector<ObjectPtr> out;
    std::shared_ptr<FaultBatch> batch;
    for (const auto& id : memberIDs(owner, access)) {
        ObjectPtr o = objectFor(*access.holder, id.primaryKey());
        if (o->state_ == ManagedObject::State::Fault && !o->batch_) {
            // Members are usually read together: their rows load in one go.
            if (!batch) batch = std::make_shared<FaultBatch>();
            batch->objects.push_back(o);
            o->batch_ = batch;
        }
        out.push_back(std::move(o));
    }
    return out;
}

// The context is checked first, since an object of another context must not be linked whatever its
// type. The layout has to be the very one expected, compared by pointer.
Result<void> Context::checkTarget(const ManagedObject& target, const EntityLayout* expected) const {
    if (target.context() != this)
        return storeError(kErrorWrongContext, target.id_.description() + " belongs to another context");
    if (target.layout_ != expected)
        return storeError(kErrorWrongType, target.id_.description() + " is not a " + expected->desc->name);
    if (target.deleted_ || target.state_ == ManagedObject::State::Gone)
        return storeError(kErrorInvalidObject, target.id_.description() + " is deleted");
    return {};
}

// Works from the key alone, so the owner need not be loaded or even have an object in memory. An
// empty foreign key names no owner and is ignored.
void Context::noteOwnerChanged(const StoredToOne& rel, const Value& owner) {
    if (auto* pk = std::get_if<std::int64_t>(&owner))
        unprocessedUpdated_.insert(ObjectID(rel.target->desc, *pk));
}

// Changes the side of a relationship that is stored, the child's foreign key, and brings the rest
// into line: a one-to-one partner is released, a position is given and the owners are reported. A
// null target clears the link. Pointing at the current target again returns early and keeps the
// position.
Result<void> Context::setStoredToOne(ManagedObject& child, std::size_t storedIndex,
                                     const ManagedObject* target) {
    child.ensureLoaded();
    if (child.state_ != ManagedObject::State::Loaded || child.deleted_)
        return storeError(kErrorInvalidObject, child.id_.description() + " is no longer valid");
    const StoredToOne& s = child.layout_->storedToOnes[storedIndex];
    Value wanted = target ? Value(target->id_.primaryKey()) : Value(NoValue{});
    Value current = child.values_[s.fkSlot];
    if (current == wanted) return {};
    RelationshipAccess inverse =
        target ? target->layout_->relationships.at(s.inverse->name) : RelationshipAccess{};
    if (target && s.oneToOne) {
        // One-to-one: the target's former partner lets go of it.
        for (const auto& other : memberIDs(*target, inverse))
            if (other != child.id_)
                if (auto o = objectWithID(other)) {
                    o->ensureLoaded();
                    if (o->state_ == ManagedObject::State::Loaded && !o->deleted_)
                        setSlot(*o, s.fkSlot, NoValue{});
                }
    }
    Value order = NoValue{};
    if (target && s.orderSlot) {
        // Appended after the current last member.
        std::int64_t next = 0;
        // Members at positions 0, 1 and 4 give 5, since gaps are not filled; the first member gets
        // 0. Members without a position are passed over, and the child itself does not count.
        for (const auto& id : memberIDs(*target, inverse)) {
            if (id == child.id_) continue;
            if (auto m = objectWithID(id)) {
                m->ensureLoaded();
                if (m->state_ == ManagedObject::State::Loaded)
                    if (auto* p = std::get_if<std::int64_t>(&m->values_[*s.orderSlot]))
                        next = std::max(next, *p + 1);
            }
        }
        order = next;
    }
    // The foreign key lives in the child, so no slot of an owner changes; the old and the new
    // owner are reported as updated because their collections did.
    if (s.inverse->toMany) {
        noteOwnerChanged(s, current);
        noteOwnerChanged(s, wanted);
    }
    setSlot(child, s.fkSlot, std::move(wanted));
    // With no target the position is cleared together with the key.
    if (s.orderSlot) setSlot(child, *s.orderSlot, std::move(order));
    return {};
}

// ==== delete ================================================================

void Context::deleteObject(const ObjectPtr& object) {
    checkInside("deleteObject");
    if (!object || object->context() != this || object->deleted_) return;
    object->ensureLoaded();
    if (object->state_ != ManagedObject::State::Loaded) return;
    deleteWithRules(*object);
}

// Deletes a loaded object and follows each relationship. Where this object holds the key, only
// Cascade acts, on the target. Where others hold it, they are deleted with Cascade or have their
// key and position cleared. Cascades recurse depth first, so an object met again in a cycle is
// already marked and passed over.
void Context::deleteWithRules(ManagedObject& o) {
    // invalidate drops the reference in changed_, which may be the last one, while o is still used
    // after it.
    ObjectPtr keep = o.shared_from_this();
    o.deleted_ = true;  // first, so cycles of cascades end
    const EntityLayout& layout = *o.layout_;
    for (const auto& [name, access] : layout.relationships) {
        const DeleteRule rule = access.rel->deleteRule;
        if (access.kind == RelationshipAccess::Kind::StoredToOne) {
            const StoredToOne& s = layout.storedToOnes[access.storedIndex];
            // The former owner loses a member without any slot of its own changing, so it has to
            // be reported here.
            if (s.inverse->toMany) noteOwnerChanged(s, o.values_[s.fkSlot]);
            if (rule == DeleteRule::Cascade)
                if (auto* pk = std::get_if<std::int64_t>(&o.values_[s.fkSlot]))
                    if (auto t = objectFor(*s.target, *pk)) {
                        t->ensureLoaded();
                        if (t->state_ == ManagedObject::State::Loaded && !t->deleted_) deleteWithRules(*t);
                    }
            continue;
        }
        o.deleted_ = false;  // members are read as the live object sees them
        auto related = members(o, access);
        o.deleted_ = true;
        const StoredToOne& s = access.holder->storedToOnes[access.storedIndex];
        for (const auto& r : related) {
            r->ensureLoaded();
            // A member may have been deleted by an earlier step of this same loop, or its row may
            // be gone.
            if (r->state_ != ManagedObject::State::Loaded || r->deleted_) continue;
            if (rule == DeleteRule::Cascade) {
                deleteWithRules(*r);
            } else {
                setSlot(*r, s.fkSlot, NoValue{});
                if (s.orderSlot) setSlot(*r, *s.orderSlot, NoValue{});
            }
        }
    }
    // With deleted_ set, reindexMember finds no owner and takes the object out of pendingMembers_.
    for (std::size_t s = 0; s < layout.storedToOnes.size(); ++s) reindexMember(o, s);
    ++generation_;
    if (o.inserted_) {
        // Never stored: it simply goes away; those who heard of the insert
        // hear of the delete.
        if (!unprocessedInserted_.erase(o.id_)) unprocessedDeleted_.insert(o.id_);
        unprocessedUpdated_.erase(o.id_);
        invalidate(o);
        o.deleted_ = true;
        return;
    }
    unprocessedUpdated_.erase(o.id_);
    unprocessedDeleted_.insert(o.id_);
    // Stays in changed_ so that the delete can be saved; the update notice is dropped, since a
    // delete replaces it.
    changed_[o.id_] = keep;
}

// ==== what the context holds ================================================

std::vector<ObjectPtr> Context::insertedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [id, o] : changed_)
        if (o->inserted_) out.push_back(o);
    return out;
}

std::vector<ObjectPtr> Context::updatedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [id, o] : changed_)
        if (o->isUpdated()) out.push_back(o);
    return out;
}

// Holds only objects that have a stored row, because deleting an unsaved insert removes it from
// changed_.
std::vector<ObjectPtr> Context::deletedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [id, o] : changed_)
        if (o->deleted_) out.push_back(o);
    return out;
}

// Returns strong references, faults included, so the objects live at least as long as the list.
// Entries whose object has died are skipped but not removed; makeObject sweeps those.
std::vector<ObjectPtr> Context::registeredObjects() {
    std::vector<ObjectPtr> out;
    for (auto& [id, w] : registry_)
        if (auto o = w.lock()) out.push_back(std::move(o));
    return out;
}

}  // namespace pellam::store
