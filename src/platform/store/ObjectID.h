// The identity of a stored record: its entity and its primary key. A key is
// reserved when the object is inserted, so an identifier handed out before a
// save stays valid after it. Immutable, so any thread may read, copy, compare
// and hash it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "platform/store/Model.h"

namespace pellam::store {

class ObjectID {
  public:
    ObjectID() = default;  // the null identifier
    ObjectID(const EntityDesc* entity, std::int64_t primaryKey) : entity_(entity), pk_(primaryKey) {}

    bool isNull() const { return entity_ == nullptr; }
    explicit operator bool() const { return !isNull(); }
    const EntityDesc* entity() const { return entity_; }
    const std::string& entityName() const;
    std::int64_t primaryKey() const { return pk_; }

    // "<Message p42>"; unique per record for the life of the store.
    std::string description() const;

    bool operator==(const ObjectID& o) const { return entity_ == o.entity_ && pk_ == o.pk_; }
    bool operator!=(const ObjectID& o) const { return !(*this == o); }
    bool operator<(const ObjectID& o) const;

  private:
    const EntityDesc* entity_ = nullptr;
    std::int64_t pk_ = 0;
};

std::ostream& operator<<(std::ostream& os, const ObjectID& id);

}  // namespace pellam::store

template <>
struct std::hash<pellam::store::ObjectID> {
    std::size_t operator()(const pellam::store::ObjectID& id) const noexcept {
        std::size_t h = std::hash<const void*>()(id.entity());
        return h ^ (std::hash<std::int64_t>()(id.primaryKey()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
