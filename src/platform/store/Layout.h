// How one entity's objects map onto its table: the value slots an object
// holds (attributes, then the key and position columns of the to-one
// relationships it stores) and how each relationship name is reached.
// Built once per coordinator; internal to the store.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/store/Model.h"

namespace pellam::store {

struct EntityLayout;

struct Slot {
    enum class Kind { Attribute, ForeignKey, Order };
    Kind kind;
    std::string column;  // unquoted
    AttributeType type;  // keys and positions are Integer
    const AttributeDesc* attribute = nullptr;
};

// A to-one whose foreign key lives in this entity's table.
struct StoredToOne {
    const RelationshipDesc* rel;
    const EntityLayout* target;
    std::size_t fkSlot;
    std::optional<std::size_t> orderSlot;  // the inverse is an ordered to-many
    bool oneToOne;                         // the inverse is a to-one too
    const RelationshipDesc* inverse;
};

// A relationship as the object sees it.
struct RelationshipAccess {
    enum class Kind {
        StoredToOne,   // key on this table
        DerivedToOne,  // the other side of a one-to-one holds the key
        ToMany,        // the children hold the key
    };
    Kind kind;
    const RelationshipDesc* rel;
    // StoredToOne: index into this layout's storedToOnes. Otherwise: the
    // entity that holds the key and the index into its storedToOnes.
    const EntityLayout* holder;
    std::size_t storedIndex;
    bool ordered = false;
};

struct EntityLayout {
    const EntityDesc* desc = nullptr;
    std::vector<Slot> slots;
    std::unordered_map<std::string, std::size_t> attributeSlots;
    std::vector<StoredToOne> storedToOnes;
    std::unordered_map<std::string, RelationshipAccess> relationships;
    std::string table;       // quoted
    std::string selectList;  // t0."Z_PK", then every slot's column, in slot order

    const StoredToOne& stored(const RelationshipAccess& a) const {
        return a.holder->storedToOnes[a.storedIndex];
    }
};

}  // namespace pellam::store
