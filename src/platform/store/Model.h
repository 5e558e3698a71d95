// The data model, declared once in code: entities with typed attributes and
// relationships with their inverses. The same declaration builds the SQLite
// schema and tells predicates which key paths exist.
//
// Storage layout (shared by the schema, the SQL that predicates compile to and
// the contexts):
//   - one table per entity, named after the entity, primary key "Z_PK";
//   - one column per attribute, named after the attribute (always quoted);
//   - a to-one relationship that stores its foreign key has a column
//     "<relationship>_pk" on its own entity's table (see storesForeignKey);
//   - a child in an ordered to-many keeps its position in a column
//     "<inverse to-one>_order" next to that foreign key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/Value.h"

namespace pellam::store {

enum class AttributeType { String, Integer, UInt64, Double, Boolean, Binary };

enum class DeleteRule { Nullify, Cascade };

struct AttributeDesc {
    std::string name;
    AttributeType type;
    Value defaultValue;  // NoValue: none
    bool indexed = false;
};

struct RelationshipDesc {
    std::string name;
    std::string destination;  // entity name
    std::string inverse;      // relationship name on the destination
    bool toMany = false;
    bool ordered = false;  // to-many only
    DeleteRule deleteRule = DeleteRule::Nullify;
};

// One column of an index over several: an attribute, or a to-one that stores
// its foreign key (the key column is indexed).
struct IndexColumn {
    std::string key;
    bool descending = false;
};

// An index over several columns, for queries that pick rows by the leading
// columns and read them in the order of the next ones: SQLite then walks the
// index instead of sorting every row the leading columns pick. The primary
// key follows the columns, ascending, as it does in every SQLite index.
struct IndexDesc {
    std::string name;  // unique in the entity
    std::vector<IndexColumn> columns;
};

// A row count per group of rows that hold the same values in the given
// columns (attributes, or to-ones with a key column), kept by the store file
// itself as rows are inserted, deleted and changed, so that a list of one
// group counts its rows with one look-up instead of walking them. Its name
// names tables in the file: a changed grouping takes a new name.
struct KeptCountDesc {
    std::string name;  // unique in the entity
    std::vector<std::string> keys;
};

struct EntityDesc {
    std::string name;
    std::vector<AttributeDesc> attributes;
    std::vector<RelationshipDesc> relationships;
    std::vector<IndexDesc> indexes;
    std::vector<KeptCountDesc> keptCounts;

    const AttributeDesc* attribute(const std::string& n) const;
    const RelationshipDesc* relationship(const std::string& n) const;
};

class Model;

class EntityBuilder {
  public:
    EntityBuilder& attribute(std::string name, AttributeType type, Value defaultValue = NoValue{});
    EntityBuilder& string(std::string name) { return attribute(std::move(name), AttributeType::String); }
    EntityBuilder& integer(std::string name) { return attribute(std::move(name), AttributeType::Integer); }
    EntityBuilder& uint64(std::string name) { return attribute(std::move(name), AttributeType::UInt64); }
    EntityBuilder& real(std::string name) { return attribute(std::move(name), AttributeType::Double); }
    EntityBuilder& boolean(std::string name) { return attribute(std::move(name), AttributeType::Boolean); }
    EntityBuilder& binary(std::string name) { return attribute(std::move(name), AttributeType::Binary); }
    // Marks the last attribute added as indexed.
    EntityBuilder& indexed();
    // An index over several columns (checked by Model::finalize).
    EntityBuilder& index(std::string name, std::vector<IndexColumn> columns);
    // A count kept per group of the given keys (checked by Model::finalize).
    EntityBuilder& keptCount(std::string name, std::vector<std::string> keys);
    EntityBuilder& toOne(std::string name, std::string destination, std::string inverse,
                         DeleteRule rule = DeleteRule::Nullify);
    EntityBuilder& toMany(std::string name, std::string destination, std::string inverse,
                          DeleteRule rule = DeleteRule::Nullify);
    EntityBuilder& orderedToMany(std::string name, std::string destination, std::string inverse,
                                 DeleteRule rule = DeleteRule::Nullify);

  private:
    friend class Model;
    explicit EntityBuilder(EntityDesc& e) : e_(e) {}
    EntityDesc& e_;
};

class Model {
  public:
    // `version` grows whenever the declaration changes; it is kept in the
    // store file so that opening an older file adds what is new.
    Model(std::string name, int version);

    EntityBuilder entity(std::string name);
    // Checks that every relationship has a matching inverse and that every
    // index column and kept count key names an attribute or a to-one with a
    // key column; throws std::logic_error on a malformed declaration (a
    // programming error).
    void finalize();

    const std::string& name() const { return name_; }
    int version() const { return version_; }
    const std::vector<std::unique_ptr<EntityDesc>>& entities() const { return entities_; }
    const EntityDesc* find(const std::string& name) const;

  private:
    std::string name_;
    int version_;
    std::vector<std::unique_ptr<EntityDesc>> entities_;
};

// Naming of the storage layout.
inline constexpr const char* kPrimaryKeyColumn = "Z_PK";
std::string quoteIdentifier(const std::string& name);  // "name", with " doubled
std::string foreignKeyColumn(const RelationshipDesc& toOne);
std::string orderColumn(const RelationshipDesc& toOne);
// Whether this to-one relationship holds the foreign key column. A to-one
// whose inverse is to-many always does; of a one-to-one pair, the side whose
// entity name sorts first (then the relationship name) does.
bool storesForeignKey(const Model& model, const EntityDesc& entity, const RelationshipDesc& rel);
// Whether the position column exists: the inverse is an ordered to-many.
bool storesOrder(const Model& model, const RelationshipDesc& toOne);

}  // namespace pellam::store
