/*
 * Serves attribute and relationship access by name for a record held in value slots, and keeps a
 * table of factories that decides which class an entity's objects get. A read resolves the name
 * through the layout, loads the record if it is still a fault, and answers from its slots or
 * through the context. A write checks key, validity and type or target first, then hands the
 * change to the context; nothing here writes a slot directly. Each relationship comes down to one
 * key column on one side, so changing a to-many means changing the key of the objects in it.
 */
#include "platform/store/ManagedObject.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "platform/foundation/Log.h"
#include "platform/store/Context.h"
#include "platform/store/Layout.h"
#include "platform/store/Sql.h"

namespace pellam::store {

namespace {

// Function-local statics, here and in factories(), are built on first use, so a registration made
// during static initialization of another source file finds them ready.
std::shared_mutex& factoriesMutex() {
    static std::shared_mutex m;
    return m;
}
// Keyed by the address of the description: a lookup with an equal copy of an EntityDesc finds
// nothing.
std::unordered_map<const EntityDesc*, ObjectFactory>& factories() {
    static std::unordered_map<const EntityDesc*, ObjectFactory> f;
    return f;
}

const char* typeName(AttributeType t) {
    switch (t) {
        case AttributeType::String:
            return "text";
        case AttributeType::Integer:
            return "integer";
        case AttributeType::UInt64:
            return "unsigned integer";
        case AttributeType::Double:
            return "double";
        case AttributeType::Boolean:
            return "boolean";
        case AttributeType::Binary:
            return "binary";
    }
    return "?";
}

// The value converted to the attribute's type, or nothing when the meaning
// would change.
std::optional<Value> coerce(Value v, AttributeType type) {
    // No value fits every attribute type, which is how an attribute is cleared.
    if (!hasValue(v)) return v;
    switch (type) {
        case AttributeType::String:
            if (std::holds_alternative<std::string>(v)) return v;
            return std::nullopt;
        case AttributeType::Binary:
            if (std::holds_alternative<Bytes>(v)) return v;
            return std::nullopt;
        case AttributeType::Boolean:
            if (auto* b = std::get_if<bool>(&v)) return *b;
            if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
            if (auto* u = std::get_if<std::uint64_t>(&v)) return *u != 0;
            if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
            return std::nullopt;
        case AttributeType::Integer:
            if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
            if (auto* b = std::get_if<bool>(&v)) return std::int64_t{*b ? 1 : 0};
            if (auto* u = std::get_if<std::uint64_t>(&v)) {
                // The upper half of the unsigned range has no signed counterpart:
                // 9223372036854775807 passes, 9223372036854775808 is refused instead of turning
                // negative.
                if (*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return std::nullopt;
                return static_cast<std::int64_t>(*u);
            }
            if (auto* d = std::get_if<double>(&v)) {
                // Only whole numbers pass: 3.0 becomes 3, 3.5 is refused, and so are infinities
                // and NaN. The bound of 9.0e18 lies a little below 2^63 (about 9.22e18), so the
                // cast below cannot overflow, which would be undefined behaviour.
                if (!std::isfinite(*d) || std::trunc(*d) != *d || std::fabs(*d) > 9.0e18) return std::nullopt;
                return static_cast<std::int64_t>(*d);
            }
            return std::nullopt;
        case AttributeType::UInt64:
            if (auto* u = std::get_if<std::uint64_t>(&v)) return *u;
            if (auto* b = std::get_if<bool>(&v)) return std::uint64_t{*b ? 1u : 0u};
            if (auto* i = std::get_if<std::int64_t>(&v)) {
                if (*i < 0) return std::nullopt;
                return static_cast<std::uint64_t>(*i);
            }
            if (auto* d = std::get_if<double>(&v)) {
                // As for Integer, with zero as the lower bound; 1.8e19 lies below 2^64 (about
                // 1.845e19), which keeps the cast defined.
                if (!std::isfinite(*d) || *d < 0 || std::trunc(*d) != *d || *d > 1.8e19) return std::nullopt;
                return static_cast<std::uint64_t>(*d);
            }
            return std::nullopt;
        case AttributeType::Double:
            if (auto* d = std::get_if<double>(&v)) return *d;
            if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
            if (auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
            if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
            return std::nullopt;
    }
    return std::nullopt;
}

// Takes the value only when it holds exactly T and converts nothing, so a value of another type
// looks the same to the caller as no value.
template <typename T>
std::optional<T> as(const Value& v) {
    if (auto* p = std::get_if<T>(&v)) return *p;
    return std::nullopt;
}

template <typename T>
Value toValue(std::optional<T> v) {
    if (!v) return NoValue{};
    return Value(std::move(*v));
}

}  // namespace

// A second registration for the same entity replaces the first; objects already made keep their
// class.
void registerObjectClass(const EntityDesc& entity, ObjectFactory factory) {
    std::unique_lock lock(factoriesMutex());
    factories()[&entity] = std::move(factory);
}

std::shared_ptr<ManagedObject> makeRegisteredClass(const EntityDesc& entity) {
    {
        // The factory runs while the shared lock is held. Several threads may therefore be in the
        // same factory at once, and a factory must not call registerObjectClass, which would wait
        // for the lock its own thread holds.
        std::shared_lock lock(factoriesMutex());
        auto it = factories().find(&entity);
        if (it != factories().end()) return it->second();
    }
    return std::make_shared<ManagedObject>();
}

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

// The raw pointer tells whether the object still belongs to a context; the weak one supplies
// ownership. The answer is also null when the last owner of the context is already gone, so
// callers test it even for an object that looks attached.
std::shared_ptr<Context> ManagedObject::managedObjectContext() const {
    if (!context()) return nullptr;
    return weakCtx_.lock();
}

// Needs an identifier that names an entity: the pointer is dereferenced without a test.
const EntityDesc& ManagedObject::entity() const {
    return *id_.entity();
}

// Inserted, updated and deleted exclude each other here: a new object with edited attributes
// counts as inserted only, whatever its dirty count.
bool ManagedObject::isUpdated() const {
    return !inserted_ && !deleted_ && dirtyCount_ > 0;
}

bool ManagedObject::isFault() const {
    return state_ == State::Fault;
}

bool ManagedObject::isValid() const {
    checkInside("isValid");
    if (!context() || deleted_) return false;
    // Whether the record still exists is known only after loading, so asking a fault for its
    // validity can fire it.
    ensureLoaded();
    return state_ != State::Gone;
}

// Reached through checkInside, in builds without NDEBUG. An object without a context has nothing
// to be confined to and passes. The text reported reads like: setValue "title".
void ManagedObject::checkInsideContext(const char* operation, const std::string* key) const {
    Context* c = context();
    if (!c || c->isInside()) return;
    std::string what = operation;
    if (key) what += " \"" + *key + "\"";
    c->confinementViolated(what.c_str(), &id_);
}

// Loading leaves the object the same to its caller, hence the const_cast. Without a context the
// state stays Fault, and a load may find the record gone, so callers look at state_ again
// afterwards instead of assuming Loaded.
void ManagedObject::ensureLoaded() const {
    if (state_ != State::Fault) return;
    if (Context* c = context()) c->fireFault(const_cast<ManagedObject&>(*this));
}

// Walks the slots in layout order and turns dirty ones back into names. For an inserted object
// slotDirty is true for every slot, so all its attributes and stored to-ones are listed.
std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    if (!layout_) return out;
    std::vector<bool> seen(layout_->slots.size());
    for (std::size_t i = 0; i < layout_->slots.size(); ++i) {
        if (!slotDirty(i) || state_ == State::Fault) continue;
        const Slot& s = layout_->slots[i];
        if (s.kind == Slot::Kind::Attribute) {
            out.push_back(s.column);
        } else {
            // A to-one can own two slots, its key and its position, but is reported once. With the
            // key in slot 3 and the position in slot 4, both dirty, slot 3 marks seen[3] and slot
            // 4 finds it set. A change of position alone still reports the relationship.
            for (const auto& st : layout_->storedToOnes)
                if ((st.fkSlot == i || st.orderSlot == i) && !seen[st.fkSlot]) {
                    seen[st.fkSlot] = true;
                    out.push_back(st.rel->name);
                }
        }
    }
    return out;
}

Result<std::size_t> ManagedObject::attributeSlot(const std::string& key) const {
    if (!layout_) return storeError(kErrorInvalidObject, "object without entity");
    auto it = layout_->attributeSlots.find(key);
    if (it == layout_->attributeSlots.end()) {
        LOG_WARN("{} has no attribute \"{}\"", id_.entityName(), key);
        return storeError(kErrorUnknownKey, id_.entityName() + " has no attribute \"" + key + "\"");
    }
    return it->second;
}

Value ManagedObject::value(const std::string& key) const {
    checkInside("value", &key);
    auto slot = attributeSlot(key);
    // The key is checked before loading, so an unknown name costs no fetch. A detached object
    // answers no value even if its slots are still filled.
    if (!slot || !context()) return NoValue{};
    ensureLoaded();
    if (state_ != State::Loaded) return NoValue{};
    return values_[*slot];
}

Result<void> ManagedObject::setValue(const std::string& key, Value v) {
    checkInside("setValue", &key);
    auto slot = attributeSlot(key);
    if (!slot) return slot.error();
    Context* c = context();
    if (!c || deleted_) {
        LOG_WARN("change of {} on {} refused: the object is no longer valid", key, id_.description());
        return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    }
    AttributeType type = layout_->slots[*slot].type;
    // Conversion comes before loading, so a value of the wrong kind is refused without firing the
    // fault.
    auto converted = coerce(std::move(v), type);
    if (!converted) {
        LOG_WARN("{}.{} is {}; a value of another kind is refused", id_.entityName(), key, typeName(type));
        return storeError(kErrorWrongType,
                          id_.entityName() + "." + key + " takes a " + typeName(type) + " value");
    }
    // The slots must hold the stored values before one of them is changed, and only the load shows
    // that the record is gone.
    ensureLoaded();
    if (state_ == State::Gone)
        return storeError(kErrorInvalidObject, id_.description() + " no longer exists");
    c->setSlot(*this, *slot, std::move(*converted));
    return {};
}

std::optional<std::string> ManagedObject::stringValue(const std::string& key) const {
    return as<std::string>(value(key));
}
std::optional<bool> ManagedObject::boolValue(const std::string& key) const {
    return as<bool>(value(key));
}
// Reads without conversion although setValue converts: setInteger with 5 on a Boolean attribute
// passes on true, and integerValue on that attribute then answers nothing while boolValue answers
// true.
std::optional<std::int64_t> ManagedObject::integerValue(const std::string& key) const {
    return as<std::int64_t>(value(key));
}
std::optional<std::uint64_t> ManagedObject::uint64Value(const std::string& key) const {
    return as<std::uint64_t>(value(key));
}
std::optional<double> ManagedObject::doubleValue(const std::string& key) const {
    return as<double>(value(key));
}
std::optional<Bytes> ManagedObject::dataValue(const std::string& key) const {
    return as<Bytes>(value(key));
}

Result<void> ManagedObject::setString(const std::string& key, std::optional<std::string> v) {
    return setValue(key, toValue(std::move(v)));
}
Result<void> ManagedObject::setBool(const std::string& key, std::optional<bool> v) {
    return setValue(key, toValue(v));
}
Result<void> ManagedObject::setInteger(const std::string& key, std::optional<std::int64_t> v) {
    return setValue(key, toValue(v));
}
Result<void> ManagedObject::setUInt64(const std::string& key, std::optional<std::uint64_t> v) {
    return setValue(key, toValue(v));
}
Result<void> ManagedObject::setDouble(const std::string& key, std::optional<double> v) {
    return setValue(key, toValue(v));
}
Result<void> ManagedObject::setData(const std::string& key, std::optional<Bytes> v) {
    return setValue(key, toValue(std::move(v)));
}

// ---- relationships ------------------------------------------------------

namespace {
// Null means either no layout or an unknown name; only the latter is logged. The pointer refers
// into the layout's own map, so it is valid as long as the layout is.
const RelationshipAccess* findRelationship(const EntityLayout* layout, const ObjectID& id,
                                           const std::string& key) {
    if (!layout) return nullptr;
    auto it = layout->relationships.find(key);
    if (it == layout->relationships.end()) {
        LOG_WARN("{} has no relationship \"{}\"", id.entityName(), key);
        return nullptr;
    }
    return &it->second;
}
Error noRelationship(const ObjectID& id, const std::string& key, const char* kind) {
    return storeError(kErrorUnknownKey,
                      id.entityName() + " has no " + kind + " relationship \"" + key + "\"");
}
}  // namespace

ObjectPtr ManagedObject::toOne(const std::string& key) const {
    checkInside("toOne", &key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    Context* c = context();
    if (!a || !c || a->kind == RelationshipAccess::Kind::ToMany) return nullptr;
    ensureLoaded();
    if (state_ != State::Loaded) return nullptr;
    if (a->kind == RelationshipAccess::Kind::StoredToOne) {
        const StoredToOne& s = layout_->stored(*a);
        // An empty key slot holds no integer, so a detached to-one ends here as null.
        auto* pk = std::get_if<std::int64_t>(&values_[s.fkSlot]);
        if (!pk) return nullptr;
        return c->objectFor(*s.target, *pk);
    }
    // The key sits on the other side of the one-to-one, so the context looks for the objects
    // pointing here and the first one is the answer.
    auto m = c->members(*this, *a);
    return m.empty() ? nullptr : m.front();
}

Result<void> ManagedObject::setToOne(const std::string& key, const ObjectPtr& target) {
    checkInside("setToOne", &key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    if (!a || a->kind == RelationshipAccess::Kind::ToMany) return noRelationship(id_, key, "to-one");
    Context* c = context();
    if (!c || deleted_) return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    ensureLoaded();
    if (state_ == State::Gone)
        return storeError(kErrorInvalidObject, id_.description() + " no longer exists");
    // The target is checked before anything changes. Which entity it must be depends on where the
    // key lives: the relationship's target when this object stores the key, the holder when the
    // target itself has to store it.
    if (target)
        if (auto r = c->checkTarget(*target, a->kind == RelationshipAccess::Kind::StoredToOne
                                                 ? layout_->stored(*a).target
                                                 : a->holder);
            !r)
            return r;
    // storedIndex counts within the holder's storedToOnes. Here the holder is this object's own
    // layout; below it is the other side's, which is why the calls there change the other object
    // and pass this one as the value.
    if (a->kind == RelationshipAccess::Kind::StoredToOne)
        return c->setStoredToOne(*this, a->storedIndex, target.get());
    // The other side holds the key: whoever held this object lets go, the
    // new holder points here.
    for (const auto& h : c->members(*this, *a))
        if (h.get() != target.get())
            if (auto r = c->setStoredToOne(*h, a->storedIndex, nullptr); !r) return r;
    if (target) return c->setStoredToOne(*target, a->storedIndex, this);
    return {};
}

std::vector<ObjectPtr> ManagedObject::toMany(const std::string& key) const {
    checkInside("toMany", &key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    Context* c = context();
    if (!a || !c || a->kind != RelationshipAccess::Kind::ToMany) return {};
    ensureLoaded();
    if (state_ != State::Loaded) return {};
    return c->members(*this, *a);
}

// Only the key of the added object changes. As it has room for one owner, adding it here takes it
// from any previous one.
Result<void> ManagedObject::addToMany(const std::string& key, const ObjectPtr& object) {
    checkInside("addToMany", &key);
    if (!object) return storeError(kErrorWrongType, "no object to add to " + key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    if (!a || a->kind != RelationshipAccess::Kind::ToMany) return noRelationship(id_, key, "to-many");
    Context* c = context();
    // isValid also loads this object, so an owner whose record has vanished is refused before any
    // member is pointed at it.
    if (!c || deleted_ || !isValid())
        return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    if (auto r = c->checkTarget(*object, a->holder); !r) return r;
    return c->setStoredToOne(*object, a->storedIndex, this);
}

// Removing null, or an object that is not a member, succeeds and changes nothing.
Result<void> ManagedObject::removeFromMany(const std::string& key, const ObjectPtr& object) {
    checkInside("removeFromMany", &key);
    if (!object) return {};
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    if (!a || a->kind != RelationshipAccess::Kind::ToMany) return noRelationship(id_, key, "to-many");
    Context* c = context();
    if (!c || deleted_ || !isValid())
        return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    // Has to precede the slot access below: fkSlot is an index into the holder's layout and means
    // nothing for an object of another entity.
    if (auto r = c->checkTarget(*object, a->holder); !r) return r;
    const StoredToOne& s = a->holder->storedToOnes[a->storedIndex];
    object->ensureLoaded();
    if (object->state_ != State::Loaded) return {};
    auto* pk = std::get_if<std::int64_t>(&object->values_[s.fkSlot]);
    // Guards members of other owners: if this object has key 5 and the other one points to 7,
    // clearing its key would detach it from 7.
    if (!pk || *pk != id_.primaryKey()) return {};
    return c->setStoredToOne(*object, a->storedIndex, nullptr);
}

// Detaches members that are not in the list, then points each listed object here and, for an
// ordered relationship, numbers them from 0. With members A, B, C and the list C, A: B is
// detached, C gets position 0 and A position 1.
Result<void> ManagedObject::setToMany(const std::string& key, const std::vector<ObjectPtr>& objects) {
    checkInside("setToMany", &key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    if (!a || a->kind != RelationshipAccess::Kind::ToMany) return noRelationship(id_, key, "to-many");
    Context* c = context();
    if (!c || deleted_ || !isValid())
        return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    // All objects are checked before the first change, so a null or unsuitable one leaves the
    // members as they were.
    for (const auto& o : objects) {
        if (!o) return storeError(kErrorWrongType, "a null member for " + key);
        if (auto r = c->checkTarget(*o, a->holder); !r) return r;
    }
    const StoredToOne& s = a->holder->storedToOnes[a->storedIndex];
    // Compares by object address, which serves because a context's members and the caller's
    // objects are the same instances within one context.
    std::unordered_set<const ManagedObject*> keep;
    for (const auto& o : objects) keep.insert(o.get());
    for (const auto& m : c->members(*this, *a))
        if (!keep.count(m.get()))
            if (auto r = c->setStoredToOne(*m, a->storedIndex, nullptr); !r) return r;
    std::int64_t position = 0;
    for (const auto& o : objects) {
        if (auto r = c->setStoredToOne(*o, a->storedIndex, this); !r) return r;
        // Written after the key, so the place in the list is what stands at the end.
        if (s.orderSlot) c->setSlot(*o, *s.orderSlot, position++);
    }
    return {};
}

// Builds the complete new order and lets setToMany renumber it, so positions run from 0 without
// gaps after each insertion.
Result<void> ManagedObject::insertIntoOrdered(const std::string& key, const ObjectPtr& object,
                                              std::size_t index) {
    checkInside("insertIntoOrdered", &key);
    const RelationshipAccess* a = findRelationship(layout_, id_, key);
    if (!a || a->kind != RelationshipAccess::Kind::ToMany || !a->ordered)
        return noRelationship(id_, key, "ordered to-many");
    if (!object) return storeError(kErrorWrongType, "no object to insert into " + key);
    Context* c = context();
    if (!c || deleted_ || !isValid())
        return storeError(kErrorInvalidObject, id_.description() + " is no longer valid");
    if (auto r = c->checkTarget(*object, a->holder); !r) return r;
    std::vector<ObjectPtr> list;
    // An object that is already a member is taken out first, so this also moves it, and the index
    // counts in the list without it. Moving A to index 2 in A, B, C leaves B, C and gives B, C, A.
    for (auto& m : c->members(*this, *a))
        if (m.get() != object.get()) list.push_back(std::move(m));
    // The index is clamped to the list's size: 99 in a list of two appends.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), object);
    return setToMany(key, list);
}

const PredicateSubject* ManagedObject::toOneTarget(const std::string& name) const {
    ObjectPtr p = toOne(name);
    if (!p) return nullptr;
    // The predicate gets a raw pointer while p ends with this function, so the context is asked to
    // pin the object first.
    if (Context* c = context()) c->pin(p);
    return p.get();
}

// Each target is pinned for the same reason as in toOneTarget. A name that is no to-many gives an
// empty list, like a relationship without members.
std::vector<const PredicateSubject*> ManagedObject::toManyTargets(const std::string& name) const {
    std::vector<const PredicateSubject*> out;
    Context* c = context();
    for (const auto& p : toMany(name)) {
        if (c) c->pin(p);
        out.push_back(p.get());
    }
    return out;
}

}  // namespace pellam::store
