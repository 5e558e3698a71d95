// The SQLite schema that the model's storage layout (see Model.h) asks for.
//
// Column types: text TEXT, integer and boolean INTEGER (booleans as 0/1),
// double REAL, binary BLOB; an unsigned 64-bit attribute is stored as the
// signed 64-bit integer with the same bits, so bit masks survive unchanged.
// No value is always NULL. An attribute with a default value carries it as the
// column's DEFAULT, so rows that predate the attribute read the default.
//
// Besides one table per entity the file holds "Z_PRIMARYKEY": per entity the
// highest primary key ever handed out, so a key is never reused, not even
// after its record was deleted and the store reopened; and per kept count
// its table (see KeptCount.h).
#pragma once

#include <string>
#include <vector>

#include "platform/store/Model.h"

namespace pellam::store {

inline constexpr const char* kPrimaryKeyTable = "Z_PRIMARYKEY";

struct ColumnDef {
    std::string name;         // unquoted
    std::string declaration;  // quoted name, type and default, as in CREATE TABLE
};

// The columns of an entity's table after the primary key, in table order:
// attributes, then for every to-one that stores its key the key column and,
// for a child of an ordered to-many, the position column.
std::vector<ColumnDef> entityColumns(const Model& model, const EntityDesc& entity);

// CREATE INDEX statements for an entity: indexed attributes, every foreign key
// column (to-many look-ups go through it; with the position where ordered).
std::vector<std::string> entityIndexStatements(const Model& model, const EntityDesc& entity);

// Every statement that creates the schema (tables, indexes, and the tables
// and triggers of kept counts) in an empty file (each one also
// harmless on a file that already has it).
std::vector<std::string> schemaStatements(const Model& model);

// A value as it is bound to or read from a column of the given type.
std::string sqlTypeName(AttributeType type);

}  // namespace pellam::store
