#include "platform/store/Context.h"

#include <algorithm>
#include <cstring>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Log.h"
#include "platform/store/Layout.h"
#include "platform/store/Schema.h"
#include "platform/store/Sql.h"

namespace pellam::store {

std::shared_ptr<ManagedObject> makeRegisteredClass(const EntityDesc& entity);

// Faults made by one batched fetch load together: touching one loads them all.
struct FaultBatch {
    std::vector<std::weak_ptr<ManagedObject>> objects;
};

struct Context::Waiter {};

namespace {

bool hasSchemaDefault(const Slot& slot) {
    return slot.attribute != nullptr && hasValue(slot.attribute->defaultValue);
}

// The most placeholders one statement gets when rows are loaded by key.
constexpr std::size_t kKeysPerStatement = 500;

// SQLite's order of values: NULL, numbers, text, blobs; text and blobs byte
// by byte. Unsigned values are stored with their signed bits and sort so.
int storageClass(const Value& v) {
    if (!hasValue(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 2;
    if (std::holds_alternative<Bytes>(v)) return 3;
    return 1;
}

bool numeric(const Value& v, std::int64_t& i, double& d) {
    if (auto* b = std::get_if<bool>(&v)) {
        i = *b;
        return true;
    }
    if (auto* n = std::get_if<std::int64_t>(&v)) {
        i = *n;
        return true;
    }
    if (auto* u = std::get_if<std::uint64_t>(&v)) {
        i = static_cast<std::int64_t>(*u);
        return true;
    }
    d = std::get<double>(v);
    return false;
}

int compareValues(const Value& a, const Value& b) {
    int ca = storageClass(a), cb = storageClass(b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    if (ca == 1) {
        std::int64_t ia = 0, ib = 0;
        double da = 0, db = 0;
        bool aInt = numeric(a, ia, da), bInt = numeric(b, ib, db);
        if (aInt && bInt) return ia < ib ? -1 : ia > ib ? 1 : 0;
        long double x = aInt ? static_cast<long double>(ia) : da,
                    y = bInt ? static_cast<long double>(ib) : db;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    auto bytesCompare = [](const void* p, std::size_t n, const void* q, std::size_t m) {
        int c = std::memcmp(p, q, std::min(n, m));
        if (c) return c < 0 ? -1 : 1;
        return n < m ? -1 : n > m ? 1 : 0;
    };
    if (ca == 2) {
        const auto& x = std::get<std::string>(a);
        const auto& y = std::get<std::string>(b);
        return bytesCompare(x.data(), x.size(), y.data(), y.size());
    }
    const auto& x = std::get<Bytes>(a);
    const auto& y = std::get<Bytes>(b);
    return bytesCompare(x.data(), x.size(), y.data(), y.size());
}

std::string placeholders(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
    return s;
}

}  // namespace

// ==== creation and running blocks =========================================

Context::Context(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator, std::string name)
    : type_(type),
      coordinator_(std::move(coordinator)),
      name_(std::move(name)),
      center_(NotificationCenter::defaultCenter()) {}

std::shared_ptr<Context> Context::create(ConcurrencyType type, std::shared_ptr<Coordinator> coordinator,
                                         std::string name) {
    return std::shared_ptr<Context>(new Context(type, std::move(coordinator), std::move(name)));
}

Context::~Context() {
    for (auto& [id, weak] : registry_)
        if (auto o = weak.lock()) o->ctx_.store(nullptr, std::memory_order_release);
}

bool Context::isInside() const {
    if (insideThread_.load() == std::this_thread::get_id()) return true;
    return type_ == ConcurrencyType::MainQueue && dispatch::isMainThread();
}

bool Context::helpsWithQueuedBlocks() const {
    return type_ == ConcurrencyType::PrivateQueue || dispatch::isMainThread();
}

void Context::perform(std::function<void()> block) {
    MutexLock lock(execMutex_);
    queue_.push_back(Item{std::move(block), nullptr});
    scheduleDrainLocked();
    execCv_.notify_all();  // a waiter behind it may run it
}

void Context::scheduleDrainLocked() {
    if (busy_ || drainScheduled_ || queue_.empty() || queue_.front().waiter) return;
    drainScheduled_ = true;
    auto queue = type_ == ConcurrencyType::MainQueue ? dispatch::Queue::main() : dispatch::Queue::global();
    queue->async([self = shared_from_this()] { self->drain(); });
}

void Context::drain() {
    MutexLock lock(execMutex_);
    drainScheduled_ = false;
    while (!busy_ && !queue_.empty() && !queue_.front().waiter) {
        auto block = std::move(queue_.front().block);
        queue_.pop_front();
        busy_ = true;
        insideThread_.store(std::this_thread::get_id());
        lock.unlock();
        block();
        lock.lock();
        releaseLocked();
    }
    scheduleDrainLocked();
}

void Context::releaseLocked() {
    busy_ = false;
    insideThread_.store(std::thread::id());
    execCv_.notify_all();
}

void Context::performAndWait(const std::function<void()>& block) {
    if (insideThread_.load() == std::this_thread::get_id()) {
        block();  // re-entrant: this thread holds the context already
        return;
    }
    if (type_ == ConcurrencyType::MainQueue && !dispatch::isMainThread()) {
        dispatch::Queue::main()->sync([&] { performAndWait(block); });
        return;
    }
    Waiter me;
    MutexLock lock(execMutex_);
    queue_.push_back(Item{nullptr, &me});
    for (;;) {
        if (!busy_ && queue_.front().waiter == &me) break;
        if (!busy_ && !queue_.front().waiter && helpsWithQueuedBlocks()) {
            // Run the blocks queued before us here rather than wait for a
            // worker to come by.
            auto earlier = std::move(queue_.front().block);
            queue_.pop_front();
            busy_ = true;
            insideThread_.store(std::this_thread::get_id());
            lock.unlock();
            earlier();
            lock.lock();
            releaseLocked();
            continue;
        }
        execCv_.wait(lock.native());
    }
    queue_.pop_front();
    busy_ = true;
    insideThread_.store(std::this_thread::get_id());
    lock.unlock();
    struct Release {
        Context* c;
        ~Release() {
            MutexLock l(c->execMutex_);
            c->releaseLocked();
            c->scheduleDrainLocked();
        }
    } release{this};
    block();
}

// ==== objects ===============================================================

ObjectPtr Context::registered(const ObjectID& id) const {
    auto it = registry_.find(id);
    if (it == registry_.end()) return nullptr;
    return it->second.lock();
}

ObjectPtr Context::makeObject(const EntityLayout& layout, const ObjectID& id) {
    ObjectPtr o = makeRegisteredClass(*layout.desc);
    o->weakCtx_ = weak_from_this();
    o->ctx_.store(this, std::memory_order_release);
    o->id_ = id;
    o->layout_ = &layout;
    o->indexedOwner_.assign(layout.storedToOnes.size(), 0);
    if (registry_.size() >= sweepAt_) {
        for (auto it = registry_.begin(); it != registry_.end();)
            it = it->second.expired() ? registry_.erase(it) : std::next(it);
        sweepAt_ = std::max<std::size_t>(1024, registry_.size() * 2);
    }
    registry_[id] = o;
    return o;
}

ObjectPtr Context::objectFor(const EntityLayout& layout, std::int64_t pk) {
    ObjectID id(layout.desc, pk);
    if (auto o = registered(id)) return o;
    return makeObject(layout, id);
}

void Context::pin(const ObjectPtr& object) {
    pins_.push_back(object);
}

Result<ObjectPtr> Context::insert(const std::string& entityName) {
    const EntityLayout* layout = coordinator_->layout(entityName);
    if (!layout) {
        LOG_ERROR("insert of an unknown entity \"{}\"", entityName);
        return storeError(kErrorUnknownEntity, "no entity \"" + entityName + "\"");
    }
    ObjectPtr o = makeObject(*layout, coordinator_->reserveObjectID(*layout));
    o->state_ = ManagedObject::State::Loaded;
    o->inserted_ = true;
    o->values_.resize(layout->slots.size());
    for (std::size_t i = 0; i < layout->slots.size(); ++i)
        if (layout->slots[i].attribute) o->values_[i] = layout->slots[i].attribute->defaultValue;
    changed_[o->id_] = o;
    unprocessedInserted_.insert(o->id_);
    o->awakeFromInsert();
    return o;
}

ObjectPtr Context::objectWithID(const ObjectID& id) {
    if (id.isNull()) return nullptr;
    const EntityLayout* layout = coordinator_->layout(id.entity());
    if (!layout) return nullptr;
    return objectFor(*layout, id.primaryKey());
}

ObjectPtr Context::existingObjectWithID(const ObjectID& id) {
    ObjectPtr o = objectWithID(id);
    if (!o || o->deleted_) return nullptr;
    o->ensureLoaded();
    return o->state_ == ManagedObject::State::Loaded ? o : nullptr;
}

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

void Context::fireFault(ManagedObject& object) {
    std::vector<ObjectPtr> group;
    if (object.batch_) {
        for (auto& w : object.batch_->objects)
            if (auto o = w.lock(); o && o->state_ == ManagedObject::State::Fault && o->context() == this)
                group.push_back(std::move(o));
        object.batch_.reset();
    }
    if (group.empty()) group.push_back(object.shared_from_this());
    std::vector<std::int64_t> pks;
    for (auto& o : group) pks.push_back(o->id_.primaryKey());
    auto rows = loadRows(*object.layout_, pks);
    if (!rows) {
        LOG_ERROR("loading {} failed: {}", object.id_.description(), rows.error().description);
        return;  // stays a fault; a later access tries again
    }
    std::unordered_map<std::int64_t, Row*> byPk;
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

void Context::applyRow(ManagedObject& o, std::vector<Value> values, bool keepChanges) {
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
    for (std::size_t s = 0; s < o.layout_->storedToOnes.size(); ++s) reindexMember(o, s);
    if (o.dirtyCount_ == 0) {
        o.dirty_.clear();
        o.originals_.clear();
        if (!o.deleted_) changed_.erase(o.id_);
    }
}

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
    auto [it, added] = changed_.try_emplace(o.id_);
    if (added) it->second = o.shared_from_this();
    if (!o.inserted_ && !o.deleted_) unprocessedUpdated_.insert(o.id_);
}

void Context::setSlot(ManagedObject& o, std::size_t slot, Value v) {
    if (o.values_[slot] == v) return;
    const Slot& s = o.layout_->slots[slot];
    if (!o.inserted_) {
        if (o.dirty_.empty()) {
            o.dirty_.assign(o.values_.size(), false);
            o.originals_.assign(o.values_.size(), NoValue{});
        }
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
        ++generation_;
        for (std::size_t i = 0; i < o.layout_->storedToOnes.size(); ++i)
            if (o.layout_->storedToOnes[i].fkSlot == slot) reindexMember(o, i);
    }
    if (o.inserted_ || o.deleted_ || o.dirtyCount_ > 0) {
        markChanged(o);
    } else {
        changed_.erase(o.id_);
        unprocessedUpdated_.insert(o.id_);
    }
}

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
    if (cache.generation == generation_) return cache.ids;
    const EntityLayout& holder = *access.holder;
    const StoredToOne& s = holder.storedToOnes[access.storedIndex];
    struct Member {
        ObjectID id;
        Value order;
    };
    std::vector<Member> out;
    if (!owner.inserted_) {
        std::string sql = "SELECT " + quoteIdentifier(kPrimaryKeyColumn) +
                          (s.orderSlot ? ", " + quoteIdentifier(holder.slots[*s.orderSlot].column) : "") +
                          " FROM " + holder.table + " WHERE " +
                          quoteIdentifier(holder.slots[s.fkSlot].column) + " = ?" +
                          (s.orderSlot ? " ORDER BY " + quoteIdentifier(holder.slots[*s.orderSlot].column) +
                                             ", " + quoteIdentifier(kPrimaryKeyColumn)
                                       : "");
        std::vector<std::pair<std::int64_t, Value>> stored;
        {
            auto reader = coordinator_->reader();
            if (!reader) {
                LOG_ERROR("reading {}.{} failed: {}", owner.id_.description(), access.rel->name,
                          reader.error().description);
                return {};
            }
            auto st = (*reader)->prepare(sql);
            if (!st) {
                LOG_ERROR("reading {}.{} failed: {}", owner.id_.description(), access.rel->name,
                          st.error().description);
                return {};
            }
            st->bind(1, owner.id_.primaryKey());
            for (;;) {
                auto more = st->step();
                if (!more || !*more) break;
                stored.emplace_back(st->columnInt(0),
                                    s.orderSlot ? st->column(1, AttributeType::Integer) : Value(NoValue{}));
            }
        }
        for (auto& [pk, order] : stored) {
            ObjectID id(holder.desc, pk);
            if (auto o = registered(id)) {
                if (o->deleted_) continue;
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
            if (an != bn) return bn;
            return compareValues(a.order, b.order) < 0;
        });
    cache.generation = generation_;
    cache.ids.clear();
    for (auto& m : out) cache.ids.push_back(m.id);
    return cache.ids;
}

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

Result<void> Context::checkTarget(const ManagedObject& target, const EntityLayout* expected) const {
    if (target.context() != this)
        return storeError(kErrorWrongContext, target.id_.description() + " belongs to another context");
    if (target.layout_ != expected)
        return storeError(kErrorWrongType, target.id_.description() + " is not a " + expected->desc->name);
    if (target.deleted_ || target.state_ == ManagedObject::State::Gone)
        return storeError(kErrorInvalidObject, target.id_.description() + " is deleted");
    return {};
}

void Context::noteOwnerChanged(const StoredToOne& rel, const Value& owner) {
    if (auto* pk = std::get_if<std::int64_t>(&owner))
        unprocessedUpdated_.insert(ObjectID(rel.target->desc, *pk));
}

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
    if (s.inverse->toMany) {
        noteOwnerChanged(s, current);
        noteOwnerChanged(s, wanted);
    }
    setSlot(child, s.fkSlot, std::move(wanted));
    if (s.orderSlot) setSlot(child, *s.orderSlot, std::move(order));
    return {};
}

// ==== delete ================================================================

void Context::deleteObject(const ObjectPtr& object) {
    if (!object || object->context() != this || object->deleted_) return;
    object->ensureLoaded();
    if (object->state_ != ManagedObject::State::Loaded) return;
    deleteWithRules(*object);
}

void Context::deleteWithRules(ManagedObject& o) {
    ObjectPtr keep = o.shared_from_this();
    o.deleted_ = true;  // first, so cycles of cascades end
    const EntityLayout& layout = *o.layout_;
    for (const auto& [name, access] : layout.relationships) {
        const DeleteRule rule = access.rel->deleteRule;
        if (access.kind == RelationshipAccess::Kind::StoredToOne) {
            const StoredToOne& s = layout.storedToOnes[access.storedIndex];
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
            if (r->state_ != ManagedObject::State::Loaded || r->deleted_) continue;
            if (rule == DeleteRule::Cascade) {
                deleteWithRules(*r);
            } else {
                setSlot(*r, s.fkSlot, NoValue{});
                if (s.orderSlot) setSlot(*r, *s.orderSlot, NoValue{});
            }
        }
    }
    for (std::size_t s = 0; s < layout.storedToOnes.size(); ++s) reindexMember(o, s);
    ++generation_;
    if (o.inserted_) {
        // Never stored: it simply goes away.
        unprocessedInserted_.erase(o.id_);
        invalidate(o);
        o.deleted_ = true;
        return;
    }
    unprocessedUpdated_.erase(o.id_);
    unprocessedDeleted_.insert(o.id_);
    changed_[o.id_] = keep;
}

// ==== fetch =================================================================

Result<std::vector<ObjectPtr>> Context::fetch(FetchRequest request) {
    request.resultType = FetchResultType::Objects;
    auto r = execute(request);
    if (!r) return r.error();
    return std::move(r->objects);
}

Result<std::vector<ObjectID>> Context::fetchObjectIDs(FetchRequest request) {
    request.resultType = FetchResultType::ObjectIDs;
    auto r = execute(request);
    if (!r) return r.error();
    return std::move(r->objectIDs);
}

Result<std::size_t> Context::count(FetchRequest request) {
    request.resultType = FetchResultType::Count;
    auto r = execute(request);
    if (!r) return r.error();
    return r->count;
}

Result<FetchResult> Context::execute(const FetchRequest& request) {
    auto result = executeLocked(request);
    pins_.clear();
    if (!result) LOG_ERROR("fetch of {} failed: {}", request.entityName, result.error().description);
    return result;
}

Result<FetchResult> Context::executeLocked(const FetchRequest& req) {
    const EntityLayout* layout = coordinator_->layout(req.entityName);
    if (!layout) return storeError(kErrorUnknownEntity, "no entity \"" + req.entityName + "\"");
    const Model& model = coordinator_->model();

    std::vector<std::size_t> sortSlots;
    for (const auto& sd : req.sortDescriptors) {
        auto it = layout->attributeSlots.find(sd.key);
        if (it == layout->attributeSlots.end())
            return storeError(kErrorUnknownKey,
                              req.entityName + " has no attribute \"" + sd.key + "\" to sort by");
        sortSlots.push_back(it->second);
    }
    std::vector<std::size_t> propertySlots;
    const bool propertyResults =
        req.resultType == FetchResultType::Dictionaries || req.resultType == FetchResultType::Values;
    if (propertyResults) {
        if (req.propertiesToFetch.empty())
            for (std::size_t i = 0; i < layout->slots.size(); ++i)
                if (layout->slots[i].attribute) propertySlots.push_back(i);
        for (const auto& p : req.propertiesToFetch) {
            auto it = layout->attributeSlots.find(p);
            if (it == layout->attributeSlots.end())
                return storeError(kErrorUnknownKey,
                                  req.entityName + " has no attribute \"" + p + "\" to fetch");
            propertySlots.push_back(it->second);
        }
    }

    SqlWhere where;
    if (req.predicate) {
        auto w = req.predicate->toSql(model, *layout->desc, "t0");
        if (!w) return w.error();
        where = std::move(*w);
    }

    // This context's unsaved objects of the entity answer for themselves.
    std::vector<ObjectPtr> pending;
    std::unordered_set<std::int64_t> pendingKeys;
    if (req.includesPendingChanges)
        for (const auto& [id, o] : changed_)
            if (o->layout_ == layout) {
                pending.push_back(o);
                pendingKeys.insert(id.primaryKey());
            }
    std::sort(pending.begin(), pending.end(), [](const ObjectPtr& a, const ObjectPtr& b) {
        return a->id_.primaryKey() < b->id_.primaryKey();
    });

    const bool fullRows = req.resultType == FetchResultType::Objects && req.fetchBatchSize == 0;
    std::vector<std::size_t> extraSlots = sortSlots;  // columns after Z_PK when rows are not loaded whole
    if (propertyResults) extraSlots.insert(extraSlots.end(), propertySlots.begin(), propertySlots.end());

    std::string select;
    if (req.resultType == FetchResultType::Count && pending.empty()) {
        select = "count(*)";
    } else if (fullRows) {
        select = layout->selectList;
    } else {
        select = "t0." + quoteIdentifier(kPrimaryKeyColumn);
        for (auto s : extraSlots) select += ", t0." + quoteIdentifier(layout->slots[s].column);
    }
    std::string sql = "SELECT " + select + " FROM " + layout->table + " t0";
    if (!where.joins.empty()) sql += " " + where.joins;
    if (!where.where.empty()) sql += " WHERE " + where.where;
    const bool countOnly = req.resultType == FetchResultType::Count && pending.empty();
    if (!countOnly) {
        sql += " ORDER BY ";
        for (std::size_t i = 0; i < sortSlots.size(); ++i)
            sql += "t0." + quoteIdentifier(layout->slots[sortSlots[i]].column) +
                   (req.sortDescriptors[i].ascending ? " ASC, " : " DESC, ");
        sql += "t0." + quoteIdentifier(kPrimaryKeyColumn);
        if (pending.empty()) {
            if (req.fetchLimit || req.fetchOffset)
                sql += " LIMIT " +
                       std::to_string(req.fetchLimit ? static_cast<long long>(req.fetchLimit) : -1LL) +
                       " OFFSET " + std::to_string(req.fetchOffset);
        } else if (req.fetchLimit) {
            // Pending objects leave the stored rows: enough rows to stand in.
            sql += " LIMIT " + std::to_string(req.fetchOffset + req.fetchLimit + pending.size());
        }
    }

    struct Candidate {
        std::int64_t pk;
        std::vector<Value> values;  // full row, or the extra slots
        ManagedObject* pending = nullptr;
    };
    std::vector<Candidate> cands;
    {
        auto reader = coordinator_->reader();
        if (!reader) return reader.error();
        auto st = (*reader)->prepare(sql);
        if (!st) return st.error();
        for (std::size_t i = 0; i < where.bindings.size(); ++i)
            st->bind(static_cast<int>(i + 1), where.bindings[i]);
        if (countOnly) {
            auto row = st->step();
            if (!row) return row.error();
            FetchResult fr;
            fr.count = static_cast<std::size_t>(st->columnInt(0));
            return fr;
        }
        for (;;) {
            auto more = st->step();
            if (!more) return more.error();
            if (!*more) break;
            Candidate c{st->columnInt(0), {}, nullptr};
            if (pendingKeys.count(c.pk)) continue;
            if (fullRows) {
                c.values.reserve(layout->slots.size());
                for (std::size_t s = 0; s < layout->slots.size(); ++s)
                    c.values.push_back(st->column(static_cast<int>(s + 1), layout->slots[s].type));
            } else {
                c.values.reserve(extraSlots.size());
                for (std::size_t s = 0; s < extraSlots.size(); ++s)
                    c.values.push_back(
                        st->column(static_cast<int>(s + 1), layout->slots[extraSlots[s]].type));
            }
            cands.push_back(std::move(c));
        }
    }

    if (!pending.empty()) {
        for (const auto& o : pending) {
            if (o->deleted_ || o->state_ != ManagedObject::State::Loaded) continue;
            if (req.predicate) {
                auto match = req.predicate->evaluate(model, *o);
                if (!match) return match.error();
                if (!*match) continue;
            }
            cands.push_back(Candidate{o->id_.primaryKey(), {}, o.get()});
        }
        auto sortValue = [&](const Candidate& c, std::size_t i) -> const Value& {
            if (c.pending) return c.pending->values_[sortSlots[i]];
            return fullRows ? c.values[sortSlots[i]] : c.values[i];
        };
        std::stable_sort(cands.begin(), cands.end(), [&](const Candidate& a, const Candidate& b) {
            for (std::size_t i = 0; i < sortSlots.size(); ++i) {
                int c = compareValues(sortValue(a, i), sortValue(b, i));
                if (c) return req.sortDescriptors[i].ascending ? c < 0 : c > 0;
            }
            return a.pk < b.pk;
        });
        std::size_t from = std::min(req.fetchOffset, cands.size());
        std::size_t to = req.fetchLimit ? std::min(cands.size(), from + req.fetchLimit) : cands.size();
        cands =
            std::vector<Candidate>(std::make_move_iterator(cands.begin() + static_cast<std::ptrdiff_t>(from)),
                                   std::make_move_iterator(cands.begin() + static_cast<std::ptrdiff_t>(to)));
    }

    FetchResult fr;
    switch (req.resultType) {
        case FetchResultType::Count:
            fr.count = cands.size();
            break;
        case FetchResultType::ObjectIDs:
            for (const auto& c : cands) fr.objectIDs.emplace_back(layout->desc, c.pk);
            break;
        case FetchResultType::Dictionaries:
            for (const auto& c : cands) {
                Dictionary d;
                for (std::size_t i = 0; i < propertySlots.size(); ++i)
                    d[layout->slots[propertySlots[i]].column] =
                        c.pending ? c.pending->values_[propertySlots[i]] : c.values[sortSlots.size() + i];
                fr.dictionaries.push_back(std::move(d));
            }
            break;
        case FetchResultType::Values:
            fr.values.reserve(cands.size());
            for (auto& c : cands) {
                std::vector<Value> row;
                if (c.pending) {
                    row.reserve(propertySlots.size());
                    for (auto slot : propertySlots) row.push_back(c.pending->values_[slot]);
                } else {
                    row = std::move(c.values);
                    row.erase(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(sortSlots.size()));
                }
                fr.values.push_back(std::move(row));
            }
            break;
        case FetchResultType::Objects: {
            std::shared_ptr<FaultBatch> batch;
            std::vector<ObjectPtr> firstBatch;
            for (auto& c : cands) {
                if (c.pending) {
                    fr.objects.push_back(c.pending->shared_from_this());
                    continue;
                }
                ObjectPtr o = objectFor(*layout, c.pk);
                if (fullRows) {
                    // Values come from the store; an object's own changes stay.
                    applyRow(*o, std::move(c.values), true);
                } else if (o->state_ == ManagedObject::State::Fault) {
                    if (!batch || batch->objects.size() >= req.fetchBatchSize)
                        batch = std::make_shared<FaultBatch>();
                    batch->objects.push_back(o);
                    o->batch_ = batch;
                    if (fr.objects.size() < req.fetchBatchSize) firstBatch.push_back(o);
                }
                fr.objects.push_back(std::move(o));
            }
            if (!firstBatch.empty()) firstBatch.front()->ensureLoaded();
            break;
        }
    }
    return fr;
}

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

std::vector<ObjectPtr> Context::deletedObjects() const {
    std::vector<ObjectPtr> out;
    for (const auto& [id, o] : changed_)
        if (o->deleted_) out.push_back(o);
    return out;
}

std::vector<ObjectPtr> Context::registeredObjects() {
    std::vector<ObjectPtr> out;
    for (auto& [id, w] : registry_)
        if (auto o = w.lock()) out.push_back(std::move(o));
    return out;
}

// ==== save, rollback, refresh, reset ===========================================

Result<void> Context::save() {
    processPendingChanges();
    if (changed_.empty()) return {};
    std::vector<ObjectPtr> inserted, updated, deleted;
    for (const auto& [id, o] : changed_) {
        if (o->deleted_)
            deleted.push_back(o);
        else if (o->inserted_)
            inserted.push_back(o);
        else if (o->dirtyCount_)
            updated.push_back(o);
    }
    auto byKey = [](const ObjectPtr& a, const ObjectPtr& b) { return a->id_ < b->id_; };
    std::sort(inserted.begin(), inserted.end(), byKey);
    std::sort(updated.begin(), updated.end(), byKey);
    std::sort(deleted.begin(), deleted.end(), byKey);

    {
        Coordinator::WriteLease w(*coordinator_);
        auto fail = [&](const Error& e) -> Result<void> {
            (void)w->exec("ROLLBACK");
            LOG_ERROR("save failed, nothing was written: {}", e.description);
            return e;
        };
        if (auto r = w->exec("BEGIN IMMEDIATE"); !r) {
            LOG_ERROR("save failed: {}", r.error().description);
            return r;
        }
        std::unordered_map<const EntityLayout*, bool> insertedEntities;
        // Inserts name only the columns that hold a value, and the columns
        // with a schema default (so that a default cleared to no value stays
        // no value); rows of one shape share a statement.
        std::string shape, sql;
        const EntityLayout* shapeLayout = nullptr;
        for (const auto& o : inserted) {
            const EntityLayout& l = *o->layout_;
            insertedEntities[&l] = true;
            std::string next(o->values_.size(), '0');
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (hasValue(o->values_[i]) || hasSchemaDefault(l.slots[i])) next[i] = '1';
            if (&l != shapeLayout || next != shape) {
                shapeLayout = &l;
                shape = std::move(next);
                std::string cols = quoteIdentifier(kPrimaryKeyColumn), marks = "?";
                for (std::size_t i = 0; i < shape.size(); ++i)
                    if (shape[i] == '1') {
                        cols += ", " + quoteIdentifier(l.slots[i].column);
                        marks += ", ?";
                    }
                sql = "INSERT INTO " + l.table + " (" + cols + ") VALUES (" + marks + ")";
            }
            auto st = w->prepare(sql);
            if (!st) return fail(st.error());
            st->bind(1, o->id_.primaryKey());
            int n = 2;
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (shape[i] == '1') st->bind(n++, o->values_[i]);
            if (auto r = st->run(); !r) return fail(r.error());
        }
        for (const auto& o : updated) {
            const EntityLayout& l = *o->layout_;
            std::string sql = "UPDATE " + l.table + " SET ";
            bool first = true;
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (o->dirty_[i]) {
                    sql += (first ? "" : ", ") + quoteIdentifier(l.slots[i].column) + " = ?";
                    first = false;
                }
            sql += " WHERE " + quoteIdentifier(kPrimaryKeyColumn) + " = ?";
            auto st = w->prepare(sql);
            if (!st) return fail(st.error());
            int n = 1;
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (o->dirty_[i]) st->bind(n++, o->values_[i]);
            st->bind(n, o->id_.primaryKey());
            if (auto r = st->run(); !r) return fail(r.error());
            if (sqlite3_changes(w->db()) == 0)
                LOG_WARN("{} was deleted from the store by another context; its changes are dropped",
                         o->id_.description());
        }
        for (const auto& o : deleted) {
            auto st = w->prepare("DELETE FROM " + o->layout_->table + " WHERE " +
                                 quoteIdentifier(kPrimaryKeyColumn) + " = ?");
            if (!st) return fail(st.error());
            st->bind(1, o->id_.primaryKey());
            if (auto r = st->run(); !r) return fail(r.error());
        }
        for (const auto& [l, yes] : insertedEntities) {
            auto st =
                w->prepare(std::string("INSERT INTO ") + quoteIdentifier(kPrimaryKeyTable) +
                           " (\"Z_ENTITY\", \"Z_MAX\") VALUES (?, ?) ON CONFLICT(\"Z_ENTITY\") DO UPDATE SET "
                           "\"Z_MAX\" = max(\"Z_MAX\", excluded.\"Z_MAX\")");
            if (!st) return fail(st.error());
            st->bind(1, l->desc->name);
            st->bind(2, coordinator_->reservedMaximum(*l));
            if (auto r = st->run(); !r) return fail(r.error());
        }
        if (auto r = w->exec("COMMIT"); !r) return fail(r.error());
        coordinator_->didCommit(*w, inserted.size());
    }

    ContextDidSaveInfo saved;
    auto* info = &saved;
    info->store = coordinator_.get();
    pendingMembers_.clear();  // every pending member is stored now
    auto settle = [](ManagedObject& o) {
        o.inserted_ = false;
        o.dirty_.clear();
        o.originals_.clear();
        o.dirtyCount_ = 0;
        std::fill(o.indexedOwner_.begin(), o.indexedOwner_.end(), 0);
    };
    info->inserted.reserve(inserted.size());
    for (const auto& o : inserted) {
        info->inserted.push_back(o->id_);
        settle(*o);
    }
    for (const auto& o : updated) {
        info->updated.push_back(o->id_);
        settle(*o);
    }
    for (const auto& o : deleted) {
        info->deleted.push_back(o->id_);
        invalidate(*o);
    }
    changed_.clear();
    pendingMembers_.clear();
    ++generation_;
    center_.post(kContextDidSaveNotification, this, std::move(saved));
    return {};
}

void Context::rollback() {
    processPendingChanges();
    auto changed = std::move(changed_);
    changed_.clear();
    for (auto& [id, o] : changed) {
        if (o->inserted_) {
            unprocessedDeleted_.insert(id);
            invalidate(*o);
            continue;
        }
        if (!o->dirty_.empty())
            for (std::size_t i = 0; i < o->values_.size(); ++i)
                if (o->dirty_[i]) o->values_[i] = std::move(o->originals_[i]);
        if (o->deleted_) unprocessedInserted_.insert(id);
        o->deleted_ = false;
        clearChangeState(*o);
        unprocessedUpdated_.insert(id);
    }
    pendingMembers_.clear();
    ++generation_;
    processPendingChanges();
}

void Context::refreshObject(const ObjectPtr& object, bool mergeChanges) {
    if (!object || object->context() != this || object->inserted_) return;
    if (!mergeChanges) {
        if (object->dirtyCount_ || object->deleted_) {
            clearChangeState(*object);
            object->deleted_ = false;
            changed_.erase(object->id_);
            unprocessedUpdated_.insert(object->id_);
        }
        object->state_ = ManagedObject::State::Fault;
        object->values_.clear();
        ++generation_;
        return;
    }
    auto rows = loadRows(*object->layout_, {object->id_.primaryKey()});
    if (!rows) {
        LOG_ERROR("refreshing {} failed: {}", object->id_.description(), rows.error().description);
        return;
    }
    if (rows->empty()) {
        unprocessedDeleted_.insert(object->id_);
        invalidate(*object);
        return;
    }
    applyRow(*object, std::move(rows->front().values), true);
    ++generation_;
}

void Context::reset() {
    for (auto& [id, weak] : registry_)
        if (auto o = weak.lock()) {
            o->ctx_.store(nullptr, std::memory_order_release);
            o->state_ = ManagedObject::State::Gone;
            o->values_.clear();
            o->dirty_.clear();
            o->originals_.clear();
            o->dirtyCount_ = 0;
            o->batch_.reset();
            o->memberCache_.clear();
        }
    registry_.clear();
    changed_.clear();
    pendingMembers_.clear();
    unprocessedInserted_.clear();
    unprocessedUpdated_.clear();
    unprocessedDeleted_.clear();
    ++generation_;
    ObjectsDidChangeInfo info;
    info.invalidatedAll = true;
    center_.post(kContextObjectsDidChangeNotification, this, info);
}

void Context::processPendingChanges() {
    if (unprocessedInserted_.empty() && unprocessedUpdated_.empty() && unprocessedDeleted_.empty()) return;
    ObjectsDidChangeInfo info;
    info.inserted.assign(unprocessedInserted_.begin(), unprocessedInserted_.end());
    info.deleted.assign(unprocessedDeleted_.begin(), unprocessedDeleted_.end());
    for (const auto& id : unprocessedUpdated_)
        if (!unprocessedInserted_.count(id) && !unprocessedDeleted_.count(id)) info.updated.push_back(id);
    unprocessedInserted_.clear();
    unprocessedUpdated_.clear();
    unprocessedDeleted_.clear();
    center_.post(kContextObjectsDidChangeNotification, this, info);
}

void Context::mergeChangesFromContextDidSave(const Notification& didSave) {
    const auto* info = std::any_cast<ContextDidSaveInfo>(&didSave.userInfo);
    if (!info || info->store != coordinator_.get() || didSave.object == this) return;
    processPendingChanges();

    ObjectsDidChangeInfo out;
    for (const auto& id : info->deleted) {
        if (auto o = registered(id)) {
            invalidate(*o);
            o->deleted_ = true;
        }
        out.deleted.push_back(id);
    }
    // Registered objects take the saved values, except what this context
    // changed itself; their rows load together, per entity.
    std::unordered_map<const EntityLayout*, std::vector<ObjectPtr>> toRefresh;
    auto collect = [&](const std::vector<ObjectID>& ids) {
        for (const auto& id : ids)
            if (auto o = registered(id); o && !o->inserted_ && o->state_ == ManagedObject::State::Loaded)
                toRefresh[o->layout_].push_back(std::move(o));
    };
    collect(info->updated);
    collect(info->inserted);
    for (auto& [layout, objects] : toRefresh) {
        std::vector<std::int64_t> pks;
        for (const auto& o : objects) pks.push_back(o->id_.primaryKey());
        auto rows = loadRows(*layout, pks);
        if (!rows) {
            LOG_ERROR("merge could not read {}: {}", layout->desc->name, rows.error().description);
            continue;
        }
        std::unordered_map<std::int64_t, Row*> byPk;
        for (auto& r : *rows) byPk[r.pk] = &r;
        for (const auto& o : objects) {
            auto it = byPk.find(o->id_.primaryKey());
            if (it == byPk.end()) {
                invalidate(*o);
                o->deleted_ = true;
                out.deleted.push_back(o->id_);
                continue;
            }
            applyRow(*o, std::move(it->second->values), true);
        }
    }
    out.inserted = info->inserted;
    out.updated = info->updated;
    ++generation_;
    center_.post(kContextObjectsDidChangeNotification, this, out);
}

}  // namespace pellam::store
