// The typed accessors every record class shares: one line per attribute or
// relationship declares the getter and setter (and, for to-many
// relationships, the add/remove mutators) over the store object's values.
//
// Attributes read as std::optional: no value stays different from NO and 0.
// A change the store refuses (a deleted or reset record, say) is logged by
// the store and leaves the record as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/ManagedObject.h"

namespace pellam {

// The record of class T behind a store object, or null when the object is
// missing or of another kind.
template <typename T>
std::shared_ptr<T> recordCast(const store::ObjectPtr& object) {
    return std::dynamic_pointer_cast<T>(object);
}

template <typename T>
std::vector<std::shared_ptr<T>> recordsCast(const std::vector<store::ObjectPtr>& objects) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(objects.size());
    for (const auto& o : objects)
        if (auto r = recordCast<T>(o)) out.push_back(std::move(r));
    return out;
}

template <typename T>
std::vector<store::ObjectPtr> objectsOf(const std::vector<std::shared_ptr<T>>& records) {
    return {records.begin(), records.end()};
}

}  // namespace pellam

#define ZP_ATTRIBUTE(Type, getter, setter, key, read, write)            \
    std::optional<Type> getter() const {                                \
        return ::pellam::store::ManagedObject::read(key);               \
    }                                                                   \
    void setter(std::optional<Type> v) {                                \
        (void)::pellam::store::ManagedObject::write(key, std::move(v)); \
    }

#define ZP_STRING(getter, setter, key) ZP_ATTRIBUTE(std::string, getter, setter, key, stringValue, setString)
#define ZP_BOOL(getter, setter, key) ZP_ATTRIBUTE(bool, getter, setter, key, boolValue, setBool)
#define ZP_INTEGER(getter, setter, key) \
    ZP_ATTRIBUTE(std::int64_t, getter, setter, key, integerValue, setInteger)
#define ZP_UINT64(getter, setter, key) \
    ZP_ATTRIBUTE(std::uint64_t, getter, setter, key, uint64Value, setUInt64)
#define ZP_DOUBLE(getter, setter, key) ZP_ATTRIBUTE(double, getter, setter, key, doubleValue, setDouble)
#define ZP_DATA(getter, setter, key) ZP_ATTRIBUTE(::pellam::Bytes, getter, setter, key, dataValue, setData)

// Relationship accessors are declared in the record headers and defined in
// RecordRelationships.cpp, where every record class is complete.
#define ZP_TO_ONE(Class, getter, setter, key) \
    std::shared_ptr<Class> getter() const;    \
    void setter(const std::shared_ptr<Class>& target);

// The mutators the store generates for a to-many relationship, e.g. for
// "folders": folders(), setFolders, addFoldersObject, removeFoldersObject,
// addFolders, removeFolders.
#define ZP_TO_MANY(Class, getter, Name, key)                            \
    std::vector<std::shared_ptr<Class>> getter() const;                 \
    void set##Name(const std::vector<std::shared_ptr<Class>>& members); \
    void add##Name##Object(const std::shared_ptr<Class>& member);       \
    void remove##Name##Object(const std::shared_ptr<Class>& member);    \
    void add##Name(const std::vector<std::shared_ptr<Class>>& members); \
    void remove##Name(const std::vector<std::shared_ptr<Class>>& members);

// An ordered to-many adds positional insertion to the above.
#define ZP_ORDERED_TO_MANY(Class, getter, Name, key) \
    ZP_TO_MANY(Class, getter, Name, key)             \
    void insertObjectIn##Name##AtIndex(const std::shared_ptr<Class>& member, std::size_t index);

#define ZP_DEFINE_TO_ONE(Owner, Class, getter, setter, key)    \
    std::shared_ptr<Class> Owner::getter() const {             \
        return ::pellam::recordCast<Class>(toOne(key));        \
    }                                                          \
    void Owner::setter(const std::shared_ptr<Class>& target) { \
        (void)setToOne(key, target);                           \
    }

#define ZP_DEFINE_TO_MANY(Owner, Class, getter, Name, key)                         \
    std::vector<std::shared_ptr<Class>> Owner::getter() const {                    \
        return ::pellam::recordsCast<Class>(toMany(key));                          \
    }                                                                              \
    void Owner::set##Name(const std::vector<std::shared_ptr<Class>>& members) {    \
        (void)setToMany(key, ::pellam::objectsOf(members));                        \
    }                                                                              \
    void Owner::add##Name##Object(const std::shared_ptr<Class>& member) {          \
        (void)addToMany(key, member);                                              \
    }                                                                              \
    void Owner::remove##Name##Object(const std::shared_ptr<Class>& member) {       \
        (void)removeFromMany(key, member);                                         \
    }                                                                              \
    void Owner::add##Name(const std::vector<std::shared_ptr<Class>>& members) {    \
        for (const auto& m : members) (void)addToMany(key, m);                     \
    }                                                                              \
    void Owner::remove##Name(const std::vector<std::shared_ptr<Class>>& members) { \
        for (const auto& m : members) (void)removeFromMany(key, m);                \
    }

#define ZP_DEFINE_ORDERED_TO_MANY(Owner, Class, getter, Name, key)                                       \
    ZP_DEFINE_TO_MANY(Owner, Class, getter, Name, key)                                                   \
    void Owner::insertObjectIn##Name##AtIndex(const std::shared_ptr<Class>& member, std::size_t index) { \
        (void)insertIntoOrdered(key, member, index);                                                     \
    }
