// Counts kept per group (see KeptCountDesc in Model.h): a table per kept
// count with one row per group that has rows, "Z_COUNT" holding how many,
// and triggers on the entity's table that keep it in step. The triggers run
// inside the statement that changes a row, so the count moves in the same
// transaction as the rows: a rollback takes both back, a reader sees both
// as of the same moment, and a write that does not go through a context (or
// comes from an older build of the application, which knows nothing of the
// count) keeps it right all the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/store/Model.h"
#include "platform/store/Predicate.h"

namespace pellam::store {

inline constexpr const char* kKeptCountColumn = "Z_COUNT";

// The table's name, unquoted.
std::string keptCountTable(const EntityDesc& entity, const KeptCountDesc& kept);

// The names of what the file holds for one kept count (its table and its
// triggers): when one of them is missing, the count is rebuilt from the rows.
std::vector<std::string> keptCountSchemaNames(const EntityDesc& entity, const KeptCountDesc& kept);

// Statements that create the table, its index and the triggers (each
// harmless on a file that has them).
std::vector<std::string> keptCountStatements(const Model& model, const EntityDesc& entity,
                                             const KeptCountDesc& kept);

// Statements that count the entity's rows again, group by group.
std::vector<std::string> keptCountRebuildStatements(const Model& model, const EntityDesc& entity,
                                                    const KeptCountDesc& kept);

// The query that reads how many rows of `entity` match `predicate` from a
// kept count, when there is one for exactly the keys the predicate compares:
// a predicate of plain equalities, one per key of the count. Its one column
// of its one row (or no row: none) is the count of stored rows.
struct KeptCountQuery {
    std::string sql;
    std::vector<Value> bindings;
};
std::optional<KeptCountQuery> keptCountQuery(const Model& model, const EntityDesc& entity,
                                             const Predicate& predicate);

}  // namespace pellam::store
