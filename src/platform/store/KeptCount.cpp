#include "platform/store/KeptCount.h"

#include <set>

#include "platform/store/Schema.h"

namespace pellam::store {

namespace {

struct KeyColumn {
    std::string name;  // unquoted
    std::string type;
};

std::vector<KeyColumn> keyColumns(const EntityDesc& entity, const KeptCountDesc& kept) {
    std::vector<KeyColumn> out;
    for (const auto& key : kept.keys) {
        if (const AttributeDesc* a = entity.attribute(key))
            out.push_back({a->name, sqlTypeName(a->type)});
        else
            out.push_back({foreignKeyColumn(*entity.relationship(key)), "INTEGER"});
    }
    return out;
}

// "k1 IS <row>.k1 AND ...": IS, so that rows with no value in a key (NULL)
// fall in one group of their own, as "key = nil" finds them.
std::string sameGroup(const std::vector<KeyColumn>& keys, const std::string& row) {
    std::string out;
    for (const auto& k : keys) {
        if (!out.empty()) out += " AND ";
        out += quoteIdentifier(k.name) + " IS " + row + "." + quoteIdentifier(k.name);
    }
    return out;
}

// The group of `row` (NEW or OLD) gains a row: its count grows, or the
// group starts at one.
std::string addRow(const std::string& table, const std::vector<KeyColumn>& keys, const std::string& row) {
    const std::string count = quoteIdentifier(kKeptCountColumn);
    std::string columns, values;
    for (const auto& k : keys) {
        columns += quoteIdentifier(k.name) + ", ";
        values += row + "." + quoteIdentifier(k.name) + ", ";
    }
    return "UPDATE " + table + " SET " + count + " = " + count + " + 1 WHERE " + sameGroup(keys, row) +
           "; INSERT INTO " + table + " (" + columns + count + ") SELECT " + values +
           "1 WHERE changes() = 0;";
}

// The group of `row` loses a row; a group left empty goes, so that the
// table holds the groups that have rows and no more.
std::string removeRow(const std::string& table, const std::vector<KeyColumn>& keys, const std::string& row) {
    const std::string count = quoteIdentifier(kKeptCountColumn);
    return "UPDATE " + table + " SET " + count + " = " + count + " - 1 WHERE " + sameGroup(keys, row) +
           "; DELETE FROM " + table + " WHERE " + count + " <= 0 AND " + sameGroup(keys, row) + ";";
}

}  // namespace

std::string keptCountTable(const EntityDesc& entity, const KeptCountDesc& kept) {
    return "Z_COUNT_" + entity.name + "_" + kept.name;
}

std::vector<std::string> keptCountSchemaNames(const EntityDesc& entity, const KeptCountDesc& kept) {
    const std::string table = keptCountTable(entity, kept);
    return {table, table + "_INSERT", table + "_DELETE", table + "_UPDATE"};
}

std::vector<std::string> keptCountStatements(const Model&, const EntityDesc& entity,
                                             const KeptCountDesc& kept) {
    const auto names = keptCountSchemaNames(entity, kept);
    const std::string table = quoteIdentifier(names[0]);
    const std::string source = quoteIdentifier(entity.name);
    const auto keys = keyColumns(entity, kept);
    // The key columns have the types of the entity's columns, so that a
    // predicate compares their values exactly as it compares the rows'.
    std::string columns, indexColumns, changed, updateOf;
    for (const auto& k : keys) {
        const std::string q = quoteIdentifier(k.name);
        columns += q + " " + k.type + ", ";
        indexColumns += (indexColumns.empty() ? "" : ", ") + q;
        changed += (changed.empty() ? "" : " OR ") + ("OLD." + q + " IS NOT NEW." + q);
        updateOf += (updateOf.empty() ? "" : ", ") + q;
    }
    return {
        "CREATE TABLE IF NOT EXISTS " + table + " (" + columns + quoteIdentifier(kKeptCountColumn) +
            " INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS " + quoteIdentifier(names[0] + "_KEYS") + " ON " + table + " (" +
            indexColumns + ")",
        "CREATE TRIGGER IF NOT EXISTS " + quoteIdentifier(names[1]) + " AFTER INSERT ON " + source +
            " BEGIN " + addRow(table, keys, "NEW") + " END",
        "CREATE TRIGGER IF NOT EXISTS " + quoteIdentifier(names[2]) + " AFTER DELETE ON " + source +
            " BEGIN " + removeRow(table, keys, "OLD") + " END",
        "CREATE TRIGGER IF NOT EXISTS " + quoteIdentifier(names[3]) + " AFTER UPDATE OF " + updateOf +
            " ON " + source + " WHEN " + changed + " BEGIN " + removeRow(table, keys, "OLD") + " " +
            addRow(table, keys, "NEW") + " END",
    };
}

std::vector<std::string> keptCountRebuildStatements(const Model&, const EntityDesc& entity,
                                                    const KeptCountDesc& kept) {
    const std::string table = quoteIdentifier(keptCountTable(entity, kept));
    std::string columns;
    for (const auto& k : keyColumns(entity, kept))
        columns += (columns.empty() ? "" : ", ") + quoteIdentifier(k.name);
    return {"DELETE FROM " + table,
            "INSERT INTO " + table + " (" + columns + ", " + quoteIdentifier(kKeptCountColumn) + ") SELECT " +
                columns + ", count(*) FROM " + quoteIdentifier(entity.name) + " GROUP BY " + columns};
}

std::optional<KeptCountQuery> keptCountQuery(const Model& model, const EntityDesc& entity,
                                             const Predicate& predicate) {
    auto keys = predicate.equalityKeys();
    if (!keys) return std::nullopt;
    const std::set<std::string> compared(keys->begin(), keys->end());
    if (compared.size() != keys->size()) return std::nullopt;
    for (const auto& kept : entity.keptCounts) {
        if (std::set<std::string>(kept.keys.begin(), kept.keys.end()) != compared) continue;
        // The predicate itself, over the count's table: its key columns have
        // the names and types of the entity's, so each comparison means what
        // it means over the rows, and it picks the one group it names.
        auto where = predicate.toSql(model, entity, "c");
        if (!where || !where->joins.empty()) return std::nullopt;
        return KeptCountQuery{"SELECT " + quoteIdentifier(kKeptCountColumn) + " FROM " +
                                  quoteIdentifier(keptCountTable(entity, kept)) + " c WHERE " + where->where,
                              std::move(where->bindings)};
    }
    return std::nullopt;
}

}  // namespace pellam::store
